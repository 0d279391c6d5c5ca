/*
 * Presents one GPU device to programs as a DXGI adapter. The constructor lists the monitors as
 * outputs and stores a description of the device, and the GetDesc methods and the memory budget
 * are answered from that stored copy. Memory queries combine the fixed budget with the device's
 * current usage and a reservation that is merely remembered per segment group. Budget events are
 * handed on to the shared BudgetNotificationHandler.
 */
#include "dxgi/adapter.h"

#include "boundary/host_services.h"
#include "core/device.h"
#include "dxgi/adapter_identity.h"
#include "dxgi/budget_notifications.h"
#include "dxgi/factory.h"
#include "dxgi/output.h"
#include "zirel/device.h"

#include <d3dcommon.h>

namespace {

constexpr GUID kD3D10DeviceId{0x9b7e4c0f, 0x342c, 0x4106, {0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89, 0xf0}};
constexpr GUID kD3D10Device1Id{0x9b7e4c8f, 0x342c, 0x4106, {0xa1, 0x9f, 0x4f, 0x27, 0x04, 0xf6, 0x89, 0xf0}};

// Each version of the description begins with the one before.
template <class Desc>
HRESULT CopyDescription(const DXGI_ADAPTER_DESC3& description, Desc* desc) {
    // Keeps the copy below from reading past the end of the full description. A null target is
    // accepted and still gives S_OK.
    static_assert(sizeof(Desc) <= sizeof description);
    if (desc)
        std::memcpy(desc, &description, sizeof(Desc));
    return S_OK;
}

} // namespace

// The outputs are made before the description is filled in, so the constructor of an output must
// not rely on the adapter's description.
DXGIAdapter::DXGIAdapter(DXGIFactory& factory, ZRLDevice& gpuDevice) : m_gpuDevice(&gpuDevice), m_factory(&factory) {
    gpuDevice.setShouldMaximizeConcurrentCompilation(true);
    CreateOutputs();
    m_description = DescribeAdapter(gpuDevice);
}

DXGIAdapter::~DXGIAdapter() = default;

void DXGIAdapter::CreateOutputs() {
    TAVIMonitorInterface* monitors = TAVIOSInterface::Monitor;
    TAVIMonitorEntry listing{};
    // Asks for monitors by rising index until one is refused. Without a monitor interface the
    // adapter simply has no outputs.
    for (uint32_t index = 0; monitors && monitors->EnumMonitors(index, &listing); ++index)
        m_outputs.push_back(MakeAppRef<DXGIOutput>(*this, listing));
}

std::span<const AppRef<DXGIOutput>> DXGIAdapter::Outputs() const {
    return m_outputs;
}

void* DXGIAdapter::AsInterface(REFGUID id) {
    // Each adapter interface extends the one before, so a single pointer serves all the versions.
    if (IsOneOf<IUnknown, IDXGIObject, IDXGIAdapter, IDXGIAdapter1, IDXGIAdapter2, IDXGIAdapter3, IDXGIAdapter4>(id))
        return GetInterface();
    if (IsOneOf<DXGIAdapter>(id))
        return this;
    if (IsOneOf<ID3DDestructionNotifier>(id))
        return GetDestructionNotifierInterface();
    return VLMUnknown::AsInterface(id);
}

HRESULT DXGIAdapter::GetParent(REFIID id, void** parent) {
    return m_factory->QueryInterface(id, parent);
}

HRESULT DXGIAdapter::EnumOutputs(UINT index, IDXGIOutput** output) {
    if (!output)
        return E_INVALIDARG;
    *output = nullptr;
    // The output was cleared first, so it stays null when the index is out of range. Programs
    // count upwards until they get DXGI_ERROR_NOT_FOUND.
    return index < m_outputs.size() ? m_outputs[index]->QueryInterface(IID_PPV_ARGS(output)) : DXGI_ERROR_NOT_FOUND;
}

HRESULT DXGIAdapter::GetDesc(DXGI_ADAPTER_DESC* desc) {
    return CopyDescription(m_description, desc);
}

HRESULT DXGIAdapter::GetDesc1(DXGI_ADAPTER_DESC1* desc) {
    return CopyDescription(m_description, desc);
}

HRESULT DXGIAdapter::GetDesc2(DXGI_ADAPTER_DESC2* desc) {
    return CopyDescription(m_description, desc);
}

HRESULT DXGIAdapter::GetDesc3(DXGI_ADAPTER_DESC3* desc) {
    // Changes a copy, because the flag belongs to this version alone and the older ones must keep
    // reporting the stored flags. The assignment replaces those flags and does not add to them.
    DXGI_ADAPTER_DESC3 description = m_description;
    description.Flags = DXGI_ADAPTER_FLAG3_SUPPORT_MONITORED_FENCES;
    return CopyDescription(description, desc);
}

HRESULT DXGIAdapter::CheckInterfaceSupport(REFGUID id, LARGE_INTEGER* driverVersion) {
    if (id != kD3D10DeviceId && id != kD3D10Device1Id && !IsOneOf<IDXGIDevice>(id))
        return DXGI_ERROR_UNSUPPORTED;
    // Sets all 64 bits, so each 16-bit part of the version reads 65535.
    if (driverVersion)
        driverVersion->QuadPart = -1;
    return S_OK;
}

bool DXGIAdapter::HasSegmentGroup(UINT node, DXGI_MEMORY_SEGMENT_GROUP group) const {
    // The cast turns a negative group into a large number, so one comparison keeps both ends
    // within m_reservations. Callers must check this before they index the array.
    return node == 0 && static_cast<UINT>(group) < m_reservations.size();
}

uint64_t DXGIAdapter::Budget(DXGI_MEMORY_SEGMENT_GROUP group) const {
    return group == DXGI_MEMORY_SEGMENT_GROUP_LOCAL ? m_description.DedicatedVideoMemory
                                                    : m_description.SharedSystemMemory;
}

HRESULT DXGIAdapter::QueryVideoMemoryInfo(UINT node, DXGI_MEMORY_SEGMENT_GROUP group,
                                          DXGI_QUERY_VIDEO_MEMORY_INFO* info) {
    if (!HasSegmentGroup(node, group) || !info)
        return E_INVALIDARG;
    // Has to come before currentAllocatedSize() is read, so that the usage reflects what this call
    // commits. The usage is one figure for the device, the same for either group.
    VLMDevice::CommitReleasedMemory(*m_gpuDevice);
    *info = {
        .Budget = Budget(group),
        .CurrentUsage = m_gpuDevice->currentAllocatedSize(),
        .AvailableForReservation = ReservationLimit(group),
        .CurrentReservation = m_reservations[group].load(std::memory_order_relaxed),
    };
    return S_OK;
}

HRESULT DXGIAdapter::SetVideoMemoryReservation(UINT node, DXGI_MEMORY_SEGMENT_GROUP group, UINT64 reservation) {
    // A reservation equal to the limit is accepted. A refused one leaves the earlier value in
    // place.
    if (!HasSegmentGroup(node, group) || reservation > ReservationLimit(group))
        return E_INVALIDARG;
    // Relaxed order is enough, since the number stands alone and no other data is published with
    // it.
    m_reservations[group].store(reservation, std::memory_order_relaxed);
    return S_OK;
}

HRESULT DXGIAdapter::RegisterVideoMemoryBudgetChangeNotificationEvent(HANDLE event, DWORD* cookie) {
    if (!event || !cookie)
        return E_INVALIDARG;
    // Signals the event once at registration, so a thread that waits on it wakes and can read the
    // current budget without waiting for a change.
    if (TAVIOSInterface::Event)
        TAVIOSInterface::Event->SetEvent(event);
    *cookie = BudgetNotificationHandler::Instance().AddEvent(event);
    return S_OK;
}

// Takes the cookie that the registration handed out, not the event.
void DXGIAdapter::UnregisterVideoMemoryBudgetChangeNotification(DWORD cookie) {
    BudgetNotificationHandler::Instance().RemoveEvent(cookie);
}
