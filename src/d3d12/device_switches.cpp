/*
 * Works out the process-wide switches from the GPU families, the system version, the application's
 * flags and one environment variable. Switches that build on others are set after them.
 */
#include "d3d12/device_switches.h"

#include "core/application.h"
#include "core/switches.h"
#include "zirel/device.h"

#include <d3d12.h>

#include <cstdlib>

namespace {

constexpr uint32_t kIntersectionFunctionBuffers = 2;

D3D12_TILED_RESOURCES_TIER TiledResourcesTier(const VLMApplicationInfo& application) {
    // HideTiledResources wins over both reasons to report support.
    const bool supported = application.Has(AppFlag::ReportTiledResources) || VLMSwitches::PlacementSparseEnabled;
    return supported && !application.Has(AppFlag::HideTiledResources) ? D3D12_TILED_RESOURCES_TIER_2
                                                                      : D3D12_TILED_RESOURCES_TIER_NOT_SUPPORTED;
}

} // namespace

void D3D12DeviceSwitches::SetSwitches(const ZRLDevice& gpu, bool jrlEnabled, uint32_t compilerGPUFamily) {
    const bool family9 = gpu.supportsFamily(ZRLGPUFamily::Orvelle9);
    const char* const dxrSetting = std::getenv("VLM_SUPPORT_DXR");
    // The variable overrides the GPU's default both ways. Text that is not a number counts as 0
    // and turns raytracing off.
    const bool dxrWanted = dxrSetting ? std::atoi(dxrSetting) != 0 : family9;

    // With jrlEnabled, family 9 is required even if the variable asks for raytracing.
    DXREnabled = dxrWanted && (!jrlEnabled || family9);
    AtomicInt64OnDescriptorHeapResourceSupported =
        gpu.supportsFamily(ZRLGPUFamily::Orvelle8) && IsAtLeastOSVersions({14, 4});
    tiledSupport = TiledResourcesTier(VLMDetectApplication());

    SupportRayGenICB = SaveAS == 0 && IsAtLeastOSVersions({15, 0});
    // The opposite of the line above, so exactly one of the two is on.
    AddingBinaryFunctionsToPipelinesEnabled = !SupportRayGenICB;
    const bool afterFamily9 = compilerGPUFamily > static_cast<uint32_t>(ZRLGPUFamily::Orvelle9);
    // Strictly above family 9: that family itself gets 0, though it can have EnableDSA.
    IFConfig = VLMSwitches::Zirel4Supported && afterFamily9 ? kIntersectionFunctionBuffers : 0;
    EnableDSA = VLMSwitches::Zirel4Supported && family9;

    IndirectInstanceTypeAvailable = IsAtLeastOSVersions({14, 0});
    MapInstanceDescriptorsOnGPU = IndirectInstanceTypeAvailable;
    UseIndirectInstanceType = IndirectInstanceTypeAvailable;
    SupportRTRowMajorMatrix = gpu.supportsRayTracingMatrixLayout();
}
