/*
 * Builds the call tables for state objects, their properties and work graphs.
 */
#include "boundary/tables/d3d12/interfaces.h"
#include "d3d12/state_objects/raytracing_state_object.h"
#include "d3d12/state_objects/work_graph_state_object.h"

VLM_CALL_TABLES(D3D12StateObject);
// Raytracing and collection objects share the D3D12StateObject tables, while
// D3D12ExecutableBaseStateObject has its own.
VLM_CALL_TABLE_ALIAS(D3D12RaytracingStateObject, D3D12StateObject);
VLM_CALL_TABLE_ALIAS(D3D12CollectionObject, D3D12StateObject);
VLM_CALL_TABLES(D3D12StateObjectProperties);
VLM_CALL_TABLES(D3D12ExecutableBaseStateObject);
VLM_CALL_TABLES(D3D12ExecutableBaseStateObjectProperties);
VLM_CALL_TABLES(D3D12WorkGraphProperties);
