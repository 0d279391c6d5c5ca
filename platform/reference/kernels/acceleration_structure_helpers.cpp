// The helpers that keep the headers of acceleration structures and convert the inputs of their builds.

#include "zirel/acceleration_structure_helpers.h"

#include "reference/gpu/shader.h"
#include "zirel/helper_arguments.h"

namespace reference {
namespace {

using helper::kFirstComputeIndex;
using Header = AccelerationStructureGPUHeader;

void InitialiseHeader(ShaderContext& gpu, const ThreadInput& thread) {
    const auto params = gpu.Argument<InitialiseBVHParams>(kFirstComputeIndex, thread.positionInGrid[0]);
    Header header;
    InitialiseBVH(header, params);
    // The write ends where the reserved field begins, so that field and what comes after it stay
    // as they were in memory.
    gpu.Write(params.header, &header, offsetof(Header, reserved));
}

// With an array of pointers the description takes two loads, first its address and then itself;
// otherwise the descriptions lie back to back.
DXRInstanceDesc InstanceAt(ShaderContext& gpu, const auto& params, uint32_t index) {
    return gpu.Load<DXRInstanceDesc>(
        params.arrayOfPointers ? gpu.Load<ZRLGPUAddress>(params.instances.pointers + index * sizeof(ZRLGPUAddress))
                               : params.instances.array + index * sizeof(DXRInstanceDesc));
}

void MapContribution(ShaderContext& gpu, const ThreadInput& thread) {
    const uint32_t index = thread.positionInGrid[0];
    const auto params = gpu.Argument<MapInstanceContributionsParams>(kFirstComputeIndex);
    // When the destination is a header, the contributions go where that header points, so its
    // instanceContributions must be set before this runs.
    const ZRLGPUAddress contributions =
        params.destinationIsHeader
            ? gpu.Load<ZRLGPUAddress>(params.destination + offsetof(Header, instanceContributions))
            : params.destination;
    gpu.Store(contributions + index * sizeof(uint32_t),
              uint32_t(InstanceAt(gpu, params, index).contributionToHitGroupIndex));
}

// The address is the program's and may be anything. It is that of a header only if the structure named there follows
// it.
ZRLResourceID StructureAt(ShaderContext& gpu, ZRLGPUAddress address, ZRLResourceID fallback) {
    // Checked before the load below, which would otherwise read past the end of the memory when
    // fewer bytes than a header remain.
    if (gpu.BytesAfter(address) < sizeof(Header))
        return fallback;
    const auto id = gpu.Load<ZRLResourceID>(address + offsetof(Header, accelerationStructureID));
    return gpu.StructureFollows(id, address + sizeof(Header)) ? id : fallback;
}

void MapInstance(ShaderContext& gpu, const ThreadInput& thread) {
    const uint32_t index = thread.positionInGrid[0];
    const auto params = gpu.Argument<MapInstanceDescsParams>(kFirstComputeIndex);
    const DXRInstanceDesc desc = InstanceAt(gpu, params, index);
    // An address that does not lead to a header gets the null structure. The record is still
    // written, so each instance keeps its index in the output.
    const ZRLIndirectAccelerationStructureInstanceDescriptor record{
        MapDXRInstance(desc, params.noIntersectionFunctionTables, params.rowMajor), desc.instanceID,
        StructureAt(gpu, desc.accelerationStructure, params.nullStructure)};
    gpu.Store(params.destination + index * sizeof record, record);
}

void GatherTransform(ShaderContext& gpu, const ThreadInput& thread) {
    const uint32_t index = thread.positionInGrid[0];
    // The first buffer holds one address per thread. The matrices found there are packed by thread
    // index into the buffer bound after it.
    const auto matrix = gpu.Load<ZRLPackedFloat4x3>(gpu.Argument<ZRLGPUAddress>(kFirstComputeIndex, index));
    gpu.Store(gpu.Buffer(kFirstComputeIndex + 1).address + index * sizeof matrix,
              MapDXRTransformToZirelTransform(matrix, false));
}

void WriteSizes(ShaderContext& gpu, const ThreadInput& thread) {
    const auto params = gpu.Argument<WriteSizesParams>(kFirstComputeIndex, thread.positionInGrid[0]);
    // A record without a header address writes nothing.
    if (!params.header)
        return;
    uint64_t compacted, current, serialized, bottomLevelCount;
    WriteSizesCore(gpu.Load<Header>(params.header), &compacted, &current, &serialized, &bottomLevelCount);
    for (const auto& [address, value] : {std::pair(params.compactedSize, compacted),
                                         {params.currentSize, current},
                                         {params.serializedSize, serialized},
                                         {params.bottomLevelCount, bottomLevelCount}}) {
        // Each size is optional: an address of 0 skips that one and leaves the others.
        if (address)
            gpu.Store(address, value);
    }
}

void CopyHeader(ShaderContext& gpu, const ThreadInput&) {
    const auto params = gpu.Argument<CopyAndCompactParams>(kFirstComputeIndex);
    Header copy;
    CopyAndCompactHeader(copy, gpu.Load<Header>(params.sourceHeader), params);
    gpu.Store(params.destinationHeader, copy);
}

// Runs beside CopyHeader, so it works out the new header for itself.
void CopyContribution(ShaderContext& gpu, const ThreadInput& thread) {
    const auto params = gpu.Argument<CopyAndCompactParams>(kFirstComputeIndex);
    const auto source = gpu.Load<Header>(params.sourceHeader);
    // The instance count is read from the source header in GPU memory, so a grid larger than the
    // count does no harm: the surplus threads leave here.
    if (thread.positionInGrid[0] >= source.instanceCount)
        return;
    Header copy;
    // The source and params must be those that CopyHeader uses. Otherwise the words would land
    // somewhere other than where the stored header points.
    CopyAndCompactHeader(copy, source, params);
    const uint64_t offset = thread.positionInGrid[0] * sizeof(uint32_t);
    gpu.Store(copy.instanceContributions + offset, gpu.Load<uint32_t>(source.instanceContributions + offset));
}

void CopyWord(ShaderContext& gpu, const ThreadInput& thread) {
    const auto params = gpu.Argument<CopyBufferParams>(kFirstComputeIndex);
    // Each thread moves one 4-byte word, so 64 bytes take 16 threads, and a length that is not a
    // multiple of 4 cannot be copied exactly.
    const uint64_t offset = thread.positionInGrid[0] * sizeof(uint32_t);
    gpu.Store(params.destination + offset, gpu.Load<uint32_t>(params.source + offset));
}

// Initialising this constant at start-up is what registers the kernels; its value is not read. The
// strings are the names they are registered under, so a function can be renamed freely but its
// string cannot.
const bool registered = [] {
    RegisterBuiltInFunctions("default", {{"InitialiseBVHKernel", InitialiseHeader},
                                         {"MapInstanceContributions", MapContribution},
                                         {"MapDXRInstanceDescsToZirelInstanceDescs", MapInstance},
                                         {"GeometryTransforms", GatherTransform},
                                         {"WriteSizes", WriteSizes},
                                         {"CopyAndCompactHeaderKernel", CopyHeader},
                                         {"CopyAndCompactInstanceContributionsKernel", CopyContribution},
                                         {"copyBufferCompute", CopyWord}});
    return true;
}();

} // namespace
} // namespace reference
