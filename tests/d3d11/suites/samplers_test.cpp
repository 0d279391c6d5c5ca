// What shaders sample with Direct3D 11 sampler states, and in slots that hold none, against Direct3D's meaning of every
// field: compute shaders for each field, and each graphics stage with the samplers of its own slots. Also how the
// device tells descriptions apart.

#include "d3d11/d3d11_fixture.h"

#include "d3d11/states.h"
#include "reference/os/control.h"
#include "support/sampler_cases.h"
#include "support/shaders.h"

#include <cstring>

namespace {

using sampling::Case;
using sampling::Color;

// Turns sampler descriptions into sampled values that tests can compare. Sample runs compute
// dispatches and Draw runs pixel shaders, both over the same two textures, while Describe looks at
// the descriptor that the GPU received. Tests that need another GPU profile must set it before
// calling any of these, since they create device objects.
class SamplerStates : public D3D11Test {
protected:
    // Made on first use, so that a test may choose its profile first.
    void MakeTextures() {
        // The volume's view stands for both textures, as they are made together below.
        if (m_volume)
            return;
        using namespace sampling;
        const std::vector<float> volume = VolumeTexels();
        // The row pitch is one line of colours and the depth pitch one square of them, without
        // padding.
        const D3D11_SUBRESOURCE_DATA volumeData{volume.data(), kVolumeSize * sizeof(Color),
                                                kVolumeSize * kVolumeSize * sizeof(Color)};
        // The texture is a temporary, and its view keeps it alive after this statement.
        m_volume = CreateSRV(CreateTexture(Texture3DDesc11(DXGI_FORMAT_R32G32B32A32_FLOAT, kVolumeSize, kVolumeSize,
                                                           kVolumeSize, D3D11_BIND_SHADER_RESOURCE),
                                           &volumeData)
                                 .Get());
        // The entries of chainData point into these vectors, so they have to live until the
        // texture has been created.
        std::vector<float> levels[kChainLevels];
        D3D11_SUBRESOURCE_DATA chainData[kChainLevels];
        for (UINT level = 0; level < kChainLevels; ++level) {
            levels[level] = ChainTexels(level);
            // The width halves with each level, and the pitch with it, at four bytes a texel.
            chainData[level] = {levels[level].data(), UINT((kChainSize >> level) * sizeof(float))};
        }
        m_chain = CreateSRV(CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_FLOAT, kChainSize, kChainSize,
                                                          D3D11_BIND_SHADER_RESOURCE, kChainLevels),
                                          chainData)
                                .Get());
    }

    // Each case with a sampler state of its own, or with the slot left empty, in a dispatch of its own, recorded by the
    // immediate context or by a deferred one whose list the immediate context then executes.
    enum class Slot { Bound, Empty };
    enum class Recorder { Immediate, Deferred };
    // Returns one colour for each case, in the order of the cases. The state that does not change
    // is bound once; each round then replaces the constants and the sampler and dispatches. The
    // results meet in one buffer, which is read back once at the end.
    std::vector<Color> Sample(std::span<const Case> cases, Slot slot = Slot::Bound,
                              Recorder recorder = Recorder::Immediate) {
        MakeTextures();
        const AppRef<ID3D11DeviceContext4> deferred =
            recorder == Recorder::Deferred ? CreateDeferredContext() : nullptr;
        // A deferred context starts with no state, so all bindings below go through this pointer
        // and not through Context().
        ID3D11DeviceContext* const context = deferred ? deferred.Get() : Context();
        const auto shader = CreateShader(&ID3D11Device::CreateComputeShader, sampling::kSampleCS.DXBC());
        const auto constants = CreateBuffer(BufferDesc11(sizeof(sampling::Request), D3D11_BIND_CONSTANT_BUFFER));
        // One element for each case, with the size of a colour as the stride.
        const auto out =
            CreateBuffer(BufferDesc11(UINT(cases.size() * sizeof(Color)), D3D11_BIND_UNORDERED_ACCESS, sizeof(Color)));
        const auto outView = CreateUAV(out.Get());

        ID3D11Buffer* const buffers[] = {constants.Get()};
        ID3D11ShaderResourceView* const textures[] = {m_volume.Get(), m_chain.Get()};
        ID3D11UnorderedAccessView* const outputs[] = {outView.Get()};
        context->CSSetShader(shader.Get(), nullptr, 0);
        context->CSSetConstantBuffers(0, 1, buffers);
        context->CSSetShaderResources(0, 2, textures);
        context->CSSetUnorderedAccessViews(0, 1, outputs, nullptr);
        for (UINT i = 0; i < cases.size(); ++i) {
            const D3D11_SAMPLER_DESC desc = sampling::DescOf<D3D11_SAMPLER_DESC>(cases[i].sampler);
            // The local reference goes at the end of the round, while the recorded dispatch may
            // not have run yet. The context has to keep the sampler alive until then.
            const auto sampler = Create<ID3D11SamplerState>(&ID3D11Device::CreateSamplerState, &desc);
            // For an empty slot, null is bound explicitly, so that nothing left from earlier work
            // stays in slot 0. The state made just above is then unused.
            ID3D11SamplerState* const samplers[] = {slot == Slot::Bound ? sampler.Get() : nullptr};
            sampling::Request request = cases[i].request;
            // Tells the shader which element of the output to write. Without it the dispatches
            // would share one element and later cases would hide earlier ones.
            request.slot = i;
            // The one constant buffer is rewritten between dispatches, so each dispatch must see
            // the contents as they were when it was recorded.
            context->UpdateSubresource(constants.Get(), 0, nullptr, &request, 0, 0);
            context->CSSetSamplers(0, 1, samplers);
            context->Dispatch(1, 1, 1);
        }
        // Recorded commands do nothing until their list is executed, so this must come before the
        // read back. The first FALSE leaves the deferred context cleared, and the second leaves
        // the immediate context with default state, so callers must bind again what they need.
        if (deferred) {
            AppRef<ID3D11CommandList> list;
            EXPECT_OK(deferred->FinishCommandList(FALSE, list.Put()));
            Context()->ExecuteCommandList(list.Get(), FALSE);
        }
        return ReadBack<Color>(out.Get());
    }

    // Each case drawn into a square of its own, with its sampler in the pixel shader's slot 3.
    std::vector<float> Draw(std::span<const sampling::DrawnCase> cases) {
        using namespace sampling;
        MakeTextures();
        // The target is one square wide and as many squares high as there are cases. In the
        // result, the square of case i starts at element i * kSquareSize * kSquareSize.
        const auto target = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_FLOAT, kSquareSize,
                                                          UINT(cases.size()) * kSquareSize, D3D11_BIND_RENDER_TARGET));
        const auto targetView = CreateRTV(target.Get());
        const auto vertexShader = CreateShader(&ID3D11Device::CreateVertexShader, shaders::kFullScreenVS.DXBC());
        const auto pixelShader = CreateShader(&ID3D11Device::CreatePixelShader, kChainPS.DXBC());

        ID3D11RenderTargetView* const targets[] = {targetView.Get()};
        ID3D11ShaderResourceView* const textures[] = {m_chain.Get()};
        Context()->OMSetRenderTargets(1, targets, nullptr);
        Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        Context()->VSSetShader(vertexShader.Get(), nullptr, 0);
        Context()->PSSetShader(pixelShader.Get(), nullptr, 0);
        // The chain goes to slot 1, the same slot that Sample gives it, and slot 0 is not set
        // here.
        Context()->PSSetShaderResources(1, 1, textures);
        for (UINT i = 0; i < cases.size(); ++i) {
            const D3D11_SAMPLER_DESC desc = DescOf<D3D11_SAMPLER_DESC>(cases[i].sampler);
            const auto sampler = Create<ID3D11SamplerState>(&ID3D11Device::CreateSamplerState, &desc);
            ID3D11SamplerState* const samplers[] = {sampler.Get()};
            // The viewport moves down by one square for each case, which confines a full-screen
            // triangle to the case's own part of the target.
            const D3D11_VIEWPORT square{0, float(i * kSquareSize), float(kSquareSize), float(kSquareSize), 0, 1};
            Context()->PSSetSamplers(3, 1, samplers);
            Context()->RSSetViewports(1, &square);
            // Three vertices without a vertex buffer or input layout; the vertex shader has to
            // produce the positions by itself.
            Context()->Draw(3, 0);
        }
        return ReadBack<float>(target.Get());
    }

    // What the GPU was asked for.
    ZRLSamplerDescriptor Describe(const sampling::Sampler& sampler) {
        const D3D11_SAMPLER_DESC desc = sampling::DescOf<D3D11_SAMPLER_DESC>(sampler);
        // The reference has to last until the descriptor has been looked up by its address. What
        // is returned is a value and does not depend on the state.
        const auto state = Create<ID3D11SamplerState>(&ID3D11Device::CreateSamplerState, &desc);
        return reference::DescribeSampler(D3D11SamplerState::FromInterface(state.Get())->GetDescriptor().address)
            .value();
    }

    // Both are empty until MakeTextures runs, and are kept for the rest of the test.
    AppRef<ID3D11ShaderResourceView> m_volume, m_chain;
};
INSTANTIATE_D3D11_TEST_SUITE(SamplerStates);

// The cases run through the immediate context, each with its own sampler bound. The expected
// values come with the cases, so this and the deferred test below share one table.
TEST_P(SamplerStates, SampleAsDirect3DMeans) {
    const std::vector<Case> cases = sampling::AllCases();
    sampling::ExpectSamples(cases, Sample(cases));
}

// The same cases and expectations, but the samplers and constants are recorded first and take
// effect when the list is executed. Differences from the test above point to what a command list
// keeps.
TEST_P(SamplerStates, SampleAsDirect3DMeansFromADeferredContext) {
    const std::vector<Case> cases = sampling::AllCases();
    sampling::ExpectSamples(cases, Sample(cases, Slot::Bound, Recorder::Deferred));
}

// Each register takes the sampler of its slot, set alone or with others.
TEST_P(SamplerStates, EachRegisterHasItsOwnSampler) {
    using namespace sampling;
    MakeTextures();
    // Keeps the references for the whole test, in the order of the descriptions, so that an index
    // here matches the table.
    std::vector<AppRef<ID3D11SamplerState>> states;
    for (const Sampler& sampler : kSeveralSamplers) {
        const D3D11_SAMPLER_DESC desc = DescOf<D3D11_SAMPLER_DESC>(sampler);
        states.push_back(Create<ID3D11SamplerState>(&ID3D11Device::CreateSamplerState, &desc));
    }
    const auto shader = CreateShader(&ID3D11Device::CreateComputeShader, kSeveralSamplersCS.DXBC());
    // Sized by the table of expected colours, one element for each.
    const auto out = CreateBuffer(BufferDesc11(sizeof kSeveralSampled, D3D11_BIND_UNORDERED_ACCESS, sizeof(Color)));
    const auto outView = CreateUAV(out.Get());
    ID3D11ShaderResourceView* const textures[] = {m_volume.Get()};
    ID3D11UnorderedAccessView* const outputs[] = {outView.Get()};
    // Three states for slots 0 to 2 and one for slot 5, leaving slots 3 and 4 unset between them.
    ID3D11SamplerState* const first[] = {states[0].Get(), states[1].Get(), states[2].Get()};
    ID3D11SamplerState* const last[] = {states[3].Get()};
    Context()->CSSetShader(shader.Get(), nullptr, 0);
    Context()->CSSetShaderResources(0, 1, textures);
    Context()->CSSetUnorderedAccessViews(0, 1, outputs, nullptr);
    // Slot 5 is set first and on its own. The call after it sets three slots at once and must
    // leave slot 5 as it is.
    Context()->CSSetSamplers(5, 1, last);
    Context()->CSSetSamplers(0, 3, first);
    Context()->Dispatch(1, 1, 1);
    EXPECT_THAT(ReadBack<Color>(out.Get()), testing::ElementsAreArray(kSeveralSampled));
}

// The vertex, geometry, hull, domain and pixel shaders each see the sampler of their own stage.
TEST_P(SamplerStates, EachStageHasItsOwnSamplers) {
    using namespace sampling;
    MakeTextures();
    const auto samplerOf = [&](const Sampler& sampler) {
        const D3D11_SAMPLER_DESC desc = DescOf<D3D11_SAMPLER_DESC>(sampler);
        return Create<ID3D11SamplerState>(&ID3D11Device::CreateSamplerState, &desc);
    };
    // The hull shader samples nothing. Its slot holds the vertex shader's sampler, which a domain shader that read the
    // hull stage's slots would show.
    const auto vertexSampler = samplerOf(kVertexSampler), geometrySampler = samplerOf(kGeometrySampler),
               domainSampler = samplerOf(kDomainSampler), pixelSampler = samplerOf(kPixelSampler);
    // A single texel of four floats holds the outcome, so the exact colour of one pixel decides
    // the test.
    const auto target = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 1, D3D11_BIND_RENDER_TARGET));
    const auto targetView = CreateRTV(target.Get());
    const auto vertexShader = CreateShader(&ID3D11Device::CreateVertexShader, kSamplingVS.DXBC());
    const auto geometryShader = CreateShader(&ID3D11Device::CreateGeometryShader, kSamplingGS.DXBC());
    const auto hullShader = CreateShader(&ID3D11Device::CreateHullShader, shaders::kTriangleHS.DXBC());
    const auto domainShader = CreateShader(&ID3D11Device::CreateDomainShader, kSamplingDS.DXBC());
    const auto pixelShader = CreateShader(&ID3D11Device::CreatePixelShader, kSamplingPS.DXBC());

    ID3D11RenderTargetView* const targets[] = {targetView.Get()};
    ID3D11ShaderResourceView* const textures[] = {m_volume.Get()};
    ID3D11SamplerState* const forVertices[] = {vertexSampler.Get()};
    ID3D11SamplerState* const forGeometry[] = {geometrySampler.Get()};
    ID3D11SamplerState* const forDomains[] = {domainSampler.Get()};
    ID3D11SamplerState* const forPixels[] = {pixelSampler.Get()};
    const D3D11_VIEWPORT viewport{0, 0, 1, 1, 0, 1};
    Context()->OMSetRenderTargets(1, targets, nullptr);
    Context()->RSSetViewports(1, &viewport);
    Context()->VSSetShader(vertexShader.Get(), nullptr, 0);
    Context()->PSSetShader(pixelShader.Get(), nullptr, 0);
    // The volume is bound to the four stages whose shaders may sample it. Bindings belong to a
    // stage, so one call cannot serve them all.
    Context()->VSSetShaderResources(0, 1, textures);
    Context()->GSSetShaderResources(0, 1, textures);
    Context()->DSSetShaderResources(0, 1, textures);
    Context()->PSSetShaderResources(0, 1, textures);
    Context()->VSSetSamplers(0, 1, forVertices);
    Context()->GSSetSamplers(0, 1, forGeometry);
    Context()->DSSetSamplers(0, 1, forDomains);
    // All samplers are bound once, before the pipelines are switched, and must still be in force
    // when a stage is turned on later.
    Context()->HSSetSamplers(0, 1, forVertices);
    Context()->PSSetSamplers(0, 1, forPixels);

    // A null shader turns its stage off. Hull and domain shaders are given together, and with them
    // the topology must be a patch list.
    const struct {
        const char* name;
        ID3D11GeometryShader* geometry;
        ID3D11HullShader* hull;
        ID3D11DomainShader* domain;
        D3D11_PRIMITIVE_TOPOLOGY topology;
        Color expected;
    } kPipelines[] = {
        {"vertex and pixel", nullptr, nullptr, nullptr, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, kSampledByStage},
        {"with a geometry shader", geometryShader.Get(), nullptr, nullptr, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         kSampledByStageWithGeometry},
        {"with tessellation", nullptr, hullShader.Get(), domainShader.Get(),
         D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST, kSampledByStageWithTessellation},
    };
    // The target is not cleared between rounds. Each draw has to cover the one pixel, or the
    // colour of the previous pipeline would remain and be compared.
    for (const auto& pipeline : kPipelines) {
        SCOPED_TRACE(pipeline.name);
        // Set in each round even when null, so that a stage used by the previous pipeline does not
        // stay on.
        Context()->GSSetShader(pipeline.geometry, nullptr, 0);
        Context()->HSSetShader(pipeline.hull, nullptr, 0);
        Context()->DSSetShader(pipeline.domain, nullptr, 0);
        Context()->IASetPrimitiveTopology(pipeline.topology);
        // Three vertices make one triangle, or one patch of three control points when
        // tessellating.
        Context()->Draw(3, 0);
        EXPECT_EQ(ReadBack<Color>(target.Get()), std::vector{pipeline.expected});
    }
}

// A pixel shader's gradients choose the level that the bias moves and the clamps hold.
TEST_P(SamplerStates, APixelShaderSamplesAtTheLevelOfItsFootprint) {
    // Unlike in the compute tests, the shader runs in the pixel stage, where the level can follow
    // from the derivatives between neighbouring pixels.
    const std::vector<sampling::DrawnCase> cases = sampling::DrawnCases();
    sampling::ExpectDrawn(cases, Draw(cases));
}

// An empty slot has Direct3D 11's default state: linear filtering that clamps on every axis, at every level.
TEST_P(SamplerStates, AnEmptySlotFiltersLinearlyAndClamps) {
    using namespace sampling;
    // The samplers are left as {} because they are never bound; the expected values come from the
    // default state alone. The coordinates lie outside 0 to 1 where clamping is tested. At level
    // 0.25 the result is three quarters of level 0 and one quarter of level 1, and between the
    // last texels it is 0.25 * 32 + 0.75 * 48 = 44.
    const std::vector<Case> cases = {
        {"past the edges of the volume on each axis",
         {},
         {.u = -0.375f, .v = 1.375f, .w = -1.125f, .method = Method::Volume},
         {0, kVolumeSize - 1, 0, kVolumeAlpha}},
        {"magnified", {}, {.u = kFilterU}, Red(kLevel0Linear)},
        {"minified", {}, {.u = kFilterU, .level = 0.25f}, Red(0.75f * kLevel0Linear + 0.25f * kLevel1Linear)},
        {"past the right edge", {}, {.u = 1.375f}, Red(kChainRows[0].back())},
        {"past the last level", {}, {.u = kFilterU, .level = 4}, Red(kLevel2)},
        {"between the last texels", {}, {.u = 0.8125f}, Red(0.25f * 32 + 0.75f * 48)},
    };
    ExpectSamples(cases, Sample(cases, Slot::Empty));
    // An empty slot has to mean the same when it is recorded into a command list.
    ExpectSamples(cases, Sample(cases, Slot::Empty, Recorder::Deferred));
}

// Where the GPU has no bias of its own, the shader adds the one that the descriptor carries.
TEST_P(SamplerStates, TheBiasAndClampsHoldOnAnOlderGPU) {
    // Comes before anything that makes a device object, which is why the textures are made late.
    reference::SetProfile({.gpuFamily = 1007});
    // Proves that the profile took hold: a bias of 1 was asked for and the GPU's descriptor
    // carries 0. If the GPU applied the bias itself, the samples below could match without the
    // shader's part being tested, so the test stops here.
    ASSERT_EQ(Describe({.mipLODBias = 1}).lodBias, 0);
    const std::vector<Case> cases = sampling::LevelOfDetailCases();
    sampling::ExpectSamples(cases, Sample(cases));
}

// The reference GPU filters isotropically, so the level of anisotropy is seen in what the GPU was asked for.
TEST_P(SamplerStates, AnisotropicFiltersTakeTheirLevel) {
    using namespace sampling;
    for (const AnisotropyRow& row : kAnisotropyRows) {
        // The level in the descriptor need not be the one asked for; the row says what is expected
        // for its filter and its MaxAnisotropy.
        const ZRLSamplerDescriptor described = Describe({.filter = row.filter, .maxAnisotropy = row.maxAnisotropy});
        EXPECT_EQ(described.maxAnisotropy, row.expected) << HexOf(row.filter) << " at " << row.maxAnisotropy;
    }
}

// Equal descriptions give one state; one that differs from another in any single field is a state of its own, which
// describes itself as it was made.
TEST_P(SamplerStates, EachFieldOfADescriptionHasAStateOfItsOwn) {
    const D3D11_SAMPLER_DESC base = sampling::DescOf<D3D11_SAMPLER_DESC>(sampling::kBaseSampler);
    // Held until the end of the test. If it were released, a later state could be given the same
    // address, and comparing pointers would mean nothing.
    const auto first = Create<ID3D11SamplerState>(&ID3D11Device::CreateSamplerState, &base);
    for (const auto& [field, change] : sampling::FieldChanges<D3D11_SAMPLER_DESC>()) {
        // Starts from the base again each time, so that changes do not add up and a difference
        // belongs to the one field.
        D3D11_SAMPLER_DESC changed = base;
        change(changed);
        const auto state = Create<ID3D11SamplerState>(&ID3D11Device::CreateSamplerState, &changed);
        // A lookup that left this field out of its comparison would hand back the first state.
        EXPECT_NE(state.Get(), first.Get()) << field;
        D3D11_SAMPLER_DESC described;
        state->GetDesc(&described);
        // The description is made of four-byte fields without gaps, so comparing bytes is sound,
        // and it compares the floats bit for bit.
        EXPECT_EQ(std::memcmp(&described, &changed, sizeof changed), 0) << field;
    }
    // Asked for again after all the variants, the base description must still lead to the first
    // state and not to one of theirs.
    EXPECT_EQ(Create<ID3D11SamplerState>(&ID3D11Device::CreateSamplerState, &base).Get(), first.Get());
}

} // namespace
