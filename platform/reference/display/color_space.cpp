/*
 * Implements the named colour spaces with one class driven by a definition: three primaries in XYZ
 * and a function that decodes a channel to linear light. The definition is looked up once, at
 * construction. A conversion then decodes each channel and adds up the primaries weighted by the
 * results. Grey has no primaries, which both decides its model and leaves it without a conversion.
 */
#include "display/color_space.h"

#include <algorithm>
#include <cmath>

namespace {

// The colours of full red, green and blue, which add up to the D65 white.
using Primaries = std::array<LGColorXYZ, 3>;

constexpr Primaries kRec709{
    {{0.4123908, 0.2126390, 0.0193308}, {0.3575843, 0.7151687, 0.1191948}, {0.1804808, 0.0721923, 0.9505322}}};
constexpr Primaries kP3{
    {{0.4865709, 0.2289746, 0}, {0.2656677, 0.6917385, 0.0451134}, {0.1982173, 0.0792869, 1.0439444}}};
constexpr Primaries kRec2020{
    {{0.6369580, 0.2627002, 0}, {0.1446169, 0.6779981, 0.0280727}, {0.1688810, 0.0593017, 1.0609851}}};

double DecodeLinear(double value) {
    return value;
}

double DecodeSRGB(double value) {
    // Negative input takes the linear branch, so pow never gets a negative base.
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// In units of the 100 nits of standard white.
double DecodePQ(double value) {
    constexpr double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    const double power = std::pow(std::clamp(value, 0.0, 1.0), 1 / m2);
    // A value of 1 gives 0.1640625 / 0.1640625 = 1 and so 100 units, or 10000 nits. A value of 0
    // makes power - c1 negative, and the max turns that into 0.
    return 100 * std::pow(std::max(power - c1, 0.0) / (c2 - c3 * power), 1 / m1);
}

struct Definition {
    const Primaries* primaries; // null for shades of grey
    double (*decode)(double);
};

Definition DefinitionOf(LGColorSpaceName name) {
    switch (name) {
    case kLGColorSpaceSRGB: return {&kRec709, DecodeSRGB};
    case kLGColorSpaceExtendedLinearSRGB: return {&kRec709, DecodeLinear};
    case kLGColorSpaceDisplayP3: return {&kP3, DecodeSRGB};
    case kLGColorSpaceITUR_2100_PQ: return {&kRec2020, DecodePQ};
    case kLGColorSpaceITUR_2020_sRGBGamma: return {&kRec2020, DecodeSRGB};
    case kLGColorSpaceGenericGray: break;
    }
    // The switch has no default, so grey and values outside the enumeration both end here.
    return {nullptr, DecodeSRGB};
}

class NamedColorSpace final : public LGColorSpace {
public:
    explicit NamedColorSpace(LGColorSpaceName name) : m_name(name), m_definition(DefinitionOf(name)) {}

    LGColorSpaceName name() const override { return m_name; }

    LGColorSpaceModel model() const override {
        return m_definition.primaries ? LGColorSpaceModel::RGB : LGColorSpaceModel::Monochrome;
    }

    std::optional<LGColorXYZ> convertToXYZ(const std::array<double, 4>& rgba) const override {
        if (!m_definition.primaries)
            return std::nullopt;
        LGColorXYZ sum;
        // There are three primaries, so the loop stops before alpha, which has no effect on the
        // result.
        for (size_t channel = 0; const LGColorXYZ& primary : *m_definition.primaries) {
            const double amount = m_definition.decode(rgba[channel++]);
            sum = {sum.x + amount * primary.x, sum.y + amount * primary.y, sum.z + amount * primary.z};
        }
        return sum;
    }

private:
    LGColorSpaceName m_name;
    Definition m_definition;
};

} // namespace

Ref<LGColorSpace> LGColorSpaceCreateWithName(LGColorSpaceName name) {
    return MakeRef<NamedColorSpace>(name);
}
