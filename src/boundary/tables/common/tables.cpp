/*
 * Builds the call tables for blobs and the destruction notifier, and exports three lookups that
 * have no table behind them.
 */
#include "boundary/blob.h"
#include "boundary/destruction_notifier.h"
#include "boundary/tables/common/interfaces.h"

VLM_CALL_TABLES(VLMDestructionNotifier);
VLM_CALL_TABLES(D3D12Blob);
VLM_CALL_TABLE_ALIAS(D3D12ShaderBlob, D3D12Blob);
VLM_CALL_TABLE_ALIAS(D3D12RootSignatureBlob, D3D12Blob);

// Hosts ask for these three, though no object is ever of such a class.
#define VLM_NO_CALL_TABLE(Name)                                                                                        \
    extern "C" VLM_EXPORT CallTable Name##_GetVTable() {                                                               \
        return reinterpret_cast<CallTable>(uintptr_t{0xDEADBEEF});                                                     \
    }

// The result is 0xDEADBEEF rather than null, so a null check passes, but nothing may be read or
// called through it.
VLM_NO_CALL_TABLE(D3D12DeviceDownLevel)
VLM_NO_CALL_TABLE(D3D12DeviceChild)
VLM_NO_CALL_TABLE(D3D11Texture)
