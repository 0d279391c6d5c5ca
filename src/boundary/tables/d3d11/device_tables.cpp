/*
 * Builds the call tables for the device and its multithread interface.
 */
#include "boundary/tables/d3d11/interfaces.h"
#include "d3d11/device.h"
#include "d3d11/multithread.h"

VLM_CALL_TABLES(D3D11Device);
VLM_CALL_TABLES(D3D11Multithread);
