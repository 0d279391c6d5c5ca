/*
 * Checks when draws share one render pass and when they must be split. The tests record draws,
 * some of them across a NextList boundary, and read the encoder count that Submit returns; where
 * pixels or fragments are compared too, they show that the chosen passes still gave the right
 * picture.
 */
#include "jrl/jrl_fixture.h"

namespace {

using namespace scope;
using Merging = JRLTest;

TEST_F(Merging, TwoListsOnOneTargetAreOnePass) {
    ZRLTexture* target = Target();
    Draw(target, 1);
    Increment(Buffer(1), Buffer(1));
    // This barrier and the one in the next list take the target out of its drawing state and back
    // with no read in between, so together they must not end the pass.
    list->resourceBarrier({kTarget, kPixelResource}, target);
    NextList();
    list->resourceBarrier({kPixelResource, kTarget}, target);
    Draw(target, 2, 2);
    EXPECT_EQ(Submit().renderEncoderCount, 1u);
    EXPECT_EQ(Pixels(target), Rows({1, 1, 2, 2}));
}

TEST_F(Merging, ComingBackToTheOpenTargetContinuesItsPass) {
    ZRLTexture* target = Target();
    Draw(target, 1);
    // Nothing is drawn to this other target, so switching to it must not close the first pass.
    SetTargets(Target());
    Draw(target, 2, 2);
    EXPECT_EQ(Submit().renderEncoderCount, 1u);
}

TEST_F(Merging, APassThatSamplesTheOneBeforeIsItsOwn) {
    // With mapping, different targets can share a pass, so there the read of the first texture
    // alone has to force the split.
    for (const JRLOptions options : {JRLOptions(), JRLOptions(JRLOption::ColorAttachmentMapping)}) {
        CreateContext(options);
        ZRLTexture *first = Target(), *second = Target();
        Draw(first, 3);
        NextList();
        list->resourceBarrier({kTarget, kPixelResource}, first);
        SetTargets(second);
        list->setRenderPipelineState(Pipeline([&](ShaderContext& gpu, const FragmentInput&, FragmentOutput& out) {
                                         out.SetColor(0, gpu.LoadTexel(first->gpuResourceID(), {}));
                                     }),
                                     1);
        Draw();
        EXPECT_EQ(Submit().renderEncoderCount, 2u);
        EXPECT_THAT(Pixels(second), Each(3));
    }
}

TEST_F(Merging, PassesWithoutAttachmentsMergeOnlyWhenTheyRasteriseAlike) {
    const struct {
        uint32_t size, samples, passes;
    } cases[] = {{4, 1, 1}, {8, 1, 2}, {4, 4, 2}};
    for (const auto [size, samples, passes] : cases) {
        uint32_t fragments = 0;
        const auto drawWithoutTargets = [&](uint32_t extent, uint32_t sampleCount) {
            SetViewport(extent);
            list->setRenderPipelineState(
                Pipeline([&](auto&...) { ++fragments; }, Cover, ZRLPixelFormat::Invalid, sampleCount), sampleCount);
            Draw();
        };
        drawWithoutTargets(4, 1);
        NextList();
        drawWithoutTargets(size, samples);
        EXPECT_EQ(Submit().renderEncoderCount, passes);
        // The shader runs once per pixel whatever the sample count: 16 + 16 = 32 for size 4, 16 +
        // 64 = 80 for size 8.
        EXPECT_EQ(fragments, 16 + size * size);
    }
}

TEST_F(Merging, WithMappingEachOfEightTargetsGetsItsOwnPixels) {
    CreateContext(JRLOption::ColorAttachmentMapping);
    for (const uint32_t count : {2, 8, 9}) {
        std::vector<ZRLTexture*> targets;
        for (uint32_t value = 0; value < count; ++value)
            Draw(targets.emplace_back(Target()), value + 1);
        Draw(targets.back(), 100, 3);
        // A ninth target is one more than a pass takes, hence the second pass. The last target
        // gets its final column from the extra draw and ends as 9, 9, 9, 100.
        EXPECT_EQ(Submit().renderEncoderCount, count <= 8 ? 1u : 2u);
        for (uint32_t value = 1; value <= count; ++value)
            EXPECT_EQ(Pixels(targets[value - 1]), Rows({value, value, value, value == count ? 100 : value}));
    }
}

TEST_F(Merging, ViewsOfOneTargetInTwoFormatsAreNotOneAttachment) {
    CreateContext(JRLOption::ColorAttachmentMapping);
    ZRLTexture* linear = Target(ZRLPixelFormat::RGBA8Unorm);
    const auto half = std::bit_cast<uint32_t>(0.5f);
    Draw(linear, half);
    Draw(Keep(linear->newTextureViewWithPixelFormat(ZRLPixelFormat::RGBA8Unorm_sRGB)), half, 2);
    EXPECT_EQ(Submit().renderEncoderCount, 2u);
    // 0.5 is stored as 0x80 through the linear format. The sRGB view encodes it to about 0.735,
    // which is 0xBC, but leaves alpha linear at 0x80.
    EXPECT_EQ(Pixels(linear), Rows({0x80808080, 0x80808080, 0x80BCBCBC, 0x80BCBCBC}));
}

} // namespace
