/*
 * Exports the calls that turn root signature descriptions into blobs and blobs back into
 * descriptions. Both serializing calls meet in D3D12SerializeVersionedRootSignature, which has the
 * converter produce the bytes and wraps them in a blob object. Both deserializing calls go through
 * CreateDeserializer, which parses the data once and moves the result into the object asked for.
 */
#include "d3d12/root_signature_serialization.h"

#include "boundary/blob.h"
#include "boundary/export.h"
#include "boundary/log.h"
#include "d3d12/device_child.h"

namespace {

// Owns the serialized bytes. The vector is not changed after construction, so the pointer handed
// out stays valid as long as the blob lives.
class D3D12RootSignatureBlob final : public D3D12Blob {
public:
    explicit D3D12RootSignatureBlob(std::vector<std::byte> bytes) : m_bytes(std::move(bytes)) {}

    void* GetBufferPointer() override { return m_bytes.data(); }
    SIZE_T GetBufferSize() override { return m_bytes.size(); }

private:
    std::vector<std::byte> m_bytes;
};

template <class Deserializer>
HRESULT CreateDeserializer(const void* data, SIZE_T size, REFIID id, void** deserializer) {
    if (!deserializer)
        return E_INVALIDARG;
    // The id is tested before the data, so an interface that cannot be served gives E_NOINTERFACE
    // even when the data is bad too, and nothing is parsed for it.
    if (!IsOneOf<Deserializer, typename Deserializer::Interface>(id))
        return Refuse(deserializer, E_NOINTERFACE);
    if (!data || size == 0)
        return Refuse(deserializer);

    // The root signature is first taken out of its DXIL container and then parsed. A failed parse
    // leaves `parsed` empty and ends in a refusal.
    auto parsed = DXIL2ZIR::deserializeRootSignature(DXIL2ZIR::extractRootSignatureFromDXILContainer(data, size));
    return parsed ? CreateObject<Deserializer>(id, deserializer, std::move(*parsed)) : Refuse(deserializer);
}

} // namespace

// The public ids yield the interface pointer, while the class's own id yields the object itself.
// The result is a bare void pointer, so the caller must cast it to the type that belongs to the
// id.
void* D3D12RootSignatureDeserializer::AsInterface(REFGUID id) {
    if (IsOneOf<IUnknown, Interface>(id))
        return GetInterface();
    return IsOneOf<D3D12RootSignatureDeserializer>(id) ? this : VLMUnknown::AsInterface(id);
}

void* D3D12VersionedRootSignatureDeserializer::AsInterface(REFGUID id) {
    if (IsOneOf<IUnknown, Interface>(id))
        return GetInterface();
    return IsOneOf<D3D12VersionedRootSignatureDeserializer>(id) ? this : VLMUnknown::AsInterface(id);
}

// The description stays the property of the deserializer, so the pointer is good only while that
// object lives.
HRESULT D3D12VersionedRootSignatureDeserializer::GetRootSignatureDescAtVersion(
    D3D_ROOT_SIGNATURE_VERSION version, const D3D12_VERSIONED_ROOT_SIGNATURE_DESC** desc) {
    if (!desc)
        return E_INVALIDARG;
    *desc = DescAt(version);
    return S_OK;
}

extern "C" VLM_EXPORT HRESULT WINAPI
D3D12SerializeVersionedRootSignature(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* desc, ID3DBlob** blob,
                                     ID3DBlob** errorBlob) {
    if (!desc || !blob)
        return E_INVALIDARG;
    *blob = nullptr;
    // Both results are cleared before any work, so a failure below leaves them null. No error text
    // is produced, and the error blob stays null on failure as well.
    if (errorBlob)
        *errorBlob = nullptr;

    std::vector<std::byte> bytes;
    if (desc->Version == D3D_ROOT_SIGNATURE_VERSION_1_0 || desc->Version == D3D_ROOT_SIGNATURE_VERSION_1_1) {
        bytes = DXIL2ZIR::serializeRootSignature(desc);
        // An empty result is how a failed serialization shows itself here.
        if (bytes.empty())
            return E_INVALIDARG;
    } else {
        VLM_UNSUPPORTED("RootSig Version > D3D_ROOT_SIGNATURE_VERSION_1_1");
    }
    return CreateObject<D3D12RootSignatureBlob>(IID_PPV_ARGS(blob), std::move(bytes));
}

extern "C" VLM_EXPORT HRESULT WINAPI D3D12SerializeRootSignature(const D3D12_ROOT_SIGNATURE_DESC* desc,
                                                                 D3D_ROOT_SIGNATURE_VERSION version, ID3DBlob** blob,
                                                                 ID3DBlob** errorBlob) {
    // D3D12_ROOT_SIGNATURE_DESC is the layout of version 1.0, so no other version can be paired
    // with it.
    if (version != D3D_ROOT_SIGNATURE_VERSION_1_0 || !desc)
        return E_INVALIDARG;
    // The copy is shallow: the parameter and sampler arrays still belong to the caller, which
    // suffices because they are read before this call returns.
    const D3D12_VERSIONED_ROOT_SIGNATURE_DESC versioned{.Version = version, .Desc_1_0 = *desc};
    return D3D12SerializeVersionedRootSignature(&versioned, blob, errorBlob);
}

extern "C" VLM_EXPORT HRESULT WINAPI D3D12CreateRootSignatureDeserializer(const void* data, SIZE_T size, REFIID id,
                                                                          void** deserializer) {
    return CreateDeserializer<D3D12RootSignatureDeserializer>(data, size, id, deserializer);
}

extern "C" VLM_EXPORT HRESULT WINAPI D3D12CreateVersionedRootSignatureDeserializer(const void* data, SIZE_T size,
                                                                                   REFIID id, void** deserializer) {
    return CreateDeserializer<D3D12VersionedRootSignatureDeserializer>(data, size, id, deserializer);
}
