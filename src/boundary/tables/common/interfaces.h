#pragma once

// Each interface, its parent and the methods it adds, in their published order.

#include "boundary/tables/call_tables.h"

#include <d3dcommon.h>

VLM_INTERFACE(ID3D10Blob, IUnknown, GetBufferPointer, GetBufferSize);
VLM_INTERFACE(ID3DDestructionNotifier, IUnknown, RegisterDestructionCallback, UnregisterDestructionCallback);
