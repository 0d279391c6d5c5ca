/*
 * Keeps in memory what a developer HUD would show: the order of the labels, their texts, the
 * metrics and the graphics API. instance() yields the one RecordingHUD, or null while its kind is
 * None, and its calls change `contents` under the mutex. ReadHUD() copies that state under the
 * same lock, so a reader never sees a half-made change.
 */
#include "reference/tools/control.h"

#include <algorithm>
#include <mutex>

namespace reference {
namespace {

class RecordingHUD final : public LYDeveloperHUDProperties {
public:
    void addLabel(std::string_view identifier, std::string_view after) override {
        std::scoped_lock lock(mutex);
        std::vector<std::string>& labels = contents.labels;
        // Adding a listed label moves it. The erase must precede the search, since it would
        // invalidate the iterator found.
        std::erase(labels, identifier);

        // The default graph heads the HUD and is not listed.
        const auto predecessor = std::ranges::find(labels, after);
        // With labels A and B, adding C after A gives A, C, B; an unknown predecessor puts C
        // first.
        labels.emplace(predecessor == labels.end() ? labels.begin() : predecessor + 1, identifier);
    }

    void removeLabel(std::string_view identifier) override {
        std::scoped_lock lock(mutex);
        // The label's text stays in labelTexts.
        std::erase(contents.labels, identifier);
    }

    void updateLabel(std::string_view identifier, std::string_view value) override {
        std::scoped_lock lock(mutex);
        contents.labelTexts[std::string(identifier)] = value;
    }

    bool supportsGraphicsAPI() const override { return kind == HUDKind::Metrics; }

    void setGraphicsAPI(LYHUDGraphicsAPI api) override {
        std::scoped_lock lock(mutex);
        contents.graphicsAPI = api;
    }

    void addMetric(std::string_view identifier, std::string_view name, std::string_view, uint32_t, uint32_t,
                   LYHUDVisualType visualType, uint32_t) override {
        std::scoped_lock lock(mutex);
        contents.metrics.push_back({std::string(identifier), std::string(name), visualType});
    }

    void updateIntegerMetric(std::string_view identifier, int64_t value) override {
        std::scoped_lock lock(mutex);
        contents.metricValues[std::string(identifier)] = value;
    }

    std::atomic<HUDKind> kind = HUDKind::None;
    std::mutex mutex;
    HUDContents contents;
};

RecordingHUD& TheHUD() {
    static RecordingHUD& hud = *new RecordingHUD;
    return hud;
}

} // namespace

void InstallHUD(HUDKind kind) {
    // Changes only the kind; what was recorded stays.
    TheHUD().kind = kind;
}

HUDContents ReadHUD() {
    std::scoped_lock lock(TheHUD().mutex);
    return TheHUD().contents;
}

} // namespace reference

LYDeveloperHUDProperties* LYDeveloperHUDProperties::instance() {
    return reference::TheHUD().kind == reference::HUDKind::None ? nullptr : &reference::TheHUD();
}
