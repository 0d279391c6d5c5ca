/*
 * Turns Direct3D 12 pipeline descriptions into VLM records, from the fixed graphics struct, the
 * fixed compute struct, or a packed stream of subobjects. The graphics struct and the stream go
 * through the same small converters, so the same state reaches the record by the same route. A
 * stream starts from default graphics state, and each subobject then overwrites its own part while
 * the reader tracks position, validity and pipeline kind. Converters that can fail return false,
 * and the entry points turn that into an empty optional, so a half-filled record is dropped.
 */
#include "d3d12/pipeline_description.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "d3d12/root_signature.h"

#include <algorithm>

namespace {

// The shared descriptions keep Direct3D's numbers in narrower fields.
template <class To, class From>
void Assign(To& field, From value) {
    // Both types are deduced, so callers need not name the field's type. The cast makes no range
    // check. The void result lets a switch case return the call directly.
    field = static_cast<To>(value);
}

// Supplies only the factors and operations of a target with blending off. Its enable flags, logic
// operation and write mask are not read.
constexpr D3D12_RENDER_TARGET_BLEND_DESC kBlendOff = {.SrcBlend = D3D12_BLEND_ZERO,
                                                      .DestBlend = D3D12_BLEND_ZERO,
                                                      .BlendOp = D3D12_BLEND_OP_ADD,
                                                      .SrcBlendAlpha = D3D12_BLEND_ZERO,
                                                      .DestBlendAlpha = D3D12_BLEND_ZERO,
                                                      .BlendOpAlpha = D3D12_BLEND_OP_ADD};

// What is switched off gets fixed values, so that pipelines which differ only there are the same.
void D3D12ToVLMBlendDesc(const D3D12_BLEND_DESC& from, VLMBlendDesc& to) {
    to.alphaToCoverage = from.AlphaToCoverageEnable;
    to.independentBlend = from.IndependentBlendEnable;
    for (size_t i = 0; i < to.renderTargets.size(); ++i) {
        const D3D12_RENDER_TARGET_BLEND_DESC& source = from.RenderTarget[i];
        // Two targets with BlendEnable off, one holding SrcBlend ONE and the other SRC_ALPHA, both
        // come out as ZERO, ZERO, ADD and therefore compare alike.
        const D3D12_RENDER_TARGET_BLEND_DESC& blend = source.BlendEnable ? source : kBlendOff;
        VLMRenderTargetBlendDesc& target = to.renderTargets[i];
        target.blendEnable = source.BlendEnable;
        target.logicOpEnable = source.LogicOpEnable;
        Assign(target.srcBlend, blend.SrcBlend);
        Assign(target.destBlend, blend.DestBlend);
        Assign(target.blendOp, blend.BlendOp);
        Assign(target.srcBlendAlpha, blend.SrcBlendAlpha);
        Assign(target.destBlendAlpha, blend.DestBlendAlpha);
        Assign(target.blendOpAlpha, blend.BlendOpAlpha);
        // The logic operation has its own switch, so it is settled apart from blending: NOOP with
        // LogicOpEnable off is stored as CLEAR.
        Assign(target.logicOp, source.LogicOpEnable ? source.LogicOp : D3D12_LOGIC_OP_CLEAR);
        // The write mask is taken from the source in either case, because it applies whether or
        // not blending is on.
        target.writeMask = source.RenderTargetWriteMask;
    }
}

bool ConvertInputLayout(const D3D12_INPUT_LAYOUT_DESC& from, VLMInputLayoutDesc& to) {
    // With equal limits, a layout of the largest size Direct3D permits still fits the record.
    static_assert(VLMInputLayoutDesc::kMaxElements == D3D12_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT);
    // This has to come before the loop, which indexes the source array and the fixed arrays of the
    // record with no check of its own.
    if (!FitsRecord(from.pInputElementDescs, from.NumElements, VLMInputLayoutDesc::kMaxElements))
        return false;
    // Assigning a whole new record clears the elements of an earlier layout, which matters when a
    // stream names its input layout twice.
    to = {.elementCount = from.NumElements};
    for (UINT i = 0; i < from.NumElements; ++i) {
        const D3D12_INPUT_ELEMENT_DESC& element = from.pInputElementDescs[i];
        // On this exit the record already holds the count and the earlier elements, so a caller
        // must discard it when the result is false.
        if (!element.SemanticName)
            return false;
        to.semanticNames[i] = element.SemanticName;
        to.elements[i] = ToVLMInputElementDesc(element);
    }
    return true;
}

// On failure the target keeps its previous value and only the result tells the caller.
bool D3D12ToVLMStreamOutput(const D3D12_STREAM_OUTPUT_DESC& from, VLMStreamOutDesc& to) {
    const std::optional desc = ToVLMStreamOutDesc(from.pSODeclaration, from.NumEntries, from.pBufferStrides,
                                                  from.NumStrides, from.RasterizedStream);
    if (desc)
        to = *desc;
    return desc.has_value();
}

// A description of the older form keeps the depth-bounds test that the stream has.
template <class DepthStencilDesc>
void ConvertDepthStencil(const DepthStencilDesc& from, VLMDepthStencilDesc& to) {
    // The target is input as well as output: its current depth-bounds flag is read before the
    // assignment replaces the record, so it must be initialised beforehand.
    to = ToVLMDepthStencilDesc(from, to.depthBoundsTestEnable);
}

bool ConvertRenderTargets(UINT count, const DXGI_FORMAT (&formats)[kVLMMaxRenderTargets],
                          VLMGraphicsPipelineStateDesc& to) {
    // The copy covers the whole fixed-size array whatever the count says, so a count that is too
    // large cannot overrun it. The count is judged last, and a false result leaves it stored in
    // the record.
    to.numRenderTargets = count;
    std::ranges::copy(formats, to.rtvFormats.begin());
    return count <= kVLMMaxRenderTargets;
}

void ConvertSamples(const DXGI_SAMPLE_DESC& from, VLMGraphicsPipelineStateDesc& to) {
    to.sampleCount = from.Count;
    to.sampleQuality = from.Quality;
}

// What a stream has for the subobjects that it leaves out.
VLMGraphicsPipelineStateDesc DefaultGraphicsDesc() {
    constexpr D3D12_DEPTH_STENCILOP_DESC kKeep = {D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP,
                                                  D3D12_COMPARISON_FUNC_ALWAYS};
    // BlendEnable and LogicOpEnable stay zero here, so the conversion replaces these factors with
    // those of kBlendOff and NOOP with CLEAR. Of the values named, only the write mask reaches the
    // record.
    constexpr D3D12_RENDER_TARGET_BLEND_DESC kDefaultTarget = {.SrcBlend = D3D12_BLEND_ONE,
                                                               .DestBlend = D3D12_BLEND_ZERO,
                                                               .BlendOp = D3D12_BLEND_OP_ADD,
                                                               .SrcBlendAlpha = D3D12_BLEND_ONE,
                                                               .DestBlendAlpha = D3D12_BLEND_ZERO,
                                                               .BlendOpAlpha = D3D12_BLEND_OP_ADD,
                                                               .LogicOp = D3D12_LOGIC_OP_NOOP,
                                                               .RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL};
    D3D12_BLEND_DESC blend{};
    std::ranges::fill(blend.RenderTarget, kDefaultTarget);

    // Converted as a blend subobject would be, so that a stream which names this state is the same pipeline.
    VLMGraphicsPipelineStateDesc desc{.sampleMask = D3D12_DEFAULT_SAMPLE_MASK, .sampleCount = 1};
    D3D12ToVLMBlendDesc(blend, desc.blend);
    // Members not named are zero, so there is no depth bias and clockwise triangles are
    // front-facing.
    desc.rasterizer = ToVLMRasterizerDesc(D3D12_RASTERIZER_DESC{
        .FillMode = D3D12_FILL_MODE_SOLID, .CullMode = D3D12_CULL_MODE_BACK, .DepthClipEnable = TRUE});
    ConvertDepthStencil(D3D12_DEPTH_STENCIL_DESC{.DepthEnable = TRUE,
                                                 .DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL,
                                                 .DepthFunc = D3D12_COMPARISON_FUNC_LESS,
                                                 .StencilReadMask = D3D12_DEFAULT_STENCIL_READ_MASK,
                                                 .StencilWriteMask = D3D12_DEFAULT_STENCIL_WRITE_MASK,
                                                 .FrontFace = kKeep,
                                                 .BackFace = kKeep},
                        desc.depthStencil);
    return desc;
}

// The shared check takes whatever has a vertex shader for a vertex pipeline.
bool IsValidMeshPipeline(const VLMGraphicsPipelineStateDesc& desc) {
    // A stream with both shaders is typed as mesh in either order, so it arrives here and is
    // refused before the shared check could judge it as a vertex pipeline.
    return !(desc.vertexShader.IsPresent() && desc.meshShader.IsPresent()) && VLMGraphicsPipelineDescIsValid(desc);
}

// A stream is a row of subobjects, each a type word and a payload, aligned like a pointer.
class PipelineStreamReader {
public:
    // The reader borrows the bytes, so they must stay alive until Read returns.
    explicit PipelineStreamReader(std::span<const std::byte> stream) : m_stream(stream) {}

    std::optional<D3D12PipelineDescription> Read() {
        // Some programs give the size of a larger, zeroed buffer.
        size_t length = m_stream.size();
        // Trimming can also cut into a last payload that is zero. If flags of 0 follow their type
        // word at offset 24 in a 32-byte stream, length becomes 25: the loop still enters at 24,
        // and Next checks against the full 32 bytes.
        while (length != 0 && m_stream[length - 1] == std::byte{0})
            --length;
        while (m_offset < length && m_valid) {
            ReadSubobject(Next<uint32_t>());
            // In a 64-bit build, a compute shader has its type word at 0 and its payload at 8 to
            // 24. A sample mask then takes 24 to 32, and the next type word is at 32.
            m_offset = AlignUp(m_offset, alignof(void*));
        }

        // The type stays None until a present shader is read, so an empty stream, or one with
        // state but no shader, gives no description.
        if (!m_valid || m_type == VLMPipelineDescType::None ||
            (m_type == VLMPipelineDescType::Mesh && !IsValidMeshPipeline(m_graphics)))
            return std::nullopt;
        // A compute pipeline takes only the root signature from the graphics record; other state
        // the stream set is dropped.
        if (m_type == VLMPipelineDescType::Compute)
            return VLMComputePipelineStateDesc{m_graphics.rootSignature, m_computeShader};
        return m_graphics;
    }

private:
    // Zero, with the stream marked invalid, when the value does not fit.
    template <class T>
    T Next() {
        T value{};
        // Alignment counts from the start of the stream. After a type word at 0, a UINT is read at
        // 4, while a 64-bit pointer is read at 8.
        m_offset = AlignUp(m_offset, alignof(T));
        m_valid = m_valid && FitsWithin(m_offset, sizeof(T), m_stream.size());
        // Copying into a local value means the buffer itself need not be aligned for T.
        if (m_valid)
            std::memcpy(&value, m_stream.data() + m_offset, sizeof(T));
        m_offset += sizeof(T);
        return value;
    }

    // Validity only goes from true to false, so a later good subobject cannot rescue a stream that
    // has already failed.
    void Require(bool condition) { m_valid = m_valid && condition; }

    void ReadShader(VLMShaderBytecode& slot, VLMPipelineDescType type = VLMPipelineDescType::Vertex) {
        slot = D3D12ToVLMBytecode(Next<D3D12_SHADER_BYTECODE>());
        // Pixel shaders also belong to mesh pipelines and come in with the Vertex default. Mesh
        // then pixel therefore stays Mesh, and pixel then mesh changes from Vertex to Mesh.
        const bool staysMesh = m_type == VLMPipelineDescType::Mesh && type == VLMPipelineDescType::Vertex;
        // An empty shader fills its slot but does not choose the kind. Among present shaders, a
        // later compute shader overrides both graphics kinds.
        if (slot.IsPresent() && !staysMesh)
            m_type = type;
    }

    // Each known case must consume exactly its own payload type, or the next type word would be
    // read from the wrong place. A repeated subobject overwrites the earlier one. If a payload
    // does not fit, the conversion still runs on zeros, but Read discards the result.
    void ReadSubobject(uint32_t type) {
        VLMGraphicsPipelineStateDesc& desc = m_graphics;
        switch (type) {
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_VS: return ReadShader(desc.vertexShader);
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PS: return ReadShader(desc.pixelShader);
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DS: return ReadShader(desc.domainShader);
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_HS: return ReadShader(desc.hullShader);
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_GS: return ReadShader(desc.geometryShader);
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_CS: return ReadShader(m_computeShader, VLMPipelineDescType::Compute);
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_AS:
            return ReadShader(desc.amplificationShader, VLMPipelineDescType::Mesh);
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_MS: return ReadShader(desc.meshShader, VLMPipelineDescType::Mesh);
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_ROOT_SIGNATURE:
            return Assign(desc.rootSignature, D3D12ToVLMRootSignature(Next<ID3D12RootSignature*>()));
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_STREAM_OUTPUT:
            return Require(D3D12ToVLMStreamOutput(Next<D3D12_STREAM_OUTPUT_DESC>(), desc.streamOut));
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_INPUT_LAYOUT:
            return Require(ConvertInputLayout(Next<D3D12_INPUT_LAYOUT_DESC>(), desc.inputLayout));
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_BLEND:
            return D3D12ToVLMBlendDesc(Next<D3D12_BLEND_DESC>(), desc.blend);
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RASTERIZER:
            return Assign(desc.rasterizer, ToVLMRasterizerDesc(Next<D3D12_RASTERIZER_DESC>()));
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL:
            return ConvertDepthStencil(Next<D3D12_DEPTH_STENCIL_DESC>(), desc.depthStencil);
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL1:
            return ConvertDepthStencil(Next<D3D12_DEPTH_STENCIL_DESC1>(), desc.depthStencil);
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_SAMPLE_DESC: return ConvertSamples(Next<DXGI_SAMPLE_DESC>(), desc);
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_SAMPLE_MASK: return Assign(desc.sampleMask, Next<UINT>());
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_IB_STRIP_CUT_VALUE: return Assign(desc.ibStripCutValue, Next<UINT>());
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PRIMITIVE_TOPOLOGY:
            return Assign(desc.primitiveTopologyType, Next<UINT>());
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL_FORMAT:
            return Assign(desc.dsvFormat, Next<DXGI_FORMAT>());
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RENDER_TARGET_FORMATS: {
            // Held in a local because the count and the formats come from one payload, and a
            // second Next would move on.
            const auto targets = Next<D3D12_RT_FORMAT_ARRAY>();
            return Require(ConvertRenderTargets(targets.NumRenderTargets, targets.RTFormats, desc));
        }
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_VIEW_INSTANCING:
            // The payload is consumed whatever the count; zero or one view needs no instancing, so
            // it passes without a message.
            if (Next<D3D12_VIEW_INSTANCING_DESC>().ViewInstanceCount > 1)
                VLM_UNSUPPORTED("Pipelines with multi view instancing are not supported");
            return;
        // These values are not used, but they still have to be read to move the offset past them.
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_NODE_MASK:
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_FLAGS: Next<UINT>(); return;
        case D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_CACHED_PSO: Next<D3D12_CACHED_PIPELINE_STATE>(); return;
        default:
            // Its size is not known, so nothing behind it can be read either.
            VLM_UNSUPPORTED("Unsupported D3D12_PIPELINE_STATE_SUBOBJECT_TYPE %u", type);
            m_valid = false;
        }
    }

    std::span<const std::byte> m_stream;
    size_t m_offset = 0;
    bool m_valid = true;
    VLMPipelineDescType m_type = VLMPipelineDescType::None;
    // Starting from the defaults means a subobject missing from the stream needs no handling of
    // its own.
    VLMGraphicsPipelineStateDesc m_graphics = DefaultGraphicsDesc();
    VLMShaderBytecode m_computeShader;
};

} // namespace

VLMShaderBytecode D3D12ToVLMBytecode(const D3D12_SHADER_BYTECODE& bytecode) {
    return VLMShaderBytecode::FromContainer(bytecode.pShaderBytecode, static_cast<uint32_t>(bytecode.BytecodeLength));
}

std::optional<D3D12PipelineDescription>
D3D12ToVLMGraphicsPipelineStateDesc(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& from) {
    // The struct has a member for each state converted below, so the stream defaults are not
    // needed. It has none for mesh or amplification shaders, and those keep their initial value.
    VLMGraphicsPipelineStateDesc to{.rootSignature = D3D12ToVLMRootSignature(from.pRootSignature),
                                    .vertexShader = D3D12ToVLMBytecode(from.VS),
                                    .hullShader = D3D12ToVLMBytecode(from.HS),
                                    .geometryShader = D3D12ToVLMBytecode(from.GS),
                                    .domainShader = D3D12ToVLMBytecode(from.DS),
                                    .pixelShader = D3D12ToVLMBytecode(from.PS),
                                    .sampleMask = from.SampleMask,
                                    .dsvFormat = from.DSVFormat};
    D3D12ToVLMBlendDesc(from.BlendState, to.blend);
    to.rasterizer = ToVLMRasterizerDesc(from.RasterizerState);
    ConvertDepthStencil(from.DepthStencilState, to.depthStencil);
    ConvertSamples(from.SampleDesc, to);
    Assign(to.ibStripCutValue, from.IBStripCutValue);
    Assign(to.primitiveTopologyType, from.PrimitiveTopologyType);
    // Only these three conversions can refuse their input; the first failure ends the chain, and
    // the local record is dropped.
    if (!ConvertInputLayout(from.InputLayout, to.inputLayout) ||
        !D3D12ToVLMStreamOutput(from.StreamOutput, to.streamOut) ||
        !ConvertRenderTargets(from.NumRenderTargets, from.RTVFormats, to))
        return std::nullopt;
    return to;
}

// There are no counted arrays to check here, so the result is a plain record rather than an
// optional.
VLMComputePipelineStateDesc D3D12ToVLMComputePipelineStateDesc(const D3D12_COMPUTE_PIPELINE_STATE_DESC& desc) {
    return {D3D12ToVLMRootSignature(desc.pRootSignature), D3D12ToVLMBytecode(desc.CS)};
}

std::optional<D3D12PipelineDescription>
D3D12StreamToVLMPipelineStateDesc(const D3D12_PIPELINE_STATE_STREAM_DESC& desc) {
    // A null stream is refused before a span is built over it; a size of zero ends the same way in
    // Read, since no shader is found.
    if (!desc.pPipelineStateSubobjectStream)
        return std::nullopt;
    return PipelineStreamReader({static_cast<const std::byte*>(desc.pPipelineStateSubobjectStream), desc.SizeInBytes})
        .Read();
}
