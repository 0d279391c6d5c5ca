#pragma once

// Steadwell, the frame-pacing framework. Only some processes have it.

#include "os/process.h"

enum class SWGraphicsAPI { D3D12 = 1, D3D11 = 2 };

using SWMirkitDeviceCreatedFunction = void (*)(const PKString& executableName, SWGraphicsAPI);

// The framework's SWMirkitDeviceCreated. Null when the framework is not in the process: asking never loads it.
SWMirkitDeviceCreatedFunction SWFindMirkitDeviceCreated();
