// The sizes of the emulation of geometry, tessellation and stream output: those settled once for a pipeline, and those
// of each draw.

#include "shaders/emulation.h"

#include "boundary/arithmetic.h"
#include "core/switches.h"
#include "shaders/graphics_pipeline_state.h"
#include "shaders/pipeline_stages_cache.h"
#include "shaders/stage_result.h"
#include "shaders/tessellation.h"

#include <cmath>

namespace {

using StaticGraphicsState = VLMGraphicsPipelineState::StaticGraphicsState;

// What the converter's functions leave of payload memory for the vertices themselves.
constexpr uint32_t kGeometryPayloadBytes = 15724;
constexpr uint32_t kStripCutPayloadBytes = 512; // more, when there are no cuts to note
constexpr uint32_t kVertexPayloadBytes = 15232; // of patches, and of vertices passed through

constexpr uint32_t kPassThroughPayloadLength = 16256;
constexpr uint32_t kObjectMemoryOverhead = 128, kObjectMemoryAlignment = 16;
constexpr uint32_t kMaxVerticesPerPrimitive = 6;

// A quotient of 0 is how the callers learn that nothing fits, so a divisor of 0 gives the same
// answer instead of a fault.
uint32_t QuotientOrZero(uint32_t dividend, uint32_t divisor) {
    return divisor ? dividend / divisor : 0;
}

// Unsigned subtraction would wrap to a huge count here.
uint32_t DifferenceOrZero(uint32_t minuend, uint32_t subtrahend) {
    return minuend > subtrahend ? minuend - subtrahend : 0;
}

// With both stages present the geometry function is the one that runs as the mesh function, so its
// thread count holds and not the domain shader's. The geometry sizing must be settled before this
// is called.
uint32_t TessellationMeshThreads(const StaticGraphicsState& state) {
    return state.geometryEmulation ? state.geometrySizing.meshThreads : state.tessellationSizing.domainMeshThreads;
}

// The primitives that one mesh threadgroup makes of a strip with a vertex for each thread.
uint32_t TessellationOutputLimit(const StaticGraphicsState& state) {
    // With 32 threads, a strip of 32 vertices makes 31 lines or 30 triangles, and as points it
    // makes 32.
    switch (state.tessellationSizing.outputPrimitive) {
    case IRTessellatorOutputPrimitive::Line: return DifferenceOrZero(TessellationMeshThreads(state), 1);
    case IRTessellatorOutputPrimitive::TriangleCW:
    case IRTessellatorOutputPrimitive::TriangleCCW: return DifferenceOrZero(TessellationMeshThreads(state), 2);
    default: return TessellationMeshThreads(state);
    }
}

// The strip vertices of a patch with all its factors at `factor`: a core of rings, and a stitch along each side.
uint32_t VerticesPerPatch(IRTessellatorDomain domain, uint32_t factor) {
    // As many lines as the factor, each with one vertex more than it has segments: a factor of 4
    // gives 4 x 5 = 20.
    if (domain == IRTessellatorDomain::Isoline)
        return factor * (factor + 1);

    const bool triangle = domain == IRTessellatorDomain::Triangle;
    const uint32_t sides = triangle ? 3 : 4;
    // An undivided patch is a single triangle or quad, with no rings or stitches.
    if (factor <= 1)
        return sides;

    // The innermost ring's vertices, and how many more the next has; each further ring grows by four a side.
    struct Rings {
        uint32_t innermost, linear;
    };
    const bool odd = factor % 2;
    const Rings shape = triangle ? (odd ? Rings{3, 13} : Rings{9, 19}) : (odd ? Rings{4, 17} : Rings{17, 25});
    // A triangle at factor 5 has 3 - 1 = 2 rings, and its core is (6 x 1 + 13) x 1 + 3 = 22
    // vertices. At factor 2 there are no rings, and the core must be 0 without evaluating rings -
    // 1, which would wrap.
    const uint32_t rings = DivideRoundingUp(factor, 2u) - 1;
    const uint32_t core = rings ? (2 * sides * (rings - 1) + shape.linear) * (rings - 1) + shape.innermost : 0;
    return core + sides * ST::StitchVertexCount(factor);
}

// Everything comes from the pipeline's sizing, and the draw's primitive type plays no part. With 4
// patches of 3 control points, an object threadgroup takes 12 vertices.
void SizeTessellatedDraw(DrawPrimitivesUniforms& uniforms, const StaticGraphicsState& state) {
    const auto& tessellation = state.tessellationSizing;
    uniforms.meshThreads = TessellationMeshThreads(state);
    uniforms.outputLimit = TessellationOutputLimit(state);
    uniforms.instanceCount = state.geometryEmulation ? state.geometrySizing.instanceCount : 1;
    uniforms.primitivesPerObjectThreadgroup = tessellation.patchesPerObjectThreadgroup;
    uniforms.verticesPerObjectThreadgroup =
        tessellation.patchesPerObjectThreadgroup * tessellation.hullInputControlPoints;
    uniforms.threadsPerPatch = tessellation.hullThreadsPerPatch;
    uniforms.controlPointsPerPatch = tessellation.hullInputControlPoints;
}

// For vertices of 64 bytes, three to a primitive and without strip cuts, the payload holds 16236 /
// 64 = 253, rounded down to 252. If the thread limit allows that many, a list gets 84 primitives
// and 252 vertices. A strip with an overlap of 2 gets 250 of each, and the 2 shared vertices are
// added when the threads are counted.
void SizeGeometryDraw(DrawPrimitivesUniforms& uniforms, const StaticGraphicsState& state) {
    const uint32_t vertices = ZRLPrimitiveTypeExtendedVertexCount(uniforms.primitiveType);
    const uint32_t overlap = ZRLPrimitiveTypeExtendedPrimitiveVertexOverlap(uniforms.primitiveType);
    const uint32_t budget = state.geometrySizing.meshThreads * kMaxThreadgroupsPerMeshGrid;
    const uint32_t room =
        std::min(CalculateMaxVerticesInPayloadMemory(vertices, state.vertexOutputSize, state.stripCut),
                 VLMSwitches::GetMaxThreadsPerObjectShaderThreadgroup());

    // In a strip every further vertex makes a primitive.
    const uint32_t primitives = std::min(budget, overlap ? room - overlap : QuotientOrZero(room, vertices));
    uniforms.primitivesPerObjectThreadgroup = primitives;
    // For a strip this is how far one threadgroup advances through the draw, not how many vertices
    // it reads.
    uniforms.verticesPerObjectThreadgroup = overlap ? primitives : primitives * vertices;
    uniforms.meshThreads = uniforms.outputLimit = state.geometrySizing.meshThreads;
    uniforms.instanceCount = state.geometrySizing.instanceCount;
}

void SizePassThroughDraw(DrawPrimitivesUniforms& uniforms, const StaticGraphicsState& state) {
    const uint32_t vertices = ZRLPrimitiveTypeExtendedVertexCount(uniforms.primitiveType);
    const uint32_t overlap = ZRLPrimitiveTypeExtendedPrimitiveVertexOverlap(uniforms.primitiveType);

    // A strip's threadgroup has threads for the vertices that it shares with the next one, too.
    uint32_t room = VLMSwitches::GetMaxThreadsPerObjectShaderThreadgroup() - overlap;
    // Vertices without output take no payload, so only the thread limit applies to them, and the
    // division by 0 is avoided.
    if (state.vertexOutputSize)
        room = std::min(room, kVertexPayloadBytes / state.vertexOutputSize);

    const uint32_t primitives = QuotientOrZero(room, vertices);
    uniforms.primitivesPerObjectThreadgroup = primitives;
    uniforms.verticesPerObjectThreadgroup = primitives * vertices;
    uniforms.meshThreads = uniforms.outputLimit = state.vertexPassThroughMeshThreads;
    uniforms.threadsPerPatch = 1;
    uniforms.instanceCount = 1;
    uniforms.controlPointsPerPatch = 1;
}

} // namespace

// False when a size comes to 0, which draws would divide by.
bool VLMGraphicsPipelineState::InitEmulationSizing() {
    if (m_static.geometryEmulation) {
        const auto& geometry = m_stages->geometry->Info<IRGeometryInfo>();
        // The counts are tested after they are narrowed to 16 bits, so one that narrows to 0 is
        // refused too.
        m_static.geometrySizing = {uint16_t(geometry.instanceCount), uint16_t(geometry.meshThreads),
                                   geometry.inputPrimitive};
        if (m_static.geometrySizing.instanceCount == 0 || m_static.geometrySizing.meshThreads == 0)
            return false;
    }
    // Must follow the geometry sizing, which the tessellation budget reads and divides by, and
    // precede the payload length, which needs the number of patches.
    if (m_static.tessellation && !InitTessellationState())
        return false;
    if (PassesVerticesThrough() && m_static.vertexPassThroughMeshThreads == 0)
        return false;
    // Vertices of up to 2538 bytes pass, since six of them fit in 15232. This leaves room in the
    // payload for at least one whole primitive of six vertices, so the per-draw quotients do not
    // come to 0 for want of payload.
    if ((m_static.geometryEmulation || PassesVerticesThrough()) &&
        m_static.vertexOutputSize * kMaxVerticesPerPrimitive > kVertexPayloadBytes)
        return false;

    m_static.payloadMemoryLength = PayloadMemoryLength();
    return true;
}

// Halves the hull shader's maximum factor until at least one patch fits an object threadgroup.
bool VLMGraphicsPipelineState::InitTessellationState() {
    const auto& hull = m_stages->hull->Info<IRHullInfo>();
    TessellationSizing& sizing = m_static.tessellationSizing;
    sizing.hullThreadsPerPatch = hull.threadsPerPatch;
    sizing.hullInputControlPoints = hull.inputControlPoints;
    sizing.outputPrimitive = hull.outputPrimitive;
    sizing.domainMeshThreads = m_stages->domain->Info<IRDomainInfo>().meshThreads;
    // The thread count is a divisor below, and an infinite factor would stay infinite however
    // often it was halved, so the loop might never end.
    if (sizing.hullThreadsPerPatch == 0 || sizing.hullInputControlPoints == 0 || std::isinf(hull.maxTessellationFactor))
        return false;

    // The strip vertices that one object threadgroup may ask for. An output limit of 30 gives 30 x
    // 1024 = 30720.
    uint32_t vertexBudget = TessellationOutputLimit(m_static) * kMaxThreadgroupsPerMeshGrid;
    // Without mesh shaders the geometry instances share the budget. InitEmulationSizing has
    // already refused an instance count of 0.
    if (m_static.geometryEmulation && !VLMSwitches::SupportMeshShaders)
        vertexBudget /= m_static.geometrySizing.instanceCount;

    // The sum is taken in 64 bits so that large sizes do not wrap. Four control points of 64 bytes
    // and 100 bytes of patch data make 356, of which 42 fit in 15232.
    const uint64_t patchBytes =
        uint64_t(m_static.vertexOutputSize) * sizing.hullInputControlPoints + hull.dataSizePerPatch;
    // The last bound keeps patches times threads per patch within the object threadgroup's thread
    // limit. None of the three depends on the factor, so when this is 0 the halving below cannot
    // help and the pipeline is refused.
    const uint32_t patchLimit = std::min(
        {hull.maxPatchesPerObjectThreadgroup, uint32_t(kVertexPayloadBytes / std::max<uint64_t>(patchBytes, 1)),
         VLMSwitches::GetMaxThreadsPerObjectShaderThreadgroup() / sizing.hullThreadsPerPatch});

    float factor = hull.maxTessellationFactor;
    // The first pass runs whatever the factor, so a maximum of 1 is tried as well. From 64 the
    // tries go 64, 32, 16, 8, 4 and 2, and stop at the first that lets a patch fit.
    do {
        const ST::ClampedTessellationFactor clamped(ST::TessellationFactorType::Edge,
                                                    ST::TessellationPartitionMode(hull.partitioning), factor);
        const uint32_t vertices = VerticesPerPatch(hull.domain, clamped.integerFactor);
        // Stored before the halving, so that it is the factor the patch count was worked out for.
        // LoadTessellationFunctions later hands it to the hull function as its maximum.
        sizing.factor = factor;
        sizing.patchesPerObjectThreadgroup = std::min(QuotientOrZero(vertexBudget, vertices), patchLimit);
        factor *= 0.5f;
    } while (sizing.patchesPerObjectThreadgroup == 0 && factor > 1.0f);

    // 42 patches of 356 bytes take 14952, and with the overhead 15080, which is rounded up to
    // 15088.
    sizing.objectThreadgroupMemoryLength =
        AlignUp(patchBytes * sizing.patchesPerObjectThreadgroup + kObjectMemoryOverhead, kObjectMemoryAlignment);
    return sizing.patchesPerObjectThreadgroup != 0;
}

uint32_t VLMGraphicsPipelineState::PayloadMemoryLength() const {
    const PipelineStagesCacheValue& stages = *m_stages;
    // The two stages share one payload, so the larger size counts, and an absent stage counts as
    // 0.
    if (m_static.applicationMeshPipeline)
        return std::max(stages.mesh ? stages.mesh->Info<IRMeshInfo>().payloadSize : 0,
                        stages.amplification ? stages.amplification->Info<IRAmplificationInfo>().payloadSize : 0);
    // Tested before geometry, because in a pipeline with both the hull's object function fills the
    // payload.
    if (m_static.tessellation) {
        const auto& hull = stages.hull->Info<IRHullInfo>();
        return m_static.tessellationSizing.patchesPerObjectThreadgroup * hull.payloadSizePerPatch +
               hull.fixedPayloadSize;
    }
    if (m_static.geometryEmulation)
        return stages.geometry->Info<IRGeometryInfo>().payloadSize;
    return PassesVerticesThrough() ? kPassThroughPayloadLength : 0;
}

uint32_t CalculateMaxVerticesInPayloadMemory(uint32_t verticesPerPrimitive, uint32_t vertexSize, bool stripCut) {
    // Vertices without output are limited by their number alone, as there is no size to divide by.
    if (vertexSize == 0)
        return kMaxVerticesInPayload;
    const uint32_t bytes = kGeometryPayloadBytes + (stripCut ? 0 : kStripCutPayloadBytes);
    const uint32_t vertices = std::min(bytes / vertexSize, kMaxVerticesInPayload);
    return verticesPerPrimitive ? AlignDown(vertices, verticesPerPrimitive) : vertices;
}

DrawPrimitivesUniforms CreateUniformsForGeometryPipeline(VLMDevice*, IndexBufferFormat indexFormat,
                                                         const VLMGraphicsPipelineState& pipeline,
                                                         ZRLPrimitiveTypeExtended primitiveType,
                                                         ZRLGPUAddress indexBufferAddress) {
    DrawPrimitivesUniforms uniforms{
        .indexFormat = indexFormat, .primitiveType = primitiveType, .indexBufferAddress = indexBufferAddress};
    const StaticGraphicsState& state = pipeline.Static();
    // The order matters for a pipeline with both stages: the tessellated sizing already takes in
    // the geometry instances and mesh threads.
    if (state.tessellation)
        SizeTessellatedDraw(uniforms, state);
    else if (state.geometryEmulation)
        SizeGeometryDraw(uniforms, state);
    else if (pipeline.PassesVerticesThrough())
        SizePassThroughDraw(uniforms, state);
    return uniforms;
}

void CalculateThreadgroupSizeForTessellationAndGeometry(VLMDevice*, const VLMGraphicsPipelineState& pipeline,
                                                        ZRLPrimitiveTypeExtended primitiveType,
                                                        const DrawPrimitivesUniforms& uniforms, uint32_t& objectThreads,
                                                        uint32_t& meshThreads) {
    const StaticGraphicsState& state = pipeline.Static();
    if (state.tessellation) {
        // 4 patches with 3 threads each need 12 threads. The patch limit set with the pipeline
        // keeps this product within what a threadgroup may have.
        objectThreads = uniforms.primitivesPerObjectThreadgroup * state.tessellationSizing.hullThreadsPerPatch;
        meshThreads = TessellationMeshThreads(state);
    } else if (state.geometryEmulation || pipeline.PassesVerticesThrough()) {
        // The shared vertices come back in here: 250 strip vertices with an overlap of 2 need 252
        // threads. The uniforms must have been made for this same pipeline and primitive type.
        objectThreads =
            uniforms.verticesPerObjectThreadgroup + ZRLPrimitiveTypeExtendedPrimitiveVertexOverlap(primitiveType);
        meshThreads = state.geometryEmulation ? state.geometrySizing.meshThreads : state.vertexPassThroughMeshThreads;
    }
}
