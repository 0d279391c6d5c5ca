/*
 * Makes and keeps the device objects that clears, resolves, indirect execution and visibility
 * queries draw on. The constructor builds the fixed set: kernels, depth-stencil states, buffers,
 * signatures and fences. Clear and resolve pipelines are built on first request and cached under a
 * 64-bit key, while pipelines for indirect execution are built anew on each call and handed to the
 * caller. An object that could not be created is left null, and the getters pass that on as null,
 * 0 or an empty result. Separate locks guard the residency set, the subresource IDs and the two
 * pipeline caches.
 */
#include "Submodules/JRL/runtime/jrl_context.h"

#include "Submodules/JRL/runtime/jrl_execute_indirect_signature.h"

namespace jrl {
namespace {

using namespace jrl_library;

// Fifteen bits, so that a mode shifted to bit 48 of a resolve key ends at bit 62 and leaves bit 63
// to the predicate flag.
constexpr uint32_t kResolveModeMask = 0x7FFF;

// How the name of a clear or resolve function ends.
std::string_view FunctionSuffix(ZRLPixelFormat format, JRLTexturePlanes planes) {
    // The planes decide first, so the format counts only when they are none of these three. A
    // colour clear of a float format ends up as clearTextureFloat, a depth clear of whatever
    // format as clearTextureDepth.
    if (planes == JRLTexturePlane::DepthStencil)
        return "DepthStencil";
    if (planes == JRLTexturePlane::Depth)
        return "Depth";
    if (planes == JRLTexturePlane::Stencil)
        return "Stencil";
    switch (InfoOf(format).kind) {
    case NumericKind::Float: return "Float";
    case NumericKind::UnsignedInteger: return "UnsignedInteger";
    default: return "SignedInteger";
    }
}

ZRLFunctionConstantValues ClearConstants(bool predicated) {
    ZRLFunctionConstantValues constants;
    constants.setConstantValue(predicated, kClearPredicated);
    return constants;
}

ZRLFunctionConstantValues ResolveConstants(const ResolvePSOKey& key) {
    const NumericKind kind = InfoOf(key.sourceFormat).kind;
    ZRLFunctionConstantValues constants;
    // Masked just as in the key, so modes that share a cache entry also get the same constant.
    constants.setConstantValue(uint32_t(key.mode) & kResolveModeMask, kResolveMode);
    constants.setConstantValue(key.predicated, kResolvePredicated);
    constants.setConstantValue(kind == NumericKind::Float, kSourceIsFloat);
    constants.setConstantValue(kind == NumericKind::SignedInteger, kSourceIsSigned);
    // A stencil source is read as unsigned whatever kind its format reports. The depth flag below
    // is likewise set in addition to the flag of the format's kind, not in place of it.
    constants.setConstantValue(kind == NumericKind::UnsignedInteger || key.sourcePlane == JRLTexturePlane::Stencil,
                               kSourceIsUnsigned);
    constants.setConstantValue(key.sourcePlane == JRLTexturePlane::Depth, kSourceIsDepth);
    return constants;
}

// A table of the one function that is linked to the pipeline. Render pipelines also take the stage.
template <class Pipeline, class... Stage>
Ref<ZRLVisibleFunctionTable> NewFunctionTable(Pipeline& pipeline, std::string_view function, Stage... stage) {
    Ref<ZRLVisibleFunctionTable> table = pipeline.newVisibleFunctionTableWithDescriptor({.functionCount = 1}, stage...);
    if (table)
        table->setFunction(pipeline.functionHandleWithName(function, stage...).Get(), 0);
    return table;
}

} // namespace

// Format in bits 0 to 15, planes from 16, sample count from 24, predicate flag in 63. Nothing is
// masked, so a format must stay below 65536 and the planes below 256 or different keys could
// collide. Four samples add 0x4000000.
uint64_t ClearPSOKey::Bits() const {
    return uint64_t(format) | uint64_t(planes.ToBits()) << 16 | uint64_t(sampleCount) << 24 |
           uint64_t(predicated) << 63;
}

// Two formats of 16 bits, two plane sets of 8, then 15 bits of mode and the flag fill the 64 bits
// exactly. A new field would need a wider key.
uint64_t ResolvePSOKey::Bits() const {
    return uint64_t(sourceFormat) | uint64_t(destinationFormat) << 16 | uint64_t(sourcePlane.ToBits()) << 32 |
           uint64_t(destinationPlane.ToBits()) << 40 | (uint64_t(mode) & kResolveModeMask) << 48 |
           uint64_t(predicated) << 63;
}

JRLContext::ResidencySet::ResidencySet(ZRLDevice& device)
    : m_set(device.newResidencySetWithDescriptor({.initialCapacity = 16})) {}

JRLContext::ResidencySet::~ResidencySet() {
    if (m_set)
        m_set->removeAllAllocations();
}

void JRLContext::ResidencySet::Add(ZRLAllocation* allocation) {
    std::scoped_lock lock(m_lock);
    if (m_set && allocation)
        m_set->addAllocation(allocation);
}

void JRLContext::ResidencySet::Remove(ZRLAllocation* allocation) {
    std::scoped_lock lock(m_lock);
    if (m_set && allocation)
        m_set->removeAllocation(allocation);
}

void JRLContext::ResidencySet::CommitAndUseIn(ZRL4CommandBuffer& commandBuffer) {
    // Held over both calls, so that no Add or Remove from another thread falls between the commit
    // and the use.
    std::scoped_lock lock(m_lock);
    if (!m_set)
        return;
    m_set->commit();
    commandBuffer.useResidencySet(m_set.Get());
}

JRLContext::JRLContext(ZRLDevice& device, JRLOptions options)
    : m_device(&device),
      m_options(options),
      m_supportsDepthBounds(device.supportsFamily(ZRLGPUFamily::Orvelle10)),
      m_residency(device),
      m_compiler(device.newCompiler()),
      m_library(device.newLibraryWithData(std::as_bytes(std::span(jrl_default_zirellib)))) {
    // The order matters: the pipelines need m_library, and the buffers are entered in m_residency.
    // The signatures receive this context while it is still under construction, when the
    // pipelines, states and buffers exist but the fences do not.
    CreateBuiltInPipelines();
    CreateDepthStencilStates();
    CreateBuffers();
    CreateBuiltInSignatures();
    CreateFences();
}

JRLContext::~JRLContext() = default;

const JRLContext::DebugOptions& JRLContext::GetDebugOptions() {
    static constexpr DebugOptions kOptions;
    return kOptions;
}

// Either the debug switch or the context's option is enough. Encoder types without a case, such as
// render, are not serialized.
bool JRLContext::Serializes(JRLEncoderType type) const {
    const DebugOptions& debug = GetDebugOptions();
    switch (type) {
    case JRLEncoderType::Compute: return debug.serialiseDispatches || m_options.Has(JRLOption::SerializeDispatches);
    case JRLEncoderType::Blit: return debug.serialiseBlits || m_options.Has(JRLOption::SerializeBlits);
    case JRLEncoderType::AccelerationStructure:
        return debug.serialiseAccelerationStructures || m_options.Has(JRLOption::SerializeAccelerationStructures);
    default: return false;
    }
}

void JRLContext::CreateBuiltInPipelines() {
    m_prepareRender = NewVertexOnlyPipeline("executeIndirectPrepareRender");
    m_prepareCompute = NewKernelPipeline("executeIndirectPrepareCompute");
    for (const bool predicated : {false, true}) {
        const auto create = [&](FillKind kind, std::string_view name) {
            // The predicate is a function constant, so each fill exists twice, and the flag itself
            // is the index: 0 without predicate, 1 with it.
            m_fills[size_t(kind)][predicated] = NewKernelPipeline(name, ClearConstants(predicated));
        };
        create(FillKind::Buffer, "clearBuffer");
        create(FillKind::IntegerTexels, "clearTextureBufferInteger");
        create(FillKind::FloatTexels, "clearTextureBufferFloat");
    }
    m_copy = NewKernelPipeline("copyTextureFloat2D");
    m_resetVisibility = NewVertexOnlyPipeline("resetVisibilityBuffer");
}

void JRLContext::CreateDepthStencilStates() {
    for (const bool writesDepth : {false, true}) {
        for (const bool writesStencil : {false, true}) {
            // Replace writes the encoder's stencil reference, which is how a draw stores a chosen
            // stencil value. Both faces share the descriptor, so the winding of the triangles
            // makes no difference.
            const ZRLStencilDescriptor stencil{.depthStencilPassOperation = writesStencil ? ZRLStencilOperation::Replace
                                                                                          : ZRLStencilOperation::Keep};
            m_depthStencil[writesDepth][writesStencil] = m_device->newDepthStencilStateWithDescriptor(
                {.depthWriteEnabled = writesDepth, .frontFaceStencil = stencil, .backFaceStencil = stencil});
        }
    }
}

void JRLContext::CreateBuffers() {
    constexpr uint64_t kAllOnes = ~uint64_t(0);
    m_visibilityBuffer = m_device->newBufferWithLength(JRLMaxVisibilityQueryCount * sizeof(uint64_t), {});
    m_predicateBuffer = m_device->newBufferWithBytes(&kAllOnes, sizeof kAllOnes, {});
    m_residency.Add(m_visibilityBuffer.Get());
    m_residency.Add(m_predicateBuffer.Get());
}

void JRLContext::CreateBuiltInSignatures() {
    using enum ArgumentType;
    // This order fixes the positions in m_signatures, from Draw at 0 to DispatchThreads at 4.
    for (const ArgumentType command : {Draw, DrawIndexed, DrawMesh, Dispatch, DispatchThreads}) {
        const JRLExecuteIndirectArgumentDesc argument{command};
        m_signatures.push_back(std::make_unique<JRLExecuteIndirectSignature>(
            *this, CommandSize(command), std::span(&argument, 1), JRLExecuteIndirectExecutionMode::Direct));
    }
}

void JRLContext::CreateFences() {
    for (uint32_t pair = 0; pair < kFencePairCount; ++pair) {
        for (const JRLAccess access : {JRLAccess::Read, JRLAccess::Write}) {
            Ref<ZRLFence>& fence = m_fences[FenceIndex(pair, access)] = m_device->newFence();
            if (fence)
                fence->setLabel((access == JRLAccess::Read ? "Read Fence " : "Write Fence ") + std::to_string(pair));
        }
    }
}

uint64_t JRLContext::GetVisibilityQueryResult(uint32_t query) const {
    // A missing buffer or an index out of range gives 0, which a caller cannot tell from a query
    // that counted nothing. The read does not wait for the GPU, so the work that writes the query
    // must have completed.
    if (!m_visibilityBuffer || query >= JRLMaxVisibilityQueryCount)
        return 0;
    return static_cast<const uint64_t*>(m_visibilityBuffer->contents())[query];
}

Predicate JRLContext::PassingPredicate() const {
    return {m_predicateBuffer ? m_predicateBuffer->gpuAddress() : 0};
}

JRLSubresourceID JRLContext::GetSubresourceID(const JRLSubresource& subresource) {
    std::scoped_lock lock(m_subresourceLock);
    // A new subresource gets the map's size before the insertion as its ID, a known one keeps its
    // own: A, B, A give 0, 1, 0. Nothing may be erased from the map, or the size could repeat an
    // ID still in use.
    return m_subresourceIDs.try_emplace(subresource, m_subresourceIDs.size()).first->second;
}

ZRLDepthStencilState* JRLContext::DepthStencilStateWriting(JRLTexturePlanes planes) const {
    // Planes with neither depth nor stencil select [0][0], the state that writes nothing, as a
    // colour draw needs.
    return m_depthStencil[planes.Has(JRLTexturePlane::Depth)][planes.Has(JRLTexturePlane::Stencil)].Get();
}

ZRLRenderPipelineState* JRLContext::GetClearPipeline(const ClearPSOKey& key) {
    std::scoped_lock lock(m_pipelineLock);
    // The first request inserts a null entry. If the build fails it stays null, so the next
    // request tries again. The lock is held during the build, which keeps two threads from
    // building the same pipeline but also holds up requests for resolve pipelines. The cache keeps
    // ownership of the result.
    Ref<ZRLRenderPipelineState>& pipeline = m_clearPipelines[key.Bits()];
    if (!pipeline) {
        pipeline = NewFullscreenPipeline("clearTexture", ClearConstants(key.predicated), key.format, key.planes,
                                         key.sampleCount);
    }
    return pipeline.Get();
}

ZRLRenderPipelineState* JRLContext::GetResolvePipeline(const ResolvePSOKey& key) {
    std::scoped_lock lock(m_pipelineLock);
    Ref<ZRLRenderPipelineState>& pipeline = m_resolvePipelines[key.Bits()];
    if (!pipeline) {
        // The pipeline draws into the destination, hence its format, its plane and one sample. The
        // source shows only in the constants.
        pipeline = NewFullscreenPipeline("resolveTexture", ResolveConstants(key), key.destinationFormat,
                                         key.destinationPlane, 1);
    }
    return pipeline.Get();
}

ExecuteIndirectPipeline JRLContext::GetExecuteIndirectPipeline(JROICBPipelineType type,
                                                               ExecuteIndirectOptionSet options,
                                                               uint32_t threadsPerCommand,
                                                               const ZRL4LibraryFunctionDescriptor* conversion) const {
    ExecuteIndirectPipeline pipeline;
    if (!m_compiler || !m_library)
        return pipeline;

    ZRLFunctionConstantValues constants;
    // A bit's position in the set is also the index of its function constant, so the two
    // numberings must change together.
    for (uint32_t option = kEIUseIndirectCommandBuffer; option < options.size(); ++option)
        constants.setConstantValue(options.test(option), option);
    constants.setConstantValue(threadsPerCommand, uint32_t(kEIThreadsPerCommand));

    ZRL4StaticLinkingDescriptor linking;
    if (conversion)
        linking.functionDescriptors = {*conversion};

    if (type == JROICBPipelineType::Render) {
        ZRL4RenderPipelineDescriptor descriptor;
        descriptor.label = "JRL Render ExecuteIndirect Setup";
        descriptor.vertexFunctionDescriptor = {m_library, "executeIndirectSetupRender", constants};
        descriptor.vertexStaticLinkingDescriptor = linking;
        descriptor.rasterizationEnabled = false;
        pipeline.render = m_compiler->newRenderPipelineStateWithDescriptor(descriptor);
        // Without a conversion function nothing is linked and the table stays null. The pipeline
        // is tested first because NewFunctionTable takes it by reference.
        if (pipeline.render && conversion)
            pipeline.functionTable = NewFunctionTable(*pipeline.render, conversion->name, ZRLStage::Vertex);
    } else {
        // The last field is a promise to the platform: the dispatch must use threadgroups whose
        // size is a multiple of the pipeline's execution width.
        pipeline.compute = m_compiler->newComputePipelineStateWithDescriptor(
            {.label = "JRL Compute ExecuteIndirect Setup",
             .computeFunctionDescriptor = {m_library, "executeIndirectSetupCompute", constants},
             .staticLinkingDescriptor = linking,
             .threadGroupSizeIsMultipleOfThreadExecutionWidth = true});
        if (pipeline.compute && conversion)
            pipeline.functionTable = NewFunctionTable(*pipeline.compute, conversion->name);
    }
    return pipeline;
}

Ref<ZRLFunction> JRLContext::NewFunction(std::string_view name, const ZRLFunctionConstantValues& constants) const {
    return m_library ? m_library->newFunctionWithName(name, constants) : nullptr;
}

Ref<ZRLComputePipelineState> JRLContext::NewKernelPipeline(std::string_view name,
                                                           const ZRLFunctionConstantValues& constants) const {
    const Ref<ZRLFunction> function = NewFunction(name, constants);
    return function ? m_device->newComputePipelineStateWithFunction(function.Get()) : nullptr;
}

Ref<ZRLRenderPipelineState> JRLContext::NewVertexOnlyPipeline(std::string_view name) const {
    ZRLRenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = NewFunction(name);
    // With no rasterization there is no fragment stage, and the vertex function takes effect
    // through the memory it writes.
    descriptor.rasterizationEnabled = false;
    return descriptor.vertexFunction ? m_device->newRenderPipelineStateWithDescriptor(descriptor) : nullptr;
}

Ref<ZRLRenderPipelineState> JRLContext::NewFullscreenPipeline(std::string_view operation,
                                                              const ZRLFunctionConstantValues& constants,
                                                              ZRLPixelFormat format, JRLTexturePlanes planes,
                                                              uint32_t sampleCount) const {
    if (!m_compiler || !m_library)
        return nullptr;
    ZRL4RenderPipelineDescriptor descriptor;
    descriptor.vertexFunctionDescriptor = {m_library, "fullscreenVertex"};
    descriptor.fragmentFunctionDescriptor = {m_library, std::string(operation).append(FunctionSuffix(format, planes)),
                                             constants};
    descriptor.rasterSampleCount = sampleCount;
    descriptor.inputPrimitiveTopology = ZRLPrimitiveTopologyClass::Triangle;
    // For depth and stencil planes the format is not passed on at all, so clears that differ just
    // in such a format get separate but equal pipelines.
    if (planes == JRLTexturePlane::Color)
        descriptor.colorAttachments[0].pixelFormat = format;
    // Inherited leaves it to the encoder which attachment receives the output of colour 0. The
    // cache keys do not record this choice, so MapsColorAttachments must not change its answer
    // during the context's life.
    if (MapsColorAttachments())
        descriptor.colorAttachmentMappingState = ZRLColorAttachmentMappingState::Inherited;
    return m_compiler->newRenderPipelineStateWithDescriptor(descriptor);
}

} // namespace jrl
