// The construction of a graphics pipeline state: its description and reflections, turned into the GPU API's terms.

#include "shaders/graphics_pipeline_state.h"

#include "boundary/log.h"
#include "core/device.h"
#include "core/format_table.h"
#include "shaders/compiler.h"
#include "shaders/hashing.h"
#include "shaders/pipeline_stages_cache.h"
#include "shaders/stage_result.h"

#include <strings.h>

namespace {

using StencilFace = VLMGraphicsPipelineState::StencilFace;

// The three outcomes are exclusive: failOp applies when the stencil test itself fails, depthFailOp
// when stencil passes but depth fails, and passOp when both pass. InitDepthStencilState calls this
// for an enabled stencil test, so a disabled one keeps the default faces.
StencilFace ConvertStencilFace(const VLMStencilOpDesc& face) {
    return {
        .compare = ZRLCompareFunctionFromVLMComparisonFunc(face.func),
        .pass = ZRLStencilOperationFromVLMStencilOp(face.passOp),
        .depthFail = ZRLStencilOperationFromVLMStencilOp(face.depthFailOp),
        .stencilFail = ZRLStencilOperationFromVLMStencilOp(face.failOp),
    };
}

// InitRenderTargets calls this for targets that ask for blending and whose format is not an
// integer one. Other targets keep the attachment's defaults. The bool passed to the factor
// conversion separates the colour factors (false) from the alpha factors (true).
void EnableBlending(ZRLRenderPipelineColorAttachmentDescriptor& attachment, const VLMRenderTargetBlendDesc& blend) {
    attachment.blendingEnabled = true;
    attachment.sourceRGBBlendFactor = ZRLBlendFactorFromVLMBlend(blend.srcBlend, false);
    attachment.destinationRGBBlendFactor = ZRLBlendFactorFromVLMBlend(blend.destBlend, false);
    attachment.rgbBlendOperation = ZRLBlendOperationFromVLMBlendOperation(blend.blendOp);
    attachment.sourceAlphaBlendFactor = ZRLBlendFactorFromVLMBlend(blend.srcBlendAlpha, true);
    attachment.destinationAlphaBlendFactor = ZRLBlendFactorFromVLMBlend(blend.destBlendAlpha, true);
    attachment.alphaBlendOperation = ZRLBlendOperationFromVLMBlendOperation(blend.blendOpAlpha);
}

// Both triangle windings match the one triangle input, since a geometry shader's input type says
// nothing of winding. An input primitive other than point, line or triangle matches no output, and
// CheckStagesMatch then refuses the pipeline.
bool PrimitivesMatch(IRTessellatorOutputPrimitive output, IRInputPrimitive input) {
    switch (output) {
    case IRTessellatorOutputPrimitive::Point: return input == IRInputPrimitive::Point;
    case IRTessellatorOutputPrimitive::Line: return input == IRInputPrimitive::Line;
    case IRTessellatorOutputPrimitive::TriangleCW:
    case IRTessellatorOutputPrimitive::TriangleCCW: return input == IRInputPrimitive::Triangle;
    default: return false;
    }
}

// How the hull stage fails to fit the stages after it, as the log words it. Null when it fits.
const char* FindTessellationMismatch(const IRHullInfo& hull, const IRDomainInfo& domain,
                                     const IRGeometryInfo* geometry) {
    // Without a geometry stage the control point count decides alone. With one, the control point
    // size and the patch constant size are compared first, so when several things differ, the log
    // names the first in that order and the count comes last.
    const bool countsMatch = hull.outputControlPoints == domain.inputControlPoints;
    if (!geometry)
        return countsMatch ? nullptr : "Hull shader and domain shader control point counts don't match,";
    if (hull.outputControlPointSize != domain.inputControlPointSize)
        return "Hull shader outputs and domain shader control point size don't matchm";
    if (hull.patchConstantSize != domain.patchConstantSize)
        return "Hull shader outputs and domain shader patch constants size don't match,";
    return countsMatch ? nullptr : "Hull shader outputs and domain shader control point counts don't match,";
}

// Joins the semantic and its index into the form that the reflection uses: "TEXCOORD" with index 1
// looks for "TEXCOORD1". Case is ignored because HLSL semantics are case-insensitive. The result
// points into vertex.inputs and is null when the shader has no such input.
const IRVertexAttribute* FindInput(const IRVertexInfo& vertex, const char* semantic, uint32_t semanticIndex) {
    const std::string name = std::string(SemanticName(semantic)) + std::to_string(semanticIndex);
    const auto found = std::ranges::find_if(
        vertex.inputs, [&](const IRVertexAttribute& input) { return !strcasecmp(input.name.c_str(), name.c_str()); });
    return found != vertex.inputs.end() ? &*found : nullptr;
}

ZRLSize ThreadgroupSize(const IRMeshInfo& shader) {
    return {shader.threadgroupSize[0], shader.threadgroupSize[1], shader.threadgroupSize[2]};
}

} // namespace

// Runs in three steps: check the sample count, compile the stages and derive m_static from them,
// then fill in what encoders read and start the first GPU pipeline. A failure in the first two
// marks the object as a no-op and returns early, so reflections, rasterizer state and
// depth-stencil variants keep their defaults and GetZirelPipelineState gives null.
VLMGraphicsPipelineState::VLMGraphicsPipelineState(VLMDevice* device, const VLMGraphicsPipelineStateDesc& desc)
    : VLMPipelineState(device, Type::Graphics) {
    m_hash = ComputeHash(desc);
    if (!device->supportSampleCount(desc.sampleCount)) {
        VLM_UNSUPPORTED("Render PSO using %d MSAA samples not supported, marking PSO(%llu) as no-op",
                        int(desc.sampleCount), LoggedID());
        MarkNoOp();
        return;
    }

    // A described count of 0 is stored as 1, so code reading m_static gets a usable count.
    m_static.sampleCount = std::max(desc.sampleCount, 1u);
    m_stages = device->GetCompiler().CompileGraphicsPipelineStages(desc);
    // The order of the operands matters: InitStaticGraphicsState dereferences m_stages, so it must
    // not run when compilation returned null, and functions are not loaded for a state that was
    // refused.
    const bool compiled = m_stages && InitStaticGraphicsState(desc) && LoadFunctions();
    // Any one of these puts object and mesh stages in place of the vertex stage. The flags come
    // from InitStaticGraphicsState, so this has to follow it.
    m_emulationMode = m_static.applicationMeshPipeline || m_static.geometryEmulation || m_static.tessellation ||
                      m_static.streamOutput || VLMDevice::IsForceMeshShadersEnabled();
    if (!compiled) {
        VLM_ERROR("Failed to compile a pipeline, marking PSO(%llu) as no-op", LoggedID());
        MarkNoOp();
        return;
    }

    CopyReflections();
    InitRasterizerState(desc.rasterizer);
    if (device->GetAPI() == VLMDevice::API::D3D12)
        InitDepthStencilStateVariants();
    // Comes last because the variant is built from the members set above. The state is captured by
    // value, as desc belongs to the caller and may be gone when the lambda runs.
    CompileFirstVariant([this, state = DescribedDynamicState(desc.dsvFormat)] { GetRenderPipelineState(state); });
}

// The first variant's lambda holds this, so it has to finish before the members it uses are
// destroyed. Waiting in the base destructor would be too late, since this class's members are gone
// by then.
VLMGraphicsPipelineState::~VLMGraphicsPipelineState() {
    WaitForFirstVariant();
}

// True when stream output or forced mesh shaders are the sole reason for emulation mode. With
// geometry emulation, tessellation or an application mesh pipeline, the mesh stage has work of its
// own and the answer is false.
bool VLMGraphicsPipelineState::PassesVerticesThrough() const {
    return (m_static.streamOutput || VLMDevice::IsForceMeshShadersEnabled()) && !m_static.geometryEmulation &&
           !m_static.tessellation && !m_static.applicationMeshPipeline;
}

// Returns false when the description cannot become a pipeline, which the constructor turns into a
// no-op. The flags are set first because the checks and initialisers further down read them.
bool VLMGraphicsPipelineState::InitStaticGraphicsState(const VLMGraphicsPipelineStateDesc& desc) {
    InitDepthStencilState(desc.depthStencil);

    const PipelineStagesCacheValue& stages = *m_stages;
    m_static.geometryEmulation = stages.vertex && stages.GeometryNeedsEmulation();
    m_static.applicationMeshPipeline = stages.mesh || stages.amplification;
    // Needs the patch topology and both shaders. The later checks dereference hull and domain on
    // the strength of this flag alone.
    m_static.tessellation =
        desc.primitiveTopologyType == VLMPrimitiveTopologyType::Patch && stages.hull && stages.domain;
    m_static.streamOutput = stages.streamOut;
    m_static.stripCut = desc.ibStripCutValue != VLMStripCutValue::Disabled;
    m_static.alphaToCoverage = desc.blend.alphaToCoverage;
    m_static.dualSourceBlending = IsDualSourceBlendingEnabled(desc.blend.renderTargets[0]);
    m_static.topologyClass = ZRLPrimitiveTopologyClassFromVLMPrimitiveTopologyType(desc.primitiveTopologyType);

    // Rasterization is turned off in two cases: the vertex shader is the last stage before the
    // rasterizer and outputs 0 bytes, or stream output names no stream to rasterize. A mesh
    // pipeline has no vertex stage, so the first case cannot apply to it.
    const bool vertexStageIsLast = stages.vertex && !m_static.geometryEmulation && !m_static.tessellation;
    const bool nothingToRasterize = vertexStageIsLast && stages.vertex->Info<IRVertexInfo>().outputSize == 0;
    const bool onlyStreamsOut =
        m_static.streamOutput && desc.streamOut.rasterizedStream == VLMStreamOutDesc::kNoRasterizedStream;
    m_static.rasterizationEnabled = !nothingToRasterize && !onlyStreamsOut;

    // Render targets depend on dualSourceBlending, set above. On a refusal, the vertex state and
    // the emulation sizes stay at zero.
    if (!CheckStagesMatch() || !InitRenderTargets(desc))
        return false;
    InitVertexState(desc.inputLayout);
    return InitEmulationSizing();
}

void VLMGraphicsPipelineState::InitDepthStencilState(const VLMDepthStencilDesc& desc) {
    DepthStencilState& state = m_static.depthStencil;
    state.depthEnabled = desc.depthEnable;
    // Depth writes and the bounds test depend on depthEnable, as in Direct3D: a write mask of All
    // with depth disabled still writes nothing.
    state.depthWriteEnabled = desc.depthEnable && desc.depthWriteMask == VLMDepthWriteMask::All;
    state.depthBoundsTestEnabled = desc.depthEnable && desc.depthBoundsTestEnable;
    // Always lets every fragment through, so a state that uses stencil alone is not affected by
    // whatever depthFunc the description holds.
    state.depthCompare =
        desc.depthEnable ? ZRLCompareFunctionFromVLMComparisonFunc(desc.depthFunc) : ZRLCompareFunction::Always;

    state.stencilEnabled = desc.stencilEnable;
    if (desc.stencilEnable) {
        state.stencilReadMask = desc.stencilReadMask;
        state.stencilWriteMask = desc.stencilWriteMask;
        state.front = ConvertStencilFace(desc.frontFace);
        state.back = ConvertStencilFace(desc.backFace);
    }
}

bool VLMGraphicsPipelineState::CheckStagesMatch() const {
    // Null unless the geometry shader is emulated, so one that needs no emulation is left out of
    // the comparisons below.
    const IRGeometryInfo* geometry = m_static.geometryEmulation ? &m_stages->geometry->Info<IRGeometryInfo>() : nullptr;
    // Stream output from an emulated geometry shader is settled here: tessellation rules it out,
    // and otherwise the shader's own streamOutAllowed decides. The hull and domain checks are not
    // reached.
    if (geometry && m_static.streamOutput)
        return !m_static.tessellation && geometry->streamOutAllowed;
    // Has to come before the hull and domain are dereferenced, since either may be null without
    // tessellation.
    if (!m_static.tessellation)
        return true;

    const auto& hull = m_stages->hull->Info<IRHullInfo>();
    if (geometry && !PrimitivesMatch(hull.outputPrimitive, geometry->inputPrimitive)) {
        VLM_ERROR("Tessellator output primitive doesn't match geometry shader input primitive, "
                  "marking PSO(%llu) as no-nop",
                  LoggedID());
        return false;
    }
    const char* mismatch = FindTessellationMismatch(hull, m_stages->domain->Info<IRDomainInfo>(), geometry);
    if (mismatch)
        VLM_ERROR("%s marking PSO(%llu) as no-op", mismatch, LoggedID());
    return !mismatch;
}

bool VLMGraphicsPipelineState::InitRenderTargets(const VLMGraphicsPipelineStateDesc& desc) {
    // Dual-source blending feeds both of its colours to target 0, so one target is set up whatever
    // number the description gives.
    m_static.renderTargetCount =
        m_static.dualSourceBlending ? 1 : std::min(desc.numRenderTargets, kVLMMaxRenderTargets);
    for (uint32_t index = 0; index < m_static.renderTargetCount; ++index) {
        // Without independent blending, entry 0 governs every target: with three targets, indices
        // 0, 1 and 2 all read renderTargets[0].
        const VLMRenderTargetBlendDesc& blend = desc.blend.renderTargets[desc.blend.independentBlend ? index : 0];
        if (blend.logicOpEnable && blend.blendEnable) {
            VLM_ERROR("Logic OP and Blending are enabled at the same time, marking PSO(%llu) as no-op", LoggedID());
            return false;
        }

        RenderTarget& target = m_static.renderTargets[index];
        const DXGIInfo& format = dxgi_info[desc.rtvFormats[index]];
        target.attachment.pixelFormat = format.pixelFormat;
        target.attachment.writeMask = ZRLColorWriteMaskFromVLMMask(blend.writeMask);
        // Integer formats cannot be blended, so a request to blend one is dropped and the pipeline
        // is still built.
        if (blend.blendEnable && !format.IsInteger())
            EnableBlending(target.attachment, blend);
        target.logicOperationEnabled = blend.logicOpEnable;
        if (blend.logicOpEnable)
            target.logicOperation = ZRLLogicOperationFromVLMLogicOperation(blend.logicOp);
    }
    return true;
}

void VLMGraphicsPipelineState::InitVertexState(const VLMInputLayoutDesc& layout) {
    // Application mesh pipelines fetch no vertices and keep zero attributes and buffers.
    if (!m_stages->vertex)
        return;

    const auto& vertex = m_stages->vertex->Info<IRVertexInfo>();
    m_static.vertexOutputSize = vertex.outputSize;
    m_static.vertexPassThroughMeshThreads = vertex.passthroughMeshThreads;

    // The elements must be walked in order, because an appended one starts where the earlier ones
    // in its slot ended.
    for (size_t index = 0; index < layout.elementCount; ++index) {
        const VLMInputElementDesc& element = layout.elements[index];
        const DXGIInfo& format = dxgi_info[element.format];
        VertexBufferLayout& buffer = m_static.vertexBuffers[element.inputSlot];
        // The stride grows as elements are placed. A 12-byte element followed by an 8-byte one,
        // both appended to an empty slot, get offsets 0 and 12 and leave a stride of 20. An
        // explicit offset below the current stride does not shrink it.
        const bool appended = element.alignedByteOffset == VLMInputElementDesc::kAppendAligned;
        const uint32_t offset = appended ? buffer.stride : element.alignedByteOffset;

        // An element that the shader does not read still takes its room.
        buffer.stride = std::max(buffer.stride, offset + format.bytesPerPixel);
        const IRVertexAttribute* input = FindInput(vertex, layout.semanticNames[index], element.semanticIndex);
        if (!input)
            continue;

        m_static.vertexAttributes[m_static.vertexAttributeCount++] = {
            .format = format.vertexFormat,
            .bufferSlot = uint8_t(element.inputSlot),
            .attributeIndex = input->attributeIndex,
            .offset = offset,
        };
        // Counts the slots that the shader reads: reading slots 0 and 2 gives a mask of 5 and a
        // count of 3, with slot 1 as a gap.
        m_static.vertexBufferMask |= uint16_t(1u << element.inputSlot);
        m_static.vertexBufferCount = std::max<uint16_t>(m_static.vertexBufferCount, element.inputSlot + 1);
        // The step comes from elements the shader reads, so a slot with none stays Unset. The
        // whole layout is replaced, hence the stride gathered so far is passed back in.
        if (element.inputSlotClass == VLMInputClass::PerInstance)
            buffer = {element.instanceDataStepRate, buffer.stride, StepFunction::PerInstance};
        else if (element.inputSlotClass == VLMInputClass::PerVertex)
            buffer = {1, buffer.stride, StepFunction::PerVertex};
    }
}

void VLMGraphicsPipelineState::InitRasterizerState(const VLMRasterizerDesc& desc) {
    m_rasterizer = {
        .cullMode = ZRLCullModeFromVLMCullMode(desc.cullMode),
        .fillMode = ZRLTriangleFillModeFromVLMFillMode(desc.fillMode),
        .frontFacingWinding = desc.frontCounterClockwise ? ZRLWinding::CounterClockwise : ZRLWinding::Clockwise,
        .depthClipMode = desc.depthClipEnable ? ZRLDepthClipMode::Clip : ZRLDepthClipMode::Clamp,
        .depthBias = desc.depthBias,
        .depthBiasClamp = desc.depthBiasClamp,
        .slopeScaledDepthBias = desc.slopeScaledDepthBias,
        .forcedSampleCount = desc.forcedSampleCount,
        .multisample = desc.multisampleEnable,
        .antialiasedLines = desc.antialiasedLineEnable,
    };
}

// Needs m_stages, so it runs after a successful compile. Absent stages keep a null reflection and
// a clear bit in m_stageMask, which is what HasStage tests.
void VLMGraphicsPipelineState::CopyReflections() {
    const std::pair<D3DShaderStage, const VLMStageResult*> stages[] = {
        {D3DShaderStage::Vertex, m_stages->vertex},  {D3DShaderStage::Hull, m_stages->hull},
        {D3DShaderStage::Domain, m_stages->domain},  {D3DShaderStage::Geometry, m_stages->geometry},
        {D3DShaderStage::Pixel, m_stages->fragment}, {D3DShaderStage::Amplification, m_stages->amplification},
        {D3DShaderStage::Mesh, m_stages->mesh},
    };
    for (const auto& [stage, result] : stages) {
        if (!result)
            continue;
        StageBindings& bindings = m_stageBindings[uint32_t(stage)];
        // Points into the stage result without copying it, so that result must outlive this
        // pipeline.
        bindings.reflection = &result->reflection;
        bindings.resourceUsage = result->reflection.resourceUsage;
        PopulateBindingSlots(bindings.bindingSlots, result->reflection);
        m_stageMask |= 1u << uint32_t(stage);
        m_usesRayQuery |= result->reflection.usesRayQuery;
    }

    // An absent stage keeps the 1, 1, 1 set in the class.
    if (m_stages->amplification)
        m_amplificationThreadgroupSize = ThreadgroupSize(m_stages->amplification->Info<IRAmplificationInfo>());
    if (m_stages->mesh)
        m_meshThreadgroupSize = ThreadgroupSize(m_stages->mesh->Info<IRMeshInfo>());
}
