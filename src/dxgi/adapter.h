#pragma once

#include "boundary/external_interface.h"
#include "boundary/private_data.h"
#include "os/object.h"

#include <dxgi1_6.h>

#include <array>
#include <optional>
#include <span>
#include <vector>

class DXGIFactory;
class DXGIOutput;
class ZRLDevice;

// One GPU as Windows programs see it. Its identity and its outputs are fixed when the factory makes it, so it is
// usable from any thread without a lock.
class DXGIAdapter final : public VLMExternalInterface<DXGIAdapter, IDXGIAdapter4>, public PrivateDataOwner {
public:
    DXGIAdapter(DXGIFactory& factory, ZRLDevice& gpuDevice);
    ~DXGIAdapter() override;

    ZRLDevice& GPUDevice() const { return *m_gpuDevice; }
    const DXGI_ADAPTER_DESC3& Description() const { return m_description; }

    // One for each of the host's monitors, in its order.
    std::span<const AppRef<DXGIOutput>> Outputs() const;

    // The Windows directory of the NGX library. Nothing unless upscaling is switched on and the library loads.
    static const std::optional<std::string>& nvngxDLLLocation();

    void* AsInterface(REFGUID id) override;
    HRESULT GetParent(REFIID id, void** parent);

    HRESULT EnumOutputs(UINT index, IDXGIOutput** output);
    HRESULT GetDesc(DXGI_ADAPTER_DESC* desc);
    HRESULT GetDesc1(DXGI_ADAPTER_DESC1* desc);
    HRESULT GetDesc2(DXGI_ADAPTER_DESC2* desc);
    HRESULT GetDesc3(DXGI_ADAPTER_DESC3* desc);
    HRESULT CheckInterfaceSupport(REFGUID id, LARGE_INTEGER* driverVersion);

    HRESULT QueryVideoMemoryInfo(UINT node, DXGI_MEMORY_SEGMENT_GROUP group, DXGI_QUERY_VIDEO_MEMORY_INFO* info);
    HRESULT SetVideoMemoryReservation(UINT node, DXGI_MEMORY_SEGMENT_GROUP group, UINT64 reservation);
    HRESULT RegisterVideoMemoryBudgetChangeNotificationEvent(HANDLE event, DWORD* cookie);
    void UnregisterVideoMemoryBudgetChangeNotification(DWORD cookie);

    HRESULT RegisterHardwareContentProtectionTeardownStatusEvent(HANDLE, DWORD*) { return DXGI_ERROR_UNSUPPORTED; }
    void UnregisterHardwareContentProtectionTeardownStatus(DWORD) {}

private:
    void CreateOutputs();
    bool HasSegmentGroup(UINT node, DXGI_MEMORY_SEGMENT_GROUP group) const;
    uint64_t Budget(DXGI_MEMORY_SEGMENT_GROUP group) const;
    uint64_t ReservationLimit(DXGI_MEMORY_SEGMENT_GROUP group) const { return Budget(group) / 2; }

    const Ref<ZRLDevice> m_gpuDevice;
    const AppRef<DXGIFactory> m_factory;
    std::vector<AppRef<DXGIOutput>> m_outputs;
    DXGI_ADAPTER_DESC3 m_description{};
    std::array<std::atomic<uint64_t>, 2> m_reservations{}; // by segment group
};
