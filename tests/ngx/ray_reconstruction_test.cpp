/*
 * Runs ray-reconstruction features on small textures and compares the pixels they write, or the
 * parameters the scaler was told, with values worked out on the CPU. The fixture names a whole
 * scene in a block, and a test then overrides the keys it is about. Evaluation only records on a
 * list; the list is submitted before the output is read back. History lives in the feature, so the
 * order of evaluations on one denoiser matters. Where the direct and the JRL path differ,
 * UsesJRL() picks the expected result.
 */
#include "ngx_fixture.h"
#include "ray_reconstruction_parameters.h"
#include "reference/os/control.h"
#include "support/process.h"

#include <fstream>

namespace {

// The output is twice the render size on each axis, which the halved coordinates in the expected
// images rely on.
constexpr UINT kRender = kDenoisedRender, kOutput = 8;
// No expected pixel is negative, so −1 marks output that nothing has written.
constexpr Texel kBorder{-1, -1, -1, -1};
constexpr int kRoughnessInAlpha = 1;

// Over the 4 × 4 render area this runs from 0 to 15/32, with a different value at each texel. The
// steps are binary fractions, so images can be compared for exact equality.
float RoughnessAt(uint32_t x, uint32_t y) {
    return float(x) / 8 + float(y) / 32;
}

// The pattern from `base`, lit by albedos of 1 and normals that face the camera, at twice its size: its colour plus a
// gloss of 1 − roughness.
Image Lit(float base = 0) {
    Image image;
    for (uint32_t y = 0; y < kOutput; ++y) {
        for (uint32_t x = 0; x < kOutput; ++x) {
            // Output pixel (5, 2) comes from texel (2, 1): the pattern gives 2.125, the roughness
            // is 0.25 + 0.03125, and the value is 2.125 + 1 − 0.28125 = 2.84375.
            const float value = PatternAt(x / 2, y / 2, base)[0] + 1 - RoughnessAt(x / 2, y / 2);
            image.push_back({value, value, value, 1});
        }
    }
    return image;
}

// Holds the textures of a test and the steps that most tests share: name a scene, create a
// denoiser, run one frame. Features are not tracked here, so each test releases the ones it
// creates.
class RayReconstruction : public NgxTest {
protected:
    RayReconstruction() {
        // The program ships the ray-reconstruction library, which opens the gate.
        std::ofstream(TestDirectory() / "nvngx_dlssd.dll") << "MZ";
        // The temporary stream above is closed at the end of its statement, so the file is
        // complete by now. The current directory belongs to the whole process: relative paths used
        // later resolve here too.
        std::filesystem::current_path(TestDirectory());
    }

    // Takes ownership until the fixture is destroyed and hands back a plain pointer. Direct3D 12
    // command lists do not keep their resources alive, so a texture must outlast the run of the
    // list that uses it. The pointer stays good when the vector grows, since only the references
    // move.
    ID3D12Resource* Keep(AppRef<ID3D12Resource> texture) {
        m_textures.push_back(std::move(texture));
        return m_textures.back().Get();
    }

    // Normals that face the camera, whose alpha is the roughness or a value that must not be read.
    Image Normals(bool roughnessInAlpha) {
        // The decoy alpha of 0.9 lies above the largest roughness, 15/32. Reading it by mistake
        // would lower the gloss at each pixel, from at least 17/32 to 0.1.
        Image normals;
        for (uint32_t y = 0; y < kRender; ++y) {
            for (uint32_t x = 0; x < kRender; ++x)
                normals.push_back({0.25f, 0.25f, 0.5f, roughnessInAlpha ? RoughnessAt(x, y) : 0.9f});
        }
        return normals;
    }

    // The colour of the pattern from `base`, with the roughness in the normals' alpha.
    void NameScene(const NgxBlock& block, float base = 0) {
        // A later Set of the same key replaces the one made here, so tests call this first and
        // then override single keys. Calling it afterwards would undo their changes.
        block->Set("Color", Keep(CreateTexture(kRender, kRender, Pattern(kRender, kRender, base))));
        ID3D12Resource* const depth = Keep(CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, kRender, kRender)));
        Upload(depth, std::vector<float>(kRender * kRender, 0.5f));
        block->Set("Depth", depth);
        ID3D12Resource* const motion = Keep(CreateResource(Texture2DDesc(DXGI_FORMAT_R32G32_FLOAT, kRender, kRender)));
        // The vectors are value-initialised to zero, so history is looked up in place unless a
        // test names other motion.
        Upload(motion, std::vector<std::array<float, 2>>(kRender * kRender));
        block->Set("MotionVectors", motion);
        // One texture of ones serves as both albedos, which keeps them out of the sums in Lit().
        ID3D12Resource* const albedo = Keep(CreateTexture(kRender, kRender, Filled(kRender, kRender, {1, 1, 1, 1})));
        block->Set("DLSS.Input.DiffuseAlbedo", albedo);
        block->Set("DLSS.Input.SpecularAlbedo", albedo);
        block->Set("GBuffer.Normals", Keep(CreateTexture(kRender, kRender, Normals(true))));
        // Filled with the border value, so that a failed or partial evaluation shows in the
        // pixels.
        block->Set("Output", Keep(CreateTexture(kOutput, kOutput, Filled(kOutput, kOutput, kBorder))));
    }

    // Creates a feature on the fixture's list, or gives null when creation fails. The creation
    // block is destroyed on return, so frames have to name their own parameters in a block of
    // their own.
    NVSDK_NGX_Handle* CreateDenoiser(int roughnessMode = kRoughnessInAlpha, bool outputSubrects = false,
                                     std::span<const NgxSetting> more = {}) {
        NgxBlock creation;
        creation->Set("Width", kRender);
        creation->Set("Height", kRender);
        creation->Set("OutWidth", kOutput);
        creation->Set("OutHeight", kOutput);
        creation->Set("DLSS.Roughness.Mode", roughnessMode);
        creation->Set("DLSS.Enable.Output.Subrects", int(outputSubrects));
        // Applied last, so that a setting in `more` wins over the defaults above, such as another
        // Width or a different value of the output-subrect switch.
        for (const NgxSetting& setting : more)
            setting.ApplyTo(*creation.Get());
        return CreateFeature(NVSDK_NGX_Feature_RayReconstruction, creation);
    }

    // `channels` must match the format, as it decides how many floats of each texel are uploaded:
    // 1 for R32_FLOAT, 4 for R32G32B32A32_FLOAT.
    ID3D12Resource* CreateInput(DXGI_FORMAT format, UINT channels, UINT size, const Image& image) {
        return Keep(CreateSquareTexture(format, channels, size, image));
    }

    // Null when the block names no output or a null one; callers that may meet such a block have
    // to check.
    static ID3D12Resource* OutputOf(const NgxBlock& block) {
        return block.Get()->GetOr<ID3D12Resource*>("Output", nullptr);
    }

    // One whole frame: records the evaluation, submits the list and reads the output that the
    // block names. A failed evaluation does not stop the test here, so the image returned is then
    // whatever the output held before.
    Image Denoise(NVSDK_NGX_Handle* denoiser, const NgxBlock& block) {
        EXPECT_EQ(Evaluate(denoiser, block), NVSDK_NGX_Result_Success);
        Submit();
        return ReadImage(OutputOf(block));
    }

private:
    std::vector<AppRef<ID3D12Resource>> m_textures;
};

// On both Direct3D 12 paths, through both call roads.
INSTANTIATE_D3D12_TEST_SUITE(RayReconstruction);

// The same roughness is given in two ways, and the second run must equal the first pixel by pixel.
// The first is also checked against Lit(), so two runs that are wrong alike do not pass.
TEST_P(RayReconstruction, RoughnessInTheNormalsAlphaEqualsTheSameValuesInATextureOfItsOwn) {
    NVSDK_NGX_Handle* packed = CreateDenoiser();
    ASSERT_NE(packed, nullptr);
    NgxBlock inAlpha;
    NameScene(inAlpha);
    const Image fromAlpha = Denoise(packed, inAlpha);
    EXPECT_EQ(fromAlpha, Lit());

    // Mode 0 asks for a roughness texture instead of the normals' alpha.
    NVSDK_NGX_Handle* separate = CreateDenoiser(0);
    NgxBlock ownTexture;
    NameScene(ownTexture);
    // Replaces the scene's normals by ones with the decoy alpha, so the roughness can only come
    // from the texture.
    ownTexture->Set("GBuffer.Normals", Keep(CreateTexture(kRender, kRender, Normals(false))));
    std::vector<float> roughness;
    // Rows are the outer loop, to match the row by row layout that the upload of the other images
    // uses.
    for (uint32_t y = 0; y < kRender; ++y) {
        for (uint32_t x = 0; x < kRender; ++x)
            roughness.push_back(RoughnessAt(x, y));
    }
    ID3D12Resource* const roughnessTexture =
        Keep(CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, kRender, kRender)));
    Upload(roughnessTexture, roughness);
    ownTexture->Set("GBuffer.Roughness", roughnessTexture);
    EXPECT_EQ(Denoise(separate, ownTexture), fromAlpha);
    NVSDK_NGX_D3D12_ReleaseFeature(packed);
    NVSDK_NGX_D3D12_ReleaseFeature(separate);
}

// Each bad block starts as a whole scene with one key spoiled, so a failure can be put down to
// that key. All of them go to the same denoiser, which must still work at the end.
TEST_P(RayReconstruction, WhatCannotBeDenoisedFailsAndLeavesTheOutputUntouched) {
    NVSDK_NGX_Handle* denoiser = CreateDenoiser();
    const AppRef<ID3D12Resource> buffer = CreateResource(BufferDesc(256));
    struct Case {
        const char* key;
        ID3D12Resource* value;
        const char* why;
    };
    const Case kCases[] = {
        {"DLSS.Input.DiffuseAlbedo", nullptr, "a missing diffuse albedo"},
        {"GBuffer.Normals", nullptr, "missing normals"},
        {"Color", buffer.Get(), "a buffer for the colour"},
        {"Output", nullptr, "a null output"},
    };
    // Blocks cannot be copied and have to live past the loop, as their outputs are read after the
    // submit. Holding them by pointer also keeps the references to them valid while the vector
    // grows.
    std::vector<std::unique_ptr<NgxBlock>> blocks;
    for (const Case& c : kCases) {
        NgxBlock& block = *blocks.emplace_back(std::make_unique<NgxBlock>());
        NameScene(block);
        block->Set(c.key, c.value);
        EXPECT_EQ(Evaluate(denoiser, block), NVSDK_NGX_Result_Fail) << c.why;
    }
    NgxBlock& declined = *blocks.emplace_back(std::make_unique<NgxBlock>());
    NameScene(declined);
    // Asked for directly before the evaluation, so that the one refusal falls on it. This scene is
    // whole, and the same block succeeds below once the refusal is used up.
    reference::DeclineNextEffects(1);
    EXPECT_EQ(Evaluate(denoiser, declined), NVSDK_NGX_Result_Fail) << "a declined scaler";
    Submit();
    // Checked only after the submit, because commands recorded by a failed evaluation would not
    // change a pixel until the list ran. The block with the null output has nothing to read and is
    // skipped.
    for (const auto& block : blocks) {
        if (ID3D12Resource* output = OutputOf(*block)) {
            EXPECT_EQ(ReadImage(output), Filled(kOutput, kOutput, kBorder));
        }
    }
    // The next evaluation tries again.
    EXPECT_EQ(Denoise(denoiser, declined), Lit());
    NVSDK_NGX_D3D12_ReleaseFeature(denoiser);
}

// Frames from base 0 and base 16 alternate on one denoiser, so the mix shows in the numbers. At
// pixel (0, 0) frame 1 gives 1, frame 2 alone would give 17, and mixed with the history it gives
// 9.
TEST_P(RayReconstruction, HistoryCarriesOverUntilReset) {
    // Taken before the denoiser exists, and after the device has made its own effects, so that the
    // differences below count only scalers.
    const uint64_t effectsBefore = EffectsMade();
    NVSDK_NGX_Handle* denoiser = CreateDenoiser();
    NgxBlock first, second;
    NameScene(first);
    NameScene(second, 16);
    EXPECT_EQ(Denoise(denoiser, first), Lit());
    EXPECT_EQ(Denoise(denoiser, second), Mean(Lit(16), Lit())) << "frame 2 is mixed with frame 1";
    // The setting stays in the block, so each later evaluation of `second` would reset as well.
    second->Set("Reset", 1);
    EXPECT_EQ(Denoise(denoiser, second), Lit(16));
    // The direct path takes any bit for a reset; the JRL path only those of the low byte.
    first->Set("Reset", 256);
    // The low byte of 256 is zero. At pixel (0, 0) the JRL path therefore mixes 1 with 17 to 9,
    // while the direct path resets and gives 1.
    EXPECT_EQ(Denoise(denoiser, first), UsesJRL() ? Mean(Lit(), Lit(16)) : Lit());
    // Four frames, resets included, have shared a single scaler.
    EXPECT_EQ(EffectsMade() - effectsBefore, 1u);

    // The JRL path keeps the input size of creation; the direct one makes a scaler for each render size.
    first->Set("Reset", 1);
    // Half the render size on both axes, 2 × 2. The reset set just before keeps the previous frame
    // out of the result.
    first->Set("DLSS.Render.Subrect.Dimensions.Width", kRender / 2);
    first->Set("DLSS.Render.Subrect.Dimensions.Height", kRender / 2);
    const Image smaller = Denoise(denoiser, first);
    EXPECT_EQ(EffectsMade() - effectsBefore, UsesJRL() ? 1u : 2u);
    // The JRL path ignores the smaller size and still scales the full 4 × 4 input. On the direct
    // path only the count of effects is checked, not the pixels.
    if (UsesJRL()) {
        EXPECT_EQ(smaller, Lit());
    }
    NVSDK_NGX_D3D12_ReleaseFeature(denoiser);
}

// The width of 9 exceeds the output's 8 while the height fits, so one axis is enough for the
// refusal. The paths differ in when it comes: at creation or at evaluation.
TEST_P(RayReconstruction, AnInputLargerThanTheOutputIsRefused) {
    NgxBlock creation;
    creation->Set("Width", kOutput + 1);
    creation->Set("Height", kRender);
    creation->Set("OutWidth", kOutput);
    creation->Set("OutHeight", kOutput);
    NVSDK_NGX_Handle* denoiser = nullptr;
    const NVSDK_NGX_Result created =
        NVSDK_NGX_D3D12_CreateFeature(List(), NVSDK_NGX_Feature_RayReconstruction, creation.Get(), &denoiser);
    // No feature exists on this path, so there is nothing to evaluate or release.
    if (UsesJRL()) {
        EXPECT_EQ(created, NVSDK_NGX_Result_Fail) << "the JRL path makes its one scaler at creation";
        EXPECT_EQ(denoiser, nullptr);
        return;
    }
    // The direct path makes its scalers as it evaluates.
    ASSERT_EQ(created, NVSDK_NGX_Result_Success);
    // The scene gives no render size of its own, so the frame takes the width of 9 from creation
    // and fails, although its textures are 4 × 4.
    NgxBlock block;
    NameScene(block);
    EXPECT_EQ(Evaluate(denoiser, block), NVSDK_NGX_Result_Fail);
    Submit();
    EXPECT_EQ(ReadImage(OutputOf(block)), Filled(kOutput, kOutput, kBorder));
    NVSDK_NGX_D3D12_ReleaseFeature(denoiser);
}

// A constant motion of two output texels shifts where the second frame looks for its history. The
// expected image is built from the first frame's actual output, moved by the same amount.
TEST_P(RayReconstruction, HistoryIsFoundWhereTheMotionVectorsLead) {
    NVSDK_NGX_Handle* denoiser = CreateDenoiser();
    NgxBlock first, second;
    NameScene(first);
    NameScene(second, 16);
    // By default the motion vectors are at the output's size: two output texels to the left.
    ID3D12Resource* const motion = Keep(CreateResource(Texture2DDesc(DXGI_FORMAT_R32G32_FLOAT, kOutput, kOutput)));
    Upload(motion, std::vector<std::array<float, 2>>(kOutput * kOutput, {-2, 0}));
    second->Set("MotionVectors", motion);
    const Image one = Denoise(denoiser, first);

    Image expected = Lit(16);
    // Pixel (2, 0) is 17.875 in the new frame and finds 1 at pixel (0, 0) of the old one, which
    // makes 9.4375. The first two columns would look beyond the left edge, so they keep the new
    // frame alone; the test on the column also stops `i - 2` from reaching into the row above.
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i % kOutput >= 2)
            expected[i] = Mean({expected[i]}, {one[i - 2]})[0];
    }
    EXPECT_EQ(Denoise(denoiser, second), expected);
    NVSDK_NGX_D3D12_ReleaseFeature(denoiser);
}

// Motion, its scale and the jitter act along Y as they do along X: the frames of a scene moved, scaled and jittered
// along one axis come out as the transposed frames of the scene transposed and moved along the other, for each kind of
// motion vector.
TEST_P(RayReconstruction, MotionAndJitterActAlongYAsAlongX) {
    struct Case {
        const char* what;
        int flags;
        UINT motionSize;
        float motion, motionScale, jitter;
        UINT contentWidth = kRender, contentHeight = kRender; // along X; along Y the other way round
    };
    // With an output twice the render size, −0.5 scaled by 2 is one render texel or two output
    // texels, the same distance as −2 at output resolution. The last case uses content of 4 × 2,
    // which becomes 2 × 4 along Y.
    const Case kCases[] = {
        {"vectors at render resolution, scaled", kNgxRenderResolutionMotion, kRender, -0.5f, 2, 0},
        {"vectors at output resolution", 0, kOutput, -2, 1, 0.5f},
        {"jittered vectors at render resolution", kNgxRenderResolutionMotion | kNgxJitteredMotion, kRender, -0.5f, 1,
         0.5f},
        {"vectors at output resolution for wide content", 0, kOutput, -2, 1, 0, kRender, kRender / 2},
    };
    for (const Case& c : kCases) {
        // Two frames along one axis, and the second's output.
        const auto denoise = [&](bool alongY) {
            // Transposing twice gives the image back, so one helper both lays the scene on its
            // side and turns the result upright again for the comparison.
            const auto maybeTransposed = [&](const Image& image, UINT size) {
                return alongY ? Transposed(image, size) : image;
            };
            const std::string axis = alongY ? "Y" : "X";
            // Both runs of a case get a denoiser of their own, so the history of one axis cannot
            // leak into the other.
            const NgxSetting creation[] = {{"DLSS.Feature.Create.Flags", c.flags}};
            NVSDK_NGX_Handle* denoiser = CreateDenoiser(kRoughnessInAlpha, false, creation);
            ID3D12Resource* const motion =
                Keep(CreateResource(Texture2DDesc(DXGI_FORMAT_R32G32_FLOAT, c.motionSize, c.motionSize)));
            Upload(motion,
                   std::vector<std::array<float, 2>>(c.motionSize * c.motionSize,
                                                     alongY ? std::array{0.0f, c.motion} : std::array{c.motion, 0.0f}));
            NgxBlock first, second;
            for (const auto& [block, base] : {std::pair(&first, 0.0f), std::pair(&second, 16.0f)}) {
                // The scene is named first and then overridden. Depth and albedos are uniform, so
                // they need no transposing; colour and normals vary by place and do.
                NameScene(*block, base);
                (*block)->Set("Color", Keep(CreateTexture(kRender, kRender,
                                                          maybeTransposed(Pattern(kRender, kRender, base), kRender))));
                (*block)->Set("GBuffer.Normals",
                              Keep(CreateTexture(kRender, kRender, maybeTransposed(Normals(true), kRender))));
                (*block)->Set("MotionVectors", motion);
                (*block)->Set("DLSS.Render.Subrect.Dimensions.Width", alongY ? c.contentHeight : c.contentWidth);
                (*block)->Set("DLSS.Render.Subrect.Dimensions.Height", alongY ? c.contentWidth : c.contentHeight);
                (*block)->Set(("MV.Scale." + axis).c_str(), c.motionScale);
            }
            // Only the second frame is jittered; the first gives the same history with or without
            // the jitter of the case.
            second->Set(("Jitter.Offset." + axis).c_str(), c.jitter);
            Denoise(denoiser, first);
            const Image output = Denoise(denoiser, second);
            NVSDK_NGX_D3D12_ReleaseFeature(denoiser);
            return maybeTransposed(output, kOutput);
        };
        const Image alongX = denoise(false);
        // The pattern grows by 1 along X but by 1/8 along Y, so an axis that was swapped or left
        // out changes the pixels.
        EXPECT_EQ(denoise(true), alongX) << c.what;
        // Guards the comparison above, which could also hold if the first frame had no effect on
        // the second.
        EXPECT_NE(alongX, Lit(16)) << c.what << ": the history counts";
    }
}

// Colour, normals and output lie at three different places in larger textures, while the other
// inputs stay at the origin. The regions fit: 2 + 4 ≤ 7 for the inputs and 3 + 8 ≤ 12 for the
// output, so nothing is cut.
TEST_P(RayReconstruction, InputAndOutputOffsetsGiveThePixelsOfTheRegionsAndTheBorderStaysUntouched) {
    constexpr UINT kSource = 7, kTarget = 12;
    constexpr uint32_t kX = 2, kY = 1, kOutX = 3, kOutY = 2;
    // The JRL path always applies the output offset; the direct one only where creation enabled it.
    NVSDK_NGX_Handle* denoiser = CreateDenoiser(kRoughnessInAlpha, !UsesJRL());
    NgxBlock block;
    NameScene(block);
    block->Set("Color", Keep(CreateTexture(
                            kSource, kSource,
                            Placed(Pattern(kRender, kRender), kRender, kSource, kSource, kX, kY, {99, 99, 99, 99}))));
    block->Set("DLSS.Input.Color.Subrect.Base.X", kX);
    block->Set("DLSS.Input.Color.Subrect.Base.Y", kY);
    // The normals lie at (1, 2) where the colour lies at (2, 1), so using one input's base for the
    // other, or X for Y, reads texels of the surroundings.
    block->Set("GBuffer.Normals",
               Keep(CreateTexture(kSource, kSource,
                                  Placed(Normals(true), kRender, kSource, kSource, kY, kX, {0, 0, 0, 0.75f}))));
    block->Set("DLSS.Input.Normals.Subrect.Base.X", kY);
    block->Set("DLSS.Input.Normals.Subrect.Base.Y", kX);
    block->Set("Output", Keep(CreateTexture(kTarget, kTarget, Filled(kTarget, kTarget, kBorder))));
    block->Set("DLSS.Output.Subrect.Base.X", kOutX);
    block->Set("DLSS.Output.Subrect.Base.Y", kOutY);
    EXPECT_EQ(Denoise(denoiser, block), Placed(Lit(), kOutput, kTarget, kTarget, kOutX, kOutY, kBorder));
    NVSDK_NGX_D3D12_ReleaseFeature(denoiser);
}

// The denoiser's switch of output subrects is its low byte: 256 leaves them off on the direct path, and the JRL path
// always takes the output's base.
TEST_P(RayReconstruction, OutputSubrectsAreTheLowByteOfTheirSwitch) {
    constexpr UINT kTarget = 12;
    constexpr uint32_t kX = 3, kY = 2;
    for (const int subrects : {1, 256}) {
        // Passed as an extra setting, which overrides the 0 that CreateDenoiser writes for its
        // `false`.
        const NgxSetting creation[] = {{"DLSS.Enable.Output.Subrects", subrects}};
        NVSDK_NGX_Handle* denoiser = CreateDenoiser(kRoughnessInAlpha, false, creation);
        NgxBlock block;
        NameScene(block);
        block->Set("Output", Keep(CreateTexture(kTarget, kTarget, Filled(kTarget, kTarget, kBorder))));
        block->Set("DLSS.Output.Subrect.Base.X", kX);
        block->Set("DLSS.Output.Subrect.Base.Y", kY);
        // The low byte of 256 is zero, so on the direct path the image lands at the origin of the
        // 12 × 12 target, with the border to its right and below.
        const bool placed = UsesJRL() || subrects == 1;
        EXPECT_EQ(Denoise(denoiser, block),
                  Placed(Lit(), kOutput, kTarget, kTarget, placed ? kX : 0, placed ? kY : 0, kBorder))
            << "output subrects " << subrects;
        NVSDK_NGX_D3D12_ReleaseFeature(denoiser);
    }
}

// Whatever an earlier frame left in the scaler's temporaries, inputs that the texture's edge cuts read zero beyond it:
// there the colour is black and transparent, and normals of zero give no gloss.
TEST_P(RayReconstruction, InputsCutByTheEdgeArePaddedWithZero) {
    constexpr UINT kSource = 6;
    NVSDK_NGX_Handle* denoiser = CreateDenoiser();
    const auto nameAt = [&](const NgxBlock& block, float base, ZRLFXOffset color, ZRLFXOffset normals) {
        NameScene(block, base);
        block->Set("Color", Keep(CreateTexture(kSource, kSource,
                                               Placed(Pattern(kRender, kRender, base), kRender, kSource, kSource,
                                                      color.x, color.y, {99, 99, 99, 99}))));
        block->Set("DLSS.Input.Color.Subrect.Base.X", color.x);
        block->Set("DLSS.Input.Color.Subrect.Base.Y", color.y);
        block->Set("GBuffer.Normals", Keep(CreateTexture(kSource, kSource,
                                                         Placed(Normals(true), kRender, kSource, kSource, normals.x,
                                                                normals.y, {0, 0, 0, 0.75f}))));
        block->Set("DLSS.Input.Normals.Subrect.Base.X", normals.x);
        block->Set("DLSS.Input.Normals.Subrect.Base.Y", normals.y);
    };
    NgxBlock earlier;
    // At (1, 1) both regions fit in the 6 × 6 textures, 1 + 4 ≤ 6, so this frame covers the whole
    // input with values that would show if they were left over.
    nameAt(earlier, 16, {1, 1}, {1, 1});
    EXPECT_EQ(Denoise(denoiser, earlier), Lit(16));

    // The colour is cut on the right, the normals below.
    constexpr ZRLFXOffset kColor{3, 1}, kNormals{1, 3};
    NgxBlock cut;
    nameAt(cut, 0, kColor, kNormals);
    // Without the reset the earlier frame would be mixed in, and stale texels could not be told
    // from history.
    cut->Set("Reset", 1);
    Image expected;
    for (uint32_t y = 0; y < kOutput; ++y) {
        for (uint32_t x = 0; x < kOutput; ++x) {
            const uint32_t u = x / 2, v = y / 2;
            // The colour starts at column 3 of 6, so u = 3 falls outside; the normals start at row
            // 3, so v = 3 does. Output pixel (6, 0) keeps only its gloss, 1 − 0.375 = 0.625, with
            // alpha 0; pixel (0, 6) keeps only its colour, 0.375, with alpha 1; pixel (6, 6) is
            // all zero.
            const bool hasColor = kColor.x + u < kSource && kColor.y + v < kSource;
            const bool hasNormal = kNormals.x + u < kSource && kNormals.y + v < kSource;
            const float value = (hasColor ? PatternAt(u, v)[0] : 0) + (hasNormal ? 1 - RoughnessAt(u, v) : 0);
            expected.push_back({value, value, value, hasColor ? 1.0f : 0.0f});
        }
    }
    EXPECT_EQ(Denoise(denoiser, cut), expected);
    NVSDK_NGX_D3D12_ReleaseFeature(denoiser);
}

// Runs the shared table of rows and compares what the scaler was told, not pixels. Each row
// changes one thing against a plain frame, and its `expect` makes the same change to the expected
// record.
TEST_P(RayReconstruction, EachParameterReachesTheScalerAsItself) {
    const AppRef<ID3D12Resource> exposure = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, 1, 1));
    Upload(exposure.Get(), std::vector<float>{1});
    const Image zeros = Filled(kRender, kRender, {});
    // Rows name their textures by key and `at` throws for an unknown one, so a row with a new
    // resource needs an entry here.
    const std::map<std::string_view, ID3D12Resource*> resources{
        {"ExposureTexture", exposure.Get()},
        {"DLSSD.SpecularHitDistance", CreateInput(DXGI_FORMAT_R32_FLOAT, 1, kRender, zeros)},
        {"DLSSD.ColorBeforeParticles", CreateInput(kColorFormat, 4, kRender, zeros)},
        {"DLSS.Input.Bias.Current.Color.Mask", CreateInput(DXGI_FORMAT_R32_FLOAT, 1, kRender, zeros)}};
    // Discards runs recorded so far, so that the first row finds only its own.
    reference::TakeDenoisedScalerRuns();

    for (const ScalerRow& row : kRayReconstructionRows) {
        NVSDK_NGX_Handle* denoiser = CreateDenoiser(kRoughnessInAlpha, false, row.creation);
        ASSERT_NE(denoiser, nullptr) << row.what;
        NgxBlock block;
        NameScene(block);
        for (const NgxSetting& setting : row.settings)
            setting.ApplyTo(*block.Get());
        for (const char* key : row.resources)
            block->Set(key, resources.at(key));
        // A new scaler's first frame is told to reset whatever the block says. The second frame is
        // the one that shows the row's own setting, so two are recorded before the submit.
        for (int frame = 0; frame < 2; ++frame)
            EXPECT_EQ(Evaluate(denoiser, block), NVSDK_NGX_Result_Success) << row.what;
        Submit();
        NVSDK_NGX_D3D12_ReleaseFeature(denoiser);

        // Motion vectors are at the output's size unless the flags say otherwise.
        ScalerTold expected{
            .content = {kRender, kRender}, .outputResolutionMotion = UsesJRL(), .scalerOutput = {kOutput, kOutput}};
        for (ZRLFXTexture role :
             {ZRLFXTexture::Color, ZRLFXTexture::Depth, ZRLFXTexture::Motion, ZRLFXTexture::DiffuseAlbedo,
              ZRLFXTexture::SpecularAlbedo, ZRLFXTexture::Normal, ZRLFXTexture::Roughness, ZRLFXTexture::Output})
            expected.textures[role] = true;
        // The lines above describe the plainest frame; the row then changes what differs,
        // depending on the path. For a render subrect width of 3, the direct path expects 3 and
        // the JRL path still 4.
        row.expect(expected, UsesJRL());
        const std::vector<reference::DenoisedScalerRun> runs = reference::TakeDenoisedScalerRuns();
        // Fatal on a mismatch, since the lines below index both runs.
        ASSERT_EQ(runs.size(), 2u) << row.what;
        EXPECT_TRUE(runs[0].frame.motion.shouldResetHistory) << row.what << ": a new scaler knows no history";
        EXPECT_EQ(ToldOf(runs[1]), expected) << row.what;
    }
}

// The guides of the denoiser, as the tests of the bases move them, beside the inputs that it shares with the super
// sampler. Roughness has a texture of its own.
constexpr MovedInput kMovedGuides[] = {
    {"DLSS.Input.DiffuseAlbedo",
     "DLSS.Input.DiffuseAlbedo.Subrect.Base.X",
     "DLSS.Input.DiffuseAlbedo.Subrect.Base.Y",
     DXGI_FORMAT_R32G32B32A32_FLOAT,
     4,
     [](uint32_t x, uint32_t, UINT size, bool second) { return Texel{1, 1, second && x < size / 2 ? 2.0f : 1.0f, 1}; },
     {3, 3, 3, 3}},
    {"DLSS.Input.SpecularAlbedo",
     "DLSS.Input.SpecularAlbedo.Subrect.Base.X",
     "DLSS.Input.SpecularAlbedo.Subrect.Base.Y",
     DXGI_FORMAT_R32G32B32A32_FLOAT,
     4,
     [](uint32_t, uint32_t y, UINT size, bool second) { return Texel{1, second && y < size / 2 ? 2.0f : 1.0f, 1, 1}; },
     {3, 3, 3, 3}},
    {"GBuffer.Normals",
     "DLSS.Input.Normals.Subrect.Base.X",
     "DLSS.Input.Normals.Subrect.Base.Y",
     DXGI_FORMAT_R32G32B32A32_FLOAT,
     4,
     [](uint32_t x, uint32_t, UINT size, bool second) {
         return Texel{0.25f, 0.25f, second && x >= size / 2 ? 1.0f : 0.5f, 0};
     },
     {}},
    {"GBuffer.Roughness",
     "DLSS.Input.Roughness.Subrect.Base.X",
     "DLSS.Input.Roughness.Subrect.Base.Y",
     DXGI_FORMAT_R32_FLOAT,
     1,
     [](uint32_t, uint32_t y, UINT size, bool second) { return Texel{second && y >= size / 2 ? 0.5f : 0.25f}; },
     {1}},
    {"DLSSD.SpecularHitDistance",
     "DLSSD.SpecularHitDistance.Subrect.Base.X",
     "DLSSD.SpecularHitDistance.Subrect.Base.Y",
     DXGI_FORMAT_R32_FLOAT,
     1,
     [](uint32_t x, uint32_t, UINT size, bool second) { return Texel{second && x < size / 2 ? 3.0f : 1.0f}; },
     {7}},
    {"DLSSD.ColorBeforeParticles",
     "DLSSD.ColorBeforeParticles.Subrect.Base.X",
     "DLSSD.ColorBeforeParticles.Subrect.Base.Y",
     DXGI_FORMAT_R32G32B32A32_FLOAT,
     4,
     [](uint32_t, uint32_t y, UINT size, bool second) {
         const float overlay = second && y < size / 2 ? 0.5f : 0.25f;
         return Texel{overlay, overlay, overlay, 0};
     },
     {5, 5, 5, 5}},
};

// Each input's region moved within a larger texture gives the pixels of the same region at the origin of its own
// texture, on each axis apart. The second of two frames is compared, so that depth, motion and the reactive mask,
// which only steer the history, count too; the hit distance counts as the creation asks.
TEST_P(RayReconstruction, EachInputsBaseIsReadOnItsOwnAxis) {
    std::vector<MovedInput> inputs{kMovedColor, kMovedDepth, kMovedMotion, kMovedReactiveMask, kMovedOutput};
    inputs.insert(inputs.end(), std::begin(kMovedGuides), std::end(kMovedGuides));
    // The motion texture is drawn at render size, so the flag has to say so. The depth switch
    // makes the direct path read the specular hit distance too; without it, moving that input
    // would prove nothing there.
    const NgxSetting kCreation[] = {{"DLSS.Feature.Create.Flags", kNgxRenderResolutionMotion},
                                    {"DLSS.Use.HW.Depth", 1u}};
    // Only the output is 8 × 8. The comparison is by the text of the key, not by its address.
    const auto sizeOf = [&](const MovedInput& input) {
        return input.key == std::string_view("Output") ? kOutput : kRender;
    };
    const auto contentOf = [&](const MovedInput& input, bool second) {
        return Drawn(sizeOf(input), [&](uint32_t x, uint32_t y, UINT size) { return input.at(x, y, size, second); });
    };
    // Two frames, the second of which may have one input moved; the second's output.
    const auto denoiseTwice = [&](const std::function<void(const NgxBlock&)>& move) {
        // Mode 0, because roughness is among the moved inputs as a texture of its own. Output
        // subrects are on, so that the direct path honours the output's base.
        NVSDK_NGX_Handle* denoiser = CreateDenoiser(0, true, kCreation);
        NgxBlock first, second;
        for (const auto& [block, isSecond] : {std::pair(&first, false), std::pair(&second, true)}) {
            for (const MovedInput& input : inputs)
                (*block)->Set(input.key,
                              CreateInput(input.format, input.channels, sizeOf(input), contentOf(input, isSecond)));
        }
        EXPECT_EQ(Evaluate(denoiser, first), NVSDK_NGX_Result_Success);
        // Changes only the second block, after the first frame is recorded, so the history is the
        // same whichever input is moved.
        move(second);
        EXPECT_EQ(Evaluate(denoiser, second), NVSDK_NGX_Result_Success);
        Submit();
        NVSDK_NGX_D3D12_ReleaseFeature(denoiser);
        return ReadImage(OutputOf(second));
    };
    const Image unmoved = denoiseTwice([](const NgxBlock&) {});
    // If a reset changed nothing, the history would not reach the second frame, and inputs that
    // only steer it could be misread without a difference in the pixels.
    ASSERT_NE(unmoved, denoiseTwice([](const NgxBlock& block) { block->Set("Reset", 1); }))
        << "the second frame takes of the first";

    for (const MovedInput& input : inputs) {
        // One axis at a time, by different amounts: a base that is ignored or read on the wrong
        // axis takes in texels from around the region.
        for (const ZRLFXOffset at : {ZRLFXOffset{2, 0}, ZRLFXOffset{0, 3}}) {
            // Twice the size leaves room for the region on either axis, 3 + 4 ≤ 8 for inputs and 3
            // + 8 ≤ 16 for the output. The filling around it can differ from the region, as with 7
            // beside hit distances of 1 and 3.
            const UINT size = 2 * sizeOf(input);
            const bool output = input.key == std::string_view("Output");
            const Image moved = denoiseTwice([&](const NgxBlock& block) {
                block->Set(input.key, CreateInput(input.format, input.channels, size,
                                                  Placed(contentOf(input, true), sizeOf(input), size, size, at.x, at.y,
                                                         input.around)));
                block->Set(input.baseX, at.x);
                block->Set(input.baseY, at.y);
            });
            // A moved input must leave the result as it was; a moved output must hold the same
            // image at its new place, with the border intact around it.
            EXPECT_EQ(moved, output ? Placed(unmoved, kOutput, size, size, at.x, at.y, kBorder) : unmoved)
                << input.key << " at (" << at.x << ", " << at.y << ")";
        }
    }
}

// Systems before 26.1 take no reactive mask: the program's is not read.
TEST_P(RayReconstruction, TheReactiveMaskIsReadFromSystem26_1On) {
    for (const uint32_t minor : {0u, 1u}) {
        ExpectInChild([&] {
            // Set before the scene's first texture is created, and in a child, so that one
            // version's profile does not carry over to the next or to other tests.
            reference::SetProfile({.os = {26, minor, 0}});
            NgxBlock block;
            NameScene(block);
            block->Set("DLSS.Input.Bias.Current.Color.Mask",
                       CreateInput(DXGI_FORMAT_R32_FLOAT, 1, kRender, Filled(kRender, kRender, {})));
            NVSDK_NGX_Handle* denoiser = CreateDenoiser();
            // Empties the record, so that the single frame below is the only run found.
            reference::TakeDenoisedScalerRuns();
            Denoise(denoiser, block);
            const std::vector<reference::DenoisedScalerRun> runs = reference::TakeDenoisedScalerRuns();
            ASSERT_EQ(runs.size(), 1u);
            // The mask is named on both versions; what changes is whether the scaler receives a
            // texture for it.
            EXPECT_EQ(runs[0].frame.textures[ZRLFXTexture::ReactiveMask] != nullptr, minor == 1) << "on 26." << minor;
            NVSDK_NGX_D3D12_ReleaseFeature(denoiser);
        });
    }
}

TEST_P(RayReconstruction, AListRunsTwiceAfterItsFeatureIsReleasedAndLeaksNothing) {
    NgxBlock block;
    NameScene(block);
    CommandList recorded = CreateList();
    // The feature is created on the fixture's list but evaluated on `recorded`, which can then be
    // run again by itself.
    ASSERT_NO_FATAL_FAILURE(RecordAndRelease(CreateDenoiser(), block, recorded));
    ExpectEachRunWrites(recorded, OutputOf(block), Lit(), Filled(kOutput, kOutput, kBorder));
    // Has to come after both runs: it resets the allocator of `recorded`, and the recording cannot
    // be executed after that. It also counts on no other effect being alive at this point.
    ExpectRecordingsHoldTheirEffectsUntilReset(recorded, [&] { return CreateDenoiser(); }, block);
}

} // namespace
