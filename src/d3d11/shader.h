#pragma once

#include "d3d11/device_child.h"
#include "shaders/pipeline_desc.h"

#include <string>

// A shader of any stage. It only keeps its bytecode: nothing is converted before a draw or dispatch needs a pipeline.
// It never changes.
class D3D11Shader final
    : public D3D11Object<D3D11Shader, D3D11DeviceChild, ID3D11VertexShader, ID3D11HullShader, ID3D11DomainShader,
                         ID3D11GeometryShader, ID3D11PixelShader, ID3D11ComputeShader> {
public:
    // Copies all that it is given.
    D3D11Shader(D3D11Device&, std::span<const std::byte> bytecode, const VLMStreamOutDesc* = nullptr);
    ~D3D11Shader() override;

    // Absent in a geometry shader that only streams out what the vertex shader wrote.
    const VLMShaderBytecode& Bytecode() const { return m_bytecode; }

    // Null without stream output.
    const VLMStreamOutDesc* StreamOut() const { return m_streamOut.get(); }

    // What stands for the shader in a pipeline key. It covers the stream-output declaration.
    uint64_t Hash() const { return m_hash; }

private:
    const std::vector<std::byte> m_bytes;
    const VLMShaderBytecode m_bytecode;
    std::vector<std::string> m_semanticNames;
    std::unique_ptr<VLMStreamOutDesc> m_streamOut;
    uint64_t m_hash;
};

// There so that programs can make one and pass it. It has no instances.
class D3D11ClassLinkage final : public D3D11Object<D3D11ClassLinkage, D3D11DeviceChild, ID3D11ClassLinkage> {
public:
    explicit D3D11ClassLinkage(D3D11Device& device) : D3D11Object(device) {}

    HRESULT GetClassInstance(LPCSTR, UINT, ID3D11ClassInstance**);
    HRESULT CreateClassInstance(LPCSTR, UINT, UINT, UINT, UINT, ID3D11ClassInstance**);
};
