// What the device tells and builds for acceleration structures.

#include "boundary/arithmetic.h"
#include "d3d12/acceleration_structure_descriptors.h"
#include "d3d12/device.h"
#include "zirel/acceleration_structure_helpers.h"
#include "zirel/commands.h"

namespace {

constexpr uint64_t kMinimumUpdateScratch = 16;

uint64_t Align256(uint64_t size) {
    return AlignUp(size, 256);
}

ZRLAccelerationStructureSizes SizesFor(const ZRLDevice& gpu, const D3D12Device& device,
                                       const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs) {
    if (device.isJRLEnabled()) {
        const std::optional descriptor = MakeSizesDescriptor4(device, inputs);
        return descriptor ? gpu.accelerationStructureSizesWithDescriptor(*descriptor) : ZRLAccelerationStructureSizes{};
    }
    const std::optional descriptor = MakeSizesDescriptor(device, inputs);
    return descriptor ? gpu.accelerationStructureSizesWithDescriptor(*descriptor) : ZRLAccelerationStructureSizes{};
}

} // namespace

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
    empty.vertexBuffer = empty.indexBuffer = {m_raytracingPlaceholder, 0};
    const ZRLAccelerationStructureDescriptor descriptor = ZRLPrimitiveAccelerationStructureDescriptor{{}, {empty}};
    const ZRLAccelerationStructureSizes sizes = gpu.accelerationStructureSizesWithDescriptor(descriptor);
    const Ref<ZRLAccelerationStructure> structure =
        gpu.newAccelerationStructureWithSize(sizes.accelerationStructureSize);
    const Ref<ZRLBuffer> scratch =
        gpu.newBufferWithLength(std::max<uint64_t>(sizes.buildScratchBufferSize, 1), {ZRLStorageMode::Private});
    const Ref<ZRLCommandQueue> queue = gpu.newCommandQueue();
    if (!structure || !scratch || !queue)
        return;

    const Ref<ZRLCommandBuffer> commands = queue->commandBuffer();
    const Ref<ZRLAccelerationStructureCommandEncoder> pass = commands->accelerationStructureCommandEncoder();
    pass->useResource(m_raytracingPlaceholder.Get(), ZRLResourceUsage::Read);
    pass->buildAccelerationStructure(structure.Get(), descriptor, scratch.Get(), 0);
    pass->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    SetNullAccelerationStructure({structure, structure->gpuResourceID(), sizes.accelerationStructureSize,
                                  sizes.buildScratchBufferSize, sizes.refitScratchBufferSize});
}

void D3D12Device::GetRaytracingAccelerationStructurePrebuildInfo(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS* inputs,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO* info) {
    if (!inputs || !info || inputs->Type > D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL)
        return;
    const ZRLDevice& gpu = *GetZirelDevice();
    const bool topLevel = inputs->Type == D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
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
    info->ResultDataMaxSizeInBytes =
        AccelerationStructureChameleonSize(heap.size, heap.align, topLevel ? inputs->NumDescs : 0);
    const bool updatable = inputs->Flags & D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE;
    if (EnableRefit) {
        info->ScratchDataSizeInBytes = Align256(sizes.buildScratchBufferSize);
        info->UpdateScratchDataSizeInBytes =
            updatable ? std::max(sizes.refitScratchBufferSize, kMinimumUpdateScratch) : 0;
    } else {
        info->ScratchDataSizeInBytes = info->UpdateScratchDataSizeInBytes =
            Align256(std::max(sizes.buildScratchBufferSize, sizes.refitScratchBufferSize));
    }
}
