#pragma once

#include "os/object.h"

#include <array>
#include <optional>

enum LGColorSpaceName {
    kLGColorSpaceSRGB,
    kLGColorSpaceExtendedLinearSRGB,
    kLGColorSpaceDisplayP3,
    kLGColorSpaceITUR_2100_PQ,
    kLGColorSpaceITUR_2020_sRGBGamma,
    kLGColorSpaceGenericGray,
};

enum class LGColorSpaceModel { Monochrome, RGB };

// A colour in the generic CIE XYZ space.
struct LGColorXYZ {
    double x = 0, y = 0, z = 0;
};

// Immutable.
class LGColorSpace : public PKObject {
public:
    virtual LGColorSpaceName name() const = 0;
    virtual LGColorSpaceModel model() const = 0;

    // Converts with absolute-colorimetric intent. Nothing when the components are not a colour of this space.
    virtual std::optional<LGColorXYZ> convertToXYZ(const std::array<double, 4>& rgba) const = 0;
};

Ref<LGColorSpace> LGColorSpaceCreateWithName(LGColorSpaceName);
