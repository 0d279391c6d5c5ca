/*
 * Shows a texture once a presentation was requested and no expected signal is outstanding;
 * whichever of the two comes last triggers the showing on its own thread.
 */
#include "reference/gpu/drawable.h"

#include "reference/gpu/resources.h"

namespace reference {

Drawable::Drawable(Ref<ZRLTexture> texture, ShowHandler show, Block<void()> released)
    : m_texture(std::move(texture)), m_show(std::move(show)), m_released(std::move(released)) {
    static_cast<gpu::Texture&>(*m_texture).Storage()->alwaysResident = true;
}

Drawable::~Drawable() {
    if (m_released)
        m_released();
}

void Drawable::presentAfterMinimumDuration(double seconds) {
    std::unique_lock lock(m_mutex);
    m_requestedDuration = seconds;
    ShowIfReady(std::move(lock));
}

void Drawable::ExpectSignal() {
    std::scoped_lock lock(m_mutex);
    ++m_expectedSignals;
}

void Drawable::Signal() {
    std::unique_lock lock(m_mutex);
    --m_expectedSignals;
    ShowIfReady(std::move(lock));
}

void Drawable::ShowIfReady(std::unique_lock<std::mutex> lock) {
    if (m_expectedSignals != 0 || !m_requestedDuration)
        return;
    // Taking the request out means that one request shows the image once, even if more signals
    // follow.
    const double duration = *std::exchange(m_requestedDuration, std::nullopt);
    // The handler runs unlocked, so it may call back into the drawable without deadlock.
    lock.unlock();
    if (m_show)
        m_show(*m_texture, duration);
}

} // namespace reference
