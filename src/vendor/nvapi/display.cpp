// HDR controls. There is no display pipeline to configure: a display's state is the colour space of the swap chains
// that present on it. Queries read the first of them and controls set them all.

#include "dxgi/output.h"
#include "dxgi/swap_chain.h"
#include "vendor/nvapi/nvapi.h"
#include "vendor/nvapi/topology.h"

namespace nvapi {
namespace {

// SetOutputMode compares against the last enumerator to recognise unknown modes, so a new mode
// must go at the end and needs a colour space there.
enum class OutputMode : uint32_t { SDR, HDR10, HDR10PlusGaming };
// The numbers are the callers' and have gaps. A value such as 1 matches no row of kColorStates.
enum class HDRMode : uint32_t { Off = 0, UHDA = 2, UHDAPassthrough = 5 };
enum class ToneMapping : uint32_t { Application, GPU };

constexpr auto kSRGB = DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709;
constexpr auto kLinear = DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709;
constexpr auto kPQ = DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;

// A source colour space has the number of its DXGI namesake.
struct ColorState {
    DXGI_COLOR_SPACE_TYPE colorSpace;
    HDRMode hdrMode;
    OutputMode outputMode;
};
constexpr ColorState kStandard{kSRGB, HDRMode::Off, OutputMode::SDR};
// Linear output counts as HDR in hdrMode but as SDR in outputMode, so the two queries answer
// differently for the same swap chain.
constexpr ColorState kExtended{kLinear, HDRMode::UHDA, OutputMode::SDR};
// Colour spaces and HDR modes are unique in this table, so either can serve as a lookup key.
// Output modes are not: SDR stands in two rows, and a search for it would find only the first.
constexpr ColorState kColorStates[] = {kStandard, kExtended, {kPQ, HDRMode::UHDAPassthrough, OutputMode::HDR10}};

// Searches one column of the table, chosen by a member pointer. HDRMode::UHDA in the hdrMode
// column gives the linear row; a value in no row gives null. The result points into the constant
// table and stays valid.
template <class T>
const ColorState* FindColorState(T ColorState::* column, T value) {
    const auto* found = std::ranges::find(kColorStates, value, column);
    return found != std::end(kColorStates) ? found : nullptr;
}

// BT.2020 with the sRGB curve has no name here and is reported as the other wide space.
ColorState CurrentState(DXGIOutput& output) {
    // Nothing is remembered per display, so one without swap chains reads as standard whatever was
    // set before.
    const auto swapChains = output.SwapChains();
    if (swapChains.empty())
        return kStandard;
    const ColorState* state = FindColorState(&ColorState::colorSpace, swapChains.front()->CurrentColorSpace());
    return state ? *state : kExtended;
}

// Stops at the first swap chain that refuses.
bool SetColorSpace(DXGIOutput& output, DXGI_COLOR_SPACE_TYPE colorSpace) {
    // True for a display without swap chains, so setting a colour space there succeeds and changes
    // nothing. After a refusal, the swap chains already visited keep the new space.
    return std::ranges::all_of(output.SwapChains(),
                               [=](const auto& swapChain) { return SUCCEEDED(swapChain->SetColorSpace1(colorSpace)); });
}

// Clamped to 16 bits; NaN is 0.
uint16_t Saturate(float value) {
    // The comparison is false for NaN and negatives, and the minimum is taken before the cast,
    // because converting a float outside the target's range is undefined. Fractions are cut off:
    // 0.5 gives 0, 350.9 gives 350 and 70000 gives 65535.
    return value > 0 ? static_cast<uint16_t>(std::min(value, 65535.f)) : 0;
}

DXGI_OUTPUT_DESC1 Describe(DXGIOutput& output) {
    DXGI_OUTPUT_DESC1 monitor;
    output.GetDesc1(&monitor);
    return monitor;
}

// Part of the callers' structures: four points of two 16-bit numbers, 16 bytes in this order.
struct Chromaticities {
    struct Point {
        // A coordinate of 1 is stored as 50000, so 0.5 becomes 25000. Coordinates from 0 to 1
        // never reach the 16-bit clamp.
        static constexpr float kUnit = 50'000;
        uint16_t x, y;

        static Point From(const FLOAT (&point)[2]) { return {Saturate(point[0] * kUnit), Saturate(point[1] * kUnit)}; }
    } red, green, blue, white;

    static Chromaticities Of(const DXGI_OUTPUT_DESC1& monitor) {
        return {Point::From(monitor.RedPrimary), Point::From(monitor.GreenPrimary), Point::From(monitor.BluePrimary),
                Point::From(monitor.WhitePoint)};
    }
};

// Luminances are whole nits.
struct MasteringData {
    Chromaticities chromaticities;
    uint16_t maxLuminance, minLuminance, maxContentLightLevel, maxFrameAverageLightLevel;

    static MasteringData Of(const DXGI_OUTPUT_DESC1& monitor) {
        // The DXGI description has no content light levels, so the full-frame luminance stands in
        // for both of them.
        const uint16_t fullFrame = Saturate(monitor.MaxFullFrameLuminance);
        return {Chromaticities::Of(monitor), Saturate(monitor.MaxLuminance), Saturate(monitor.MinLuminance), fullFrame,
                fullFrame};
    }
};

// Each version extends the one before, and its version word carries its size. The first ends at
// byte 36, where dynamic begins; the second adds the 24 bytes of dynamic; the third adds one byte,
// padded to 64. Members past the end of the caller's version must not be written.
struct NV_HDR_CAPABILITIES {
    static constexpr uint32_t kVersion1 = VersionWord(1, 36), kVersion2 = VersionWord(2, 60);
    static constexpr uint32_t kVersions[] = {kVersion1, kVersion2, VersionWord(3, 64)};

    uint32_t version;
    // All the flags share one 32-bit word, so those of later versions lie within the first
    // version's size and add nothing to it.
    uint32_t st2084 : 1, traditionalHDRGamma : 1, edr : 1, expandsDefaults : 1, traditionalSDRGamma : 1;
    uint32_t dynamicMetadata : 1;                // from version 2
    uint32_t hdr10Plus : 1, hdr10PlusGaming : 1; // from version 3
    uint32_t staticMetadataDescriptorID;
    Chromaticities chromaticities;
    uint16_t maxLuminance, minLuminance, maxFullFrameLuminance;

    // From version 2.
    struct DynamicMetadata {
        static constexpr uint32_t kFeatures = 0x2800;
        // 14, 9 and 9 unnamed bits fill the word, and kFeatures fits in the first 14.
        uint32_t features : 14, wideGamut : 9, : 9;
        // The minimum comes first here, the reverse of the outer structure.
        uint16_t minLuminance, maxLuminance;
        Chromaticities chromaticities;
    } dynamic;

    uint8_t hdr10PlusData; // from version 3
};
static_assert(offsetof(NV_HDR_CAPABILITIES, dynamic) == 36 && sizeof(NV_HDR_CAPABILITIES) == 64);

// The first version ends after the mastering data: four 4-byte members and 24 bytes make 40. The
// three members of the second bring it to 52.
struct NV_HDR_COLOR_DATA {
    static constexpr uint32_t kVersion1 = VersionWord(1, 40), kVersions[] = {kVersion1, VersionWord(2, 52)};
    enum class Command : uint32_t { Get, Set };
    enum class ColorFormat : uint32_t { RGB };
    enum class DynamicRange : uint32_t { Standard, Extended };
    // These are codes, not bit counts: 2 stands for eight bits and 3 for ten.
    enum class BitsPerChannel : uint32_t { Eight = 2, Ten = 3 };

    uint32_t version;
    Command command;
    HDRMode hdrMode;
    uint32_t staticMetadataDescriptorID;
    MasteringData masteringData;

    // From version 2.
    ColorFormat colorFormat;
    DynamicRange dynamicRange;
    BitsPerChannel bitsPerChannel;
};
static_assert(sizeof(NV_HDR_COLOR_DATA) == 52);

struct NV_HDR_METADATA {
    static constexpr uint32_t kVersions[] = {VersionWord(1, 28)};

    uint32_t version;
    MasteringData masteringData;
};
static_assert(sizeof(NV_HDR_METADATA) == 28);

// The same capabilities are claimed whatever the monitor.
void DescribeCapabilities(DXGIOutput& output, NV_HDR_CAPABILITIES& capabilities) {
    const DXGI_OUTPUT_DESC1 monitor = Describe(output);
    capabilities.st2084 = capabilities.traditionalHDRGamma = capabilities.edr = capabilities.traditionalSDRGamma = true;
    capabilities.expandsDefaults = false;
    capabilities.staticMetadataDescriptorID = 0;
    capabilities.chromaticities = Chromaticities::Of(monitor);
    // Whole nits, clamped to what 16 bits hold, as everywhere else.
    capabilities.maxLuminance = Saturate(monitor.MaxLuminance);
    capabilities.minLuminance = Saturate(monitor.MinLuminance);
    capabilities.maxFullFrameLuminance = Saturate(monitor.MaxFullFrameLuminance);
    // The first version has no dynamic member, so its caller's structure ends before the writes
    // below.
    if (capabilities.version == capabilities.kVersion1)
        return;

    capabilities.dynamicMetadata = false;
    capabilities.dynamic.features = capabilities.dynamic.kFeatures;
    capabilities.dynamic.wideGamut = output.HasWideGamut();
    capabilities.dynamic.minLuminance = Saturate(monitor.MinLuminance);
    capabilities.dynamic.maxLuminance = Saturate(monitor.MaxLuminance);
    capabilities.dynamic.chromaticities = capabilities.chromaticities;
    if (capabilities.version == capabilities.kVersion2)
        return;

    capabilities.hdr10Plus = capabilities.hdr10PlusGaming = true;
    capabilities.hdr10PlusData = 0;
}

// The mode comes from the swap chains and the rest from the monitor, so an HDR display showing an
// SDR swap chain reports Off together with an extended range and ten bits.
NvAPI_Status GetColorData(DXGIOutput& output, NV_HDR_COLOR_DATA& data) {
    using Data = NV_HDR_COLOR_DATA;
    data.hdrMode = CurrentState(output).hdrMode;
    data.staticMetadataDescriptorID = 0;
    data.masteringData = MasteringData::Of(Describe(output));
    if (data.version != data.kVersion1) {
        data.colorFormat = Data::ColorFormat::RGB;
        data.dynamicRange = output.SupportsHDR() ? Data::DynamicRange::Extended : Data::DynamicRange::Standard;
        data.bitsPerChannel = output.SupportsHDR() ? Data::BitsPerChannel::Ten : Data::BitsPerChannel::Eight;
    }
    return NVAPI_OK;
}

NvAPI_Status SetHDRMode(DXGIOutput& output, HDRMode mode) {
    // Without swap chains any mode is accepted, even one the table lacks. With them, an unknown
    // mode is an error.
    if (output.SwapChains().empty())
        return NVAPI_OK;
    const ColorState* state = FindColorState(&ColorState::hdrMode, mode);
    return state && SetColorSpace(output, state->colorSpace) ? NVAPI_OK : NVAPI_ERROR;
}

} // namespace

// HDR10PlusGaming is never the answer: setting it selects PQ, which reads back as HDR10.
NVAPI_FUNCTION(NvAPI_Disp_GetOutputMode, uint32_t displayID, OutputMode* mode) {
    DXGIOutput* output = outputFromDisplayId(displayID);
    return output ? Answer(mode, CurrentState(*output).outputMode) : NVAPI_INVALID_ARGUMENT;
}

NVAPI_FUNCTION(NvAPI_Disp_SetOutputMode, uint32_t displayID, const OutputMode* mode) {
    DXGIOutput* output = outputFromDisplayId(displayID);
    if (!output || !mode)
        return NVAPI_INVALID_ARGUMENT;
    // An unknown mode is answered with success and changes nothing.
    if (*mode > OutputMode::HDR10PlusGaming)
        return NVAPI_OK;
    return SetColorSpace(*output, *mode == OutputMode::SDR ? kSRGB : kPQ) ? NVAPI_OK : NVAPI_INVALID_ARGUMENT;
}

NVAPI_FUNCTION(NvAPI_Disp_GetHdrCapabilities, uint32_t displayID, NV_HDR_CAPABILITIES* capabilities) {
    DXGIOutput* output = outputFromDisplayId(displayID);
    if (!output)
        return NVAPI_INVALID_ARGUMENT;
    // DescribeCapabilities chooses what to write by the version in the structure it is given, so
    // that must already be set when it runs.
    return Fill(capabilities, NVAPI_INVALID_ARGUMENT, [&](auto& filled) { DescribeCapabilities(*output, filled); });
}

NVAPI_FUNCTION(NvAPI_Disp_HdrColorControl, uint32_t displayID, NV_HDR_COLOR_DATA* data) {
    DXGIOutput* output = outputFromDisplayId(displayID);
    // The version is checked before the command is read, since data may be null.
    if (!output || CheckVersion(data, NVAPI_INVALID_ARGUMENT) != NVAPI_OK)
        return NVAPI_INVALID_ARGUMENT;
    switch (data->command) {
    case NV_HDR_COLOR_DATA::Command::Get: return GetColorData(*output, *data);
    case NV_HDR_COLOR_DATA::Command::Set: return SetHDRMode(*output, data->hdrMode);
    }
    // Reached when the caller's command is neither Get nor Set.
    return NVAPI_INVALID_ARGUMENT;
}

NVAPI_FUNCTION(NvAPI_Disp_GetSourceColorSpace, uint32_t displayID, DXGI_COLOR_SPACE_TYPE* colorSpace, uint64_t source) {
    DXGIOutput* output = outputFromDisplayId(displayID);
    return output && source == 0 ? Answer(colorSpace, CurrentState(*output).colorSpace) : NVAPI_INVALID_ARGUMENT;
}

NVAPI_FUNCTION(NvAPI_Disp_SetSourceColorSpace, uint32_t displayID, DXGI_COLOR_SPACE_TYPE colorSpace) {
    DXGIOutput* output = outputFromDisplayId(displayID);
    if (!output)
        return NVAPI_INVALID_ARGUMENT;
    // Once the display is found the answer is success: a space outside the table is ignored, and a
    // swap chain's refusal is not passed on.
    if (FindColorState(&ColorState::colorSpace, colorSpace))
        SetColorSpace(*output, colorSpace);
    return NVAPI_OK;
}

NVAPI_FUNCTION(NvAPI_Disp_GetSourceHdrMetadata, uint32_t displayID, NV_HDR_METADATA* metadata, uint64_t source) {
    DXGIOutput* output = outputFromDisplayId(displayID);
    if (!output || source != 0)
        return NVAPI_INVALID_ARGUMENT;
    // Describes the monitor, not metadata that a program has supplied.
    return Fill(metadata, NVAPI_INVALID_ARGUMENT,
                [&](NV_HDR_METADATA& filled) { filled.masteringData = MasteringData::Of(Describe(*output)); });
}

// Neither of these can be carried out.
NVAPI_FUNCTION(NvAPI_Disp_ColorControl, uint32_t displayID, const void* data) {
    return outputFromDisplayId(displayID) && data ? NVAPI_ERROR : NVAPI_INVALID_ARGUMENT;
}
NVAPI_REGISTER(NvAPI_Disp_SetSourceHdrMetadata, NvAPI_Disp_ColorControl);

NVAPI_FUNCTION(NvAPI_Disp_GetHdrToneMapping, uint32_t displayID, ToneMapping* method) {
    // The display is not looked up, so any ID but 0 gets this answer.
    return displayID != 0 ? Answer(method, ToneMapping::Application) : NVAPI_INVALID_ARGUMENT;
}

NVAPI_FUNCTION(NvAPI_Disp_SetHdrToneMapping, uint32_t displayID, ToneMapping method) {
    if (displayID == 0)
        return NVAPI_INVALID_ARGUMENT;
    // Only tone mapping by the GPU is refused; Application is what the query above always reports.
    return method == ToneMapping::GPU ? NVAPI_ERROR : NVAPI_OK;
}

} // namespace nvapi
