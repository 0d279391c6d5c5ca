/*
 * Hands out drawables whose textures are used again and again. A drawable gets two callbacks: one
 * passes its texture to the presented handler, the other gives the texture back to the free list
 * or drops it if the layer has changed since. One mutex guards the descriptor, the free list and
 * the colour space, and a second one the handler, so a slow handler does not hold up the next
 * drawable.
 */
#include "reference/display/layer.h"

#include "reference/gpu/drawable.h"

namespace reference {

Layer::Layer(ZRLDevice* device)
    : m_device(device), m_residencySet(device->newResidencySetWithDescriptor({.label = "Drawables"})) {
    m_descriptor.pixelFormat = ZRLPixelFormat::BGRA8Unorm;
    m_descriptor.resourceOptions.storageMode = ZRLStorageMode::Shared;
    m_descriptor.usage = ZRLTextureUsage::ShaderRead | ZRLTextureUsage::RenderTarget;
}

void Layer::setDrawableSize(uint64_t width, uint64_t height) {
    std::scoped_lock lock(m_mutex);
    m_descriptor.width = width;
    m_descriptor.height = height;
    // Must follow the change of the descriptor, because IsCurrent compares against it.
    DropStaleTextures();
}

void Layer::setPixelFormat(ZRLPixelFormat format) {
    std::scoped_lock lock(m_mutex);
    m_descriptor.pixelFormat = format;
    DropStaleTextures();
}

void Layer::setPresentedHandler(PresentedHandler handler) {
    std::scoped_lock lock(m_showMutex);
    m_presentedHandler = std::move(handler);
}

Ref<LGColorSpace> Layer::colorspace() const {
    std::scoped_lock lock(m_mutex);
    return m_colorSpace;
}

void Layer::setColorspace(LGColorSpace* colorSpace) {
    std::scoped_lock lock(m_mutex);
    m_colorSpace = colorSpace;
}

Ref<LYZirelDrawable> Layer::nextDrawable() {
    const Ref<ZRLTexture> texture = TakeTexture();
    if (!texture)
        return nullptr;
    // The second callback owns references to the layer and the texture, so both live at least as
    // long as it does.
    const auto drawable = MakeRef<Drawable>(
        texture, [this](ZRLTexture& shown, double minimumDuration) { Show(shown, minimumDuration); },
        [self = Ref<Layer>(this), texture] { self->Recycle(texture); });
    drawable->SetLayer(this);
    return drawable;
}

// Only textures of the current size and format are kept, so that a resize gives back the memory of the old ones.
Ref<ZRLTexture> Layer::TakeTexture() {
    std::scoped_lock lock(m_mutex);
    if (!m_freeTextures.empty()) {
        // Needs no check of size or format, since the setters and Recycle keep stale textures off
        // the list.
        Ref<ZRLTexture> texture = std::move(m_freeTextures.back());
        m_freeTextures.pop_back();
        return texture;
    }

    Ref<ZRLTexture> texture = m_device->newTextureWithDescriptor(m_descriptor);
    // A texture joins the set once, when it is made, and stays there both in use and free until
    // Drop removes it.
    if (texture && m_residencySet) {
        m_residencySet->addAllocation(texture.Get());
        m_residencySet->commit();
    }
    return texture;
}

bool Layer::IsCurrent(const ZRLTexture& texture) const {
    // Reads the descriptor, so the caller must hold m_mutex.
    return texture.width() == m_descriptor.width && texture.height() == m_descriptor.height &&
           texture.pixelFormat() == m_descriptor.pixelFormat;
}

// A drawable that was out across a resize comes back with the old size.
void Layer::Recycle(Ref<ZRLTexture> texture) {
    std::scoped_lock lock(m_mutex);
    if (IsCurrent(*texture))
        m_freeTextures.push_back(std::move(texture));
    else
        Drop(*texture);
}

void Layer::DropStaleTextures() {
    std::erase_if(m_freeTextures, [this](const Ref<ZRLTexture>& texture) {
        if (IsCurrent(*texture))
            return false;
        Drop(*texture);
        return true;
    });
}

// The residency set holds its members until it is committed without them.
void Layer::Drop(ZRLTexture& texture) {
    if (m_residencySet) {
        m_residencySet->removeAllocation(&texture);
        m_residencySet->commit();
    }
}

void Layer::Show(ZRLTexture& texture, double minimumDuration) {
    // Held while the handler runs, which keeps the calls in order. A handler that called
    // setPresentedHandler would lock the same mutex twice.
    std::scoped_lock lock(m_showMutex);
    if (m_presentedHandler)
        m_presentedHandler(texture, minimumDuration);
}

} // namespace reference
