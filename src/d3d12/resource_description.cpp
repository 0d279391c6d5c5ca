/*
 * Translates Direct3D 12 heap and resource descriptions into the core's and back, and finds the
 * older resource state that corresponds to an enhanced barrier layout. Dimension and texture
 * layout cross by a plain cast, so the numeric values of both enumerations have to agree, while
 * flags, heap types and barrier layouts are mapped explicitly. A round trip need not give back the
 * same description: zero alignments become defaults, flags without a counterpart are dropped, and
 * a custom heap returns as an upload heap.
 */
#include "d3d12/resource_description.h"

#include "boundary/arithmetic.h"

#include <algorithm>
#include <bit>

namespace {

constexpr uint64_t kCommittedBufferAlignment = 512;

// Both resource conversions walk this table, so a row added here works in each direction, and a
// Direct3D 12 flag without a row is silently lost on the way to the core.
constexpr struct {
    D3D12_RESOURCE_FLAGS d3d;
    VLMResourceFlag core;
} kResourceFlags[] = {
    {D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL, VLMResourceFlag::DepthStencil},
    {D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, VLMResourceFlag::RenderTarget},
    {D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, VLMResourceFlag::UnorderedAccess},
};

// Several layouts share one state, because the variants for direct and compute queues collapse
// onto the general one. The table can therefore be searched from layout to state but not the other
// way.
constexpr struct {
    D3D12_BARRIER_LAYOUT layout;
    D3D12_RESOURCE_STATES state;
} kLayoutStates[] = {
    {D3D12_BARRIER_LAYOUT_GENERIC_READ, D3D12_RESOURCE_STATE_GENERIC_READ},
    {D3D12_BARRIER_LAYOUT_RENDER_TARGET, D3D12_RESOURCE_STATE_RENDER_TARGET},
    {D3D12_BARRIER_LAYOUT_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_UNORDERED_ACCESS},
    {D3D12_BARRIER_LAYOUT_DEPTH_STENCIL_WRITE, D3D12_RESOURCE_STATE_DEPTH_WRITE},
    {D3D12_BARRIER_LAYOUT_DEPTH_STENCIL_READ, D3D12_RESOURCE_STATE_DEPTH_READ},
    {D3D12_BARRIER_LAYOUT_SHADER_RESOURCE, D3D12_RESOURCE_STATE_ALL_SHADER_RESOURCE},
    {D3D12_BARRIER_LAYOUT_COPY_SOURCE, D3D12_RESOURCE_STATE_COPY_SOURCE},
    {D3D12_BARRIER_LAYOUT_COPY_DEST, D3D12_RESOURCE_STATE_COPY_DEST},
    {D3D12_BARRIER_LAYOUT_RESOLVE_SOURCE, D3D12_RESOURCE_STATE_RESOLVE_SOURCE},
    {D3D12_BARRIER_LAYOUT_RESOLVE_DEST, D3D12_RESOURCE_STATE_RESOLVE_DEST},
    {D3D12_BARRIER_LAYOUT_SHADING_RATE_SOURCE, D3D12_RESOURCE_STATE_SHADING_RATE_SOURCE},
    {D3D12_BARRIER_LAYOUT_VIDEO_DECODE_READ, D3D12_RESOURCE_STATE_VIDEO_DECODE_READ},
    {D3D12_BARRIER_LAYOUT_VIDEO_DECODE_WRITE, D3D12_RESOURCE_STATE_VIDEO_DECODE_WRITE},
    {D3D12_BARRIER_LAYOUT_VIDEO_PROCESS_READ, D3D12_RESOURCE_STATE_VIDEO_PROCESS_READ},
    {D3D12_BARRIER_LAYOUT_VIDEO_PROCESS_WRITE, D3D12_RESOURCE_STATE_VIDEO_PROCESS_WRITE},
    {D3D12_BARRIER_LAYOUT_VIDEO_ENCODE_READ, D3D12_RESOURCE_STATE_VIDEO_ENCODE_READ},
    {D3D12_BARRIER_LAYOUT_VIDEO_ENCODE_WRITE, D3D12_RESOURCE_STATE_VIDEO_ENCODE_WRITE},
    {D3D12_BARRIER_LAYOUT_DIRECT_QUEUE_GENERIC_READ, D3D12_RESOURCE_STATE_GENERIC_READ},
    {D3D12_BARRIER_LAYOUT_DIRECT_QUEUE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_UNORDERED_ACCESS},
    {D3D12_BARRIER_LAYOUT_DIRECT_QUEUE_SHADER_RESOURCE, D3D12_RESOURCE_STATE_ALL_SHADER_RESOURCE},
    {D3D12_BARRIER_LAYOUT_DIRECT_QUEUE_COPY_SOURCE, D3D12_RESOURCE_STATE_COPY_SOURCE},
    {D3D12_BARRIER_LAYOUT_DIRECT_QUEUE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_DEST},
    {D3D12_BARRIER_LAYOUT_COMPUTE_QUEUE_GENERIC_READ, D3D12_RESOURCE_STATE_GENERIC_READ},
    {D3D12_BARRIER_LAYOUT_COMPUTE_QUEUE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_UNORDERED_ACCESS},
    {D3D12_BARRIER_LAYOUT_COMPUTE_QUEUE_SHADER_RESOURCE, D3D12_RESOURCE_STATE_ALL_SHADER_RESOURCE},
    {D3D12_BARRIER_LAYOUT_COMPUTE_QUEUE_COPY_SOURCE, D3D12_RESOURCE_STATE_COPY_SOURCE},
    {D3D12_BARRIER_LAYOUT_COMPUTE_QUEUE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_DEST},
};

// A custom heap, like one for GPU uploads, is visible to the CPU whatever its page property says.
VLMHeapType ToHeapType(D3D12_HEAP_TYPE type) {
    if (type == D3D12_HEAP_TYPE_DEFAULT)
        return VLMHeapType::Default;
    // Any type other than default and readback becomes Upload, so the reverse conversion cannot
    // tell that the heap was once custom.
    return type == D3D12_HEAP_TYPE_READBACK ? VLMHeapType::Readback : VLMHeapType::Upload;
}

D3D12_HEAP_TYPE ToHeapType(VLMHeapType type) {
    if (type == VLMHeapType::Upload)
        return D3D12_HEAP_TYPE_UPLOAD;
    return type == VLMHeapType::Readback ? D3D12_HEAP_TYPE_READBACK : D3D12_HEAP_TYPE_DEFAULT;
}

} // namespace

// Height counts for 2D and 3D textures and depth for 3D alone: array slices do not shrink from mip
// to mip, so an array size must not lengthen the chain.
UINT FullMipChain(const D3D12_RESOURCE_DESC& desc) {
    UINT64 largestExtent = desc.Width;
    if (desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE2D)
        largestExtent = std::max<UINT64>(desc.Width, desc.Height);
    else if (desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D)
        largestExtent = std::max<UINT64>({desc.Width, desc.Height, desc.DepthOrArraySize});
    // The bit width is the number of halvings down to 1, plus one: 1024 by 512 gives
    // bit_width(1024) = 11 mips, and an extent of 300 gives 9 (300, 150, 75, 37, 18, 9, 4, 2, 1).
    return static_cast<UINT>(std::bit_width(largestExtent));
}

// The initialiser is positional, so the values must stay in the member order of
// D3D12_RESOURCE_DESC.
D3D12_RESOURCE_DESC ToResourceDesc(const D3D12_RESOURCE_DESC1& desc) {
    return {desc.Dimension, desc.Alignment, desc.Width,      desc.Height, desc.DepthOrArraySize,
            desc.MipLevels, desc.Format,    desc.SampleDesc, desc.Layout, desc.Flags};
}

// An alignment of 0 is filled in here for buffers but kept for textures. Converted there and back,
// a buffer's 0 therefore ends as 512, while a texture's 0 ends as the 64 KB that
// VLMToD3D12ResourceDesc puts in its place.
VLMResourceDesc D3D12ToVLMResourceDesc(const D3D12_RESOURCE_DESC& desc, bool needsView) {
    VLMResourceDesc result{.dimension = static_cast<VLMResourceDimension>(desc.Dimension),
                           .alignment = IsBuffer(desc) && !desc.Alignment ? kCommittedBufferAlignment : desc.Alignment,
                           .width = desc.Width,
                           .height = desc.Height,
                           .depthOrArraySize = desc.DepthOrArraySize,
                           .mipLevels = desc.MipLevels,
                           .format = desc.Format,
                           .sampleCount = desc.SampleDesc.Count,
                           .sampleQuality = desc.SampleDesc.Quality,
                           .layout = static_cast<VLMTextureLayout>(desc.Layout)};
    for (const auto& flag : kResourceFlags)
        result.flags.Set(flag.core, desc.Flags & flag.d3d);
    // This flag has no row in kResourceFlags, so it stays on the core's side and does not show in
    // a description converted back.
    result.flags.Set(VLMResourceFlag::NeverCompressed, needsView);
    return result;
}

D3D12_RESOURCE_DESC VLMToD3D12ResourceDesc(const VLMResourceDesc& desc) {
    // Flags is left out of the initialiser and so starts at zero, which lets the loop below add
    // one bit at a time.
    D3D12_RESOURCE_DESC result{.Dimension = static_cast<D3D12_RESOURCE_DIMENSION>(desc.dimension),
                               .Alignment =
                                   desc.alignment ? desc.alignment : D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT,
                               .Width = desc.width,
                               .Height = desc.height,
                               .DepthOrArraySize = desc.depthOrArraySize,
                               .MipLevels = desc.mipLevels,
                               .Format = desc.format,
                               .SampleDesc = {desc.sampleCount, desc.sampleQuality},
                               .Layout = static_cast<D3D12_TEXTURE_LAYOUT>(desc.layout)};
    for (const auto& flag : kResourceFlags) {
        if (desc.flags.Has(flag.core))
            result.Flags |= flag.d3d;
    }
    return result;
}

// An upload heap whose page property is UNKNOWN counts as Default. Since validateHeapDescriptor
// demands UNKNOWN of the types that are not custom, among the heaps it accepts only custom ones
// can be write-combined.
VLMHeapCPUCaching D3D12ToVLMCPUCaching(const D3D12_HEAP_PROPERTIES& properties) {
    return properties.CPUPageProperty == D3D12_CPU_PAGE_PROPERTY_WRITE_COMBINE ? VLMHeapCPUCaching::WriteCombined
                                                                               : VLMHeapCPUCaching::Default;
}

// The size grows to a multiple of 64 KB, so 100000 bytes become 131072, and an alignment of 0
// becomes 64 KB. Of the heap flags just CREATE_NOT_ZEROED is carried over; the ones that deny
// kinds of resources have to be checked against the original description.
VLMHeapDesc D3D12ToVLMHeapDesc(const D3D12_HEAP_DESC& desc) {
    return {.size = AlignUp(desc.SizeInBytes, D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT),
            .alignment = desc.Alignment ? desc.Alignment : D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT,
            .type = ToHeapType(desc.Properties.Type),
            .cpuCaching = D3D12ToVLMCPUCaching(desc.Properties),
            .flags = desc.Flags & D3D12_HEAP_FLAG_CREATE_NOT_ZEROED ? VLMHeapFlag::NotZeroed : VLMHeapFlag::None};
}

D3D12_HEAP_DESC VLMToD3D12HeapDesc(const VLMHeapDesc& desc) {
    // Caching is a choice between two values here, so whatever is not write-combined is described
    // as write-back.
    const bool writeCombined = desc.cpuCaching == VLMHeapCPUCaching::WriteCombined;
    return {.SizeInBytes = desc.size,
            .Properties = {ToHeapType(desc.type),
                           writeCombined ? D3D12_CPU_PAGE_PROPERTY_WRITE_COMBINE : D3D12_CPU_PAGE_PROPERTY_WRITE_BACK},
            .Alignment = desc.alignment,
            .Flags = desc.flags == VLMHeapFlag::NotZeroed ? D3D12_HEAP_FLAG_CREATE_NOT_ZEROED : D3D12_HEAP_FLAG_NONE};
}

D3D12_RESOURCE_STATES D3D12BarrierLayoutToD3D12ResourceState(D3D12_BARRIER_LAYOUT layout) {
    for (const auto& row : kLayoutStates) {
        if (row.layout == layout)
            return row.state;
    }
    // Layouts without a row, such as UNDEFINED and the common layouts of the single queue types,
    // end here, so an unknown layout is reported as COMMON rather than as an error.
    return D3D12_RESOURCE_STATE_COMMON;
}
