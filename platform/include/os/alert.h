#pragma once

#include "os/process.h"

enum class PKAlertStyle { Warning, Informational, Critical };

struct PKAlert {
    PKAlertStyle style = PKAlertStyle::Warning;
    PKString messageText;
    PKString informativeText;
    std::vector<PKString> buttons;

    // Returns once the alert has been dismissed. On the main queue only.
    void runModal() const;
};
