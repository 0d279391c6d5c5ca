/*
 * Turns recorded Direct3D 12 state commands into encoder state and barriers. The root-signature
 * and heap decoders store what they are given and set a dirty bit; the overrides of the encoder
 * later write the stored values into the open pass, since the stages that need them depend on the
 * pipeline in force by then. Barriers take another path: they are split by type, and a transition
 * has its state bits restated as stages, access and direction before it is enqueued for each
 * subresource. Graphics and compute keep separate root arguments but share one pair of heaps.
 */
#include "encoding/d3d12_encoder.h"

#include "boundary/external_interface.h"
#include "core/application.h"
#include "core/texture.h"
#include "encoding/decoders.h"

namespace {

struct StateMeaning {
    D3D12_RESOURCE_STATES bit;
    ResourceState state;
};

constexpr auto kRead = AccessDirection::Read, kWrite = AccessDirection::Write;
constexpr StageTypes kVertexAndCompute = StageType::Vertex | StageType::Compute;
constexpr StageTypes kResolveStages = StageType::Fragment | StageType::Blit;

// One row for each state bit. Combined states need no rows of their own:
// D3D12_RESOURCE_STATE_GENERIC_READ is a union of read bits and picks up every row whose bit it
// contains. COMMON is zero, so no row could match it.
constexpr StateMeaning kStateMeanings[] = {
    {D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER, {kShaderStages, ResourceAccess::VertexOrConstantBuffer, kRead}},
    {D3D12_RESOURCE_STATE_INDEX_BUFFER, {StageType::Vertex, ResourceAccess::IndexBuffer, kRead}},
    {D3D12_RESOURCE_STATE_RENDER_TARGET, {StageType::Fragment, ResourceAccess::RenderTarget, kWrite}},
    {D3D12_RESOURCE_STATE_UNORDERED_ACCESS, {kAllStages, ResourceAccess::Shader, kWrite}},
    {D3D12_RESOURCE_STATE_DEPTH_WRITE, {StageType::Fragment, ResourceAccess::DepthStencil, kWrite}},
    {D3D12_RESOURCE_STATE_DEPTH_READ, {StageType::Fragment, ResourceAccess::DepthStencil, kRead}},
    {D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE,
     {kVertexAndCompute | StageType::AccelerationStructure, ResourceAccess::Shader, kRead}},
    {D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, {StageType::Fragment, ResourceAccess::Shader, kRead}},
    {D3D12_RESOURCE_STATE_STREAM_OUT, {StageType::Vertex, ResourceAccess::StreamOutput, kWrite}},
    {D3D12_RESOURCE_STATE_INDIRECT_ARGUMENT, {kVertexAndCompute, ResourceAccess::IndirectArgument, kRead}},
    {D3D12_RESOURCE_STATE_COPY_DEST, {StageType::Blit, ResourceAccess::Copy, kWrite}},
    {D3D12_RESOURCE_STATE_COPY_SOURCE, {StageType::Blit, ResourceAccess::Copy, kRead}},
    {D3D12_RESOURCE_STATE_RESOLVE_DEST, {kResolveStages, ResourceAccess::Resolve, kWrite}},
    {D3D12_RESOURCE_STATE_RESOLVE_SOURCE, {kResolveStages, ResourceAccess::Resolve, kRead}},
    {D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE,
     {StageType::AccelerationStructure, ResourceAccess::AccelerationStructure, kWrite}},
    {D3D12_RESOURCE_STATE_SHADING_RATE_SOURCE, {StageType::Fragment, ResourceAccess::ShadingRate, kRead}},
};

void EncodeTransition(D3D12CommandEncoder& encoder, const D3D12_RESOURCE_TRANSITION_BARRIER& transition,
                      D3D12_RESOURCE_BARRIER_FLAGS flags) {
    // A resource that does not convert to VLMResource has nothing to synchronise here, so its
    // barrier is dropped.
    VLMResource* const resource = As<VLMResource>(transition.pResource);
    if (!resource)
        return;
    const VLMApplicationInfo& application = VLMDetectApplication();
    // Compares whole states, not single bits, so the special cases below do not fire for a
    // combination that merely contains the named state.
    const auto goes = [&](D3D12_RESOURCE_STATES from, D3D12_RESOURCE_STATES to) {
        return transition.StateBefore == from && transition.StateAfter == to;
    };

    const ResourceState before = ResourceStateFromD3D12(transition.StateBefore);
    ResourceState after = ResourceStateFromD3D12(transition.StateAfter);
    // For this application the wait is widened beyond the fragment stage: vertex, compute and
    // acceleration-structure work also waits for the copy, although the barrier names pixel
    // shaders alone.
    if (application.applicationID == ApplicationID::Control &&
        goes(D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE))
        after |= ResourceStateFromD3D12(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);

    const VLMResourceType type = resource->GetResourceType();
    // A Direct3D subresource index counts through the planes of a texture, while here a plane may
    // be a texture of its own. ResolveSubresource therefore replaces both the resource and the
    // index; a null resource is skipped.
    const auto enqueue = [&](uint32_t index) {
        Subresource subresource{resource->GetCurrentEntry().resource.Get(), index};
        if (type == VLMResourceType::Texture) {
            const auto plane = static_cast<VLMTexture*>(resource)->ResolveSubresource(index);
            subresource = {plane.texture, plane.subresource};
        }
        if (subresource.resource)
            encoder.EnqueueTransitionBarrier(type, subresource, before, after, BarrierOption(flags));
    };
    // ALL_SUBRESOURCES is a marker and not an index, so it is expanded into one barrier for each
    // subresource.
    if (transition.Subresource == D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES) {
        for (uint32_t index = 0, count = resource->GetSubresourceCount(); index < count; ++index)
            enqueue(index);
        if (application.applicationID == ApplicationID::Afop &&
            goes(D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE))
            encoder.EnqueueInternalBarrier(StageType::Compute, StageType::Blit);
    } else {
        enqueue(transition.Subresource);
    }

    // GENERIC_READ includes the copy-source state. For buffers under this flag, an extra barrier
    // makes compute work wait for earlier blits, on top of the transition already enqueued.
    if (application.Has(AppFlag::GenericReadToUAVBarrier) && type == VLMResourceType::Buffer &&
        goes(D3D12_RESOURCE_STATE_GENERIC_READ, D3D12_RESOURCE_STATE_UNORDERED_ACCESS))
        encoder.EnqueueInternalBarrier(StageType::Blit, StageType::Compute);
}

// Calls bind(buffer, offset, index) for both heaps.
void BindHeaps(const VLMCommandEncoder::DescriptorHeaps& heaps, auto bind) {
    // The offset skips the header at the start of the buffer, so that the shader's view of the
    // heap begins at its first descriptor. A null heap is still passed on, with offset 0.
    bind(heaps.resources, heaps.resources ? VLMDescriptorHeap::kHeaderSize : 0, binding::kResourceHeap);
    bind(heaps.samplers, heaps.samplers ? VLMDescriptorHeap::kHeaderSize : 0, binding::kSamplerHeap);
}

} // namespace

ResourceState ResourceStateFromD3D12(D3D12_RESOURCE_STATES states) {
    // Zero has no bits to look up, so it gets the widest meaning: a write by all stages.
    if (states == D3D12_RESOURCE_STATE_COMMON)
        return {kAllStages, ResourceAccess::Common, kWrite};
    ResourceState result;
    // Merges every matching row. NON_PIXEL_SHADER_RESOURCE with PIXEL_SHADER_RESOURCE, for
    // example, becomes a shader read by vertex, compute, acceleration-structure and fragment
    // stages.
    for (const StateMeaning& meaning : kStateMeanings) {
        if (states & meaning.bit)
            result |= meaning.state;
    }
    return result;
}

void D3D12RenderState::Reset(bool keepTargets, bool keepQuerySlices) {
    RenderState::Reset(keepTargets, keepQuerySlices);
    // The arguments go even when targets or query slices are kept.
    rootArguments = {};
}

void D3D12ComputeState::Reset() {
    ComputeState::Reset();
    rootArguments = {};
    raytracingStateObject = nullptr;
}

// The state objects must be of these derived types, because GetRenderState and GetComputeState
// cast to them without a check.
D3D12CommandEncoder::D3D12CommandEncoder(VLMCommandQueue& queue)
    : VLMCommandEncoder(queue, std::make_unique<D3D12RenderState>(), std::make_unique<D3D12ComputeState>()) {}

void D3D12CommandEncoder::BindRootArguments(const D3D12::RootArguments& arguments) {
    const VLMGraphicsPipelineState* const pipeline = GetRenderState().pipeline;
    if (!pipeline || !arguments.buffer)
        return;
    // Root signature flags deny access, so a clear bit means that the stage gets the block.
    const auto bindUnless = [&](D3D12_ROOT_SIGNATURE_FLAGS denied, ZRLStage stage,
                                uint32_t index = binding::kArguments) {
        if (!(arguments.flags & denied))
            BindRenderBuffer(stage, arguments.buffer, arguments.offset, index);
    };

    // Picks the hardware stages that run the pipeline's shaders: a plain vertex stage, true object
    // and mesh shaders, or older stages carried out by object and mesh functions.
    if (!pipeline->IsEmulationMode()) {
        bindUnless(D3D12_ROOT_SIGNATURE_FLAG_DENY_VERTEX_SHADER_ROOT_ACCESS, ZRLStage::Vertex);
    } else if (!IsEmulated(*pipeline)) {
        bindUnless(D3D12_ROOT_SIGNATURE_FLAG_DENY_AMPLIFICATION_SHADER_ROOT_ACCESS, ZRLStage::Object);
        bindUnless(D3D12_ROOT_SIGNATURE_FLAG_DENY_MESH_SHADER_ROOT_ACCESS, ZRLStage::Mesh);
    } else {
        bindUnless(D3D12_ROOT_SIGNATURE_FLAG_DENY_VERTEX_SHADER_ROOT_ACCESS, ZRLStage::Object);
        // Vertex and hull shaders share the object stage here, yet either can be denied alone. The
        // separate index keeps them apart: with vertex denied and hull allowed, only the
        // tessellation slot is filled. Domain and geometry shaders share the mesh stage in the
        // same way.
        if (pipeline->Static().tessellation) {
            bindUnless(D3D12_ROOT_SIGNATURE_FLAG_DENY_HULL_SHADER_ROOT_ACCESS, ZRLStage::Object,
                       binding::kTessellationArguments);
            bindUnless(D3D12_ROOT_SIGNATURE_FLAG_DENY_DOMAIN_SHADER_ROOT_ACCESS, ZRLStage::Mesh,
                       binding::kTessellationArguments);
        }
        if (pipeline->Static().geometryEmulation)
            bindUnless(D3D12_ROOT_SIGNATURE_FLAG_DENY_GEOMETRY_SHADER_ROOT_ACCESS, ZRLStage::Mesh);
    }
    bindUnless(D3D12_ROOT_SIGNATURE_FLAG_DENY_PIXEL_SHADER_ROOT_ACCESS, ZRLStage::Fragment);
}

void D3D12CommandEncoder::SetRenderBindings() {
    BindRootArguments(GetRenderState().rootArguments);
}

void D3D12CommandEncoder::SetRenderDescHeaps() {
    // The heaps go to each stage of the pipeline, whatever its root signature denies.
    for (ZRLStage stage : Each(GetRenderState().PipelineStages())) {
        BindHeaps(GetDescriptorHeaps(), [&](ZRLBuffer* buffer, uint64_t offset, uint32_t index) {
            RenderPass().setBuffer(stage, buffer, offset, index);
        });
    }
}

void D3D12CommandEncoder::SetComputeBindings() {
    if (const D3D12::RootArguments& arguments = GetComputeState().rootArguments; arguments.buffer)
        ComputePass().setBuffer(arguments.buffer, arguments.offset, binding::kArguments);
}

void D3D12CommandEncoder::SetComputeDescHeaps() {
    BindHeaps(GetDescriptorHeaps(), [&](ZRLBuffer* buffer, uint64_t offset, uint32_t index) {
        ComputePass().setBuffer(buffer, offset, index);
    });
}

void EncodeSetDescriptorHeaps(D3D12CommandEncoder& encoder, const D3D12::SetDescriptorHeapsCommand& command) {
    // The pair belongs to the encoder and serves both kinds of pass, so both states must be
    // marked.
    encoder.GetDescriptorHeaps() = {DescriptorBufferOf(command.resources), DescriptorBufferOf(command.samplers)};
    encoder.GetRenderState().dirty |= RenderDirty::DescriptorHeaps;
    encoder.GetComputeState().dirty |= ComputeDirty::DescriptorHeaps;
}

void EncodeSetGraphicsRootSignature(D3D12CommandEncoder& encoder,
                                    const D3D12::SetGraphicsRootSignatureCommand& command) {
    D3D12RenderState& state = encoder.GetRenderState();
    state.rootArguments = command.arguments;
    state.dirty |= RenderDirty::Bindings;
}

void EncodeSetComputeRootSignature(D3D12CommandEncoder& encoder, const D3D12::SetComputeRootSignatureCommand& command) {
    D3D12ComputeState& state = encoder.GetComputeState();
    state.rootArguments = command.arguments;
    state.dirty |= ComputeDirty::Bindings;
}

void EncodeResourceBarrier(D3D12CommandEncoder& encoder, const D3D12::ResourceBarrierCommand& command) {
    for (const D3D12_RESOURCE_BARRIER& barrier : Elements(command)) {
        if (barrier.Type == D3D12_RESOURCE_BARRIER_TYPE_TRANSITION) {
            EncodeTransition(encoder, barrier.Transition, barrier.Flags);
        } else if (barrier.Type == D3D12_RESOURCE_BARRIER_TYPE_ALIASING) {
            // Only the resource before the aliasing takes part; the one after it is not consulted.
            encoder.EnqueueGlobalBarrier(As<VLMResource>(barrier.Aliasing.pResourceBefore),
                                         GlobalBarrierType::Aliasing);
        } else if (barrier.Type == D3D12_RESOURCE_BARRIER_TYPE_UAV) {
            VLMResource* const resource = As<VLMResource>(barrier.UAV.pResource);
            // A null UAV resource means any resource. Otherwise the resource type is cast, which
            // relies on both enumerations giving the same values to the same types.
            encoder.EnqueueGlobalBarrier(resource, resource ? GlobalBarrierType(resource->GetResourceType())
                                                            : GlobalBarrierType::AnyResource);
        }
    }
}

void EncodeSetSamplePositions(D3D12CommandEncoder& encoder, const D3D12::SetSamplePositionsCommand& command) {
    constexpr float kGridSize = 16;
    // Multiplied in 64 bits, so that 2^30 samples for 4 pixels cannot wrap to 0 and pass the
    // limit.
    const uint64_t count = uint64_t{command.samplesPerPixel} * command.pixels;
    const bool restoresDefaults = command.samplesPerPixel == 0 && command.pixels == 0;
    const bool isValid = (command.pixels == 1 || command.pixels == 4) && std::has_single_bit(command.samplesPerPixel) &&
                         count <= RenderState::kMaxSamplePositions;
    // Rejected counts leave the former positions in force. Zero for both is accepted: the loop
    // then adds nothing, and the empty list stands for the defaults.
    if (!restoresDefaults && !isValid)
        return;

    RenderState& state = encoder.GetRenderState();
    state.samplePositions.clear();
    // Direct3D counts sixteenths of a pixel from its centre, from -8 to 7. The result is measured
    // from the pixel's corner: -8 becomes 0, 0 becomes 0.5 and 7 becomes 0.9375.
    for (const D3D12_SAMPLE_POSITION& position : Elements(command, count))
        state.samplePositions.push_back({position.X / kGridSize + 0.5f, position.Y / kGridSize + 0.5f});
    state.dirty |= RenderDirty::Pass;
}
