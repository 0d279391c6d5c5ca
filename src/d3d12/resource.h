#pragma once

#include "core/resource.h"
#include "d3d12/device_child.h"

// What the program said of a resource's memory when it made it.
struct D3D12ResourceMemory {
    D3D12_HEAP_PROPERTIES properties{};
    D3D12_HEAP_FLAGS flags = D3D12_HEAP_FLAG_NONE;
};

// The part that buffers, textures and acceleration structures share: their Direct3D description, and the methods of
// ID3D12Resource2 that only hand on to the core resource. Usable from any thread.
class D3D12Resource : public virtual VLMUnknown {
public:
    VLMResource& Core() const { return m_core; }
    const D3D12_RESOURCE_DESC& Desc() const { return m_description; }

    HRESULT Map(UINT subresource, const D3D12_RANGE* readRange, void** data);
    void Unmap(UINT subresource, const D3D12_RANGE* writtenRange);
    D3D12_RESOURCE_DESC GetDesc() const { return m_description; }
    D3D12_RESOURCE_DESC1 GetDesc1() const;
    HRESULT WriteToSubresource(UINT subresource, const D3D12_BOX*, const void* source, UINT rowPitch, UINT depthPitch);
    HRESULT ReadFromSubresource(void* destination, UINT rowPitch, UINT depthPitch, UINT subresource, const D3D12_BOX*);
    HRESULT GetHeapProperties(D3D12_HEAP_PROPERTIES*, D3D12_HEAP_FLAGS*) const;

    // Labels the GPU object.
    void SetName(LPCWSTR name);

protected:
    D3D12Resource(VLMResource& core, const D3D12_RESOURCE_DESC&, const D3D12ResourceMemory&);

private:
    VLMResource& m_core;
    D3D12_RESOURCE_DESC m_description;
    D3D12ResourceMemory m_memory;
};

template <class Impl>
using D3D12ResourceInterface = D3D12ChildObject<Impl, ID3D12Resource2, ID3D12Pageable, ID3D12Resource, ID3D12Resource1>;

// The base of a resource class `Impl` over the core class `CoreResource`. It has one backing entry for all its life.
template <class Impl, class CoreResource>
class D3D12ResourceObject : public D3D12ResourceInterface<Impl>, public CoreResource, public D3D12Resource {
public:
    using D3D12Resource::Map;
    using D3D12Resource::Unmap;

    void* AsInterface(REFGUID id) override {
        if (IsOneOf<D3D12Resource>(id))
            return static_cast<D3D12Resource*>(this);
        if (IsOneOf<VLMResource>(id))
            return static_cast<VLMResource*>(this);
        return D3D12ResourceInterface<Impl>::AsInterface(id);
    }

    HRESULT SetName(LPCWSTR name) {
        D3D12Resource::SetName(name);
        return D3D12DeviceChild::SetName(name);
    }

    VLMResource::Entry& GetCurrentEntry() final { return m_entry; }
    void IterateResources(const VLMResource::ResourceVisitor& visit) const override { visit(m_entry.resource.Get()); }

protected:
    template <class... CoreArguments>
    D3D12ResourceObject(D3D12Device& device, DeviceHold hold, const D3D12_RESOURCE_DESC& desc,
                        const D3D12ResourceMemory& memory, CoreArguments&&... coreArguments)
        : D3D12ResourceInterface<Impl>(device, hold),
          CoreResource(std::forward<CoreArguments>(coreArguments)...),
          D3D12Resource(*this, desc, memory) {}

    // Takes the storage, or fails the construction when the GPU gave none.
    bool Adopt(VLMResource::Entry entry) {
        m_entry = std::move(entry);
        if (!m_entry)
            m_constructionResult = E_OUTOFMEMORY;
        return bool(m_entry);
    }

    VLMResource::Entry m_entry;
};
