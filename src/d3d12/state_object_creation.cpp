// What the device tells and builds for acceleration structures.

#include "boundary/arithmetic.h"
#include "d3d12/acceleration_structure_descriptors.h"
#include "d3d12/device.h"
#include "zirel/acceleration_structure_helpers.h"
#include "zirel/commands.h"

#include <array>
#include <cstring>

namespace {

// The least update scratch reported for an updatable structure while refitting is enabled.
constexpr uint64_t kMinimumUpdateScratch = 16;

uint64_t Align256(uint64_t size) {
    return AlignUp(size, 256);
}

// Asks the GPU through one of two descriptor kinds, depending on whether JRL is enabled. Inputs
// that cannot be described give all-zero sizes, which the prebuild query takes as the sign to
// answer with the null structure.
ZRLAccelerationStructureSizes SizesFor(const ZRLDevice& gpu, const D3D12Device& device,
                                       const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs) {
    if (device.isJRLEnabled()) {
        const std::optional descriptor = MakeSizesDescriptor4(device, inputs);
        return descriptor ? gpu.accelerationStructureSizesWithDescriptor(*descriptor) : ZRLAccelerationStructureSizes{};
    }
    const std::optional descriptor = MakeSizesDescriptor(device, inputs);
    return descriptor ? gpu.accelerationStructureSizesWithDescriptor(*descriptor) : ZRLAccelerationStructureSizes{};
}

// Micromaps are subdivided at most this many times.
constexpr uint32_t kMicromapLevels = 13;

// How many micromaps of each subdivision level and state count an array holds, and how many in all.
struct MicromapHistogram {
    // Counts every histogram entry, including those whose level or format keeps them out of the
    // two arrays.
    uint64_t total = 0;
    std::array<uint64_t, kMicromapLevels> twoState{}, fourState{};
};

MicromapHistogram HistogramOf(const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs) {
    // The array descriptions stand where the union holds the instances' address.
    const D3D12_RAYTRACING_OPACITY_MICROMAP_ARRAY_DESC* arrays = nullptr;
    // The union member holds a 64-bit GPU address, so its bits are copied into the pointer rather
    // than converted. A null pointer leaves the histogram empty.
    std::memcpy(&arrays, &inputs.InstanceDescs, sizeof arrays);
    MicromapHistogram histogram;
    for (uint32_t index = 0; arrays && index < inputs.NumDescs; ++index) {
        const D3D12_RAYTRACING_OPACITY_MICROMAP_ARRAY_DESC& array = arrays[index];
        for (uint32_t entry = 0; array.pOmmHistogram && entry < array.NumOmmHistogramEntries; ++entry) {
            const auto& [count, level, format] = array.pOmmHistogram[entry];
            histogram.total += count;
            // A deeper level would index past the arrays. Its micromaps are in the total already,
            // so they still count towards descriptors and scratch.
            if (level >= kMicromapLevels)
                continue;
            if (format == D3D12_RAYTRACING_OPACITY_MICROMAP_FORMAT_OC1_2_STATE)
                histogram.twoState[level] += count;
            else if (format == D3D12_RAYTRACING_OPACITY_MICROMAP_FORMAT_OC1_4_STATE)
                histogram.fourState[level] += count;
        }
    }
    return histogram;
}

// The states of one micromap: a bit (two states) or two (four) for each of its 4^level triangles, in 64-byte blocks.
uint64_t MicromapStateBytes(uint32_t level, uint32_t bitsPerTriangle) {
    constexpr uint64_t kBlock = 64;
    if (level == 0)
        return kBlock;
    const uint64_t triangles = uint64_t(1) << (2 * level);
    // Level 4 has 256 triangles: with two bits each that is 512 bits, or 64 bytes, exactly one
    // block. Level 5 with one bit each has 1024 triangles, hence 128 bytes or two blocks.
    return AlignUp(DivideRoundingUp(triangles * bitsPerTriangle, 8), kBlock);
}

// A 16-byte descriptor per micromap, a block of 256 bytes, then the states of each.
uint64_t MicromapArraySize(const MicromapHistogram& histogram) {
    // For 100 four-state micromaps of level 4, the descriptors take 1600 bytes, rounded up to
    // 1792. The block of 256 makes 2048, and 100 times 64 bytes of states bring the size to 8448.
    // An empty array still takes 256 bytes.
    uint64_t size = Align256(16 * histogram.total) + 256;
    for (uint32_t level = 0; level < kMicromapLevels; ++level)
        size += histogram.twoState[level] * MicromapStateBytes(level, 1) +
                histogram.fourState[level] * MicromapStateBytes(level, 2);
    return size;
}

D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO
MicromapArrayPrebuildInfo(const ZRLDevice& gpu, const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs) {
    const MicromapHistogram histogram = HistogramOf(inputs);
    const uint64_t size = Align256(MicromapArraySize(histogram));
    // Scratch is 8 bytes per micromap and 4 more for each started group of 1024. With 1025
    // micromaps that is 8200 + 8 = 8208, rounded up to 8448.
    const uint64_t scratch = Align256(8 * histogram.total + 4 * DivideRoundingUp(histogram.total, uint64_t(1024)));
    const bool updatable = inputs.Flags & D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE;
    // The last argument is 0 because a micromap array has no instances. Without the update flag
    // the update scratch is reported as 0.
    return {AccelerationStructureChameleonSize(size, gpu.heapAccelerationStructureSizeAndAlignWithSize(size).align, 0),
            scratch, updatable ? scratch : 0};
}

} // namespace

// Builds the structure that stands in where there is nothing to build, and keeps its sizes for the
// prebuild query. It blocks until the GPU has finished. If a buffer, the structure or the queue
// cannot be made, it returns early and no null structure is set.
void D3D12Device::BuildNullAccelerationStructure() {
    ZRLDevice& gpu = *GetZirelDevice();
    constexpr uint64_t kPlaceholderSize = 256;
    m_raytracingPlaceholder = gpu.newBufferWithLength(kPlaceholderSize, {ZRLStorageMode::Private});
    if (!m_raytracingPlaceholder)
        return;
    AddToResidencySet(m_raytracingPlaceholder.Get());

    // One triangle geometry without triangles.
    ZRLAccelerationStructureTriangleGeometryDescriptor empty;
    empty.vertexFormat = ZRLAttributeFormat::Float2;
    // The placeholder serves as both vertex and index buffer, so the descriptor names real buffers
    // although the geometry has no triangles to read from them.
    empty.vertexBuffer = empty.indexBuffer = {m_raytracingPlaceholder, 0};
    const ZRLAccelerationStructureDescriptor descriptor = ZRLPrimitiveAccelerationStructureDescriptor{{}, {empty}};
    const ZRLAccelerationStructureSizes sizes = gpu.accelerationStructureSizesWithDescriptor(descriptor);
    const Ref<ZRLAccelerationStructure> structure =
        gpu.newAccelerationStructureWithSize(sizes.accelerationStructureSize);
    // A reported scratch size of 0 still gets a buffer of one byte, since the build below is
    // handed a scratch buffer in either case.
    const Ref<ZRLBuffer> scratch =
        gpu.newBufferWithLength(std::max<uint64_t>(sizes.buildScratchBufferSize, 1), {ZRLStorageMode::Private});
    const Ref<ZRLCommandQueue> queue = gpu.newCommandQueue();
    if (!structure || !scratch || !queue)
        return;

    const Ref<ZRLCommandBuffer> commands = queue->commandBuffer();
    const Ref<ZRLAccelerationStructureCommandEncoder> pass = commands->accelerationStructureCommandEncoder();
    // The build reaches the placeholder only through the descriptor, so its use is declared to the
    // pass explicitly.
    pass->useResource(m_raytracingPlaceholder.Get(), ZRLResourceUsage::Read);
    pass->buildAccelerationStructure(structure.Get(), descriptor, scratch.Get(), 0);
    pass->endEncoding();
    commands->commit();
    // The structure is published only after the build has completed, so whoever picks it up finds
    // it finished. The wait also keeps the local scratch buffer alive until the GPU is done with
    // it.
    commands->waitUntilCompleted();
    SetNullAccelerationStructure({structure, structure->gpuResourceID(), sizes.accelerationStructureSize,
                                  sizes.buildScratchBufferSize, sizes.refitScratchBufferSize});
}

void D3D12Device::GetRaytracingAccelerationStructurePrebuildInfo(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS* inputs,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO* info) {
    // The comparison relies on the micromap array being the highest type handled here. On this
    // early return the caller's info is left untouched.
    if (!inputs || !info || inputs->Type > D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_OPACITY_MICROMAP_ARRAY)
        return;
    const ZRLDevice& gpu = *GetZirelDevice();
    if (inputs->Type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_OPACITY_MICROMAP_ARRAY) {
        *info = MicromapArrayPrebuildInfo(gpu, *inputs);
        return;
    }
    const bool topLevel = inputs->Type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
    // A top level without instances is not put to the GPU. Its zero sizes lead into the branch
    // below, the same one that takes inputs SizesFor could not describe.
    const ZRLAccelerationStructureSizes sizes =
        topLevel && inputs->NumDescs == 0 ? ZRLAccelerationStructureSizes{} : SizesFor(gpu, *this, *inputs);

    if (!sizes.accelerationStructureSize) {
        const NullAccelerationStructure& null = GetNullAccelerationStructure();
        const ZRLSizeAndAlign heap = gpu.heapAccelerationStructureSizeAndAlignWithSize(null.size);
        *info = {AccelerationStructureChameleonSize(heap.size, heap.align, 0), null.buildScratchSize,
                 null.refitScratchSize};
        return;
    }

    // The header and the contributions take their room beside the structure, which may start at any alignment gap;
    // the heap size is what a build places, so the answer is made from it.
    const ZRLSizeAndAlign heap = gpu.heapAccelerationStructureSizeAndAlignWithSize(sizes.accelerationStructureSize);
    // NumDescs counts instances only for a top level; for a bottom level it counts geometries,
    // which need no contributions, so 0 is passed.
    info->ResultDataMaxSizeInBytes =
        AccelerationStructureChameleonSize(heap.size, heap.align, topLevel ? inputs->NumDescs : 0);
    const bool updatable = inputs->Flags & D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE;
    // With refitting, the two scratch sizes are answered separately: a build scratch of 1000
    // becomes 1024, and a refit scratch of 0 becomes 16 if updates are allowed and stays 0 if not.
    if (EnableRefit) {
        info->ScratchDataSizeInBytes = Align256(sizes.buildScratchBufferSize);
        info->UpdateScratchDataSizeInBytes =
            updatable ? std::max(sizes.refitScratchBufferSize, kMinimumUpdateScratch) : 0;
    } else {
        // Without refitting, both answers are the larger of the two needs, whatever the update
        // flag says: 1000 for the build and 300 for the refit give 1024 twice.
        info->ScratchDataSizeInBytes = info->UpdateScratchDataSizeInBytes =
            Align256(std::max(sizes.buildScratchBufferSize, sizes.refitScratchBufferSize));
    }
}
