// Draws with geometry shaders, tessellation or stream output, which the GPU runs as object and mesh stages.

#include "boundary/log.h"
#include "encoding/draws.h"
#include "encoding/helper_draws.h"
#include "shaders/emulation.h"

#include <algorithm>
#include <cstring>

namespace {

// Both stages read the draw's arguments and uniforms, so whatever is bound for one has to be bound
// for the other.
constexpr ZRLStage kEmulationStages[] = {ZRLStage::Object, ZRLStage::Mesh};

// Lists and strips give the same result, since a geometry shader receives single primitives in
// either case.
IRInputPrimitive InputPrimitiveOf(ZRLPrimitiveType type) {
    switch (type) {
    case ZRLPrimitiveType::Point: return IRInputPrimitive::Point;
    case ZRLPrimitiveType::Line:
    case ZRLPrimitiveType::LineStrip: return IRInputPrimitive::Line;
    case ZRLPrimitiveType::LineAdjacency:
    case ZRLPrimitiveType::LineStripAdjacency: return IRInputPrimitive::LineAdjacency;
    case ZRLPrimitiveType::TriangleAdjacency: return IRInputPrimitive::TriangleAdjacency;
    // Whatever is not named above counts as a triangle.
    default: return IRInputPrimitive::Triangle;
    }
}

// Only the stream-output case returns false and drops the draw. A mismatch with the geometry
// shader's input is logged, and the draw goes ahead.
bool ValidateDrawWithMeshPipeline(const RenderState& state) {
    const auto& pipeline = state.pipeline->Static();
    if (pipeline.streamOutput && pipeline.stripCut &&
        ZRLPrimitiveTypeExtendedPrimitiveVertexOverlap(state.primitiveType) != 0) {
        VLM_UNSUPPORTED("Skipping draw call using streamout & strip primitive & cut index.");
        return false;
    }
    const IRInputPrimitive expected = pipeline.geometrySizing.inputPrimitive;
    // Under tessellation the geometry shader receives what the tessellator puts out, so the bound
    // topology says nothing about its input.
    if (pipeline.geometryEmulation && !pipeline.tessellation && expected != IRInputPrimitive::Undefined &&
        expected != InputPrimitiveOf(state.primitiveType))
        VLM_ERROR("Current input primitive doesn't match geometry shader input primitive ");
    return true;
}

// A pipeline that is emulated for stream output alone falls under none of the three draw
// statistics, but its ray queries are still counted.
void CountEmulatedDraws(VLMCommandEncoder& encoder, uint32_t count) {
    const VLMGraphicsPipelineState& pipeline = *encoder.GetRenderState().pipeline;
    const bool geometry = pipeline.Static().geometryEmulation, tessellation = pipeline.Static().tessellation;
    if (geometry || tessellation)
        encoder.Count(!geometry      ? VLMStat::TessellationDraws
                      : tessellation ? VLMStat::GeometryTessellationDraws
                                     : VLMStat::GeometryDraws,
                      count);
    if (pipeline.UsesRayQuery())
        encoder.Count(VLMStat::RayQueries, count);
}

// The shaders read the arguments in the layout of an indirect draw.
void DrawEmulated(VLMCommandEncoder& encoder, IndirectCommandType action, uint32_t vertexCount, uint32_t instanceCount,
                  const void* arguments) {
    RenderState& state = encoder.GetRenderState();
    if (!ValidateDrawWithMeshPipeline(state))
        return;
    // Without mesh shaders, a render pass takes a limited number of emulated draws. The flush must
    // come before PrepareDraw, as it would end the pass that PrepareDraw returns.
    if (!VLMDevice::SupportMeshShaders && state.emulatedDrawCount >= VLMDevice::GetMaxMeshShaderDrawCalls())
        encoder.FlushEncoders(EncoderType::Render);
    CountEmulatedDraws(encoder, 1);

    ZRLRenderCommandEncoder* const pass = PrepareDraw(encoder);
    if (!pass)
        return;
    ++state.emulatedDrawCount;

    const EmulatedDraw draw(encoder, action);
    // The block has the indexed layout's size for either action. A plain draw has four fields
    // against the five of an indexed one, so its tail stays zero.
    std::array<std::byte, sizeof(ZRLDrawIndexedPrimitivesIndirectArguments)> block{};
    std::memcpy(block.data(), arguments, IndirectArgumentSize(action));
    for (ZRLStage stage : kEmulationStages)
        pass->setBytes(stage, block.data(), block.size(), binding::kDrawArguments);
    draw.BindUniforms(*pass);

    const uint32_t threadgroups =
        ObjectThreadgroupCount(vertexCount, state.primitiveType, draw.Uniforms().verticesPerObjectThreadgroup);
    // Returning before the counters are bound leaves the resetFilledSize flags set, so a reset
    // still reaches the next draw that writes something.
    if (threadgroups == 0)
        return;
    draw.BindStreamOutputCounters(*pass);
    // The grid is as wide as one instance needs and as high as there are instances: 5 threadgroups
    // and 3 instances launch 15.
    pass->drawMeshThreadgroups({threadgroups, instanceCount, 1}, draw.ObjectThreads(), draw.MeshThreads());
    NoteMeshWork(encoder);
}

} // namespace

EmulatedDraw::EmulatedDraw(VLMCommandEncoder& encoder, IndirectCommandType action) : m_encoder(encoder) {
    const RenderState& state = encoder.GetRenderState();
    // A non-indexed draw reports no index format, even while an index buffer is still bound.
    const IndexBufferFormat format =
        action == IndirectCommandType::DrawIndexed ? state.indexBuffer.Format() : IndexBufferFormat::None;
    m_uniforms = CreateUniformsForGeometryPipeline(&encoder.Device(), format, *state.pipeline, state.primitiveType,
                                                   state.indexBuffer.address);
    // Only the widths are calculated; heights and depths keep the 1 of their initialisers.
    uint32_t objectThreads = 1, meshThreads = 1;
    CalculateThreadgroupSizeForTessellationAndGeometry(&encoder.Device(), *state.pipeline, state.primitiveType,
                                                       m_uniforms, objectThreads, meshThreads);
    m_objectThreads.width = objectThreads;
    m_meshThreads.width = meshThreads;
}

// Needed once before a series of draws, because the uniforms depend on the pipeline and topology
// and not on the single draw.
void EmulatedDraw::BindUniforms(ZRLRenderCommandEncoder& pass) const {
    for (ZRLStage stage : kEmulationStages)
        pass.setBytes(stage, &m_uniforms, sizeof m_uniforms, binding::kDrawUniforms);
}

// Must run anew for each draw, since the draw before it may have moved the end of the data. It can
// switch pipelines on the pass, and restores the application's before returning.
void EmulatedDraw::BindStreamOutputCounters(ZRLRenderCommandEncoder& pass) const {
    RenderState& state = m_encoder.GetRenderState();
    if (!state.pipeline->Static().streamOutput)
        return;
    m_encoder.RequestRenderVertexBarrier();

    // A target that starts afresh has no size to copy.
    StreamOutputTargets appended = state.streamOutput;
    for (uint32_t slot = 0; slot < kMaxStreamOutputTargets; ++slot) {
        // The exchange clears the flag, so a reset holds for one draw and later ones append. Only
        // the local copy loses its address; the state keeps it for those later draws.
        if (std::exchange(state.resetFilledSize[slot], false))
            appended.filledSizeAddresses[slot] = 0;
    }
    ZRLRenderPipelineState* const copy = m_encoder.Device().Helpers().RenderPipeline(Helper::copyStreamOutputCounters);
    // With no size to copy, zeros bound inline do the job, without a helper draw and its barriers.
    // The same happens when the helper pipeline is unavailable.
    if (!copy || std::ranges::count(appended.filledSizeAddresses, 0u) == kMaxStreamOutputTargets) {
        constexpr StreamOutputCounters kZero{};
        pass.setBytes(ZRLStage::Mesh, &kZero, sizeof kZero, binding::kStreamOutputCounters);
        return;
    }

    const TransientAllocation counters = m_encoder.AllocateTransientMemory(sizeof(StreamOutputCounters));
    m_encoder.UpdateResourceUsage(EncoderType::Render);
    pass.setRenderPipelineState(copy);
    pass.setBytes(ZRLStage::Vertex, &appended, sizeof appended, binding::kStreamOutputTargets);
    pass.setBuffer(ZRLStage::Vertex, counters.buffer, counters.offset, binding::kStreamOutputCounters);
    // The copy has to wait for the mesh stages of earlier draws, which advance the sizes; the
    // second barrier then makes the coming mesh stage wait for the copy.
    pass.memoryBarrierWithScope(ZRLBarrierScope::Buffers, ZRLStage::Mesh, ZRLStage::Vertex);
    RunVertexThreads(pass, 1);
    pass.memoryBarrierWithScope(ZRLBarrierScope::Buffers, ZRLStage::Vertex, ZRLStage::Mesh);
    pass.setBuffer(ZRLStage::Mesh, counters.buffer, counters.offset, binding::kStreamOutputCounters);
    RestoreRenderPipeline(m_encoder);
    NoteMeshWork(m_encoder);
}

// The caller has bound the uniforms and has placed a barrier behind the work that fills `grid`.
// The shaders still read the application's own arguments; `grid` only says how many threadgroups
// to launch.
void EmulatedDraw::DrawIndirect(ZRLRenderCommandEncoder& pass, ZRLBuffer* arguments, uint64_t offset,
                                const TransientAllocation& grid) const {
    BindStreamOutputCounters(pass);
    for (ZRLStage stage : kEmulationStages)
        pass.setBuffer(stage, arguments, offset, binding::kDrawArguments);
    pass.drawMeshThreadgroupsWithIndirectBuffer(grid.buffer, grid.offset, m_objectThreads, m_meshThreads);
}

void DrawWithMeshPipeline(VLMCommandEncoder& encoder, const ZRLDrawPrimitivesIndirectArguments& draw) {
    DrawEmulated(encoder, IndirectCommandType::Draw, draw.vertexCount, draw.instanceCount, &draw);
}

// The index count stands in for the vertex count, as an indexed draw consumes one index for each
// vertex it processes.
void DrawWithMeshPipeline(VLMCommandEncoder& encoder, const ZRLDrawIndexedPrimitivesIndirectArguments& draw) {
    DrawEmulated(encoder, IndirectCommandType::DrawIndexed, draw.indexCount, draw.instanceCount, &draw);
}

// A vertex-stage helper first turns each command into an object threadgroup grid, within the same
// render pass; then one indirect mesh draw is encoded for each command.
void DrawWithMeshPipelineIndirect(VLMCommandEncoder& encoder, IndirectCommandType action, uint32_t count,
                                  uint32_t stride, ZRLBuffer* arguments, uint64_t offset) {
    constexpr uint64_t kGridSize = sizeof(ZRLDispatchThreadgroupsIndirectArguments);
    constexpr uint32_t kFirst = helper::kFirstRenderIndex;

    ZRLRenderPipelineState* const convert =
        encoder.Device().Helpers().RenderPipeline(Helper::convertDrawPrimitivesToDrawMeshes);
    const TransientAllocation grids = encoder.AllocateTransientMemory(count * kGridSize);
    if (!convert || !grids)
        return;
    // Without mesh shaders, the batch starts in a new render pass whatever has been drawn before.
    if (!VLMDevice::SupportMeshShaders)
        encoder.FlushEncoders(EncoderType::Render);
    CountEmulatedDraws(encoder, count);
    ZRLRenderCommandEncoder* const pass = PrepareDraw(encoder);
    if (!pass)
        return;
    encoder.UpdateResourceUsage(EncoderType::Render);

    const EmulatedDraw draw(encoder, action);
    const helper::DrawConversion conversion{stride, count};
    pass->setRenderPipelineState(convert);
    pass->setBytes(ZRLStage::Vertex, &draw.Uniforms(), sizeof draw.Uniforms(), kFirst);
    pass->setBuffer(ZRLStage::Vertex, arguments, offset, kFirst + 1);
    pass->setBytes(ZRLStage::Vertex, &conversion, sizeof conversion, kFirst + 2);
    pass->setBuffer(ZRLStage::Vertex, grids.buffer, grids.offset, kFirst + 3);
    RunVertexThreads(*pass, count);
    // The grids must be complete before the object stage is launched from them.
    pass->memoryBarrierWithScope(ZRLBarrierScope::Buffers, ZRLStage::Vertex, ZRLStage::Object);
    // Has to precede the draws below, which would otherwise run with the conversion pipeline.
    RestoreRenderPipeline(encoder);

    draw.BindUniforms(*pass);
    // The application's arguments keep their stride, while the grids lie packed: at a stride of
    // 32, command 3 reads its arguments 96 bytes in and its grid at 3 * kGridSize.
    for (uint64_t i = 0; i < count; ++i)
        draw.DrawIndirect(*pass, arguments, offset + i * stride, grids.Advanced(i * kGridSize));
    NoteMeshWork(encoder);
}
