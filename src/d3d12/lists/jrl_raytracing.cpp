// Acceleration structures on the JRL path. Each call becomes, at once, the newer generation's structure commands and
// the header helpers around them, ordered by stage barriers. Predication holds back neither: the structure commands
// do not read it, and a header that their helpers did not write would not describe the structure.

#include "boundary/log.h"
#include "d3d12/acceleration_structure_commands.h"
#include "d3d12/acceleration_structure_descriptors.h"
#include "d3d12/device.h"
#include "d3d12/lists/jrl_list.h"
#include "zirel/helper_arguments.h"

#include <limits>

namespace {

// Where the helpers look for their parameters, whether given as bytes or by address. It is not
// binding::kArguments, the place of the root-argument block.
constexpr uint64_t kArguments = helper::kFirstComputeIndex;
constexpr ZRLSize kOneThread{1, 1, 1};
// The threadgroup of each helper here except the one that initialises a header, which runs a
// single thread.
constexpr ZRLSize kInstanceThreadgroup{kInstancesPerThreadgroup, 1, 1};
// The range is open-ended, so the layer is not told how large the scratch memory is.
constexpr uint64_t kWholeScratch = ZRL4BufferRange::kToEndOfBuffer;

} // namespace

// On false nothing has been set and the caller must not dispatch, or the work would run with
// whatever pipeline was set before.
bool D3D12GraphicsCommandListJRL::SetHelperPipeline(Helper helper, ZRLSize threadgroup) {
    ZRLComputePipelineState* pipeline = OwningDevice().Helpers().ComputePipeline(helper);
    if (!pipeline)
        return false;
    // The helper replaces the program's compute pipeline in the layer. Without this mark the next
    // Dispatch would take its own pipeline to be still in place and run the helper.
    DirtyComputePipeline();
    JRO().setComputePipelineState(pipeline, threadgroup);
    return true;
}

// Runs one thread for each item, and does nothing for 0 items or a missing helper. Params goes
// over as raw bytes, so its layout has to be the one that the helper reads.
template <class Params>
void D3D12GraphicsCommandListJRL::DispatchHelper(Helper helper, const Params& params, uint64_t threads) {
    if (!threads || !SetHelperPipeline(helper, kInstanceThreadgroup))
        return;
    JRO().setBytes(&params, sizeof params, kArguments, JRLBindPoint::Compute);
    RunUnpredicated([&] { JRO().dispatchThreads({threads, 1, 1}); });
}

// Two helpers run in turn: a single thread for the header, then threadgroups for the instance
// contributions. Both take the same parameters.
void D3D12GraphicsCommandListJRL::CopyStructureHeader(const AccelerationStructureSubResource& destination,
                                                      const AccelerationStructureSubResource& source) {
    const CopyAndCompactParams params = CopyParamsFor(destination, source);
    DispatchHelper(Helper::CopyAndCompactHeaderKernel, params, 1);
    if (!SetHelperPipeline(Helper::CopyAndCompactInstanceContributionsKernel, kInstanceThreadgroup))
        return;
    // Bound again because DispatchHelper binds nothing when its own helper is missing.
    JRO().setBytes(&params, sizeof params, kArguments, JRLBindPoint::Compute);
    RunUnpredicated([&] {
        // The group count is known only on the GPU. It is read from the source's header, since the
        // destination's is just being written by the helper before.
        JRO().dispatchThreadgroupsWithIndirectBuffer(source.headerAddress +
                                                     offsetof(AccelerationStructureGPUHeader, instanceThreadgroups));
    });
}

// Copies the entries to memory that the GPU reads and runs one thread for each: three entries make
// a grid of 3 by 1 by 1. Without memory for them it logs an error and no answer is written.
void D3D12GraphicsCommandListJRL::WritePostbuildInfo(std::span<const WriteSizesParams> entries) {
    const TransientAllocation memory = entries.size_bytes() <= std::numeric_limits<uint32_t>::max()
                                           ? Backing().AllocateTransientMemory(uint32_t(entries.size_bytes()))
                                           : TransientAllocation{};
    if (!memory)
        return VLM_ERROR("No memory for %zu post-build answers", entries.size());
    std::ranges::copy(entries, memory.As<WriteSizesParams>());
    // The answers come from headers that structure commands and earlier compute helpers have
    // written, so both have to finish first.
    JRO().barrierAfterStages(JRLStage::AccelerationStructure | JRLStage::Compute, JRLStage::Compute);
    if (!SetHelperPipeline(Helper::WriteSizes, kInstanceThreadgroup))
        return;
    // Bound by address, since the number of entries depends on the caller.
    JRO().setAddress(memory.gpuAddress, kArguments, JRLBindPoint::Compute);
    RunUnpredicated([&] { JRO().dispatchThreads({entries.size(), 1, 1}); });
}

// The addresses of a trace of another GPU name memory that this one lays out otherwise, so a build takes scratch
// memory of its own. Without it the build cannot run: the given address may lie in nothing, or in another resource.
std::optional<ZRL4BufferRange> D3D12GraphicsCommandListJRL::BuildScratch(ZRLGPUAddress given, uint64_t size) {
    // Without remapping, or when no scratch is needed, the program's address is used as it is.
    if (!VLMDevice::RemapOffsets || !size)
        return ZRL4BufferRange{given, kWholeScratch};
    const TransientAllocation own = size <= std::numeric_limits<uint32_t>::max()
                                        ? Backing().AllocateTransientMemory(uint32_t(size))
                                        : TransientAllocation{};
    if (!own) {
        VLM_ERROR("No scratch memory of %llu bytes for a build", static_cast<unsigned long long>(size));
        return std::nullopt;
    }
    return ZRL4BufferRange{own.gpuAddress, kWholeScratch};
}

// Resolves the call, describes the geometry or instances, and takes all the memory it needs. Only
// then does it record: the new header, the instance records, the build or refit, the compacted
// size and last the post-build answers. Each step reads what an earlier one wrote, so the barriers
// between them have to stay where they are.
void D3D12GraphicsCommandListJRL::BuildRaytracingAccelerationStructure(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC* desc, UINT postbuildCount,
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC* postbuild) {
    // A null pointer gives an empty span whatever the count says.
    const std::span postbuildInfo(postbuild, postbuild ? postbuildCount : 0);
    const std::optional build = ResolveBuild(desc, postbuildInfo);
    if (!build)
        return;
    D3D12Device& device = OwningDevice();
    const auto& inputs = build->inputs;

    std::optional<ZRL4AccelerationStructureDescriptor> descriptor;
    TransientAllocation instanceRecords;
    // A top-level refit keeps this value; a bottom-level one takes the options that come with its
    // descriptor.
    ZRLAccelerationStructureRefitOptions refitOptions = ZRLAccelerationStructureRefitOptions::VertexData;
    if (build->topLevel) {
        // Multiplied in 64 bits so that the limit check sees the true size. If a record took 64
        // bytes, 67,108,864 instances would need 4,294,967,296 bytes, one more than 32 bits hold,
        // and the build would be refused. With no instances nothing is allocated and the build
        // goes on.
        const uint64_t bytes = uint64_t(inputs.NumDescs) * InstanceRecordStride();
        if (bytes > std::numeric_limits<uint32_t>::max() ||
            (bytes && !(instanceRecords = Backing().AllocateTransientMemory(uint32_t(bytes)))))
            return VLM_ERROR("No memory for %u instances", inputs.NumDescs);
        descriptor = MakeInstanceDescriptor4(inputs, instanceRecords.gpuAddress);
    } else {
        PrimitiveDescriptorMade made = MakePrimitiveDescriptor4(device, inputs, DescriptorUse::Build);
        if (!made.descriptor) {
            // An update from elsewhere at least carries its source over.
            if (build->source && !build->inPlace)
                CopyRaytracingAccelerationStructure(desc->DestAccelerationStructureData,
                                                    desc->SourceAccelerationStructureData,
                                                    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE_CLONE);
            return;
        }
        descriptor = std::move(made.descriptor);
        refitOptions = made.refitOptions;
    }
    AccelerationStructureSubResource& destination = *build->destination.structure;
    // SetStructureSizes changes these fields before it is known whether the build can run, so they
    // are remembered for the way back.
    const auto sizesBefore =
        std::tuple(destination.topLevel, destination.structureSize, destination.structureAlignment);
    // Has to come before BuildScratch, which needs the size returned, and before the header
    // parameters are made from the destination.
    const uint64_t scratchSize = SetStructureSizes(device, *build, &*descriptor);

    // The build takes all of its memory before it records anything, so that a refusal drops it whole and leaves the
    // destination as it was.
    const bool refits = build->source && D3D12Device::EnableRefit;
    const ZRLGPUAddress givenScratch = desc->ScratchAccelerationStructureData;
    // An update with EnableRefit off becomes a full build and gets its scratch from BuildScratch.
    // A refit uses the program's scratch address.
    const std::optional scratch =
        refits ? std::optional(ZRL4BufferRange{givenScratch, kWholeScratch}) : BuildScratch(givenScratch, scratchSize);
    // An update in place keeps the header that it has, so it needs no parameters for a new one.
    TransientAllocation params;
    if (scratch && !build->inPlace && !(params = Backing().AllocateTransientMemory(sizeof(InitialiseBVHParams))))
        VLM_ERROR("No memory for an acceleration-structure header");
    if (!scratch || (!build->inPlace && !params)) {
        // Nothing has been recorded yet, so putting the three fields back undoes the call.
        std::tie(destination.topLevel, destination.structureSize, destination.structureAlignment) = sizesBefore;
        return;
    }

    Allocator().RetainResource(build->destination.resource);
    if (!build->inPlace) {
        *params.As<InitialiseBVHParams>() = InitialiseParamsFor(destination, build->InstanceCount());
        if (SetHelperPipeline(Helper::InitialiseBVHKernel, kOneThread)) {
            JRO().setAddress(params.gpuAddress, kArguments, JRLBindPoint::Compute);
            RunUnpredicated([&] { JRO().dispatchThreads(kOneThread); });
        }
        // The instance helpers and the structure commands must not start before the header is
        // written.
        JRO().barrierAfterStages(JRLStage::Compute, JRLStage::Compute | JRLStage::AccelerationStructure);
    }
    // One thread for each instance fills in the contributions, and another turns the D3D12
    // description into a record for the build. The barrier after them keeps the build from reading
    // unfinished records.
    if (build->topLevel && inputs.NumDescs) {
        DispatchHelper(Helper::MapInstanceContributions, ContributionParamsFor(*build), inputs.NumDescs);
        DispatchHelper(Helper::MapDXRInstanceDescsToZirelInstanceDescs,
                       InstanceParamsFor(device, inputs, instanceRecords.gpuAddress), inputs.NumDescs);
        JRO().barrierAfterStages(JRLStage::Compute, JRLStage::AccelerationStructure);
    }

    if (refits) {
        JRO().refitAccelerationStructure(build->source.structure->structure.Get(), *descriptor,
                                         destination.structure.Get(), *scratch, refitOptions);
        Count(VLMStat::BVHRefits);
    } else {
        JRO().buildAccelerationStructure(destination.structure.Get(), *descriptor, *scratch);
        Count(VLMStat::BVHBuilds);
    }
    // The size can be asked only of a finished structure, hence a barrier between two structure
    // commands. It goes into the header, where the post-build helper finds it.
    if (build->compactedSizeWanted) {
        JRO().barrierAfterStages(JRLStage::AccelerationStructure, JRLStage::AccelerationStructure);
        JRO().writeCompactedAccelerationStructureSize(destination.structure.Get(),
                                                      destination.headerAddress +
                                                          offsetof(AccelerationStructureGPUHeader, compactedSize));
    }

    if (postbuildInfo.empty())
        return;
    // One entry for each description, all about the same destination.
    std::vector<WriteSizesParams> entries(postbuildInfo.size());
    for (size_t index = 0; index < postbuildInfo.size(); ++index) {
        uint64_t offset = 0; // each description writes at its own DestBuffer
        AppendPostbuildInfo(entries[index], destination.headerAddress, postbuildInfo[index], offset);
    }
    WritePostbuildInfo(entries);
}

void D3D12GraphicsCommandListJRL::EmitRaytracingAccelerationStructurePostbuildInfo(
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC* desc, UINT sourceCount,
    const D3D12_GPU_VIRTUAL_ADDRESS* sources) {
    if (!desc || !sources || !sourceCount)
        return;
    // One entry for each source, found or not, so that every answer keeps its place.
    std::vector<WriteSizesParams> entries(sourceCount);
    uint64_t offset = 0; // the answers for the sources lie back to back
    bool anyStructure = false;
    // After the builds and earlier questions that wrote the same words.
    JRO().barrierAfterStages(JRLStage::AccelerationStructure, JRLStage::AccelerationStructure);
    for (UINT index = 0; index < sourceCount; ++index) {
        const FoundAccelerationStructure found = FindAccelerationStructure(sources[index]);
        if (found) {
            // A structure knows its compacted size only once it has been asked.
            JRO().writeCompactedAccelerationStructureSize(found.structure->structure.Get(),
                                                          found.structure->headerAddress +
                                                              offsetof(AccelerationStructureGPUHeader, compactedSize));
            anyStructure = true;
        }
        // AppendPostbuildInfo moves offset on for the next source: with 8-byte compacted sizes,
        // the third answer lies 16 bytes in. An address that names no structure passes a header
        // address of 0.
        AppendPostbuildInfo(entries[index], found ? found.structure->headerAddress : 0, *desc, offset);
    }
    // If no source names a structure, no answers are written at all.
    if (anyStructure)
        WritePostbuildInfo(entries);
}

void D3D12GraphicsCommandListJRL::CopyRaytracingAccelerationStructure(
    D3D12_GPU_VIRTUAL_ADDRESS destination, D3D12_GPU_VIRTUAL_ADDRESS source,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE) {
    // Every mode is a compacting copy: a structure's compacted form is whole, and serialized data is a structure.
    const std::optional copy = ResolveCopy(destination, source);
    if (!copy)
        return;
    // The destination is handed to the allocator to keep before the copy into it is recorded.
    Allocator().RetainResource(copy->destination.resource);
    JRO().copyAccelerationStructure(copy->source.structure->structure.Get(),
                                    copy->destination.structure->structure.Get(), true);
    // The contributions follow the compacted structure, over bytes that the copy may have written.
    JRO().barrierAfterStages(JRLStage::AccelerationStructure, JRLStage::Compute);
    CopyStructureHeader(*copy->destination.structure, *copy->source.structure);
}

ZRLResource* D3D12GraphicsCommandListJRL::DefaultAccelerationStructure(VLMResource& resource) {
    // The cast is not checked, so callers may pass only a resource that is a
    // D3D12AccelerationStructure.
    return static_cast<D3D12AccelerationStructure&>(resource).GetDefaultAccelerationStructure();
}
