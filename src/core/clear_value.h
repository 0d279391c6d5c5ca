#pragma once

// Adjustments that make a clear leave the bits that Direct3D would.

#include "zirel/types.h"

#include <array>
#include <dxgiformat.h>

enum class ClearComponentType : uint32_t { Float, SignedInteger, UnsignedInteger };

// The value of a clear, and how its target takes it.
struct ClearValue {
    ClearComponentType componentType = ClearComponentType::Float;
    bool givenAsFloats = false;     // although the target holds integers
    std::array<uint32_t, 4> bits{}; // four floats or integers
};

ZRLClearColor ZRLGetClearColor(const ClearValue&);

// Whether the format has the 8-bit normalised channels that the GPU rounds up at a half.
bool ZRLPixelFormatNeedsFloat2UnormBias(ZRLPixelFormat);

// For a half-float format, cuts each component toward zero to what the format holds.
void VLMRoundClearColorForPixelFormat(ZRLPixelFormat, float rgba[4]);

// Readies the float colour of a clear of a target in that format. With `unorm8Bias`, which the compiler also gives
// shader outputs, an 8-bit normalised channel takes a value halfway between two steps to the lower one, as Direct3D
// does; other formats are rounded for the format. The channels come out in the order in which the GPU's format holds
// them.
void VLMAdjustFloatClearColor(ZRLPixelFormat, bool unorm8Bias, float rgba[4]);

// Turns the application's four words for an unordered-access clear into those to write: through the format's
// unsigned alias when `isUint`, and through the format itself otherwise.
void VLMGetUAVClearColorForTex(DXGI_FORMAT, bool isUint, uint32_t values[4]);
