/*
 * Turns ranges of slices and mip levels into one bit per subresource, so that two parts of a
 * texture can be compared with a single AND.
 */
#include "d3d11/subresources.h"

#include <limits>

D3D11SubresourceDesc D3D11SubresourceDesc::OfTexture(D3D11SubresourceSet set, Flags<FormatAspect> aspect,
                                                     uint32_t mipsOfTexture) {
    D3D11SubresourceDesc desc{.set = set, .aspect = aspect};
    // Bits are numbered across whole slices: with 12 levels, a set ending at slice 4 needs 60 bits
    // and fits, one ending at slice 5 needs 72 and relies on the set alone.
    desc.maskValid = (set.lastSlice + 1u) * mipsOfTexture <= std::numeric_limits<decltype(mask)>::digits;
    if (!desc.maskValid)
        return desc;
    for (uint32_t slice = set.firstSlice; slice <= set.lastSlice; ++slice) {
        for (uint32_t mip = set.firstMip; mip <= set.lastMip; ++mip)
            desc.mask |= uint64_t{1} << (slice * mipsOfTexture + mip);
    }
    return desc;
}
