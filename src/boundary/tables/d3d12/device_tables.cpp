/*
 * Builds the call tables for the device, debug device, device factory and SDK configuration.
 */
#include "boundary/tables/d3d12/interfaces.h"
#include "d3d12/debug_device.h"
#include "d3d12/device.h"
#include "d3d12/sdk_configuration.h"

VLM_CALL_TABLES(D3D12Device);
VLM_CALL_TABLES(D3D12DebugDevice);
VLM_CALL_TABLES(D3D12DeviceFactory);
VLM_CALL_TABLES(D3D12SDKConfiguration1);
