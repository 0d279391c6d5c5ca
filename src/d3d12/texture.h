#pragma once

#include "core/texture.h"
#include "d3d12/resource.h"

#include <optional>

class D3D12Heap;

// When the GPU refuses the memory, the construction result is E_OUTOFMEMORY.
class D3D12Texture final : public D3D12ResourceObject<D3D12Texture, VLMTexture> {
public:
    struct ShaderResourceView {
        ZRLTexture* view = nullptr; // null when it went into a pool
        ZRLResourceID resourceID = 0;
        float minLODClamp = 0;
    };

    struct AttachmentView {
        ZRLTexture* view = nullptr;
        uint16_t firstDepthSlice = 0;
        uint16_t layerCount = 1;
    };

    // Committed, or reserved when `sparse`. `needsView` is for one that will be viewed with another channel layout.
    D3D12Texture(D3D12Device&, const D3D12ResourceMemory&, const D3D12_RESOURCE_DESC&, bool sparse, bool needsView,
                 DeviceHold = DeviceHold::Application);

    // Placed.
    D3D12Texture(D3D12Device&, D3D12Heap&, uint64_t offset, const D3D12_RESOURCE_DESC&, bool needsView);

    ~D3D12Texture() override;

    ZRLTexture* GetZirelTexture() const { return m_entry.Texture(); }
    void IterateResources(const ResourceVisitor&) const override;

    // Views live as long as the texture. A null description gives the texture itself, one that cannot be met no view.
    using VLMTexture::CreateView;
    using VLMTexture::GetView;
    ShaderResourceView GetView(const D3D12_SHADER_RESOURCE_VIEW_DESC* desc) { return CreateView(desc, nullptr, 0); }
    ZRLTexture* GetView(const D3D12_UNORDERED_ACCESS_VIEW_DESC*);
    AttachmentView GetView(const D3D12_RENDER_TARGET_VIEW_DESC*);
    AttachmentView GetView(const D3D12_DEPTH_STENCIL_VIEW_DESC*);

    // Writes the view into a slot of the pool, when there is a pool.
    ShaderResourceView CreateView(const D3D12_SHADER_RESOURCE_VIEW_DESC*, ZRLTextureViewPool*, uint32_t index);

    // The format that a view's description stands for.
    DXGI_FORMAT ResolveViewFormat(DXGI_FORMAT format) const { return format ? format : Desc().Format; }

    D3D12_GPU_VIRTUAL_ADDRESS GetGPUVirtualAddress() const { return 0; }
    HRESULT GetProtectedResourceSession(REFIID, void**);

private:
    void Complete(Entry, uint64_t heapOffset);

    VLMTextureViewDesc WholeView(DXGI_FORMAT) const;
    AttachmentView GetLayeredView(VLMTextureViewDesc, DXGI_FORMAT);
};

// The plane of a video format that a view selects, or 0 for other formats. Nothing, and an error in the log, when the
// description fits no plane.
std::optional<uint32_t> GetSRVPlane(const D3D12_SHADER_RESOURCE_VIEW_DESC&, DXGI_FORMAT resourceFormat);
