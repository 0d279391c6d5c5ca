// Blend states as a program sees them: the pixels that draws leave under each factor, operation, write mask, blend
// factor, sample mask and logic operation, and the one state object that the device hands out for each description.

#include "d3d11/d3d11_fixture.h"
#include "support/blend_cases.h"
#include "support/shaders.h"

namespace {

using namespace blend;

// The shared table names Direct3D 12's values, which Direct3D 11's equal.
static_assert(D3D11_BLEND_INV_SRC1_ALPHA == UINT(D3D12_BLEND_INV_SRC1_ALPHA) &&
              D3D11_BLEND_SRC_ALPHA_SAT == UINT(D3D12_BLEND_SRC_ALPHA_SAT) &&
              D3D11_BLEND_OP_MAX == UINT(D3D12_BLEND_OP_MAX) &&
              D3D11_LOGIC_OP_OR_INVERTED == UINT(D3D12_LOGIC_OP_OR_INVERTED) &&
              D3D11_COLOR_WRITE_ENABLE_ALPHA == UINT(D3D12_COLOR_WRITE_ENABLE_ALPHA));

// The initialisers follow the field order of the Direct3D 11 structure. The casts keep the
// numbers, which is right because the two enumerations have equal values.
D3D11_RENDER_TARGET_BLEND_DESC1 ToD3D11(const D3D12_RENDER_TARGET_BLEND_DESC& from) {
    return {from.BlendEnable,
            from.LogicOpEnable,
            D3D11_BLEND(from.SrcBlend),
            D3D11_BLEND(from.DestBlend),
            D3D11_BLEND_OP(from.BlendOp),
            D3D11_BLEND(from.SrcBlendAlpha),
            D3D11_BLEND(from.DestBlendAlpha),
            D3D11_BLEND_OP(from.BlendOpAlpha),
            D3D11_LOGIC_OP(from.LogicOp),
            from.RenderTargetWriteMask};
}

// The remaining targets stay zeroed. That does no harm while IndependentBlendEnable is FALSE,
// since the first target's description then applies to them all.
D3D11_BLEND_DESC1 OnFirstTarget(const D3D12_RENDER_TARGET_BLEND_DESC& target) {
    D3D11_BLEND_DESC1 desc{};
    desc.RenderTarget[0] = ToD3D11(target);
    return desc;
}

// Logic operations exist only in the newer form.
enum class Creation { Older, Newer };
constexpr Creation kCreations[] = {Creation::Older, Creation::Newer};

const char* NameOf(Creation creation) {
    return creation == Creation::Older ? "by CreateBlendState" : "by CreateBlendState1";
}

// How the states are made and which context draws with them.
struct Way {
    Creation creation;
    bool deferred = false;
};
// Both creating methods on the immediate context, then both on a deferred one.
constexpr Way kWays[] = {{Creation::Older}, {Creation::Newer}, {Creation::Older, true}, {Creation::Newer, true}};

// Labels a failure, for example "by CreateBlendState1, on a deferred context".
std::string NameOf(Way way) {
    return std::string(NameOf(way.creation)) + (way.deferred ? ", on a deferred context" : "");
}

// One pixel's worth of a test: case i of a list is drawn into pixel i of the row.
struct Case {
    D3D11_BLEND_DESC1 blend;
    Sources sources;
    UINT sampleMask = D3D11_DEFAULT_SAMPLE_MASK;
};

class Blending : public D3D11Test {
protected:
    // The older description has no fields for logic operations, so they are dropped on that road;
    // a case that depends on them must ask for Creation::Newer.
    AppRef<ID3D11BlendState> CreateState(const D3D11_BLEND_DESC1& desc, Creation creation) {
        if (creation == Creation::Newer)
            return Create<ID3D11BlendState1>(&ID3D11Device1::CreateBlendState1, &desc);
        D3D11_BLEND_DESC older{desc.AlphaToCoverageEnable, desc.IndependentBlendEnable};
        // Copies the eight targets and not just the first, so that independent blending survives
        // the conversion.
        for (size_t i = 0; i < std::size(desc.RenderTarget); ++i) {
            const D3D11_RENDER_TARGET_BLEND_DESC1& t = desc.RenderTarget[i];
            older.RenderTarget[i] = {t.BlendEnable,   t.SrcBlend,       t.DestBlend,    t.BlendOp,
                                     t.SrcBlendAlpha, t.DestBlendAlpha, t.BlendOpAlpha, t.RenderTargetWriteMask};
        }
        return Create<ID3D11BlendState>(&ID3D11Device::CreateBlendState, &older);
    }

    // Targets of `width` pixels, cleared to the destination colour, bound with the shaders that write the sources.
    std::vector<AppRef<ID3D11Texture2D>> BindDestinationRows(UINT width, UINT count = 1, UINT samples = 1,
                                                             const hlsl::Shader& ps = kSourcesPS) {
        // Returned to the caller for reading back. A second call starts a new set of targets, so
        // pixels of an earlier round cannot leak into the next.
        std::vector<AppRef<ID3D11Texture2D>> textures;
        // The views of earlier calls stay in m_views and live as long as the fixture; the list of
        // bound targets starts afresh.
        m_targets.clear();
        for (UINT i = 0; i < count; ++i) {
            textures.push_back(
                CreateTexture(Texture2DDesc11(kFormat, width, 1, D3D11_BIND_RENDER_TARGET, 1, 1, samples)));
            m_views.push_back(CreateRTV(textures.back().Get()));
            // A plain pointer to the COM object, which stays valid when m_views grows, because
            // growing moves the references and not the objects.
            m_targets.push_back(m_views.back().Get());
            Context()->ClearRenderTargetView(m_targets.back(), kDestination.data());
        }
        // Comes after the loop because Prepare binds whatever m_targets holds at that moment.
        Prepare(ps);
        return textures;
    }

    // A full-screen triangle over pixel x alone.
    void DrawAt(ID3D11DeviceContext* context, UINT x, const Sources& sources) {
        D3D11_MAPPED_SUBRESOURCE mapped;
        // Discarding gives each draw storage of its own, so draws still waiting for the GPU keep
        // their sources. A deferred context also demands it of its first Map of a resource. The
        // ASSERT returns from this function alone, not from the calling test.
        ASSERT_OK(context->Map(m_constants.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
        std::memcpy(mapped.pData, &sources, sizeof sources);
        context->Unmap(m_constants.Get(), 0);
        // The viewport is one pixel in size, so the triangle that fills it touches pixel x and
        // leaves its neighbours alone. It stays set afterwards, and a later draw that wants
        // another area must set its own.
        const D3D11_VIEWPORT pixel{FLOAT(x), 0, 1, 1, 0, 1};
        context->RSSetViewports(1, &pixel);
        context->Draw(3, 0);
    }
    void DrawAt(UINT x, const Sources& sources) { DrawAt(Context(), x, sources); }

    // Each row of a table on every way of drawing.
    void ExpectRows(const std::vector<BlendRow>& rows) {
        // The order of the rows is kept throughout: row i becomes case i, then pixel i.
        std::vector<Case> cases;
        for (const BlendRow& row : rows)
            cases.push_back({OnFirstTarget(row.target), {row.source}});
        for (Way way : kWays) {
            const std::vector<Rgba> pixels = DrawCases(cases, way);
            // Guards the indexing below, and ends the test if the read back gave another number of
            // pixels.
            ASSERT_EQ(pixels.size(), rows.size());
            for (size_t i = 0; i < pixels.size(); ++i)
                EXPECT_EQ(pixels[i], rows[i].expected) << rows[i].name << ", " << NameOf(way);
        }
    }

    // Each case into its pixel, with kBlendFactor.
    std::vector<Rgba> DrawCases(std::span<const Case> cases, Way way, UINT samples = 1) {
        // Copies the reference out of the temporary vector, so the texture outlives it. The clear
        // inside is recorded on the immediate context and therefore comes before a command list
        // that is executed later.
        const auto row = BindDestinationRows(UINT(cases.size()), 1, samples).front();
        AppRef<ID3D11DeviceContext4> deferred;
        ID3D11DeviceContext* context = Context();
        if (way.deferred) {
            deferred = CreateDeferredContext();
            context = deferred.Get();
            // A new deferred context starts from default state and inherits nothing from the
            // immediate one, which BindDestinationRows has already set up.
            Bind(context);
        }
        for (UINT x = 0; x < cases.size(); ++x) {
            // The reference made here ends with the statement; the context keeps the bound state
            // alive for the draw.
            context->OMSetBlendState(CreateState(cases[x].blend, way.creation).Get(), kBlendFactor.data(),
                                     cases[x].sampleMask);
            DrawAt(context, x, cases[x].sources);
        }
        if (deferred) {
            AppRef<ID3D11CommandList> list;
            // An EXPECT, because the ASSERT macros return without a value and this function has to
            // return one.
            EXPECT_OK(deferred->FinishCommandList(FALSE, list.Put()));
            // FALSE leaves the immediate context in default state afterwards. The next round binds
            // everything again through BindDestinationRows, so nothing here relies on the old
            // bindings.
            Context()->ExecuteCommandList(list.Get(), FALSE);
        }
        if (samples == 1)
            return ReadBack<Rgba>(row.Get());
        // A multisampled texture cannot be copied to a staging one, so its samples are first
        // averaged into a texture with one sample per pixel.
        const auto single = CreateTexture(Texture2DDesc11(kFormat, UINT(cases.size()), 1));
        Context()->ResolveSubresource(single.Get(), 0, row.Get(), 0, kFormat);
        return ReadBack<Rgba>(single.Get());
    }

    // The vertex and pixel shaders, and the constant buffer that the pixel shader reads, bound with the targets.
    void Prepare(const hlsl::Shader& ps) {
        // The objects are kept in members so that Bind can set them on a deferred context as well.
        m_vertexShader = CreateShader(&ID3D11Device::CreateVertexShader, shaders::kFullScreenVS.DXBC());
        m_pixelShader = CreateShader(&ID3D11Device::CreatePixelShader, ps.DXBC());
        // A constant buffer's size must be a multiple of 16 bytes, so Sources has to keep to that
        // when it changes.
        m_constants = CreateBuffer(DynamicBufferDesc11(sizeof(Sources), D3D11_BIND_CONSTANT_BUFFER));
        Bind(Context());
    }
    // Sets no vertex buffer and no input layout, so the vertex shader has to do without vertex
    // data. Viewport, constants and blend state are left to the drawing code.
    void Bind(ID3D11DeviceContext* context) {
        ID3D11Buffer* const constants[] = {m_constants.Get()};
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->VSSetShader(m_vertexShader.Get(), nullptr, 0);
        context->PSSetShader(m_pixelShader.Get(), nullptr, 0);
        context->PSSetConstantBuffers(0, 1, constants);
        context->OMSetRenderTargets(UINT(m_targets.size()), m_targets.data(), nullptr);
    }

    // Floating point channels are neither rounded to 8 bits nor clamped to the range 0 to 1, which
    // lets the tests compare colours for equality.
    static constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_R32G32B32A32_FLOAT;

    // Owns the views that BindDestinationRows makes; the last one belongs to the last target
    // bound.
    std::vector<AppRef<ID3D11RenderTargetView>> m_views;
    // What Bind sets, in slot order. It owns nothing, so the views must be held elsewhere while it
    // is in use.
    std::vector<ID3D11RenderTargetView*> m_targets;
    AppRef<ID3D11VertexShader> m_vertexShader;
    AppRef<ID3D11PixelShader> m_pixelShader;
    AppRef<ID3D11Buffer> m_constants;
};
INSTANTIATE_D3D11_TEST_SUITE(Blending);

// With two creating methods, two kinds of context and the two call roads of the suite, a row is
// drawn eight times.
TEST_P(Blending, EveryFactorMultipliesWhatDirect3DSaysInEverySlot) {
    ExpectRows(FactorRows());
}

TEST_P(Blending, EquationsAndWriteMasksGiveDirect3DsResults) {
    ExpectRows(EquationAndMaskRows());
}

// With independent blending each target follows its own description, without it all follow the first.
TEST_P(Blending, IndependentBlendingGivesEachTargetItsOwnState) {
    // The first two equations of the table go to targets 0 and 2, and target 1 gets a state
    // without blending, so the three differ visibly.
    D3D11_BLEND_DESC1 blend = OnFirstTarget(kEquations[0].desc);
    D3D12_RENDER_TARGET_BLEND_DESC red = BlendOn(D3D12_BLEND_ONE, D3D12_BLEND_ONE, D3D12_BLEND_OP_ADD, D3D12_BLEND_ONE,
                                                 D3D12_BLEND_ONE, D3D12_BLEND_OP_ADD, D3D12_COLOR_WRITE_ENABLE_RED);
    // The factors of one for source and destination remain in the description. Were the switch
    // ignored, target 1 would show their sum in red in place of the plain source.
    red.BlendEnable = FALSE;
    blend.RenderTarget[1] = ToD3D11(red);
    blend.RenderTarget[2] = ToD3D11(kEquations[1].desc);

    for (Creation creation : kCreations) {
        SCOPED_TRACE(NameOf(creation));
        // Two pixels on three targets: pixel 0 is drawn with independent blending, pixel 1
        // without. They are made anew for each way of creating, which also clears them.
        const auto targets = BindDestinationRows(2, 3, 1, kThreeTargetsPS);
        for (BOOL independent : {TRUE, FALSE}) {
            blend.IndependentBlendEnable = independent;
            Context()->OMSetBlendState(CreateState(blend, creation).Get(), nullptr, D3D11_DEFAULT_SAMPLE_MASK);
            DrawAt(independent ? 0 : 1, {});
        }

        const Rgba over = kEquations[0].expected;
        // Indexed by target, then by pixel. The second column is the same throughout, because
        // without independent blending the first target's equation holds for the others too.
        const Rgba expected[3][2] = {
            {over, over}, {Masked(D3D12_COLOR_WRITE_ENABLE_RED), over}, {kEquations[1].expected, over}};
        for (int i = 0; i < 3; ++i)
            EXPECT_THAT(ReadBack<Rgba>(targets[i].Get()), testing::ElementsAreArray(expected[i])) << "target " << i;
    }
}

// The factor is set with the state and stays when only it changes, also over a submission; a null one is all ones, and
// a null state blends nothing. A deferred context's factor reaches its own draws and, when the context's state is
// restored, no later ones.
TEST_P(Blending, TheBlendFactorComesWithTheStateAndNullIsOnes) {
    // Four different values, so that swapped channels would show, and each is a sum of powers of
    // two, which floating point holds exactly.
    constexpr Rgba kOther{0.5f, 0.25f, 0.125f, 0.75f};
    const auto byFactor =
        CreateState(OnFirstTarget(BlendOn(D3D12_BLEND_BLEND_FACTOR, D3D12_BLEND_INV_BLEND_FACTOR, D3D12_BLEND_OP_ADD,
                                          D3D12_BLEND_BLEND_FACTOR, D3D12_BLEND_INV_BLEND_FACTOR, D3D12_BLEND_OP_ADD)),
                    Creation::Newer);
    // What the state should give: a factor of 0.5 takes half of the source and half of the
    // destination. A factor of 1 leaves the source alone, which is why the null factor in pixel 1
    // is expected to give kSource.
    const auto blended = [](Rgba factor) { return kSource * factor + kDestination * (kOne - factor); };

    const auto row = BindDestinationRows(7).front();
    Context()->OMSetBlendState(byFactor.Get(), kBlendFactor.data(), D3D11_DEFAULT_SAMPLE_MASK);
    DrawAt(0, {});
    Context()->OMSetBlendState(byFactor.Get(), nullptr, D3D11_DEFAULT_SAMPLE_MASK);
    DrawAt(1, {});
    Context()->OMSetBlendState(byFactor.Get(), kOther.data(), D3D11_DEFAULT_SAMPLE_MASK);
    DrawAt(2, {});

    // Bound by hand and not through Bind, with its viewport on pixel 3. It never maps the constant
    // buffer, so its draw reads what the immediate context last wrote there, the default sources
    // of pixel 2.
    const auto deferred = CreateDeferredContext();
    ID3D11RenderTargetView* const target = m_views.back().Get();
    ID3D11Buffer* const constants = m_constants.Get();
    const D3D11_VIEWPORT pixel{3, 0, 1, 1, 0, 1};
    deferred->OMSetRenderTargets(1, &target, nullptr);
    deferred->RSSetViewports(1, &pixel);
    deferred->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    deferred->VSSetShader(m_vertexShader.Get(), nullptr, 0);
    deferred->PSSetShader(m_pixelShader.Get(), nullptr, 0);
    deferred->PSSetConstantBuffers(0, 1, &constants);
    // Differs from the factor that the immediate context holds at this point, so a factor leaking
    // in either direction would change pixel 3 or 4.
    deferred->OMSetBlendState(byFactor.Get(), kBlendFactor.data(), D3D11_DEFAULT_SAMPLE_MASK);
    deferred->Draw(3, 0);
    AppRef<ID3D11CommandList> list;
    ASSERT_OK(deferred->FinishCommandList(FALSE, list.Put()));
    // TRUE restores the immediate context's state afterwards, so the next draw needs no bindings
    // and should again use kOther.
    Context()->ExecuteCommandList(list.Get(), TRUE);
    DrawAt(4, {});
    // Submits the work so far. The blend factor is not set again, so pixel 5 shows whether it
    // carries over into the next submission.
    Context()->Flush();
    DrawAt(5, {});
    // The factor given here must have no effect: the default state has blending off, so pixel 6
    // takes the source unchanged.
    Context()->OMSetBlendState(nullptr, kOther.data(), D3D11_DEFAULT_SAMPLE_MASK);
    DrawAt(6, {});

    EXPECT_THAT(ReadBack<Rgba>(row.Get()),
                testing::ElementsAre(blended(kBlendFactor), kSource, blended(kOther), blended(kBlendFactor),
                                     blended(kOther), blended(kOther), kSource));
}

// Four samples a pixel, resolved: alpha to coverage and the sample mask choose how many take the source.
TEST_P(Blending, AlphaToCoverageAndTheSampleMaskChooseTheSamples) {
    constexpr UINT kSamples = 4;
    // The average that a resolve gives: with 3 of 4 samples covered, three quarters of the source
    // and one quarter of the destination.
    const auto resolved = [](Rgba source, float covered) {
        return source * Splat(covered / kSamples) + kDestination * Splat((kSamples - covered) / kSamples);
    };
    // Blending is off and the channels are all written, so a covered sample simply takes the
    // source.
    const D3D11_BLEND_DESC1 none = OnFirstTarget({.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL});
    D3D11_BLEND_DESC1 toCoverage = none;
    toCoverage.AlphaToCoverageEnable = TRUE;
    const Rgba opaque = WithAlpha(kSource, 1), half = WithAlpha(kSource, 0.5f), clear = WithAlpha(kSource, 0);
    // Bit n of the mask admits sample n: 0x1 admits one sample and 0x6 two, while 0xFFFFFFF0 has
    // its low four bits clear and admits none. Under alpha to coverage, an alpha of 0.5 covers two
    // of the four samples. The transparent colour drawn without it still covers the pixel, since
    // alpha then has no say in coverage.
    const struct {
        Case drawn;
        Rgba expected;
    } rows[] = {
        {{toCoverage, {opaque}}, opaque},
        {{toCoverage, {half}}, resolved(half, 2)},
        {{toCoverage, {clear}}, kDestination},
        {{none, {clear}}, clear},
        {{none, {opaque}, 0x1}, resolved(opaque, 1)},
        {{none, {opaque}, 0x6}, resolved(opaque, 2)},
        {{none, {opaque}, 0xFFFFFFF0}, kDestination},
        {{toCoverage, {opaque}, 0x7}, resolved(opaque, 3)},
    };
    std::vector<Case> cases;
    for (const auto& row : rows)
        cases.push_back(row.drawn);

    for (Way way : kWays) {
        const std::vector<Rgba> pixels = DrawCases(cases, way, kSamples);
        ASSERT_EQ(pixels.size(), std::size(rows));
        for (size_t i = 0; i < pixels.size(); ++i)
            EXPECT_EQ(pixels[i], rows[i].expected) << "case " << i << ", " << NameOf(way);
    }
}

TEST_P(Blending, EveryLogicOperationCombinesTheBitsOfAnIntegerTarget) {
    D3D11_FEATURE_DATA_D3D11_OPTIONS options{};
    ASSERT_OK(Device()->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS, &options, sizeof options));
    // Logic operations are optional in Direct3D 11. A device without them fails the test here and
    // does not skip it.
    ASSERT_TRUE(options.OutputMergerLogicOp);

    const std::vector<IntegerCase> cases = IntegerTargetCases();
    const UINT width = UINT(cases.size());
    // Logic operations need an integer target, so this test makes its own row and does not use
    // BindDestinationRows.
    const auto row = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_UINT, width, 1, D3D11_BIND_RENDER_TARGET));
    const auto view = CreateRTV(row.Get());
    // The local `view` is the owner here, and it lives to the end of the test. The list must be
    // filled before Prepare, which binds it.
    m_targets = {view.Get()};
    Prepare(kNumberPS);

    // The destination, drawn over the whole row without a blend state. The shader reads its number where the first
    // colour's red lies.
    const auto numberIn = [](UINT number) { return Sources{{std::bit_cast<float>(number)}}; };
    // Fills the constants and covers pixel 0. The draw below, with a viewport over the whole row,
    // uses the same constants for the rest.
    DrawAt(0, numberIn(kLogicDestination));
    const D3D11_VIEWPORT all{0, 0, FLOAT(width), 1, 0, 1};
    Context()->RSSetViewports(1, &all);
    Context()->Draw(3, 0);

    // Each operation has a pixel of its own that still holds kLogicDestination, so no result feeds
    // into the next.
    for (UINT x = 0; x < width; ++x) {
        // The newer form is required, as the older one would lose the operation.
        Context()->OMSetBlendState(CreateState(OnFirstTarget(cases[x].desc), Creation::Newer).Get(), nullptr,
                                   D3D11_DEFAULT_SAMPLE_MASK);
        DrawAt(x, numberIn(kLogicSource));
    }
    const std::vector<UINT> pixels = ReadBack(row.Get());
    ASSERT_EQ(pixels.size(), width);
    for (UINT x = 0; x < width; ++x)
        EXPECT_EQ(pixels[x], cases[x].expected) << cases[x].name << " " << cases[x].desc.LogicOp;
}

// One field changed gives another object, whose description reads back as given; the same description again, in
// either form, gives the same object. Without independent blending the targets after the first are of no account.
TEST_P(Blending, EachFieldOfADescriptionMakesAStateOfItsOwn) {
    // Independent blending is on, so that a change to target 7 counts as a difference.
    D3D11_BLEND_DESC1 base{.IndependentBlendEnable = TRUE};
    for (D3D11_RENDER_TARGET_BLEND_DESC1& target : base.RenderTarget)
        target = ToD3D11(kEquations[0].desc);
    using Target = D3D11_RENDER_TARGET_BLEND_DESC1;
    // A new value must differ from the one in kEquations[0]. If it were equal, the description
    // would match the base, the device would give the first object again, and the test would fail.
    const std::pair<const char*, void (*)(Target&)> kTargetChanges[] = {
        {"BlendEnable", [](Target& t) { t.BlendEnable = FALSE; }},
        {"LogicOpEnable", [](Target& t) { t.LogicOpEnable = TRUE; }},
        {"SrcBlend", [](Target& t) { t.SrcBlend = D3D11_BLEND_DEST_ALPHA; }},
        {"DestBlend", [](Target& t) { t.DestBlend = D3D11_BLEND_DEST_ALPHA; }},
        {"BlendOp", [](Target& t) { t.BlendOp = D3D11_BLEND_OP_MAX; }},
        {"SrcBlendAlpha", [](Target& t) { t.SrcBlendAlpha = D3D11_BLEND_DEST_ALPHA; }},
        {"DestBlendAlpha", [](Target& t) { t.DestBlendAlpha = D3D11_BLEND_DEST_ALPHA; }},
        {"BlendOpAlpha", [](Target& t) { t.BlendOpAlpha = D3D11_BLEND_OP_MAX; }},
        {"LogicOp", [](Target& t) { t.LogicOp = D3D11_LOGIC_OP_XOR; }},
        {"RenderTargetWriteMask", [](Target& t) { t.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_BLUE; }},
    };
    // Holds 22 descriptions in the end: two with a field of the whole state changed, and ten field
    // changes on each of two targets.
    std::vector<std::pair<std::string, D3D11_BLEND_DESC1>> changed;
    // emplace_back gives a reference to the new element, which is used within the statement,
    // before a further insertion can move it.
    changed.emplace_back("AlphaToCoverageEnable", base).second.AlphaToCoverageEnable = TRUE;
    changed.emplace_back("IndependentBlendEnable", base).second.IndependentBlendEnable = FALSE;
    // The first and the last of the eight targets, so a comparison that stops short of the end is
    // noticed.
    for (UINT target : {0u, 7u}) {
        for (const auto& [name, change] : kTargetChanges)
            change(changed.emplace_back(name + (" of target " + std::to_string(target)), base)
                       .second.RenderTarget[target]);
    }

    // Held to the end of the test, so that the creations that follow have a living object to be
    // matched with.
    const auto first = Create<ID3D11BlendState1>(&ID3D11Device1::CreateBlendState1, &base);
    EXPECT_EQ(Create<ID3D11BlendState1>(&ID3D11Device1::CreateBlendState1, &base), first);
    EXPECT_EQ(CreateState(base, Creation::Older).Get(), static_cast<ID3D11BlendState*>(first.Get()))
        << "the older form has logic operations off, with NOOP";
    // Keeps the states alive while the list grows. Were one released, a later state could be given
    // its address and look like a duplicate.
    std::vector<AppRef<ID3D11BlendState1>> states = {first};
    for (const auto& [name, desc] : changed) {
        const auto state = Create<ID3D11BlendState1>(&ID3D11Device1::CreateBlendState1, &desc);
        // Compared with the earlier states as well as the first, so two different changes that
        // share an object are caught too.
        EXPECT_THAT(states, testing::Not(testing::Contains(state))) << name;
        states.push_back(state);
        D3D11_BLEND_DESC1 stored;
        state->GetDesc1(&stored);
        // Compares the whole structure. Where IndependentBlendEnable is FALSE the eight targets
        // are still equal, so that case does not depend on what becomes of targets that do not
        // count.
        EXPECT_EQ(std::memcmp(&stored, &desc, sizeof desc), 0) << name;
    }

    D3D11_BLEND_DESC1 shared = base;
    shared.IndependentBlendEnable = FALSE;
    const auto withoutIndependence = Create<ID3D11BlendState1>(&ID3D11Device1::CreateBlendState1, &shared);
    // The loop above makes the same change with independent blending on and expects a new object;
    // here, with it off, the existing one has to come back.
    shared.RenderTarget[7].SrcBlend = D3D11_BLEND_DEST_ALPHA;
    EXPECT_EQ(Create<ID3D11BlendState1>(&ID3D11Device1::CreateBlendState1, &shared), withoutIndependence);
}

} // namespace
