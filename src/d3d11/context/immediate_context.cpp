/*
 * Covers the life of the immediate context, its return to default state, and the marking of
 * resources as used by the list being recorded. Reset is shared by the constructor and ClearState,
 * and takes no lock itself.
 */
#include "d3d11/context/immediate_context.h"

#include "encoding/d3d11_encoder.h"

D3D11DeviceContext::D3D11DeviceContext(D3D11Device& device, bool collectStatistics)
    : D3D11ContextBase(device), VLMCommandQueue(&device, VLMCommandList::Type::Direct, true, collectStatistics) {
    EnterDeferredDecoders();
    BeginCommandList();
    Reset();
}

D3D11DeviceContext::~D3D11DeviceContext() {
    // Submits what is still recorded and waits for it, so the members are not destroyed while the
    // GPU works.
    ExecuteCommandList(true);
}

HRESULT D3D11DeviceContext::QueryInterface(REFIID id, void** object) {
    // With protection off, the request goes to the base like any other.
    if (D3D11Multithread::IsMultithreadID(id) && D3D11Multithread::Enabled())
        return m_multithread.QueryInterface(id, object);
    return D3D11ContextBase::QueryInterface(id, object);
}

std::unique_ptr<VLMCommandEncoder> D3D11DeviceContext::CreateEncoderInstance() {
    return std::make_unique<D3D11CommandEncoder>(*this);
}

void D3D11DeviceContext::Reset() {
    Rebind(D3D11Bindings::Default());
    IASetIndexBuffer(nullptr, DXGI_FORMAT_R32_UINT, 0);
    m_depthBounds = {};
    m_hardwareProtection = FALSE;

    // The bindings have been replaced, so what was pushed before no longer counts as current.
    ForgetPushedState();
}

void D3D11DeviceContext::ClearState() {
    const auto lock = Lock();
    Reset();

    // Programs often go on to bind the same targets again, and then the pass need not end.
    m_list->Append<ClearStateCommand>(nullptr, true);
    m_dirty.Set(Dirty::RenderTargetRecordMissing);
}

void D3D11DeviceContext::BeginUAVOverlap() {
    const auto lock = Lock();
    m_uavOverlap = true;
}

void D3D11DeviceContext::EndUAVOverlap() {
    const auto lock = Lock();
    m_uavOverlap = false;
}

void D3D11DeviceContext::SetHardwareProtectionState(BOOL enable) {
    const auto lock = Lock();
    m_hardwareProtection = enable != FALSE;
}

HRESULT D3D11DeviceContext::FinishCommandList(BOOL, ID3D11CommandList**) {
    const auto lock = Lock();
    return DXGI_ERROR_INVALID_CALL;
}

void D3D11DeviceContext::Stamp(D3D11View& view) {
    // A view with a counter uses two resources, and both need the stamp.
    Stamp(view.Resource());
    if (D3D11Buffer* counter = view.CounterBuffer())
        Stamp(*counter);
}

void D3D11DeviceContext::Use(D3D11Resource& resource) {
    // The stamp ties the resource to the next submission, and retaining it keeps it alive for the
    // list.
    Stamp(resource);
    Retain(&resource);
}
