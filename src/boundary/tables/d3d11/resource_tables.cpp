/*
 * Builds the call tables for buffers, textures of one to three dimensions, and the four kinds of
 * view.
 */
#include "boundary/tables/d3d11/interfaces.h"
#include "d3d11/views.h"

VLM_CALL_TABLES(D3D11Buffer);
VLM_CALL_TABLES(D3D11Texture1D);
VLM_CALL_TABLES(D3D11Texture2D);
VLM_CALL_TABLES(D3D11Texture3D);

VLM_CALL_TABLES(D3D11ShaderResourceView);
VLM_CALL_TABLES(D3D11UnorderedAccessView);
VLM_CALL_TABLES(D3D11RenderTargetView);
VLM_CALL_TABLES(D3D11DepthStencilView);
