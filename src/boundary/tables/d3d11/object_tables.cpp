/*
 * Builds the call tables for states, input layouts, class linkage, fences, shaders and queries.
 */
#include "boundary/tables/d3d11/interfaces.h"
#include "d3d11/fence.h"
#include "d3d11/queries.h"
#include "d3d11/shader.h"
#include "d3d11/states.h"

VLM_CALL_TABLES(D3D11BlendState);
VLM_CALL_TABLES(D3D11RasterizerState);
VLM_CALL_TABLES(D3D11DepthStencilState);
VLM_CALL_TABLES(D3D11SamplerState);
VLM_CALL_TABLES(D3D11InputLayout);
VLM_CALL_TABLES(D3D11ClassLinkage);
VLM_CALL_TABLES(D3D11Fence);

VLM_CALL_TABLES(D3D11Shader);
// Vertex shaders go by their own name but use the tables of D3D11Shader.
VLM_CALL_TABLE_ALIAS(D3D11VertexShader, D3D11Shader);

VLM_CALL_TABLES(D3D11Query);
// The five names from here on all lead to the tables of D3D11Query.
VLM_CALL_TABLE_ALIAS(D3D11EventQuery, D3D11Query);
VLM_CALL_TABLE_ALIAS(D3D11OcclusionQuery, D3D11Query);
VLM_CALL_TABLE_ALIAS(D3D11TimestampQuery, D3D11Query);
VLM_CALL_TABLE_ALIAS(D3D11TimestampDisjointQuery, D3D11Query);
VLM_CALL_TABLE_ALIAS(D3D11PipelineStatisticsQuery, D3D11Query);
