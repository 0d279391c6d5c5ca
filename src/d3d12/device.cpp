/*
 * Creates the one D3D12 device of the process and answers for its interfaces. D3D12CreateDevice
 * checks the request, FindAdapter turns the caller's adapter into one of the layer's, and
 * QueryProcessDevice builds the device on first use and hands out the same one afterwards. The
 * device also gathers resources that await initialisation and starts them in batches.
 */
#include "d3d12/device.h"

#include "boundary/diagnostics.h"
#include "boundary/export.h"
#include "boundary/log.h"
#include "d3d12/debug_device.h"
#include "d3d12/resource_initialiser.h"
#include "dxgi/adapter.h"
#include "dxgi/factory.h"
#include "dxgi/resource.h"
#include "shaders/compiler.h"

#include <algorithm>

// The adapters of the host's own DXGI answer this. Only GetProperty is called.
class IDXCoreAdapter : public IUnknown {
public:
    static constexpr uint32_t kLuidProperty = 0;

    // These hold places in the virtual table. IUnknown fills slots 0 to 2 and these 3 to 5, so
    // GetProperty must come next to land in slot 6.
    virtual void STDMETHODCALLTYPE Reserved3() = 0;
    virtual void STDMETHODCALLTYPE Reserved4() = 0;
    virtual void STDMETHODCALLTYPE Reserved5() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProperty(uint32_t property, size_t size, void* value) = 0;
};

namespace {

constexpr D3D_FEATURE_LEVEL kFeatureLevels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_12_0,
                                                D3D_FEATURE_LEVEL_12_1, D3D_FEATURE_LEVEL_12_2};

// Our adapter for one that may be a wrapper's or the host's. Null when there is none.
AppRef<DXGIAdapter> FindAdapter(IUnknown* adapter) {
    const AppRef<IDXCoreAdapter> hostAdapter = QueryAs<IDXCoreAdapter>(adapter);
    if (!hostAdapter)
        return QueryAs<DXGIAdapter>(adapter);

    // The LUID is what the host's adapter and ours have in common, so it links the two. It starts
    // at zero in case GetProperty fails.
    LUID luid{};
    hostAdapter->GetProperty(IDXCoreAdapter::kLuidProperty, sizeof luid, &luid);
    AppRef<IDXGIAdapter> found;
    DXGIFactory::Instance().EnumAdapterByLuid(luid, IID_PPV_ARGS(found.Put()));
    return DXGIAdapter::FromInterface(found.Get());
}

// The first caller's adapter is the device's for good.
HRESULT QueryProcessDevice(DXGIAdapter& adapter, REFIID id, void** result) {
    static constinit UnfairLock lock;
    static D3D12Device* device = nullptr;

    std::scoped_lock guard(lock);
    if (!device) {
        InternalRef<D3D12Device> created = MakeInternalRef<D3D12Device>(adapter);
        // A device that failed is not kept, so the next call tries again from the start.
        if (FAILED(created->ConstructionResult()))
            return Refuse(result, created->ConstructionResult());
        // Gives up the reference without releasing it: the process holds the device until it ends,
        // and callers get references of their own from QueryInterface.
        device = created.Detach();
    }
    return device->QueryInterface(id, result);
}

} // namespace

extern "C" VLM_EXPORT HRESULT WINAPI D3D12CreateDevice(IUnknown* adapter, D3D_FEATURE_LEVEL minimumLevel, REFIID id,
                                                       void** device) {
    // Levels under 11_0, such as 10_1, are refused. The level only gates the call and does not
    // shape the device.
    if (!std::ranges::count(kFeatureLevels, minimumLevel))
        return E_INVALIDARG;
    // A caller may pass null just to ask whether a device could be had; none is created.
    if (!device)
        return S_FALSE;
    const AppRef<DXGIAdapter> requested = FindAdapter(adapter);
    return QueryProcessDevice(requested ? *requested : *DXGIFactory::Instance().Adapters().front(), id, device);
}

D3D12Device::D3D12Device(DXGIAdapter& adapter) : VLMDevice(&adapter.GPUDevice(), &adapter, API::D3D12) {
    if (FAILED(ConstructionResult()))
        return;
    VLM_NOTICE(Info, "Created D3D12Device");
    m_initialiser = std::make_unique<ResourceInitialiser>(*this);
    SetSwitches(*GetZirelDevice(), isJRLEnabled(), GetCompiler().GPUFamily());
    if (DXREnabled)
        BuildNullAccelerationStructure();
}

// Defined here, where ResourceInitialiser is a complete type, as the unique_ptr to it requires.
D3D12Device::~D3D12Device() = default;

HRESULT STDMETHODCALLTYPE D3D12Device::QueryInterface(REFIID id, void** object) {
    // The debug interface is an object of its own, made anew for each query, so AsInterface cannot
    // return it as a part of the device.
    if (object && IsOneOf<ID3D12DebugDevice, ID3D12DebugDevice2>(id))
        return CreateObject<D3D12DebugDevice>(id, object);
    return VLMUnknown::QueryInterface(id, object);
}

// The result is a bare pointer that nobody adjusts later, so each branch must return the base that
// matches the ID.
void* D3D12Device::AsInterface(REFGUID id) {
    if (IsOneOf<IUnknown, ID3D12Object, ID3D12Device, ID3D12Device1, ID3D12Device2, ID3D12Device3, ID3D12Device4,
                ID3D12Device5, ID3D12Device6, ID3D12Device7, ID3D12Device8, ID3D12Device9, ID3D12Device10,
                ID3D12Device11, ID3D12Device12, ID3D12Device13, ID3D12Device14>(id))
        return GetInterface();
    if (IsOneOf<D3D12Device>(id))
        return this;
    if (IsOneOf<IZRLD3DDevice>(id))
        return static_cast<IZRLD3DDevice*>(this);
    if (IsOneOf<ID3DDestructionNotifier>(id))
        return GetDestructionNotifierInterface();
    return VLMUnknown::AsInterface(id);
}

void* D3D12Device::CreateDXGIResource(VLMResource& resource) {
    return DXGIResource::Wrap(resource, *resource.As<D3D12DeviceChild>());
}

VLMDevice::InitialisationFence D3D12Device::FlushResourceInitialisation() {
    // Held until the fence is read. A thread that finds nothing pending still gets a fence that
    // covers what another thread has just taken from the list.
    std::scoped_lock lock(InitialisationLock());
    if (const auto pending = TakePendingInitialisations(); !pending.empty())
        m_initialiser->Initialise(pending);
    return m_initialiser->Outstanding();
}

bool D3D12Device::ShaderValidationIsEnabled() {
    // Read once, at the first call; later changes to the environment have no effect.
    static const bool enabled = getEnvBoolPublic("ZRL_SHADER_VALIDATION", false);
    return enabled;
}

LUID D3D12Device::GetAdapterLuid() const {
    return GetDXGIAdapter()->Description().AdapterLuid;
}
