#pragma once

// The overlay in which the platform shows developers what a program's frames cost.

#include <cstdint>
#include <string_view>

inline constexpr std::string_view kLYHUDDefaultGraphLabel = "com.halvex.hud.default-graph";
inline constexpr std::string_view kLYHUDTranslatorLabel = "com.halvex.hud.translator";

enum class LYHUDGraphicsAPI : uint32_t { D3D12 = 1, D3D11 = 2 };
enum class LYHUDVisualType : uint32_t { Insight = 0x400, Counter = 0x800 };

class LYDeveloperHUDProperties {
public:
    // Null on a system without the HUD. It lives as long as the process, and any thread may call it.
    static LYDeveloperHUDProperties* instance();

    // Every HUD shows lines of text.
    virtual void addLabel(std::string_view identifier, std::string_view after) = 0;
    virtual void removeLabel(std::string_view identifier) = 0;
    virtual void updateLabel(std::string_view identifier, std::string_view value) = 0;

    // The newer one also has the calls below.
    virtual bool supportsGraphicsAPI() const = 0;
    virtual void setGraphicsAPI(LYHUDGraphicsAPI) = 0;
    virtual void addMetric(std::string_view identifier, std::string_view name, std::string_view unit,
                           uint32_t nameColor, uint32_t valueColor, LYHUDVisualType, uint32_t options) = 0;
    virtual void updateIntegerMetric(std::string_view identifier, int64_t value) = 0;

protected:
    ~LYDeveloperHUDProperties() = default;
};
