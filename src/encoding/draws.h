#pragma once

// The ways of drawing and dispatching that several decoders share.

#include "encoding/command_encoder.h"

// The open pass, ready for the application's work. Null when there is no pipeline to do that with.
ZRLRenderCommandEncoder* PrepareDraw(VLMCommandEncoder&);
ZRLComputeCommandEncoder* PrepareDispatch(VLMCommandEncoder&);

// Draws or dispatches `count` commands whose arguments lie `stride` bytes apart. Not for ray dispatches.
void DrawOrDispatchIndirect(VLMCommandEncoder&, IndirectCommandType, uint32_t count, uint32_t stride, ZRLBuffer*,
                            uint64_t offset);

// One draw or mesh dispatch on a prepared pass, with a pipeline that is not emulated.
void DrawIndirect(ZRLRenderCommandEncoder&, const RenderState&, IndirectCommandType, ZRLBuffer*, uint64_t offset);

// Whether the pipeline is of the kind that the action needs: a mesh pipeline for a mesh dispatch, and only for that.
inline bool SuitsAction(const VLMGraphicsPipelineState& pipeline, IndirectCommandType action) {
    return pipeline.Static().applicationMeshPipeline == (action == IndirectCommandType::DispatchMesh);
}

// For an indirect mesh dispatch: all zero without an amplification shader.
inline ZRLSize ObjectThreadsOf(const VLMGraphicsPipelineState& pipeline) {
    return pipeline.HasStage(D3DShaderStage::Amplification) ? pipeline.AmplificationThreadgroupSize() : ZRLSize{};
}

// How many commands, at most `limit`, have their `size` bytes within the buffer.
uint32_t CommandsThatFit(const ZRLBuffer*, uint64_t offset, uint32_t stride, uint32_t size, uint32_t limit);

// GPUs without mesh stages of their own need a synchronisation point behind a pass that uses them.
void NoteMeshWork(VLMCommandEncoder&);

// What a draw with the current, emulated pipeline needs besides its arguments.
class EmulatedDraw {
public:
    EmulatedDraw(VLMCommandEncoder&, IndirectCommandType action);

    const DrawPrimitivesUniforms& Uniforms() const { return m_uniforms; }
    const ZRLSize& ObjectThreads() const { return m_objectThreads; }
    const ZRLSize& MeshThreads() const { return m_meshThreads; }

    void BindUniforms(ZRLRenderCommandEncoder&) const;

    // Tells the mesh stage where in the stream-output targets the next draw begins.
    void BindStreamOutputCounters(ZRLRenderCommandEncoder&) const;

    // The application's arguments have been converted into a number of object threadgroups at `grid`.
    void DrawIndirect(ZRLRenderCommandEncoder&, ZRLBuffer* arguments, uint64_t offset,
                      const TransientAllocation& grid) const;

private:
    VLMCommandEncoder& m_encoder;
    DrawPrimitivesUniforms m_uniforms;
    ZRLSize m_objectThreads{1, 1, 1}, m_meshThreads{1, 1, 1};
};

void DrawWithMeshPipeline(VLMCommandEncoder&, const ZRLDrawPrimitivesIndirectArguments&);
void DrawWithMeshPipeline(VLMCommandEncoder&, const ZRLDrawIndexedPrimitivesIndirectArguments&);
void DrawWithMeshPipelineIndirect(VLMCommandEncoder&, IndirectCommandType action, uint32_t count, uint32_t stride,
                                  ZRLBuffer*, uint64_t offset);

// Puts the application's pipeline back after a helper's.
inline void RestoreRenderPipeline(VLMCommandEncoder& encoder) {
    encoder.GetRenderState().dirty |= RenderDirty::CurrentPipeline;
    encoder.SetRenderState();
}

inline void CountWork(VLMCommandEncoder& encoder, VLMStat stat, const VLMPipelineState& pipeline, uint32_t count = 1) {
    encoder.Count(stat, count);
    if (pipeline.UsesRayQuery())
        encoder.Count(VLMStat::RayQueries, count);
}
