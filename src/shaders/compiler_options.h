#pragma once

#include "converter/compiler.h"

// The settings of every conversion in the process. These bytes go into the version record as they are, so a change to
// any of them, or to their order, starts the disk cache afresh.
struct VLMCompilerOptions {
    // From the environment, the application's record, the GPU family and the OS version.
    static VLMCompilerOptions ForThisProcess(uint32_t gpuFamily);

    Flags<IRCompatibilityFlag> CompatibilityFlags() const;

    bool flushPositiveInfinityToNaN = false;
    bool boundsCheck = false;
    bool minLODClamp = false;
    bool samplerLODBias = false;
    bool positionInvariance = false;
    bool keepDebugInformation = false;
    bool private7 = true;
    bool gosPayloadReadWorkaround = true;
    bool private8 = true;
    bool geometryDebugging = false;
    bool reservedOff = false;
    bool fourWideVaryings = false;
    bool unsafePositionInvariance = false;
    bool sampleNaNToZero = false;
    bool rgb32TypedBuffers = false;
    bool flushFragmentColorNaNToZero = false;
    bool unalignedTypedBuffers = true;
    bool roundTextureWritesTowardZero = false;
    bool patchFloatToUnorm = true;
    bool ignoreRootSignature = false;
    bool yield = false;
    uint8_t yieldMode = 0;
    uint16_t yieldMinimum = 0, yieldMaximum = 0;
    bool shaderDetection = false;
    bool fp64Emulation = true;
    bool family10Support = true;
    bool family11Support = true;
    bool reservedOn = true;
    bool family13Support = true;
};
static_assert(sizeof(VLMCompilerOptions) == 32);
