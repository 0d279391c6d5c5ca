// Draws and dispatches, and the sending of the state that they need.

#include "d3d12/lists/jrl_list.h"

#include "boundary/log.h"
#include "core/application.h"
#include "encoding/render_state.h"
#include "shaders/emulation.h"

namespace {

// Emulated draws bind their arguments and uniforms to both stages, because the shaders of the
// original pipeline are spread over the two.
constexpr JRLBindPoints kMeshStages = JRLBindPoint::Object | JRLBindPoint::Mesh;

template <class Pipeline>
Pipeline* Usable(Pipeline* pipeline) {
    // A missing pipeline and one that does nothing are treated alike, so callers have a single
    // null to test.
    return pipeline && !pipeline->IsNoOp() ? pipeline : nullptr;
}

// Stores the value, and tells whether it is news.
template <class T>
bool Update(T& sent, const T& value) {
    // The exchange stores the new value and returns the old one for the comparison. Going from
    // cull mode None to Back gives true, and Back once more gives false.
    return std::exchange(sent, value) != value;
}

} // namespace

VLMGraphicsPipelineState* D3D12GraphicsCommandListJRL::SetRenderState(bool indirectVariant) {
    // Returns before the dirty flags are taken, so changes made meanwhile stay pending until a
    // usable pipeline is set.
    if (!Usable(m_state.graphicsPipeline))
        return nullptr;
    // One way only: a direct draw keeps an indirect variant that is already set, which avoids
    // switching back and forth. The direct variant returns when the pipeline is next dirty for
    // another reason.
    if (indirectVariant && !m_state.indirectRenderVariant)
        m_state.renderDirty.Set(RenderGroup::Pipeline);

    // The flags are taken and cleared in one go, so a flag raised during the steps below is kept
    // for the next call. The pipeline goes first, and the other steps read its static description.
    if (const Flags<RenderGroup> dirty = std::exchange(m_state.renderDirty, {})) {
        if (dirty.Has(RenderGroup::Pipeline))
            SetRenderPSO(indirectVariant);
        if (dirty.Has(RenderGroup::VertexBuffers))
            SetRenderVertexBuffers(m_state.graphicsPipeline->Static().vertexBufferCount);
        if (dirty.Has(RenderGroup::Bindings))
            SetRenderBindings();
        if (dirty.Has(RenderGroup::StreamOutput))
            SetRenderSOBuffers();
        if (dirty.Has(RenderGroup::DepthBounds))
            SetRenderDepthBounds();
    }
    // Its variant may have failed to build.
    return Usable(m_state.graphicsPipeline);
}

void D3D12GraphicsCommandListJRL::SetRenderPSO(bool indirectVariant) {
    VLMGraphicsPipelineState& pipeline = *m_state.graphicsPipeline;
    // A copy, so that the changes below go into the lookup key and not into the stored formats.
    VLMGraphicsPipelineState::DynamicGraphicsState key = m_state.targetFormats;
    // Records which variant is wanted for SetRenderState and RunVertexHelper to consult. It is set
    // even when the lookup below yields nothing.
    key.indirectCommandBuffers = m_state.indirectRenderVariant = indirectVariant;
    // A count of 0 means that the targets do not settle it, and the pipeline's own count is used.
    if (key.sampleCount == 0)
        key.sampleCount = pipeline.Static().sampleCount;
    ZRLRenderPipelineState* variant = pipeline.GetRenderPipelineState(key);
    // Nothing is sent without a variant, so the encoder keeps its earlier pipeline. SetRenderState
    // therefore looks at the pipeline again before it lets a draw go ahead.
    if (!variant)
        return;

    // Three cases: an ordinary vertex pipeline, one whose stages are emulated with object and mesh
    // shaders, and a mesh pipeline of the program's own, which also counts as emulation mode.
    if (!pipeline.IsEmulationMode()) {
        JRO().setRenderPipelineState(variant, key.sampleCount);
    } else if (IsEmulated(pipeline)) {
        SetEmulationPipeline(variant, key.sampleCount);
    } else {
        const bool amplifies = pipeline.HasStage(D3DShaderStage::Amplification);
        // An emulated pipeline may have left a length behind, and the program's own amplification
        // shader wants none.
        JRO().setThreadgroupMemoryLength(0, 0, JRLBindPoint::Object);
        JRO().setMeshPipelineState(variant, amplifies ? pipeline.AmplificationThreadgroupSize() : ZRLSize(),
                                   pipeline.MeshThreadgroupSize(), key.sampleCount);
    }

    const auto& rasterizer = pipeline.Rasterizer();
    // Cheap to repeat, since SetFixedFunctionState sends just the differences.
    SetFixedFunctionState(
        {pipeline.DepthStencilVariant(m_state.depthStencilVariant), rasterizer.cullMode, rasterizer.fillMode,
         rasterizer.depthClipMode, rasterizer.frontFacingWinding,
         DepthBiasForTarget(float(rasterizer.depthBias), rasterizer.slopeScaledDepthBias, rasterizer.depthBiasClamp)});
}

void D3D12GraphicsCommandListJRL::SetEmulationPipeline(ZRLRenderPipelineState* variant, uint32_t sampleCount) {
    constexpr uint32_t kGeometryThreadgroupMemoryLength = 16;

    const VLMGraphicsPipelineState& pipeline = *m_state.graphicsPipeline;
    // Passed by reference and filled in by the calculation below.
    uint32_t objectThreads = 1, meshThreads = 1;
    // No draw is at hand, so the sizes are worked out without an index format. They do depend on
    // the primitive type, so a change of topology calls for this pipeline to be set again.
    CalculateThreadgroupSizeForTessellationAndGeometry(
        &Device(), pipeline, PrimitiveType(), EmulationUniforms(IndexBufferFormat::None), objectThreads, meshThreads);
    // Tessellation takes its object memory from the pipeline's own sizing and needs the lookup
    // tables in both stages. Geometry emulation alone uses the fixed length and no tables.
    if (pipeline.Static().tessellation) {
        JRO().setThreadgroupMemoryLength(pipeline.Static().tessellationSizing.objectThreadgroupMemoryLength, 0,
                                         JRLBindPoint::Object);
        JRO().setAddress(Device().GetTessellationLookupTables()->gpuAddress(), binding::kTessellatorTables,
                         kMeshStages);
    } else {
        JRO().setThreadgroupMemoryLength(kGeometryThreadgroupMemoryLength, 0, JRLBindPoint::Object);
    }
    JRO().setMeshPipelineState(variant, {objectThreads, 1, 1}, {meshThreads, 1, 1}, sampleCount);
}

// Sends just what differs from the last values sent. This holds as long as these states change
// through here alone: a direct call to the encoder would leave the cache out of date, and a later
// change could be skipped.
void D3D12GraphicsCommandListJRL::SetFixedFunctionState(const FixedFunctionState& wanted) {
    FixedFunctionState& sent = m_state.sent;
    if (Update(sent.depthStencil, wanted.depthStencil))
        JRO().setDepthStencilState(wanted.depthStencil);
    if (Update(sent.cullMode, wanted.cullMode))
        JRO().setCullMode(wanted.cullMode);
    if (Update(sent.fillMode, wanted.fillMode))
        JRO().setTriangleFillMode(wanted.fillMode);
    if (Update(sent.depthClipMode, wanted.depthClipMode))
        JRO().setDepthClipMode(wanted.depthClipMode);
    if (Update(sent.winding, wanted.winding))
        JRO().setFrontFacingWinding(wanted.winding);
    // The three parts of the bias share one call, so they are compared as one value and sent
    // together.
    if (Update(sent.depthBias, wanted.depthBias))
        JRO().setDepthBias(wanted.depthBias.bias, wanted.depthBias.slopeScale, wanted.depthBias.clamp);
}

void D3D12GraphicsCommandListJRL::SetRenderVertexBuffers(uint32_t slotCount) {
    if (slotCount == 0)
        return;
    // A new table each time, because draws recorded earlier still read the old one when the GPU
    // gets to them.
    const TransientAllocation table = Backing().AllocateTransientMemory(slotCount * sizeof(VertexBufferEntry));
    std::copy_n(m_state.vertexBuffers.begin(), slotCount, table.As<VertexBufferEntry>());
    // The object stage is included for emulated pipelines, which fetch their vertices there.
    JRO().setAddress(table.gpuAddress, binding::kVertexBuffers, JRLBindPoint::Vertex | JRLBindPoint::Object);
}

// An emulated pipeline runs its vertex and hull shaders in the object stage, and the later ones in the mesh stage.
void D3D12GraphicsCommandListJRL::SetRenderBindings() {
    const RootArgumentBlock& root = Root(PipelineKind::Graphics);
    if (!root.Signature())
        return;
    // Gives the stage, or an empty set if the root signature denies it access. The results can be
    // joined freely, and bind skips the call when nothing is left.
    const auto unless = [flags = root.Signature()->RootSignatureFlags()](D3D12_ROOT_SIGNATURE_FLAGS denied,
                                                                         JRLBindPoint stage) {
        return flags & denied ? JRLBindPoints() : stage;
    };
    const auto bind = [&](uint32_t index, JRLBindPoints stages) {
        if (stages)
            JRO().setAddress(root.Memory().gpuAddress, index, stages);
    };

    const VLMGraphicsPipelineState& pipeline = *m_state.graphicsPipeline;
    const auto& state = pipeline.Static();
    JRLBindPoints stages = unless(D3D12_ROOT_SIGNATURE_FLAG_DENY_PIXEL_SHADER_ROOT_ACCESS, JRLBindPoint::Fragment);
    // The program's own amplification and mesh shaders have the object and mesh stages to
    // themselves, each under its own flag.
    if (state.applicationMeshPipeline) {
        stages |= unless(D3D12_ROOT_SIGNATURE_FLAG_DENY_AMPLIFICATION_SHADER_ROOT_ACCESS, JRLBindPoint::Object) |
                  unless(D3D12_ROOT_SIGNATURE_FLAG_DENY_MESH_SHADER_ROOT_ACCESS, JRLBindPoint::Mesh);
    } else {
        stages |= unless(D3D12_ROOT_SIGNATURE_FLAG_DENY_VERTEX_SHADER_ROOT_ACCESS,
                         pipeline.IsEmulationMode() ? JRLBindPoint::Object : JRLBindPoint::Vertex);
        // Without geometry emulation no geometry shader runs in the mesh stage, so the arguments
        // are not bound there.
        if (state.geometryEmulation)
            stages |= unless(D3D12_ROOT_SIGNATURE_FLAG_DENY_GEOMETRY_SHADER_ROOT_ACCESS, JRLBindPoint::Mesh);
    }
    bind(binding::kArguments, stages);
    if (state.tessellation) {
        // The same root memory under a second index. Hull shares the object stage with vertex, and
        // domain shares the mesh stage with geometry, so a separate index lets their deny flags be
        // honoured apart.
        bind(binding::kTessellationArguments,
             unless(D3D12_ROOT_SIGNATURE_FLAG_DENY_HULL_SHADER_ROOT_ACCESS, JRLBindPoint::Object) |
                 unless(D3D12_ROOT_SIGNATURE_FLAG_DENY_DOMAIN_SHADER_ROOT_ACCESS, JRLBindPoint::Mesh));
    }
}

// The vertex stage is that of the helper which reads the filled sizes.
void D3D12GraphicsCommandListJRL::SetRenderSOBuffers() {
    if (m_state.graphicsPipeline->Static().streamOutput) {
        // The encoder takes the bytes as they are now, so a later change of targets needs the
        // group marked dirty again.
        JRO().setBytes(&m_state.streamOutput, sizeof m_state.streamOutput, binding::kStreamOutputTargets,
                       JRLBindPoint::Vertex | JRLBindPoint::Mesh);
    }
}

void D3D12GraphicsCommandListJRL::SetRenderDepthBounds() {
    // The test belongs to the pipeline and the bounds to the list. With the test off, the range 0
    // to 1 lets every depth pass and undoes bounds sent for an earlier pipeline.
    if (m_state.graphicsPipeline->Static().depthStencil.depthBoundsTestEnabled)
        JRO().setDepthTestMinBound(m_state.minDepthBound, m_state.maxDepthBound);
    else
        JRO().setDepthTestMinBound(0, 1);
}

VLMComputePipelineState* D3D12GraphicsCommandListJRL::SetComputeState(bool indirectVariant) {
    if (!Usable(m_state.computePipeline))
        return nullptr;
    // The flag is taken on the left of the test, so it is cleared whichever reason applies. With
    // the operands swapped, a switch to the indirect variant would leave it set and send the
    // pipeline twice.
    if (m_state.computeDirty.Take(ComputeGroup::Pipeline) || (indirectVariant && !m_state.indirectComputeVariant))
        SetComputePSO(indirectVariant);
    if (m_state.computeDirty.Take(ComputeGroup::Bindings))
        SetComputeBindings();
    // Tested again because compiling the variant may have turned the pipeline into one that does
    // nothing.
    return Usable(m_state.computePipeline);
}

void D3D12GraphicsCommandListJRL::SetComputePSO(bool indirectVariant) {
    m_state.indirectComputeVariant = indirectVariant;
    // When compiling fails nothing is sent, and the encoder keeps the pipeline it had.
    if (ZRLComputePipelineState* variant = m_state.computePipeline->CompilePipeline(indirectVariant))
        JRO().setComputePipelineState(variant, m_state.computePipeline->ThreadgroupSize());
}

void D3D12GraphicsCommandListJRL::SetComputeBindings() {
    JRO().setAddress(Root(PipelineKind::Compute).Memory().gpuAddress, binding::kArguments, JRLBindPoint::Compute);
}

void D3D12GraphicsCommandListJRL::CountWork(const VLMPipelineState& pipeline, std::optional<VLMStat> stat,
                                            uint32_t amount) {
    if (stat)
        Count(*stat, amount);
    // Comes on top of the first counter, so a dispatch that uses ray queries raises two.
    if (pipeline.UsesRayQuery())
        Count(VLMStat::RayQueries, amount);
}

// A draw that is emulated for its stream output alone has no counter.
std::optional<VLMStat> D3D12GraphicsCommandListJRL::DrawStat(const VLMGraphicsPipelineState& pipeline) {
    const auto& state = pipeline.Static();
    if (!IsEmulated(pipeline))
        return state.applicationMeshPipeline ? VLMStat::MeshDispatches : VLMStat::Draws;
    // Tested first, because a pipeline can have both tessellation and geometry emulation, and that
    // pair has its own counter.
    if (state.tessellation)
        return state.geometryEmulation ? VLMStat::GeometryTessellationDraws : VLMStat::TessellationDraws;
    // The explicit optional gives both branches of the conditional a common type.
    return state.geometryEmulation ? std::optional(VLMStat::GeometryDraws) : std::nullopt;
}

// Null for a pipeline that cannot take that kind of draw.
VLMGraphicsPipelineState* D3D12GraphicsCommandListJRL::PrepareDraw(bool meshDispatch) {
    VLMGraphicsPipelineState* pipeline = SetRenderState();
    // A plain draw needs a pipeline without the program's own mesh shaders, and DispatchMesh needs
    // one with them. A mismatch drops the draw before it is counted.
    if (!pipeline || pipeline->Static().applicationMeshPipeline != meshDispatch)
        return nullptr;
    CountWork(*pipeline, DrawStat(*pipeline));
    // The draw about to be recorded reads this block's memory, at the address that
    // SetRenderBindings has bound.
    Root(PipelineKind::Graphics).MarkUsed();
    return pipeline;
}

void D3D12GraphicsCommandListJRL::DrawInstanced(UINT vertexCount, UINT instanceCount, UINT firstVertex,
                                                UINT firstInstance) {
    const VLMGraphicsPipelineState* pipeline = PrepareDraw(false);
    if (!pipeline)
        return;
    // The encoder takes the first vertex ahead of the counts, unlike the D3D12 call.
    if (!pipeline->IsEmulationMode())
        return JRO().drawPrimitivesWithVertexStart(firstVertex, vertexCount, instanceCount, firstInstance);

    const D3D12_DRAW_ARGUMENTS arguments{vertexCount, instanceCount, firstVertex, firstInstance};
    // The shaders read the full arguments from memory, while the two counts go along to size the
    // grid of object threadgroups.
    DrawWithMeshPipeline(IndexBufferFormat::None, arguments, vertexCount, instanceCount);
}

void D3D12GraphicsCommandListJRL::DrawIndexedInstanced(UINT indexCount, UINT instanceCount, UINT firstIndex,
                                                       INT baseVertex, UINT firstInstance) {
    const VLMGraphicsPipelineState* pipeline = PrepareDraw(false);
    if (!pipeline)
        return;
    if (!pipeline->IsEmulationMode())
        return JRO().drawIndexedPrimitivesWithIndexCount(indexCount, firstIndex, instanceCount, baseVertex,
                                                         firstInstance);

    const D3D12_DRAW_INDEXED_ARGUMENTS arguments{indexCount, instanceCount, firstIndex, baseVertex, firstInstance};
    // The emulation shaders fetch indices by address, so a draw without an index buffer is
    // dropped.
    if (m_state.indexBufferAddress)
        DrawWithMeshPipeline(m_state.indexFormat, arguments, indexCount, instanceCount);
}

void D3D12GraphicsCommandListJRL::DispatchMesh(UINT x, UINT y, UINT z) {
    if (PrepareDraw(true))
        JRO().drawMeshThreadgroups({x, y, z});
}

void D3D12GraphicsCommandListJRL::Dispatch(UINT x, UINT y, UINT z) {
    const VLMComputePipelineState* pipeline = SetComputeState();
    if (!pipeline)
        return;
    CountWork(*pipeline, VLMStat::Dispatches);
    Root(PipelineKind::Compute).MarkUsed();

    ZRLSize threadgroups{x, y, z};
    if (pipeline->DetectedKind() == IRComputeShaderKind::PersistentThreads && VLMDevice::NaniteWgCountOverride) {
        VLM_UNSUPPORTED("Detected Nanite shader that relies on persistent thread");
        // Replaces the program's counts altogether. It takes both the detected kind and the device
        // setting.
        threadgroups = VLMComputePipelineState::kPersistentDispatchSize;
    }
    JRO().dispatchThreadgroups(threadgroups);

    if (pipeline->DetectedKind() == IRComputeShaderKind::ClearWithoutBarrier &&
        VLMDetectApplication().engineID == EngineID::Win64Shipping) {
        VLM_UNSUPPORTED("Detected ClearShader shader missing UAV barrier");
        constexpr JRLBarrierScope kComputeWrites{JRLStage::Compute, JRLSemantic::ShaderResource, JRLAccess::Write};
        // Recorded after the dispatch, so that compute writes which follow wait for its writes. It
        // orders writes against writes and nothing else.
        JRO().globalBarrier({kComputeWrites, kComputeWrites});
    }
}

template <class Arguments>
void D3D12GraphicsCommandListJRL::DrawWithMeshPipeline(IndexBufferFormat indexFormat, const Arguments& arguments,
                                                       uint32_t vertexCount, uint32_t instanceCount) {
    // Sized for the indexed form whichever one is stored: 20 bytes, against 16 for the plain form.
    // A shader that reads the longer layout stays inside the block.
    const TransientAllocation block = Backing().AllocateTransientMemory(sizeof(D3D12_DRAW_INDEXED_ARGUMENTS));
    *block.As<Arguments>() = arguments;
    JRO().setAddress(block.gpuAddress, binding::kDrawArguments, kMeshStages);
    const DrawPrimitivesUniforms uniforms = BindEmulationUniforms(indexFormat);
    // Has to come before the draw, and runs a helper that replaces the pipeline and then sets it
    // again.
    if (WritesStreamOutput())
        SnapshotStreamOutputCounters();

    const uint32_t groups =
        ObjectThreadgroupCount(vertexCount, uniforms.primitiveType, uniforms.verticesPerObjectThreadgroup);
    // One row of object threadgroups per instance: 5 groups and 3 instances make a grid of 5 by 3,
    // or 15 in all. For an indexed draw the vertex count is the number of indices.
    JRO().drawMeshThreadgroups({groups, instanceCount, 1});
}

DrawPrimitivesUniforms D3D12GraphicsCommandListJRL::EmulationUniforms(IndexBufferFormat indexFormat) const {
    // Reads the current pipeline, topology and index buffer address, so the result is good until
    // one of them changes.
    return CreateUniformsForGeometryPipeline(&Device(), indexFormat, *m_state.graphicsPipeline, PrimitiveType(),
                                             m_state.indexBufferAddress);
}

DrawPrimitivesUniforms D3D12GraphicsCommandListJRL::BindEmulationUniforms(IndexBufferFormat indexFormat) {
    const DrawPrimitivesUniforms uniforms = EmulationUniforms(indexFormat);
    // Fresh memory for each draw, since the GPU reads it after later draws have been recorded. The
    // uniforms are returned as well, because the caller needs them on the CPU to count the groups.
    const TransientAllocation block = Backing().AllocateTransientMemory(sizeof uniforms);
    *block.As<DrawPrimitivesUniforms>() = uniforms;
    JRO().setAddress(block.gpuAddress, binding::kDrawUniforms, kMeshStages);
    return uniforms;
}

bool D3D12GraphicsCommandListJRL::WritesStreamOutput() const {
    // Both are needed: a pipeline that declares stream output, and targets bound to receive it.
    return m_state.graphicsPipeline->Static().streamOutput && m_state.streamOutputBound;
}

// A draw appends behind the filled sizes as they were when it began, while it raises the real ones.
void D3D12GraphicsCommandListJRL::SnapshotStreamOutputCounters() {
    const ZRLGPUAddress counters = Backing().AllocateTransientMemory(sizeof(StreamOutputCounters)).gpuAddress;
    // Bound to the vertex stage for the helper that fills the snapshot, and to the mesh stage for
    // the draw that reads it.
    JRO().setAddress(counters, binding::kStreamOutputCounters, JRLBindPoint::Vertex | JRLBindPoint::Mesh);
    JRO().barrierAfterStages(JRLStage::Vertex, JRLStage::Vertex);
    RunVertexHelper(Device().Helpers().RenderPipeline(Helper::copyStreamOutputCounters), 1);
}

// Within the render pass, ahead of the draws that follow.
void D3D12GraphicsCommandListJRL::RunVertexHelper(ZRLRenderPipelineState* helper, uint32_t threadCount) {
    if (!helper)
        return;
    JRO().setRenderPipelineState(helper, 1);
    // As points, each vertex stands alone, so the number of vertices equals the number of threads
    // wanted.
    JRO().setPrimitiveTopology(ZRLPrimitiveType::Point);
    JRO().drawPrimitivesWithVertexStart(0, threadCount, 1, 0);
    JRO().barrierAfterStages(JRLStage::Vertex, JRLStage::Vertex);
    JRO().setPrimitiveTopology(PrimitiveType());
    // Set again at once rather than marked dirty, because SetRenderState has already run for the
    // draw that follows. The recorded variant kind is passed back, so an indirect draw keeps its
    // indirect pipeline.
    SetRenderPSO(m_state.indirectRenderVariant);
}
