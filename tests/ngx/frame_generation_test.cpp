#include "d3d12/device.h"
#include "d3d12/lists/jrl_list.h"
#include "frame_generation_parameters.h"
#include "ngx_fixture.h"
#include "reference/os/control.h"
#include "support/captured_log.h"
#include "support/process.h"
#include "vendor/own_object.h"

#include <fstream>

namespace {

using Motion = std::array<float, 2>;

constexpr UINT kSize = kInterpolatedSize;
constexpr Texel kSquare{1, 1, 1, 1}, kBackground{0, 0, 0, 1};

// A 2 × 2 square in the top rows, at column `x`.
Image SquareAt(uint32_t x, UINT width = kSize, UINT height = kSize, ZRLFXOffset at = {}) {
    Image image = Filled(width, height, kBackground);
    for (uint32_t row = 0; row < 2; ++row) {
        for (uint32_t column = x; column < x + 2; ++column)
            image[(row + at.y) * width + column + at.x] = kSquare;
    }
    return image;
}

class FrameGeneration : public NgxTest {
protected:
    FrameGeneration() {
        // The program ships the frame-generation library, which opens the gate.
        std::ofstream(TestDirectory() / "nvngx_dlssg.dll") << "MZ";
        std::filesystem::current_path(TestDirectory());
    }

    struct Frame {
        AppRef<ID3D12Resource> backbuffer, depth, motion, interpolated, real;
    };

    // The square moved from column `from` to column `to`.
    Frame MakeFrame(uint32_t from, uint32_t to) {
        Frame frame;
        frame.backbuffer = CreateTexture(kSize, kSize, SquareAt(to));
        frame.depth = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, kSize, kSize));
        Upload(frame.depth.Get(), std::vector<float>(kSize * kSize, 0.5f));
        std::vector<Motion> motion(kSize * kSize);
        for (uint32_t row = 0; row < 2; ++row) {
            for (uint32_t column = to; column < to + 2; ++column)
                motion[row * kSize + column] = {float(from) - float(to), 0};
        }
        frame.motion = CreateResource(Texture2DDesc(DXGI_FORMAT_R32G32_FLOAT, kSize, kSize));
        Upload(frame.motion.Get(), motion);
        frame.interpolated = CreateTexture(kSize, kSize, Filled(kSize, kSize, {-1, -1, -1, -1}));
        frame.real = CreateTexture(kSize, kSize, Filled(kSize, kSize, {-1, -1, -1, -1}));
        return frame;
    }

    static void Name(const NgxBlock& block, const Frame& frame) {
        block->Set("DLSSG.Backbuffer", frame.backbuffer.Get());
        block->Set("DLSSG.Depth", frame.depth.Get());
        block->Set("DLSSG.MVecs", frame.motion.Get());
        block->Set("DLSSG.OutputInterpolated", frame.interpolated.Get());
        block->Set("DLSSG.OutputReal", frame.real.Get());
        block->Set("DLSSG.CameraNear", 0.1f);
        block->Set("DLSSG.CameraFar", 100.0f);
        block->Set("DLSSG.CameraFOV", 1.0f);
        block->Set("DLSSG.CameraAspectRatio", 1.0f);
    }

    NVSDK_NGX_Handle* CreateGenerator() {
        NgxBlock creation;
        creation->Set("Width", kSize);
        creation->Set("Height", kSize);
        return CreateFeature(NVSDK_NGX_Feature_FrameGeneration, creation);
    }

    Image Generate(NVSDK_NGX_Handle* generator, const NgxBlock& block, const Frame& frame) {
        EXPECT_EQ(Evaluate(generator, block), NVSDK_NGX_Result_Success);
        Submit();
        return ReadImage(frame.interpolated.Get());
    }

    // Interpolates the square half way through a distortion field of zeros, with the pipelines of the first frame
    // refused or not, and counts the draws of the second frame.
    size_t DrawsThroughAnEmptyDistortionField(bool pipelinesFail) {
        NVSDK_NGX_Handle* generator = CreateGenerator();
        const Frame first = MakeFrame(0, 0), second = MakeFrame(0, 4);
        const AppRef<ID3D12Resource> field = CreateResource(Texture2DDesc(DXGI_FORMAT_R32G32_FLOAT, kSize, kSize));
        Upload(field.Get(), std::vector<Motion>(kSize * kSize));
        NgxBlock block;
        block->Set("DLSSG.BidirectionalDistortionField", field.Get());
        Name(block, first);
        if (pipelinesFail)
            reference::FailNextPipelines();
        Generate(generator, block, first);
        reference::TakeGpuLog();
        Name(block, second);
        EXPECT_EQ(Generate(generator, block, second), SquareAt(2));
        const size_t draws = Count(reference::TakeGpuLog(), reference::GpuEvent::Draw);
        NVSDK_NGX_D3D12_ReleaseFeature(generator);
        return draws;
    }
};

// On both Direct3D 12 paths, through both call roads.
INSTANTIATE_D3D12_TEST_SUITE(FrameGeneration);

// The JRL path takes no offset for the frame without its user interface.
using FrameGenerationOffsets = FrameGeneration;
INSTANTIATE_NGX_TEST_SUITE(FrameGenerationOffsets);

TEST_P(FrameGeneration, AMovingSquareAppearsHalfWayAndTheRealFrameIsTheBackBuffer) {
    for (const uint32_t os : {26u, 27u}) {
        ExpectInChild([&] {
            reference::SetProfile({.os = {os, 1, 0}});
            NVSDK_NGX_Handle* generator = CreateGenerator();
            ASSERT_NE(generator, nullptr);
            const Frame first = MakeFrame(0, 0), second = MakeFrame(0, 4);
            NgxBlock block;
            Name(block, first);
            EXPECT_EQ(Generate(generator, block, first), SquareAt(0)) << "nothing to interpolate from";
            Name(block, second);
            EXPECT_EQ(Generate(generator, block, second), SquareAt(2));
            EXPECT_EQ(ReadImage(second.real.Get()), SquareAt(4));

            block->Set("DLSSG.Reset", 1);
            EXPECT_EQ(Generate(generator, block, second), SquareAt(4)) << "after a reset";
            NVSDK_NGX_D3D12_ReleaseFeature(generator);
        });
    }
}

TEST_P(FrameGenerationOffsets, AFrameWithoutItsInterfaceElsewhereDoesNotShiftTheOutput) {
    constexpr UINT kLarger = 12;
    constexpr ZRLFXOffset kAt{2, 1};
    for (const uint32_t os : {26u, 27u}) {
        ExpectInChild([&] {
            reference::SetProfile({.os = {os, 1, 0}});
            NVSDK_NGX_Handle* generator = CreateGenerator();
            const Frame first = MakeFrame(0, 0), second = MakeFrame(0, 4);
            NgxBlock block;
            block->Set("DLSSG.HUDLessSubrectBaseX", kAt.x);
            block->Set("DLSSG.HUDLessSubrectBaseY", kAt.y);
            for (const auto& [frame, column] : {std::pair(&first, 0u), std::pair(&second, 4u)}) {
                const AppRef<ID3D12Resource> hudless =
                    CreateTexture(kLarger, kLarger, SquareAt(column, kLarger, kLarger, kAt));
                Name(block, *frame);
                block->Set("DLSSG.HUDLess", hudless.Get());
                Generate(generator, block, *frame);
            }
            EXPECT_EQ(ReadImage(second.interpolated.Get()), SquareAt(2));
            EXPECT_EQ(ReadImage(second.real.Get()), SquareAt(4));
            NVSDK_NGX_D3D12_ReleaseFeature(generator);
        });
    }
}

TEST_P(FrameGeneration, AListRunsTwiceAfterItsFeatureIsReleasedAndLeaksNothing) {
    NVSDK_NGX_Handle* generator = CreateGenerator();
    const Frame first = MakeFrame(0, 0), second = MakeFrame(0, 4);
    NgxBlock block;
    Name(block, first);
    Generate(generator, block, first);
    Name(block, second);
    CommandList recorded = CreateList();
    ASSERT_NO_FATAL_FAILURE(RecordAndRelease(generator, block, recorded));

    Execute(recorded.Get());
    WaitForIdle();
    EXPECT_EQ(ReadImage(second.interpolated.Get()), SquareAt(2));
    EXPECT_EQ(ReadImage(second.real.Get()), SquareAt(4));
    // The second run interpolates from the frame that the first kept, which is the same frame.
    Upload(second.real.Get(), Filled(kSize, kSize, {-1, -1, -1, -1}));
    ExecuteAgain(recorded);
    EXPECT_EQ(ReadImage(second.real.Get()), SquareAt(4));
    EXPECT_EQ(reference::TakeInterpolatorFrames().size(), 3u);
    ExpectRecordingsHoldTheirEffectsUntilReset(recorded, [&] { return CreateGenerator(); }, block);
}

// A list may interpolate more than once: each evaluation's work follows the one before, also where both write the same
// textures.
TEST_P(FrameGeneration, TwoInterpolationsInOneListRunInTheirOrder) {
    NVSDK_NGX_Handle* generator = CreateGenerator();
    const Frame first = MakeFrame(0, 0), second = MakeFrame(0, 4);
    NgxBlock block;
    Name(block, first);
    ASSERT_EQ(Evaluate(generator, block), NVSDK_NGX_Result_Success);
    Name(block, second);
    block->Set("DLSSG.OutputReal", first.real.Get());
    block->Set("DLSSG.OutputInterpolated", first.interpolated.Get());
    EXPECT_EQ(Generate(generator, block, first), SquareAt(2));
    EXPECT_EQ(ReadImage(first.real.Get()), SquareAt(4));
    NVSDK_NGX_D3D12_ReleaseFeature(generator);
}

TEST_P(FrameGeneration, TheInterpolatorSeesAThirtiethThenTheTimeBetweenSimulationStarts) {
    NVSDK_NGX_Handle* generator = CreateGenerator();
    const Frame frame = MakeFrame(0, 0);
    NgxBlock block;
    Name(block, frame);
    ASSERT_EQ(Evaluate(generator, block), NVSDK_NGX_Result_Success);
    Submit();

    nvapi::LatencyMarkers& markers = D3D12Device::FromInterface(Device())->GetLatencyMarkers();
    markers.update(1, nvapi::LatencyMarkers::kSimulationStart);
    reference::AdvanceClock(std::chrono::seconds(10));
    markers.update(2, nvapi::LatencyMarkers::kSimulationStart);
    ASSERT_EQ(Evaluate(generator, block), NVSDK_NGX_Result_Success);
    Submit();

    const std::vector<ZRLFXFrameInterpolatorFrame> seen = reference::TakeInterpolatorFrames();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].camera.deltaTime, 1.0f / 30);
    EXPECT_NEAR(seen[1].camera.deltaTime, 10, 0.5);
    EXPECT_EQ(seen[0].camera.nearPlane, 0.1f);
    NVSDK_NGX_D3D12_ReleaseFeature(generator);
}

// Two frames of each row on a generator of its own, on textures large enough for every offset: the first is told to
// reset, the second what the row asks.
TEST_P(FrameGeneration, EachParameterReachesTheInterpolatorAsItself) {
    constexpr UINT kLarge = 2 * kSize;
    const auto texture = [&](DXGI_FORMAT format, UINT size) {
        return CreateResource(Texture2DDesc(format, size, size, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS));
    };
    Frame frame;
    frame.backbuffer = texture(kColorFormat, kLarge);
    frame.depth = texture(DXGI_FORMAT_R32_FLOAT, kLarge);
    frame.motion = texture(DXGI_FORMAT_R32G32_FLOAT, kLarge);
    frame.interpolated = texture(kColorFormat, kLarge);
    frame.real = texture(kColorFormat, kLarge);
    const AppRef<ID3D12Resource> hudless = texture(kColorFormat, kLarge);
    const AppRef<ID3D12Resource> field = texture(DXGI_FORMAT_R32G32_FLOAT, kSize);
    const std::map<std::string_view, ID3D12Resource*> resources{{"DLSSG.HUDLess", hudless.Get()},
                                                                {"DLSSG.BidirectionalDistortionField", field.Get()}};
    reference::TakeInterpolatorFrames();

    for (const InterpolatorRow& row : kInterpolatorRows) {
        NVSDK_NGX_Handle* generator = CreateGenerator();
        ASSERT_NE(generator, nullptr) << row.what;
        NgxBlock block;
        Name(block, frame);
        for (const NgxSetting& setting : row.settings)
            setting.ApplyTo(*block.Get());
        for (const char* key : row.resources)
            block->Set(key, resources.at(key));
        for (int evaluation = 0; evaluation < 2; ++evaluation)
            EXPECT_EQ(Evaluate(generator, block), NVSDK_NGX_Result_Success) << row.what;
        Submit();
        NVSDK_NGX_D3D12_ReleaseFeature(generator);

        InterpolatorTold expected = PlainestInterpolation();
        row.expect(expected, UsesJRL());
        if (UsesJRL()) {
            // The JRL path hands on the field's region, which is the depth's unless the program gives one, and makes
            // an interpolator for each content size where creation asks for no dynamic resolution.
            if (expected.distortionSize.isEmpty())
                expected.distortionSize = expected.content;
            expected.interpolatorInput = expected.content;
        }
        const std::vector<reference::InterpolatorRun> seen = reference::TakeInterpolatorRuns();
        ASSERT_EQ(seen.size(), 2u) << row.what;
        EXPECT_TRUE(seen[0].frame.motion.shouldResetHistory) << row.what << ": a new interpolator knows no history";
        EXPECT_EQ(ToldOf(seen[1]), expected) << row.what;
    }
}

// An interpolator is made for what a frame brings: a distortion field or none, and a frame without its user
// interface of each format, whose format is then that of the colour interpolated. A frame like one seen before takes
// the interpolator made for it.
TEST_P(FrameGeneration, EachDistortionFieldAndInterfacelessFormatHasAnInterpolatorOfItsOwn) {
    struct InputsRow {
        bool distortion;
        DXGI_FORMAT hudless; // unknown for none
        ZRLPixelFormat color, ui;
        uint64_t made; // interpolators made so far
    };
    constexpr ZRLPixelFormat kBackbuffer = ZRLPixelFormat::RGBA32Float;
    constexpr InputsRow kRows[] = {
        {false, DXGI_FORMAT_UNKNOWN, kBackbuffer, ZRLPixelFormat::Invalid, 1},
        {true, DXGI_FORMAT_UNKNOWN, kBackbuffer, ZRLPixelFormat::Invalid, 2},
        {false, DXGI_FORMAT_R32G32B32A32_FLOAT, ZRLPixelFormat::RGBA32Float, kBackbuffer, 3},
        {false, DXGI_FORMAT_R16G16B16A16_FLOAT, ZRLPixelFormat::RGBA16Float, kBackbuffer, 4},
        {true, DXGI_FORMAT_R16G16B16A16_FLOAT, ZRLPixelFormat::RGBA16Float, kBackbuffer, 5},
        {false, DXGI_FORMAT_R32G32B32A32_FLOAT, ZRLPixelFormat::RGBA32Float, kBackbuffer, 5},
        {true, DXGI_FORMAT_UNKNOWN, kBackbuffer, ZRLPixelFormat::Invalid, 5},
        {false, DXGI_FORMAT_UNKNOWN, kBackbuffer, ZRLPixelFormat::Invalid, 5},
    };
    NVSDK_NGX_Handle* generator = CreateGenerator();
    ASSERT_NE(generator, nullptr);
    const Frame frame = MakeFrame(0, 0);
    const AppRef<ID3D12Resource> field = CreateResource(Texture2DDesc(DXGI_FORMAT_R32G32_FLOAT, kSize, kSize));
    Upload(field.Get(), std::vector<Motion>(kSize * kSize));
    NgxBlock block;
    Name(block, frame);
    const uint64_t effectsBefore = EffectsMade();
    reference::TakeInterpolatorRuns();
    for (const InputsRow& row : kRows) {
        AppRef<ID3D12Resource> hudless;
        if (row.hudless != DXGI_FORMAT_UNKNOWN)
            hudless = CreateResource(Texture2DDesc(row.hudless, kSize, kSize));
        block->Set("DLSSG.HUDLess", hudless.Get());
        block->Set("DLSSG.BidirectionalDistortionField", row.distortion ? field.Get() : nullptr);
        const std::string what =
            "distortion " + std::to_string(row.distortion) + ", hudless " + std::to_string(row.hudless);
        ASSERT_EQ(Evaluate(generator, block), NVSDK_NGX_Result_Success) << what;
        Submit();
        const std::vector<reference::InterpolatorRun> runs = reference::TakeInterpolatorRuns();
        ASSERT_EQ(runs.size(), 1u) << what;
        const ZRLFXFrameInterpolatorDescriptor& made = runs[0].descriptor;
        EXPECT_EQ(made.distortionTextureEnabled, row.distortion) << what;
        EXPECT_EQ(made.textureFormats[ZRLFXTexture::Color], row.color) << what;
        EXPECT_EQ(made.textureFormats[ZRLFXTexture::UI], row.ui) << what;
        EXPECT_EQ(EffectsMade() - effectsBefore, row.made) << what;
    }
    NVSDK_NGX_D3D12_ReleaseFeature(generator);
}

// A depth-stencil texture of a typeless format reaches the interpolator as the depth format that Direct3D reads it as,
// not as the colour format of the same bits.
TEST_P(FrameGeneration, ATypelessDepthStencilTextureIsTakenAsItsDepthFormat) {
    struct Row {
        DXGI_FORMAT format;
        ZRLPixelFormat depth;
    };
    // Depth of 24 bits is held in 32-bit float depth.
    constexpr Row kRows[] = {
        {DXGI_FORMAT_R32_TYPELESS, ZRLPixelFormat::Depth32Float},
        {DXGI_FORMAT_R24G8_TYPELESS, ZRLPixelFormat::Depth32Float_Stencil8},
        {DXGI_FORMAT_R32G8X24_TYPELESS, ZRLPixelFormat::Depth32Float_Stencil8},
    };
    Frame frame = MakeFrame(0, 2);
    reference::TakeInterpolatorRuns();
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << "depth of format " << int(row.format));
        frame.depth = CreateResource(Texture2DDesc(row.format, kSize, kSize, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL));
        ASSERT_NE(frame.depth, nullptr);
        NVSDK_NGX_Handle* generator = CreateGenerator();
        ASSERT_NE(generator, nullptr);
        NgxBlock block;
        Name(block, frame);
        EXPECT_EQ(Evaluate(generator, block), NVSDK_NGX_Result_Success);
        Submit();
        NVSDK_NGX_D3D12_ReleaseFeature(generator);

        const std::vector<reference::InterpolatorRun> runs = reference::TakeInterpolatorRuns();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].descriptor.textureFormats[ZRLFXTexture::Depth], row.depth);
    }
}

// Older interpolators take a projection of conventional depth in its reversed form alone: row 2 becomes row 3 minus
// row 2, unless the depth is inverted already.
TEST_P(FrameGeneration, OlderSystemsHaveAConventionalProjectionReversed) {
    for (const uint32_t minor : {0u, 1u}) {
        for (const int depthInverted : {0, 1}) {
            ExpectInChild([&] {
                reference::SetProfile({.os = {27, minor, 0}});
                const Frame frame = MakeFrame(0, 0);
                NVSDK_NGX_Handle* generator = CreateGenerator();
                NgxBlock block;
                Name(block, frame);
                for (const NgxSetting& setting :
                     WithCamera({{"DLSSG.CameraViewToClip", static_cast<void*>(gViewToClip)},
                                 {"DLSSG.DepthInverted", depthInverted}}))
                    setting.ApplyTo(*block.Get());
                reference::TakeInterpolatorFrames();
                ASSERT_EQ(Evaluate(generator, block), NVSDK_NGX_Result_Success);
                Submit();
                const std::vector<ZRLFXFrameInterpolatorFrame> seen = reference::TakeInterpolatorFrames();
                ASSERT_EQ(seen.size(), 1u);
                EXPECT_EQ(seen[0].matrices.viewToClip, Projection(minor == 0 && depthInverted == 0))
                    << "on 27." << minor << " with depth inverted " << depthInverted;
                EXPECT_EQ(seen[0].matrices.worldToView, CameraView());
                NVSDK_NGX_D3D12_ReleaseFeature(generator);
            });
        }
    }
}

// Each input's region moved within a larger texture, in both frames, gives the pixels of the same region at the origin,
// on each axis apart, whether the framework takes offsets or the library moves the regions: the back buffer with the
// two outputs, which lie at its base, the motion vectors, and a frame without its user interface, whose base the JRL
// path does not take.
TEST_P(FrameGeneration, EachInputsBaseIsReadOnItsOwnAxis) {
    constexpr UINT kLarge = 2 * kSize;
    constexpr Texel kAround{-1, -1, -1, -1};
    // The region of an image `kLarge` wide at `at`.
    const auto regionAt = [](const Image& image, ZRLFXOffset at) {
        Image region;
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x)
                region.push_back(image[(y + at.y) * kLarge + x + at.x]);
        }
        return region;
    };
    for (const uint32_t os : {26u, 27u}) {
        for (const char* moved : {"DLSSG.Backbuffer", "DLSSG.MVecs", "DLSSG.HUDLess"}) {
            for (const ZRLFXOffset at : {ZRLFXOffset{2, 0}, ZRLFXOffset{0, 3}}) {
                ExpectInChild([&] {
                    reference::SetProfile({.os = {os, 1, 0}});
                    const std::string_view input = moved;
                    const bool recordsThroughJRL = dynamic_cast<D3D12GraphicsCommandListJRL*>(
                        FindOwnObject<D3D12GraphicsCommandList>(List()).Get());
                    if (input == "DLSSG.HUDLess" && recordsThroughJRL)
                        return;
                    NVSDK_NGX_Handle* generator = CreateGenerator();
                    const auto large = [&](DXGI_FORMAT format, UINT channels, const Image& image, Texel around) {
                        return CreateSquareTexture(format, channels, kLarge,
                                                   Placed(image, kSize, kLarge, kLarge, at.x, at.y, around));
                    };
                    Image interpolated;
                    for (const auto& [from, to] : {std::pair(0u, 0u), std::pair(0u, 4u)}) {
                        const Frame frame = MakeFrame(from, to);
                        NgxBlock block;
                        Name(block, frame);
                        std::vector<AppRef<ID3D12Resource>> kept;
                        if (input == "DLSSG.Backbuffer") {
                            kept = {large(kColorFormat, 4, SquareAt(to), {9, 9, 9, 9}),
                                    large(kColorFormat, 4, Filled(kSize, kSize, kAround), kAround),
                                    large(kColorFormat, 4, Filled(kSize, kSize, kAround), kAround)};
                            block->Set("DLSSG.Backbuffer", kept[0].Get());
                            block->Set("DLSSG.OutputInterpolated", kept[1].Get());
                            block->Set("DLSSG.OutputReal", kept[2].Get());
                            block->Set("DLSSG.BackbufferSubrectBaseX", at.x);
                            block->Set("DLSSG.BackbufferSubrectBaseY", at.y);
                        } else if (input == "DLSSG.MVecs") {
                            const std::vector<std::array<float, 2>> vectors =
                                ReadBack<std::array<float, 2>>(frame.motion.Get());
                            Image motion;
                            for (const auto& [x, y] : vectors)
                                motion.push_back({x, y, 0, 0});
                            kept = {large(DXGI_FORMAT_R32G32_FLOAT, 2, motion, {-3, 0, 0, 0})};
                            block->Set("DLSSG.MVecs", kept[0].Get());
                            block->Set("DLSSG.MVecsSubrectBaseX", at.x);
                            block->Set("DLSSG.MVecsSubrectBaseY", at.y);
                        } else {
                            // The frame without its interface is the back buffer itself.
                            kept = {large(kColorFormat, 4, SquareAt(to), {9, 9, 9, 9})};
                            block->Set("DLSSG.HUDLess", kept[0].Get());
                            block->Set("DLSSG.HUDLessSubrectBaseX", at.x);
                            block->Set("DLSSG.HUDLessSubrectBaseY", at.y);
                        }
                        ASSERT_EQ(Evaluate(generator, block), NVSDK_NGX_Result_Success);
                        Submit();
                        interpolated = input == "DLSSG.Backbuffer" ? regionAt(ReadImage(kept[1].Get()), at)
                                                                   : ReadImage(frame.interpolated.Get());
                    }
                    EXPECT_EQ(interpolated, SquareAt(2)) << input << " at (" << at.x << ", " << at.y << ") on " << os;
                    NVSDK_NGX_D3D12_ReleaseFeature(generator);
                });
            }
        }
    }
}

// What no interpolator does is reported once for each check, and the frame interpolated all the same: bit 0 of the
// evaluation flags and each of the size checks, on the direct path; the JRL path reads neither the sizes nor reports
// them.
TEST_P(FrameGeneration, EachUnsupportedParameterIsReportedAndTheFrameInterpolated) {
    struct Case {
        const char* what;
        std::vector<NgxSetting> settings;
        size_t reportsOnDirect, reportsOnJRL;
    };
    const Case kCases[] = {
        {"nothing", {}, 0, 0},
        {"an evaluation flag other than bit 0", {{"DLSSG.EvalFlags", 2u}}, 0, 0},
        {"bit 0 of the evaluation flags", {{"DLSSG.EvalFlags", 1u}}, 1, 1},
        {"motion vectors of another size than the depth", {{"DLSSG.MVecsSubrectWidth", 6u}}, 1, 0},
        {"a back buffer of another size than the feature",
         {{"DLSSG.BackbufferSubrectHeight", 6u}, {"DLSSG.HUDLessSubrectHeight", 6u}, {"DLSSG.UISubrectHeight", 6u}},
         1,
         0},
        {"a low-resolution pass of another size than the back buffer",
         {{"DLSSG.run_lowres_mvec_pass", 1}, {"DLSSG.DepthSubrectWidth", 4u}, {"DLSSG.MVecsSubrectWidth", 4u}},
         1,
         0},
        {"a frame without its interface of another size", {{"DLSSG.HUDLessSubrectWidth", 6u}}, 1, 0},
        {"an interface of another size", {{"DLSSG.UISubrectHeight", 6u}}, 1, 0},
        {"two checks at once", {{"DLSSG.MVecsSubrectWidth", 6u}, {"DLSSG.UISubrectWidth", 6u}}, 2, 0},
    };
    for (const Case& c : kCases) {
        ExpectInChild([&] {
            NVSDK_NGX_Handle* generator = CreateGenerator();
            const Frame frame = MakeFrame(0, 0);
            NgxBlock block;
            Name(block, frame);
            for (const NgxSetting& setting : c.settings)
                setting.ApplyTo(*block.Get());
            CapturedLog log;
            EXPECT_EQ(Generate(generator, block, frame), SquareAt(0)) << c.what;
            EXPECT_EQ(Generate(generator, block, frame), SquareAt(0)) << c.what;
            EXPECT_EQ(log.Count("Unsupported: The app is using an unsupported feature."),
                      UsesJRL() ? c.reportsOnJRL : c.reportsOnDirect)
                << c.what;
            NVSDK_NGX_D3D12_ReleaseFeature(generator);
        });
    }
}

// On the JRL path, an interpolator made for dynamic resolution takes each frame's content size, so that a change of it
// keeps the history; the low byte of "DLSSG.DynamicResolution" asks for it. The direct path sizes its interpolators by
// the feature and keeps the history anyway.
TEST_P(FrameGeneration, DynamicResolutionKeepsTheHistoryAcrossContentSizes) {
    for (const uint32_t dynamic : {0u, 1u, 256u}) {
        NgxBlock creation;
        creation->Set("Width", kSize);
        creation->Set("Height", kSize);
        creation->Set("DLSSG.DynamicResolution", dynamic);
        NVSDK_NGX_Handle* generator = CreateFeature(NVSDK_NGX_Feature_FrameGeneration, creation);
        ASSERT_NE(generator, nullptr);
        const Frame frame = MakeFrame(0, 0);
        NgxBlock block;
        Name(block, frame);
        reference::TakeInterpolatorFrames();
        for (const uint32_t width : {kSize, kSize / 2}) {
            block->Set("DLSSG.DepthSubrectWidth", width);
            block->Set("DLSSG.MVecsSubrectWidth", width);
            ASSERT_EQ(Evaluate(generator, block), NVSDK_NGX_Result_Success);
        }
        Submit();
        const std::vector<ZRLFXFrameInterpolatorFrame> seen = reference::TakeInterpolatorFrames();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].motion.shouldResetHistory, UsesJRL() && (dynamic & 0xFF) == 0) << "dynamic " << dynamic;
        NVSDK_NGX_D3D12_ReleaseFeature(generator);
    }
}

TEST_P(FrameGeneration, WhatCannotBeInterpolatedFailsAndRecordsNothing) {
    NgxBlock creation;
    creation->Set("Width", 0u);
    creation->Set("Height", kSize);
    EXPECT_EQ(CreateFeature(NVSDK_NGX_Feature_FrameGeneration, creation), nullptr) << "an empty size";

    NVSDK_NGX_Handle* generator = CreateGenerator();
    const Frame frame = MakeFrame(0, 0);
    const AppRef<ID3D12Resource> volume = CreateResource(Texture3DDesc(kColorFormat, 4, 4, 2));
    {
        NgxBlock block;
        Name(block, frame);
        block->Set("DLSSG.OutputReal", volume.Get());
        EXPECT_EQ(Evaluate(generator, block), NVSDK_NGX_Result_Fail) << "a volume for the real frame";
    }
    {
        NgxBlock block;
        Name(block, frame);
        reference::DeclineNextEffects(1);
        EXPECT_EQ(Evaluate(generator, block), NVSDK_NGX_Result_Fail) << "a declined interpolator";
        EXPECT_EQ(Evaluate(generator, block), NVSDK_NGX_Result_Success) << "the next one retries";
    }
    NVSDK_NGX_D3D12_ReleaseFeature(generator);
    Submit();
    EXPECT_EQ(reference::TakeInterpolatorFrames().size(), 1u);
}

TEST_P(FrameGenerationOffsets, APreviousFrameThatHadToGrowHoldsNoFrameToInterpolateFrom) {
    constexpr UINT kWider = kSize + 4;
    constexpr uint32_t kShift = 2;
    NVSDK_NGX_Handle* generator = CreateGenerator();
    const Frame first = MakeFrame(0, 0), second = MakeFrame(0, 4);
    NgxBlock block;
    Name(block, first);
    Generate(generator, block, first);

    // The frame now lies further in: the texture that keeps it must grow, and what it held is gone.
    Image shifted = Filled(kWider, kSize, kBackground);
    const Image square = SquareAt(4);
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x)
            shifted[y * kWider + x + kShift] = square[y * kSize + x];
    }
    const AppRef<ID3D12Resource> backbuffer = CreateTexture(kWider, kSize, shifted);
    const AppRef<ID3D12Resource> interpolated = CreateTexture(kWider, kSize, Filled(kWider, kSize, {-1, -1, -1, -1}));
    Name(block, second);
    block->Set("DLSSG.Backbuffer", backbuffer.Get());
    block->Set("DLSSG.OutputInterpolated", interpolated.Get());
    block->Set("DLSSG.BackbufferSubrectBaseX", kShift);
    ASSERT_EQ(Evaluate(generator, block), NVSDK_NGX_Result_Success);
    Submit();
    const Image output = ReadImage(interpolated.Get());
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x)
            EXPECT_EQ(output[y * kWider + x + kShift], square[y * kSize + x]) << x << ", " << y;
    }
    NVSDK_NGX_D3D12_ReleaseFeature(generator);
}

// Without the pass that applies the field, depth and motion reach the interpolator as they are.
TEST_P(FrameGenerationOffsets, ADistortionFieldWhosePassCannotBeMadeLeavesDepthAndMotionAsTheyAre) {
    ExpectInChild([&] {
        reference::SetProfile({.os = {26, 1, 0}});
        EXPECT_EQ(DrawsThroughAnEmptyDistortionField(/*pipelinesFail=*/true), 0u);
    });
}

// A low-precision distortion field holds its values scaled and biased: stored × scale + bias. Each such field, and
// one that lies at a base of its own in a larger texture, displaces depth and motion as the plain field of the same
// values does, which itself changes the interpolation. The JRL path takes neither the low precision nor the field's
// region.
TEST_P(FrameGenerationOffsets, EachDistortionFieldParameterDisplacesAsItsPlainField) {
    using Vector = std::array<float, 2>;
    using Values = Vector (*)(uint32_t x, uint32_t y);
    // Displacements that differ from texel to texel, so that a field read elsewhere displaces otherwise.
    constexpr Values kVaried = [](uint32_t x, uint32_t y) { return Vector{float(x % 3) / 8, float(y % 2) / 8}; };
    struct Field {
        const char* what;
        Values stored;
        std::vector<NgxSetting> settings;
        Values plain;
        ZRLFXOffset at{};
    };
    const Field kFields[] = {
        {"a bias",
         [](uint32_t, uint32_t) { return Vector{}; },
         {{"DLSSG.BidirectionalDistortionFieldLowPrecision.IsLowPrecision", 1},
          {"DLSSG.BidirectionalDistortionFieldLowPrecision.Bias", 0.25f}},
         [](uint32_t, uint32_t) { return Vector{0.25f, 0.25f}; }},
        {"a scale",
         [](uint32_t x, uint32_t y) { return Vector{float(x % 3) / 16, float(y % 2) / 16}; },
         {{"DLSSG.BidirectionalDistortionFieldLowPrecision.IsLowPrecision", 1},
          {"DLSSG.BidirectionalDistortionFieldLowPrecision.Scale", 2.0f}},
         kVaried},
        {"a bias and scale without low precision",
         kVaried,
         {{"DLSSG.BidirectionalDistortionFieldLowPrecision.Bias", 5.0f},
          {"DLSSG.BidirectionalDistortionFieldLowPrecision.Scale", 9.0f}},
         kVaried},
        {"a base X", kVaried, {}, kVaried, {2, 0}},
        {"a base Y", kVaried, {}, kVaried, {0, 3}},
    };
    for (const uint32_t os : {26u, 27u}) {
        ExpectInChild([&] {
            reference::SetProfile({.os = {os, 1, 0}});
            // The interpolation of the square through a field of `values`, which lies at `at` in a texture of `size`.
            const auto interpolate = [&](Values values, UINT size, ZRLFXOffset at,
                                         const std::vector<NgxSetting>& settings) {
                const Image content = Drawn(kSize, [&](uint32_t x, uint32_t y, UINT) {
                    const auto [dx, dy] = values(x, y);
                    return Texel{dx, dy, 0, 0};
                });
                const AppRef<ID3D12Resource> field = CreateSquareTexture(
                    DXGI_FORMAT_R32G32_FLOAT, 2, size, Placed(content, kSize, size, size, at.x, at.y, {0.5f, 0.5f}));
                NVSDK_NGX_Handle* generator = CreateGenerator();
                const Frame first = MakeFrame(0, 0), second = MakeFrame(0, 4);
                NgxBlock block;
                block->Set("DLSSG.BidirectionalDistortionField", field.Get());
                block->Set("DLSSG.BidirectionalDistortionFieldSubrectBaseX", at.x);
                block->Set("DLSSG.BidirectionalDistortionFieldSubrectBaseY", at.y);
                block->Set("DLSSG.BidirectionalDistortionFieldSubrectWidth", kSize);
                block->Set("DLSSG.BidirectionalDistortionFieldSubrectHeight", kSize);
                for (const NgxSetting& setting : settings)
                    setting.ApplyTo(*block.Get());
                Name(block, first);
                Generate(generator, block, first);
                Name(block, second);
                const Image interpolated = Generate(generator, block, second);
                NVSDK_NGX_D3D12_ReleaseFeature(generator);
                return interpolated;
            };
            const Values none = [](uint32_t, uint32_t) { return Vector{}; };
            const Image undisplaced = interpolate(none, kSize, {}, {});
            ASSERT_NE(interpolate(kVaried, kSize, {}, {}), undisplaced) << "a field that displaces changes the result";
            ASSERT_NE(interpolate(kFields[0].plain, kSize, {}, {}), undisplaced);
            for (const Field& field : kFields) {
                EXPECT_EQ(interpolate(field.stored, 2 * kSize, field.at, field.settings),
                          interpolate(field.plain, kSize, {}, {}))
                    << field.what << " on " << os;
            }
        });
    }
}

TEST_P(FrameGenerationOffsets, AnEmptyDistortionFieldLeavesTheInterpolationAsItWas) {
    for (const uint32_t os : {26u, 27u}) {
        ExpectInChild([&] {
            // Below 27 the field is applied to depth and motion by a pass of the library's own.
            reference::SetProfile({.os = {os, 1, 0}});
            // The frame interpolation draws nothing itself otherwise.
            EXPECT_EQ(DrawsThroughAnEmptyDistortionField(/*pipelinesFail=*/false), os < 27 ? 1u : 0u);
        });
    }
}

} // namespace
