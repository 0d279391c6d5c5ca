#pragma once

// Layers without a screen: a drawable is a texture of the layer's device, and to show it is to tell a handler.
// Nothing waits for a display, so a minimum duration is passed on and not enforced.

#include "display/layer.h"
#include "zirel/device.h"

#include <mutex>

namespace reference {

class Layer final : public LYZirelLayer {
public:
    // The texture is the handler's to read until it returns. Calls come one at a time, in the order of showing.
    using PresentedHandler = Block<void(ZRLTexture& shown, double minimumDuration)>;

    explicit Layer(ZRLDevice* device);

    void setDrawableSize(uint64_t width, uint64_t height);
    void setPixelFormat(ZRLPixelFormat);
    void setPresentedHandler(PresentedHandler);

    bool displaySyncEnabled() const { return m_displaySyncEnabled; }
    bool wantsExtendedDynamicRangeContent() const { return m_wantsExtendedDynamicRange; }

    Ref<LYZirelDrawable> nextDrawable() override;
    ZRLResidencySet* residencySet() const override { return m_residencySet.Get(); }
    void setDisplaySyncEnabled(bool enabled) override { m_displaySyncEnabled = enabled; }
    Ref<LGColorSpace> colorspace() const override;
    void setColorspace(LGColorSpace*) override;
    void setWantsExtendedDynamicRangeContent(bool wants) override { m_wantsExtendedDynamicRange = wants; }

private:
    Ref<ZRLTexture> TakeTexture();
    void Show(ZRLTexture&, double minimumDuration);
    void Recycle(Ref<ZRLTexture>);
    bool IsCurrent(const ZRLTexture&) const;
    // With the lock held.
    void DropStaleTextures();
    void Drop(ZRLTexture&);

    const Ref<ZRLDevice> m_device;
    const Ref<ZRLResidencySet> m_residencySet;
    std::atomic<bool> m_displaySyncEnabled = true;
    std::atomic<bool> m_wantsExtendedDynamicRange = false;

    mutable std::mutex m_mutex;
    ZRLTextureDescriptor m_descriptor;
    std::vector<Ref<ZRLTexture>> m_freeTextures;
    Ref<LGColorSpace> m_colorSpace = LGColorSpaceCreateWithName(kLGColorSpaceSRGB);

    std::mutex m_showMutex;
    PresentedHandler m_presentedHandler;
};

} // namespace reference
