#pragma once

#include "display/color_space.h"

#include <vector>

// In points. The origin is the lower left corner: y grows upwards.
struct PKRect {
    double x = 0, y = 0, width = 0, height = 0;
};

// A screen as it was when the list was asked for.
struct PKScreen {
    PKRect frame;
    Ref<LGColorSpace> colorSpace; // null when the screen's profile has no graphics colour space
    bool canRepresentDisplayGamutP3 = false;
    double maximumPotentialExtendedDynamicRangeColorComponentValue = 1;

    // The primary screen comes first.
    static std::vector<PKScreen> screens();
};
