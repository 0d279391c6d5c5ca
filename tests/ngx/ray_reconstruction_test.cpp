#include "ngx_fixture.h"
#include "support/process.h"

#include <fstream>

namespace {

constexpr UINT kRender = 4, kOutput = 8;

float RoughnessAt(uint32_t x, uint32_t y) {
    return float(x) / 8 + float(y) / 32;
}

class RayReconstruction : public NgxTest {
protected:
    RayReconstruction() {
        // The program ships the ray-reconstruction library, which opens the gate.
        std::ofstream(TestDirectory() / "nvngx_dlssd.dll") << "MZ";
        std::filesystem::current_path(TestDirectory());
    }

    // Normals whose alpha is the roughness, or a value that must not be read.
    AppRef<ID3D12Resource> Normals(bool roughnessInAlpha) {
        Image normals;
        for (uint32_t y = 0; y < kRender; ++y) {
            for (uint32_t x = 0; x < kRender; ++x)
                normals.push_back({0.25f, 0.25f, 0.5f, roughnessInAlpha ? RoughnessAt(x, y) : 0.9f});
        }
        return CreateTexture(kRender, kRender, normals);
    }

    void NameScene(const NgxBlock& block) {
        m_textures.push_back(CreateTexture(kRender, kRender, Pattern(kRender, kRender)));
        block->Set("Color", m_textures.back().Get());
        m_textures.push_back(CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, kRender, kRender)));
        Upload(m_textures.back().Get(), std::vector<float>(kRender * kRender, 0.5f));
        block->Set("Depth", m_textures.back().Get());
        m_textures.push_back(CreateResource(Texture2DDesc(DXGI_FORMAT_R32G32_FLOAT, kRender, kRender)));
        Upload(m_textures.back().Get(), std::vector<std::array<float, 2>>(kRender * kRender));
        block->Set("MotionVectors", m_textures.back().Get());
        m_textures.push_back(CreateTexture(kRender, kRender, Filled(kRender, kRender, {1, 1, 1, 1})));
        block->Set("DLSS.Input.DiffuseAlbedo", m_textures.back().Get());
        block->Set("DLSS.Input.SpecularAlbedo", m_textures.back().Get());
        m_textures.push_back(CreateTexture(kOutput, kOutput, Filled(kOutput, kOutput, {-1, -1, -1, -1})));
        block->Set("Output", m_textures.back().Get());
    }

    NVSDK_NGX_Handle* CreateDenoiser() {
        NgxBlock creation;
        creation->Set("Width", kRender);
        creation->Set("Height", kRender);
        creation->Set("OutWidth", kOutput);
        creation->Set("OutHeight", kOutput);
        return CreateFeature(NVSDK_NGX_Feature_RayReconstruction, creation);
    }

    Image Denoise(NVSDK_NGX_Handle* denoiser, const NgxBlock& block) {
        EXPECT_EQ(Evaluate(denoiser, block), NVSDK_NGX_Result_Success);
        Submit();
        return ReadImage(block.Get()->GetOr<ID3D12Resource*>("Output", nullptr));
    }

private:
    std::vector<AppRef<ID3D12Resource>> m_textures;
};

INSTANTIATE_NGX_TEST_SUITE(RayReconstruction);

TEST_P(RayReconstruction, RoughnessInTheNormalsAlphaEqualsTheSameValuesInATextureOfItsOwn) {
    NVSDK_NGX_Handle* packed = CreateDenoiser();
    ASSERT_NE(packed, nullptr);
    NgxBlock inAlpha;
    NameScene(inAlpha);
    const AppRef<ID3D12Resource> normals = Normals(true);
    inAlpha->Set("GBuffer.Normals", normals.Get());
    const Image fromAlpha = Denoise(packed, inAlpha);

    NVSDK_NGX_Handle* separate = CreateDenoiser();
    NgxBlock ownTexture;
    NameScene(ownTexture);
    const AppRef<ID3D12Resource> otherNormals = Normals(false);
    ownTexture->Set("GBuffer.Normals", otherNormals.Get());
    std::vector<float> roughness;
    for (uint32_t y = 0; y < kRender; ++y) {
        for (uint32_t x = 0; x < kRender; ++x)
            roughness.push_back(RoughnessAt(x, y));
    }
    const AppRef<ID3D12Resource> roughnessTexture =
        CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, kRender, kRender));
    Upload(roughnessTexture.Get(), roughness);
    ownTexture->Set("GBuffer.Roughness", roughnessTexture.Get());
    EXPECT_EQ(Denoise(separate, ownTexture), fromAlpha);

    // Lit by albedos of 1 and normals that face the camera: the colour plus a gloss of 1 − roughness.
    Image expected;
    for (uint32_t y = 0; y < kOutput; ++y) {
        for (uint32_t x = 0; x < kOutput; ++x) {
            const float value = PatternAt(x / 2, y / 2)[0] + 1 - RoughnessAt(x / 2, y / 2);
            expected.push_back({value, value, value, 1});
        }
    }
    EXPECT_EQ(fromAlpha, expected);
    NVSDK_NGX_D3D12_ReleaseFeature(packed);
    NVSDK_NGX_D3D12_ReleaseFeature(separate);
}

TEST_P(RayReconstruction, AMissingAlbedoFailsAndLeavesTheOutputUntouched) {
    NVSDK_NGX_Handle* denoiser = CreateDenoiser();
    NgxBlock block;
    NameScene(block);
    const AppRef<ID3D12Resource> normals = Normals(true);
    block->Set("GBuffer.Normals", normals.Get());
    block->Set("DLSS.Input.DiffuseAlbedo", static_cast<ID3D12Resource*>(nullptr));
    EXPECT_EQ(Evaluate(denoiser, block), NVSDK_NGX_Result_Fail);

    NgxBlock declined;
    NameScene(declined);
    declined->Set("GBuffer.Normals", normals.Get());
    reference::DeclineNextEffects(1);
    EXPECT_EQ(Evaluate(denoiser, declined), NVSDK_NGX_Result_Fail) << "a declined scaler";
    Submit();
    for (const NgxBlock* used : {&block, &declined}) {
        EXPECT_EQ(ReadImage(used->Get()->GetOr<ID3D12Resource*>("Output", nullptr)),
                  Filled(kOutput, kOutput, {-1, -1, -1, -1}));
    }
    NVSDK_NGX_D3D12_ReleaseFeature(denoiser);
}

} // namespace
