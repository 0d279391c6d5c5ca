#pragma once

#include "reference/gpu/execution.h"

namespace reference::gpu {

// A page that is not mapped reads as zero bytes.
inline Texel FetchTexel(const Allocation& allocation, const TexelLayout& layout, uint64_t offset) {
    static constexpr Texel kZeroBytes;
    const std::byte* bytes = allocation.At(offset);
    return DecodeTexel(layout, bytes ? bytes : static_cast<const void*>(&kZeroBytes));
}

Texel Swizzle(const TextureView&, const Texel&);

// Filtering is isotropic, and stays within a face of a cube. A sample counts as a read of the whole subresource.
Texel SampleTexture(const TextureView&, Footprint&, const ZRLSamplerDescriptor&, const SampleRequest&);

template <class T>
constexpr bool Compare(ZRLCompareFunction function, T value, T stored) {
    switch (function) {
    case ZRLCompareFunction::Never: return false;
    case ZRLCompareFunction::Less: return value < stored;
    case ZRLCompareFunction::Equal: return value == stored;
    case ZRLCompareFunction::LessEqual: return value <= stored;
    case ZRLCompareFunction::Greater: return value > stored;
    case ZRLCompareFunction::NotEqual: return value != stored;
    case ZRLCompareFunction::GreaterEqual: return value >= stored;
    default: return true;
    }
}

} // namespace reference::gpu
