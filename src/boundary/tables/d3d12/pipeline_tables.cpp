/*
 * Builds the call tables for pipeline states, pipeline libraries, root signatures and the two root
 * signature deserializers.
 */
#include "boundary/tables/d3d12/interfaces.h"
#include "d3d12/pipeline_library.h"
#include "d3d12/pipeline_state.h"
#include "d3d12/root_signature.h"
#include "d3d12/root_signature_serialization.h"

VLM_CALL_TABLES(D3D12PipelineState);
// Graphics and compute pipeline states share one set of tables.
VLM_CALL_TABLE_ALIAS(D3D12GraphicsPipelineState, D3D12PipelineState);
VLM_CALL_TABLE_ALIAS(D3D12ComputePipelineState, D3D12PipelineState);
VLM_CALL_TABLES(D3D12PipelineLibrary);
VLM_CALL_TABLES(D3D12RootSignature);
VLM_CALL_TABLES(D3D12RootSignatureDeserializer);
VLM_CALL_TABLES(D3D12VersionedRootSignatureDeserializer);
