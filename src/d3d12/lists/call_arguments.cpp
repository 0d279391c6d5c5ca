/*
 * Turns the raw arguments of D3D12 calls into checked internal values for the command lists.
 * Resources become buffers or textures, subresources become extents and rectangles, and descriptor
 * handles and heaps become copied attachments or a pair of heaps. Input that does not fit mostly
 * gives null, false, an empty optional or a null descriptor, which leaves it to the caller what
 * becomes of the call.
 */
#include "d3d12/lists/call_arguments.h"

#include "boundary/arithmetic.h"
#include "core/format_table.h"
#include "d3d12/buffer.h"
#include "d3d12/descriptor_heap.h"
#include "d3d12/device.h"
#include "d3d12/texture.h"
#include "shaders/graphics_pipeline_state.h"

VLMBuffer* BufferOf(ID3D12Resource* resource) {
    return As<D3D12Buffer>(resource);
}

VLMTexture* TextureOf(ID3D12Resource* resource) {
    return As<D3D12Texture>(resource);
}

ZRLBuffer* PlatformBufferOf(ID3D12Resource* resource) {
    const D3D12Buffer* buffer = As<D3D12Buffer>(resource);
    return buffer ? buffer->GetZirelBuffer() : nullptr;
}

VLMBuffer* PredicateOf(ID3D12Resource* resource, UINT64 offset) {
    VLMBuffer* buffer = BufferOf(resource);
    // All eight bytes must fit: in a buffer 64 bytes wide, offset 56 passes and 57 does not.
    return buffer && FitsWithin(offset, sizeof(UINT64), buffer->GetResourceDesc().width) ? buffer : nullptr;
}

uint32_t PlaneCountOf(const VLMTexture& texture) {
    const bool depthAndStencil = texture.GetTextureDescriptor().pixelFormat == ZRLPixelFormat::Depth32Float_Stencil8;
    return depthAndStencil || texture.GetChromaPlane() ? 2 : 1;
}

bool HasSubresource(const VLMTexture& texture, UINT subresource) {
    // Planes follow one another in the numbering: with 6 subresources per plane and 2 planes, 0 to
    // 11 exist and 12 does not.
    return subresource < texture.GetResourceDesc().SubresourcesPerPlane() * PlaneCountOf(texture);
}

ZRLSize ExtentOfLevel(const VLMResourceDesc& desc, uint32_t level) {
    return {ExtentAtLevel(desc.width, level), ExtentAtLevel(desc.height, level), ExtentAtLevel(desc.Depth(), level)};
}

ZRLSize ExtentOfSubresource(const VLMTexture& texture, UINT subresource) {
    const VLMResourceDesc& desc = texture.GetResourceDesc();
    return ExtentOfLevel(desc, desc.LevelOf(subresource));
}

bool Holds(const VLMTexture& texture, UINT subresource, UINT x, UINT y, const D3D12_RECT& rect) {
    const ZRLSize extent = ExtentOfSubresource(texture, subresource);
    // Only the rectangle's size counts, not where it lies. A width of 64 fits a level 256 wide at
    // x 192, but not at 200.
    return FitsWithin(x, uint64_t(rect.right - rect.left), extent.width) &&
           FitsWithin(y, uint64_t(rect.bottom - rect.top), extent.height);
}

D3D12_RECT RectOfSubresource(const VLMTexture& texture, UINT subresource, const D3D12_RECT* rect) {
    const ZRLSize extent = ExtentOfSubresource(texture, subresource);
    return rect ? ClampRect(*rect, extent.width, extent.height)
                : D3D12_RECT{0, 0, LONG(extent.width), LONG(extent.height)};
}

bool IsDepthStencilView(const VLMAttachmentDescriptor& view) {
    return dxgi_info[view.format].Has(FormatFlagDepth | FormatFlagStencil);
}

UINT ReadRenderTargets(const D3D12Device& device, UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE* handles,
                       bool singleRange, std::span<VLMAttachmentDescriptor, kMaxRenderTargets> descriptors,
                       AttachmentHeapRange& heap) {
    if (count == 0 || !handles) {
        // The caller gets at least one descriptor, so a call without targets still fills index 0.
        descriptors[0] = kNullRenderTargetDescriptor;
        return 1;
    }
    count = std::min(count, kMaxRenderTargets);
    // A single range is looked up once, since handles[0] is then the only handle given.
    const std::span range =
        singleRange ? device.AttachmentsAt(handles[0], count, heap) : std::span<VLMAttachmentDescriptor>{};
    for (UINT i = 0; i < count; ++i) {
        // The offset is capped at the size, as subspan must not start beyond the end. With 4
        // targets and a range of 2, targets 2 and 3 get an empty span and so become null.
        const std::span found =
            singleRange ? range.subspan(std::min<size_t>(i, range.size())) : device.AttachmentsAt(handles[i], 1, heap);
        descriptors[i] = found.empty() ? kNullRenderTargetDescriptor : found[0];
    }
    return count;
}

VLMAttachmentState DescribeTargets(std::span<const VLMAttachmentDescriptor> colors,
                                   const VLMAttachmentDescriptor& depthStencil) {
    VLMAttachmentState state{.depthStencilFormat = depthStencil.format,
                             .depthStencilFlags =
                                 Flags<VLMDepthStencilViewFlag>::FromBits(depthStencil.depthStencilFlags)};
    const ZRLTexture* first = nullptr;
    for (const VLMAttachmentDescriptor& color : colors) {
        // Null targets keep their slot, so format i stays that of target i.
        state.renderTargetFormats[state.renderTargetCount++] = color.format;
        first = first ? first : color.view;
    }
    first = first ? first : depthStencil.view;
    state.sampleCount = first ? uint32_t(first->sampleCount()) : 0;
    return state;
}

std::optional<DescriptorHeapPair> ReadDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const* heaps) {
    if (count == 0 || count > kMaxDescriptorHeaps)
        return std::nullopt;

    DescriptorHeapPair pair;
    // A null array with a count of 1 or 2 gives a pair of two nulls, not nullopt. Of two heaps of
    // one type, the later one stays.
    for (ID3D12DescriptorHeap* given : Given(heaps, count)) {
        D3D12DescriptorHeap* heap = D3D12DescriptorHeap::FromInterface(given);
        if (heap && heap->GetDesc().Type == D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV)
            pair.resources = heap;
        else if (heap && heap->GetDesc().Type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER)
            pair.samplers = heap;
    }
    return pair;
}
