/*
 * Checks what the process-wide switches and diagnostics end up as for a given executable, OS
 * release, environment and set of framework features. Creating a device is what sets the switches,
 * so these tests arrange the surroundings, create a device and then read the statics, which
 * outlive it. Cases that change such surroundings run through ExpectInChild, so that one case's
 * settings do not reach the next. The diagnostics tests at the end feed counters and frame calls
 * in and read back what the HUD or capture tool received.
 */
#include "core/application.h"
#include "core/capture.h"
#include "core/core_fixture.h"
#include "core/hud.h"
#include "host/host.h"
#include "reference/fx/control.h"
#include "reference/tools/control.h"
#include "support/process.h"

#include <fstream>

namespace fs = std::filesystem;

namespace {

// Nested(3, "x") gives "d/d/d/x", which puts the file three directories down.
std::string Nested(int depth, const std::string& name) {
    std::string path;
    while (depth-- > 0)
        path += "d/";
    return path + name;
}

void CreateFile(const fs::path& path) {
    fs::create_directories(path.parent_path());
    // The temporary stream creates an empty file and closes it at once. Detection goes by names,
    // so no content is needed.
    std::ofstream{path};
}

// An empty set or clear asks nothing of the flags, so a case lists only those it is about.
struct DetectionCase {
    const char* executable;
    const char* forcedName;
    std::vector<std::string> files;
    uint32_t application, engine;
    Flags<AppFlag> set, clear;
    uint32_t vendor = kVendorAMD;
};

} // namespace

TEST(ApplicationTest, IsDetectedByNameAndFiles) {
    using enum AppFlag;
    // Names match in any letter case and without the extension, but not with more text behind it.
    // A forced name replaces the real one even if it is unknown, so "Prey" gives 0 and 0. A
    // telling name also beats files: the shipping executable stays engine 1 despite
    // UnityPlayer.dll. Runtime libraries are found 12 directories down but not 13, while an
    // engine's file one directory down does not count.
    const DetectionCase cases[] = {
        {"SOTTR.EXE", nullptr, {}, 1, 9, UnsafePositionInvariance | PSOReflection, RGB32TypedBuffers},
        {"sottr", nullptr, {}, 1, 9},
        {"SOTTR.exe.bak", nullptr, {}, 0, 0, TextureViewPools, UnsafePositionInvariance},
        {"SOTTR.exe", "Prey", {}, 0, 0},
        {"SOTTR.exe", "prey.exe", {}, 3, 9, RGB32TypedBuffers},
        {"u4.exe", nullptr, {}, 20, 12, SerialCompute | RGB32TypedBuffers, PSOReflection, kPlatformVendorID},
        {"a.exe", nullptr, {"unityplayer.dll"}, 0, 2, {}, D3D11MultithreadingInterface},
        {"a.exe", nullptr, {"uplay_r2.dll"}, 0, 11, BufferMismatch, {}, kPlatformVendorID},
        {"A-Win64-Shipping.exe", nullptr, {"UnityPlayer.dll"}, 0, 1, D3D11MultithreadingInterface},
        {"a.exe",
         nullptr,
         {Nested(3, "nvngx_dlssg.dll"), Nested(13, "nvngx_dlssd.dll"), Nested(1, "UnityPlayer.dll")},
         0,
         0,
         FrameGenerationRuntime,
         DenoiserRuntime},
        {"a.exe", nullptr, {Nested(12, "nvngx_dlssd.dll")}, 0, 0, DenoiserRuntime},
    };
    for (const DetectionCase& test : cases) {
        // The case's index names both the trace and its directory. The loop variable must stay a
        // reference into the array, or the subtraction would be meaningless.
        const std::string number = std::to_string(&test - cases);
        SCOPED_TRACE(number);
        ExpectInChild([&] {
            const fs::path directory = TestDirectory() / number;
            fs::create_directories(directory);
            fs::current_path(directory);
            for (const std::string& file : test.files)
                CreateFile(directory / file);
            reference::SetExecutablePath(directory / test.executable);
            if (test.forcedName)
                setenv("VLM_EXE_OVERRIDE", test.forcedName, 1);

            const VLMApplicationInfo& app = VLMDetectApplication();
            EXPECT_EQ(app.applicationID, ApplicationID(test.application));
            EXPECT_EQ(app.engineID, EngineID(test.engine));
            EXPECT_TRUE(app.flags.HasAll(test.set));
            EXPECT_FALSE(app.flags.Has(test.clear));
            EXPECT_EQ(app.vendorID, test.vendor);
        });
    }
}

TEST(ApplicationTest, TheHostNamesTheExecutableAndItsDirectory) {
    CreateFile(TestDirectory() / "game" / "re_chunk_000.pak");
    fs::create_directories(TestDirectory() / "elsewhere");
    // The working directory holds no pak file, so the engine can be recognised only through the
    // directory in the host's path. That path has a drive letter and backslashes, which detection
    // has to turn back into a local one.
    fs::current_path(TestDirectory() / "elsewhere");
    std::string windowsPath = "Z:" + (TestDirectory() / "game" / "Some Game.exe").string();
    std::ranges::replace(windowsPath, '/', '\\');
    Host::Install().paths.executablePath = windowsPath;

    EXPECT_EQ(VLMDetectApplication().executableName, "Some Game.exe");
    EXPECT_EQ(VLMDetectApplication().engineID, EngineID::ChunkPak);
}

TEST(SwitchesTest, FollowTheOSAndTheApplication) {
    // Residency sets start with 15, and the fence workaround is on exactly where they are off.
    // Internal heaps and view pools are opposites in each row; the last one has an application
    // that gets internal heaps on 27, where the row for 26 has view pools.
    const struct {
        PKOperatingSystemVersion os;
        const char* executable;
        bool residencySets, internalHeaps, viewPools;
    } cases[] = {
        {{14, 4}, "a.exe", false, true, false},
        {{15, 0}, "a.exe", true, true, false},
        {{26, 0}, "a.exe", true, false, true},
        {{27, 0}, "ff7rebirth_.exe", true, true, false},
    };
    for (const auto& test : cases) {
        ExpectInChild([&] {
            reference::SetProfile({test.os});
            setenv("VLM_EXE_OVERRIDE", test.executable, 1);
            // A value that is not a number must not stop the device from being created.
            setenv("VLM_IGNORE_D3D11_RENDER_BARRIERS", "no number", 1);
            MakeAppRef<TestDevice>();
            EXPECT_EQ(VLMDevice::ResidencySetsEnabled, test.residencySets);
            EXPECT_EQ(VLMDevice::NeedsFenceWorkaround, !test.residencySets);
            EXPECT_EQ(VLMDevice::UseInternalHeaps, test.internalHeaps);
            EXPECT_EQ(VLMDevice::TextureViewPoolsEnabled, test.viewPools);

            // The switches are worked out again for each device, so the second one must see that
            // the variable is gone.
            unsetenv("VLM_IGNORE_D3D11_RENDER_BARRIERS");
            MakeAppRef<TestDevice>();
            EXPECT_FALSE(VLMDevice::D3D11RenderToRenderUAVBarriersIgnored);
        });
    }
}

TEST(SwitchesTest, TheEnvironmentWinsOverTheUserDefaultForZRL4) {
    // The variable beats the user default both ways: "2" turns the feature on over "NO", and "0"
    // turns it off over "1". Neither can turn it on before 27, as the last row shows.
    const struct {
        int64_t os;
        const char *userDefault, *variable;
        bool enabled;
    } cases[] = {
        {27, nullptr, nullptr, true}, {27, "NO", nullptr, false}, {27, "YES", nullptr, true},
        {27, "NO", "2", true},        {27, "1", "0", false},      {26, nullptr, "1", false},
    };
    for (const auto& test : cases) {
        ExpectInChild([&] {
            reference::SetProfile({{test.os}});
            if (test.userDefault)
                reference::SetUserDefault("VLM_ZRL4", test.userDefault);
            // The child may inherit the variable from whoever started the tests, so cases without
            // one have to remove it.
            if (test.variable)
                setenv("VLM_ZRL4", test.variable, 1);
            else
                unsetenv("VLM_ZRL4");

            // D3D11 devices stay without it whatever the settings say. This one is gone before the
            // D3D12 device is created.
            EXPECT_FALSE(MakeAppRef<TestDevice>(VLMDevice::API::D3D11)->isJRLEnabled());
            const auto device = MakeAppRef<TestDevice>(VLMDevice::API::D3D12);
            EXPECT_EQ(device->isJRLEnabled(), test.enabled);
            EXPECT_EQ(device->presentOnZirel4(), test.enabled);
        });
    }
}

TEST(SwitchesTest, UpscalerCapabilitiesAreWhatTheFrameworksObjectsAnswer) {
    using enum ZRLFXCapability;
    struct Switches {
        bool subrectangles, distortion, fullResolutionMotion, jitteredMotion;
        bool operator==(const Switches&) const = default;
    };
    // Each withheld property must switch off exactly one capability and leave the other three
    // alone. Declining the scaler has the same effect as withholding content offsets, since that
    // answer comes from a scaler the probe creates. Releases before 27 report none of the four.
    const struct {
        const char* name;
        int64_t os;
        std::optional<ZRLFXCapability> withheld;
        bool declineScaler;
        Switches expected;
    } cases[] = {
        {"newest release", 27, {}, false, {true, true, true, true}},
        {"older release", 26, {}, false, {false, false, false, false}},
        {"before the framework", 25, {}, false, {false, false, false, false}},
        {"no scaler for the probe's frame", 27, {}, true, {false, true, true, true}},
        {"scalers without content offsets", 27, ContentOffsets, false, {false, true, true, true}},
        {"interpolators without distortion", 27, DistortionTexture, false, {true, false, true, true}},
        {"motion only at the input's size", 27, OutputResolutionMotionVectors, false, {true, true, false, true}},
        {"motion without jitter", 27, JitteredMotionVectors, false, {true, true, true, false}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ExpectInChild([&] {
            reference::SetProfile({{test.os}});
            if (test.withheld)
                reference::WithholdProperty(*test.withheld);
            if (test.declineScaler)
                reference::DeclineNextEffects(1);
            MakeAppRef<TestDevice>();
            // The extra parentheses keep the macro from splitting its argument at the commas
            // inside the braces.
            EXPECT_EQ(
                (Switches{VLMDevice::ZirelFXSubrectangleProcessingSupport, VLMDevice::ZirelFXBarrelDistortionSupport,
                          VLMDevice::ZirelFXFullResolutionMotionVectorsSupport,
                          VLMDevice::ZirelFXJitteredMotionVectorSupport}),
                test.expected);
            EXPECT_EQ(reference::CountEffects().alive, 0u) << "the probe's scaler is let go";
        });
    }
}

TEST(DiagnosticsTest, TheNewerHUDShowsTheMeanOfFourFrames) {
    reference::InstallHUD(reference::HUDKind::Metrics);
    std::vector<int64_t> shown;
    // The sum is divided by four from the first frame on: 8 / 4 is 2, then 12 / 4 is 3 until the 8
    // drops out and 4 / 4 leaves 1. An update counts only the draws added since the one before.
    for (uint32_t draws : {8, 4, 0, 0, 0}) {
        VLMDevice::m_stats.Add(VLMStat::Draws, draws);
        VLMUpdateHUD({.framesPresented = shown.size(), .isD3D12 = false, .raytracingEnabled = true});
        shown.push_back(reference::ReadHUD().metricValues.at("com.halvex.velmora.fragdraw-count"));
    }
    EXPECT_THAT(shown, testing::ElementsAre(2, 3, 3, 3, 1));
    // Ray tracing is enabled here but the API is not D3D12, and that is enough to leave these
    // metrics out.
    EXPECT_FALSE(reference::ReadHUD().metricValues.contains(HUDRTMetrics[0].identifier));
}

TEST(DiagnosticsTest, TheOlderHUDShowsLinesOfText) {
    reference::InstallHUD(reference::HUDKind::Labels);
    // 13 over four frames is 3.25, shown as the whole number 3.
    VLMDevice::m_stats.Add(VLMStat::RayQueries, 13);
    VLMUpdateHUD({50, true, true, false});
    EXPECT_EQ(reference::ReadHUD().labelTexts.at("com.halvex.velmora.rayquery-count"), "Ray Query                 3");
    EXPECT_FALSE(reference::ReadHUD().labelTexts.contains(std::string(kLYHUDTranslatorLabel)));

    // Differs from the first call in its frame number and last member; the translator's label may
    // appear only now that the last member is true. The pattern leaves the version open.
    VLMUpdateHUD({51, true, true, true});
    EXPECT_THAT(reference::ReadHUD().labelTexts.at(std::string(kLYHUDTranslatorLabel)),
                testing::MatchesRegex("Quillet x86_64  v.*  D3D12"));
}

TEST(DiagnosticsTest, OnlyTheFirstFrameStartClearsTheCounters) {
    // Depends on no frame having been started earlier in this process, as the phase ends with the
    // first one and does not come back.
    EXPECT_TRUE(IsInitPhase());
    // The first start throws away what was counted before it, so 5 becomes 0. The second leaves
    // the counter alone, so the next 5 is still there.
    for (uint32_t expected : {0, 5}) {
        VLMDevice::m_stats.Add(VLMStat::Copies, 5);
        D3DFrameStart();
        EXPECT_EQ(VLMDevice::m_stats.Read(VLMStat::Copies), expected);
        EXPECT_FALSE(IsInitPhase());
    }
}

TEST(DiagnosticsTest, CapturesToFilesAreNumbered) {
    reference::SetSupportsCaptureToFile(true);
    for (bool toFile : {true, false, true}) {
        D3D12Debug_StartCapture(toFile);
        // A capture is already running, so this start must be ignored and must not use up a
        // number. Nor does a capture that goes elsewhere than a file, which is why the third round
        // gets 0001.
        D3D12Debug_StartCapture(true);
        D3D12Debug_StopCapture();
    }
    std::vector<std::string> paths;
    for (const ZRLCaptureDescriptor& capture : reference::StartedCaptures())
        paths.push_back(capture.outputPath);
    EXPECT_THAT(paths, testing::ElementsAre("/tmp/d3d0000.vxcap", "", "/tmp/d3d0001.vxcap"));
}
