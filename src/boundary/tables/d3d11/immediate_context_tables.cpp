/*
 * Builds the call tables for the immediate context and user annotations.
 */
#include "boundary/tables/d3d11/interfaces.h"
#include "d3d11/context/immediate_context.h"

VLM_CALL_TABLES(D3D11DeviceContext);
VLM_CALL_TABLES(D3DUserDefinedAnnotation);
