#pragma once

#include "display/layer.h"
#include "zirel/synchronization.h"

#include <mutex>
#include <optional>

namespace reference {

// The only kind of drawable that the reference GPU's queues accept. Whoever stands for the window makes them.
class Drawable final : public LYZirelDrawable {
public:
    // Runs when the image is shown: after the work that drew it, usually on its queue's thread. The pixels can then
    // be read with ReadTexture. Not run for a drawable that is released without having been presented.
    using ShowHandler = Block<void(ZRLTexture&, double minimumDuration)>;

    // The texture is resident for every queue from now on. `released` runs when the drawable dies.
    Drawable(Ref<ZRLTexture>, ShowHandler show, Block<void()> released = nullptr);
    ~Drawable() override;

    ZRLTexture* texture() const override { return m_texture.Get(); }
    LYZirelLayer* layer() const override { return m_layer.Get(); }
    void present() override { presentAfterMinimumDuration(0); }
    void presentAfterMinimumDuration(double seconds) override;

    // For the layer that hands the drawable out.
    void SetLayer(LYZirelLayer* layer) { m_layer = layer; }

    // A queue that was asked to signal the drawable holds its showing back until it gets there.
    void ExpectSignal();
    void Signal();

private:
    void ShowIfReady(std::unique_lock<std::mutex>);

    Ref<LYZirelLayer> m_layer;
    const Ref<ZRLTexture> m_texture;
    const ShowHandler m_show;
    const Block<void()> m_released;
    std::mutex m_mutex;
    uint32_t m_expectedSignals = 0;
    std::optional<double> m_requestedDuration;
};

} // namespace reference
