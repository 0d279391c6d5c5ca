// Copies, resolves, clears and queries.

#include "d3d12/lists/zrl_list.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "core/format_table.h"
#include "core/texture.h"
#include "d3d12/descriptor_heap.h"
#include "d3d12/query_heap.h"

namespace {

// A missing box becomes an all-zero one, so the copy records also carry a flag that tells whether
// a box was given. The bit cast needs both box types to have the same size, or the build fails.
VLMBox BoxOf(const D3D12_BOX* box) {
    return box ? std::bit_cast<VLMBox>(*box) : VLMBox{};
}

// Either plane is enough. ResolveSubresource and ResolveSubresourceRegion use this to keep such
// sources off the plain color resolve.
bool HoldsDepthOrStencil(const VLMTexture& texture) {
    const ZRLPixelFormat format = texture.GetTextureDescriptor().pixelFormat;
    return FormatHasDepth(format) || FormatHasStencil(format);
}

// Picks the query types worth a message: those that exist but are not occlusion queries. A number
// past the last known type, such as 11, gets no message, though RecordQuery and ResolveQueryData
// still drop it unless it is an occlusion query.
bool IsOtherKnownQuery(D3D12_QUERY_TYPE type) {
    constexpr UINT kLastType = 10; // the second version of pipeline statistics
    return !IsOcclusionQuery(type) && UINT(type) <= kLastType;
}

} // namespace

void D3D12GraphicsCommandListZRL::CopyBufferRegion(ID3D12Resource* destination, UINT64 destinationOffset,
                                                   ID3D12Resource* source, UINT64 sourceOffset, UINT64 size) {
    ZRLBuffer *to = PlatformBufferOf(destination), *from = PlatformBufferOf(source);
    // A copy of nothing, or one without a platform buffer on either side, leaves no record and
    // does not end the render pass.
    if (!to || !from || size == 0)
        return;
    Backing().Append<CopyBufferRegionCommand>(to, destinationOffset, from, sourceOffset, size);
    LeaveRenderPass();
}

void D3D12GraphicsCommandListZRL::CopyResource(ID3D12Resource* destination, ID3D12Resource* source) {
    if (destination == source)
        return;
    // Buffers take the buffer path, with the width of the source as the number of bytes to copy.
    // The destination is checked there, by looking up its platform buffer.
    if (const VLMResource* buffer = ::As<VLMResource>(source);
        buffer && buffer->GetResourceType() == VLMResourceType::Buffer)
        return CopyBufferRegion(destination, 0, source, 0, buffer->GetResourceDesc().width);

    VLMTexture *to = TextureOf(destination), *from = TextureOf(source);
    if (!to || !from)
        return;
    // Copies all subresources of one texture. It is a lambda because a texture with a chroma plane
    // holds two platform textures, each with its own description. The empty box goes with a false
    // flag, as in a region copy without a box.
    const auto copyWhole = [&](ZRLTexture* toTexture, const VLMResourceDesc& toDesc, ZRLTexture* fromTexture,
                               const VLMResourceDesc& fromDesc) {
        Backing().Append<CopyTextureRegionCommand>(toTexture, Subresource::kAll, &toDesc, 0u, 0u, 0u, fromTexture,
                                                   Subresource::kAll, &fromDesc, VLMBox{}, false, true);
    };
    copyWhole(to->GetCurrentEntry().Texture(), to->GetResourceDesc(), from->GetCurrentEntry().Texture(),
              from->GetResourceDesc());
    // The chroma planes are copied only when both textures have one. With a chroma plane on one
    // side, the main texture alone is copied.
    if (const auto *toChroma = to->GetChromaPlane(), *fromChroma = from->GetChromaPlane(); toChroma && fromChroma)
        copyWhole(toChroma->entry.Texture(), toChroma->desc, fromChroma->entry.Texture(), fromChroma->desc);
    LeaveRenderPass();
}

void D3D12GraphicsCommandListZRL::CopyTextureToTextureRegion(const TextureCopy& copy) {
    // A subresource number can stand for a plane kept in a texture of its own, so the record takes
    // the texture, the subresource and the description from the resolved result and not from the
    // resource.
    const auto to = copy.destination.ResolveSubresource(copy.destinationSubresource);
    const auto from = copy.source.ResolveSubresource(copy.sourceSubresource);
    Backing().Append<CopyTextureRegionCommand>(to.texture, to.subresource, to.desc, copy.x, copy.y, copy.z,
                                               from.texture, from.subresource, from.desc, BoxOf(copy.box),
                                               copy.box != nullptr, true);
    LeaveRenderPass();
}

void D3D12GraphicsCommandListZRL::CopyBufferTextureRegion(const FootprintCopy& copy) {
    const auto texture = copy.texture.ResolveSubresource(copy.subresource);
    // One kind of record serves both directions, and copy.toTexture tells which way the bytes go.
    // The box travels with its own flag, because a missing one is all zeros.
    Backing().Append<CopyBufferTextureRegionCommand>(texture.texture, &copy.buffer, copy.toTexture, copy.x, copy.y,
                                                     copy.z, copy.footprint, BoxOf(copy.box), copy.box != nullptr,
                                                     texture.subresource);
    LeaveRenderPass();
}

void D3D12GraphicsCommandListZRL::CopyD24BufferTextureRegion(const FootprintCopy& copy) {
    // The record has no place for the copy's x, y, z or box, so these are not carried over. The
    // subresource number also goes in as given, without the plane lookup that
    // CopyBufferTextureRegion does.
    Backing().Append<CopyD24BufferTextureCommand>(copy.texture.GetCurrentEntry().Texture(), &copy.buffer,
                                                  copy.toTexture, copy.footprint, copy.subresource);
    LeaveRenderPass();
}

void D3D12GraphicsCommandListZRL::WriteBufferImmediate(UINT count, const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER* writes,
                                                       const D3D12_WRITEBUFFERIMMEDIATE_MODE* modes) {
    if (count == 0 || !writes || !VLMDevice::EnableWriteBufferImmediate)
        return;
    // The count goes in twice: once as the room to reserve for the writes, once as a field for
    // whoever reads the record.
    auto& command = Backing().AppendWithElements<D3D12::WriteBufferImmediateCommand>(
        count, count, CheckImmediateModes(Given(modes, count)));
    std::copy_n(writes, count, Elements(command).begin());
    // Asks EndRecording to rewrite the stream. Closing the batches and chains makes later commands
    // start new ones instead of joining those from before the write.
    m_needsReordering = true;
    CloseIndirectBatches();
    CloseRaytracingChains();
}

void D3D12GraphicsCommandListZRL::FillTexture(VLMTexture& texture, const FLOAT color[4]) {
    Backing().Append<FillTextureCommand>(texture.GetCurrentEntry().Texture(), texture.GetResourceDesc().format,
                                         FourOf(color));
}

void D3D12GraphicsCommandListZRL::FillBuffer(ZRLBuffer* buffer, uint8_t value) {
    Backing().Append<FillBufferCommand>(buffer, value);
}

void D3D12GraphicsCommandListZRL::ResolveSubresource(ID3D12Resource* destination, UINT destinationSubresource,
                                                     ID3D12Resource* source, UINT sourceSubresource,
                                                     DXGI_FORMAT format) {
    VLMTexture *to = TextureOf(destination), *from = TextureOf(source);
    if (!AcceptsResolveFormat(format) || !to || !from ||
        !SameExtent(*to, destinationSubresource, *from, sourceSubresource))
        return;
    // With one sample per pixel there is nothing to average, so the resolve becomes a copy of the
    // whole subresource.
    if (from->GetResourceDesc().sampleCount <= 1)
        return CopyTextureToTextureRegion({*to, destinationSubresource, 0, 0, 0, *from, sourceSubresource, nullptr});
    // Depth and stencil go through the region path. It cannot bounce back here, since its shortcut
    // to this method excludes sources with depth or stencil.
    if (HoldsDepthOrStencil(*from)) {
        return ResolveSubresourceRegion(destination, destinationSubresource, 0, 0, source, sourceSubresource, nullptr,
                                        format, D3D12_RESOLVE_MODE_AVERAGE);
    }
    Backing().Append<ResolveSubresourceCommand>(to->GetCurrentEntry().Texture(), destinationSubresource,
                                                from->GetCurrentEntry().Texture(), sourceSubresource, format);
    LeaveRenderPass();
}

void D3D12GraphicsCommandListZRL::ResolveSubresourceRegion(ID3D12Resource* destination, UINT destinationSubresource,
                                                           UINT x, UINT y, ID3D12Resource* source,
                                                           UINT sourceSubresource, D3D12_RECT* givenRect,
                                                           DXGI_FORMAT format, D3D12_RESOLVE_MODE mode) {
    if (!AcceptsResolveFormat(format))
        return;
    VLMTexture *to = TextureOf(destination), *from = TextureOf(source);
    if (!to || !from)
        return;
    if (IsSamplerFeedbackResolve(mode)) {
        VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL::ResolveSubresourceRegion - ResolveMode "
                        "D3D12_RESOLVE_MODE_{ENCODE,DECODE}_SAMPLER_FEEDBACK");
        return;
    }

    // From here on rect is what gets resolved, whether or not the caller gave one. The caller's
    // own pointer is still needed below, to tell a whole resolve from a partial one.
    const D3D12_RECT rect = RectOfSubresource(*from, sourceSubresource, givenRect);
    // Decompressing changes no sample values, so a copy does the work whatever the sample count.
    if (mode == D3D12_RESOLVE_MODE_DECOMPRESS)
        return ResolveByCopy(destination, destinationSubresource, x, y, source, sourceSubresource, rect);
    // An average of a whole color subresource into one of the same size is what the plain resolve
    // does. A given rectangle, even one that covers everything, stays on the region path.
    if (mode == D3D12_RESOLVE_MODE_AVERAGE && !givenRect && x == 0 && y == 0 && !HoldsDepthOrStencil(*from) &&
        SameExtent(*to, destinationSubresource, *from, sourceSubresource))
        return ResolveSubresource(destination, destinationSubresource, source, sourceSubresource, format);
    // This test comes after the shortcut above, so it catches the remaining single-sample sources,
    // such as those with an offset, a rectangle or depth. They are copied, not resolved.
    if (from->GetResourceDesc().sampleCount <= 1)
        return ResolveByCopy(destination, destinationSubresource, x, y, source, sourceSubresource, rect);
    // The empty rectangle and missing subresources are ruled out first, because the later tests
    // look at the subresources themselves. Any failure drops the call without a record.
    if (IsEmpty(rect) || !HasSubresource(*to, destinationSubresource) || !HasSubresource(*from, sourceSubresource) ||
        !Holds(*to, destinationSubresource, x, y, rect) ||
        !AcceptsResolvePlanes(format, SingleSubresourceTextureView(*from, sourceSubresource).planes,
                              SingleSubresourceTextureView(*to, destinationSubresource).planes))
        return;

    Backing().Append<D3D12::ResolveSubresourceRegionCommand>(to->GetCurrentEntry().Texture(), destinationSubresource, x,
                                                             y, from->GetCurrentEntry().Texture(), sourceSubresource,
                                                             rect, format, mode);
    LeaveRenderPass();
}

void D3D12GraphicsCommandListZRL::ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE handle, const FLOAT color[4],
                                                        UINT rectCount, const D3D12_RECT* rects) {
    const auto* target = RenderTargetAt(handle);
    // A handle that leads to no view, or to a depth view, is ignored, as is a missing color, which
    // FourOf would have to read.
    if (!target || IsDepthStencilView(*target) || !color)
        return;
    AppendArray<ClearRenderTargetViewCommand>(Given(rects, rectCount), *target, FourOf(color));
    CloseIndirectBatches();
}

void D3D12GraphicsCommandListZRL::ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE handle, D3D12_CLEAR_FLAGS planes,
                                                        FLOAT depth, UINT8 stencil, UINT rectCount,
                                                        const D3D12_RECT* rects) {
    const auto* target = DepthStencilAt(&handle);
    if (!target || !IsDepthStencilView(*target))
        return;
    // The flags become one bool for each plane. Flags of 1 clear depth and leave stencil, and 3
    // clears both.
    AppendArray<ClearDepthStencilViewCommand>(Given(rects, rectCount), *target, bool(planes & D3D12_CLEAR_FLAG_DEPTH),
                                              bool(planes & D3D12_CLEAR_FLAG_STENCIL), depth, stencil);
    CloseIndirectBatches();
}

void D3D12GraphicsCommandListZRL::ClearUnorderedAccessViewImpl(const UnorderedAccessClear& clear) {
    const bool isBuffer = clear.resource.GetResourceType() == VLMResourceType::Buffer;
    // Only buffers have a platform buffer to pass. For a texture the pointer stays null, and the
    // record still reaches it through the resource and the view.
    ZRLBuffer* buffer = isBuffer ? clear.resource.GetCurrentEntry().Buffer() : nullptr;
    AppendArray<ClearUnorderedAccessViewCommand>(clear.rects, clear.view, &clear.resource, buffer, clear.values,
                                                 clear.isUint);
    CloseIndirectBatches();
}

void D3D12GraphicsCommandListZRL::RecordQuery(VLMQueryHeap* heap, D3D12_QUERY_TYPE type, UINT index, bool begin) {
    if (!heap || !IsOcclusionQuery(type) || index >= heap->GetQueryCount())
        return;
    // Writes into the render-target record made earlier by PushRTVDSVState, so that the heap and
    // index are known before the query's own record is reached. If no such record is current, the
    // query's record is all there is. An end leaves the earlier record alone.
    if (begin && m_renderTargetsRecord) {
        m_renderTargetsRecord->queryHeap = heap;
        m_renderTargetsRecord->queryIndex = index;
    }
    Backing().MarkHasQueries();
    Backing().Append<OcclusionQueryCommand>(heap, index, type, begin);
}

void D3D12GraphicsCommandListZRL::BeginQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT index) {
    if (IsOtherKnownQuery(type))
        VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL::BeginQuery - Type = %u", UINT(type));
    // Types other than occlusion are passed on too, and RecordQuery drops them, so the message
    // above is their only effect.
    RecordQuery(D3D12QueryHeap::FromInterface(heap), type, index, true);
}

void D3D12GraphicsCommandListZRL::EndQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT index) {
    if (IsOtherKnownQuery(type))
        VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL::EndQuery - Type = %u", UINT(type));
    RecordQuery(D3D12QueryHeap::FromInterface(heap), type, index, false);
}

void D3D12GraphicsCommandListZRL::ResolveQueryData(ID3D12QueryHeap* given, D3D12_QUERY_TYPE type, UINT first,
                                                   UINT count, ID3D12Resource* destination, UINT64 destinationOffset) {
    if (IsOtherKnownQuery(type))
        VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL::ResolveQueryData - Type = %u", UINT(type));

    VLMQueryHeap* heap = D3D12QueryHeap::FromInterface(given);
    ZRLBuffer* buffer = PlatformBufferOf(destination);
    // Both ranges must fit whole: the queries in the heap and 8 bytes for each result in the
    // buffer. Resolving 4 queries from index 2 needs a heap of at least 6, and 32 bytes after the
    // destination offset.
    if (!IsOcclusionQuery(type) || !heap || !buffer || !FitsWithin(first, count, heap->GetQueryCount()) ||
        !FitsWithin(destinationOffset, count * sizeof(UINT64), buffer->length()))
        return;
    Backing().MarkHasQueries();
    Backing().Append<ResolveOcclusionQueryCommand>(heap, first, count, type, buffer, destinationOffset);
    // Asks EndRecording to rewrite the stream, as WriteBufferImmediate does.
    m_needsReordering = true;
}
