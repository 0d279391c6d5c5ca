#pragma once

// NvAPI's view of the machine. Every DXGI adapter is a physical GPU and its own logical one, every output a display,
// and a handle is the object's address. The factory keeps them all until the process ends.

#include <cstdint>

class DXGIAdapter;
class DXGIOutput;

using NvGpuHandle = DXGIAdapter*;
using NvDisplayHandle = DXGIOutput*;

namespace nvapi {

// Handles come back from the program, so one is looked up before it is used as an object.
bool IsAdapter(NvGpuHandle handle);

DXGIOutput* outputFromDisplayId(uint32_t displayID);

} // namespace nvapi
