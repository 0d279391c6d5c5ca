/*
 * Works out the heap space and alignment that resources need and lays a list of them out one after
 * another. Both public queries end in GetResourceAllocationInfoCore, which asks AllocationOf about
 * each description; that picks the buffer or texture rules and pads the size. An empty Allocation
 * means an invalid description at every step, and a single one turns the answer for the whole list
 * into the error value.
 */
#include "d3d12/device.h"

#include "boundary/arithmetic.h"
#include "core/format_table.h"
#include "core/texture.h"
#include "d3d12/resource_description.h"
#include "d3d12/resource_validation.h"

#include <algorithm>

namespace {

using Allocation = std::optional<D3D12_RESOURCE_ALLOCATION_INFO>;

// 64 KiB and 4 KiB.
constexpr UINT64 kDefaultAlignment = D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT;
constexpr UINT64 kSmallAlignment = D3D12_SMALL_RESOURCE_PLACEMENT_ALIGNMENT;

// Sizes up to this can be padded, and a texture's multiplied out, without wrapping around.
constexpr UINT64 kLargestSize = UINT64{1} << 62;
constexpr double kLargestTexelCount = 0x1p52;

Allocation BufferAllocation(const ZRLDevice& gpu, const D3D12_RESOURCE_DESC& desc) {
    // The length is checked before the GPU is asked. A buffer may name no alignment or 64 KiB, and
    // is given 64 KiB either way; the GPU's own alignment is not used.
    if (desc.Width > kLargestSize || (desc.Alignment != 0 && desc.Alignment != kDefaultAlignment))
        return std::nullopt;
    return Allocation({gpu.heapBufferSizeAndAlignWithLength(desc.Width, {}).size, kDefaultAlignment});
}

ZRLSizeAndAlign GPUSizeOfTexture(ZRLDevice& gpu, const VLMResourceDesc& desc) {
    const DXGIInfo& format = dxgi_info[desc.format];
    ZRLTextureDescriptor descriptor = CreateTextureDescriptorFromResourceDesc(desc, {}, false);
    // Sizes are rounded up to whole blocks: a width of 10 becomes 12 with blocks 4 wide.
    descriptor.width = AlignUp(descriptor.width, format.blockWidth);
    descriptor.height = AlignUp(descriptor.height, format.blockHeight);
    const ZRLSizeAndAlign firstPlane = gpu.heapTextureSizeAndAlignWithDescriptor(descriptor);
    if (!IsPlanarVideoFormat(desc.format))
        return firstPlane;
    // A planar format takes its size from the placement of all its planes, and the stricter of the
    // two alignments.
    const VLMPlanarPlacement planes = VLMComputePlanarPlacement(gpu, desc, {});
    return {planes.size, std::max(planes.alignment, firstPlane.align)};
}

// Of the first mip of one slice: bytes for a compressed format, but texels for any other.
UINT64 EstimatedSize(const VLMResourceDesc& desc) {
    const DXGIInfo& format = dxgi_info[desc.format];
    // Division rounds down, so a side shorter than a block would count as 0; the minimum of 1
    // makes it a whole block.
    return std::max<UINT64>(desc.width / format.blockWidth, 1) * std::max<UINT64>(desc.height / format.blockHeight, 1) *
           desc.Depth() * format.bytesPerBlock;
}

Allocation TextureAllocation(ZRLDevice& gpu, const D3D12_RESOURCE_DESC& d3dDesc, bool needsView) {
    const VLMResourceDesc desc = D3D12ToVLMResourceDesc(d3dDesc, needsView);
    // Multiplied as doubles, which cannot wrap around as integers could. At the limit of 2^52,
    // texels of 16 bytes make 2^56 bytes, well below kLargestSize.
    const double texelCount = double(desc.width) * std::max(desc.height, 1u) *
                              std::max<UINT>(desc.depthOrArraySize, 1) * std::max(desc.sampleCount, 1u);
    const bool depthStencil = desc.flags.Has(VLMResourceFlag::DepthStencil);
    // These tests come before GPUSizeOfTexture, so the GPU is never asked about a shape or format
    // that it cannot take.
    if (!validateTextureShape(d3dDesc) || dxgi_info[desc.format].PixelFormat(depthStencil) == ZRLPixelFormat::Invalid ||
        texelCount > kLargestTexelCount)
        return std::nullopt;

    // A texture that fits one unit of its default alignment may ask for the next smaller one.
    const UINT64 defaultAlignment = DefaultPlacementAlignment(d3dDesc);
    const UINT64 smallAlignment = desc.sampleCount > 1 ? kDefaultAlignment : kSmallAlignment;
    const UINT64 alignment = desc.alignment ? desc.alignment : defaultAlignment;
    const bool small = EstimatedSize(desc) <= defaultAlignment;
    // With a default of 64 KiB, a single-sampled texture estimated at 32768 may ask for 4096, but
    // one estimated at 100000 may not.
    if (alignment != defaultAlignment && !(small && alignment == smallAlignment))
        return std::nullopt;

    // Such a texture is moved up to the GPU's own alignment within the space that it was given.
    const ZRLSizeAndAlign needed = GPUSizeOfTexture(gpu, desc);
    // Placement may guarantee only a multiple of 4 KiB. If the GPU needs 16 KiB, the next suitable
    // address is at most 16384 - 4096 = 12288 bytes further on, so that much is added.
    const bool mayMove = small && desc.sampleCount == 1 && needed.align > kSmallAlignment;
    return Allocation({needed.size + (mayMove ? needed.align - kSmallAlignment : 0), alignment});
}

} // namespace

// A width of 0, or a description that is neither buffer nor texture, stays empty. Sizes are padded
// to the alignment here, for both kinds: 70000 bytes at 64 KiB become 131072.
Allocation D3D12Device::AllocationOf(const D3D12_RESOURCE_DESC& desc, bool needsView) const {
    Allocation allocation;
    if (desc.Width != 0 && IsBuffer(desc))
        allocation = BufferAllocation(*GetZirelDevice(), desc);
    else if (desc.Width != 0 && IsTexture(desc))
        allocation = TextureAllocation(*GetZirelDevice(), desc, needsView);
    if (allocation)
        allocation->SizeInBytes = AlignUp(allocation->SizeInBytes, allocation->Alignment);
    return allocation;
}

template <class Desc>
D3D12_RESOURCE_ALLOCATION_INFO
D3D12Device::GetResourceAllocationInfoCore(UINT count, const Desc* descs, D3D12_RESOURCE_ALLOCATION_INFO1* placements,
                                           const UINT32* castableCounts,
                                           const DXGI_FORMAT* const* castableFormats) const {
    const auto allocationOf = [&](UINT i) -> Allocation {
        const D3D12_RESOURCE_DESC desc = ToResourceDesc(descs[i]);
        bool needsView = false;
        // The castable formats are checked only when both arrays are given, and the check also
        // settles whether the texture needs a view, which affects its size query.
        if (castableCounts && castableFormats &&
            !validateCastableFormats(desc.Format, castableCounts[i], castableFormats[i], needsView))
            return std::nullopt;
        return AllocationOf(desc, needsView);
    };

    // Alignment 1 is neutral for the maximum below, and is the answer, with size 0, for an empty
    // list.
    D3D12_RESOURCE_ALLOCATION_INFO total{.SizeInBytes = 0, .Alignment = 1};
    for (UINT i = 0; i < count; ++i) {
        const Allocation allocation = descs ? allocationOf(i) : std::nullopt;
        // The running total is tested before it is aligned and added to, so the sum cannot wrap.
        // On failure every placement is overwritten, including those already filled in; a null
        // list with a count above 0 ends here too.
        if (!allocation || total.SizeInBytes > kLargestSize) {
            if (placements)
                std::fill_n(placements, count,
                            D3D12_RESOURCE_ALLOCATION_INFO1{UINT64_MAX, kDefaultAlignment, UINT64_MAX});
            return {UINT64_MAX, kDefaultAlignment};
        }
        // A resource of 4096 bytes at 4 KiB followed by one of 65536 at 64 KiB gives offsets 0 and
        // 65536, and a total of 131072 aligned to 65536.
        const UINT64 offset = AlignUp(total.SizeInBytes, allocation->Alignment);
        if (placements)
            placements[i] = {offset, allocation->Alignment, allocation->SizeInBytes};
        total = {offset + allocation->SizeInBytes, std::max(total.Alignment, allocation->Alignment)};
    }
    return total;
}

// The unnamed first argument has no effect. Without castable formats, no texture is sized as
// needing a view.
D3D12_RESOURCE_ALLOCATION_INFO D3D12Device::GetResourceAllocationInfo1(UINT, UINT count,
                                                                       const D3D12_RESOURCE_DESC* descs,
                                                                       D3D12_RESOURCE_ALLOCATION_INFO1* placements) {
    return GetResourceAllocationInfoCore(count, descs, placements, nullptr, nullptr);
}

D3D12_RESOURCE_ALLOCATION_INFO D3D12Device::GetResourceAllocationInfo3(UINT, UINT count,
                                                                       const D3D12_RESOURCE_DESC1* descs,
                                                                       const UINT32* castableCounts,
                                                                       const DXGI_FORMAT* const* castableFormats,
                                                                       D3D12_RESOURCE_ALLOCATION_INFO1* placements) {
    return GetResourceAllocationInfoCore(count, descs, placements, castableCounts, castableFormats);
}
