// Acceleration structures on the direct path: the list's records, and their decoders.
//
// A build becomes up to five step records, one for each kind of GPU work, followed by the size record. Records of one
// kind that nothing orders apart (no barrier lies between them) form a chain, which is encoded as a whole where its
// first record stands: all headers, then all instance maps, all transforms, all builds.

#include "d3d12/lists/zrl_raytracing.h"
#include "boundary/log.h"
#include "d3d12/acceleration_structure_commands.h"
#include "d3d12/acceleration_structure_descriptors.h"
#include "d3d12/device.h"
#include "d3d12/lists/zrl_list.h"
#include "encoding/d3d12_encoder.h"
#include "encoding/encode_table.h"
#include "zirel/helper_arguments.h"

#include <algorithm>
#include <limits>

namespace {

// Owned by the recording's allocator, so that a list executed twice finds it twice.
struct RecordedDescriptor final : PKObject {
    // Takes the descriptor by value and moves it in, so the recording holds its own and no local
    // of the recording call has to outlive it.
    explicit RecordedDescriptor(ZRLAccelerationStructureDescriptor made) : descriptor(std::move(made)) {}

    ZRLAccelerationStructureDescriptor descriptor;
};

} // namespace

namespace D3D12 {

using BuildDesc = D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC;
using enum VLMCommandType;
using enum EncoderType;

// The sizes are those of this build: a later build of the same address gives its structure others.
struct BuildRaytracingAccelerationStructureInitialiseBVHCommand
    : CommandOf<BuildRaytracingAccelerationStructureInitialiseBVH, Compute> {
    InitialiseBVHParams params;
};

// Recorded only for a top-level build with at least one instance, so `instanceCount`, which
// becomes the number of threads, is not 0 here.
struct BuildRaytracingAccelerationStructureInstanceContributionMappingCommand
    : CommandOf<BuildRaytracingAccelerationStructureInstanceContributionMapping, Compute> {
    MapInstanceContributionsParams params;
    uint64_t instanceCount;
};

// Like the contribution mapping, this exists only when there are instances. Its output is the
// array of instance records that the descriptor of the same build points at.
struct BuildRaytracingAccelerationStructureInstanceDescriptorMappingCommand
    : CommandOf<BuildRaytracingAccelerationStructureInstanceDescriptorMapping, Compute> {
    MapInstanceDescsParams params;
    uint64_t instanceCount;
};

// One thread converts one matrix. `addresses` and `matrices` run in parallel with `count` elements
// each, and both come from the list's transient memory.
struct BuildRaytracingAccelerationStructureGeometryTransformCommand
    : CommandOf<BuildRaytracingAccelerationStructureGeometryTransform, Compute> {
    uint64_t count;
    ZRLBuffer* addresses; // of the Direct3D matrices
    uint64_t addressesOffset;
    ZRLBuffer* matrices; // as the descriptor reads them
    uint64_t matricesOffset;
};

struct BuildRaytracingAccelerationStructureBuildCommand
    : CommandOf<BuildRaytracingAccelerationStructureBuild, AccelerationStructure> {
    // The resource is what gets retained for the command buffer when the build is encoded;
    // `destination` is the structure in it that the build writes.
    D3D12AccelerationStructure* destinationResource;
    // The GPU structure and the header buffer are fetched through this pointer at encoding time,
    // not when the command is recorded.
    AccelerationStructureSubResource* destination;
    AccelerationStructureSubResource* source; // of a refit
    // Null, with an offset of 0, when no heap holds the scratch address that the program gave.
    ZRLBuffer* scratch;
    uint64_t scratchOffset;
    // Points into the RecordedDescriptor that the recording's allocator retains, so it is valid
    // only as long as the allocator keeps that object.
    const ZRLAccelerationStructureDescriptor* descriptor;
    ZRLAccelerationStructureRefitOptions refitOptions;
    bool writesCompactedSize;
};

struct BuildRaytracingAccelerationStructureCopySizesCommand
    : CommandOf<BuildRaytracingAccelerationStructureCopySizes, Compute> {
    using Element = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC;
    // The GPU address of the destination's header, from which the answers are taken once the
    // builds have filled it in.
    ZRLGPUAddress header;
    // The number of descriptions stored behind the record as its elements. It must equal the count
    // that the record was allocated with, because the decoder walks the elements by it.
    uint32_t count;
};

struct EmitRaytracingAccelerationStructurePostbuildInfoCommand
    : CommandOf<EmitRaytracingAccelerationStructurePostbuildInfo, Compute, AccelerationStructure> {
    using Element = ZRLGPUAddress; // of headers, or 0 for a source that is no structure
    // One description serves all sources of the call; its answers are laid out one after another
    // from a single destination address.
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC desc;
    uint32_t count;
};

struct CopyRaytracingAccelerationStructureCommand
    : CommandOf<CopyRaytracingAccelerationStructure, Compute, AccelerationStructure> {
    AccelerationStructureSubResource *destination, *source;
};

} // namespace D3D12

ZRLComputeCommandEncoder* HelperPass(D3D12CommandEncoder& encoder, Helper helper) {
    // The pipeline is looked up before the pass is borrowed, so a missing helper does not make the
    // encoder open a compute pass for nothing.
    ZRLComputePipelineState* pipeline = encoder.Device().Helpers().ComputePipeline(helper);
    if (!pipeline)
        return nullptr;
    ZRLComputeCommandEncoder& pass =
        encoder.BorrowComputePass(IRResourceUsage::BufferRead | IRResourceUsage::BufferWrite);
    pass.setComputePipelineState(pipeline);
    return &pass;
}

namespace {

using namespace D3D12;

// Serves both as a grid and as a threadgroup size: as a grid it runs a kernel once.
constexpr ZRLSize kOneThread{1, 1, 1};
// The copy of contributions is dispatched indirectly, with a count of groups that the GPU reads
// from a header. This width must therefore agree with the one for which that count was worked out.
constexpr ZRLSize kInstanceThreadgroup{kInstancesPerThreadgroup, 1, 1};
// The first slot that a helper's own arguments may take. Kernels with two buffers, such as the
// geometry transforms, put the second at the next index.
constexpr uint32_t kArguments = helper::kFirstComputeIndex;

// The chains of the list, by their place in its table.
enum class RayChain : uint8_t {
    // The values index m_raytracingChains, so the table needs a place for each of them. The first
    // six stand in the order in which one build records its steps.
    InitialiseBVH,
    InstanceContributionMapping,
    InstanceDescriptorMapping,
    GeometryTransform,
    Build,
    CopySizes,
    Postbuild,
    Copy
};

// Every record of the chain that begins at `head`; nothing for a record that is not a head, since it was encoded with
// its own.
template <class Command>
std::vector<const Command*> ChainAt(const D3D12CommandEncoder& encoder, const Command& head) {
    std::vector<const Command*> chain;
    if (!head.isHead)
        return chain;
    chain.reserve(head.chainLength);
    // The links are followed in the order of recording until there is no next record, so the
    // result holds at least the head itself.
    for (const Command* command = &head; command; command = encoder.CurrentList().NextInChain(*command))
        chain.push_back(command);
    return chain;
}

// Runs one helper with its parameters passed inline. With no threads it does not ask for a pass at
// all, and when the helper is missing it encodes nothing.
template <class Params>
void DispatchHelper(D3D12CommandEncoder& encoder, Helper helper, const Params& params, uint64_t threads,
                    ZRLSize threadgroup = kInstanceThreadgroup) {
    if (ZRLComputeCommandEncoder* pass = threads ? HelperPass(encoder, helper) : nullptr) {
        pass->setBytes(&params, sizeof params, kArguments);
        pass->dispatchThreads({threads, 1, 1}, threadgroup);
    }
}

// Writes the headers of a whole chain with one dispatch when it can. For three builds the
// parameters fill elements 0 to 2 of one array, and a grid of three threads takes one element
// each.
void EncodeInitialiseBVH(D3D12CommandEncoder& encoder,
                         const BuildRaytracingAccelerationStructureInitialiseBVHCommand& head) {
    const auto chain = ChainAt(encoder, head);
    if (chain.empty() || VLMDevice::ForceCPUInit)
        return;
    ZRLComputeCommandEncoder* pass = HelperPass(encoder, Helper::InitialiseBVHKernel);
    if (!pass)
        return;
    // Without memory for the whole chain, each header is written from bytes of its own dispatch, since the builds
    // that follow would otherwise run over the headers of earlier builds.
    const TransientAllocation params = encoder.AllocateTransientMemory(chain.size() * sizeof(InitialiseBVHParams));
    if (!params) {
        // Here each dispatch has a single thread, so every kernel run finds its parameters at the
        // first element, just as thread 0 does in the shared array.
        for (const auto* command : chain) {
            pass->setBytes(&command->params, sizeof command->params, kArguments);
            pass->dispatchThreads(kOneThread, kOneThread);
        }
        return;
    }
    // The elements are packed in chain order without gaps, since the position of a thread in the
    // grid is all that tells it which header is its own.
    for (size_t index = 0; const auto* command : chain)
        params.As<InitialiseBVHParams>()[index++] = command->params;
    pass->setBuffer(params.buffer, params.offset, kArguments);
    pass->dispatchThreads({chain.size(), 1, 1}, kOneThread);
}

void EncodeInstanceContributionMapping(
    D3D12CommandEncoder& encoder, const BuildRaytracingAccelerationStructureInstanceContributionMappingCommand& head) {
    const auto chain = ChainAt(encoder, head);
    if (chain.empty() || VLMDevice::ForceCPUInit)
        return;
    // One barrier covers the chain, whose dispatches need no order among themselves. It waits for
    // all stages because the instance descriptions may have been produced by any of them.
    encoder.EnqueueInternalBarrier(kAllStages, StageType::Compute);
    for (const auto* command : chain)
        DispatchHelper(encoder, Helper::MapInstanceContributions, command->params, command->instanceCount);
}

void EncodeInstanceDescriptorMapping(D3D12CommandEncoder& encoder,
                                     const BuildRaytracingAccelerationStructureInstanceDescriptorMappingCommand& head) {
    const auto chain = ChainAt(encoder, head);
    // Unlike the headers and the contributions, this step also runs under ForceCPUInit, because
    // the top-level builds read the records that it writes.
    if (chain.empty())
        return;
    encoder.EnqueueInternalBarrier(kAllStages, StageType::Compute);
    for (const auto* command : chain)
        DispatchHelper(encoder, Helper::MapDXRInstanceDescsToZirelInstanceDescs, command->params,
                       command->instanceCount);
    // The builds read the converted records as their input, so they must wait for the dispatches
    // above.
    encoder.EnqueueInternalBarrier(StageType::Compute, StageType::AccelerationStructure);
}

void EncodeGeometryTransform(D3D12CommandEncoder& encoder,
                             const BuildRaytracingAccelerationStructureGeometryTransformCommand& head) {
    const auto chain = ChainAt(encoder, head);
    if (chain.empty())
        return;
    encoder.EnqueueInternalBarrier(kAllStages, StageType::Compute);
    // Each build has its own pair of arrays, so each record is a dispatch of its own. `count` is
    // not 0, as the step is recorded only for a build that has transforms.
    for (const auto* command : chain) {
        if (ZRLComputeCommandEncoder* pass = HelperPass(encoder, Helper::GeometryTransforms)) {
            pass->setBuffer(command->addresses, command->addressesOffset, kArguments);
            pass->setBuffer(command->matrices, command->matricesOffset, kArguments + 1);
            pass->dispatchThreads({command->count, 1, 1}, kInstanceThreadgroup);
        }
    }
    // The descriptors were patched to point at the converted matrices, so a build that started
    // before this work was done would read unfinished ones.
    encoder.EnqueueInternalBarrier(StageType::Compute, StageType::AccelerationStructure);
}

void EncodeBuild(D3D12CommandEncoder& encoder, const BuildRaytracingAccelerationStructureBuildCommand& head) {
    const auto chain = ChainAt(encoder, head);
    if (chain.empty())
        return;
    // The headers that the builds complete were written by compute work.
    encoder.EnqueueInternalBarrier(StageType::Compute | StageType::AccelerationStructure,
                                   StageType::AccelerationStructure);
    for (const auto* command : chain) {
        // The encoder is asked for again on each turn instead of being kept across the loop.
        ZRLAccelerationStructureCommandEncoder& pass = encoder.GetAccelerationStructureEncoder();
        encoder.RetainResourceForCurrentCommandBuffer(command->destinationResource);
        ZRLAccelerationStructure* destination = command->destination->structure.Get();
        // A source means an update. With EnableRefit off, the same descriptor is used for a full
        // build, which needs no source, so the result does not depend on the older structure.
        if (command->source && D3D12Device::EnableRefit) {
            pass.refitAccelerationStructure(command->source->structure.Get(), *command->descriptor, destination,
                                            command->scratch, command->scratchOffset, command->refitOptions);
            encoder.Count(VLMStat::BVHRefits);
        } else {
            pass.buildAccelerationStructure(destination, *command->descriptor, command->scratch,
                                            command->scratchOffset);
            encoder.Count(VLMStat::BVHBuilds);
        }
        // The size goes into the destination's header, where the size step and later requests find
        // it. It is written only when the build asked for it.
        if (command->writesCompactedSize && !VLMDevice::ForceCPUInit)
            pass.writeCompactedAccelerationStructureSize(destination, command->destination->header.Get(),
                                                         offsetof(AccelerationStructureGPUHeader, compactedSize),
                                                         ZRLSizeDataType::ULong);
    }
}

// The common end of both ways to ask for sizes: one thread answers one entry. The barrier comes
// first because the headers are written both by compute kernels and by the acceleration-structure
// encoder.
void WritePostbuildInfo(D3D12CommandEncoder& encoder, const TransientAllocation& entries, uint64_t count) {
    encoder.EnqueueInternalBarrier(StageType::AccelerationStructure | StageType::Compute, StageType::Compute);
    if (VLMDevice::ForceCPUInit || !count)
        return;
    if (ZRLComputeCommandEncoder* pass = HelperPass(encoder, Helper::WriteSizes)) {
        pass->setBuffer(entries.buffer, entries.offset, kArguments);
        pass->dispatchThreads({count, 1, 1}, kInstanceThreadgroup);
    }
}

void EncodeCopySizes(D3D12CommandEncoder& encoder, const BuildRaytracingAccelerationStructureCopySizesCommand& head) {
    const auto chain = ChainAt(encoder, head);
    uint64_t total = 0;
    // A record that is not a head has an empty chain, so the total stays 0 and the check below
    // ends the work for it as well.
    for (const auto* command : chain)
        total += command->count;
    if (!total)
        return;
    const TransientAllocation entries = encoder.AllocateTransientMemory(total * sizeof(WriteSizesParams), true);
    if (!entries)
        return VLM_ERROR("No memory for %llu post-build answers", static_cast<unsigned long long>(total));
    // Runs on across the records, so all answers of the chain share one array. Two builds with 1
    // and 2 descriptions fill entry 0 and then entries 1 and 2.
    uint64_t count = 0;
    for (const auto* command : chain) {
        for (const PostbuildInfoDesc& desc : Elements(*command)) {
            uint64_t offset = 0; // each description writes at its own DestBuffer
            AppendPostbuildInfo(entries.As<WriteSizesParams>()[count++], command->header, desc, offset);
        }
    }
    WritePostbuildInfo(encoder, entries, count);
}

void EncodePostbuildInfo(D3D12CommandEncoder& encoder,
                         const EmitRaytracingAccelerationStructurePostbuildInfoCommand& head) {
    const auto chain = ChainAt(encoder, head);
    uint64_t total = 0;
    for (const auto* command : chain)
        total += command->count;
    if (!total)
        return;

    // A structure knows its compacted size only once it has been asked.
    for (const auto* command : chain) {
        for (const ZRLGPUAddress header : Elements(*command)) {
            // Sources recorded as 0 are passed over here, but they still get an entry below.
            const FoundAccelerationStructure found =
                header ? FindAccelerationStructure(header) : FoundAccelerationStructure{};
            if (found && !VLMDevice::ForceCPUInit)
                encoder.GetAccelerationStructureEncoder().writeCompactedAccelerationStructureSize(
                    found.structure->structure.Get(), found.structure->header.Get(),
                    offsetof(AccelerationStructureGPUHeader, compactedSize), ZRLSizeDataType::ULong);
        }
    }

    const TransientAllocation entries = encoder.AllocateTransientMemory(total * sizeof(WriteSizesParams), true);
    if (!entries)
        return VLM_ERROR("No memory for %llu post-build answers", static_cast<unsigned long long>(total));
    // Counts entries over the whole chain, while `offset` starts again with each call. For calls
    // with 2 and 3 sources, the second call begins at entry 2 but at offset 0 of its own
    // destination. A source with header 0 keeps its turn, so those after it do not move up.
    uint64_t count = 0;
    for (const auto* command : chain) {
        uint64_t offset = 0; // the answers for the sources of one call lie back to back
        for (const ZRLGPUAddress header : Elements(*command))
            AppendPostbuildInfo(entries.As<WriteSizesParams>()[count++], header, command->desc, offset);
    }
    WritePostbuildInfo(encoder, entries, count);
}

void EncodeCopy(D3D12CommandEncoder& encoder, const CopyRaytracingAccelerationStructureCommand& head) {
    const auto chain = ChainAt(encoder, head);
    if (chain.empty())
        return;
    encoder.EnqueueInternalBarrier(kAllStages, StageType::AccelerationStructure);
    // All structures of the chain are copied before any header is touched, so that one barrier is
    // enough between the two kinds of work.
    for (const auto* command : chain)
        encoder.GetAccelerationStructureEncoder().copyAndCompactAccelerationStructure(
            command->source->structure.Get(), command->destination->structure.Get());
    if (VLMDevice::ForceCPUInit)
        return;

    // The contributions follow the compacted structure, over bytes that the copy may have written.
    encoder.EnqueueInternalBarrier(StageType::AccelerationStructure | StageType::Compute, StageType::Compute);
    for (const auto* command : chain) {
        const CopyAndCompactParams params = CopyParamsFor(*command->destination, *command->source);
        // A single thread, since there is one header for each copy.
        DispatchHelper(encoder, Helper::CopyAndCompactHeaderKernel, params, 1);
        if (ZRLComputeCommandEncoder* pass = HelperPass(encoder, Helper::CopyAndCompactInstanceContributionsKernel)) {
            pass->setBytes(&params, sizeof params, kArguments);
            // The CPU does not know how many instances the source holds when this is encoded, so
            // the GPU takes the number of threadgroups from the source's header.
            pass->dispatchThreadgroupsWithIndirectBuffer(command->source->header.Get(),
                                                         offsetof(AccelerationStructureGPUHeader, instanceThreadgroups),
                                                         kInstanceThreadgroup);
        }
    }
}

// Transient memory of the list, for `count` elements of `size` bytes. Empty, after an error in the log, when that is
// more than one allocation can be.
TransientAllocation AllocateArray(VLMCommandListZRL& list, uint64_t count, uint64_t size) {
    // The product can wrap around, which the division below detects. The second limit is that of
    // the 32-bit allocation size: at 8 bytes each, 536870911 elements (4294967288 bytes) pass and
    // one more does not. A count of 0 is refused too, so callers must skip empty arrays
    // themselves.
    const uint64_t bytes = count * size;
    if (count && bytes / count == size && bytes <= std::numeric_limits<uint32_t>::max())
        if (TransientAllocation memory = list.AllocateTransientMemory(uint32_t(bytes)))
            return memory;
    VLM_ERROR("No memory for %llu build inputs", static_cast<unsigned long long>(count));
    return {};
}

} // namespace

// Works in two halves: first it resolves the inputs and gets the descriptor and all transient
// memory, then it records the steps. Each early return lies in the first half, so a build that
// fails leaves none of its step records behind.
void D3D12GraphicsCommandListZRL::BuildRaytracingAccelerationStructure(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC* desc, UINT postbuildCount,
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC* postbuild) {
    // Without a pointer the count is ignored and the span is empty.
    const std::span postbuildInfo(postbuild, postbuild ? postbuildCount : 0);
    const std::optional build = ResolveBuild(desc, postbuildInfo);
    if (!build)
        return;
    EnterDecoders<EncodeInitialiseBVH, EncodeInstanceContributionMapping, EncodeInstanceDescriptorMapping,
                  EncodeGeometryTransform, EncodeBuild, EncodeCopySizes>();
    LeaveRenderPass();
    D3D12Device& device = OwningDevice();
    const auto& inputs = build->inputs;

    // The descriptor, and the memory that its build reads beside the program's.
    TransientAllocation instanceRecords, transformAddresses, transformMatrices;
    // Stays empty for a top level and for geometry without transforms. Whether it is empty decides
    // below if a transform step is recorded.
    std::vector<ZRLGPUAddress> transforms;
    std::optional<ZRLAccelerationStructureDescriptor> descriptor;
    ZRLAccelerationStructureRefitOptions refitOptions = ZRLAccelerationStructureRefitOptions::VertexData;
    if (build->topLevel) {
        // A top level without instances is still built, but it needs no record memory and gets no
        // mapping steps.
        if (inputs.NumDescs && !(instanceRecords = AllocateArray(Backing(), inputs.NumDescs, InstanceRecordStride())))
            return;
        // The descriptor refers to the list's own records, not to the program's descriptions. The
        // descriptor mapping step fills them on the GPU before the build reads them.
        descriptor = MakeInstanceDescriptor(inputs, {Ref<ZRLBuffer>(instanceRecords.buffer), instanceRecords.offset});
    } else {
        PrimitiveDescriptorMade made = MakePrimitiveDescriptor(device, inputs, DescriptorUse::Build);
        if (!made.descriptor) {
            // An update from elsewhere at least carries its source over.
            if (build->source && !build->inPlace)
                CopyRaytracingAccelerationStructure(desc->DestAccelerationStructureData,
                                                    desc->SourceAccelerationStructureData,
                                                    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE_CLONE);
            return;
        }
        transforms = std::move(made.transforms);
        refitOptions = made.refitOptions;
        if (!transforms.empty()) {
            transformAddresses = AllocateArray(Backing(), transforms.size(), sizeof(ZRLGPUAddress));
            transformMatrices = AllocateArray(Backing(), transforms.size(), sizeof(ZRLPackedFloat4x3));
            if (!transformAddresses || !transformMatrices)
                return;
            // Only the addresses are copied now. The matrices behind them are read by the GPU when
            // the list runs.
            std::ranges::copy(transforms, transformAddresses.As<ZRLGPUAddress>());
            // Must happen before the descriptor is moved out below, and with the same memory that
            // the transform record names as its output.
            PatchGeometryTransforms(*made.descriptor, inputs,
                                    {Ref<ZRLBuffer>(transformMatrices.buffer), transformMatrices.offset});
        }
        descriptor = std::move(*made.descriptor);
    }
    SetStructureSizes(device, *build, &*descriptor);

    // Returns a reference, so that allocating a record extends the list's own chain and assigning
    // an empty value closes it.
    const auto chain = [this](RayChain kind) -> VLMCommandListZRL::ChainedCommandOffsets& {
        return m_raytracingChains[size_t(kind)];
    };
    // A step that opens a chain of its own stands after the builds of the open Build chain, and its build must come
    // after it, so it goes into a new Build chain.
    const bool opensStep = (!build->inPlace && !chain(RayChain::InitialiseBVH).IsOpen()) ||
                           (build->topLevel && inputs.NumDescs &&
                            (!chain(RayChain::InstanceContributionMapping).IsOpen() ||
                             !chain(RayChain::InstanceDescriptorMapping).IsOpen())) ||
                           (!transforms.empty() && !chain(RayChain::GeometryTransform).IsOpen());
    // CopySizes is closed along with Build, or the sizes of this build would be answered at the
    // place of an earlier size record, before the build has run.
    if (opensStep)
        chain(RayChain::Build) = chain(RayChain::CopySizes) = {};

    AccelerationStructureSubResource& destination = *build->destination.structure;
    // An update in place keeps the header that the structure already has, so it records no header
    // step.
    if (!build->inPlace) {
        auto& record = Backing().AllocateChainedCommand<BuildRaytracingAccelerationStructureInitialiseBVHCommand>(
            chain(RayChain::InitialiseBVH));
        record.params = InitialiseParamsFor(destination, build->InstanceCount());
    }
    if (build->topLevel && inputs.NumDescs) {
        auto& contributions =
            Backing().AllocateChainedCommand<BuildRaytracingAccelerationStructureInstanceContributionMappingCommand>(
                chain(RayChain::InstanceContributionMapping));
        std::tie(contributions.params, contributions.instanceCount) =
            std::tuple(ContributionParamsFor(*build), inputs.NumDescs);
        auto& instances =
            Backing().AllocateChainedCommand<BuildRaytracingAccelerationStructureInstanceDescriptorMappingCommand>(
                chain(RayChain::InstanceDescriptorMapping));
        std::tie(instances.params, instances.instanceCount) =
            std::tuple(InstanceParamsFor(device, inputs, instanceRecords.gpuAddress), inputs.NumDescs);
    }
    if (!transforms.empty()) {
        auto& record = Backing().AllocateChainedCommand<BuildRaytracingAccelerationStructureGeometryTransformCommand>(
            chain(RayChain::GeometryTransform));
        std::tie(record.count, record.addresses, record.addressesOffset, record.matrices, record.matricesOffset) =
            std::tuple(transforms.size(), transformAddresses.buffer, transformAddresses.offset,
                       transformMatrices.buffer, transformMatrices.offset);
    }

    // The local descriptor is empty of use after this move. The record below takes the address of
    // the one inside `recorded`, so the allocator has to retain that object.
    const auto recorded = MakeRef<RecordedDescriptor>(std::move(*descriptor));
    Allocator().RetainObject(recorded);
    Allocator().RetainResource(build->destination.resource);
    // One byte is enough to find the heap. The offset is then counted from the heap's base: for a
    // base of 0x10000 and an address of 0x10400 it is 0x400.
    const auto scratch = VLMVirtualMemoryLookup::FindEntryWithAddress(desc->ScratchAccelerationStructureData, 1,
                                                                      VLMVirtualMemoryLookup::Type::Heaps);
    auto& record =
        Backing().AllocateChainedCommand<BuildRaytracingAccelerationStructureBuildCommand>(chain(RayChain::Build));
    record.destinationResource = build->destination.resource;
    record.destination = &destination;
    // Null for a build from scratch, which is how the decoder tells it from a refit.
    record.source = build->source.structure;
    record.scratch = scratch ? scratch.object->GetCurrentEntry().Buffer() : nullptr;
    record.scratchOffset = scratch ? desc->ScratchAccelerationStructureData - scratch.base : 0;
    record.descriptor = &recorded->descriptor;
    record.refitOptions = refitOptions;
    record.writesCompactedSize = build->compactedSizeWanted;

    if (!postbuildInfo.empty()) {
        auto& sizes = Backing().AllocateChainedCommand<BuildRaytracingAccelerationStructureCopySizesCommand>(
            chain(RayChain::CopySizes), postbuildInfo.size());
        std::tie(sizes.header, sizes.count) = std::tuple(destination.headerAddress, uint32_t(postbuildInfo.size()));
        // The descriptions are copied behind the record, as the program's array need only last for
        // this call.
        std::ranges::copy(postbuildInfo, Elements(sizes).begin());
    }
    // The dump is appended on its own and belongs to no chain, so it is encoded where it stands,
    // after this build's records.
    if (D3D12Device::SaveAS) {
        EnterDecoders<EncodeSerializeRaytracingAccelerationStructure>();
        Backing().Append<SerializeRaytracingAccelerationStructureCommand>(&destination, *desc);
    }
}

void D3D12GraphicsCommandListZRL::EmitRaytracingAccelerationStructurePostbuildInfo(
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC* desc, UINT sourceCount,
    const D3D12_GPU_VIRTUAL_ADDRESS* sources) {
    // A call without work returns before the render pass is left, so it does not split one.
    if (!desc || !sources || !sourceCount)
        return;
    EnterDecoders<EncodePostbuildInfo>();
    LeaveRenderPass();
    auto& record = Backing().AllocateChainedCommand<EmitRaytracingAccelerationStructurePostbuildInfoCommand>(
        m_raytracingChains[size_t(RayChain::Postbuild)], sourceCount);
    std::tie(record.desc, record.count) = std::tuple(*desc, sourceCount);
    // Addresses are turned into header addresses while recording, in source order. An address with
    // no structure becomes 0 and keeps its place among the answers.
    std::ranges::transform(std::span(sources, sourceCount), Elements(record).begin(), [](ZRLGPUAddress source) {
        const FoundAccelerationStructure found = FindAccelerationStructure(source);
        return found ? found.structure->headerAddress : 0;
    });
}

void D3D12GraphicsCommandListZRL::CopyRaytracingAccelerationStructure(
    D3D12_GPU_VIRTUAL_ADDRESS destination, D3D12_GPU_VIRTUAL_ADDRESS source,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE) {
    // Every mode is a compacting copy: a structure's compacted form is whole, and serialized data is a structure.
    const std::optional copy = ResolveCopy(destination, source);
    if (!copy)
        return;
    EnterDecoders<EncodeCopy>();
    LeaveRenderPass();
    Allocator().RetainResource(copy->destination.resource);
    auto& record = Backing().AllocateChainedCommand<CopyRaytracingAccelerationStructureCommand>(
        m_raytracingChains[size_t(RayChain::Copy)]);
    // The record keeps the two structures and not their GPU objects, which the decoder fetches
    // when it encodes the copy.
    std::tie(record.destination, record.source) = std::tuple(copy->destination.structure, copy->source.structure);
}
