/*
 * Calls the exported NGX entry points for D3D11 and D3D12 as a program would. A test asks for a
 * parameter block, writes inputs into it by string key, calls an entry point or a callback taken
 * out of that block, and reads the results back from the same block. Two kinds of block appear:
 * the shared one, which can be had between the first init and the last shutdown of either API, and
 * capability blocks, which the caller asks for and destroys. The later tests create features from
 * a block and check what creation writes, logs and refuses.
 */
#include "ngx_fixture.h"
#include "reference/os/control.h"
#include "support/captured_log.h"
#include "support/process.h"
#include "vendor/ngx/capabilities.h"

#include <fstream>

namespace {

using Callback = NVSDK_NGX_Callback;

// The TEST_P cases below belong to this suite and run once for each parameter it is instantiated
// with; the plain TEST cases stand outside it.
NGX_TEST_SUITE(EntryPoints);

// Both APIs share one count. An init for D3D12 and one for D3D11 bring it to 2; the first shutdown
// leaves 1, so the block can still be had, and the second leaves 0, so it cannot. One shutdown
// more fails.
TEST(NgxLifecycle, InitAndShutdownCountTheProcessWideBlock) {
    NVSDK_NGX_Parameter* shared = nullptr;
    // With the count at 0 there is no block to give. An init left without its shutdown by an
    // earlier test in the same process would break this line.
    EXPECT_EQ(NVSDK_NGX_D3D12_GetParameters(&shared), NVSDK_NGX_Result_Fail);
    EXPECT_EQ(NVSDK_NGX_D3D12_Init(1, u"", nullptr, 0, nullptr), NVSDK_NGX_Result_Success);
    EXPECT_EQ(NVSDK_NGX_D3D11_Init_Ext(1, u"", nullptr, 0, nullptr), NVSDK_NGX_Result_Success);

    ASSERT_EQ(NVSDK_NGX_D3D12_GetParameters(&shared), NVSDK_NGX_Result_Success);
    NVSDK_NGX_Parameter* again = nullptr;
    EXPECT_EQ(NVSDK_NGX_D3D11_GetParameters(&again), NVSDK_NGX_Result_Success);
    // The same pointer comes back from either API, so a value set through one is seen through the
    // other.
    EXPECT_EQ(again, shared);
    EXPECT_EQ(NVSDK_NGX_D3D12_GetParameters(nullptr), NVSDK_NGX_Result_Fail);

    // The program cannot destroy the shared block.
    EXPECT_EQ(NVSDK_NGX_D3D12_DestroyParameters(shared), NVSDK_NGX_Result_Success);
    // A write and a read after the destroy show that its success left the block usable.
    shared->Set("Still", 1);
    EXPECT_EQ(shared->GetOr("Still", 0), 1);

    EXPECT_EQ(NVSDK_NGX_D3D12_Shutdown(), NVSDK_NGX_Result_Success);
    EXPECT_EQ(NVSDK_NGX_D3D12_GetParameters(&again), NVSDK_NGX_Result_Success);
    // This lowers the count through the other API, and through its Shutdown1 form, so the order of
    // the shutdowns need not mirror that of the inits.
    EXPECT_EQ(NVSDK_NGX_D3D11_Shutdown1(nullptr), NVSDK_NGX_Result_Success);
    EXPECT_EQ(NVSDK_NGX_D3D12_GetParameters(&again), NVSDK_NGX_Result_Fail);
    EXPECT_EQ(NVSDK_NGX_D3D12_Shutdown(), NVSDK_NGX_Result_Fail);
}

// The reader asks for the block while this thread brings it up and takes it down 200 times.
// Success and failure are both right answers at any moment, so the result is not checked by
// itself; a success must come with a pointer. The pointer is not followed, because a shutdown may
// come right after it is returned.
TEST(NgxLifecycle, InitRacingGetParametersAlwaysSeesAWholeBlock) {
    std::atomic<bool> done = false;
    std::thread reader([&] {
        while (!done) {
            // Declared inside the loop so that each pass starts from null: a pointer left by an
            // earlier pass would hide a success that wrote nothing.
            NVSDK_NGX_Parameter* shared = nullptr;
            if (NVSDK_NGX_D3D12_GetParameters(&shared) == NVSDK_NGX_Result_Success) {
                EXPECT_NE(shared, nullptr);
            }
        }
    });
    for (int round = 0; round < 200; ++round) {
        NVSDK_NGX_D3D12_Init_ProjectID("p", 0, "1", u"", nullptr, nullptr, 0);
        NVSDK_NGX_D3D12_Shutdown();
    }
    // The flag must be set before the join, which would otherwise wait for ever on a reader that
    // is still looping.
    done = true;
    reader.join();
}

TEST(NgxCapabilities, OptimalSettingsComeFromTheCallbackInTheBlock) {
    NVSDK_NGX_Parameter* block = nullptr;
    ASSERT_EQ(NVSDK_NGX_D3D12_GetCapabilityParameters(&block), NVSDK_NGX_Result_Success);
    EXPECT_EQ(block->GetOr("SuperSampling.Available", 0), 1);
    EXPECT_EQ(block->GetOr("#\x01", 0), 1);

    void* stored = nullptr;
    ASSERT_EQ(block->Get("DLSSOptimalSettingsCallback", &stored), NVSDK_NGX_Result_Success);
    // The block holds the callback as a plain void pointer, so it is cast back to its function
    // type. The callback takes the block as both its input and its output.
    const auto callback = reinterpret_cast<Callback>(stored);
    // This call has to come before the loop, which leaves a Width and a Height in the block.
    EXPECT_EQ(callback(block), NVSDK_NGX_Result_Fail) << "without a size";

    // Quality 0 divides by 2, giving 1920 × 1080. Quality 1 divides by 1.724: about 2227.4 and
    // 1252.9, which round to 2227 and 1253. Quality 7 takes the middle of 1 and 3, which is 2
    // again. Neighbouring cases differ in size, so an output left over from the case before would
    // not pass.
    struct Case {
        uint32_t quality, width, height;
    };
    // The platform scales from 1 to 3: the dynamic range is 1280 × 720 to 3840 × 2160.
    for (const auto [quality, width, height] : {Case{0, 1920, 1080}, Case{1, 2227, 1253}, Case{7, 1920, 1080}}) {
        block->Set("Width", 3840u);
        block->Set("Height", 2160u);
        block->Set("PerfQualityValue", quality);
        ASSERT_EQ(callback(block), NVSDK_NGX_Result_Success);
        EXPECT_EQ(block->GetOr("OutWidth", 0u), width) << quality;
        EXPECT_EQ(block->GetOr("OutHeight", 0u), height) << quality;
        EXPECT_EQ(block->GetOr("DLSS.Get.Dynamic.Max.Render.Width", 0u), 3840u);
        EXPECT_EQ(block->GetOr("DLSS.Get.Dynamic.Max.Render.Height", 0u), 2160u);
        EXPECT_EQ(block->GetOr("DLSS.Get.Dynamic.Min.Render.Width", 0u), 1280u);
        EXPECT_EQ(block->GetOr("DLSS.Get.Dynamic.Min.Render.Height", 0u), 720u);
        // The fallback differs from the expected value, so a key that was not written fails the
        // check as well.
        EXPECT_EQ(block->GetOr("Sharpness", -1.0f), 0.0f);
    }

    ASSERT_EQ(block->Get("DLSSGetStatsCallback", &stored), NVSDK_NGX_Result_Success);
    EXPECT_EQ(reinterpret_cast<Callback>(stored)(block), NVSDK_NGX_Result_Success);
    EXPECT_EQ(block->GetOr("SizeInBytes", 1ull), 0u);
    NVSDK_NGX_D3D12_DestroyParameters(block);
}

// Each quality value through each optimal-settings callback that a block offers, for a display wider than it is tall:
// the platform's scalers take 1 to 3 times the render size, so every quality's own scale is used, and from 6 on the
// middle of the bounds.
TEST(NgxCapabilities, EveryQualityGivesTheRenderSizeOfItsScale) {
    // The program ships the ray-reconstruction library, which opens its gate.
    std::ofstream(TestDirectory() / "nvngx_dlssd.dll") << "MZ";
    // The stream above is a temporary, closed at the end of its statement, so the file is complete
    // by now. Both steps come before the request for the block, so that the gate is open when the
    // block is made.
    std::filesystem::current_path(TestDirectory());
    constexpr uint32_t kWidth = 3840, kHeight = 2160;
    // Indexed by quality. The loop below takes its bound from this array, so a value added at the
    // end is tested as the next quality.
    constexpr float kScales[] = {2.0f, 1.724f, 1.5f, 3.0f, 1.3f, 1.0f, 2.0f, 2.0f, 2.0f};
    // Rounds to the nearest pixel: the cast drops the fraction, so a half is added first. For
    // quality 4, 3840 / 1.3 is about 2953.8 and gives 2954, and 2160 / 1.3 is about 1661.5 and
    // gives 1662. The division is done in float and the sum in double; other precisions could
    // differ by one pixel where a quotient lies close to a half.
    const auto render = [](uint32_t display, float scale) { return uint32_t(double(float(display) / scale) + 0.5); };
    NVSDK_NGX_Parameter* block = nullptr;
    ASSERT_EQ(NVSDK_NGX_D3D12_GetCapabilityParameters(&block), NVSDK_NGX_Result_Success);
    for (const char* key : {"DLSSOptimalSettingsCallback", "DLSSDOptimalSettingsCallback"}) {
        void* stored = nullptr;
        ASSERT_EQ(block->Get(key, &stored), NVSDK_NGX_Result_Success) << key;
        const auto callback = reinterpret_cast<Callback>(stored);
        for (uint32_t quality = 0; quality < std::size(kScales); ++quality) {
            block->Set("Width", kWidth);
            block->Set("Height", kHeight);
            block->Set("PerfQualityValue", quality);
            // Set to something other than the expected 0. The check below also falls back to 7, so
            // it passes only if the callback has written the 0.
            block->Set("DLSSMode", 7u);
            ASSERT_EQ(callback(block), NVSDK_NGX_Result_Success);
            EXPECT_EQ(block->GetOr("OutWidth", 0u), render(kWidth, kScales[quality])) << key << " " << quality;
            EXPECT_EQ(block->GetOr("OutHeight", 0u), render(kHeight, kScales[quality])) << key << " " << quality;
            EXPECT_EQ(block->GetOr("DLSS.Get.Dynamic.Max.Render.Width", 0u), kWidth);
            EXPECT_EQ(block->GetOr("DLSS.Get.Dynamic.Max.Render.Height", 0u), kHeight);
            // 3840 and 2160 are multiples of 3, so the integer division is exact, 1280 and 720,
            // and no rounding rule comes into it.
            EXPECT_EQ(block->GetOr("DLSS.Get.Dynamic.Min.Render.Width", 0u), kWidth / 3);
            EXPECT_EQ(block->GetOr("DLSS.Get.Dynamic.Min.Render.Height", 0u), kHeight / 3);
            EXPECT_EQ(block->GetOr("DLSSMode", 7u), 0u);
            EXPECT_EQ(block->GetOr("Sharpness", -1.0f), 0.0f);
        }
    }
    NVSDK_NGX_D3D12_DestroyParameters(block);
}

// An application whose record pins the render size is offered no dynamic range: both ends are the render size of its
// quality, on each axis.
TEST(NgxCapabilities, APinnedApplicationsDynamicRangeIsItsRenderSize) {
    // setenv changes the environment of the whole process, so the body is handed to ExpectInChild
    // rather than run here. The variable is set before the block is asked for.
    ExpectInChild([] {
        setenv("VLM_EXE_OVERRIDE", "HorizonZeroDawn.exe", 1);
        NVSDK_NGX_Parameter* block = nullptr;
        ASSERT_EQ(NVSDK_NGX_D3D12_GetCapabilityParameters(&block), NVSDK_NGX_Result_Success);
        void* stored = nullptr;
        ASSERT_EQ(block->Get("DLSSOptimalSettingsCallback", &stored), NVSDK_NGX_Result_Success);
        block->Set("Width", 3840u);
        block->Set("Height", 2160u);
        block->Set("PerfQualityValue", 1u);
        ASSERT_EQ(reinterpret_cast<Callback>(stored)(block), NVSDK_NGX_Result_Success);
        // One expected value serves three keys, since both ends of the range meet at the render
        // size. Quality 1 divides by 1.724, so 3840 gives 2227 here and 2160 gives 1253 below.
        for (const char* key : {"OutWidth", "DLSS.Get.Dynamic.Max.Render.Width", "DLSS.Get.Dynamic.Min.Render.Width"})
            EXPECT_EQ(block->GetOr(key, 0u), 2227u) << key;
        for (const char* key :
             {"OutHeight", "DLSS.Get.Dynamic.Max.Render.Height", "DLSS.Get.Dynamic.Min.Render.Height"})
            EXPECT_EQ(block->GetOr(key, 0u), 1253u) << key;
        NVSDK_NGX_D3D12_DestroyParameters(block);
    });
}

TEST(NgxCapabilities, RenderSizesFollowTheBoundsAndTheQuality) {
    // The bounds are the smallest and the largest scale. The smallest gives the maximum render
    // size and the largest gives the minimum.
    struct Case {
        ngx::ScaleBounds bounds;
        uint32_t width, quality;
        uint32_t render, maximum, minimum;
    };
    // Quality 3 asks for a scale of 3, held to 2 in the first row: 3840 / 2 is 1920. Quality 5
    // asks for 1, held to 1.5: 2560. In the third row quality 0 asks for 2, held to 1.5: 1000 /
    // 1.5 is about 666.7, where the maximum rounds to 667 but the minimum and the render size come
    // out at 666. In the last row everything is held to 1.
    constexpr Case kCases[] = {
        {{1.5f, 2.0f}, 3840, 3, 1920, 2560, 1920}, // beyond the largest scale
        {{1.5f, 2.0f}, 3840, 5, 2560, 2560, 1920}, // below the smallest
        {{1.5f, 1.5f}, 1000, 0, 666, 667, 666},    // the upper bound wins over rounding
        {{1.0f, 1.0f}, 1000, 3, 1000, 1000, 1000}, // frame generation's bounds
    };
    for (const Case& c : kCases) {
        const ngx::OptimalSettings settings = ngx::GetOptimalSettings(c.width, c.width, c.quality, c.bounds);
        EXPECT_EQ(settings.outputWidth, c.render) << c.width << " at " << c.quality;
        EXPECT_EQ(settings.maxWidth, c.maximum);
        EXPECT_EQ(settings.minWidth, c.minimum);
    }
}

TEST(NgxCapabilities, FeaturesAnswerTheirRequirementsAndScratchSize) {
    NVSDK_NGX_FeatureDiscoveryInfo discovery{.SDKVersion = 0, .FeatureID = NVSDK_NGX_Feature_SuperSampling};
    NVSDK_NGX_FeatureRequirement requirement{};
    // No real adapter is needed: any non-null address will do, as long as the entry point does not
    // call through it.
    auto* const adapter = reinterpret_cast<IDXGIAdapter*>(&discovery);
    EXPECT_EQ(NVSDK_NGX_D3D12_GetFeatureRequirements(nullptr, &discovery, &requirement), NVSDK_NGX_Result_Fail);
    ASSERT_EQ(NVSDK_NGX_D3D12_GetFeatureRequirements(adapter, &discovery, &requirement), NVSDK_NGX_Result_Success);
    EXPECT_EQ(requirement.FeatureSupported, 0u);
    EXPECT_EQ(requirement.MinHWArchitecture, 0x160u);
    EXPECT_STREQ(requirement.MinOSVersion, "10.0.0");

    CapturedLog log;
    NgxBlock block;
    // Starts at 7 so that the 0 expected below must have been written by the call. It is set to 7
    // again before the first unknown feature, which shows that a failing call clears the size too.
    size_t size = 7;
    EXPECT_EQ(NVSDK_NGX_D3D11_GetScratchBufferSize(NVSDK_NGX_Feature_SuperSampling, block.Get(), &size),
              NVSDK_NGX_Result_Success);
    EXPECT_EQ(size, 0u);
    size = 7;
    EXPECT_EQ(NVSDK_NGX_D3D11_GetScratchBufferSize(2, block.Get(), &size), NVSDK_NGX_Result_Fail);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(NVSDK_NGX_D3D11_GetScratchBufferSize(3, block.Get(), &size), NVSDK_NGX_Result_Fail);
    EXPECT_EQ(log.Count("Unsupported: Unknown feature 2"), 1u);
    // The shorter text also matches the line for feature 2, so a count of 1 means that the call
    // for feature 3 failed without logging a line of its own.
    EXPECT_EQ(log.Count("Unsupported: Unknown feature"), 1u);
    EXPECT_EQ(NVSDK_NGX_D3D12_ReleaseFeature(nullptr), NVSDK_NGX_Result_Success);
}

// With every gate open, a capability block holds each key of each feature with its value, and the callbacks that
// answer for it; creating a feature writes each render-preset hint into the program's block.
TEST_P(EntryPoints, EveryCapabilityAndHintHasItsValue) {
    // The program ships the frame-generation and ray-reconstruction libraries.
    for (const char* library : {"nvngx_dlssg.dll", "nvngx_dlssd.dll"})
        std::ofstream(TestDirectory() / library) << "MZ";
    std::filesystem::current_path(TestDirectory());
    NVSDK_NGX_Parameter* capabilities = nullptr;
    ASSERT_EQ(NVSDK_NGX_D3D12_GetCapabilityParameters(&capabilities), NVSDK_NGX_Result_Success);
    // Numbers and callbacks share one table because each is read back as a 64-bit integer; a
    // callback is compared by the address of its exported function.
    const std::pair<const char*, uint64_t> kCapabilities[] = {
        {"SuperSampling.NeedsUpdatedDriver", 0},
        {"SuperSampling.MinDriverVersionMajor", 0},
        {"SuperSampling.MinDriverVersionMinor", 0},
        {"SuperSampling.Available", 1},
        {"#\x01", 1},
        {"SuperSampling.FeatureInitResult", 1},
        {"FrameGeneration.Available", 1},
        {"DLSSG.MustCallEval", 0},
        {"DLSSG.BurstCaptureRunning", 0},
        {"SuperSamplingDenoising.NeedsUpdatedDriver", 0},
        {"SuperSamplingDenoising.MinDriverVersionMajor", 0},
        {"SuperSamplingDenoising.MinDriverVersionMinor", 0},
        {"SuperSamplingDenoising.Available", 1},
        {"DLSSOptimalSettingsCallback", reinterpret_cast<uint64_t>(&NVSDK_NGX_DLSS_GetOptimalSettings)},
        {"DLSSGetStatsCallback", reinterpret_cast<uint64_t>(&NVSDK_NGX_DLSS_GetStats)},
        {"DLSSDOptimalSettingsCallback", reinterpret_cast<uint64_t>(&NVSDK_NGX_DLSSD_GetOptimalSettings)},
    };
    for (const auto& [key, value] : kCapabilities) {
        // Starts with all bits set, which no row expects, so a Get that succeeds without writing
        // is caught.
        unsigned long long stored = ~0ull;
        EXPECT_EQ(capabilities->Get(key, &stored), NVSDK_NGX_Result_Success) << key;
        EXPECT_EQ(stored, value) << key;
    }
    NVSDK_NGX_D3D12_DestroyParameters(capabilities);

    NgxBlock creation;
    creation->Set("Width", 4u);
    creation->Set("Height", 4u);
    creation->Set("OutWidth", 8u);
    creation->Set("OutHeight", 8u);
    NVSDK_NGX_Handle* sampler = CreateFeature(NVSDK_NGX_Feature_SuperSampling, creation);
    ASSERT_NE(sampler, nullptr);
    // Just a super-sampling feature is created, yet the ray-reconstruction hints are expected as
    // well. The block held none of these keys before, and the fallback of 0 below makes a missing
    // one fail.
    const std::pair<const char*, uint32_t> kHints[] = {
        {"DLSS.Hint.Render.Preset.DLAA", 0x80000006},
        {"DLSS.Hint.Render.Preset.Quality", 0x80000005},
        {"DLSS.Hint.Render.Preset.Balanced", 0x80000005},
        {"DLSS.Hint.Render.Preset.Performance", 0x80000005},
        {"DLSS.Hint.Render.Preset.UltraQuality", 0x80000006},
        {"DLSS.Hint.Render.Preset.UltraPerformance", 0x80000006},
        {"RayReconstruction.Hint.Render.Preset.DLAA", 0x80000002},
        {"RayReconstruction.Hint.Render.Preset.Quality", 0x80000002},
        {"RayReconstruction.Hint.Render.Preset.Balanced", 0x80000002},
        {"RayReconstruction.Hint.Render.Preset.Performance", 0x80000002},
        {"RayReconstruction.Hint.Render.Preset.UltraQuality", 0x80000002},
        {"RayReconstruction.Hint.Render.Preset.UltraPerformance", 0x80000002},
    };
    for (const auto& [key, value] : kHints)
        EXPECT_EQ(creation->GetOr(key, 0u), value) << key;
    NVSDK_NGX_D3D12_ReleaseFeature(sampler);
}

TEST_P(EntryPoints, AClosedGateLeavesItsKeysAbsentAndCreationFailing) {
    // The profile has to be in place before the block is made and the feature created, as both are
    // expected to answer for this OS version.
    reference::SetProfile({.os = {25, 0, 0}});
    CapturedLog log;
    NVSDK_NGX_Parameter* capabilities = nullptr;
    ASSERT_EQ(NVSDK_NGX_D3D12_GetCapabilityParameters(&capabilities), NVSDK_NGX_Result_Success);
    int available = 0;
    // A closed gate shows as a failing Get, not as a stored 0, so a program has to check the
    // result and not just the value. The optimal-settings callback is there all the same.
    EXPECT_EQ(capabilities->Get("SuperSampling.Available", &available), NVSDK_NGX_Result_Fail);
    EXPECT_EQ(capabilities->Get("FrameGeneration.Available", &available), NVSDK_NGX_Result_Fail);
    void* callback = nullptr;
    EXPECT_EQ(capabilities->Get("DLSSOptimalSettingsCallback", &callback), NVSDK_NGX_Result_Success);
    NVSDK_NGX_D3D12_DestroyParameters(capabilities);

    NgxBlock block;
    block->Set("Width", 4u);
    block->Set("Height", 4u);
    block->Set("OutWidth", 8u);
    block->Set("OutHeight", 8u);
    EXPECT_EQ(CreateFeature(NVSDK_NGX_Feature_SuperSampling, block), nullptr);
    EXPECT_EQ(log.Count("Unsupported: TAAU integration not available on this OS: 1"), 1u);

    NVSDK_NGX_FeatureDiscoveryInfo discovery{.SDKVersion = 0, .FeatureID = NVSDK_NGX_Feature_SuperSampling};
    NVSDK_NGX_FeatureRequirement requirement{};
    // Fills the struct with a pattern that none of the checks below accept, so they prove that a
    // failing call still writes all three fields.
    std::memset(&requirement, 0xEE, sizeof requirement);
    EXPECT_EQ(
        NVSDK_NGX_D3D12_GetFeatureRequirements(reinterpret_cast<IDXGIAdapter*>(&discovery), &discovery, &requirement),
        NVSDK_NGX_Result_Fail);
    // 1 stands for unsupported here, where the supported case above answers 0.
    EXPECT_EQ(requirement.FeatureSupported, 1u);
    EXPECT_EQ(requirement.MinHWArchitecture, 0u);
    EXPECT_EQ(requirement.MinOSVersion[0], '\0');
}

// One block is carried through every step and changed by one value at a time, so each failure has
// a single cause: OutHeight is first absent, then 0, then valid with an unknown feature.
TEST_P(EntryPoints, CreationFailsForAnUnknownFeatureOrAMissingSize) {
    NgxBlock block;
    block->Set("Width", 4u);
    block->Set("Height", 4u);
    block->Set("OutWidth", 8u);
    EXPECT_EQ(CreateFeature(NVSDK_NGX_Feature_SuperSampling, block), nullptr) << "no output height";
    block->Set("OutHeight", 0u);
    EXPECT_EQ(CreateFeature(NVSDK_NGX_Feature_SuperSampling, block), nullptr) << "an empty output";
    block->Set("OutHeight", 8u);
    EXPECT_EQ(CreateFeature(2, block), nullptr);

    // The block that failed with feature 2 succeeds unchanged with a known one, which pins that
    // failure on the feature and shows that the earlier attempts left the block usable.
    NVSDK_NGX_Handle* feature = CreateFeature(NVSDK_NGX_Feature_SuperSampling, block);
    ASSERT_NE(feature, nullptr);
    EXPECT_EQ(block->GetOr("DLSS.Hint.Render.Preset.Quality", 0u), 0x80000005u);
    EXPECT_EQ(block->GetOr("RayReconstruction.Hint.Render.Preset.DLAA", 0u), 0x80000002u);
    EXPECT_EQ(NVSDK_NGX_D3D12_ReleaseFeature(feature), NVSDK_NGX_Result_Success);
}

} // namespace
