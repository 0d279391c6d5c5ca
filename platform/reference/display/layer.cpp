#include "reference/display/layer.h"

ReferenceLayer::ReferenceLayer(ZRLDevice* device)
    : m_device(device), m_residencySet(device->newResidencySetWithDescriptor({.label = "Drawables"})) {
    m_descriptor.pixelFormat = ZRLPixelFormat::BGRA8Unorm;
    m_descriptor.resourceOptions.storageMode = ZRLStorageMode::Shared;
    m_descriptor.usage = ZRLTextureUsage::ShaderRead | ZRLTextureUsage::RenderTarget;
}

void ReferenceLayer::setDrawableSize(uint64_t width, uint64_t height) {
    std::scoped_lock lock(m_mutex);
    m_descriptor.width = width;
    m_descriptor.height = height;
}

void ReferenceLayer::setPixelFormat(ZRLPixelFormat format) {
    std::scoped_lock lock(m_mutex);
    m_descriptor.pixelFormat = format;
}

void ReferenceLayer::setPresentedHandler(PresentedHandler handler) {
    std::scoped_lock lock(m_showMutex);
    m_presentedHandler = std::move(handler);
}

Ref<LGColorSpace> ReferenceLayer::colorspace() const {
    std::scoped_lock lock(m_mutex);
    return m_colorSpace;
}

void ReferenceLayer::setColorspace(LGColorSpace* colorSpace) {
    std::scoped_lock lock(m_mutex);
    m_colorSpace = colorSpace;
}

Ref<LYZirelDrawable> ReferenceLayer::nextDrawable() {
    std::scoped_lock lock(m_mutex);
    while (!m_freeTextures.empty()) {
        Ref<ZRLTexture> texture = std::move(m_freeTextures.back());
        m_freeTextures.pop_back();
        if (IsCurrent(*texture))
            return MakeRef<ReferenceDrawable>(this, std::move(texture));
        if (m_residencySet)
            m_residencySet->removeAllocation(texture.Get());
    }

    Ref<ZRLTexture> texture = m_device->newTextureWithDescriptor(m_descriptor);
    if (!texture)
        return nullptr;
    if (m_residencySet) {
        m_residencySet->addAllocation(texture.Get());
        m_residencySet->commit();
    }
    return MakeRef<ReferenceDrawable>(this, std::move(texture));
}

bool ReferenceLayer::IsCurrent(const ZRLTexture& texture) const {
    return texture.width() == m_descriptor.width && texture.height() == m_descriptor.height &&
           texture.pixelFormat() == m_descriptor.pixelFormat;
}

void ReferenceLayer::Recycle(Ref<ZRLTexture> texture) {
    std::scoped_lock lock(m_mutex);
    m_freeTextures.push_back(std::move(texture));
}

void ReferenceLayer::Show(ZRLTexture& texture, double minimumDuration) {
    std::scoped_lock lock(m_showMutex);
    if (m_presentedHandler)
        m_presentedHandler(texture, minimumDuration);
}

class ReferenceDrawable::Hold final : public PKObject {
public:
    explicit Hold(ReferenceDrawable* drawable) : m_drawable(drawable) {
        std::scoped_lock lock(m_drawable->m_mutex);
        ++m_drawable->m_holds;
    }

    ~Hold() override {
        std::unique_lock lock(m_drawable->m_mutex);
        --m_drawable->m_holds;
        m_drawable->ShowIfReady(std::move(lock));
    }

private:
    Ref<ReferenceDrawable> m_drawable;
};

ReferenceDrawable::~ReferenceDrawable() {
    m_layer->Recycle(std::move(m_texture));
}

Ref<PKObject> ReferenceDrawable::holdPresentation() {
    return MakeRef<Hold>(this);
}

void ReferenceDrawable::presentAfterMinimumDuration(double seconds) {
    std::unique_lock lock(m_mutex);
    m_requestedDuration = seconds;
    ShowIfReady(std::move(lock));
}

void ReferenceDrawable::ShowIfReady(std::unique_lock<std::mutex> lock) {
    if (m_holds != 0 || !m_requestedDuration)
        return;
    const double duration = *std::exchange(m_requestedDuration, std::nullopt);
    lock.unlock();
    m_layer->Show(*m_texture, duration);
}
