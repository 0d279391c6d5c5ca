/*
 * Builds the call tables for the deferred context and command lists.
 */
#include "boundary/tables/d3d11/interfaces.h"
#include "d3d11/context/deferred_context.h"

VLM_CALL_TABLES(D3D11DeferredDeviceContext);
VLM_CALL_TABLES(D3D11CommandList);
