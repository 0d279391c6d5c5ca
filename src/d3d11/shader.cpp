/*
 * Makes shader objects out of bytecode, and the class linkage that can be passed with them. The
 * plain creating methods go through NewShader, which checks only the output and the size and
 * leaves the stage unread. Stream output takes its own path: the declaration is converted, KindOf
 * finds the stage, and that decides whether the bytecode is kept. Either way D3D11Shader copies
 * its input and works out its hash once, so the caller's memory is not needed afterwards.
 */
#include "d3d11/shader.h"

#include "boundary/log.h"
#include "d3d11/device.h"

#include "shaders/hashing.h"

namespace {

// The names are merged apart from the entries because the description holds them as pointers,
// whose addresses say nothing about equality.
uint64_t MergeStreamOut(uint64_t hash, const VLMStreamOutDesc& desc) {
    hash = HashMerge(hash, HashRecords(desc.Entries()));
    hash = HashMerge(hash, HashRecords(desc.Strides()));
    hash = HashMerge(hash, desc.rasterizedStream);
    return MergeSemanticNames(hash, std::span(desc.semanticNames, desc.entryCount));
}

// A null pointer gives an empty span whatever the size, so later code need not test for it.
std::span<const std::byte> Bytes(const void* data, SIZE_T size) {
    return {static_cast<const std::byte*>(data), data ? size : 0};
}

// Reports a class linkage once for each creating method, in its name. The bytecode may be of any stage, or of none:
// that shows when a pipeline is built.
template <class Interface>
HRESULT NewShader(D3D11Device& device, const logging::CallSite& method, std::span<const std::byte> bytecode,
                  const ID3D11ClassLinkage* linkage, Interface** shader) {
    if (!shader)
        return S_FALSE;
    if (linkage)
        VLM_UNSUPPORTED_AT(method, "ID3D11Device4::%s with ID3D11ClassLinkage", method.site.function);
    // The size is narrowed to 32 bits further on, so a longer one is refused: 4294967301 bytes
    // would be taken for 5.
    return bytecode.size() <= UINT32_MAX ? CreateChild<D3D11Shader>(shader, device, bytecode) : RefuseChild(shader);
}

// Of the first entry point. Nothing for bytecode that cannot be read.
std::optional<DXILShaderKind> KindOf(std::span<const std::byte> bytecode) {
    if (bytecode.empty() || bytecode.size() > UINT32_MAX)
        return std::nullopt;
    const ShaderBytecodeKind type = DXILContainer(bytecode.data(), bytecode.size()).BytecodeType();
    const auto entryPoints = getEntryPointsFromBytecode({bytecode.data(), uint32_t(bytecode.size()), type});
    return entryPoints.empty() ? std::nullopt : std::optional(entryPoints.begin()->kind);
}

} // namespace

// Members are initialised in the order of their declaration, so m_bytes must stay ahead of
// m_bytecode, which is made from the copy, and m_hash must follow both.
D3D11Shader::D3D11Shader(D3D11Device& device, std::span<const std::byte> bytecode, const VLMStreamOutDesc* streamOut)
    : D3D11Object(device),
      m_bytes(bytecode.begin(), bytecode.end()),
      m_bytecode(VLMShaderBytecode::FromContainer(m_bytes.data(), uint32_t(m_bytes.size()))),
      m_hash(HashMerge(m_bytecode.digest.low, m_bytecode.digest.high)) {
    if (!streamOut)
        return;
    m_streamOut = std::make_unique<VLMStreamOutDesc>(*streamOut);
    // Sized before any pointer is taken: growing the vector later could move the strings, and with
    // them the short names stored inside the string objects, leaving the pointers in m_streamOut
    // dangling.
    m_semanticNames.resize(streamOut->entryCount);
    for (size_t i = 0; i < m_semanticNames.size(); ++i)
        m_streamOut->semanticNames[i] = m_semanticNames[i].assign(SemanticName(streamOut->semanticNames[i])).c_str();
    m_hash = MergeStreamOut(m_hash, *m_streamOut);
}

D3D11Shader::~D3D11Shader() = default;

HRESULT D3D11ClassLinkage::GetClassInstance(LPCSTR, UINT, ID3D11ClassInstance** instance) {
    // Nothing here can make an instance, so both methods report the call and refuse with
    // E_NOTIMPL.
    VLM_UNSUPPORTED("ID3D11DeviceContext::GetClassInstance");
    return RefuseChild(instance, E_NOTIMPL);
}

HRESULT D3D11ClassLinkage::CreateClassInstance(LPCSTR, UINT, UINT, UINT, UINT, ID3D11ClassInstance** instance) {
    VLM_UNSUPPORTED("ID3D11DeviceContext::CreateClassInstance");
    return RefuseChild(instance, E_NOTIMPL);
}

HRESULT D3D11Device::CreateClassLinkage(ID3D11ClassLinkage** linkage) {
    return linkage ? CreateChild<D3D11ClassLinkage>(linkage, *this) : S_OK;
}

HRESULT D3D11Device::CreateVertexShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                        ID3D11VertexShader** shader) {
    // The call site is taken in each creating method, not in NewShader, so that a report names the
    // method that the program called.
    return NewShader(*this, VLM_CALL_SITE(), Bytes(bytecode, size), linkage, shader);
}

HRESULT D3D11Device::CreateHullShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                      ID3D11HullShader** shader) {
    return NewShader(*this, VLM_CALL_SITE(), Bytes(bytecode, size), linkage, shader);
}

HRESULT D3D11Device::CreateDomainShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                        ID3D11DomainShader** shader) {
    return NewShader(*this, VLM_CALL_SITE(), Bytes(bytecode, size), linkage, shader);
}

HRESULT D3D11Device::CreateGeometryShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                          ID3D11GeometryShader** shader) {
    return NewShader(*this, VLM_CALL_SITE(), Bytes(bytecode, size), linkage, shader);
}

HRESULT D3D11Device::CreatePixelShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                       ID3D11PixelShader** shader) {
    return NewShader(*this, VLM_CALL_SITE(), Bytes(bytecode, size), linkage, shader);
}

HRESULT D3D11Device::CreateComputeShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                         ID3D11ComputeShader** shader) {
    return NewShader(*this, VLM_CALL_SITE(), Bytes(bytecode, size), linkage, shader);
}

HRESULT D3D11Device::CreateGeometryShaderWithStreamOutput(const void* bytecode, SIZE_T size,
                                                          const D3D11_SO_DECLARATION_ENTRY* entries, UINT entryCount,
                                                          const UINT* strides, UINT strideCount, UINT rasterizedStream,
                                                          ID3D11ClassLinkage* linkage, ID3D11GeometryShader** shader) {
    if (!shader)
        return S_FALSE;
    if (linkage)
        VLM_UNSUPPORTED("ID3D11Device4::CreateGeometryShaderWithStreamOutput with ID3D11ClassLinkage");

    const auto streamOut = ToVLMStreamOutDesc(entries, entryCount, strides, strideCount, rasterizedStream);
    // Unlike the other creating methods, this one must read the bytecode, since the stage decides
    // what is kept. A declaration that does not convert is refused in the same way as unreadable
    // bytecode.
    const std::optional<DXILShaderKind> kind = KindOf(Bytes(bytecode, size));
    if (!streamOut || !kind)
        return RefuseChild(shader);
    // Past this check the stage is geometry or vertex. For a vertex shader the size is passed on
    // as 0, so the object's bytecode is empty and only the declaration tells its hash from
    // another's.
    if (kind != DXILShaderKind::Geometry && kind != DXILShaderKind::Vertex) {
        VLM_UNSUPPORTED("Stream out with tessellation");
        return E_FAIL;
    }

    // Given a vertex shader, the object leaves the geometry stage empty and only brings its declaration.
    return CreateChild<D3D11Shader>(shader, *this, Bytes(bytecode, kind == DXILShaderKind::Geometry ? size : 0),
                                    &*streamOut);
}
