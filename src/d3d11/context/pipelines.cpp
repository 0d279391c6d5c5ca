/*
 * Turns the state bound on the immediate context into pipeline and depth-stencil objects and
 * records the commands that select them. A push builds a small key from hashes, identifiers and
 * formats, looks it up in the device, and has an object created under that key only on a miss. Key
 * and description are gathered separately from the same bindings, so a new field in a description
 * needs a matching part in its key, or different states would share one object. The formats come
 * from m_pushedTargets, not from the pending bindings, so the render targets have to be written
 * before these pushes run.
 */
#include "d3d11/context/immediate_context.h"

#include "shaders/compute_pipeline_state.h"
#include "shaders/graphics_pipeline_state.h"

namespace {

// Used when no blend state is bound. One, Zero and Add give source * 1 + destination * 0, so the
// shader's colour replaces what the target held, in all four channels.
constexpr VLMBlendDesc kDefaultBlend = [] {
    VLMBlendDesc blend;
    blend.renderTargets.fill({.srcBlend = VLMBlend::One,
                              .destBlend = VLMBlend::Zero,
                              .blendOp = VLMBlendOperation::Add,
                              .srcBlendAlpha = VLMBlend::One,
                              .destBlendAlpha = VLMBlend::Zero,
                              .blendOpAlpha = VLMBlendOperation::Add,
                              .logicOp = VLMLogicOperation::NoOp,
                              .writeMask = D3D11_COLOR_WRITE_ENABLE_ALL});
    return blend;
}();

// Goes into graphics pipelines whatever rasterizer state is bound, which is why the pipeline key
// names no rasterizer state.
constexpr VLMRasterizerDesc kDefaultRasterizer{
    .fillMode = VLMFillMode::Solid, .cullMode = VLMCullMode::Back, .depthClipEnable = true};

// The comparison lets each pixel through and the three operations keep the stored value, so this
// face neither rejects anything nor changes the stencil.
constexpr VLMStencilOpDesc kDefaultStencilFace{VLMStencilOp::Keep, VLMStencilOp::Keep, VLMStencilOp::Keep,
                                               VLMComparisonFunc::Always};

// Serves twice: as the state that PushDepthStencilState creates when none is bound, and as the
// fixed depth-stencil part of the pipeline descriptions.
constexpr VLMDepthStencilDesc kDefaultDepthStencil{.depthEnable = true,
                                                   .depthWriteMask = VLMDepthWriteMask::All,
                                                   .depthFunc = VLMComparisonFunc::Less,
                                                   .stencilReadMask = D3D11_DEFAULT_STENCIL_READ_MASK,
                                                   .stencilWriteMask = D3D11_DEFAULT_STENCIL_WRITE_MASK,
                                                   .frontFace = kDefaultStencilFace,
                                                   .backFace = kDefaultStencilFace};

// Reduces a topology to the class that a pipeline description wants; lists, strips and their
// adjacency forms fall together. The default case takes the control point patch lists, so
// D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST becomes Patch.
VLMPrimitiveTopologyType TopologyTypeOf(D3D11_PRIMITIVE_TOPOLOGY topology) {
    switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED: return VLMPrimitiveTopologyType::Undefined;
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: return VLMPrimitiveTopologyType::Point;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST:
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP:
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST_ADJ:
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ: return VLMPrimitiveTopologyType::Line;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ:
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ: return VLMPrimitiveTopologyType::Triangle;
    default: return VLMPrimitiveTopologyType::Patch;
    }
}

// Direct3D 11 always cuts strips at the largest index of the bound index size.
VLMStripCutValue StripCutOf(D3D11_PRIMITIVE_TOPOLOGY topology, DXGI_FORMAT indexFormat) {
    switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP:
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ:
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ:
        // A format other than R32_UINT, DXGI_FORMAT_UNKNOWN included, takes the 16-bit value. A
        // triangle strip with R16_UINT indices is thus cut at 0xFFFF, while in a triangle list
        // that index is an ordinary one.
        return indexFormat == DXGI_FORMAT_R32_UINT ? VLMStripCutValue::Max32Bit : VLMStripCutValue::Max16Bit;
    default: return VLMStripCutValue::Disabled;
    }
}

// An unbound state maps to kNoState, which must differ from the identifiers of real states, or an
// object made from the defaults would be found for a bound state.
template <class State>
uint32_t IdentifierOf(const AppRef<State>& state) {
    return state ? state->UniqueID() : D3D11Device::kNoState;
}

template <class View>
DXGI_FORMAT FormatOf(const InternalRef<View>& view) {
    return view ? view->Format() : DXGI_FORMAT_UNKNOWN;
}

} // namespace

void D3D11DeviceContext::PushGraphicsPipeline() {
    const D3D11Device::GraphicsPipelineKey key = GetCurrentPipelineKey();
    // The lookup comes first because the description gathers bytecode, layout and formats, which a
    // draw with a known key does not need.
    VLMGraphicsPipelineState* pipeline = OwningDevice().GetPipeline(key);
    if (!pipeline) [[unlikely]]
        pipeline = OwningDevice().CreatePipeline(key, GetCurrentGraphicsPipelineDesc());
    // The exchange stores the new pipeline and yields the old one, so an unchanged pipeline
    // records nothing. This holds only while m_graphicsPipeline names what the current list last
    // selected; a list that starts without a pipeline needs the field cleared first.
    if (std::exchange(m_graphicsPipeline, pipeline) != pipeline)
        m_list->Append<SetGraphicsPipelineStateCommand>(pipeline, true);
}

void D3D11DeviceContext::PushComputePipeline() {
    // The reference is taken without a check, so a compute shader must be bound before this is
    // called.
    const D3D11Shader& shader = *m_bindings.stages[D3DShaderStage::Compute].shader;
    // The shader's hash is the whole key, since the bytecode is the only thing that the
    // description is given.
    const D3D11Device::ComputePipelineKey key{shader.Hash()};
    VLMComputePipelineState* pipeline = OwningDevice().GetPipeline(key);
    if (!pipeline) [[unlikely]]
        pipeline = OwningDevice().CreatePipeline(key, {.computeShader = shader.Bytecode()});
    if (std::exchange(m_computePipeline, pipeline) != pipeline)
        m_list->Append<SetComputePipelineStateCommand>(pipeline, true);
}

void D3D11DeviceContext::PushDepthStencilState() {
    const AppRef<D3D11DepthStencilState>& bound = m_bindings.depthStencilState;
    const InternalRef<D3D11DepthStencilView>& view = m_pushedTargets.depthStencil;
    // The format and flags of the pushed view are part of the key, so one state used with a
    // writable view and with a read-only one gets two objects. Without a view both are zero.
    const D3D11Device::DepthStencilStateKey key{IdentifierOf(bound), uint16_t(FormatOf(view)),
                                                uint8_t(view ? view->Desc().Flags : 0)};
    ZRLDepthStencilState* state = OwningDevice().GetDepthStencilState(key);
    if (!state) [[unlikely]]
        state = OwningDevice().CreateDepthStencilState(key, bound ? bound->DepthStencil() : kDefaultDepthStencil);
    // Recorded on each call, with no comparison against the last state. With no state bound the
    // depth bounds test stays off, even if m_depthBounds.enabled is set.
    m_list->Append<D3D11::OMSetDepthStencilStateCommand>(state, bound && m_depthBounds.enabled);
}

D3D11Device::GraphicsPipelineKey D3D11DeviceContext::GetCurrentPipelineKey() const {
    // An unbound stage contributes 0, so a pipeline without a geometry shader differs in its key
    // from one that has it.
    const auto hashOf = [this](D3DShaderStage stage) {
        const AppRef<D3D11Shader>& shader = m_bindings.stages[stage].shader;
        return shader ? shader->Hash() : 0;
    };
    // The byte casts lose nothing for the values expected here: the highest topology, a patch list
    // of 32 control points, is 64, and a format such as DXGI_FORMAT_D32_FLOAT is 40.
    D3D11Device::GraphicsPipelineKey key{.vertexShader = hashOf(D3DShaderStage::Vertex),
                                         .hullShader = hashOf(D3DShaderStage::Hull),
                                         .geometryShader = hashOf(D3DShaderStage::Geometry),
                                         .domainShader = hashOf(D3DShaderStage::Domain),
                                         .pixelShader = hashOf(D3DShaderStage::Pixel),
                                         .blendState = IdentifierOf(m_bindings.blendState),
                                         .sampleMask = m_bindings.sampleMask,
                                         .inputLayout = IdentifierOf(m_bindings.inputLayout),
                                         .renderTargetCount = uint8_t(m_pushedTargets.count),
                                         .depthStencilFormat = uint8_t(FormatOf(m_pushedTargets.depthStencil)),
                                         .topology = uint8_t(m_bindings.topology),
                                         .cutsAt32BitIndices = CurrentStripCut() == VLMStripCutValue::Max32Bit,
                                         .streamOutput = m_streamOutputActive};
    // An empty slot between two bound targets is written as DXGI_FORMAT_UNKNOWN, so the position
    // of a gap is part of the key.
    std::ranges::transform(m_pushedTargets.Colors(), key.renderTargetFormats.begin(),
                           [](const auto& view) { return uint8_t(FormatOf(view)); });
    // Each view overwrites the count of the one before. Direct3D requires the targets bound
    // together to have equal sample counts, so it does not matter which view comes last.
    m_pushedTargets.ForEach(
        [&](const D3D11View& view) { key.sampleCount = view.Resource().Core().GetResourceDesc().sampleCount; });
    return key;
}

// The GPU cannot stream out strips that are cut, and drops the strips of a pipeline that streams out with a cut value:
// such a pipeline has none, and streams its strips whole, as Direct3D does for every draw but an indexed one that holds
// a cut.
VLMStripCutValue D3D11DeviceContext::CurrentStripCut() const {
    const AppRef<D3D11Shader>& geometry = m_bindings.stages[D3DShaderStage::Geometry].shader;
    if (geometry && geometry->StreamOut())
        return VLMStripCutValue::Disabled;
    return StripCutOf(m_bindings.topology, m_bindings.indexBuffer.format);
}

// The rasterizer and depth-stencil states reach the encoder in records of their own, so that they make no pipelines.
VLMGraphicsPipelineStateDesc D3D11DeviceContext::GetCurrentGraphicsPipelineDesc() const {
    // An unbound stage yields empty bytecode, the counterpart of the zero hash in the key.
    const auto bytecodeOf = [this](D3DShaderStage stage) {
        const AppRef<D3D11Shader>& shader = m_bindings.stages[stage].shader;
        return shader ? shader->Bytecode() : VLMShaderBytecode();
    };
    VLMGraphicsPipelineStateDesc desc{.vertexShader = bytecodeOf(D3DShaderStage::Vertex),
                                      .hullShader = bytecodeOf(D3DShaderStage::Hull),
                                      .geometryShader = bytecodeOf(D3DShaderStage::Geometry),
                                      .domainShader = bytecodeOf(D3DShaderStage::Domain),
                                      .pixelShader = bytecodeOf(D3DShaderStage::Pixel),
                                      .blend = m_bindings.blendState ? m_bindings.blendState->Blend() : kDefaultBlend,
                                      .sampleMask = m_bindings.sampleMask,
                                      .rasterizer = kDefaultRasterizer,
                                      .depthStencil = kDefaultDepthStencil,
                                      .ibStripCutValue = CurrentStripCut(),
                                      .primitiveTopologyType = TopologyTypeOf(m_bindings.topology),
                                      .numRenderTargets = m_pushedTargets.count,
                                      .dsvFormat = FormatOf(m_pushedTargets.depthStencil)};
    // Without a layout the description keeps its initial one, as for a vertex shader that makes
    // its vertices from the vertex index alone.
    if (m_bindings.inputLayout)
        desc.inputLayout = m_bindings.inputLayout->Layout();
    if (const auto& geometry = m_bindings.stages[D3DShaderStage::Geometry].shader; geometry && geometry->StreamOut())
        desc.streamOut = *geometry->StreamOut();
    std::ranges::transform(m_pushedTargets.Colors(), desc.rtvFormats.begin(), FormatOf<D3D11RenderTargetView>);

    // Keeps the description of the first view visited and ignores later ones. With no targets at
    // all it stays null, and the pipeline gets 1 sample of quality 0.
    const VLMResourceDesc* first = nullptr;
    m_pushedTargets.ForEach(
        [&](const D3D11View& view) { first = first ? first : &view.Resource().Core().GetResourceDesc(); });
    desc.sampleCount = first ? first->sampleCount : 1;
    desc.sampleQuality = first ? first->sampleQuality : 0;
    return desc;
}
