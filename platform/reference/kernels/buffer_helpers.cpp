// The helpers that clear buffers and resolve occlusion queries.

#include "reference/gpu/shader.h"
#include "zirel/helper_arguments.h"

namespace reference {
namespace {

using namespace helper;

// Each thread stores one word, so the grid's width decides how many words are cleared, counted
// from the bound address.
void ClearWord(ShaderContext& gpu, const ThreadInput& thread) {
    gpu.Store(gpu.Buffer(kFirstComputeIndex).address + thread.positionInGrid[0] * sizeof(uint32_t),
              gpu.Argument<uint32_t>(kFirstComputeIndex + 1));
}

// The value reaches the texel as raw bits, so the uint and the float clear can share this body.
void ClearTexel(ShaderContext& gpu, const ThreadInput& thread) {
    const auto clear = gpu.Argument<TextureBufferClear>(kFirstComputeIndex);
    gpu.StoreTexel(gpu.Texture(0), {clear.firstTexel + thread.positionInGrid[0]}, {clear.value});
}

template <bool copies>
void ResolveQuery(ShaderContext& gpu, const ThreadInput& thread) {
    const uint32_t query = thread.positionInGrid[0];
    if (query >= gpu.Argument<uint32_t>(kQueryCountIndex))
        return;
    const auto slotOf = [&](uint32_t slice) {
        return gpu.Argument<ZRLGPUAddress>(kQuerySliceAddressesIndex, slice) + query * sizeof(uint64_t);
    };

    const auto range = gpu.Argument<QuerySliceRange>(kQueryRangesIndex, query);
    // An end of 0 means that slice 0 already holds the final value. With kNoSlices the result is
    // 0. Otherwise the slices from first up to but not including end are summed: a range of 1 to 3
    // whose slots hold 5 and 7 gives 12, or 1 for a binary query.
    const bool resolved = range.end == 0;
    uint64_t result = resolved ? gpu.Load<uint64_t>(slotOf(0)) : 0;
    for (uint32_t slice = range.first; range.end != QuerySliceRange::kNoSlices && slice < range.end; ++slice)
        result += gpu.Load<uint64_t>(slotOf(slice));
    if (gpu.Argument<uint32_t>(kQueryIsBinaryIndex))
        result = result != 0;

    // This store must follow the loop, because slice 0 may be among the summed slices. It keeps
    // the reduced value, so the slot and the copy agree.
    if (!resolved)
        gpu.Store(slotOf(0), result);
    if (copies)
        gpu.Store(gpu.Buffer(kQueryDestinationIndex).address + query * sizeof result, result);
}

const bool registered = [] {
    RegisterBuiltInFunctions("default", {{"bufferClear", ClearWord},
                                         {"texBufClearUint", ClearTexel},
                                         {"texBufClearFloat", ClearTexel},
                                         {"resolveVisibilityQuery", ResolveQuery<false>},
                                         {"resolveVisibilityQueryWithCopy", ResolveQuery<true>}});
    return true;
}();

} // namespace
} // namespace reference
