/*
 * Makes the four kinds of view for the device and keeps each pointed at its resource's current
 * backing instance. One template serves all the creating methods: it copies or defaults the
 * description, resolves it against the resource and only then constructs the view. The constructor
 * makes the GPU view for the instances current at that moment, and Current() calls MoveTo when
 * those of the resource or its counter have changed since. GPU views are borrowed from the buffer
 * or texture, and the destructor gives them back.
 */
#include "d3d11/views.h"

#include "d3d11/device.h"

#include <cstring>

namespace {

// The type of `Description` picks the overloads of DescribeDefaultView and ToD3D11ViewDesc, so the
// callers differ only in their template arguments.
template <class View, class Description, class Interface>
HRESULT NewView(D3D11Device& device, ID3D11Resource* viewed, const Description* given, Interface** view) {
    if (!view)
        return S_FALSE;
    D3D11Resource* resource = As<D3D11Resource>(viewed);
    if (!resource)
        return RefuseChild(view);

    // Braces would clear only the first member of the union.
    Description desc;
    std::memset(&desc, 0, sizeof desc);
    if (given)
        desc = *given;
    else if (!DescribeDefaultView(*resource, desc))
        return RefuseChild(view);

    // This fills in `desc` itself, so it must run before CreateChild: the view stores `desc` and
    // returns it from GetDesc.
    const std::optional<D3D11ViewDesc> resolved = ToD3D11ViewDesc(*resource, desc);
    return resolved ? CreateChild<View>(view, device, *resource, desc, *resolved) : RefuseChild(view);
}

} // namespace

D3D11View::D3D11View(D3D11Device& device, D3D11Resource& resource, const D3D11ViewDesc& view)
    : D3D11DeviceChild(device), m_resource(&resource), m_view(view) {
    // The counter must exist before MakeView runs, since both CurrentInstances and the buffer
    // description refer to it.
    if (view.hasCounter) {
        const auto desc =
            VLMResourceDesc::Buffer(sizeof(UINT), VLMTextureLayout::RowMajor, VLMResourceFlag::UnorderedAccess);
        m_counter = static_cast<D3D11Buffer*>(device.CreateResource({}, desc, true).Get());
        if (!m_counter) {
            m_constructionResult = E_OUTOFMEMORY;
            return;
        }
        m_view.buffer.counter = m_counter.Get();
    }

    // A buffer may rightly have no GPU view, so a null one is a failure for textures alone.
    m_latest = m_first = MakeView(CurrentInstances());
    if (!IsBuffer() && !m_first.view)
        m_constructionResult = E_INVALIDARG;
}

// m_latest needs no release of its own: if it has a GPU view, it is a copy of m_first or of an
// entry in m_later.
D3D11View::~D3D11View() {
    for (const auto& [instances, view] : m_later)
        ReleaseView(view);
    ReleaseView(m_first);
}

void* D3D11View::AsInterface(REFGUID id) {
    return IsOneOf<D3D11View>(id) ? this : D3D11DeviceChild::AsInterface(id);
}

void D3D11View::GetResource(ID3D11Resource** resource) const {
    m_resource->QueryInterface(__uuidof(ID3D11Resource), reinterpret_cast<void**>(resource));
}

size_t D3D11View::InstancesHash::operator()(const Instances& instances) const {
    return CombineHash(reinterpret_cast<uintptr_t>(instances.resource), reinterpret_cast<uintptr_t>(instances.counter));
}

// Without a GPU view, a descriptor is no more than an address and a size, and quicker to make than to look up.
void D3D11View::MoveTo(Instances instances) {
    // If a resource goes from instance A to B and back, A is found here without hashing, and a
    // later return to B is found in m_later.
    if (instances == m_first.instances) {
        m_latest = m_first;
    } else if (const auto known = m_later.find(instances); known != m_later.end()) {
        m_latest = known->second;
    } else {
        m_latest = MakeView(instances);
        if (m_latest.view)
            m_later.emplace(instances, m_latest);
    }
}

// For a plane other than 0 the texture comes from the chroma plane's own entry, and `instances`
// plays no part.
ZRLTexture* D3D11View::ViewedTexture(Instances instances) const {
    return (m_view.plane != 0 ? Texture().GetChromaPlane()->entry : *instances.resource).Texture();
}

D3D11View::DescAndView D3D11View::MakeView(Instances instances) {
    DescAndView made{instances};
    if (IsBuffer()) {
        const VLMBufferView view = Buffer().GetView(*instances.resource, m_view.buffer);
        ABEncoder::SetBuffer(made.descriptor, view);
        made.view = view.textureView;
        made.bufferKey = view.key;
    } else {
        made.view = Texture().GetView(ViewedTexture(instances), m_view.texture, m_view.format);
        ABEncoder::SetTexture(made.descriptor, made.view ? made.view->gpuResourceID() : 0, 0);
    }
    return made;
}

// Undoes MakeView by naming the view as it was asked for: a buffer by the recorded key, a texture
// by m_view.texture, which must therefore not change while views are held.
void D3D11View::ReleaseView(const DescAndView& made) {
    if (!made.view)
        return;
    if (IsBuffer())
        Buffer().ReleaseTexView(made.bufferKey);
    else
        Texture().ReleaseTexView(ViewedTexture(made.instances), m_view.texture);
}

HRESULT D3D11Device::CreateShaderResourceView(ID3D11Resource* resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                              ID3D11ShaderResourceView** view) {
    return NewView<D3D11ShaderResourceView>(*this, resource, desc, view);
}

HRESULT D3D11Device::CreateUnorderedAccessView(ID3D11Resource* resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                               ID3D11UnorderedAccessView** view) {
    return NewView<D3D11UnorderedAccessView>(*this, resource, desc, view);
}

HRESULT D3D11Device::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                            ID3D11RenderTargetView** view) {
    return NewView<D3D11RenderTargetView>(*this, resource, desc, view);
}

HRESULT D3D11Device::CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                            ID3D11DepthStencilView** view) {
    return NewView<D3D11DepthStencilView>(*this, resource, desc, view);
}
