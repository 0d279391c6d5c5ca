/*
 * Runs NGX features through the exported Direct3D 11 entry points and checks either the pixels
 * they write or the runs that the reference scalers and interpolator record. A test fills a
 * parameter block, creates a feature from it, names the resources in a block, evaluates, and then
 * releases the feature and destroys the block. The parameter tests repeat this for each row of a
 * table and compare the recorded run with what the row expects. Those records outlive a single
 * feature, so they have to be taken after each row for the next count to be right.
 */
#include "d3d11/context/immediate_context.h"
#include "d3d11/d3d11_fixture.h"
#include "frame_generation_parameters.h"
#include "host/host.h"
#include "ray_reconstruction_parameters.h"
#include "support/process.h"
#include "vendor/ngx/entry_points.h"
#include "vendor/ngx/image_signal_processor.h"
#include "vendor/own_object.h"
#include "wrapper.h"

#include <fstream>

namespace {

D3D11_TEST_SUITE(NgxOnD3D11);

// The output is twice the render size on each side; Doubled relies on that factor when it halves
// rows and columns.
constexpr UINT kRender = 4, kOutput = 8;

// Describes the elements without copying them, so the vector must live until the texture is
// created. The row pitch is in bytes: four floats in a row give 16. The slice pitch stays 0, since
// a 2D texture has no use for it.
template <class Element>
D3D11_SUBRESOURCE_DATA Contents(const std::vector<Element>& elements, UINT width) {
    return {elements.data(), UINT(width * sizeof(Element)), 0};
}

// A block from the exports that names the render and output sizes, or null.
NVSDK_NGX_Parameter* AllocateSizedBlock() {
    NVSDK_NGX_Parameter* block = nullptr;
    // The fatal gtest assertions need a function that returns void, so a failure is noted here and
    // the caller gets null. A block that is returned belongs to the caller, who hands it to
    // NVSDK_NGX_D3D11_DestroyParameters.
    EXPECT_EQ(NVSDK_NGX_D3D11_AllocateParameters(&block), NVSDK_NGX_Result_Success);
    if (block) {
        block->Set("Width", kRender);
        block->Set("Height", kRender);
        block->Set("OutWidth", kOutput);
        block->Set("OutHeight", kOutput);
    }
    return block;
}

// A 2× scale of the render-sized rectangle at (x, y) of an image `width` texels wide: each output texel is the input
// texel under it.
std::vector<Texel> Doubled(const std::vector<Texel>& image, UINT width, UINT x = 0, UINT y = 0) {
    std::vector<Texel> doubled;
    for (UINT row = 0; row < kOutput; ++row) {
        // Integer division maps two output rows and two columns to one input texel. With x = 3, y
        // = 2 and a width of 8, row 5 and column 6 read input row 2 + 2 = 4 and column 3 + 3 = 6,
        // which is element 38.
        for (UINT column = 0; column < kOutput; ++column)
            doubled.push_back(image[(row / 2 + y) * width + column / 2 + x]);
    }
    return doubled;
}

TEST_P(NgxOnD3D11, TheImmediateContextSuperSamplesAKnownPattern) {
    std::vector<Texel> pattern;
    for (UINT y = 0; y < kRender; ++y) {
        // Each texel holds its own coordinates, so a result that is shifted, flipped or blended
        // differs from the expected one.
        for (UINT x = 0; x < kRender; ++x)
            pattern.push_back({float(x), float(y), 0, 1});
    }
    const std::vector<float> depth(kRender * kRender, 0.5f);
    // The arrays are value-initialized, so the motion is zero everywhere and the pattern stays in
    // place.
    const std::vector<std::array<float, 2>> motion(kRender * kRender);
    // The pattern has no negative values, so an output texel that was not written keeps its -1 and
    // fails the comparison.
    const std::vector<Texel> border(kOutput * kOutput, Texel{-1, -1, -1, -1});
    const auto texture = [&](DXGI_FORMAT format, UINT size, UINT bind, const D3D11_SUBRESOURCE_DATA& contents) {
        return CreateTexture(Texture2DDesc11(format, size, size, bind), &contents);
    };
    const auto color =
        texture(DXGI_FORMAT_R32G32B32A32_FLOAT, kRender, D3D11_BIND_SHADER_RESOURCE, Contents(pattern, kRender));
    const auto depthTexture =
        texture(DXGI_FORMAT_R32_FLOAT, kRender, D3D11_BIND_SHADER_RESOURCE, Contents(depth, kRender));
    const auto motionTexture =
        texture(DXGI_FORMAT_R32G32_FLOAT, kRender, D3D11_BIND_SHADER_RESOURCE, Contents(motion, kRender));
    const auto output = texture(DXGI_FORMAT_R32G32B32A32_FLOAT, kOutput,
                                D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE, Contents(border, kOutput));

    NVSDK_NGX_Parameter* const block = AllocateSizedBlock();
    ASSERT_NE(block, nullptr);
    NVSDK_NGX_Handle* sampler = nullptr;
    ASSERT_EQ(NVSDK_NGX_D3D11_CreateFeature(Context(), NVSDK_NGX_Feature_SuperSampling, block, &sampler),
              NVSDK_NGX_Result_Success);
    // The test sets no such key itself, so the value must come from the exports. The default of 0
    // makes a missing key fail.
    EXPECT_EQ(block->GetOr("DLSS.Hint.Render.Preset.DLAA", 0u), 0x80000006u);

    // The block that created the feature is used again: it still names the sizes, and now gets the
    // resources and the part of them to read.
    block->Set("Color", static_cast<ID3D11Resource*>(color.Get()));
    block->Set("Depth", static_cast<ID3D11Resource*>(depthTexture.Get()));
    block->Set("MotionVectors", static_cast<ID3D11Resource*>(motionTexture.Get()));
    block->Set("Output", static_cast<ID3D11Resource*>(output.Get()));
    block->Set("DLSS.Render.Subrect.Dimensions.Width", kRender);
    block->Set("DLSS.Render.Subrect.Dimensions.Height", kRender);
    EXPECT_EQ(NVSDK_NGX_D3D11_EvaluateFeature(Context(), sampler, block, nullptr), NVSDK_NGX_Result_Success);
    // The feature goes before the output is read back, so work it has already recorded must still
    // complete.
    EXPECT_EQ(NVSDK_NGX_D3D11_ReleaseFeature(sampler), NVSDK_NGX_Result_Success);

    // Output column 5 of row 2, for example, must be {2, 1, 0, 1}, the input texel at column 2 of
    // row 1.
    EXPECT_EQ(ReadBack<Texel>(output.Get()), Doubled(pattern, kRender));

    // A deferred context is not the immediate one; a null one is nothing.
    const auto deferred = CreateDeferredContext();
    NVSDK_NGX_Handle* none = nullptr;
    EXPECT_EQ(NVSDK_NGX_D3D11_CreateFeature(deferred.Get(), NVSDK_NGX_Feature_SuperSampling, block, &none),
              NVSDK_NGX_Result_Fail);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(NVSDK_NGX_D3D11_EvaluateFeature(nullptr, sampler, block, nullptr), NVSDK_NGX_Result_Fail);
    NVSDK_NGX_D3D11_DestroyParameters(block);
}

// The super sampler's parameters reach the scaler from the immediate context as from a Direct3D 12 list: two frames
// of each row, the first told to reset, the second what the row asks.
TEST_P(NgxOnD3D11, EachSuperSamplingParameterReachesTheScalerAsItself) {
    // The textures are twice as large as the 4 and 8 texels that the parameters name. A size taken
    // from a texture by mistake would therefore differ from the expected one.
    constexpr UINT kInput = 8, kTarget = 16;
    const auto texture = [&](DXGI_FORMAT format, UINT size, UINT channels) {
        // The channel count must match the format, as it gives both the amount of data and the row
        // pitch: 8 texels of 4 floats make 128 bytes a row. Direct3D copies the data during
        // creation, so the vector may end with the lambda.
        const std::vector<float> zeros(size * size * channels);
        const D3D11_SUBRESOURCE_DATA data{zeros.data(), UINT(size * channels * sizeof(float)), 0};
        return CreateTexture(
            Texture2DDesc11(format, size, size, D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE), &data);
    };
    const auto color = texture(DXGI_FORMAT_R32G32B32A32_FLOAT, kInput, 4),
               depth = texture(DXGI_FORMAT_R32_FLOAT, kInput, 1), motion = texture(DXGI_FORMAT_R32G32_FLOAT, kInput, 2),
               output = texture(DXGI_FORMAT_R32G32B32A32_FLOAT, kTarget, 4),
               exposure = texture(DXGI_FORMAT_R32_FLOAT, 1, 1), reactive = texture(DXGI_FORMAT_R32_FLOAT, kInput, 1);
    // The optional resources, which are set only for a row that names their key. A row that names
    // another key makes at() throw, so a new key in the table needs an entry here.
    const std::map<std::string_view, ID3D11Resource*> resources{{"ExposureTexture", exposure.Get()},
                                                                {"DLSS.Input.Bias.Current.Color.Mask", reactive.Get()}};
    // Drops the runs that earlier tests may have left; otherwise the first row would count more
    // than its own two.
    reference::TakeTemporalScalerRuns();

    for (const ScalerRow& row : kSuperSamplingRows) {
        NVSDK_NGX_Parameter* const creation = AllocateSizedBlock();
        for (const NgxSetting& setting : row.creation)
            setting.ApplyTo(*creation);
        NVSDK_NGX_Handle* sampler = nullptr;
        ASSERT_EQ(NVSDK_NGX_D3D11_CreateFeature(Context(), NVSDK_NGX_Feature_SuperSampling, creation, &sampler),
                  NVSDK_NGX_Result_Success)
            << row.what;
        // The creation block is gone before the first evaluation, and the next block does not
        // repeat the sizes. The feature must have kept what it needs from its creation.
        NVSDK_NGX_D3D11_DestroyParameters(creation);

        NVSDK_NGX_Parameter* block = nullptr;
        ASSERT_EQ(NVSDK_NGX_D3D11_AllocateParameters(&block), NVSDK_NGX_Result_Success);
        block->Set("Color", static_cast<ID3D11Resource*>(color.Get()));
        block->Set("Depth", static_cast<ID3D11Resource*>(depth.Get()));
        block->Set("MotionVectors", static_cast<ID3D11Resource*>(motion.Get()));
        block->Set("Output", static_cast<ID3D11Resource*>(output.Get()));
        block->Set("DLSS.Render.Subrect.Dimensions.Width", kRender);
        block->Set("DLSS.Render.Subrect.Dimensions.Height", kRender);
        // The row's settings come after the common ones, so a row can replace a value set above,
        // such as the size of the rectangle.
        for (const NgxSetting& setting : row.settings)
            setting.ApplyTo(*block);
        for (const char* key : row.resources)
            block->Set(key, resources.at(key));
        for (int frame = 0; frame < 2; ++frame)
            EXPECT_EQ(NVSDK_NGX_D3D11_EvaluateFeature(Context(), sampler, block, nullptr), NVSDK_NGX_Result_Success)
                << row.what;
        // Both frames must have finished before the feature is released and the recorded runs are
        // taken.
        WaitForIdle();
        NVSDK_NGX_D3D11_ReleaseFeature(sampler);
        NVSDK_NGX_D3D11_DestroyParameters(block);

        // The expectation starts as that of a plain run, and the row then changes what its
        // settings affect. The comparison covers the whole result, so a parameter that ends up in
        // the wrong field fails as well as one that is lost.
        ScalerTold expected = PlainestSuperSampling(kRender, kOutput);
        row.expect(expected, false);
        const std::vector<reference::TemporalScalerRun> runs = reference::TakeTemporalScalerRuns();
        // Each evaluation must give one run. The check stops the test here, as the lines below
        // index both runs.
        ASSERT_EQ(runs.size(), 2u) << row.what;
        // The first frame must reset even if the row does not ask for it, so only the second is
        // compared with the row.
        EXPECT_TRUE(runs[0].frame.motion.shouldResetHistory) << row.what << ": a new scaler knows no history";
        EXPECT_EQ(ToldOf(runs[1]), expected) << row.what;
    }
}

// Frame generation's parameters reach the interpolator from the immediate context as from a Direct3D 12 list: two
// frames of each row, the first told to reset, the second what the row asks.
TEST_P(NgxOnD3D11, EachFrameGenerationParameterReachesTheInterpolatorAsItself) {
    // The program ships the frame-generation library, which opens the gate.
    std::ofstream(TestDirectory() / "nvngx_dlssg.dll") << "MZ";
    // The feature depends on the file just written. The current directory belongs to the whole
    // process, so from here on any relative path resolves in the test's directory.
    std::filesystem::current_path(TestDirectory());
    // The creation block names kSize, while the textures other than the distortion field are twice
    // that on each side. The two sizes can't be mistaken for each other.
    constexpr UINT kSize = kInterpolatedSize, kLarge = 2 * kSize;
    const auto texture = [&](DXGI_FORMAT format, UINT size, UINT channels) {
        const std::vector<float> zeros(size * size * channels);
        const D3D11_SUBRESOURCE_DATA data{zeros.data(), UINT(size * channels * sizeof(float)), 0};
        return CreateTexture(
            Texture2DDesc11(format, size, size, D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE), &data);
    };
    const auto backbuffer = texture(DXGI_FORMAT_R32G32B32A32_FLOAT, kLarge, 4),
               depth = texture(DXGI_FORMAT_R32_FLOAT, kLarge, 1), motion = texture(DXGI_FORMAT_R32G32_FLOAT, kLarge, 2),
               interpolated = texture(DXGI_FORMAT_R32G32B32A32_FLOAT, kLarge, 4),
               real = texture(DXGI_FORMAT_R32G32B32A32_FLOAT, kLarge, 4),
               hudless = texture(DXGI_FORMAT_R32G32B32A32_FLOAT, kLarge, 4),
               field = texture(DXGI_FORMAT_R32G32_FLOAT, kSize, 2);
    // These two are set only for the rows that list their keys; the other five textures go into
    // the block of every row.
    const std::map<std::string_view, ID3D11Resource*> resources{{"DLSSG.HUDLess", hudless.Get()},
                                                                {"DLSSG.BidirectionalDistortionField", field.Get()}};
    reference::TakeInterpolatorFrames();

    for (const InterpolatorRow& row : kInterpolatorRows) {
        NVSDK_NGX_Parameter* creation = nullptr;
        ASSERT_EQ(NVSDK_NGX_D3D11_AllocateParameters(&creation), NVSDK_NGX_Result_Success);
        creation->Set("Width", kSize);
        creation->Set("Height", kSize);
        NVSDK_NGX_Handle* generator = nullptr;
        ASSERT_EQ(NVSDK_NGX_D3D11_CreateFeature(Context(), NVSDK_NGX_Feature_FrameGeneration, creation, &generator),
                  NVSDK_NGX_Result_Success)
            << row.what;
        NVSDK_NGX_D3D11_DestroyParameters(creation);

        NVSDK_NGX_Parameter* block = nullptr;
        ASSERT_EQ(NVSDK_NGX_D3D11_AllocateParameters(&block), NVSDK_NGX_Result_Success);
        block->Set("DLSSG.Backbuffer", static_cast<ID3D11Resource*>(backbuffer.Get()));
        block->Set("DLSSG.Depth", static_cast<ID3D11Resource*>(depth.Get()));
        block->Set("DLSSG.MVecs", static_cast<ID3D11Resource*>(motion.Get()));
        block->Set("DLSSG.OutputInterpolated", static_cast<ID3D11Resource*>(interpolated.Get()));
        block->Set("DLSSG.OutputReal", static_cast<ID3D11Resource*>(real.Get()));
        // A plain camera that each row starts from. The settings applied below can replace any of
        // these values.
        block->Set("DLSSG.CameraNear", 0.1f);
        block->Set("DLSSG.CameraFar", 100.0f);
        block->Set("DLSSG.CameraFOV", 1.0f);
        block->Set("DLSSG.CameraAspectRatio", 1.0f);
        for (const NgxSetting& setting : row.settings)
            setting.ApplyTo(*block);
        for (const char* key : row.resources)
            block->Set(key, resources.at(key));
        for (int evaluation = 0; evaluation < 2; ++evaluation)
            EXPECT_EQ(NVSDK_NGX_D3D11_EvaluateFeature(Context(), generator, block, nullptr), NVSDK_NGX_Result_Success)
                << row.what;
        // The interpolator may still be at work on the GPU when the second evaluation returns, so
        // its release waits for both frames.
        WaitForIdle();
        NVSDK_NGX_D3D11_ReleaseFeature(generator);
        NVSDK_NGX_D3D11_DestroyParameters(block);

        // The row edits the plain expectation, so a setting that reaches a second field by
        // accident also fails the comparison.
        InterpolatorTold expected = PlainestInterpolation();
        row.expect(expected, false);
        const std::vector<reference::InterpolatorRun> seen = reference::TakeInterpolatorRuns();
        ASSERT_EQ(seen.size(), 2u) << row.what;
        EXPECT_TRUE(seen[0].frame.motion.shouldResetHistory) << row.what << ": a new interpolator knows no history";
        EXPECT_EQ(ToldOf(seen[1]), expected) << row.what;
    }
}

// Ray reconstruction's parameters reach the denoised scaler from the immediate context as from a Direct3D 12 list: two
// frames of each row, the first told to reset, the second what the row asks. The roughness is in the normals' alpha.
TEST_P(NgxOnD3D11, EachRayReconstructionParameterReachesTheScalerAsItself) {
    // The program ships the ray-reconstruction library, which opens the gate.
    std::ofstream(TestDirectory() / "nvngx_dlssd.dll") << "MZ";
    std::filesystem::current_path(TestDirectory());
    constexpr UINT kSize = kDenoisedRender;
    const auto texture = [&](DXGI_FORMAT format, UINT size, UINT channels) {
        const std::vector<float> zeros(size * size * channels);
        const D3D11_SUBRESOURCE_DATA data{zeros.data(), UINT(size * channels * sizeof(float)), 0};
        return CreateTexture(
            Texture2DDesc11(format, size, size, D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE), &data);
    };
    constexpr DXGI_FORMAT kColor = DXGI_FORMAT_R32G32B32A32_FLOAT;
    // The array holds references to the textures, so they live through all rows. These are the
    // inputs each row gets, whatever its own settings are; there is no roughness texture among
    // them.
    const std::pair<const char*, AppRef<ID3D11Texture2D>> kScene[] = {
        {"Color", texture(kColor, kSize, 4)},
        {"Depth", texture(DXGI_FORMAT_R32_FLOAT, kSize, 1)},
        {"MotionVectors", texture(DXGI_FORMAT_R32G32_FLOAT, kSize, 2)},
        {"DLSS.Input.DiffuseAlbedo", texture(kColor, kSize, 4)},
        {"DLSS.Input.SpecularAlbedo", texture(kColor, kSize, 4)},
        {"GBuffer.Normals", texture(kColor, kSize, 4)},
        {"Output", texture(kColor, 2 * kSize, 4)},
    };
    // Inputs that a row can add. The exposure is a single texel, while the others have the render
    // size.
    const auto exposure = texture(DXGI_FORMAT_R32_FLOAT, 1, 1), distance = texture(DXGI_FORMAT_R32_FLOAT, kSize, 1),
               overlay = texture(kColor, kSize, 4), reactive = texture(DXGI_FORMAT_R32_FLOAT, kSize, 1);
    const std::map<std::string_view, ID3D11Resource*> resources{{"ExposureTexture", exposure.Get()},
                                                                {"DLSSD.SpecularHitDistance", distance.Get()},
                                                                {"DLSSD.ColorBeforeParticles", overlay.Get()},
                                                                {"DLSS.Input.Bias.Current.Color.Mask", reactive.Get()}};
    reference::TakeDenoisedScalerRuns();

    for (const ScalerRow& row : kRayReconstructionRows) {
        NVSDK_NGX_Parameter* creation = nullptr;
        ASSERT_EQ(NVSDK_NGX_D3D11_AllocateParameters(&creation), NVSDK_NGX_Result_Success);
        creation->Set("Width", kSize);
        creation->Set("Height", kSize);
        creation->Set("OutWidth", 2 * kSize);
        creation->Set("OutHeight", 2 * kSize);
        // Says that the roughness is packed with the normals. Without it the feature would have no
        // source for the roughness, since no texture of its own is ever set.
        creation->Set("DLSS.Roughness.Mode", 1);
        for (const NgxSetting& setting : row.creation)
            setting.ApplyTo(*creation);
        NVSDK_NGX_Handle* denoiser = nullptr;
        ASSERT_EQ(NVSDK_NGX_D3D11_CreateFeature(Context(), NVSDK_NGX_Feature_RayReconstruction, creation, &denoiser),
                  NVSDK_NGX_Result_Success)
            << row.what;
        NVSDK_NGX_D3D11_DestroyParameters(creation);

        NVSDK_NGX_Parameter* block = nullptr;
        ASSERT_EQ(NVSDK_NGX_D3D11_AllocateParameters(&block), NVSDK_NGX_Result_Success);
        // The scene is set first and the row's settings and resources after it, so a row has the
        // last word on a key they share.
        for (const auto& [key, resource] : kScene)
            block->Set(key, static_cast<ID3D11Resource*>(resource.Get()));
        for (const NgxSetting& setting : row.settings)
            setting.ApplyTo(*block);
        for (const char* key : row.resources)
            block->Set(key, resources.at(key));
        for (int frame = 0; frame < 2; ++frame)
            EXPECT_EQ(NVSDK_NGX_D3D11_EvaluateFeature(Context(), denoiser, block, nullptr), NVSDK_NGX_Result_Success)
                << row.what;
        WaitForIdle();
        NVSDK_NGX_D3D11_ReleaseFeature(denoiser);
        NVSDK_NGX_D3D11_DestroyParameters(block);

        ScalerTold expected{.content = {kSize, kSize}, .scalerOutput = {2 * kSize, 2 * kSize}};
        // The roles that the scene fills. Roughness is among them although it has no texture of
        // its own, because it must still reach the scaler from the normals. The optional roles
        // stay unset unless the row's expectation adds them.
        for (ZRLFXTexture role :
             {ZRLFXTexture::Color, ZRLFXTexture::Depth, ZRLFXTexture::Motion, ZRLFXTexture::DiffuseAlbedo,
              ZRLFXTexture::SpecularAlbedo, ZRLFXTexture::Normal, ZRLFXTexture::Roughness, ZRLFXTexture::Output})
            expected.textures[role] = true;
        row.expect(expected, false);
        const std::vector<reference::DenoisedScalerRun> runs = reference::TakeDenoisedScalerRuns();
        // Exactly two runs, one for each evaluation; a frame that was skipped or run twice stops
        // the test before the indexing below.
        ASSERT_EQ(runs.size(), 2u) << row.what;
        EXPECT_TRUE(runs[0].frame.motion.shouldResetHistory) << row.what << ": a new scaler knows no history";
        EXPECT_EQ(ToldOf(runs[1]), expected) << row.what;
    }
}

TEST_P(NgxOnD3D11, WithoutTheHostsUnwrappingAWrappedContextIsSeenThroughAndAStrangerRefused) {
    // With this off, the entry points get no help from the host and have to find the context
    // behind the wrapper themselves.
    Host::Instance().objects.offered = false;
    // One wrapper holds the real context and the other holds nothing, so nothing of the library's
    // can be found behind the stranger.
    Wrapper context(Context()), stranger(nullptr);
    NVSDK_NGX_Parameter* const block = AllocateSizedBlock();
    ASSERT_NE(block, nullptr);
    NVSDK_NGX_Handle *sampler = nullptr, *none = nullptr;
    EXPECT_EQ(NVSDK_NGX_D3D11_CreateFeature(context.As<ID3D11DeviceContext>(), NVSDK_NGX_Feature_SuperSampling, block,
                                            &sampler),
              NVSDK_NGX_Result_Success);
    EXPECT_EQ(NVSDK_NGX_D3D11_CreateFeature(stranger.As<ID3D11DeviceContext>(), NVSDK_NGX_Feature_SuperSampling, block,
                                            &none),
              NVSDK_NGX_Result_Fail);
    EXPECT_EQ(none, nullptr);
    // The feature is a valid one here, so the refusal can only come from the context.
    EXPECT_EQ(NVSDK_NGX_D3D11_EvaluateFeature(stranger.As<ID3D11DeviceContext>(), sampler, block, nullptr),
              NVSDK_NGX_Result_Fail);
    NVSDK_NGX_D3D11_ReleaseFeature(sampler);
    NVSDK_NGX_D3D11_DestroyParameters(block);
}

// No entry point makes the image signal processor; once made, the exports evaluate and release it.
TEST_P(NgxOnD3D11, TheImmediateContextScalesARectangleOfAKnownPatternSpatially) {
    constexpr UINT kSource = 8, kX = 3, kY = 2;
    // The filler appears nowhere in the pattern, so a read outside the rectangle brings a 99 into
    // the output. The rectangle covers columns 3 to 6 and rows 2 to 5, which leaves filler on all
    // four sides.
    std::vector<Texel> color(kSource * kSource, Texel{99, 99, 99, 99});
    for (UINT y = 0; y < kRender; ++y) {
        for (UINT x = 0; x < kRender; ++x)
            color[(y + kY) * kSource + x + kX] = {float(x), float(y), 0, 1};
    }
    const std::vector<Texel> border(kOutput * kOutput, Texel{-1, -1, -1, -1});
    const auto texture = [&](UINT size, UINT bind, const std::vector<Texel>& contents) {
        const D3D11_SUBRESOURCE_DATA data = Contents(contents, size);
        return CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32G32B32A32_FLOAT, size, size, bind), &data);
    };
    const auto colorTexture = texture(kSource, D3D11_BIND_SHADER_RESOURCE, color);
    const auto output = texture(kOutput, D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE, border);

    NVSDK_NGX_Parameter* const block = AllocateSizedBlock();
    ASSERT_NE(block, nullptr);
    // Create takes the library's own context object and not the interface, so the context must be
    // one that the library made. The sizes come from the block.
    std::unique_ptr<ngx::ImageSignalProcessor> made =
        ngx::ImageSignalProcessor::Create(*FindOwnObject<D3D11DeviceContext>(Context()), *block);
    ASSERT_NE(made, nullptr);
    // The unique_ptr gives up the object here, and from now on the handle stands for it.
    // NVSDK_NGX_D3D11_ReleaseFeature ends it below; if the pointer still owned it, it would be
    // destroyed twice.
    NVSDK_NGX_Handle* const processor = made.release()->Handle();

    block->Set("Color", static_cast<ID3D11Resource*>(colorTexture.Get()));
    block->Set("Output", static_cast<ID3D11Resource*>(output.Get()));
    // The rectangle has keys of its own here, and the block gets no depth or motion, since this
    // scale works from the color alone.
    block->Set("Rect.X", kX);
    block->Set("Rect.Y", kY);
    block->Set("Rect.W", kRender);
    block->Set("Rect.H", kRender);
    EXPECT_EQ(NVSDK_NGX_D3D11_EvaluateFeature(Context(), processor, block, nullptr), NVSDK_NGX_Result_Success);
    EXPECT_EQ(NVSDK_NGX_D3D11_ReleaseFeature(processor), NVSDK_NGX_Result_Success);

    // The last output texel, row 7 and column 7, comes from source row 3 + 2 = 5 and column 3 + 3
    // = 6, the far corner of the rectangle, and must be {3, 3, 0, 1}.
    EXPECT_EQ(ReadBack<Texel>(output.Get()), Doubled(color, kSource, kX, kY));
    NVSDK_NGX_D3D11_DestroyParameters(block);
}

} // namespace
