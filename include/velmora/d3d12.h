#pragma once

// Direct3D 12: the packaged declarations, and what has been published since.

#include <windows.h>

#include <d3dcommon.h>
#include <dxgicommon.h>
#include <dxgiformat.h>

// The header declares methods that return structures in their Windows form only under _WIN32.
#define _WIN32
#include <packaged/d3d12_filtered.h>
#undef _WIN32

#include <packaged/d3d12_uuids.h>

#include "d3d12_additions.h"
