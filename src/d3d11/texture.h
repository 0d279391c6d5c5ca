#pragma once

#include "core/texture.h"
#include "d3d11/resource.h"

// Every texture lies in memory that the CPU can see. When the GPU refuses it, the construction result is
// E_OUTOFMEMORY.
class D3D11Texture : public D3D11ResourceBase<VLMTexture> {
public:
    ZRLTexture* GetZirelTexture() const { return Storage().Current().Texture(); }

    void IterateResources(const ResourceVisitor&) const final;
    Entry CreateResourceInstance() final { return CreateTexture(); }

protected:
    D3D11Texture(D3D11Device&, Access, const VLMResourceDesc&, bool hasInitialData);
    ~D3D11Texture() override;

    // Last in the constructor of the final class: from here on, another thread's submission may use the texture.
    void Complete(const D3D11_SUBRESOURCE_DATA* initialData);

private:
    void Upload(const D3D11_SUBRESOURCE_DATA* subresources);
    void UploadChroma(uint32_t slice, const D3D11_SUBRESOURCE_DATA& frame);
};

// Each keeps its description, with the number of mip levels that was made.

class D3D11Texture1D final : public D3D11Object<D3D11Texture1D, D3D11Texture, ID3D11Texture1D, ID3D11Resource> {
public:
    D3D11Texture1D(D3D11Device&, const D3D11_TEXTURE1D_DESC&, const D3D11_SUBRESOURCE_DATA* initialData);

    void GetDesc(D3D11_TEXTURE1D_DESC* desc) const { WriteDescription(desc, m_description); }

private:
    D3D11_TEXTURE1D_DESC m_description;
};

class D3D11Texture2D final
    : public D3D11Object<D3D11Texture2D, D3D11Texture, ID3D11Texture2D1, ID3D11Resource, ID3D11Texture2D> {
public:
    D3D11Texture2D(D3D11Device&, const D3D11_TEXTURE2D_DESC1&, const D3D11_SUBRESOURCE_DATA* initialData);

    void GetDesc(D3D11_TEXTURE2D_DESC* desc) const { WriteDescription(desc, m_description); }
    void GetDesc1(D3D11_TEXTURE2D_DESC1* desc) const { WriteDescription(desc, m_description); }

private:
    D3D11_TEXTURE2D_DESC1 m_description;
};

class D3D11Texture3D final
    : public D3D11Object<D3D11Texture3D, D3D11Texture, ID3D11Texture3D1, ID3D11Resource, ID3D11Texture3D> {
public:
    D3D11Texture3D(D3D11Device&, const D3D11_TEXTURE3D_DESC1&, const D3D11_SUBRESOURCE_DATA* initialData);

    void GetDesc(D3D11_TEXTURE3D_DESC* desc) const { WriteDescription(desc, m_description); }
    void GetDesc1(D3D11_TEXTURE3D_DESC1* desc) const { WriteDescription(desc, m_description); }

private:
    D3D11_TEXTURE3D_DESC1 m_description;
};
