// Blending, write masks, the blend factor, alpha to coverage, the sample mask and logic operations, as a program sees
// them in the pixels that its draws leave. Every case has a pipeline of its own, made from a description or from a
// stream, and draws one pixel of a row.

#include "d3d12_lists/list_fixture.h"
#include "d3d12_lists/pipeline_stream.h"
#include "support/blend_cases.h"

namespace {

using namespace blend;

enum class Creation { Structure, Stream };
constexpr Creation kCreations[] = {Creation::Structure, Creation::Stream};

const char* NameOf(Creation creation) {
    return creation == Creation::Stream ? "from a stream" : "from a description";
}

// One pixel of the row: the blend state of its pipeline and what its shader writes.
struct Case {
    D3D12_BLEND_DESC blend;
    Sources sources;
    UINT sampleMask = D3D12_DEFAULT_SAMPLE_MASK;
};

D3D12_BLEND_DESC OnFirstTarget(const D3D12_RENDER_TARGET_BLEND_DESC& target) {
    D3D12_BLEND_DESC desc{};
    desc.RenderTarget[0] = target;
    return desc;
}

class Blending : public ListTest {
protected:
    ID3D12RootSignature* Root() {
        if (!m_root)
            m_root = CreateRootSignature({RootConstants(0, sizeof(Sources) / sizeof(UINT))});
        return m_root.Get();
    }

    D3D12_GRAPHICS_PIPELINE_STATE_DESC Desc(const Case& drawn, D3D12_SHADER_BYTECODE ps = kSourcesPS,
                                            UINT samples = 1) {
        auto desc = GraphicsPipelineDesc(Root(), shaders::kFullScreenVS, ps, kFormat);
        desc.BlendState = drawn.blend;
        desc.SampleMask = drawn.sampleMask;
        desc.SampleDesc.Count = samples;
        return desc;
    }

    // A program keeps its pipelines until the GPU is done with them; these live as long as the test.
    ID3D12PipelineState* Kept(AppRef<ID3D12PipelineState> pipeline) {
        return m_pipelines.emplace_back(std::move(pipeline)).Get();
    }

    AppRef<ID3D12PipelineState> CreatePipeline(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc, Creation creation) {
        if (creation == Creation::Structure)
            return CreateGraphicsPipeline(desc);
        return Create<ID3D12PipelineState>(&ID3D12Device2::CreatePipelineState, PipelineStream(desc).Desc());
    }

    // A row of floating-point pixels, cleared to the destination colour and bound.
    Target DestinationRow(UINT width, UINT samples = 1, ID3D12GraphicsCommandList* list = nullptr) {
        list = list ? list : List();
        const Target row = CreateTarget(kFormat, width, 1, samples);
        Transition(list, row.Get(), D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET);
        list->ClearRenderTargetView(row.View(), kDestination.data(), 0, nullptr);
        BindTarget(list, row);
        list->SetGraphicsRootSignature(Root());
        list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        return row;
    }

    // A full-screen triangle over pixel x alone.
    static void DrawAt(ID3D12GraphicsCommandList* list, UINT x, const Sources& sources) {
        const D3D12_VIEWPORT pixel{FLOAT(x), 0, 1, 1, 0, 1};
        list->RSSetViewports(1, &pixel);
        list->SetGraphicsRoot32BitConstants(0, sizeof sources / sizeof(UINT), &sources, 0);
        list->DrawInstanced(3, 1, 0, 0);
    }

    // Each row of a table on every way of making a pipeline.
    void ExpectRows(const std::vector<BlendRow>& rows) {
        std::vector<Case> cases;
        for (const BlendRow& row : rows)
            cases.push_back({OnFirstTarget(row.target), {row.source}});
        for (Creation creation : kCreations) {
            const std::vector<Rgba> pixels = DrawCases(cases, creation);
            ASSERT_EQ(pixels.size(), rows.size());
            for (size_t i = 0; i < pixels.size(); ++i)
                EXPECT_EQ(pixels[i], rows[i].expected) << rows[i].name << ", " << NameOf(creation);
        }
    }

    // Each case into its pixel, with kBlendFactor.
    std::vector<Rgba> DrawCases(std::span<const Case> cases, Creation creation) {
        const Target row = DestinationRow(UINT(cases.size()));
        List()->OMSetBlendFactor(kBlendFactor.data());
        for (UINT x = 0; x < cases.size(); ++x) {
            List()->SetPipelineState(Kept(CreatePipeline(Desc(cases[x]), creation)));
            DrawAt(List(), x, cases[x].sources);
        }
        return ReadBack<Rgba>(row.Get());
    }

    static constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_R32G32B32A32_FLOAT;

private:
    AppRef<ID3D12RootSignature> m_root;
    std::vector<AppRef<ID3D12PipelineState>> m_pipelines;
};
INSTANTIATE_D3D12_TEST_SUITE(Blending);

TEST_P(Blending, EveryFactorMultipliesWhatDirect3DSaysInEverySlot) {
    // ALPHA_FACTOR and INV_ALPHA_FACTOR are not offered, so programs leave them out.
    D3D12_FEATURE_DATA_D3D12_OPTIONS13 options{};
    ASSERT_OK(Device()->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS13, &options, sizeof options));
    EXPECT_FALSE(options.AlphaBlendFactorSupported);

    ExpectRows(FactorRows());
}

TEST_P(Blending, EquationsAndWriteMasksGiveDirect3DsResults) {
    ExpectRows(EquationAndMaskRows());
}

// Three targets of one format: with independent blending each follows its own description, without it all follow the
// first, whatever the others say.
TEST_P(Blending, IndependentBlendingGivesEachTargetItsOwnState) {
    D3D12_BLEND_DESC blend{};
    blend.RenderTarget[0] = kEquations[0].desc;
    blend.RenderTarget[1] = BlendOn(D3D12_BLEND_ONE, D3D12_BLEND_ONE, D3D12_BLEND_OP_ADD, D3D12_BLEND_ONE,
                                    D3D12_BLEND_ONE, D3D12_BLEND_OP_ADD, D3D12_COLOR_WRITE_ENABLE_RED);
    blend.RenderTarget[1].BlendEnable = FALSE;
    blend.RenderTarget[2] = kEquations[1].desc;

    for (Creation creation : kCreations) {
        SCOPED_TRACE(NameOf(creation));
        std::vector<Target> targets;
        std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> views;
        for (int i = 0; i < 3; ++i) {
            targets.push_back(DestinationRow(2));
            views.push_back(targets.back().View());
        }
        List()->OMSetRenderTargets(3, views.data(), FALSE, nullptr);
        for (BOOL independent : {TRUE, FALSE}) {
            blend.IndependentBlendEnable = independent;
            auto desc = Desc({blend}, kThreeTargetsPS);
            desc.NumRenderTargets = 3;
            desc.RTVFormats[1] = desc.RTVFormats[2] = kFormat;
            List()->SetPipelineState(Kept(CreatePipeline(desc, creation)));
            DrawAt(List(), independent ? 0 : 1, {});
        }

        const Rgba over = kEquations[0].expected;
        const Rgba expected[3][2] = {
            {over, over}, {Masked(D3D12_COLOR_WRITE_ENABLE_RED), over}, {kEquations[1].expected, over}};
        for (int i = 0; i < 3; ++i)
            EXPECT_THAT(ReadBack<Rgba>(targets[i].Get()), testing::ElementsAreArray(expected[i])) << "target " << i;
    }
}

// The factor belongs to the list: it stays over changes of pipeline, a null one is all ones, and neither ClearState nor
// another list keeps the one before.
TEST_P(Blending, TheBlendFactorIsTheListsAndNullIsOnes) {
    constexpr Rgba kOther{0.5f, 0.25f, 0.125f, 0.75f};
    const D3D12_BLEND_DESC byFactor =
        OnFirstTarget(BlendOn(D3D12_BLEND_BLEND_FACTOR, D3D12_BLEND_INV_BLEND_FACTOR, D3D12_BLEND_OP_ADD,
                              D3D12_BLEND_BLEND_FACTOR, D3D12_BLEND_INV_BLEND_FACTOR, D3D12_BLEND_OP_ADD));
    const auto blended = [](Rgba factor) { return kSource * factor + kDestination * (kOne - factor); };
    const auto pipeline = CreatePipeline(Desc({byFactor}), Creation::Structure);
    const auto other = CreatePipeline(Desc({OnFirstTarget(kEquations[0].desc)}), Creation::Structure);

    const CommandList first = CreateList(), second = CreateList();
    const Target row = DestinationRow(6, 1, first.Get());
    const auto rebind = [&](ID3D12GraphicsCommandList* list) {
        BindTarget(list, row);
        list->SetGraphicsRootSignature(Root());
        list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        list->SetPipelineState(pipeline.Get());
    };
    first->SetPipelineState(pipeline.Get());
    first->OMSetBlendFactor(kBlendFactor.data());
    DrawAt(first.Get(), 0, {});
    first->SetPipelineState(other.Get());
    DrawAt(first.Get(), 1, {});
    first->SetPipelineState(pipeline.Get());
    DrawAt(first.Get(), 2, {});
    first->OMSetBlendFactor(nullptr);
    DrawAt(first.Get(), 3, {});
    first->OMSetBlendFactor(kOther.data());
    first->ClearState(nullptr);
    rebind(first.Get());
    first->OMSetBlendFactor(nullptr);
    DrawAt(first.Get(), 4, {});
    first->OMSetBlendFactor(kOther.data());

    // Run after the first, in the same submission.
    rebind(second.Get());
    second->OMSetBlendFactor(nullptr);
    DrawAt(second.Get(), 5, {});
    ASSERT_OK(first->Close());
    ASSERT_OK(second->Close());
    ID3D12CommandList* const lists[] = {first.Get(), second.Get()};
    Queue()->ExecuteCommandLists(2, lists);
    WaitForIdle();

    EXPECT_THAT(ReadBack<Rgba>(row.Get()), testing::ElementsAre(blended(kBlendFactor), kEquations[0].expected,
                                                                blended(kBlendFactor), kSource, kSource, kSource));
}

// A bundle draws with the factor of the list that runs it, and the factor that it sets stays with the list.
TEST_P(Blending, ABundleTakesTheListsFactorAndLeavesItsOwn) {
    constexpr Rgba kOther{0.5f, 0.25f, 0.125f, 0.75f};
    const D3D12_BLEND_DESC byFactor =
        OnFirstTarget(BlendOn(D3D12_BLEND_BLEND_FACTOR, D3D12_BLEND_INV_BLEND_FACTOR, D3D12_BLEND_OP_ADD,
                              D3D12_BLEND_BLEND_FACTOR, D3D12_BLEND_INV_BLEND_FACTOR, D3D12_BLEND_OP_ADD));
    const auto blended = [](Rgba factor) { return kSource * factor + kDestination * (kOne - factor); };
    const auto pipeline = CreatePipeline(Desc({byFactor}), Creation::Structure);

    const auto allocator =
        Create<ID3D12CommandAllocator>(&ID3D12Device::CreateCommandAllocator, D3D12_COMMAND_LIST_TYPE_BUNDLE);
    const auto bundle = Create<ID3D12GraphicsCommandList>(
        &ID3D12Device::CreateCommandList, 0, D3D12_COMMAND_LIST_TYPE_BUNDLE, allocator.Get(), pipeline.Get());
    bundle->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    bundle->DrawInstanced(3, 1, 0, 0);
    bundle->OMSetBlendFactor(kOther.data());
    ASSERT_OK(bundle->Close());

    const Target row = DestinationRow(2);
    List()->SetPipelineState(pipeline.Get());
    List()->OMSetBlendFactor(kBlendFactor.data());
    const Sources sources;
    const D3D12_VIEWPORT first{0, 0, 1, 1, 0, 1};
    List()->RSSetViewports(1, &first);
    List()->SetGraphicsRoot32BitConstants(0, sizeof sources / sizeof(UINT), &sources, 0);
    List()->ExecuteBundle(bundle.Get());
    DrawAt(List(), 1, sources);
    EXPECT_THAT(ReadBack<Rgba>(row.Get()), testing::ElementsAre(blended(kBlendFactor), blended(kOther)));
}

// Four samples a pixel, resolved: alpha to coverage and the sample mask choose how many take the source.
TEST_P(Blending, AlphaToCoverageAndTheSampleMaskChooseTheSamples) {
    constexpr UINT kSamples = 4;
    const auto resolved = [](Rgba source, float covered) {
        return source * Splat(covered / kSamples) + kDestination * Splat((kSamples - covered) / kSamples);
    };
    const D3D12_BLEND_DESC none = OnFirstTarget({.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL});
    D3D12_BLEND_DESC toCoverage = none;
    toCoverage.AlphaToCoverageEnable = TRUE;
    const Rgba opaque = WithAlpha(kSource, 1), half = WithAlpha(kSource, 0.5f), clear = WithAlpha(kSource, 0);
    const struct {
        Case drawn;
        Rgba expected;
    } cases[] = {
        {{toCoverage, {opaque}}, opaque},
        {{toCoverage, {half}}, resolved(half, 2)},
        {{toCoverage, {clear}}, kDestination},
        {{none, {clear}}, clear},
        {{none, {opaque}, 0x1}, resolved(opaque, 1)},
        {{none, {opaque}, 0x6}, resolved(opaque, 2)},
        {{none, {opaque}, 0xFFFFFFF0}, kDestination},
        {{toCoverage, {opaque}, 0x7}, resolved(opaque, 3)},
    };

    for (Creation creation : kCreations) {
        SCOPED_TRACE(NameOf(creation));
        const Target row = DestinationRow(std::size(cases), kSamples);
        for (UINT x = 0; x < std::size(cases); ++x) {
            List()->SetPipelineState(Kept(CreatePipeline(Desc(cases[x].drawn, kSourcesPS, kSamples), creation)));
            DrawAt(List(), x, cases[x].drawn.sources);
        }
        const auto single = CreateResource(Texture2DDesc(kFormat, std::size(cases), 1));
        Transition(List(), row.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
        Transition(List(), single.Get(), D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RESOLVE_DEST);
        List()->ResolveSubresource(single.Get(), 0, row.Get(), 0, kFormat);
        Transition(List(), single.Get(), D3D12_RESOURCE_STATE_RESOLVE_DEST, D3D12_RESOURCE_STATE_COMMON);

        const std::vector<Rgba> pixels = ReadBack<Rgba>(single.Get());
        ASSERT_EQ(pixels.size(), std::size(cases));
        for (size_t i = 0; i < pixels.size(); ++i)
            EXPECT_EQ(pixels[i], cases[i].expected) << "case " << i;
    }
}

// Into a normalised target, what the shader writes is first brought into the target's range; into an sRGB one, the
// destination is blended in linear terms. Adding (1.5, -0.5, 0.2, 0.6) to a UNORM destination of (0.2, 0.6, 0.4, 0.8)
// gives (1, 0.6, 0.6, 1). A destination of (0.2, 0.6, 0.4, 0.8) in sRGB is stored as 124, 203, 170 and 204; adding
// (0.25, 0.125, 0.0625, 0.125) to it in linear terms gives 179, 221, 181 and 236, where adding to the stored values
// would give 188, 235, 186.
TEST_P(Blending, NormalisedTargetsClampTheSourceAndSRGBTargetsBlendLinearly) {
    constexpr Rgba kStored{0.2f, 0.6f, 0.4f, 0.8f};
    const struct {
        DXGI_FORMAT format;
        Rgba source;
        std::array<uint8_t, 4> expected;
    } cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, {1.5f, -0.5f, 0.2f, 0.6f}, {255, 153, 153, 255}},
        {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, {0.25f, 0.125f, 0.0625f, 0.125f}, {179, 221, 181, 236}},
    };
    const D3D12_BLEND_DESC add = OnFirstTarget(BlendOn(D3D12_BLEND_ONE, D3D12_BLEND_ONE, D3D12_BLEND_OP_ADD,
                                                       D3D12_BLEND_ONE, D3D12_BLEND_ONE, D3D12_BLEND_OP_ADD));
    for (const auto& drawn : cases) {
        SCOPED_TRACE(drawn.format);
        const Target row = CreateTarget(drawn.format, 1, 1);
        List()->ClearRenderTargetView(row.View(), kStored.data(), 0, nullptr);
        BindTarget(List(), row);
        List()->SetGraphicsRootSignature(Root());
        List()->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        auto desc = Desc({add});
        desc.RTVFormats[0] = drawn.format;
        List()->SetPipelineState(Kept(CreatePipeline(desc, Creation::Structure)));
        DrawAt(List(), 0, {drawn.source});
        EXPECT_THAT(ReadBack<uint8_t>(row.Get()), testing::ElementsAreArray(drawn.expected));
    }
}

TEST_P(Blending, EveryLogicOperationCombinesTheBitsOfAnIntegerTarget) {
    D3D12_FEATURE_DATA_D3D12_OPTIONS options{};
    ASSERT_OK(Device()->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS, &options, sizeof options));
    ASSERT_TRUE(options.OutputMergerLogicOp);

    const std::vector<IntegerCase> cases = IntegerTargetCases();
    for (Creation creation : kCreations) {
        SCOPED_TRACE(NameOf(creation));
        const Target row = BeginPainting();
        Paint(List(), kLogicDestination, 0, UINT(cases.size()));
        for (UINT x = 0; x < cases.size(); ++x) {
            auto desc = PaintDesc();
            desc.BlendState.RenderTarget[0] = cases[x].desc;
            List()->SetPipelineState(Kept(CreatePipeline(desc, creation)));
            Paint(List(), kLogicSource, x);
        }
        const Words pixels = ReadBack(row.Get());
        for (UINT x = 0; x < cases.size(); ++x)
            EXPECT_EQ(pixels[x], cases[x].expected) << cases[x].name << " " << cases[x].desc.LogicOp;
    }
}

} // namespace
