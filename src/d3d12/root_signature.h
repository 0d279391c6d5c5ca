#pragma once

#include "converter/ab_layout.h"
#include "d3d12/device_child.h"
#include "os/object.h"

#include <optional>
#include <span>
#include <vector>

class VLMResource;
class ZRLSamplerState;

// Says where each root parameter lies in a root-argument block, and owns the static samplers. It never changes once
// made.
class D3D12RootSignature final : public D3D12ChildObject<D3D12RootSignature, ID3D12RootSignature> {
public:
    D3D12RootSignature(D3D12Device&, std::span<const std::byte> blob);
    ~D3D12RootSignature() override;

    const ABLayout& Layout() const { return m_layout; }
    uint32_t ID() const { return m_id; }
    D3D12_ROOT_SIGNATURE_FLAGS RootSignatureFlags() const { return m_flags; }
    bool IsLocal() const { return m_flags & D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE; }

    // Equal for root signatures that bind the same registers.
    uint64_t BindingHash() const { return m_bindingHash; }

    // The size of a root-argument block; 0 for a local root signature.
    uint32_t ArgSize() const { return m_argSize; }

    // Null for an index that names no root parameter.
    const ABLayoutEntry* Parameter(uint32_t index) const {
        return index < m_parameterCount ? &m_layout.entries[index] : nullptr;
    }

    // Where in its block the address of the static samplers' table goes. Nothing when there are none, or no block.
    std::optional<uint32_t> StaticSamplerOffset() const { return m_staticSamplerOffset; }
    uint64_t StaticSamplerTableAddress() const { return m_staticSamplerTableAddress; }
    VLMResource* StaticSamplerBuffer() const { return m_staticSamplerBuffer.Get(); }

private:
    HRESULT Build(std::span<const std::byte> blob);
    HRESULT CreateStaticSamplers(std::span<const D3D12_STATIC_SAMPLER_DESC>);

    ABLayout m_layout;
    uint32_t m_parameterCount = 0;
    uint32_t m_argSize = 0;
    std::optional<uint32_t> m_staticSamplerOffset;
    uint64_t m_staticSamplerTableAddress = 0;
    uint32_t m_id = 0;
    D3D12_ROOT_SIGNATURE_FLAGS m_flags = D3D12_ROOT_SIGNATURE_FLAG_NONE;
    uint64_t m_bindingHash = 0;
    std::vector<Ref<ZRLSamplerState>> m_staticSamplers;
    InternalRef<VLMResource> m_staticSamplerBuffer;
};

inline VLMRootSignature D3D12ToVLMRootSignature(const D3D12RootSignature* rootSignature) {
    return rootSignature ? VLMRootSignature{&rootSignature->Layout(), rootSignature->ID()} : VLMRootSignature{};
}

inline VLMRootSignature D3D12ToVLMRootSignature(const ID3D12RootSignature* rootSignature) {
    return D3D12ToVLMRootSignature(D3D12RootSignature::FromInterface(rootSignature));
}
