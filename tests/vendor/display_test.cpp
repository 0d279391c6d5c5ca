/*
 * Drives the NvAPI_Disp functions by name against two monitors it configures itself, and compares
 * their answers with what DXGI reports for the same monitors. The Display fixture installs the
 * monitors, initialises NVAPI and creates a Direct3D device and a DXGI factory. Tests that need a
 * swap chain then create one, because the output mode, HDR mode and source colour space follow the
 * colour space of the display's swap chains. Structures travel as byte buffers filled with 0xCD
 * behind a version word, which lets a test tell written bytes from untouched ones. The last test
 * sets modes while swap chains come and go.
 */
#include "nvapi_fixture.h"

#include "boundary/external_interface.h"
#include "dxgi/swap_chain.h"
#include "os/dispatch.h"
#include "reference/display/desktop.h"

#include <d3d11.h>
#include <dxgi1_6.h>

#include <thread>

namespace {

using nvapi::VersionWord;
using testing::_;
using testing::ElementsAre;
using testing::IsEmpty;

// Displays are numbered from 1, so 0 and 3 are the nearest invalid numbers, and the matching DXGI
// output index is the number minus one.
constexpr uint32_t kFirstDisplay = 1, kSecondDisplay = 2;
constexpr uint32_t kHDR10 = 1, kHDR10PlusGaming = 2;
// These values go in the mode field at offset 8 of the HdrColorControl structure; they are a
// different numbering from the output modes above.
constexpr uint32_t kHDRModeOff = 0, kHDRModeUHDA = 2, kHDRModeUHDAPassthrough = 5;
constexpr uint32_t kGet = 0, kSet = 1;

NvAPI_Status GetOutputMode(uint32_t display, uint32_t* mode) {
    return NvAPI<NvAPI_Status(uint32_t, uint32_t*)>("NvAPI_Disp_GetOutputMode")(display, mode);
}

// The function takes the mode by pointer, so the wrapper passes the address of its own parameter,
// which is valid only until this call returns.
NvAPI_Status SetOutputMode(uint32_t display, uint32_t mode) {
    return NvAPI<NvAPI_Status(uint32_t, const uint32_t*)>("NvAPI_Disp_SetOutputMode")(display, &mode);
}

// One buffer carries both input and output: the caller must have put the version word at offset 0
// and the command at offset 4, and for a set also the mode at offset 8.
NvAPI_Status HdrColorControl(uint32_t display, std::byte* data) {
    return NvAPI<NvAPI_Status(uint32_t, std::byte*)>("NvAPI_Disp_HdrColorControl")(display, data);
}

NvAPI_Status GetSourceColorSpace(uint32_t display, uint32_t* colorSpace, uint64_t source = 0) {
    return NvAPI<NvAPI_Status(uint32_t, uint32_t*, uint64_t)>("NvAPI_Disp_GetSourceColorSpace")(display, colorSpace,
                                                                                                source);
}

// The first monitor can show the wide gamut with a headroom of 16, the second is a plain one.
class Display : public NvAPIFixture {
protected:
    // Initialize runs after both monitor lists are in place. The ASSERT macros matter here: a
    // fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a null
    // device or factory.
    void SetUp() override {
        host.monitors.Replace({{}, {.current{32, 1920, 1080, 60, 1}}});
        // The order matches the display numbers: the wide-gamut screen is display 1 and the sRGB
        // screen is display 2. The second entry leaves out the last two values and takes their
        // defaults.
        reference::SetScreens({
            {{0, 0, 1920, 1080}, LGColorSpaceCreateWithName(kLGColorSpaceDisplayP3), true, m_firstHeadroom},
            {{1920, 0, 1920, 1080}, LGColorSpaceCreateWithName(kLGColorSpaceSRGB)},
        });
        Initialize();
        ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    device.Put(), nullptr, nullptr),
                  S_OK);
        ASSERT_EQ(CreateDXGIFactory2(0, IID_PPV_ARGS(factory.Put())), S_OK);
    }

    // One that presents on the first display.
    AppRef<IDXGISwapChain3> CreateSwapChain() {
        HostWindow& window = host.windows.Create(8, 4);
        // Width and height stay zero, which tells DXGI to use the window's size. The flip model
        // needs at least two buffers and no multisampling, hence BufferCount 2 and a sample count
        // of 1.
        const DXGI_SWAP_CHAIN_DESC1 desc{.Format = DXGI_FORMAT_R10G10B10A2_UNORM,
                                         .SampleDesc = {1, 0},
                                         .BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT,
                                         .BufferCount = 2,
                                         .SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD};
        AppRef<IDXGISwapChain1> swapChain;
        // An ASSERT macro cannot be used in a function that returns a value, so a failure is
        // recorded here and execution goes on.
        EXPECT_EQ(
            factory->CreateSwapChainForHwnd(device.Get(), window.Handle(), &desc, nullptr, nullptr, swapChain.Put()),
            S_OK);
        return QueryAs<IDXGISwapChain3>(swapChain.Get());
    }

    // DXGI lets a program set a swap chain's colour space but has no call to read it back, so this
    // goes to the implementing class.
    static DXGI_COLOR_SPACE_TYPE ColorSpaceOf(IDXGISwapChain3* swapChain) {
        return As<DXGISwapChain>(swapChain)->CurrentColorSpace();
    }

    // Uses the smallest version of the structure, whose 40 bytes already include the mode at
    // offset 8.
    uint32_t HDRMode(uint32_t display) {
        auto data = Versioned<40>(VersionWord(1, 40));
        Put(data, 4, kGet);
        EXPECT_EQ(HdrColorControl(display, data.data()), NVAPI_OK);
        return Get<uint32_t>(data, 8);
    }

    uint32_t OutputMode(uint32_t display) {
        // The fill value makes a query that succeeds without writing visible: the caller sees
        // 0xCDCDCDCD rather than a plausible 0.
        uint32_t mode = 0xCDCDCDCD;
        EXPECT_EQ(GetOutputMode(display, &mode), NVAPI_OK);
        return mode;
    }

    uint32_t SourceColorSpace(uint32_t display) {
        uint32_t colorSpace = 0xCDCDCDCD;
        EXPECT_EQ(GetSourceColorSpace(display, &colorSpace), NVAPI_OK);
        return colorSpace;
    }

    AppRef<ID3D11Device> device;
    AppRef<IDXGIFactory2> factory;
    // SetUp reads this, so a derived fixture has to change it in its constructor, which runs
    // earlier. A headroom of 16 shows up in the structures as a maximum luminance of 1600.
    double m_firstHeadroom = 16;
};

// A first monitor brighter than 16 bits of nits can tell.
class BrightDisplay : public Display {
protected:
    BrightDisplay() { m_firstHeadroom = 1000; }
};

TEST_F(Display, OutputModeSetsEverySwapChainOfTheDisplay) {
    // Both references are held to the end of the test, so the display has two live swap chains to
    // update.
    const auto first = CreateSwapChain(), second = CreateSwapChain();
    EXPECT_EQ(SetOutputMode(kFirstDisplay, kHDR10PlusGaming), NVAPI_OK);
    EXPECT_EQ(ColorSpaceOf(first.Get()), DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
    EXPECT_EQ(ColorSpaceOf(second.Get()), DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
    // The mode that was set is not remembered as such: 2 gave the swap chains the PQ colour space,
    // and PQ reads back as 1.
    EXPECT_EQ(OutputMode(kFirstDisplay), kHDR10);
    EXPECT_EQ(HDRMode(kFirstDisplay), kHDRModeUHDAPassthrough);
    EXPECT_EQ(SourceColorSpace(kFirstDisplay), 12u);

    // This has to run while PQ is in effect. If the unknown mode 7 were treated like 0, the colour
    // space would fall back to G22 and the next check would fail.
    EXPECT_EQ(SetOutputMode(kFirstDisplay, 7), NVAPI_OK) << "a mode that changes nothing";
    EXPECT_EQ(ColorSpaceOf(second.Get()), DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
    EXPECT_EQ(SetOutputMode(kFirstDisplay, 0), NVAPI_OK);
    EXPECT_EQ(ColorSpaceOf(second.Get()), DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);

    // The other display has no swap chain, and stays standard.
    EXPECT_EQ(SetOutputMode(kSecondDisplay, kHDR10), NVAPI_OK);
    // The set succeeds with nothing to apply it to, and the query still gives 0 because the mode
    // comes from swap chains and not from a stored setting.
    EXPECT_EQ(OutputMode(kSecondDisplay), 0u);
}

TEST_F(Display, TheGamesColorSpaceIsWhatTheQueriesReport) {
    const auto swapChain = CreateSwapChain();
    struct Case {
        DXGI_COLOR_SPACE_TYPE colorSpace;
        uint32_t outputMode, hdrMode, sourceColorSpace;
    };
    for (const auto [colorSpace, outputMode, hdrMode, source] : {
             // The first three source values equal the DXGI enumerators 0, 1 and 12. The last row
             // does not follow that pattern: its enumerator is 17, yet it is reported as 1 with
             // the UHDA mode, just like linear G10.
             Case{DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709, 0, kHDRModeOff, 0},
             Case{DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709, 0, kHDRModeUHDA, 1},
             Case{DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020, kHDR10, kHDRModeUHDAPassthrough, 12},
             Case{DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P2020, 0, kHDRModeUHDA, 1},
         }) {
        SCOPED_TRACE(colorSpace);
        // One swap chain serves all rows, so each row also checks that the previous answer has
        // been replaced.
        ASSERT_EQ(swapChain->SetColorSpace1(colorSpace), S_OK);
        EXPECT_EQ(OutputMode(kFirstDisplay), outputMode);
        EXPECT_EQ(HDRMode(kFirstDisplay), hdrMode);
        EXPECT_EQ(SourceColorSpace(kFirstDisplay), source);
    }
}

TEST_F(Display, HDRModesAndSourceColorSpacesAreSet) {
    const auto swapChain = CreateSwapChain();
    auto data = Versioned<52>(VersionWord(2, 52));
    Put(data, 4, kSet);
    Put(data, 8, kHDRModeUHDA);
    EXPECT_EQ(HdrColorControl(kFirstDisplay, data.data()), NVAPI_OK);
    EXPECT_EQ(ColorSpaceOf(swapChain.Get()), DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709);
    // The check starts at offset 12 because the test itself wrote the version, command and mode in
    // the bytes before it.
    EXPECT_THAT(ChangedBytes(data, 12), IsEmpty()) << "a set writes nothing";
    EXPECT_EQ(SourceColorSpace(kFirstDisplay), 1u);
    EXPECT_EQ(OutputMode(kFirstDisplay), 0u);

    // Only the mode differs from the accepted call above, so the error comes from the value 3, and
    // the swap chain must keep its linear colour space.
    Put(data, 8, uint32_t{3});
    EXPECT_EQ(HdrColorControl(kFirstDisplay, data.data()), NVAPI_ERROR);
    EXPECT_EQ(ColorSpaceOf(swapChain.Get()), DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709);

    using SetColorSpace = NvAPI_Status(uint32_t, uint32_t);
    EXPECT_EQ(NvAPI<SetColorSpace>("NvAPI_Disp_SetSourceColorSpace")(kFirstDisplay, 12), NVAPI_OK);
    EXPECT_EQ(ColorSpaceOf(swapChain.Get()), DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
    // Unlike an unknown HDR mode, the source colour space 2 is answered with NVAPI_OK, but PQ
    // stays in place.
    EXPECT_EQ(NvAPI<SetColorSpace>("NvAPI_Disp_SetSourceColorSpace")(kFirstDisplay, 2), NVAPI_OK);
    EXPECT_EQ(ColorSpaceOf(swapChain.Get()), DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
}

TEST_F(Display, ColorDataAndMetadataDescribeTheMonitor) {
    auto data = Versioned<52>(VersionWord(2, 52));
    Put(data, 4, kGet);
    ASSERT_EQ(HdrColorControl(kFirstDisplay, data.data()), NVAPI_OK);
    EXPECT_EQ(Get<uint32_t>(data, 8), kHDRModeOff) << "without a swap chain";
    EXPECT_EQ(Get<uint32_t>(data, 12), 0u);
    // Red, green, blue and the white point, in units of 1 / 50,000.
    std::array<uint16_t, 8> chromaticities;
    std::memcpy(chromaticities.data(), data.data() + 16, sizeof chromaticities);
    // The white point is checked as fixed numbers, 0.3127 * 50,000 = 15,635 and 0.329 * 50,000 =
    // 16,450; the primaries are compared with the DXGI description below.
    EXPECT_THAT(chromaticities, ElementsAre(_, _, _, _, _, _, 15'635, 16'450));
    AppRef<IDXGIAdapter> adapter;
    AppRef<IDXGIOutput> output;
    ASSERT_EQ(factory->EnumAdapters(0, adapter.Put()), S_OK);
    ASSERT_EQ(adapter->EnumOutputs(0, output.Put()), S_OK);
    DXGI_OUTPUT_DESC1 monitor{};
    ASSERT_EQ(QueryAs<IDXGIOutput6>(output.Get())->GetDesc1(&monitor), S_OK);
    const auto& [red, green, blue, white] =
        std::tie(monitor.RedPrimary, monitor.GreenPrimary, monitor.BluePrimary, monitor.WhitePoint);
    // The index advances inside EXPECT_EQ, which evaluates each argument exactly once, so it stays
    // in step with the coordinates.
    for (size_t index = 0;
         const float coordinate : {red[0], red[1], green[0], green[1], blue[0], blue[1], white[0], white[1]})
        EXPECT_EQ(chromaticities[index++], static_cast<uint16_t>(coordinate * 50'000)) << "truncated";
    // Maximum, minimum and full-frame luminance, with the full-frame value repeated in the fourth
    // field.
    EXPECT_THAT((std::array{Get<uint16_t>(data, 32), Get<uint16_t>(data, 34), Get<uint16_t>(data, 36),
                            Get<uint16_t>(data, 38)}),
                ElementsAre(1600, 0, 1000, 1000));
    // These three fields lie beyond the 40 bytes of version 1 and exist only in version 2. The
    // standard display would give 0, 0, 2 here.
    EXPECT_THAT((std::array{Get<uint32_t>(data, 40), Get<uint32_t>(data, 44), Get<uint32_t>(data, 48)}),
                ElementsAre(0, 1, 3));

    auto metadata = Versioned<28>(VersionWord(1, 28));
    using GetMetadata = NvAPI_Status(uint32_t, std::byte*, uint64_t);
    ASSERT_EQ(NvAPI<GetMetadata>("NvAPI_Disp_GetSourceHdrMetadata")(kFirstDisplay, metadata.data(), 0), NVAPI_OK);
    // The 24 bytes are eight 16-bit chromaticities followed by four 16-bit luminances, at offset 4
    // in the metadata and at offset 16 in the colour data.
    EXPECT_EQ(0, std::memcmp(metadata.data() + 4, data.data() + 16, 24)) << "the same description";
    EXPECT_EQ(NvAPI<GetMetadata>("NvAPI_Disp_GetSourceHdrMetadata")(kFirstDisplay, metadata.data(), 1),
              NVAPI_INVALID_ARGUMENT);
}

TEST_F(Display, CapabilitiesWriteTheirVersionsBytesAlone) {
    using GetCapabilities = NvAPI_Status(uint32_t, std::byte*);
    const auto get = NvAPI<GetCapabilities>("NvAPI_Disp_GetHdrCapabilities");

    // The buffer is larger than the 36 bytes the version word declares, so a write past the
    // structure's end would show as a changed byte.
    auto first = Versioned<64>(VersionWord(1, 36));
    ASSERT_EQ(get(kFirstDisplay, first.data()), NVAPI_OK);
    // The last field is the full-frame luminance in bytes 32 and 33; bytes 34 and 35 are padding
    // and keep their fill.
    EXPECT_EQ(ChangedBytes(first, 4).back(), 33u);
    EXPECT_EQ(Get<uint32_t>(first, 4), 0xCDCDCDC0u | 0x17u) << "bits 5 to 31 stay";
    EXPECT_EQ(Get<uint16_t>(first, 26), 16'450);
    EXPECT_EQ(Get<uint16_t>(first, 28), 1600);

    auto second = Versioned<64>(VersionWord(2, 60));
    ASSERT_EQ(get(kFirstDisplay, second.data()), NVAPI_OK);
    EXPECT_EQ(Get<uint32_t>(second, 4), 0xCDCDCDC0u | 0x17u);
    // The low 23 bits belong to the function and the rest must survive: 0xCDCDCDCD & ~0x7FFFFF is
    // 0xCD800000, and adding 0x2800 and bit 14 gives 0xCD806800.
    EXPECT_EQ(Get<uint32_t>(second, 36), (0xCDCDCDCDu & ~0x7FFFFFu) | 0x2800u | 1u << 14) << "a wide gamut";
    EXPECT_EQ(ChangedBytes(second, 4).back(), 59u);
    EXPECT_EQ(0, std::memcmp(second.data() + 44, second.data() + 12, 16)) << "the chromaticities again";

    auto third = Versioned<64>(VersionWord(3, 64));
    ASSERT_EQ(get(kFirstDisplay, third.data()), NVAPI_OK);
    // Version 3 defines all eight low bits, so none of the fill remains in that byte, and bits 6
    // and 7 are set on top of 0x17.
    EXPECT_EQ(Get<uint32_t>(third, 4), 0xCDCDCD00u | 0xD7u);
    EXPECT_EQ(Get<uint8_t>(third, 60), 0);
    EXPECT_THAT(ChangedBytes(third, 61), IsEmpty());

    auto plain = Versioned<64>(VersionWord(2, 60));
    ASSERT_EQ(get(kSecondDisplay, plain.data()), NVAPI_OK);
    // The shift binds tighter than the mask, so this reads bits 14 to 22, the upper part of the 23
    // written bits.
    EXPECT_EQ(Get<uint32_t>(plain, 36) >> 14 & 0x1FF, 0u) << "no wide gamut";

    auto wrong = Versioned<64>(VersionWord(4, 64));
    EXPECT_EQ(get(kFirstDisplay, wrong.data()), NVAPI_INVALID_ARGUMENT);
    EXPECT_THAT(ChangedBytes(wrong, 4), IsEmpty());
}

// Every version of each structure that describes a display, byte by byte, from the monitor's DXGI description: the
// first display is wide and HDR, the second neither.
TEST_F(Display, EachVersionOfADisplaysStructuresHoldsItsFields) {
    struct Version {
        const char* function;
        uint32_t version;
    };
    const Version kVersions[] = {
        {"NvAPI_Disp_GetHdrCapabilities", VersionWord(1, 36)}, {"NvAPI_Disp_GetHdrCapabilities", VersionWord(2, 60)},
        {"NvAPI_Disp_GetHdrCapabilities", VersionWord(3, 64)}, {"NvAPI_Disp_HdrColorControl", VersionWord(1, 40)},
        {"NvAPI_Disp_HdrColorControl", VersionWord(2, 52)},    {"NvAPI_Disp_GetSourceHdrMetadata", VersionWord(1, 28)},
    };
    AppRef<IDXGIAdapter> adapter;
    ASSERT_EQ(factory->EnumAdapters(0, adapter.Put()), S_OK);
    for (const uint32_t display : {kFirstDisplay, kSecondDisplay}) {
        AppRef<IDXGIOutput> output;
        ASSERT_EQ(adapter->EnumOutputs(display - 1, output.Put()), S_OK);
        DXGI_OUTPUT_DESC1 monitor{};
        ASSERT_EQ(QueryAs<IDXGIOutput6>(output.Get())->GetDesc1(&monitor), S_OK);
        // Both flags are integers because they are used in arithmetic: wide is shifted into bit 14
        // and hdr is added to a field value.
        const uint32_t wide = display == kFirstDisplay, hdr = display == kFirstDisplay;
        const auto unit = [](float coordinate) { return static_cast<uint16_t>(coordinate * 50'000); };
        // The clamp has to come before the cast, since converting a float outside the range of
        // uint16_t is undefined behaviour.
        const auto nits = [](float luminance) { return static_cast<uint16_t>(std::clamp(luminance, 0.0f, 65535.0f)); };
        const std::array<uint16_t, 8> chromaticities{unit(monitor.RedPrimary[0]),   unit(monitor.RedPrimary[1]),
                                                     unit(monitor.GreenPrimary[0]), unit(monitor.GreenPrimary[1]),
                                                     unit(monitor.BluePrimary[0]),  unit(monitor.BluePrimary[1]),
                                                     unit(monitor.WhitePoint[0]),   unit(monitor.WhitePoint[1])};
        const uint16_t maximum = nits(monitor.MaxLuminance), minimum = nits(monitor.MinLuminance),
                       fullFrame = nits(monitor.MaxFullFrameLuminance);

        for (const Version& v : kVersions) {
            const std::string_view function = v.function;
            const uint32_t number = v.version >> 16;
            // The expected buffer starts with the same version word and fill as the real one, so
            // any offset not put below is required to stay unwritten.
            auto expected = Versioned<64>(v.version);
            auto structure = Versioned<64>(v.version);
            const auto untouched = [](uint32_t keptBits, uint32_t value) { return (0xCDCDCDCDu & keptBits) | value; };
            if (function == "NvAPI_Disp_GetHdrCapabilities") {
                // The mask grows with the version: 5, 6 and then 8 low bits are written. For
                // version 2, 0xCD & 0xC0 is 0xC0, and with 0x17 the byte becomes 0xD7.
                const uint32_t kept = number == 1 ? ~0x1Fu : number == 2 ? ~0x3Fu : ~0xFFu;
                Put(expected, 4, untouched(kept, number == 3 ? 0xD7u : 0x17u));
                Put(expected, 8, uint32_t{0});
                Put(expected, 12, chromaticities);
                Put(expected, 28, maximum);
                Put(expected, 30, minimum);
                Put(expected, 32, fullFrame);
                if (number >= 2) {
                    Put(expected, 36, untouched(~0x7FFFFFu, 0x2800u | wide << 14));
                    // The dynamic luminances come minimum first, the reverse of the static pair at
                    // offsets 28 and 30.
                    Put(expected, 40, minimum);
                    Put(expected, 42, maximum);
                    Put(expected, 44, chromaticities);
                }
                if (number == 3)
                    Put(expected, 60, uint8_t{0});
                ASSERT_EQ(NvAPI<NvAPI_Status(uint32_t, std::byte*)>(function)(display, structure.data()), NVAPI_OK);
            } else if (function == "NvAPI_Disp_HdrColorControl") {
                // The command is input, so it must be in the real buffer before the call and in
                // the expected one to keep those bytes equal.
                Put(structure, 4, kGet);
                Put(expected, 4, kGet);
                Put(expected, 8, kHDRModeOff);
                Put(expected, 12, uint32_t{0});
                Put(expected, 16, chromaticities);
                Put(expected, 32, std::array{maximum, minimum, fullFrame, fullFrame});
                if (number == 2)
                    Put(expected, 40, std::array{uint32_t{0}, hdr, 2 + hdr});
                ASSERT_EQ(HdrColorControl(display, structure.data()), NVAPI_OK);
            } else {
                Put(expected, 4, chromaticities);
                Put(expected, 20, std::array{maximum, minimum, fullFrame, fullFrame});
                ASSERT_EQ(NvAPI<NvAPI_Status(uint32_t, std::byte*, uint64_t)>(function)(display, structure.data(), 0),
                          NVAPI_OK);
            }
            // Collecting the offsets instead of stopping at the first mismatch lets a failure name
            // each wrong byte. The loop covers all 64 bytes, including those past the structure's
            // end.
            std::vector<size_t> differing;
            for (size_t offset = 0; offset < structure.size(); ++offset) {
                if (structure[offset] != expected[offset])
                    differing.push_back(offset);
            }
            EXPECT_THAT(differing, IsEmpty()) << function << " version " << number << " of display " << display;
        }
    }
}

// At the rate that turns a headroom of 16 into 1600, a headroom of 1000 gives 100,000, which does
// not fit in 16 bits and must read 65,535 instead of wrapping. The full-frame value stays at 1000.
TEST_F(BrightDisplay, LuminancesBeyondSixteenBitsAreClamped) {
    auto capabilities = Versioned<64>(VersionWord(2, 60));
    ASSERT_EQ(
        NvAPI<NvAPI_Status(uint32_t, std::byte*)>("NvAPI_Disp_GetHdrCapabilities")(kFirstDisplay, capabilities.data()),
        NVAPI_OK);
    // Maximum, minimum and full-frame luminance, then the dynamic minimum and maximum.
    EXPECT_THAT(
        (std::array{Get<uint16_t>(capabilities, 28), Get<uint16_t>(capabilities, 30), Get<uint16_t>(capabilities, 32),
                    Get<uint16_t>(capabilities, 40), Get<uint16_t>(capabilities, 42)}),
        ElementsAre(65535, 0, 1000, 0, 65535));

    auto data = Versioned<52>(VersionWord(2, 52));
    Put(data, 4, kGet);
    ASSERT_EQ(HdrColorControl(kFirstDisplay, data.data()), NVAPI_OK);
    EXPECT_EQ(Get<uint16_t>(data, 32), 65535);
}

TEST_F(Display, RefusalsWriteNothing) {
    auto data = Versioned<52>(VersionWord(3, 52));
    Put(data, 4, kGet);
    EXPECT_EQ(HdrColorControl(kFirstDisplay, data.data()), NVAPI_INVALID_ARGUMENT) << "an unknown version";
    // The buffer now carries a version that is accepted elsewhere, which leaves the command 2 as
    // the reason for the refusal.
    Put(data, 0, VersionWord(1, 40));
    Put(data, 4, uint32_t{2});
    EXPECT_EQ(HdrColorControl(kFirstDisplay, data.data()), NVAPI_INVALID_ARGUMENT) << "an unknown command";
    EXPECT_THAT(ChangedBytes(data, 8), IsEmpty());

    uint32_t mode = 0xCDCDCDCD;
    for (const uint32_t display : {0u, 3u}) {
        EXPECT_EQ(GetOutputMode(display, &mode), NVAPI_INVALID_ARGUMENT);
        EXPECT_EQ(HdrColorControl(display, data.data()), NVAPI_INVALID_ARGUMENT);
    }
    EXPECT_EQ(GetOutputMode(kFirstDisplay, nullptr), NVAPI_INVALID_ARGUMENT);
    // The same variable went through the refused reads above, so one check covers them.
    EXPECT_EQ(mode, 0xCDCDCDCDu);
    EXPECT_EQ(NvAPI<NvAPI_Status(uint32_t, std::byte*)>("NvAPI_Disp_ColorControl")(kFirstDisplay, data.data()),
              NVAPI_ERROR);

    // The tone mapping looks up no display.
    EXPECT_EQ(NvAPI<NvAPI_Status(uint32_t, uint32_t*)>("NvAPI_Disp_GetHdrToneMapping")(5, &mode), NVAPI_OK);
    EXPECT_EQ(mode, 0u);
    EXPECT_EQ(NvAPI<NvAPI_Status(uint32_t, uint32_t)>("NvAPI_Disp_SetHdrToneMapping")(5, 1), NVAPI_ERROR);
}

// A colour space is set on the main queue, which may itself be making and dropping swap chains of the display: the
// controls call the swap chains outside the display's lock.
TEST_F(Display, ControlsRaceSwapChainsThatComeAndGo) {
    // Gives the display a swap chain that outlives the churn, so there is one left to inspect
    // after the race.
    const auto kept = CreateSwapChain();
    // Written by the churn and polled by the loop below, possibly on different threads, so it has
    // to be atomic.
    std::atomic<bool> done = false;
    for (const bool onMainQueue : {false, true}) {
        SCOPED_TRACE(onMainQueue ? "on the main queue" : "on another thread");
        done = false;
        const auto churn = [&] {
            for (int round = 0; round < 20; ++round)
                CreateSwapChain();
            // This must stay the last statement: the lambda captures locals by reference, and on
            // the main queue nothing but this flag tells the test that the churn has finished with
            // them.
            done = true;
        };
        std::thread other;
        if (onMainQueue)
            DispatchQueue::main().async(churn);
        else
            other = std::thread(churn);
        for (uint32_t round = 0; !done; ++round) {
            // Even rounds set the standard mode and odd rounds HDR10, so successive calls keep
            // changing the colour space.
            EXPECT_EQ(SetOutputMode(kFirstDisplay, round % 2 ? kHDR10 : 0), NVAPI_OK);
            OutputMode(kFirstDisplay);
        }
        // In the main-queue pass the thread was never started and is not joinable. In the other
        // pass it must be joined, as destroying a joinable thread ends the program.
        if (other.joinable())
            other.join();
    }
    EXPECT_EQ(SetOutputMode(kFirstDisplay, kHDR10), NVAPI_OK);
    EXPECT_EQ(ColorSpaceOf(kept.Get()), DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
}

} // namespace
