#include "d3d12/device.h"
#include "ngx_fixture.h"
#include "reference/os/control.h"
#include "support/process.h"

#include <fstream>

namespace {

using Motion = std::array<float, 2>;

constexpr UINT kSize = 8;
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
