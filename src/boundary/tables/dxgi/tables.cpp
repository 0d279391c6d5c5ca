/*
 * Builds the call tables for the DXGI factory, adapter, output, swap chain, device and resource.
 */
#include "boundary/tables/dxgi/interfaces.h"
#include "dxgi/adapter.h"
#include "dxgi/device.h"
#include "dxgi/factory.h"
#include "dxgi/output.h"
#include "dxgi/resource.h"
#include "dxgi/swap_chain.h"

VLM_CALL_TABLES(DXGIFactory);
VLM_CALL_TABLES(DXGIAdapter);
VLM_CALL_TABLES(DXGIOutput);
VLM_CALL_TABLES(DXGISwapChain);
VLM_CALL_TABLES(DXGIDevice);
VLM_CALL_TABLES(DXGIResource);
