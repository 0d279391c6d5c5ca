// The GPU pipelines and depth-stencil states of a graphics pipeline state, one for each way it is drawn with.

#include "shaders/graphics_pipeline_state.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "core/device.h"
#include "core/format_table.h"
#include "shaders/emulation.h"
#include "shaders/hashing.h"
#include "shaders/pipeline_creation.h"
#include "shaders/pipeline_stages_cache.h"
#include "shaders/stage_result.h"

namespace {

using DynamicGraphicsState = VLMGraphicsPipelineState::DynamicGraphicsState;
using StaticGraphicsState = VLMGraphicsPipelineState::StaticGraphicsState;

constexpr uint64_t kMaxThreadsPerMeshThreadgroup = 1024;
// Keeps the low five bits. Counts up to 31 pass unchanged, while 32 would become 0, which
// DescribeRasterization takes to mean that the pass gives no count.
constexpr uint8_t kSampleCountMask = 0x1F;

// These make up the index of a depth-stencil variant.
enum class DepthStencilUse : uint32_t { ReadOnlyStencil = 1, HasStencil = 2, ReadOnlyDepth = 4, Bound = 8 };
PK_FLAGS(DepthStencilUse);

// An aspect that is disabled or not bound leaves its part of the key at the starting values, so
// different uses can end in equal keys and ask the device for the same state.
VLMDevice::DepthStencilStateKey DepthStencilKey(const VLMGraphicsPipelineState::DepthStencilState& state,
                                                Flags<DepthStencilUse> use) {
    const auto faceKey = [](const VLMGraphicsPipelineState::StencilFace& face) {
        return VLMDevice::DepthStencilStateKey::Face{face.compare, face.pass, face.depthFail, face.stencilFail};
    };

    // The write mask starts at 0, so that a key without stencil use writes no stencil bits.
    VLMDevice::DepthStencilStateKey key{.stencilWriteMask = 0};
    if (state.depthEnabled && use.Has(DepthStencilUse::Bound)) {
        // A read-only depth view loses the writes but keeps the comparison, so depth testing still
        // works against it.
        key.depthWrite = state.depthWriteEnabled && !use.Has(DepthStencilUse::ReadOnlyDepth);
        key.depthCompare = state.depthCompare;
    }
    if (state.stencilEnabled && use.Has(DepthStencilUse::HasStencil)) {
        key.stencilReadMask = state.stencilReadMask;
        // Read-only stencil is expressed through the mask alone. The face operations stay in the
        // key, but with a mask of 0 they change no bits.
        key.stencilWriteMask = use.Has(DepthStencilUse::ReadOnlyStencil) ? 0 : state.stencilWriteMask;
        key.front = faceKey(state.front);
        key.back = faceKey(state.back);
    }
    return key;
}

// The channels of a shared-exponent texel cannot be written apart.
Flags<ZRLColorWriteMask> WriteMaskFor(ZRLPixelFormat format, Flags<ZRLColorWriteMask> mask) {
    if (format != ZRLPixelFormat::RGB9E5Float)
        return mask;
    // Red, green or blue alone is enough to write the whole texel. A mask of just Red becomes All,
    // and a mask of just Alpha becomes empty, since the format stores no alpha.
    return mask.Without(ZRLColorWriteMask::Alpha) ? ZRLColorWriteMask::All : Flags<ZRLColorWriteMask>();
}

struct LogicOperation {
    bool enabled = false;
    ZRLLogicOperation operation{};
};

// Fills the slots that have a format in the dynamic state. The format comes from what is bound and
// the blending from the pipeline's description. The logic operation is returned rather than
// stored, because it is one setting for the whole pipeline and not one for each attachment.
LogicOperation SetupAttachmentDescriptor(std::span<ZRLRenderPipelineColorAttachmentDescriptor> attachments,
                                         const StaticGraphicsState& state, const DynamicGraphicsState& dynamic) {
    LogicOperation logic;
    // Normally every slot is visited, so that a bound target beyond those the pipeline describes
    // still gets its pixel format. With dual-source blending the loop stops at the described
    // targets.
    const uint32_t count = state.dualSourceBlending ? state.renderTargetCount : kVLMMaxRenderTargets;
    for (uint32_t index = 0; index < count; ++index) {
        const ZRLPixelFormat format = dynamic.RenderTargetFormat(index);
        if (format == ZRLPixelFormat::Invalid)
            continue;

        // A target past the pipeline's own neither blends nor writes.
        const VLMGraphicsPipelineState::RenderTarget& target = state.renderTargets[index];
        attachments[index] = target.attachment;
        attachments[index].pixelFormat = format;
        attachments[index].writeMask = WriteMaskFor(format, target.attachment.writeMask);
        if (index < state.renderTargetCount) {
            logic.enabled |= target.logicOperationEnabled;
            // The targets share one operation. Combining the bits keeps the value as long as the
            // targets that set one agree: 5 with 5, or 5 with 0, stays 5. Targets past the
            // pipeline's own have no say in it.
            logic.operation = ZRLLogicOperation(uint8_t(logic.operation) | uint8_t(target.logicOperation));
        }
    }
    return logic;
}

// A function that the pipeline lacks is skipped, so callers can pass optional functions without
// testing them and no null reaches the linker's list.
void Link(ZRLLinkedFunctions& linked, const Ref<ZRLFunction>& function) {
    if (function)
        linked.privateFunctions.push_back(function);
}

// Gives 0 for a primitive without a fixed vertex count here. A caller that divides by the result
// has to handle that case first.
uint32_t VerticesOf(IRInputPrimitive primitive) {
    switch (primitive) {
    case IRInputPrimitive::Point: return 1;
    case IRInputPrimitive::Line: return 2;
    case IRInputPrimitive::Triangle: return 3;
    case IRInputPrimitive::LineAdjacency: return 4;
    case IRInputPrimitive::TriangleAdjacency: return 6;
    default: return 0;
    }
}

// The pointer belongs to the reflection and is good only as long as that lives. A missing stage
// gives an empty string, so that it can be passed to a %s.
const char* EntryPointName(const IRShaderReflection* reflection) {
    return reflection ? reflection->entryPointName.c_str() : "";
}

} // namespace

// Packs the view into an index of m_depthStencilVariants. A bound format with stencil and a
// read-only depth flag gives 8 + 2 + 4 = 14. Read-only flags for an aspect that the format lacks
// are left in, because InitDepthStencilStateVariants fills those slots too.
uint32_t VLMGraphicsPipelineState::DepthStencilVariantIndex(DXGI_FORMAT format, Flags<VLMDepthStencilViewFlag> flags) {
    const ZRLPixelFormat pixelFormat = dxgi_info[format].depthStencilPixelFormat;
    Flags<DepthStencilUse> use;
    use.Set(DepthStencilUse::Bound, pixelFormat != ZRLPixelFormat::Invalid);
    use.Set(DepthStencilUse::HasStencil, FormatHasStencil(pixelFormat));
    use.Set(DepthStencilUse::ReadOnlyDepth, flags.Has(VLMDepthStencilViewFlag::ReadOnlyDepth));
    use.Set(DepthStencilUse::ReadOnlyStencil, flags.Has(VLMDepthStencilViewFlag::ReadOnlyStencil));
    return use.ToBits();
}

// Reads m_static.depthStencil, which must be complete by then, since a later change to it would
// not reach the variants.
void VLMGraphicsPipelineState::InitDepthStencilStateVariants() {
    for (uint32_t index = 0; index < kDepthStencilVariantCount; ++index) {
        // Whether an aspect is read-only means nothing where there is none.
        auto use = Flags<DepthStencilUse>::FromBits(index);
        if (!use.Has(DepthStencilUse::HasStencil))
            use.Clear(DepthStencilUse::ReadOnlyStencil);
        if (!use.Has(DepthStencilUse::Bound))
            use.Clear(DepthStencilUse::ReadOnlyDepth);

        // Clearing bits can only lower the index, so going upwards guarantees that the slot copied
        // from is already filled. Index 9, bound with read-only stencil but no stencil, takes the
        // state of index 8, and index 5 takes that of index 0.
        m_depthStencilVariants[index] =
            use.ToBits() != index ? m_depthStencilVariants[use.ToBits()]
                                  : m_device->GetOrCreateDepthStencilState(DepthStencilKey(m_static.depthStencil, use));
    }
}

// Turns the bound attachments into the key by which variants are found. Slots past the bound count
// keep the format that a new state starts with.
DynamicGraphicsState VLMGraphicsPipelineState::GetDynamicStateFromRenderStage(const VLMAttachmentState& attachments) {
    DynamicGraphicsState state{
        .indirectCommandBuffers = attachments.indirectCommandBuffers,
        .sampleCount = uint8_t(attachments.sampleCount & kSampleCountMask),
        .depthStencilFormat = uint16_t(attachments.depthStencilFormat),
    };
    for (uint32_t index = 0; index < std::min(attachments.renderTargetCount, kVLMMaxRenderTargets); ++index)
        state.SetRenderTargetFormat(index, dxgi_info[attachments.renderTargetFormats[index]].pixelFormat);
    return state;
}

// Predicts the key from the pipeline's own description, for use without a pass at hand. Its target
// formats are already pixel formats and need no table lookup, but the depth format has to come
// from the caller.
DynamicGraphicsState VLMGraphicsPipelineState::DescribedDynamicState(DXGI_FORMAT depthStencilFormat) const {
    DynamicGraphicsState state{
        .sampleCount = uint8_t(m_static.sampleCount & kSampleCountMask),
        .depthStencilFormat = uint16_t(depthStencilFormat),
    };
    for (uint32_t index = 0; index < m_static.renderTargetCount; ++index)
        state.SetRenderTargetFormat(index, m_static.renderTargets[index].attachment.pixelFormat);
    return state;
}

size_t VLMGraphicsPipelineState::DynamicStateHash::operator()(const DynamicGraphicsState& state) const {
    return KeyBytesHash()(state);
}

// For each state one caller builds and the rest wait for its result. The build runs after
// m_variantLock is released, so pipelines for different states can be built at the same time.
// Whoever claims a variant must publish it, even with the null of a failed build, or the others
// would go on waiting.
ZRLRenderPipelineState* VLMGraphicsPipelineState::GetRenderPipelineState(DynamicGraphicsState state) {
    if (const RenderVariant* variant = FindInlineVariant(state)) [[likely]]
        return variant->Wait();

    const auto [variant, isOursToBuild] = FindOrClaimVariant(state);
    return isOursToBuild ? variant->Publish(BuildPipeline(state)) : variant->Wait();
}

// Runs without the lock. The acquire load pairs with the release store in FindOrClaimVariant, so
// the state of every entry below the count is visible. The pipeline of a found entry may still be
// under construction, which is why callers use Wait.
auto VLMGraphicsPipelineState::FindInlineVariant(const DynamicGraphicsState& state) -> RenderVariant* {
    for (InlineVariant& entry :
         std::span(m_inlineVariants).first(m_inlineVariantCount.load(std::memory_order_acquire))) {
        if (entry.state == state)
            return &entry.variant;
    }
    return nullptr;
}

auto VLMGraphicsPipelineState::FindOrClaimVariant(const DynamicGraphicsState& state)
    -> std::pair<RenderVariant*, bool> {
    std::scoped_lock lock(m_variantLock);
    // Another thread may have added this state between the search without the lock and this point.
    // Without a second search the same state would get two entries and two builds.
    if (RenderVariant* variant = FindInlineVariant(state))
        return {variant, false};

    // A relaxed load is enough, because the lock already orders the threads that add entries.
    if (const uint32_t count = m_inlineVariantCount.load(std::memory_order_relaxed); count < kInlineVariantCount) {
        // The state has to be in place before the count is raised, since readers without the lock
        // compare every entry below the count.
        m_inlineVariants[count].state = state;
        m_inlineVariantCount.store(count + 1, std::memory_order_release);
        return {&m_inlineVariants[count].variant, true};
    }

    // Once the inline slots are full, further states live in this map, and each lookup of them
    // takes the lock. The variants are allocated separately so that their addresses hold when the
    // map grows, as callers go on using the pointer after the lock is released. A null entry is
    // one that this lookup has just inserted.
    std::unique_ptr<RenderVariant>& variant = m_overflowVariants[state];
    const bool isNew = !variant;
    if (isNew)
        variant = std::make_unique<RenderVariant>();
    return {variant.get(), isNew};
}

Ref<ZRLRenderPipelineState> VLMGraphicsPipelineState::BuildPipeline(const DynamicGraphicsState& state) {
    // A state that failed its construction has no stages to build from.
    if (m_stageMask == 0 && IsNoOp())
        return nullptr;

    PKError error;
    Ref<ZRLRenderPipelineState> pipeline;
    // Emulation takes precedence over the vertex function, since geometry and tessellation work
    // runs as mesh pipelines. With neither of the two, the pipeline stays null and is reported
    // below with an empty description.
    if (m_emulationMode)
        pipeline = BuildMeshPipeline(state, error);
    else if (m_functions.vertex.function)
        pipeline = m_device->useZRL4Compiler() ? BuildZRL4Pipeline(state, error) : BuildVertexPipeline(state, error);

    if (!pipeline) {
        using enum D3DShaderStage;
        VLM_ERROR("Failed to create pipeline state: %s, vs=%s,fs=%s,gs=%s,hs=%s,ds=%s, marking PSO(%llu) as no-op",
                  error.description.c_str(), EntryPointName(GetReflection(Vertex)),
                  EntryPointName(GetReflection(Pixel)), EntryPointName(GetReflection(Geometry)),
                  EntryPointName(GetReflection(Hull)), EntryPointName(GetReflection(Domain)), LoggedID());
        // The mark applies to the whole state, not just to the variant that failed.
        MarkNoOp();
    }
    return pipeline;
}

void VLMGraphicsPipelineState::DescribeRasterization(ZRLRasterPipelineDescriptor& descriptor,
                                                     const DynamicGraphicsState& state) const {
    descriptor.rasterizationEnabled = m_static.rasterizationEnabled;
    descriptor.alphaToCoverageEnabled = m_static.alphaToCoverage;
    // A count of 0 means that the pass did not give one, so the described count stands in.
    descriptor.rasterSampleCount = state.sampleCount ? state.sampleCount : m_static.sampleCount;
    descriptor.supportIndirectCommandBuffers = state.indirectCommandBuffers;
    if (VLMDevice::EnableJRLWithRTV && (m_device->isJRLEnabled() || m_device->useZRL4Compiler()))
        descriptor.colorAttachmentMappingState = ZRLColorAttachmentMappingState::Inherited;
}

void VLMGraphicsPipelineState::DescribeAttachments(ZRLRasterPipelineDescriptor& descriptor,
                                                   const DynamicGraphicsState& state) const {
    const ZRLPixelFormat depthFormat = dxgi_info[state.depthStencilFormat].depthStencilPixelFormat;
    descriptor.depthAttachmentPixelFormat = depthFormat;
    // One format serves both attachments. A format with depth alone leaves the stencil attachment
    // invalid.
    descriptor.stencilAttachmentPixelFormat = FormatHasStencil(depthFormat) ? depthFormat : ZRLPixelFormat::Invalid;
    // Without a fragment function nothing writes colour, so the colour attachments and the logic
    // operation keep their defaults.
    if (!m_functions.fragment.function)
        return;

    if (const LogicOperation logic = SetupAttachmentDescriptor(descriptor.colorAttachments, m_static, state);
        logic.enabled) {
        descriptor.logicOperationEnabled = true;
        descriptor.logicOperation = logic.operation;
    }
}

Ref<ZRLRenderPipelineState> VLMGraphicsPipelineState::BuildVertexPipeline(const DynamicGraphicsState& state,
                                                                          PKError& error) const {
    ZRLRenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = m_functions.vertex.function;
    descriptor.fragmentFunction = m_functions.fragment.function;
    descriptor.inputPrimitiveTopology = m_static.topologyClass;
    // The stage-in function is linked privately to the vertex function. Pipelines without one link
    // nothing.
    Link(descriptor.vertexLinkedFunctions, m_functions.stageIn.function);
    DescribeRasterization(descriptor, state);
    DescribeAttachments(descriptor, state);
    return CreateRenderPipelineStateWithDescriptor(m_device, descriptor, {}, &error);
}

// This compiler's pipelines name no depth or stencil format and have no logic operations.
Ref<ZRLRenderPipelineState> VLMGraphicsPipelineState::BuildZRL4Pipeline(const DynamicGraphicsState& state,
                                                                        PKError& error) const {
    // This compiler finds a function by library and name instead of taking the function object. An
    // absent function becomes an empty descriptor.
    const auto describe = [](const LibraryFunction& source) {
        return source.function ? ZRL4LibraryFunctionDescriptor{source.library, source.function->name()}
                               : ZRL4LibraryFunctionDescriptor{};
    };

    ZRL4RenderPipelineDescriptor descriptor;
    descriptor.vertexFunctionDescriptor = describe(m_functions.vertex);
    descriptor.fragmentFunctionDescriptor = describe(m_functions.fragment);
    descriptor.inputPrimitiveTopology = m_static.topologyClass;
    descriptor.vertexStaticLinkingDescriptor.privateFunctionDescriptors = {describe(m_functions.stageIn)};
    DescribeRasterization(descriptor, state);
    SetupAttachmentDescriptor(descriptor.colorAttachments, m_static, state);
    return CreateZRL4RenderPipelineStateWithDescriptor(m_device, std::move(descriptor), &error);
}

Ref<ZRLRenderPipelineState> VLMGraphicsPipelineState::BuildMeshPipeline(const DynamicGraphicsState& state,
                                                                        PKError& error) const {
    ZRLMeshRenderPipelineDescriptor descriptor;
    descriptor.objectFunction = m_functions.object;
    descriptor.meshFunction = PassesVerticesThrough() ? m_functions.vertexPassThrough : m_functions.mesh;
    descriptor.fragmentFunction = m_functions.fragment.function;
    if (VLMDevice::SupportMeshShaders)
        descriptor.payloadMemoryLength = m_static.payloadMemoryLength;
    DescribeRasterization(descriptor, state);
    DescribeAttachments(descriptor, state);

    // Tessellation is tested first because it can be combined with a geometry shader, and
    // DescribeTessellation handles that combination itself.
    if (m_static.tessellation)
        DescribeTessellation(descriptor);
    else if (m_static.geometryEmulation)
        DescribeGeometryLimits(descriptor);
    // An application's own mesh pipeline has no input layout or stream output to emulate, so
    // neither helper is linked.
    if (!m_static.applicationMeshPipeline) {
        Link(descriptor.objectLinkedFunctions, m_functions.stageIn.function);
        Link(descriptor.meshLinkedFunctions, m_functions.streamOut);
    }
    // The limits are capped last, because the steps above replace them with values from the
    // shaders. A mesh threadgroup sized at 1200 threads, for example, comes down to 1024.
    descriptor.maxTotalThreadsPerMeshThreadgroup =
        std::min(descriptor.maxTotalThreadsPerMeshThreadgroup, kMaxThreadsPerMeshThreadgroup);
    descriptor.maxTotalThreadsPerObjectThreadgroup = std::min<uint64_t>(
        descriptor.maxTotalThreadsPerObjectThreadgroup, VLMDevice::GetMaxThreadsPerObjectShaderThreadgroup());

    auto pipeline = CreateRenderPipelineStateWithMeshDescriptor(m_device, descriptor, {}, &error);
    if (pipeline || !m_static.streamOutput || !descriptor.fragmentFunction)
        return pipeline;

    VLM_ERROR("Failed to create PSO with streamout - recompiling with fragment shader disabled");
    // Stream output is linked to the mesh function and so survives without the fragment function,
    // at the cost of whatever the pipeline would have drawn. The second attempt reuses the rest of
    // the descriptor.
    descriptor.fragmentFunction = nullptr;
    return CreateRenderPipelineStateWithMeshDescriptor(m_device, descriptor, {}, &error);
}

void VLMGraphicsPipelineState::DescribeTessellation(ZRLMeshRenderPipelineDescriptor& descriptor) const {
    // A tessellation pipeline must have its hull stage here, as the pointer is not tested.
    const auto& hull = m_stages->hull->Info<IRHullInfo>();
    // Widened before the multiplication, so that the product is formed in 64 bits. Four patches of
    // 16 threads give 64.
    descriptor.maxTotalThreadsPerObjectThreadgroup =
        uint64_t(hull.maxPatchesPerObjectThreadgroup) * hull.threadsPerPatch;
    descriptor.maxTotalThreadgroupsPerMeshGrid = kMaxThreadgroupsPerMeshGrid;
    descriptor.maxTotalThreadsPerMeshThreadgroup = m_static.geometryEmulation
                                                       ? m_static.geometrySizing.meshThreads
                                                       : m_static.tessellationSizing.domainMeshThreads;

    // Without a geometry shader the mesh function is the domain shader itself.
    Link(descriptor.objectLinkedFunctions, m_functions.hull);
    Link(descriptor.meshLinkedFunctions, m_functions.tessellator);
    // With a geometry shader the mesh function is no longer the domain shader, which then has to
    // be linked in for it.
    if (m_static.geometryEmulation)
        Link(descriptor.meshLinkedFunctions, m_functions.domain);
}

void VLMGraphicsPipelineState::DescribeGeometryLimits(ZRLMeshRenderPipelineDescriptor& descriptor) const {
    const GeometrySizing& geometry = m_static.geometrySizing;
    const uint32_t vertices = VerticesOf(geometry.inputPrimitive);

    // From the thread limit that the descriptor starts with. Where that is the device's own, so is the grid's.
    const uint64_t primitives =
        vertices ? descriptor.maxTotalThreadsPerObjectThreadgroup / vertices : kMaxVerticesInPayload;
    // Must come before the object thread limit is replaced below, since the primitive count
    // derives from its old value. If that were 1024, triangles would give 1024 / 3 = 341
    // primitives, and 4 mesh threads then need 86 threadgroups. Rounding up keeps room for the
    // last, partly filled group. The thread count must not be 0.
    descriptor.maxTotalThreadgroupsPerMeshGrid = DivideRoundingUp(primitives, geometry.meshThreads);
    descriptor.maxTotalThreadsPerMeshThreadgroup = geometry.meshThreads;
    descriptor.maxTotalThreadsPerObjectThreadgroup =
        CalculateMaxVerticesInPayloadMemory(vertices, m_static.vertexOutputSize, m_static.stripCut);
}
