#pragma once

#include "d3d11/device_child.h"
#include "d3d11/resource_storage.h"

// What buffers and textures have in common. `As<D3D11Resource>(pointer)` finds it behind any ID3D11Resource.
class D3D11Resource : public virtual VLMUnknown {
public:
    VLMResource& Core() const { return m_core; }
    D3D11ResourceStorage& Storage() { return m_storage; }
    const D3D11ResourceStorage& Storage() const { return m_storage; }
    bool IsBuffer() const { return m_core.GetResourceType() == VLMResourceType::Buffer; }

    D3D11_USAGE Usage() const { return m_access.usage; }
    UINT CPUAccessFlags() const { return m_access.cpuAccessFlags; }
    UINT MiscFlags() const { return m_access.miscFlags; }

    // Whether a program may map the resource so: the CPU access that the map type needs, and discarding and promising
    // not to overwrite only on dynamic resources, which take no other map.
    bool AllowsMap(D3D11_MAP) const;

    // Another GPU object like the current one, or an empty entry when the GPU refuses.
    virtual VLMResource::Entry CreateResourceInstance() = 0;

    void GetType(D3D11_RESOURCE_DIMENSION* dimension) const;
    void SetEvictionPriority(UINT priority) { m_evictionPriority = priority; }
    UINT GetEvictionPriority() const { return m_evictionPriority; }

protected:
    // The fields that all four descriptions have and the core's has not.
    struct Access {
        template <class Desc>
        explicit Access(const Desc& desc)
            : usage(desc.Usage), cpuAccessFlags(desc.CPUAccessFlags), miscFlags(desc.MiscFlags) {}

        D3D11_USAGE usage;
        UINT cpuAccessFlags, miscFlags;
    };

    D3D11Resource(VLMResource& core, Access);

    void Label(const char* name);

private:
    VLMResource& m_core;
    D3D11ResourceStorage m_storage;
    const Access m_access;
    std::atomic<UINT> m_evictionPriority = 0;
};

// Joins the core's buffer or texture to the ring of instances.
template <class CoreResource>
class D3D11ResourceBase : public D3D11DeviceChild, public CoreResource, public D3D11Resource {
public:
    void* AsInterface(REFGUID id) override {
        if (IsOneOf<D3D11Resource>(id))
            return static_cast<D3D11Resource*>(this);
        if (IsOneOf<VLMResource>(id))
            return static_cast<VLMResource*>(this);
        return D3D11DeviceChild::AsInterface(id);
    }

    HRESULT SetName(const char* name) final {
        Label(name);
        return S_OK;
    }

    VLMResource::Entry& GetCurrentEntry() final { return Storage().Current(); }
    void IterateResources(const VLMResource::ResourceVisitor& visit) const override {
        Storage().ForEachInstance(visit);
    }

protected:
    template <class... CoreArguments>
    D3D11ResourceBase(D3D11Device& device, Access access, CoreArguments&&... coreArguments)
        : D3D11DeviceChild(device),
          CoreResource(std::forward<CoreArguments>(coreArguments)...),
          D3D11Resource(*this, access) {}

    // Takes the first instance, or fails the construction when the GPU gave none.
    bool Adopt(VLMResource::Entry entry) {
        if (!entry) {
            m_constructionResult = E_OUTOFMEMORY;
            return false;
        }
        Storage().SetInitialInstance(std::move(entry));
        return true;
    }

    HRESULT MapImpl(const VLMResource::MapQueue* queue, uint32_t subresource, VLMResource::MapType type,
                    const VLMResource::MapRange* range, void** data, uint32_t& rowPitch, uint32_t& depthPitch) final {
        if (type == VLMResource::MapType::WriteDiscard && queue && Storage().LastUse() > queue->completedSubmission &&
            !Storage().Discard(queue->completedSubmission))
            return E_OUTOFMEMORY;
        return CoreResource::MapImpl(queue, subresource, type, range, data, rowPitch, depthPitch);
    }
};

Flags<VLMResourceFlag> D3D11ToVLMResourceFlags(UINT bindFlags);
UINT VLMToD3D11ResourceFlags(Flags<VLMResourceFlag>);
