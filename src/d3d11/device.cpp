/*
 * Builds the Direct3D 11 device and decides which of its parts answers for an interface. The
 * constructor makes the immediate context and the resource initialiser once the base device
 * stands. Contexts are given out through QueryImmediateContext and NewDeferredContext, and the
 * immediate context is also the queue used for presenting.
 */
#include "d3d11/device.h"

#include "boundary/log.h"
#include "core/application.h"
#include "d3d11/context/command_list.h"
#include "d3d11/context/deferred_context.h"
#include "d3d11/context/immediate_context.h"
#include "d3d11/device_caches.h"
#include "d3d11/multithread.h"
#include "d3d11/resource_initialiser.h"
#include "dxgi/adapter.h"
#include "shaders/compiler.h"

D3D11Device::D3D11Device(DXGIAdapter& adapter, D3D_FEATURE_LEVEL level, UINT flags)
    : VLMDevice(&adapter.GPUDevice(), &adapter, API::D3D11),
      m_featureLevel(level),
      m_creationFlags(flags),
      m_states(std::make_unique<StateCaches>()),
      m_pipelines(std::make_unique<PipelineCaches>()),
      m_dxgiDevice(*this) {
    // After a failed base construction the context and the initialiser stay null, so the
    // construction result must be checked before the device is used.
    if (FAILED(m_constructionResult))
        return;
    VLM_NOTICE(Info, "Created D3D11Device");
    m_immediateContext = MakeAppRef<D3D11DeviceContext>(*this, EncoderStatsEnabled());
    m_initialiser = std::make_unique<D3D11ResourceInitialiser>(*this);
    GetCompiler().IgnoreRootSignatures();
}

D3D11Device::~D3D11Device() = default;

HRESULT STDMETHODCALLTYPE D3D11Device::QueryInterface(REFIID id, void** object) {
    // The immediate context answers for these identifiers, not the device.
    if (D3D11Multithread::IsMultithreadID(id))
        return QueryImmediateContext(id, object);
    return VLMUnknown::QueryInterface(id, object);
}

void* D3D11Device::AsInterface(REFGUID id) {
    if (IsOneOf<D3D11Device>(id))
        return this;
    // Under Unity this question gets null, though the ID3D11Device identifiers below still get the
    // interface pointer.
    if (IsOneOf<IUnknown>(id))
        return VLMDetectApplication().engineID == EngineID::Unity ? nullptr : GetInterface();
    if (IsOneOf<ID3D11Device, ID3D11Device1, ID3D11Device2, ID3D11Device3, ID3D11Device4, ID3D11Device5>(id))
        return GetInterface();
    if (IsOneOf<IDXGIObject, IDXGIDevice, IDXGIDevice1, IDXGIDevice2, IDXGIDevice3, IDXGIDevice4>(id))
        return m_dxgiDevice.AsInterface(id);
    if (IsOneOf<DXGIPresentSource>(id))
        return static_cast<DXGIPresentSource*>(this);
    if (IsOneOf<ID3DDestructionNotifier>(id))
        return GetDestructionNotifierInterface();
    return VLMUnknown::AsInterface(id);
}

HRESULT D3D11Device::QueryImmediateContext(REFIID id, void** context) {
    return context ? m_immediateContext->QueryInterface(id, context) : E_POINTER;
}

HRESULT D3D11Device::NewDeferredContext(REFIID id, void** context) {
    // Without a place for the context none is made.
    return context ? HandOut(MakeAppRef<D3D11DeferredDeviceContext>(*this), id, context) : S_FALSE;
}

VLMCommandQueue* D3D11Device::PresentQueue() {
    return m_immediateContext.Get();
}

HRESULT D3D11Device::SetExceptionMode(UINT flags) {
    m_exceptionMode = flags;
    return S_OK;
}

VLMDevice::InitialisationFence D3D11Device::FlushResourceInitialisation() {
    // Held until the fence has been read, so a thread that finds nothing pending still gets the
    // fence after another thread's batch has been handed to the initialiser.
    std::scoped_lock lock(InitialisationLock());
    if (const auto pending = TakePendingInitialisations(); !pending.empty())
        m_initialiser->Initialise(pending);
    return m_initialiser->Outstanding();
}
