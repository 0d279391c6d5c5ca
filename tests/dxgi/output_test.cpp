/*
 * Checks what an output reports about its monitor and its display modes. The tests replace the
 * host's monitor list, and in one case the screens of the desktop, then read the result back
 * through GetDesc1, the mode lists or the closest-mode search. Desc and Desktop ask the output
 * afresh on each call, so a change to the host between two calls can show. Several tests cover
 * what is reported when the host has little to say: no monitor info, an old interface version or
 * an unknown refresh rate.
 */
#include "dxgi/dxgi_fixture.h"

#include "reference/display/desktop.h"

#include <gmock/gmock.h>

namespace {

using namespace testing;

constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_B8G8R8A8_UNORM;

class Outputs : public DXGIOnBothRoads {
protected:
    // The description starts zeroed, so after a failed call the caller compares against zeros and
    // not against stray memory.
    DXGI_OUTPUT_DESC1 Desc(UINT index) {
        DXGI_OUTPUT_DESC1 desc{};
        EXPECT_EQ(Output(index)->GetDesc1(&desc), S_OK);
        return desc;
    }

    // Gives left, top, right and bottom, not a width and height, as RECT is four LONGs in that
    // order.
    std::array<LONG, 4> Desktop(UINT index) {
        return std::bit_cast<std::array<LONG, 4>>(Desc(index).DesktopCoordinates);
    }
};
ON_BOTH_ROADS(Outputs);

auto IsChromaticity(float x, float y) {
    return ElementsAre(FloatNear(x, 1e-4f), FloatNear(y, 1e-4f));
}

TEST_P(Outputs, EachMonitorTakesTheColorsOfItsScreen) {
    // The second screen is taller than the primary one and has two pixels to the point. The third has no colours.
    host.monitors.Replace({{}, {.current{32, 3840, 2400, 120, 1}}, {}});
    // The screens are listed in another order than the monitors. The P3 screen comes last but
    // belongs to output 1: 960 points × 2 gives left 1920, 1920 × 2 gives the width 3840, and its
    // top, -120 + 1200 = 1080, is level with the primary's, hence top 0.
    reference::SetScreens({
        {{0, 0, 1920, 1080}, LGColorSpaceCreateWithName(kLGColorSpaceSRGB)},
        {{5760, 0, 1920, 1080}, LGColorSpaceCreateWithName(kLGColorSpaceGenericGray), false, 4},
        {{960, -120, 1920, 1200}, LGColorSpaceCreateWithName(kLGColorSpaceDisplayP3), true, 16},
    });

    const DXGI_OUTPUT_DESC1 hdr = Desc(1);
    EXPECT_EQ(std::u16string(hdr.DeviceName), uR"(\\.\DISPLAY2)");
    EXPECT_EQ(hdr.Monitor, HostMonitors::HandleOf(1));
    EXPECT_THAT(Desktop(1), ElementsAre(1920, 0, 5760, 2400));
    EXPECT_EQ(hdr.BitsPerColor, 10u);
    EXPECT_EQ(hdr.ColorSpace, DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
    // The screen set up with 16 reports 1600, sixteen times the 100 of a standard screen, while
    // the full-frame value is 1000. The grey screen has 4 but is not flagged, and stays at 100
    // below.
    EXPECT_EQ(hdr.MaxLuminance, 1600);
    EXPECT_EQ(hdr.MaxFullFrameLuminance, 1000);
    // These are the primaries of Display P3 with a D65 white: they describe the screen itself,
    // even though the colour space above names P2020.
    EXPECT_THAT(hdr.RedPrimary, IsChromaticity(0.68f, 0.32f));
    EXPECT_THAT(hdr.BluePrimary, IsChromaticity(0.15f, 0.06f));
    EXPECT_THAT(hdr.WhitePoint, IsChromaticity(0.3127f, 0.329f));

    for (const DXGI_OUTPUT_DESC1& standard : {Desc(0), Desc(2)}) {
        EXPECT_EQ(standard.BitsPerColor, 8u);
        EXPECT_EQ(standard.ColorSpace, DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);
        EXPECT_EQ(standard.MaxLuminance, 100);
        EXPECT_EQ(standard.MaxFullFrameLuminance, 100);
        EXPECT_THAT(standard.GreenPrimary, IsChromaticity(0.30f, 0.60f));
    }
}

TEST_P(Outputs, TheRectangleFollowsTheHostWhileItAnswers) {
    host.monitors.Replace({{}, {.current{32, 800, 600, 60, 1}, .answersInfo = false}});
    // Without an answer from the host the output falls back on the current mode placed at the
    // origin, and on the first display's name although its index is 1.
    EXPECT_THAT(Desktop(1), ElementsAre(0, 0, 800, 600));
    EXPECT_EQ(std::u16string(Desc(1).DeviceName), uR"(\\.\DISPLAY1)");

    host.monitors.Replace({{}, {.current{32, 1024, 768, 60, 1}}});
    EXPECT_THAT(Desktop(1), ElementsAre(1920, 0, 2944, 768));
    host.monitors.Replace({{}});
    // The monitor is gone from the host, and the last rectangle it answered with stays: 1920 +
    // 1024 = 2944 on the right.
    EXPECT_THAT(Desktop(1), ElementsAre(1920, 0, 2944, 768));
}

// Serves both DXGI_MODE_DESC and DXGI_MODE_DESC1. The denominator is left out, so 60000/1001 shows
// up as 60000.
template <class Mode>
std::array<UINT, 3> Summary(const Mode& mode) {
    EXPECT_EQ(mode.Format, kFormat);
    return {mode.Width, mode.Height, mode.RefreshRate.Numerator};
}

TEST_P(Outputs, ModesAreFilteredSortedAndWrittenAtTheCallersStride) {
    host.monitors.Replace({{.modes{{32, 1920, 1080, 60, 1},
                                   {16, 640, 480, 60, 1},
                                   {32, 1920, 1080, 60000, 1001},
                                   {32, 1280, 1024, 75, 1},
                                   {32, 1280, 720, 144, 1}}}});
    // The 16-bit mode is dropped and the rest ordered by width, height and then real rate:
    // 60000/1001 is about 59.94, so it comes before 60 despite its larger numerator.
    const std::array<UINT, 3> sorted[] = {{1280, 720, 144}, {1280, 1024, 75}, {1920, 1080, 60000}, {1920, 1080, 60}};
    // What a UINT reads as after the memset with 0xAB. An entry past the returned count must still
    // hold it.
    constexpr UINT kGuard = 0xABABABAB;
    const auto output = Output();

    UINT count = 0;
    EXPECT_EQ(output->GetDisplayModeList(kFormat, 0, &count, nullptr), S_OK);
    EXPECT_EQ(count, 4u);

    DXGI_MODE_DESC modes[5];
    std::memset(modes, 0xAB, sizeof modes);
    // The count goes in as the capacity of the array and comes back as the number written, here 5
    // in and 4 out.
    count = 5;
    EXPECT_EQ(output->GetDisplayModeList(kFormat, 0, &count, modes), S_OK);
    ASSERT_EQ(count, 4u);
    for (UINT i = 0; i < count; ++i)
        EXPECT_EQ(Summary(modes[i]), sorted[i]);
    EXPECT_EQ(modes[4].Width, kGuard);

    DXGI_MODE_DESC1 modes1[4];
    std::memset(modes1, 0xAB, sizeof modes1);
    count = 3;
    // Room for three of four modes: the first three are still written, and the fourth slot is left
    // alone. DXGI_MODE_DESC1 is 32 bytes against 28 for the older struct, so writing at the wrong
    // stride would garble the entries after the first.
    EXPECT_EQ(output->GetDisplayModeList1(kFormat, 0, &count, modes1), DXGI_ERROR_MORE_DATA);
    ASSERT_EQ(count, 3u);
    for (UINT i = 0; i < count; ++i) {
        EXPECT_EQ(Summary(modes1[i]), sorted[i]);
        EXPECT_EQ(modes1[i].Stereo, FALSE);
    }
    EXPECT_EQ(modes1[3].Width, kGuard);

    EXPECT_EQ(output->GetDisplayModeList(DXGI_FORMAT_B5G6R5_UNORM, 0, &count, modes), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(output->GetDisplayModeList(kFormat, 0, nullptr, modes), DXGI_ERROR_INVALID_CALL);
}

// The display formats, and no other, list the 32-bit modes of the screen in their own format.
TEST_P(Outputs, ModesAreListedInEachDisplayFormat) {
    // If the 16-bit mode were listed too, two modes would not fit the single slot given below, and
    // the call would not return S_OK.
    host.monitors.Replace({{.modes{{32, 1920, 1080, 60, 1}, {16, 640, 480, 60, 1}}}});
    const std::pair<DXGI_FORMAT, UINT> cases[] = {
        {DXGI_FORMAT_R16G16B16A16_FLOAT, 1},  {DXGI_FORMAT_R10G10B10A2_UNORM, 1}, {DXGI_FORMAT_R8G8B8A8_UNORM, 1},
        {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, 1}, {DXGI_FORMAT_B8G8R8A8_UNORM, 1},    {DXGI_FORMAT_B8G8R8A8_UNORM_SRGB, 1},
        {DXGI_FORMAT_R16G16B16A16_UNORM, 0},  {DXGI_FORMAT_R8G8B8A8_UINT, 0},     {DXGI_FORMAT_B8G8R8X8_UNORM, 0},
        {DXGI_FORMAT_R32G32B32A32_FLOAT, 0},  {DXGI_FORMAT_B5G5R5A1_UNORM, 0},
    };
    for (const auto& [format, expected] : cases) {
        SCOPED_TRACE(format);
        DXGI_MODE_DESC mode{};
        UINT count = 1;
        EXPECT_EQ(Output()->GetDisplayModeList(format, 0, &count, &mode), S_OK);
        ASSERT_EQ(count, expected);
        if (count) {
            EXPECT_EQ(mode.Format, format);
        }
    }
}

TEST_P(Outputs, AnOldHostHasOneModeAndOneName) {
    host.monitors.version = 1;
    host.monitors.Replace({{}, {.current{32, 800, 600, 75, 1}}});
    DXGI_MODE_DESC modes[2];
    UINT count = 2;
    // A host of version 1 gives the same fallback as a monitor that does not answer: the current
    // mode alone, at the origin.
    EXPECT_EQ(Output(1)->GetDisplayModeList(kFormat, 0, &count, modes), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_THAT(Summary(modes[0]), ElementsAre(800, 600, 75));
    EXPECT_THAT(Desktop(1), ElementsAre(0, 0, 800, 600));
    EXPECT_EQ(std::u16string(Desc(1).DeviceName), uR"(\\.\DISPLAY1)");
}

TEST_P(Outputs, TheClosestModeIsTheRequestCompleted) {
    host.monitors.Replace({{.current{32, 2560, 1440, 0, 0}}});
    const auto output = Output();
    DXGI_MODE_DESC1 match{};
    // The match is shared by the calls below, so a refused request can be checked to have left the
    // previous answer in place.
    const auto find = [&](const DXGI_MODE_DESC1& request, IUnknown* device = nullptr) {
        return output->FindClosestMatchingMode1(&request, &match, device);
    };

    // 333 × 222 is not a mode of the monitor: a request with a size of its own is given back as it
    // is, not snapped to a listed mode.
    EXPECT_EQ(find({.Width = 333, .Height = 222, .RefreshRate{99, 2}, .Format = kFormat}), S_OK);
    EXPECT_THAT(Summary(match), ElementsAre(333, 222, 99));
    EXPECT_EQ(find({.Format = kFormat, .Stereo = TRUE}), S_OK);
    // Width and height must be given together or both left at zero.
    EXPECT_EQ(find({.Width = 1920, .Format = kFormat}), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(find({.Width = 8, .Height = 8}), DXGI_ERROR_INVALID_CALL);
    // Still the answer to the stereo request, which had no size or rate: the monitor's 2560 ×
    // 1440, with 60 in place of its unknown rate.
    EXPECT_THAT(Summary(match), ElementsAre(2560, 1440, 60));
    EXPECT_EQ(match.Stereo, TRUE);
    // The request refused above for its missing format passes once a device comes with it.
    EXPECT_EQ(find({.Width = 8, .Height = 8}, output.Get()), S_OK);
}

} // namespace
