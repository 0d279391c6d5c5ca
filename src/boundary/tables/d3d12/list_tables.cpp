/*
 * Builds the call tables for the ZRL and JRL command lists and for bundles.
 */
#include "boundary/tables/d3d12/interfaces.h"
#include "d3d12/lists/bundle.h"
#include "d3d12/lists/jrl_list.h"
#include "d3d12/lists/zrl_list.h"

VLM_CALL_TABLES(D3D12GraphicsCommandListZRL);
VLM_CALL_TABLES(D3D12GraphicsCommandListJRL);
VLM_CALL_TABLES(D3D12CommandBundle);
// The plain name leads to the ZRL tables.
VLM_CALL_TABLE_ALIAS(D3D12GraphicsCommandList, D3D12GraphicsCommandListZRL);
