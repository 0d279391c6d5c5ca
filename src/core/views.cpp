/*
 * Ties a view's listing in the device's map to the life of its owner, and composes component
 * mappings with swizzles.
 */
#include "core/views.h"

#include "core/device.h"
#include "core/view_cache.h"

VLMRefCountedTextureView::VLMRefCountedTextureView(VLMDevice& device, Ref<ZRLTexture> view, DXGI_FORMAT format)
    : m_device(device), m_view(std::move(view)) {
    m_device.AddTextureView(m_view.Get(), format);
}

VLMRefCountedTextureView::~VLMRefCountedTextureView() {
    // The member is released only after this body, so the view still exists while it is taken off
    // the map.
    m_device.RemoveTextureView(m_view.Get());
}

ZRLTextureSwizzleChannels Shader4ComponentMappingToSwizzle(ZRLTextureSwizzleChannels base, uint32_t mapping) {
    using enum ZRLTextureSwizzle;
    constexpr uint32_t kSelectorBits = 3;

    // Direct3D leaves the last two selectors undefined.
    const std::array<ZRLTextureSwizzle, 1 << kSelectorBits> sources{base.red, base.green, base.blue, base.alpha,
                                                                    Zero,     One,        Zero,      Zero};
    // Each output has three bits, the lowest first: 0x1688 selects 0, 1, 2, 3 and so gives back
    // `base`.
    const auto select = [&](uint32_t output) { return sources[(mapping >> output * kSelectorBits) % sources.size()]; };
    return {select(0), select(1), select(2), select(3)};
}
