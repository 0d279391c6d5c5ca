#pragma once

// Steers and watches the stand-ins for the developer HUD and the capture manager, which only record their calls.

#include "os/developer_hud.h"
#include "zirel/capture.h"

#include <map>
#include <optional>
#include <vector>

namespace reference {

enum class HUDKind { None, Labels, Metrics };

// There is none at first. The library looks for it once, so this comes before its first device.
void InstallHUD(HUDKind);

struct HUDContents {
    struct Metric {
        std::string identifier, name;
        LYHUDVisualType visualType;
    };

    std::optional<LYHUDGraphicsAPI> graphicsAPI;
    std::vector<std::string> labels; // identifiers, from the top
    std::vector<Metric> metrics;
    std::map<std::string, std::string> labelTexts; // by identifier
    std::map<std::string, int64_t> metricValues;
};
HUDContents ReadHUD();

// Whether a capture can go to a file, as when the tools launched the program. Not at first.
void SetSupportsCaptureToFile(bool);

// Every capture that has been started.
std::vector<ZRLCaptureDescriptor> StartedCaptures();

} // namespace reference
