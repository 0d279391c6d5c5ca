#pragma once

#include <dxgi1_6.h>

// Writes the values through which software on the Windows side finds the display driver and the NGX library.
// Keys that the host refuses are skipped; without its registry service nothing happens.
void WriteRegistryValues(const DXGI_ADAPTER_DESC3& firstAdapter);
