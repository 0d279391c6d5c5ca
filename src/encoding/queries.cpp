// Occlusion queries. A render pass counts into one place, so a query has a slice for each pass that it is active in,
// and resolving sums the slices into the first.

#include "boundary/arithmetic.h"
#include "core/query_heap.h"
#include "encoding/decoders.h"
#include "encoding/draws.h"
#include "encoding/helper_draws.h"

#include <algorithm>

namespace {

using helper::QuerySliceRange;

// A run of `count` neighbouring queries in one heap. With a null destination the sums stay in
// slice 0; otherwise the shader that also copies them out is used, and the offset is that of the
// first query.
struct QueryResolve {
    QueryHeapIndexPair first;
    uint32_t count;
    bool binary;
    ZRLBuffer* destination = nullptr;
    uint64_t destinationOffset = 0;
};

// Marks the query resolved.
QuerySliceRange TakeSliceRange(RenderState& state, QueryHeapIndexPair query) {
    auto entry = state.visibilitySlices.find(query);
    // The exchange sets the flag while reading it, so a second resolve of the same query gets the
    // default range and its slices aren't added up twice. A query that was never begun gets the
    // same range.
    if (entry == state.visibilitySlices.end() || std::exchange(entry.value().resolved, true))
        return {};
    const RenderState::VisibilityQuerySlices& slices = entry->second;
    // The query was begun but no pass has counted for it. The special end value keeps this apart
    // from a query that needs no summing, and makes ResolveQuery dispatch even if there is just
    // one slice.
    if (slices.first == slices.end)
        return {0, QuerySliceRange::kNoSlices};
    return {uint16_t(slices.first), uint16_t(slices.end)};
}

// Resolves as many of the queries as lie in one run in every slice, and tells how many that was.
uint32_t ResolveBatch(VLMCommandEncoder& encoder, ZRLComputeCommandEncoder& pass, QueryHeapIndexPair first,
                      std::span<const QuerySliceRange> ranges, uint32_t sliceCount) {
    const TransientAllocation addresses = encoder.AllocateTransientMemory(sliceCount * sizeof(ZRLGPUAddress));
    // The ranges are passed inline, so the batch must fit the limit for such data. With a limit of
    // 4096 bytes and ranges of 4 bytes, that is 1024 queries.
    auto count = uint32_t(std::min(ranges.size(), encoder.Device().GetComputeSetBytesSizeLimit() / sizeof ranges[0]));
    for (uint32_t slice = 0; slice < sliceCount; ++slice) {
        const std::optional<QuerySlot> slot = QuerySlot::Of(first, slice);
        // Nothing can be dispatched without a slot or memory. Claiming that all ranges were
        // handled ends the caller's loop, which would otherwise not advance.
        if (!slot || !addresses)
            return ranges.size();
        // The shader gets one address per slice and steps on from there, so the batch must end
        // where the first of the slices' buffers ends. If entries take 8 bytes and 80 are left,
        // the batch is cut to 10.
        count = std::min<uint64_t>(count, slot->bytesLeft / VLMQueryHeap::kEntrySize);
        addresses.As<ZRLGPUAddress>()[slice] = slot->buffer->gpuAddress() + slot->offset;
    }

    encoder.UpdateResourceUsage(EncoderType::Compute);
    pass.setBytes(&count, sizeof count, helper::kQueryCountIndex);
    pass.setBuffer(addresses.buffer, addresses.offset, helper::kQuerySliceAddressesIndex);
    pass.setBytes(ranges.data(), count * sizeof ranges[0], helper::kQueryRangesIndex);
    pass.dispatchThreads({count, 1, 1}, kHelperThreadgroup);
    return count;
}

// Tells whether that took any work.
bool ResolveQuery(VLMCommandEncoder& encoder, const QueryResolve& resolve, bool barrierBefore) {
    std::vector<QuerySliceRange> ranges(resolve.count);
    // Slice 0 takes the sum, so it is always bound. Range ends of 1, 3 and 2 give a count of 3,
    // which covers slices 0 to 2 for the whole run.
    uint32_t sliceCount = 1;
    bool anyEmpty = false;
    for (uint32_t i = 0; i < resolve.count; ++i) {
        ranges[i] = TakeSliceRange(encoder.GetRenderState(), {resolve.first.heap, resolve.first.index + i});
        if (ranges[i].end == QuerySliceRange::kNoSlices)
            anyEmpty = true;
        else
            sliceCount = std::max<uint32_t>(sliceCount, ranges[i].end);
    }
    // When no range goes beyond slice 0 and nothing is to be copied, the sums are already where
    // they belong.
    if (!resolve.destination && !anyEmpty && sliceCount == 1)
        return false;
    ZRLComputePipelineState* const pipeline = encoder.Device().Helpers().ComputePipeline(
        resolve.destination ? Helper::resolveVisibilityQueryWithCopy : Helper::resolveVisibilityQuery);
    if (!pipeline)
        return false;

    // To the application the destination is that of a copy, which its barriers order only against other copies.
    if (barrierBefore)
        encoder.EnqueueInternalBarrier(
            resolve.destination ? StageType::Fragment | StageType::Blit : StageType::Fragment, StageType::Compute);
    ZRLComputeCommandEncoder& pass = encoder.BorrowComputePass({});
    pass.setComputePipelineState(pipeline);
    const uint32_t binary = resolve.binary;
    pass.setBytes(&binary, sizeof binary, helper::kQueryIsBinaryIndex);

    // Each batch tells how far it got, and the heap index, the ranges and the destination all move
    // on by that. For 1500 queries and batches of 1024, the second starts at 1024 and takes 476.
    for (uint32_t done = 0; done < resolve.count;) {
        if (resolve.destination)
            pass.setBuffer(resolve.destination, resolve.destinationOffset + uint64_t{done} * VLMQueryHeap::kEntrySize,
                           helper::kQueryDestinationIndex);
        done += ResolveBatch(encoder, pass, {resolve.first.heap, resolve.first.index + done},
                             std::span(ranges).subspan(done), sliceCount);
    }
    return true;
}

} // namespace

void EncodeOcclusionQuery(VLMCommandEncoder& encoder, const OcclusionQueryCommand& command) {
    RenderState& state = encoder.GetRenderState();
    state.dirty |= RenderDirty::VisibilityMode;
    // Ending a query only stops the counting. Its slices stay recorded until a resolve takes them.
    if (!command.begin) {
        state.visibilityQuery = {};
        state.visibilityMode = ZRLVisibilityResultMode::Disabled;
        return;
    }

    const QueryHeapIndexPair query{command.heap, command.index};
    const std::optional<QuerySlot> slot = state.NextSlotOf(query);
    if (!slot)
        return;
    RenderState::VisibilityQuerySlices& slices = state.visibilitySlices[query];
    // A new begin starts an empty range where the old one ended, so counts from before it are left
    // out of the sum. A query that had slices 0 and 1 goes from {0, 2} to {2, 2}.
    slices = {slices.end, slices.end, false, command.type == D3D12_QUERY_TYPE_BINARY_OCCLUSION};
    if (command.resume)
        slices.end = 1; // the earlier submission has left its sum in slice 0
    // The current pass can be kept only if the query starts at slice 0 and its slot lies in the
    // buffer that the pass already counts into. Otherwise a new pass is needed.
    if (slices.end != 0 || encoder.GetRenderPassDescriptor().visibilityResultBuffer != slot->buffer)
        state.dirty |= RenderDirty::Pass;

    state.visibilityQuery = query;
    if (command.type == D3D12_QUERY_TYPE_OCCLUSION)
        state.visibilityMode = ZRLVisibilityResultMode::Counting;
    else if (slices.binary)
        state.visibilityMode = ZRLVisibilityResultMode::Boolean;
}

void EncodeResolveOcclusionQuery(VLMCommandEncoder& encoder, const ResolveOcclusionQueryCommand& command) {
    const uint64_t size = uint64_t{command.count} * VLMQueryHeap::kEntrySize;
    // An empty or out-of-range request is dropped before any query is marked resolved. The size is
    // computed in 64 bits, so a large count can't wrap and slip through.
    if (command.count == 0 || !FitsWithin(command.first, command.count, command.heap->GetQueryCount()) ||
        (command.destination && !FitsWithin(command.destinationOffset, size, command.destination->length())))
        return;

    const QueryResolve resolve{{command.heap, command.first},
                               command.count,
                               command.type == D3D12_QUERY_TYPE_BINARY_OCCLUSION,
                               command.destination,
                               command.destinationOffset};
    if (ResolveQuery(encoder, resolve, true))
        encoder.EnqueueInternalBarrier(StageType::Compute, kAllStages);
}

void ResolveAllQueries(VLMCommandEncoder& encoder) {
    auto& queries = encoder.GetRenderState().visibilitySlices;
    bool resolvedAny = false;
    for (const auto& [query, slices] : queries) {
        // The barrier before is needed once, ahead of the first query that takes work. Later ones
        // need none between them, since each query sums into its own entry. Marking a query
        // resolved changes its value but not the map's structure, so the iteration stays valid.
        if (!slices.resolved)
            resolvedAny |= ResolveQuery(encoder, {query, 1, slices.binary}, !resolvedAny);
    }
    // Queries begun after this start again from no slices. One that is resumed finds its earlier
    // sum in slice 0.
    queries.clear();
    if (resolvedAny)
        encoder.EnqueueInternalBarrier(StageType::Compute, kAllStages);
}
