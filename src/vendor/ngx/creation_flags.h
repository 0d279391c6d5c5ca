#pragma once

// The bits of "DLSS.Feature.Create.Flags" that the features read. Others are ignored.

#include "os/flags.h"

#include <cstdint>

namespace ngx {

enum class CreationFlag : uint32_t {
    HDR = 1 << 0,
    RenderResolutionMotionVectors = 1 << 1,
    JitteredMotionVectors = 1 << 2,
    DepthInverted = 1 << 3,
    AutoExposure = 1 << 6,
};
PK_FLAGS(CreationFlag);

class CreationFlags : public Flags<CreationFlag> {
public:
    explicit CreationFlags(int bits) : Flags<CreationFlag>(Flags<CreationFlag>::FromBits(uint32_t(bits))) {}
};

} // namespace ngx
