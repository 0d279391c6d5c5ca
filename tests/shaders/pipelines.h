/*
 * Builds the shader bytecode, root signature and pipeline descriptions from which tests compile
 * pipelines. TriangleDesc is the base: the geometry, tessellation and mesh variants start from it
 * and replace the stages, topology or inputs that differ. FillRootSignature keeps three things in
 * step: the layout, the ID that a compiler gives to the serialized form, and the argument bytes
 * that a dispatch reads.
 */
#pragma once

// Pipeline descriptions, as a front end would fill them. The benchmarks use them too.

#include "core/test_device.h"
#include "shaders/compiler.h"
#include "shaders/compute_pipeline_state.h"
#include "shaders/graphics_pipeline_state.h"
#include "support/shaders.h"

#include <d3d12.h>

inline VLMShaderBytecode BytecodeOf(const hlsl::Bytecode& shader) {
    return VLMShaderBytecode::FromContainer(shader.data(), shader.size());
}

// A compute shader's constant at b0 and its buffer at u0, after `padding` constants that it does not use.
class FillRootSignature {
public:
    // The padding moves b0 and u0 to other offsets, so code that assumes fixed offsets shows up.
    // The ID belongs to the compiler passed here, so build one object for each compiler.
    FillRootSignature(VLMCompiler& compiler, uint32_t padding = 2) {
        const D3D12_ROOT_PARAMETER1 parameters[] = {
            {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS, .Constants = {9, 0, padding}},
            {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS, .Constants = {0, 0, 2}},
            {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_UAV, .Descriptor = {0, 0}},
        };
        const D3D12_VERSIONED_ROOT_SIGNATURE_DESC desc{.Version = D3D_ROOT_SIGNATURE_VERSION_1_1,
                                                       .Desc_1_1 = {std::size(parameters), parameters}};
        const std::vector<std::byte> blob = DXIL2ZIR::serializeRootSignature(&desc);
        m_layout = DXIL2ZIR::createABLayoutFromRootSignatureDesc(&desc, nullptr);
        m_id = compiler.GetRootSignatureID(blob.data(), blob.size());
    }

    // The result points at m_layout, so this object must outlive whatever uses it.
    operator VLMRootSignature() const { return {&m_layout, m_id}; }
    uint32_t ID() const { return m_id; }

    std::vector<std::byte> Arguments(uint32_t constant, ZRLGPUAddress buffer) const {
        // The buffer address must stay the last entry, because its end gives the size. Bytes not
        // written below, such as the padding and the second value at b0, are zero.
        std::vector<std::byte> arguments(m_layout.entries[2].offset + sizeof buffer);
        std::memcpy(&arguments[m_layout.entries[1].offset], &constant, sizeof constant);
        std::memcpy(&arguments[m_layout.entries[2].offset], &buffer, sizeof buffer);
        return arguments;
    }

private:
    ABLayout m_layout;
    uint32_t m_id;
};

// Draws opaque triangles into one RGBA8 target, with no vertex buffers.
inline VLMGraphicsPipelineStateDesc TriangleDesc(const hlsl::Bytecode& vertexShader = shaders::kFullScreenVS,
                                                 const hlsl::Bytecode& pixelShader = shaders::kRedPS) {
    VLMGraphicsPipelineStateDesc desc{
        .vertexShader = BytecodeOf(vertexShader),
        .pixelShader = BytecodeOf(pixelShader),
        .sampleMask = ~0u,
        .rasterizer = {.fillMode = VLMFillMode::Solid, .cullMode = VLMCullMode::None, .depthClipEnable = true},
        .primitiveTopologyType = VLMPrimitiveTopologyType::Triangle,
        .numRenderTargets = 1,
        .rtvFormats = {DXGI_FORMAT_R8G8B8A8_UNORM},
        .sampleCount = 1,
    };
    desc.blend.renderTargets[0].writeMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    return desc;
}

inline void AddInput(VLMGraphicsPipelineStateDesc& desc, const char* semantic, VLMInputElementDesc element = {}) {
    // An unknown format means that no element was given, and the whole element is then replaced,
    // including other fields the caller set.
    if (element.format == DXGI_FORMAT_UNKNOWN)
        element = {.format = DXGI_FORMAT_R32G32B32A32_FLOAT, .alignedByteOffset = VLMInputElementDesc::kAppendAligned};
    desc.inputLayout.semanticNames[desc.inputLayout.elementCount] = semantic;
    // The count rises only after both arrays are written, so a name and its element share an
    // index.
    desc.inputLayout.elements[desc.inputLayout.elementCount++] = element;
}

inline VLMGraphicsPipelineStateDesc GeometryDesc() {
    VLMGraphicsPipelineStateDesc desc = TriangleDesc(shaders::kPositionColorVS, shaders::kVertexColorPS);
    desc.geometryShader = BytecodeOf(shaders::kInvertGS);
    AddInput(desc, "POSITION");
    AddInput(desc, "COLOR");
    return desc;
}

inline VLMGraphicsPipelineStateDesc TessellationDesc() {
    VLMGraphicsPipelineStateDesc desc = TriangleDesc(shaders::kPositionVS);
    desc.hullShader = BytecodeOf(shaders::kTriangleHS);
    desc.domainShader = BytecodeOf(shaders::kTriangleDS);
    desc.primitiveTopologyType = VLMPrimitiveTopologyType::Patch;
    AddInput(desc, "POSITION");
    return desc;
}

inline VLMGraphicsPipelineStateDesc MeshDesc() {
    VLMGraphicsPipelineStateDesc desc = TriangleDesc();
    // A mesh pipeline has no vertex shader, but TriangleDesc has set one.
    desc.vertexShader = {};
    desc.amplificationShader = BytecodeOf(shaders::kOneGroupAS);
    desc.meshShader = BytecodeOf(shaders::kFullScreenMS);
    return desc;
}

// The position, after a gap of one component.
inline VLMGraphicsPipelineStateDesc WithStreamOut(VLMGraphicsPipelineStateDesc desc) {
    // The stride is (1 + 4) components of 4 bytes, 20 in all. Names run parallel to entries, and
    // the null name marks the gap.
    desc.streamOut = {
        .entries = {{.componentCount = 1}, {.componentCount = 4}},
        .entryCount = 2,
        .strides = {20},
        .strideCount = 1,
        .semanticNames = {nullptr, "SV_Position"},
    };
    return desc;
}
