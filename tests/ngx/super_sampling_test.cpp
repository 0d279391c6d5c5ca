/*
 * Checks the temporal super sampler by running frames through the library's exports and comparing
 * either the output's pixels or what the reference scaler was told. A first frame has no history
 * and gives plainly doubled pixels; a later one is expected as the mean of the current colour and
 * the history, unless a reset, a mask or motion from outside the image keeps the history out.
 * Tests that look at what the scaler was told drain the recorded runs first, then evaluate and
 * take them again. Those that set a system profile do so in child processes, so that it ends with
 * them.
 */
#include "host/host.h"
#include "ngx_fixture.h"
#include "reference/os/control.h"
#include "scaler_parameters.h"
#include "support/captured_log.h"
#include "support/process.h"
#include "wrapper.h"

#include <cmath>

namespace {

using Motion = std::array<float, 2>;

// The factor of two keeps expected pixels exact: each render texel covers 2 × 2 output texels, and
// one render pixel of motion is two output pixels.
constexpr UINT kRender = 4, kOutput = 8;
constexpr Texel kBorder{-1, -1, -1, -1};

// The scene of a super sampler: colour, depth and motion at render size, unless given larger.
class SuperSampling : public NgxTest {
protected:
    // Blocks are given bare pointers to these textures, so a scene has to stay alive until the
    // work that uses it has been submitted.
    struct Scene {
        AppRef<ID3D12Resource> color, depth, motion, output;
    };

    // Only colour and output can be made larger; depth and motion stay at 4 × 4. Tests that move
    // regions of those replace the textures themselves.
    Scene MakeScene(const Image& color, UINT colorSize = kRender, UINT outputSize = kOutput) {
        Scene scene;
        scene.color = CreateTexture(colorSize, colorSize, color);
        scene.depth = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, kRender, kRender));
        Upload(scene.depth.Get(), std::vector<float>(kRender * kRender, 0.5f));
        scene.motion = CreateResource(Texture2DDesc(DXGI_FORMAT_R32G32_FLOAT, kRender, kRender));
        // The elements are value-initialised, so all vectors are zero and history is taken from
        // the same place.
        Upload(scene.motion.Get(), std::vector<Motion>(kRender * kRender));
        scene.output = CreateTexture(outputSize, outputSize, Filled(outputSize, outputSize, kBorder));
        return scene;
    }

    // Leaves offsets, jitter, reset, exposure and mask unset. Tests add those keys afterwards, and
    // a block used for several frames keeps them until they are set again.
    static void Name(const NgxBlock& block, const Scene& scene) {
        block->Set("Color", scene.color.Get());
        block->Set("Depth", scene.depth.Get());
        block->Set("MotionVectors", scene.motion.Get());
        block->Set("Output", scene.output.Get());
        block->Set("DLSS.Render.Subrect.Dimensions.Width", kRender);
        block->Set("DLSS.Render.Subrect.Dimensions.Height", kRender);
    }

    static void Size(const NgxBlock& creation) {
        creation->Set("Width", kRender);
        creation->Set("Height", kRender);
        creation->Set("OutWidth", kOutput);
        creation->Set("OutHeight", kOutput);
    }

    // Output subrectangles are off unless asked for; the tests that give an output base make their
    // sampler with them on.
    NVSDK_NGX_Handle* CreateSampler(bool outputSubrects = false) {
        NgxBlock creation;
        Size(creation);
        creation->Set("DLSS.Enable.Output.Subrects", int(outputSubrects));
        return CreateFeature(NVSDK_NGX_Feature_SuperSampling, creation);
    }

    // A sampler made with the given "DLSS.Feature.Create.Flags".
    NVSDK_NGX_Handle* CreateSamplerWithFlags(int flags) {
        // The flags are bits and may be combined with `|`. Without the bit for render resolution,
        // motion vectors count as given at the output's resolution.
        NgxBlock creation;
        Size(creation);
        creation->Set("DLSS.Feature.Create.Flags", flags);
        return CreateFeature(NVSDK_NGX_Feature_SuperSampling, creation);
    }

    // Super-samples the scene once, and reads the output back.
    Image Scale(NVSDK_NGX_Handle* sampler, const NgxBlock& block) {
        // Not a fatal assertion, since those can't be used in a function that returns a value;
        // after a failure the output is still submitted and read.
        EXPECT_EQ(Evaluate(sampler, block), NVSDK_NGX_Result_Success);
        Submit();
        return ReadImage(block.Get()->GetOr<ID3D12Resource*>("Output", nullptr));
    }
};

// On both Direct3D 12 paths, through both call roads.
INSTANTIATE_D3D12_TEST_SUITE(SuperSampling);

// Each output texel of a 2× scale is the input texel under it; `at` gives that texel.
Image Doubled(auto at, UINT size = kOutput) {
    // Rows follow one another, so (x, y) lies at y * size + x. With the default size, output
    // columns 0 to 7 ask for input columns 0, 0, 1, 1 up to 3, 3.
    Image image;
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x)
            image.push_back(at(x / 2, y / 2));
    }
    return image;
}

TEST_P(SuperSampling, TwiceTheSizeOfAKnownPatternGivesItsPixels) {
    // The same scene is run on two system versions, each in a child process, because the profile
    // must not outlast its round.
    for (const uint32_t os : {26u, 27u}) {
        ExpectInChild([&] {
            reference::SetProfile({.os = {os, 1, 0}});
            const Scene scene = MakeScene(Pattern(kRender, kRender));
            NgxBlock block;
            Name(block, scene);
            NVSDK_NGX_Handle* sampler = CreateSampler();
            // Within the lambda a fatal assertion returns from the lambda only, which is enough
            // here as it holds the whole round.
            ASSERT_NE(sampler, nullptr);
            EXPECT_EQ(Scale(sampler, block), Doubled([](uint32_t x, uint32_t y) { return PatternAt(x, y); }));
            NVSDK_NGX_D3D12_ReleaseFeature(sampler);
        });
    }
}

TEST_P(SuperSampling, ARenderSizeGivenAsZeroIsThatOfCreation) {
    const Scene scene = MakeScene(Pattern(kRender, kRender));
    NgxBlock block;
    Name(block, scene);
    // Name has set both sides to 4. Zero replaces them and has to be read as "not given", not as
    // an empty region.
    block->Set("DLSS.Render.Subrect.Dimensions.Width", 0u);
    block->Set("DLSS.Render.Subrect.Dimensions.Height", 0u);
    NVSDK_NGX_Handle* sampler = CreateSampler();
    EXPECT_EQ(Scale(sampler, block), Doubled([](uint32_t x, uint32_t y) { return PatternAt(x, y); }));
    NVSDK_NGX_D3D12_ReleaseFeature(sampler);
}

TEST_P(SuperSampling, OffsetsGiveTheSamePixelsWithAndWithoutSubRectangles) {
    constexpr UINT kSource = 8, kTarget = 12;
    // The four offsets are chosen so that X and Y differ on either side, and so do input and
    // output; a key read for another one moves the pixels. The output region ends at 3 + 8 = 11
    // and 2 + 8 = 10, inside the 12.
    constexpr uint32_t kX = 2, kY = 1, kOutX = 3, kOutY = 2;
    for (const uint32_t os : {26u, 27u}) {
        ExpectInChild([&] {
            reference::SetProfile({.os = {os, 1, 0}});
            // The 99s surround the input region, so reading from a wrong base would bring them
            // into the output.
            Image color = Filled(kSource, kSource, {99, 99, 99, 99});
            for (uint32_t y = 0; y < kRender; ++y) {
                for (uint32_t x = 0; x < kRender; ++x)
                    color[(y + kY) * kSource + x + kX] = PatternAt(x, y);
            }
            const Scene scene = MakeScene(color, kSource, kTarget);
            NgxBlock block;
            Name(block, scene);
            block->Set("DLSS.Input.Color.Subrect.Base.X", kX);
            block->Set("DLSS.Input.Color.Subrect.Base.Y", kY);
            block->Set("DLSS.Output.Subrect.Base.X", kOutX);
            block->Set("DLSS.Output.Subrect.Base.Y", kOutY);
            NVSDK_NGX_Handle* sampler = CreateSampler(true);

            // Starts as border because the sampler has to leave everything outside the 8 × 8
            // region as it was.
            Image expected = Filled(kTarget, kTarget, kBorder);
            const Image doubled = Doubled([](uint32_t x, uint32_t y) { return PatternAt(x, y); });
            for (uint32_t y = 0; y < kOutput; ++y) {
                for (uint32_t x = 0; x < kOutput; ++x)
                    expected[(y + kOutY) * kTarget + x + kOutX] = doubled[y * kOutput + x];
            }
            EXPECT_EQ(Scale(sampler, block), expected);
            NVSDK_NGX_D3D12_ReleaseFeature(sampler);
        });
    }
}

// Whatever an earlier frame left in the sampler's temporaries, a colour that the texture's edge cuts reads zero beyond
// the edge.
TEST_P(SuperSampling, AnInputCutByTheEdgeIsPaddedWithZero) {
    constexpr UINT kSource = 6;
    struct Case {
        uint32_t x, y;
        const char* where;
    };
    const Case kCases[] = {{4, 4, "cut on the right and below"}, {7, 0, "beyond the right edge"}};
    for (const uint32_t os : {26u, 27u}) {
        ExpectInChild([&] {
            reference::SetProfile({.os = {os, 1, 0}});
            // One sampler serves all the cases of a round, so that its temporaries really hold
            // pixels of the frame before when the cut input comes.
            NVSDK_NGX_Handle* sampler = CreateSampler();
            for (const Case& c : kCases) {
                const Scene earlier = MakeScene(Pattern(kSource, kSource, 16), kSource);
                NgxBlock before;
                Name(before, earlier);
                // The earlier region lies wholly inside the 6 × 6 colour, columns and rows 1 to 4,
                // so that frame fills the temporaries without any padding.
                before->Set("DLSS.Input.Color.Subrect.Base.X", 1u);
                before->Set("DLSS.Input.Color.Subrect.Base.Y", 1u);
                Scale(sampler, before);

                const Scene scene = MakeScene(Pattern(kSource, kSource), kSource);
                NgxBlock block;
                Name(block, scene);
                block->Set("DLSS.Input.Color.Subrect.Base.X", c.x);
                block->Set("DLSS.Input.Color.Subrect.Base.Y", c.y);
                // Keeps the earlier frame out by way of history, so that a value other than zero
                // beyond the edge could come only from what the temporaries still held.
                block->Set("Reset", 1);
                EXPECT_EQ(Scale(sampler, block), Doubled([&](uint32_t x, uint32_t y) {
                              // For the base (4, 4), output texel (3, 3) reads (5, 5), the last
                              // inside, and (4, 4) would read (6, 6), so zero. For the base (7, 0)
                              // every texel is zero.
                              return x + c.x < kSource && y + c.y < kSource ? PatternAt(x + c.x, y + c.y) : Texel{};
                          }))
                    << c.where;
            }
            NVSDK_NGX_D3D12_ReleaseFeature(sampler);
        });
    }
}

TEST_P(SuperSampling, HistoryCarriesOverUntilResetOrAFormatChange) {
    const Scene first = MakeScene(Pattern(kRender, kRender)), second = MakeScene(Pattern(kRender, kRender, 16));
    // Counted from before the sampler is made, so that the totals below cover each scaler that the
    // test causes.
    const uint64_t effectsBefore = EffectsMade();
    NgxBlock block;
    Name(block, first);
    NVSDK_NGX_Handle* sampler = CreateSampler();
    // The first frame has no history, so this image is also what frame 2 should find as its
    // history.
    const Image one = Scale(sampler, block);

    block->Set("Color", second.color.Get());
    const Image current = Doubled([](uint32_t x, uint32_t y) { return PatternAt(x, y, 16); });
    // With zero motion each texel is mixed with the one at the same place, in equal parts.
    EXPECT_EQ(Scale(sampler, block), Mean(current, one)) << "frame 2 is mixed with frame 1";
    block->Set("Reset", 1);
    // With the reset no trace of the mean is left. This plain image becomes the history of the
    // next frame, which the following comparison relies on.
    EXPECT_EQ(Scale(sampler, block), current);
    // The direct path takes any bit for a reset; the JRL path only those of the low byte.
    block->Set("Reset", 256);
    // 256 has bit 8 set and a low byte of zero. The direct path therefore resets and gives the
    // first pattern alone, while the JRL path keeps its history and gives the mean with the frame
    // before.
    block->Set("Color", first.color.Get());
    EXPECT_EQ(Scale(sampler, block), UsesJRL() ? Mean(one, current) : one);
    // Taken back so that the next frame can't owe its missing history to a reset, but only to the
    // new scaler.
    block->Set("Reset", 0);

    // Another format makes another scaler, which knows nothing of the frames before.
    const AppRef<ID3D12Resource> half = CreateTexture(kRender, kRender, {}, DXGI_FORMAT_R16G16B16A16_FLOAT);
    std::vector<std::array<uint16_t, 4>> halfTexels(kRender * kRender, {0x3C00, 0x3C00, 0x3C00, 0x3C00}); // 1.0
    Upload(half.Get(), halfTexels);
    block->Set("Color", half.Get());
    // Ones all over: any share of the earlier patterns would show as another value.
    EXPECT_EQ(Scale(sampler, block), Filled(kOutput, kOutput, {1, 1, 1, 1}));
    // One scaler for the first colour format and one for the half floats. None of the frames with
    // resets made another.
    EXPECT_EQ(EffectsMade() - effectsBefore, 2u);

    // A smaller render size needs no new scaler.
    block->Set("DLSS.Render.Subrect.Dimensions.Width", kRender / 2);
    block->Set("DLSS.Render.Subrect.Dimensions.Height", kRender / 2);
    // Only success and the count of scalers are checked for the smaller region, not its pixels.
    EXPECT_EQ(Evaluate(sampler, block), NVSDK_NGX_Result_Success);
    Submit();
    EXPECT_EQ(EffectsMade() - effectsBefore, 2u);
    NVSDK_NGX_D3D12_ReleaseFeature(sampler);
}

// Frame 2 takes its history from where the motion vectors lead, two output pixels to the left, whatever kind of
// vector the program gives and whether the framework or the library brings them to the scaler's kind; its colour is
// sampled under its jitter.
TEST_P(SuperSampling, HistoryFollowsTheMotionVectorsAndColourTheJitter) {
    constexpr int kRenderResolution = 2, kJittered = 4; // "DLSS.Feature.Create.Flags"
    struct Case {
        const char* what;
        int flags;
        UINT motionSize;
        // The three numbers of each row must come to two output pixels to the left. -0.5 scaled by
        // 2 is one render pixel, so two of the output; -2 is already in output pixels; in the
        // jittered row the 0.5 of jitter adds to the -0.5 of the vector and makes one render pixel
        // again.
        float motion, motionScale, jitter;
    };
    const Case kCases[] = {
        {"vectors at render resolution, scaled", kRenderResolution, kRender, -0.5f, 2, 0},
        {"vectors at output resolution", 0, kOutput, -2, 1, 0},
        {"jittered vectors at render resolution", kRenderResolution | kJittered, kRender, -0.5f, 1, 0.5f},
    };
    for (const uint32_t os : {26u, 27u}) {
        for (const Case& c : kCases) {
            ExpectInChild([&] {
                reference::SetProfile({.os = {os, 1, 0}});
                const Scene first = MakeScene(Pattern(kRender, kRender)),
                            second = MakeScene(Pattern(kRender, kRender, 16));
                const AppRef<ID3D12Resource> motion =
                    CreateResource(Texture2DDesc(DXGI_FORMAT_R32G32_FLOAT, c.motionSize, c.motionSize));
                // One vector fills the whole texture, so the history moves as a whole and can be
                // predicted by shifting the first frame.
                Upload(motion.Get(), std::vector<Motion>(c.motionSize * c.motionSize, {c.motion, 0}));
                NVSDK_NGX_Handle* sampler = CreateSamplerWithFlags(c.flags);
                ASSERT_NE(sampler, nullptr);

                NgxBlock block;
                Name(block, first);
                block->Set("MotionVectors", motion.Get());
                block->Set("MV.Scale.X", c.motionScale);
                const Image one = Scale(sampler, block);
                // The vectors are already in the block, but without history they must not change
                // the first frame. The check also makes `one` a sound base for what frame 2 is
                // expected to give.
                ASSERT_EQ(one, Doubled([](uint32_t x, uint32_t y) { return PatternAt(x, y); }));

                block->Set("Color", second.color.Get());
                // Frame 2 writes to another texture, so a frame that wrote nothing would leave
                // border and not the pixels of frame 1.
                block->Set("Output", second.output.Get());
                // Set only now, so the first frame is sampled without jitter and the change
                // between the frames is the full amount.
                block->Set("Jitter.Offset.X", c.jitter);
                const auto sampledX = [&](uint32_t x) {
                    // Half a render pixel of jitter moves the sample to the right: output columns
                    // 0, 1, 2 and 3 read 0, 1, 1 and 2. Column 7 would read 4 and is held at the
                    // last column, 3.
                    return c.jitter == 0 ? x / 2 : std::min<uint32_t>((x + 1) / 2, kRender - 1);
                };
                Image expected;
                for (uint32_t y = 0; y < kOutput; ++y) {
                    for (uint32_t x = 0; x < kOutput; ++x) {
                        const Texel current = PatternAt(sampledX(x), y / 2, 16);
                        // For the first two columns the history would lie left of the image, so
                        // they take the current colour alone. From column 2 on, column x is mixed
                        // with column x - 2 of frame 1. Mean works on images, hence the
                        // single-texel lists.
                        expected.push_back(x < 2 ? current : Mean({current}, {one[y * kOutput + x - 2]})[0]);
                    }
                }
                EXPECT_EQ(Scale(sampler, block), expected) << c.what << " on " << os;
                NVSDK_NGX_D3D12_ReleaseFeature(sampler);
            });
        }
    }
}

// Motion, its scale and the jitter act along Y as they do along X: the frames of a scene moved, scaled and jittered
// along one axis come out as the transposed frames of the scene transposed and moved along the other, for each kind of
// motion vector, whether the framework or the library brings the vectors to the scaler's kind.
TEST_P(SuperSampling, MotionAndJitterActAlongYAsAlongX) {
    constexpr int kRenderResolution = 2, kJittered = 4; // "DLSS.Feature.Create.Flags"
    struct Case {
        const char* what;
        int flags;
        // The side of the motion texture follows the flag: the render size with the bit for render
        // resolution, the output size without it.
        UINT motionSize;
        float motion, motionScale, jitter;
        // Equal sides would hide an exchange of width and height, so the last row uses a content
        // of 4 × 2, which becomes 2 × 4 for the run along Y.
        UINT contentWidth = kRender, contentHeight = kRender; // along X; along Y the other way round
    };
    const Case kCases[] = {
        {"vectors at render resolution, scaled", kRenderResolution, kRender, -0.5f, 2, 0},
        {"vectors at output resolution", 0, kOutput, -2, 1, 0.5f},
        {"jittered vectors at render resolution", kRenderResolution | kJittered, kRender, -0.5f, 1, 0.5f},
        {"vectors at output resolution for wide content", 0, kOutput, -2, 1, 0, kRender, kRender / 2},
    };
    for (const uint32_t os : {26u, 27u}) {
        for (const Case& c : kCases) {
            ExpectInChild([&] {
                reference::SetProfile({.os = {os, 1, 0}});
                // Two frames along one axis, and the second's output.
                const auto scale = [&](bool alongY) {
                    // Used on the inputs and again on the output. Transposing twice gives the
                    // image back, so the run along Y ends in the same orientation as the one along
                    // X and the two can be compared texel by texel.
                    const auto maybeTransposed = [&](const Image& image, UINT size) {
                        return alongY ? Transposed(image, size) : image;
                    };
                    const char* axis = alongY ? "Y" : "X";
                    // Each run has its own sampler, so the history of the run along X can't reach
                    // the one along Y.
                    NVSDK_NGX_Handle* sampler = CreateSamplerWithFlags(c.flags);
                    const Scene first = MakeScene(maybeTransposed(Pattern(kRender, kRender), kRender));
                    const Scene second = MakeScene(maybeTransposed(Pattern(kRender, kRender, 16), kRender));
                    const AppRef<ID3D12Resource> motion =
                        CreateResource(Texture2DDesc(DXGI_FORMAT_R32G32_FLOAT, c.motionSize, c.motionSize));
                    // The amount moves from the first component to the second, and the other stays
                    // zero, so a run depends on one axis only.
                    Upload(motion.Get(), std::vector<Motion>(c.motionSize * c.motionSize,
                                                             alongY ? Motion{0, c.motion} : Motion{c.motion, 0}));
                    NgxBlock block;
                    Name(block, first);
                    block->Set("MotionVectors", motion.Get());
                    // Width and height change places together with the transposed content;
                    // otherwise the run along Y would read another part of the texture.
                    block->Set("DLSS.Render.Subrect.Dimensions.Width", alongY ? c.contentHeight : c.contentWidth);
                    block->Set("DLSS.Render.Subrect.Dimensions.Height", alongY ? c.contentWidth : c.contentHeight);
                    // The key is built from the axis's letter, and the other axis's scale stays
                    // unset. The temporary string lives until the call has returned.
                    block->Set((std::string("MV.Scale.") + axis).c_str(), c.motionScale);
                    Scale(sampler, block);
                    block->Set("Color", second.color.Get());
                    block->Set("Output", second.output.Get());
                    block->Set((std::string("Jitter.Offset.") + axis).c_str(), c.jitter);
                    const Image output = Scale(sampler, block);
                    NVSDK_NGX_D3D12_ReleaseFeature(sampler);
                    return maybeTransposed(output, kOutput);
                };
                const Image alongX = scale(false);
                EXPECT_EQ(scale(true), alongX) << c.what << " on " << os;
                // Two runs that both took nothing of the first frame would agree as well. This
                // rules that out for full content without jitter, where such a run gives just the
                // doubled second pattern.
                EXPECT_NE(alongX, Doubled([](uint32_t x, uint32_t y) { return PatternAt(x, y, 16); }))
                    << c.what << ": the history counts";
            });
        }
    }
}

// The colour reaches the scaler divided by its pre-exposure and multiplied by the exposure texture, both only for HDR
// input, and the pre-exposure only without auto exposure.
TEST_P(SuperSampling, ExposureAppliesToHDRInputAlone) {
    constexpr int kHDR = 1, kAutoExposure = 64; // "DLSS.Feature.Create.Flags"
    struct Case {
        const char* what;
        int flags;
        bool exposureTexture;
        // The factor expected on the colour, from a pre-exposure of 2 and an exposure texture of
        // 4: 1 / 2 = 0.5 for HDR alone, 4 / 2 = 2 with the texture, and 1 where neither counts.
        float scale;
    };
    const Case kCases[] = {
        {"no HDR", 0, true, 1},
        {"HDR", kHDR, false, 0.5f},
        {"HDR with an exposure texture", kHDR, true, 2},
        {"HDR with auto exposure", kHDR | kAutoExposure, true, 1},
    };
    const Scene scene = MakeScene(Pattern(kRender, kRender));
    const AppRef<ID3D12Resource> exposure = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, 1, 1));
    // A single texel holds the exposure for the whole frame.
    Upload(exposure.Get(), std::vector<float>{4});
    for (const Case& c : kCases) {
        // A new sampler for each row, so that its only frame has no history and the pixels show
        // the factor alone.
        NVSDK_NGX_Handle* sampler = CreateSamplerWithFlags(c.flags);
        NgxBlock block;
        Name(block, scene);
        // Given in all the rows, also those that must ignore it; otherwise the rows without HDR or
        // with auto exposure would prove nothing.
        block->Set("DLSS.Pre.Exposure", 2.0f);
        if (c.exposureTexture)
            block->Set("ExposureTexture", exposure.Get());
        EXPECT_EQ(Scale(sampler, block), Doubled([&](uint32_t x, uint32_t y) {
                      Texel texel = PatternAt(x, y);
                      // Exposure scales the three colour channels only; alpha has to come through
                      // as it was.
                      for (size_t channel = 0; channel < 3; ++channel)
                          texel[channel] *= c.scale;
                      return texel;
                  }))
            << c.what;
        NVSDK_NGX_D3D12_ReleaseFeature(sampler);
    }
}

// Where the reactive mask is 1 the frame takes nothing of its history, where it is 0 half.
TEST_P(SuperSampling, TheReactiveMaskKeepsHistoryOut) {
    const Scene first = MakeScene(Pattern(kRender, kRender)), second = MakeScene(Pattern(kRender, kRender, 16));
    const uint64_t effectsBefore = EffectsMade();
    // Starts as zeros, and the loop sets columns 0 and 1 of each row to 1, which is the left half
    // of the output.
    std::vector<float> left(kRender * kRender);
    for (uint32_t y = 0; y < kRender; ++y) {
        for (uint32_t x = 0; x < kRender / 2; ++x)
            left[y * kRender + x] = 1;
    }
    const AppRef<ID3D12Resource> none = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, kRender, kRender));
    const AppRef<ID3D12Resource> reactive = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, kRender, kRender));
    Upload(none.Get(), std::vector<float>(kRender * kRender));
    Upload(reactive.Get(), left);
    NgxBlock block;
    Name(block, first);
    // The first frame already has a mask, of zeros, so that its scaler is made for this format.
    // The second frame then changes only the mask's content and must need no other scaler.
    block->Set("DLSS.Input.Bias.Current.Color.Mask", none.Get());
    NVSDK_NGX_Handle* sampler = CreateSampler();
    const Image one = Scale(sampler, block);

    block->Set("Color", second.color.Get());
    block->Set("DLSS.Input.Bias.Current.Color.Mask", reactive.Get());
    const Image current = Doubled([](uint32_t x, uint32_t y) { return PatternAt(x, y, 16); }),
                mixed = Mean(current, one);
    Image expected;
    for (uint32_t y = 0; y < kOutput; ++y) {
        // The edge of the mask lies at render column 2, so at output column 4: to its left the
        // current colour stands alone, to its right it is mixed with frame 1.
        for (uint32_t x = 0; x < kOutput; ++x)
            expected.push_back((x < kOutput / 2 ? current : mixed)[y * kOutput + x]);
    }
    EXPECT_EQ(Scale(sampler, block), expected);
    EXPECT_EQ(EffectsMade() - effectsBefore, 1u) << "the mask's format is that of the first frame";
    NVSDK_NGX_D3D12_ReleaseFeature(sampler);
}

// A scaler is made for the reactive mask it is given: none, or one of each format. Going back to a mask seen before
// takes the scaler made for it.
TEST_P(SuperSampling, EachReactiveMaskFormatHasAScalerOfItsOwn) {
    struct MaskRow {
        DXGI_FORMAT format; // unknown for no mask
        ZRLPixelFormat told;
        // A running total, not the number for the row. The last two rows repeat formats seen
        // before, so it stays at 4.
        uint64_t made; // scalers made so far
    };
    constexpr MaskRow kRows[] = {
        {DXGI_FORMAT_UNKNOWN, ZRLPixelFormat::Invalid, 1},    {DXGI_FORMAT_R32_FLOAT, ZRLPixelFormat::R32Float, 2},
        {DXGI_FORMAT_R16_FLOAT, ZRLPixelFormat::R16Float, 3}, {DXGI_FORMAT_R8_UNORM, ZRLPixelFormat::R8Unorm, 4},
        {DXGI_FORMAT_R32_FLOAT, ZRLPixelFormat::R32Float, 4}, {DXGI_FORMAT_UNKNOWN, ZRLPixelFormat::Invalid, 4},
    };
    const Scene scene = MakeScene(Pattern(kRender, kRender));
    NgxBlock block;
    Name(block, scene);
    NVSDK_NGX_Handle* sampler = CreateSampler();
    ASSERT_NE(sampler, nullptr);
    // Taken after the sampler is made, and yet the first row expects one scaler: it is the first
    // evaluation that makes it.
    const uint64_t effectsBefore = EffectsMade();
    // Discards what was recorded before, so that each round below finds just its own run.
    reference::TakeTemporalScalerRuns();
    for (const MaskRow& row : kRows) {
        AppRef<ID3D12Resource> mask;
        if (row.format != DXGI_FORMAT_UNKNOWN)
            mask = CreateResource(Texture2DDesc(row.format, kRender, kRender));
        // Set in every round, to null where the row has no mask, because the block would otherwise
        // keep the mask of the round before.
        block->Set("DLSS.Input.Bias.Current.Color.Mask", mask.Get());
        Scale(sampler, block);
        const std::vector<reference::TemporalScalerRun> runs = reference::TakeTemporalScalerRuns();
        ASSERT_EQ(runs.size(), 1u) << "mask " << row.format;
        EXPECT_EQ(runs[0].descriptor.textureFormats[ZRLFXTexture::ReactiveMask], row.told) << "mask " << row.format;
        // The descriptor's format alone is not enough: the frame must also carry a mask texture
        // just when the program gave one.
        EXPECT_EQ(runs[0].frame.textures[ZRLFXTexture::ReactiveMask] != nullptr, mask != nullptr)
            << "mask " << row.format;
        EXPECT_EQ(EffectsMade() - effectsBefore, row.made) << "mask " << row.format;
    }
    NVSDK_NGX_D3D12_ReleaseFeature(sampler);
}

// Two frames of each row, on a scene whose inputs are large enough for every offset: the first is told to reset, the
// second what the row asks.
TEST_P(SuperSampling, EachParameterReachesTheScalerAsItself) {
    // The textures are twice as large as the sizes named at creation, which stay at 4 and 8. That
    // leaves room for the offsets that the rows set.
    constexpr UINT kInput = 8, kTarget = 16;
    Scene scene = MakeScene(Pattern(kInput, kInput), kInput, kTarget);
    scene.depth = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, kInput, kInput));
    Upload(scene.depth.Get(), std::vector<float>(kInput * kInput, 0.5f));
    scene.motion = CreateResource(Texture2DDesc(DXGI_FORMAT_R32G32_FLOAT, kInput, kInput));
    Upload(scene.motion.Get(), std::vector<Motion>(kInput * kInput));
    const AppRef<ID3D12Resource> exposure = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, 1, 1));
    Upload(exposure.Get(), std::vector<float>{1});
    const AppRef<ID3D12Resource> reactive = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, kInput, kInput));
    Upload(reactive.Get(), std::vector<float>(kInput * kInput));
    // Rows name their extra textures by key. A key that isn't listed here makes `at` throw, so a
    // new kind of resource in a row needs an entry.
    const std::map<std::string_view, ID3D12Resource*> resources{{"ExposureTexture", exposure.Get()},
                                                                {"DLSS.Input.Bias.Current.Color.Mask", reactive.Get()}};
    reference::TakeTemporalScalerRuns();

    for (const ScalerRow& row : kSuperSamplingRows) {
        NgxBlock creation;
        // The row's creation settings are applied after the plain sizes and may replace them; the
        // block's settings follow Name for the same reason.
        Size(creation);
        for (const NgxSetting& setting : row.creation)
            setting.ApplyTo(*creation.Get());
        NVSDK_NGX_Handle* sampler = CreateFeature(NVSDK_NGX_Feature_SuperSampling, creation);
        ASSERT_NE(sampler, nullptr) << row.what;

        NgxBlock block;
        Name(block, scene);
        for (const NgxSetting& setting : row.settings)
            setting.ApplyTo(*block.Get());
        for (const char* key : row.resources)
            block->Set(key, resources.at(key));
        // Both frames go into the same list with the same block, so the second differs from the
        // first only in having a history.
        for (int frame = 0; frame < 2; ++frame)
            EXPECT_EQ(Evaluate(sampler, block), NVSDK_NGX_Result_Success) << row.what;
        Submit();
        NVSDK_NGX_D3D12_ReleaseFeature(sampler);

        // Starts from what a plain call tells the scaler, and the row changes only what its
        // settings should alter, given the path. A value that reached the wrong field thus shows
        // up as a second difference.
        ScalerTold expected = PlainestSuperSampling(kRender, kOutput);
        row.expect(expected, UsesJRL());
        const std::vector<reference::TemporalScalerRun> runs = reference::TakeTemporalScalerRuns();
        ASSERT_EQ(runs.size(), 2u) << row.what;
        // Only the second run is compared in full: a new scaler is told to reset whatever the
        // block says, which would hide the value that the row asks for.
        EXPECT_TRUE(runs[0].frame.motion.shouldResetHistory) << row.what << ": a new scaler knows no history";
        EXPECT_EQ(ToldOf(runs[1]), expected) << row.what;
    }
}

// A depth-stencil texture of a typeless format reaches the scaler as the depth format that Direct3D reads it as, not
// as the colour format of the same bits.
TEST_P(SuperSampling, ATypelessDepthStencilTextureIsTakenAsItsDepthFormat) {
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
    // Colour, motion and output serve all the rows; just the depth texture is replaced in each.
    Scene scene = MakeScene(Pattern(kRender, kRender));
    reference::TakeTemporalScalerRuns();
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << "depth of format " << int(row.format));
        // The flag is what marks the texture as depth. The typeless format alone also fits a
        // colour of the same bits.
        scene.depth =
            CreateResource(Texture2DDesc(row.format, kRender, kRender, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL));
        ASSERT_NE(scene.depth, nullptr);
        NVSDK_NGX_Handle* sampler = CreateSampler();
        NgxBlock block;
        Name(block, scene);
        // The depth is left without content, since the test looks at the format that the scaler
        // was made for and not at pixels.
        EXPECT_EQ(Evaluate(sampler, block), NVSDK_NGX_Result_Success);
        Submit();
        NVSDK_NGX_D3D12_ReleaseFeature(sampler);

        const std::vector<reference::TemporalScalerRun> runs = reference::TakeTemporalScalerRuns();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].descriptor.textureFormats[ZRLFXTexture::Depth], row.depth);
    }
}

// Each input's region moved within a larger texture gives the pixels of the same region at the origin of its own
// texture, on each axis apart, with the motion vectors at either resolution, whether the framework takes offsets or
// the library moves the regions. The second of two frames is compared, so that depth, motion and the reactive mask,
// which only steer the history, count too.
TEST_P(SuperSampling, EachInputsBaseIsReadOnItsOwnAxis) {
    const MovedInput kInputs[] = {kMovedColor, kMovedDepth, kMovedMotion, kMovedReactiveMask, kMovedOutput};
    for (const uint32_t os : {26u, 27u}) {
        for (const bool renderResolutionMotion : {true, false}) {
            ExpectInChild([&] {
                reference::SetProfile({.os = {os, 1, 0}});
                // Motion vectors change their size with the flag, and the output is larger as
                // well; everything else has the render size. Both the content and the enlarged
                // textures are derived from this.
                const auto sizeOf = [&](const MovedInput& input) {
                    const std::string_view key = input.key;
                    return key == "Output" || (key == "MotionVectors" && !renderResolutionMotion) ? kOutput : kRender;
                };
                // `second` chooses between the contents of the two frames, so the history differs
                // from the current frame.
                const auto contentOf = [&](const MovedInput& input, bool second) {
                    return Drawn(sizeOf(input),
                                 [&](uint32_t x, uint32_t y, UINT size) { return input.at(x, y, size, second); });
                };
                // Holds each texture made in the round. The blocks get bare pointers, and the list
                // uses the textures only when it is submitted, long after `name` has returned.
                std::vector<AppRef<ID3D12Resource>> kept;
                const auto name = [&](const NgxBlock& block, const MovedInput& input, UINT size, const Image& image) {
                    kept.push_back(CreateSquareTexture(input.format, input.channels, size, image));
                    block->Set(input.key, kept.back().Get());
                };
                // Two frames, the second of which may have one input moved; the second's output.
                const auto scaleTwice = [&](const std::function<void(const NgxBlock&)>& move) {
                    NgxBlock creation;
                    Size(creation);
                    creation->Set("DLSS.Enable.Output.Subrects", 1);
                    creation->Set("DLSS.Feature.Create.Flags", renderResolutionMotion ? kNgxRenderResolutionMotion : 0);
                    NVSDK_NGX_Handle* sampler = CreateFeature(NVSDK_NGX_Feature_SuperSampling, creation);
                    NgxBlock first, second;
                    // Fills both blocks alike, so that later only what `move` changes can make the
                    // second frame differ from the unmoved one.
                    for (const auto& [block, isSecond] : {std::pair(&first, false), std::pair(&second, true)}) {
                        for (const MovedInput& input : kInputs)
                            name(*block, input, sizeOf(input), contentOf(input, isSecond));
                        (*block)->Set("DLSS.Render.Subrect.Dimensions.Width", kRender);
                        (*block)->Set("DLSS.Render.Subrect.Dimensions.Height", kRender);
                    }
                    EXPECT_EQ(Evaluate(sampler, first), NVSDK_NGX_Result_Success);
                    // Changes the second block only: the first frame is already recorded, and with
                    // it a history that is the same in every call.
                    move(second);
                    EXPECT_EQ(Evaluate(sampler, second), NVSDK_NGX_Result_Success);
                    Submit();
                    NVSDK_NGX_D3D12_ReleaseFeature(sampler);
                    // Looked up in the block because `move` may have put a larger output in place
                    // of the one made above.
                    return ReadImage(second.Get()->GetOr<ID3D12Resource*>("Output", nullptr));
                };
                const Image unmoved = scaleTwice([](const NgxBlock&) {});
                // Guards the comparisons below. If the second frame took nothing of the first,
                // depth, motion and mask could be read from anywhere without changing a pixel.
                ASSERT_NE(unmoved, scaleTwice([](const NgxBlock& block) { block->Set("Reset", 1); }))
                    << "the second frame takes of the first";

                for (const MovedInput& input : kInputs) {
                    // Each offset moves along one axis and by a different amount, so a base that
                    // is ignored, or read for the other axis, can't give the same picture.
                    for (const ZRLFXOffset at : {ZRLFXOffset{2, 0}, ZRLFXOffset{0, 3}}) {
                        // Twice the side leaves room for either offset: for a side of 4 the region
                        // ends at 3 + 4 = 7 of 8.
                        const UINT size = 2 * sizeOf(input);
                        const bool output = input.key == std::string_view("Output");
                        const Image moved = scaleTwice([&](const NgxBlock& block) {
                            // Naming the key again replaces the unmoved texture. The region's
                            // content is unchanged, and `around` fills the rest, so reading
                            // outside the region would show.
                            name(block, input, size,
                                 Placed(contentOf(input, true), sizeOf(input), size, size, at.x, at.y, input.around));
                            block->Set(input.baseX, at.x);
                            block->Set(input.baseY, at.y);
                        });
                        // Moving an input must leave the result as it was. Moving the output moves
                        // the result with it and must leave the border around it.
                        EXPECT_EQ(moved, output ? Placed(unmoved, kOutput, size, size, at.x, at.y, kBorder) : unmoved)
                            << input.key << " at (" << at.x << ", " << at.y << ") on " << os << " with motion at "
                            << (renderResolutionMotion ? "render" : "output") << " resolution";
                    }
                }
            });
        }
    }
}

// Parameters that the scaler cannot carry out are each reported, once, on the direct path, and the frame is scaled all
// the same; the JRL path does not read them.
TEST_P(SuperSampling, EachUnsupportedParameterIsReportedAndTheFrameScaled) {
    struct Case {
        NgxSetting setting;
        // Holds for the direct path. The values that ask for nothing, a scale of 1 and an axis not
        // inverted, must stay without a report even when they are given.
        bool reported;
    };
    const Case kCases[] = {
        {{"DLSS.Exposure.Scale", 1.0f}, false},         {{"DLSS.Exposure.Scale", 0.5f}, true},
        {{"DLSS.Exposure.Scale", std::nanf("")}, true}, {{"DLSS.Indicator.Invert.X.Axis", 0}, false},
        {{"DLSS.Indicator.Invert.X.Axis", 1}, true},    {{"DLSS.Indicator.Invert.Y.Axis", 0}, false},
        {{"DLSS.Indicator.Invert.Y.Axis", 1}, true},
    };
    for (const Case& c : kCases) {
        // A report comes once, so the cases can't share a process: the first would keep the later
        // ones from being logged.
        ExpectInChild([&] {
            const Scene scene = MakeScene(Pattern(kRender, kRender));
            NgxBlock block;
            Name(block, scene);
            c.setting.ApplyTo(*block.Get());
            NVSDK_NGX_Handle* sampler = CreateSampler();
            // Begins after the sampler is made, so what is counted comes from the evaluation.
            CapturedLog log;
            EXPECT_EQ(Scale(sampler, block), Doubled([](uint32_t x, uint32_t y) { return PatternAt(x, y); }));
            // The pixels were already compared with the plain result above; this adds that the
            // setting was reported exactly once and not on each use.
            EXPECT_EQ(log.Count("Unsupported: The app is using an unsupported feature."),
                      c.reported && !UsesJRL() ? 1u : 0u)
                << c.setting.key;
            NVSDK_NGX_D3D12_ReleaseFeature(sampler);
        });
    }
}

// Systems before 26.1 take no reactive mask: the program's is not read, nor its base.
TEST_P(SuperSampling, TheReactiveMaskIsReadFromSystem26_1On) {
    for (const uint32_t minor : {0u, 1u}) {
        ExpectInChild([&] {
            reference::SetProfile({.os = {26, minor, 0}});
            const Scene scene = MakeScene(Pattern(kRender, kRender));
            const AppRef<ID3D12Resource> mask = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, kRender, kRender));
            Upload(mask.Get(), std::vector<float>(kRender * kRender));
            NgxBlock block;
            Name(block, scene);
            // Named on both versions, so that a missing mask on 26.0 is the library's choice and
            // not a gap in the block.
            block->Set("DLSS.Input.Bias.Current.Color.Mask", mask.Get());
            NVSDK_NGX_Handle* sampler = CreateSampler();
            reference::TakeTemporalScalerRuns();
            Scale(sampler, block);
            const std::vector<reference::TemporalScalerRun> runs = reference::TakeTemporalScalerRuns();
            ASSERT_EQ(runs.size(), 1u);
            // Frame and descriptor must agree: a scaler made without a mask format is also given
            // no mask texture, and the other way round.
            EXPECT_EQ(runs[0].frame.textures[ZRLFXTexture::ReactiveMask] != nullptr, minor == 1) << "on 26." << minor;
            EXPECT_EQ(runs[0].descriptor.textureFormats[ZRLFXTexture::ReactiveMask] != ZRLPixelFormat::Invalid,
                      minor == 1)
                << "on 26." << minor;
            NVSDK_NGX_D3D12_ReleaseFeature(sampler);
        });
    }
}

// The JRL path runs only where the framework is of the newer generation, which knows every property of a scaler.
using SuperSamplingOnTheDirectPath = SuperSampling;
// The alias keeps the fixture but gives its tests a suite name of their own, which lets them be
// instantiated without the JRL path.
INSTANTIATE_NGX_TEST_SUITE(SuperSamplingOnTheDirectPath);

// A framework that knows one of the two kinds of motion vector is told of that kind, and not of the other, which the
// library converts; creation asks for jittered vectors at the output's resolution.
TEST_P(SuperSamplingOnTheDirectPath, EachKindOfMotionVectorIsToldOnlyToAFrameworkThatKnowsIt) {
    using enum ZRLFXCapability;
    for (const ZRLFXCapability withheld : {OutputResolutionMotionVectors, JitteredMotionVectors}) {
        ExpectInChild([&] {
            // Done in the child process and before the sampler is made, so the missing property
            // holds for this round only and from the start.
            reference::WithholdProperty(withheld);
            const Scene scene = MakeScene(Pattern(kRender, kRender));
            NgxBlock block;
            Name(block, scene);
            // The jitter bit without the one for render resolution asks for both kinds at once. In
            // each round one is withheld, and the other must still reach the scaler.
            NVSDK_NGX_Handle* sampler = CreateSamplerWithFlags(kNgxJitteredMotion);
            reference::TakeTemporalScalerRuns();
            Scale(sampler, block);
            const std::vector<reference::TemporalScalerRun> runs = reference::TakeTemporalScalerRuns();
            ASSERT_EQ(runs.size(), 1u);
            // Each flag is compared with what was withheld, so one round shows it false and the
            // other true; a flag stuck at either value fails.
            EXPECT_EQ(runs[0].descriptor.outputResolutionMotionVectorsEnabled,
                      withheld != OutputResolutionMotionVectors);
            EXPECT_EQ(runs[0].descriptor.jitteredMotionVectorsEnabled, withheld != JitteredMotionVectors);
            NVSDK_NGX_D3D12_ReleaseFeature(sampler);
        });
    }
}

TEST_P(SuperSampling, AListRunsTwiceAfterItsFeatureIsReleasedAndLeaksNothing) {
    const Scene scene = MakeScene(Pattern(kRender, kRender));
    NgxBlock block;
    Name(block, scene);
    CommandList recorded = CreateList();
    // Stops the test if recording fails, as the macro carries a fatal failure out of the helper;
    // the checks below need a complete list.
    ASSERT_NO_FATAL_FAILURE(RecordAndRelease(CreateSampler(), block, recorded));
    ExpectEachRunWrites(recorded, scene.output.Get(), Doubled([](uint32_t x, uint32_t y) { return PatternAt(x, y); }),
                        Filled(kOutput, kOutput, kBorder));
    // Given a function that makes samplers, since the one recorded above has been released by
    // then.
    ExpectRecordingsHoldTheirEffectsUntilReset(recorded, [&] { return CreateSampler(); }, block);
}

TEST_P(SuperSampling, ADeclinedScalerFailsTheEvaluationAndTheNextOneRetries) {
    const Scene scene = MakeScene(Pattern(kRender, kRender));
    NgxBlock block;
    Name(block, scene);
    NVSDK_NGX_Handle* sampler = CreateSampler();
    // Affects the evaluation and not the sampler, which exists already. Only one request is
    // declined, so the second evaluation gets its scaler.
    reference::DeclineNextEffects(1);
    EXPECT_EQ(Evaluate(sampler, block), NVSDK_NGX_Result_Fail);
    Submit();
    EXPECT_EQ(ReadImage(scene.output.Get()), Filled(kOutput, kOutput, kBorder));
    // The retry gives plain doubled pixels: the failed frame left no history to mix in.
    EXPECT_EQ(Scale(sampler, block), Doubled([](uint32_t x, uint32_t y) { return PatternAt(x, y); }));
    NVSDK_NGX_D3D12_ReleaseFeature(sampler);
}

TEST_P(SuperSampling, WhatCannotBeScaledFailsAndRecordsNothing) {
    const Scene scene = MakeScene(Pattern(kRender, kRender));
    NVSDK_NGX_Handle* sampler = CreateSampler();
    const AppRef<ID3D12Resource> buffer = CreateResource(BufferDesc(256));
    struct Case {
        const char* key;
        ID3D12Resource* value;
        const char* why;
    };
    // In the last row the null is only a placeholder: its key takes a number, which the loop
    // supplies.
    const Case kCases[] = {
        {"Depth", nullptr, "a null depth"},
        {"MotionVectors", buffer.Get(), "a buffer for the motion vectors"},
        {"DLSS.Render.Subrect.Dimensions.Width", nullptr, "content wider than the output"},
    };
    for (const Case& c : kCases) {
        NgxBlock block;
        Name(block, scene);
        // Tells the two uses of a null value apart. For the depth it is itself the bad input; for
        // the width a size of 9 is set, one more than the output's 8.
        if (c.value || std::string_view(c.key) != "DLSS.Render.Subrect.Dimensions.Width")
            block->Set(c.key, c.value);
        else
            block->Set(c.key, kOutput + 1);
        EXPECT_EQ(Evaluate(sampler, block), NVSDK_NGX_Result_Fail) << c.why;
    }
    // The three failures share one list, so a scale recorded by any of them would show in the
    // output here.
    Submit();
    EXPECT_EQ(ReadImage(scene.output.Get()), Filled(kOutput, kOutput, kBorder));
    NVSDK_NGX_D3D12_ReleaseFeature(sampler);
}

TEST_P(SuperSampling, WithoutTheHostsUnwrappingWrappersAreSeenThroughAndStrangersRefused) {
    Host::Instance().objects.offered = false;
    const Scene scene = MakeScene(Pattern(kRender, kRender));
    // `list` and `color` wrap real objects that the library can find behind them. `stranger` wraps
    // nothing, so there is no object to find.
    Wrapper list(List()), color(scene.color.Get()), stranger(nullptr);
    NgxBlock creation;
    Size(creation);
    // Two handles, so that the refused creation can be seen to leave its own null and doesn't
    // disturb the sampler in use.
    NVSDK_NGX_Handle *sampler = nullptr, *none = nullptr;
    ASSERT_EQ(NVSDK_NGX_D3D12_CreateFeature(list.As<ID3D12GraphicsCommandList>(), NVSDK_NGX_Feature_SuperSampling,
                                            creation.Get(), &sampler),
              NVSDK_NGX_Result_Success);
    EXPECT_EQ(NVSDK_NGX_D3D12_CreateFeature(stranger.As<ID3D12GraphicsCommandList>(), NVSDK_NGX_Feature_SuperSampling,
                                            creation.Get(), &none),
              NVSDK_NGX_Result_Fail);
    EXPECT_EQ(none, nullptr);

    NgxBlock block;
    Name(block, scene);
    // First a foreign colour with a known list, then the reverse, so each refusal has a single
    // cause. The last call mends both and has to succeed with the same block and sampler.
    block->Set("Color", stranger.As<ID3D12Resource>());
    EXPECT_EQ(Evaluate(sampler, block, list.As<ID3D12GraphicsCommandList>()), NVSDK_NGX_Result_Fail);
    block->Set("Color", color.As<ID3D12Resource>());
    EXPECT_EQ(Evaluate(sampler, block, stranger.As<ID3D12GraphicsCommandList>()), NVSDK_NGX_Result_Fail);
    EXPECT_EQ(Evaluate(sampler, block, list.As<ID3D12GraphicsCommandList>()), NVSDK_NGX_Result_Success);
    Submit();
    // The refused evaluations used the same sampler as the good one, and the plain result shows
    // that they left no history behind.
    EXPECT_EQ(ReadImage(scene.output.Get()), Doubled([](uint32_t x, uint32_t y) { return PatternAt(x, y); }));
    NVSDK_NGX_D3D12_ReleaseFeature(sampler);
}

} // namespace
