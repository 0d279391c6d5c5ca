/*
 * Both classes take over the result of a parse and hand out pointers into it, so a description is
 * valid only as long as its deserializer. They differ in what they keep: one holds the 1.0 form
 * alone, the other both forms together with the version that was serialized.
 */
#pragma once

// The objects that give a serialized root signature back as a description. They never change once made.

#include "boundary/external_interface.h"
#include "converter/dxil2zir.h"

#include <d3d12.h>

class D3D12RootSignatureDeserializer final
    : public VLMExternalInterface<D3D12RootSignatureDeserializer, ID3D12RootSignatureDeserializer> {
public:
    // Only the 1.0 form is moved out; the rest of the parse result goes away with the parameter.
    explicit D3D12RootSignatureDeserializer(IRDeserializedRootSignature parsed)
        : m_desc(std::move(parsed.version1_0)) {}

    void* AsInterface(REFGUID id) override;

    const D3D12_ROOT_SIGNATURE_DESC* GetRootSignatureDesc() { return &m_desc->Desc_1_0; }

private:
    IRRootSignatureDescriptor m_desc;
};

class D3D12VersionedRootSignatureDeserializer final
    : public VLMExternalInterface<D3D12VersionedRootSignatureDeserializer, ID3D12VersionedRootSignatureDeserializer> {
public:
    explicit D3D12VersionedRootSignatureDeserializer(IRDeserializedRootSignature parsed)
        : m_parsed(std::move(parsed)) {}

    void* AsInterface(REFGUID id) override;

    HRESULT GetRootSignatureDescAtVersion(D3D_ROOT_SIGNATURE_VERSION, const D3D12_VERSIONED_ROOT_SIGNATURE_DESC** desc);
    // Picks the form that matches the version of the blob itself, so no conversion between
    // versions shows in it.
    const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* GetUnconvertedRootSignatureDesc() {
        return DescAt(m_parsed.serializedVersion);
    }

private:
    const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* DescAt(uint32_t version) const {
        return (version == D3D_ROOT_SIGNATURE_VERSION_1_0 ? m_parsed.version1_0 : m_parsed.version1_1).get();
    }

    IRDeserializedRootSignature m_parsed;
};
