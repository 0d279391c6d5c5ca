#pragma once

// A view follows its resource from one backing instance to the next, with a GPU view for each that it has met. Any
// thread may make one; only the immediate context may ask for its descriptor or its texture.

#include "boundary/hash_map.h"
#include "core/descriptor_heap.h"
#include "d3d11/buffer.h"
#include "d3d11/texture.h"
#include "d3d11/view_description.h"

using RTVDSVDescriptor = VLMAttachmentDescriptor;

// `As<D3D11View>(pointer)` finds it behind any ID3D11View. When the GPU refuses the view of a texture, the construction
// result is E_INVALIDARG.
class D3D11View : public D3D11DeviceChild {
public:
    void* AsInterface(REFGUID id) override;

    void GetResource(ID3D11Resource**) const;

    D3D11Resource& Resource() const { return *m_resource; }
    D3D11ResourceStorage& Storage() const { return m_resource->Storage(); }
    bool IsBuffer() const { return m_view.subresources.isBuffer; }
    D3D11Buffer& Buffer() const { return static_cast<D3D11Buffer&>(m_resource->Core()); }
    D3D11Texture& Texture() const { return static_cast<D3D11Texture&>(m_resource->Core()); }

    // Unknown only for a structured view of a buffer.
    DXGI_FORMAT Format() const { return m_view.format; }
    const D3D11SubresourceDesc& Subresources() const { return m_view.subresources; }
    const VLMTextureViewDesc& TextureViewDesc() const { return m_view.texture; }
    const VLMBufferViewDesc& BufferViewDesc() const { return m_view.buffer; }

    // The hidden count of an append or counter view, or null.
    D3D11Buffer* CounterBuffer() const { return m_counter.Get(); }

    // Of the current instance. For a buffer it is the texture buffer: the counter's where there is one, and null for
    // most raw and structured views.
    ZRLTexture* GetTexture() { return Current().view; }

protected:
    D3D11View(D3D11Device&, D3D11Resource&, const D3D11ViewDesc&);
    ~D3D11View() override;

    ABEntry ShaderDescriptor() { return Current().descriptor; }
    RTVDSVDescriptor GetRTVDSVDescriptor(uint16_t flags) {
        return {GetTexture(), m_view.format, m_view.firstDepthSlice, m_view.layerCount, flags};
    }

private:
    struct Instances {
        const VLMResource::Entry *resource = nullptr, *counter = nullptr;

        bool operator==(const Instances&) const = default;
    };
    struct InstancesHash {
        size_t operator()(const Instances&) const;
    };

    struct DescAndView {
        Instances instances;
        ABEntry descriptor;
        ZRLTexture* view = nullptr;
        VLMTextureBufferViewDesc bufferKey;
    };

    Instances CurrentInstances() const {
        return {&Storage().Current(), m_counter ? &m_counter->Storage().Current() : nullptr};
    }

    const DescAndView& Current() {
        if (const Instances instances = CurrentInstances(); m_latest.instances != instances) [[unlikely]]
            MoveTo(instances);
        return m_latest;
    }

    void MoveTo(Instances);
    DescAndView MakeView(Instances);
    void ReleaseView(const DescAndView&);
    ZRLTexture* ViewedTexture(Instances) const;

    const InternalRef<D3D11Resource> m_resource;
    InternalRef<D3D11Buffer> m_counter;
    DescAndView m_latest;
    D3D11ViewDesc m_view;

    // Each GPU view is given back when this one dies. The first is apart, since most resources never discard.
    DescAndView m_first;
    HashMap<Instances, DescAndView, InstancesHash> m_later;
};

// A view class `Impl` that keeps its completed description.
template <class Impl, class Iface, class Description>
class D3D11ViewObject : public D3D11Object<Impl, D3D11View, Iface, ID3D11View> {
public:
    const Description& Desc() const { return m_description; }

    void GetDesc(Description* desc) const { WriteDescription(desc, m_description); }

    D3D11ViewObject(D3D11Device& device, D3D11Resource& resource, const Description& desc, const D3D11ViewDesc& view)
        : D3D11Object<Impl, D3D11View, Iface, ID3D11View>(device, resource, view), m_description(desc) {}

private:
    const Description m_description;
};

class D3D11ShaderResourceView final
    : public D3D11ViewObject<D3D11ShaderResourceView, ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC> {
public:
    using D3D11ViewObject::D3D11ViewObject;

    ABEntry GetDescriptor() { return ShaderDescriptor(); }
};

class D3D11UnorderedAccessView final
    : public D3D11ViewObject<D3D11UnorderedAccessView, ID3D11UnorderedAccessView, D3D11_UNORDERED_ACCESS_VIEW_DESC> {
public:
    using D3D11ViewObject::D3D11ViewObject;

    ABEntry GetDescriptor() { return ShaderDescriptor(); }
};

class D3D11RenderTargetView final
    : public D3D11ViewObject<D3D11RenderTargetView, ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC> {
public:
    using D3D11ViewObject::D3D11ViewObject;

    RTVDSVDescriptor GetDescriptor() { return GetRTVDSVDescriptor(0); }
};

class D3D11DepthStencilView final
    : public D3D11ViewObject<D3D11DepthStencilView, ID3D11DepthStencilView, D3D11_DEPTH_STENCIL_VIEW_DESC> {
public:
    using D3D11ViewObject::D3D11ViewObject;

    RTVDSVDescriptor GetDescriptor() { return GetRTVDSVDescriptor(uint16_t(Desc().Flags)); }
};
