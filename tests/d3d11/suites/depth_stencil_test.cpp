// Depth-stencil and rasterizer states as a program sees them: which pixels a draw leaves, the depth and stencil values
// that it stores, and which states the device hands out for which descriptions.

#include "d3d11/d3d11_fixture.h"
#include "support/depth_stencil_rules.h"
#include "support/shaders.h"

namespace {

using namespace depth_stencil_rules;
using hlsl::float4;

// Returns the uint from constant buffer slot 0 unchanged. Into the R32_UINT colour target it lands
// as an exact integer, so the tests can compare painted pixels with EXPECT_EQ.
const hlsl::Shader kNumberPS =
    hlsl::PixelShader("depthStencil11.numberPS", [](hlsl::ConstantBuffer<hlsl::uint, 0> number) { return number; });

// Draws rectangles into a colour target, which holds the number of the draw that last wrote each pixel, and a
// depth-stencil target.
class DepthStencil11 : public D3D11Test {
protected:
    // Holds references to the textures and their views, so a test can bind several sets one after
    // another and read them back later. Without a depth format, `depth` and `depthView` stay null.
    struct Targets {
        AppRef<ID3D11Texture2D> colour, depth;
        AppRef<ID3D11RenderTargetView> colourView;
        AppRef<ID3D11DepthStencilView> depthView;
        UINT width, height;
    };

    // Bound, with a viewport over them and no scissor. DXGI_FORMAT_UNKNOWN leaves the depth target out.
    Targets BindTargets(UINT width, UINT height, DXGI_FORMAT depthFormat = DXGI_FORMAT_UNKNOWN) {
        // Only `colour`, the first member, is initialised here; the views and the size are filled
        // in below.
        Targets targets{CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_UINT, width, height, D3D11_BIND_RENDER_TARGET))};
        targets.colourView = CreateRTV(targets.colour.Get());
        targets.width = width;
        targets.height = height;
        if (depthFormat != DXGI_FORMAT_UNKNOWN) {
            targets.depth = CreateTexture(Texture2DDesc11(depthFormat, width, height, D3D11_BIND_DEPTH_STENCIL));
            targets.depthView = CreateDSV(targets.depth.Get());
        }
        ID3D11RenderTargetView* const views[] = {targets.colourView.Get()};
        // A null depth view takes off whatever depth target an earlier call bound.
        Ctx()->OMSetRenderTargets(1, views, targets.depthView.Get());
        // The depth range 0 to 1 stores clip-space depth as it comes. A test that needs another
        // viewport has to set it after BindTargets, because this call replaces it.
        SetViewport({0, 0, FLOAT(width), FLOAT(height), 0, 1});
        return targets;
    }

    // RSSetViewports drops the viewports that a call does not name, so after this only viewport 0
    // is left. The test of a viewport array calls the context itself.
    void SetViewport(const D3D11_VIEWPORT& viewport) { Ctx()->RSSetViewports(1, &viewport); }

    // The context keeps its own reference to a bound state, so callers may let theirs go once
    // OMSetDepthStencilState has it.
    AppRef<ID3D11DepthStencilState> DepthState(const D3D11_DEPTH_STENCIL_DESC& desc) {
        return Create<ID3D11DepthStencilState>(&ID3D11Device::CreateDepthStencilState, &desc);
    }
    static D3D11_DEPTH_STENCIL_DESC DepthTest(D3D11_COMPARISON_FUNC function,
                                              D3D11_DEPTH_WRITE_MASK write = D3D11_DEPTH_WRITE_MASK_ALL) {
        // The fields left out become zero, which turns stencil off. Zero is no valid stencil
        // operation or comparison, so a caller that enables stencil must fill in the masks and
        // both faces, as StoreColumn does.
        return {TRUE, write, function};
    }

    // Direct3D's default state but for the culling.
    static D3D11_RASTERIZER_DESC Rasterizer(D3D11_CULL_MODE cull = D3D11_CULL_NONE) {
        // The zeros stand for DepthBias, DepthBiasClamp and SlopeScaledDepthBias, and the TRUE for
        // DepthClipEnable. The fields left out become FALSE: no scissor, no multisampling and no
        // antialiased lines. Culling is off by default, so a rectangle is drawn whichever way it
        // faces.
        return {D3D11_FILL_SOLID, cull, FALSE, 0, 0, 0, TRUE};
    }
    void SetRasterizer(const D3D11_RASTERIZER_DESC& desc) {
        // States pile up in `m_rasterizers` until the fixture goes, so a state outlives the
        // commands that were recorded with it. `desc` is read during the call only, and callers
        // change and reuse theirs.
        m_rasterizers.push_back(Create<ID3D11RasterizerState>(&ID3D11Device::CreateRasterizerState, &desc));
        Ctx()->RSSetState(m_rasterizers.back().Get());
    }

    // Triangles in clip space, painting `number`, with the states that are set, and the pixel shader given or the
    // number painter.
    void Draw(const std::vector<float4>& vertices, UINT number = 1, ID3D11PixelShader* pixelShader = nullptr) {
        // The first draw creates the layout and both shaders, and later draws reuse them. They
        // belong to the device and not to a context, so the immediate and the deferred run share
        // them.
        if (!m_vertexShader) {
            // The members left out are zero: input slot 0, byte offset 0 and one element per
            // vertex.
            const D3D11_INPUT_ELEMENT_DESC element{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT};
            // The same bytecode serves the layout and the vertex shader, since CreateInputLayout
            // checks the elements against the shader's input signature.
            const auto vs = shaders::kPositionVS.DXBC();
            m_layout =
                Create<ID3D11InputLayout>(&ID3D11Device::CreateInputLayout, &element, 1u, vs.data(), SIZE_T(vs.size()));
            m_vertexShader = CreateShader(&ID3D11Device::CreateVertexShader, vs);
            m_pixelShader = CreateShader(&ID3D11Device::CreatePixelShader, kNumberPS.DXBC());
        }
        // Direct3D 11 wants constant buffers in multiples of 16 bytes, hence four UINTs. The
        // number comes first and the other three are zero.
        const std::array<UINT, 4> constants{number};
        const D3D11_SUBRESOURCE_DATA vertexData{vertices.data()}, constantData{constants.data()};
        const D3D11_BUFFER_DESC vertexDesc =
                                    BufferDesc11(UINT(vertices.size() * sizeof(float4)), D3D11_BIND_VERTEX_BUFFER),
                                constantDesc = BufferDesc11(sizeof constants, D3D11_BIND_CONSTANT_BUFFER);
        // Each draw gets buffers of its own, so a later draw cannot change the number or the
        // vertices of one that is recorded but has not run. The raw pointer stays good when the
        // next emplace_back moves the vector's elements, because the buffer itself does not move.
        ID3D11Buffer* vertexBuffer =
            m_buffers.emplace_back(Create<ID3D11Buffer>(&ID3D11Device::CreateBuffer, &vertexDesc, &vertexData)).Get();
        ID3D11Buffer* constantBuffer =
            m_buffers.emplace_back(Create<ID3D11Buffer>(&ID3D11Device::CreateBuffer, &constantDesc, &constantData))
                .Get();
        const UINT stride = sizeof(float4), offset = 0;
        // Everything that this draw reads is bound anew, as a new deferred context starts with the
        // default state and ClearState wipes it in some tests. Geometry shader, rasterizer,
        // depth-stencil state, viewport and targets are left alone: those are what the tests set
        // before they call Draw.
        Ctx()->IASetInputLayout(m_layout.Get());
        Ctx()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        Ctx()->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
        Ctx()->VSSetShader(m_vertexShader.Get(), nullptr, 0);
        Ctx()->PSSetShader(pixelShader ? pixelShader : m_pixelShader.Get(), nullptr, 0);
        // Bound also for a pixel shader that the caller passes, which is free to ignore slot 0.
        Ctx()->PSSetConstantBuffers(0, 1, &constantBuffer);
        Ctx()->Draw(UINT(vertices.size()), 0);
    }

    // Writes depth and stencil of one column.
    void StoreColumn(const Targets& targets, UINT x, float depth, UINT8 stencil) {
        // ALWAYS with a full write mask makes the depth land whatever the column held before.
        D3D11_DEPTH_STENCIL_DESC desc = DepthTest(D3D11_COMPARISON_ALWAYS);
        desc.StencilEnable = TRUE;
        desc.StencilReadMask = desc.StencilWriteMask = 0xFF;
        // REPLACE in all three places and on both faces stores the reference whatever the tests'
        // outcome and whichever way the rectangle faces.
        desc.FrontFace = desc.BackFace = {D3D11_STENCIL_OP_REPLACE, D3D11_STENCIL_OP_REPLACE, D3D11_STENCIL_OP_REPLACE,
                                          D3D11_COMPARISON_ALWAYS};
        const AppRef<ID3D11DepthStencilState> state = DepthState(desc);
        Ctx()->OMSetDepthStencilState(state.Get(), stencil);
        // With MinDepth equal to MaxDepth the rectangle's own depth drops out: for a depth of
        // 0.25, the 0.5 of clip space lands at 0.25 + 0.5 * 0 = 0.25. This viewport and the state
        // above stay bound, so the caller must set its own before it draws.
        SetViewport({FLOAT(x), 0, 1, FLOAT(targets.height), depth, depth});
        // Number 0 leaves the column looking unpainted, so a later ReadColour shows only what the
        // tested draws painted.
        Draw(Rectangle(0.5f), 0);
    }

    // Turns the texels into depths from 0 to 1, one per pixel and row after row, whatever the
    // format. The result is in double, which holds 16-bit, 24-bit and float depths finely enough
    // to subtract two of them and compare the difference with a step of the format.
    std::vector<double> ReadDepth(ID3D11Texture2D* texture, const DepthFormat& format) {
        // In a deferred run the texture has not been drawn to until the command list is executed.
        Finish();
        std::vector<double> depths;
        if (format.unormBits == 16) {
            // UNORM maps the largest integer to 1, so the divisor is 65535 and not 65536: a stored
            // 16384 reads as about 0.250004.
            for (uint16_t value : ReadBack<uint16_t>(texture))
                depths.push_back(value / 65535.0);
        } else if (format.unormBits == 24) {
            // The depth is in the low 24 bits, and the mask takes off the stencil above it:
            // 0x05800000 gives 0x800000 / 0xFFFFFF, just over 0.5.
            for (uint32_t value : ReadBack<uint32_t>(texture))
                depths.push_back((value & 0xFFFFFF) / double(0xFFFFFF));
        } else if (format.format == DXGI_FORMAT_D32_FLOAT) {
            for (float value : ReadBack<float>(texture))
                depths.push_back(value);
        } else {
            const std::vector<float> words = ReadBack<float>(texture); // depth, then stencil and 24 unused bits
            // Each texel is two words, so the even ones are the depths. The odd ones are stencil
            // bits that mean nothing as floats and are skipped.
            for (size_t i = 0; i < words.size(); i += 2)
                depths.push_back(words[i]);
        }
        return depths;
    }

    // Of a D24S8 target, whose stencil is the top byte of each texel, or a D32S8 one, whose stencil follows the depth.
    std::vector<uint8_t> ReadStencil(ID3D11Texture2D* texture, DXGI_FORMAT format) {
        Finish();
        std::vector<uint8_t> values;
        const std::vector<uint32_t> words = ReadBack<uint32_t>(texture);
        if (format == DXGI_FORMAT_D24_UNORM_S8_UINT) {
            // 0x05800000 gives 5.
            for (uint32_t value : words)
                values.push_back(uint8_t(value >> 24));
        } else {
            // Starts at the second word and steps by two, past the depths. The cast keeps the low
            // byte, where the stencil is, and drops the unused bits above.
            for (size_t i = 1; i < words.size(); i += 2)
                values.push_back(uint8_t(words[i]));
        }
        return values;
    }

    // The context that draws: the immediate one, or a deferred one whose commands run as a command list before
    // anything is read back.
    ID3D11DeviceContext* Ctx() { return m_deferred ? static_cast<ID3D11DeviceContext*>(m_deferred.Get()) : Context(); }

    // Runs the scenario twice, first on the immediate context and then on a new deferred one. The
    // scenario must draw through Ctx() and read through ReadColour, ReadDepth or ReadStencil,
    // which submit what was recorded. Shaders, buffers and rasterizer states that the fixture
    // holds carry over from the first run to the second.
    template <class Scenario>
    void ForEachContext(const Scenario& scenario) {
        for (const bool deferred : {false, true}) {
            SCOPED_TRACE(deferred ? "drawn by a deferred context" : "drawn by the immediate context");
            // Ctx() and Finish both go by this member, so setting it switches all the helpers at
            // once.
            m_deferred = deferred ? CreateDeferredContext() : nullptr;
            scenario();
            // Back to the immediate context, so nothing after the loop records into a context that
            // nobody submits.
            m_deferred = nullptr;
        }
    }

    // Gives one number per pixel, row after row; 0 means that no numbered draw reached the pixel.
    std::vector<uint32_t> ReadColour(const Targets& targets) {
        Finish();
        return ReadBack(targets.colour.Get());
    }

private:
    // Runs what the deferred context has recorded so far. Tests read several textures in a row,
    // and the calls after the first submit an empty list, which changes nothing.
    void Finish() {
        if (!m_deferred)
            return;
        AppRef<ID3D11CommandList> list;
        // FALSE lets the deferred context fall back to the default state. Targets, viewport and
        // states set before a read are therefore gone after it, and a test that goes on drawing
        // must bind them again.
        ASSERT_OK(m_deferred->FinishCommandList(FALSE, list.Put()));
        // FALSE leaves the immediate context with the default state afterwards, which is enough
        // here as only reads follow.
        Context()->ExecuteCommandList(list.Get(), FALSE);
    }

    // Null while the immediate context draws.
    AppRef<ID3D11DeviceContext4> m_deferred;
    AppRef<ID3D11InputLayout> m_layout;
    AppRef<ID3D11VertexShader> m_vertexShader;
    AppRef<ID3D11PixelShader> m_pixelShader;
    // Grows by two with each draw and is emptied only with the fixture, so the buffers of recorded
    // draws stay alive until they run.
    std::vector<AppRef<ID3D11Buffer>> m_buffers;
    std::vector<AppRef<ID3D11RasterizerState>> m_rasterizers;
};

INSTANTIATE_D3D11_TEST_SUITE(DepthStencil11);

// Each row draws a rectangle over the viewport twice, with and without its bias, and compares the depths pixel by
// pixel.
TEST_P(DepthStencil11, DepthBiasMovesDepthByDirect3DsUnitOnEveryDepthFormat) {
    ForEachContext([&] {
        constexpr UINT kWidth = 8;
        const AppRef<ID3D11DepthStencilState> always = DepthState(DepthTest(D3D11_COMPARISON_ALWAYS));
        // Keeps both sets of targets next to their row, as the reading starts only after the last
        // row is drawn.
        struct Drawn {
            BiasCase row;
            Targets biased, plain;
        };
        std::vector<Drawn> drawn;
        // The first loop only draws. In a deferred run all rows thus go into one command list,
        // which the first ReadDepth below submits, with targets of different formats following
        // each other in it.
        for (const BiasCase& row : kBiasCases) {
            Drawn& pair = drawn.emplace_back(Drawn{row});
            pair.plain = BindTargets(kWidth, 1, row.format.format);
            Ctx()->OMSetDepthStencilState(always.Get(), 0);
            // The same description serves both draws, so the two differ in the three bias fields
            // and in nothing else.
            D3D11_RASTERIZER_DESC desc = Rasterizer();
            SetRasterizer(desc);
            Draw(Rectangle(row.depth, row.tilt));

            pair.biased = BindTargets(kWidth, 1, row.format.format);
            // These three must change together with a new SetRasterizer call, since a state object
            // that exists already does not follow its description.
            desc.DepthBias = row.bias;
            desc.SlopeScaledDepthBias = row.slopeScale;
            desc.DepthBiasClamp = row.clamp;
            SetRasterizer(desc);
            Draw(Rectangle(row.depth, row.tilt));
        }

        for (const Drawn& pair : drawn) {
            SCOPED_TRACE(testing::PrintToString(pair.row));
            const std::vector<double> biased = ReadDepth(pair.biased.depth.Get(), pair.row.format),
                                      plain = ReadDepth(pair.plain.depth.Get(), pair.row.format);
            // A tilted rectangle has another depth in each pixel. Subtracting the plain draw
            // cancels that, and what remains should be the same bias across the whole row.
            std::vector<double> moved;
            for (UINT x = 0; x < kWidth; ++x)
                moved.push_back(biased[x] - plain[x]);
            // A float format gets coarser as depth grows, so the step is taken at the row's depth
            // plus the size of its tilt. The absolute value keeps a rectangle that tilts the other
            // way from getting a tighter limit.
            const double step = StepAt(pair.row.format, pair.row.depth + std::fabs(pair.row.tilt));
            // Both depths were rounded to the format before they were subtracted, and the two
            // steps of tolerance leave room for that.
            EXPECT_THAT(moved, testing::Each(testing::DoubleNear(ExpectedBias(pair.row, kWidth), 2 * step)))
                << "in steps of the format: " << moved[0] / step;
        }
    });
}

// In one pass, each draw's bias differs from the one before in one field only, and each column shows its own.
TEST_P(DepthStencil11, EachDrawInAPassHasTheDepthBiasOfItsState) {
    ForEachContext([&] {
        // One column for each row of the sequence.
        constexpr auto kWidth = UINT(std::size(kBiasSequence));
        const AppRef<ID3D11DepthStencilState> always = DepthState(DepthTest(D3D11_COMPARISON_ALWAYS));
        std::vector<Targets> targets;
        // The order matters below: `targets[0]` is the biased set and `targets[1]` the plain one.
        for (const bool biased : {true, false}) {
            targets.push_back(BindTargets(kWidth, 1, kD16.format));
            Ctx()->OMSetDepthStencilState(always.Get(), 0);
            // Targets, viewport and depth-stencil state stay bound over the whole loop. Between
            // two draws only the rasterizer state changes, besides the vertices and the number
            // that Draw binds, so a bias that is not updated shows up in the next column.
            for (UINT x = 0; x < kWidth; ++x) {
                const BiasCase& row = kBiasSequence[x];
                D3D11_RASTERIZER_DESC desc = Rasterizer();
                if (biased) {
                    desc.DepthBias = row.bias;
                    desc.SlopeScaledDepthBias = row.slopeScale;
                    desc.DepthBiasClamp = row.clamp;
                }
                SetRasterizer(desc);
                // Clip space is 2 wide and starts at -1. With four columns, column 1 would run
                // from 2 * 1 / 4 - 1 = -0.5 to 0. The edges fall between pixels, so each rectangle
                // covers the centres of its own column only.
                const float left = 2.0f * x / kWidth - 1;
                Draw(Rectangle(row.depth, row.tilt, true, left, left + 2.0f / kWidth));
            }
        }
        const std::vector<double> biased = ReadDepth(targets[0].depth.Get(), kD16),
                                  plain = ReadDepth(targets[1].depth.Get(), kD16);
        for (UINT x = 0; x < kWidth; ++x) {
            const BiasCase& row = kBiasSequence[x];
            // Compares each column with its own row, so a bias that came one draw late fails here
            // even though it is a valid bias of the sequence.
            EXPECT_NEAR(biased[x] - plain[x], ExpectedBias(row, kWidth), 2 * StepAt(row.format, row.depth)) << row;
        }
    });
}

// A rasterizer state is set once, and depth targets of each format follow it: the bias reaches each draw in the unit
// of the target that it draws into.
TEST_P(DepthStencil11, OneRasterizerStateBiasesEachDepthFormatThatFollowsItByItsUnit) {
    ForEachContext([&] {
        constexpr UINT kWidth = 4;
        constexpr float kDepth = 0.25f;
        constexpr INT kBias = 1000;
        // D24 comes first, between other formats and last. A unit that stuck from the target
        // before would show when the format returns as well as when it first changes.
        constexpr std::array kFormats{kD24, kD32, kD16, kD24, kD32S8, kD24};
        const AppRef<ID3D11DepthStencilState> always = DepthState(DepthTest(D3D11_COMPARISON_ALWAYS));
        Ctx()->OMSetDepthStencilState(always.Get(), 0);
        std::vector<Targets> plain, biased;
        // No rasterizer state has been set yet, so these draws have the default one, which has no
        // bias. The loop has to stay ahead of SetRasterizer.
        for (const DepthFormat& format : kFormats) {
            plain.push_back(BindTargets(kWidth, 1, format.format));
            Draw(Rectangle(kDepth));
        }
        D3D11_RASTERIZER_DESC desc = Rasterizer();
        desc.DepthBias = kBias;
        // Set once and not again in the loop. BindTargets and Draw do not touch the rasterizer
        // state, so from here on only the depth target changes the unit.
        SetRasterizer(desc);
        for (const DepthFormat& format : kFormats) {
            biased.push_back(BindTargets(kWidth, 1, format.format));
            Draw(Rectangle(kDepth));
        }

        for (size_t i = 0; i < kFormats.size(); ++i) {
            // The same bias of 1000 is a different distance in each format. On D16 a unit is 1 /
            // 65535, which makes about 0.0153, and on D24 about 0.00006. On a float format the
            // unit is 2^(e - 23), with e the exponent of the largest depth: 0.25 is 2^-2, so 1000
            // * 2^-25 is about 0.00003.
            const BiasCase row{kFormats[i], kDepth, 0, kBias, 0, 0};
            SCOPED_TRACE(testing::PrintToString(row));
            const std::vector<double> moved = ReadDepth(biased[i].depth.Get(), row.format),
                                      unmoved = ReadDepth(plain[i].depth.Get(), row.format);
            const double step = StepAt(row.format, kDepth);
            for (UINT x = 0; x < kWidth; ++x)
                EXPECT_NEAR(moved[x] - unmoved[x], ExpectedBias(row, kWidth), 2 * step) << "at " << x;
        }
    });
}

// Each row draws at depth 0.5 over pixels that hold 0.25, 0.5 and 0.75, and paints its number where the test passes;
// on each depth format, and through a view that only reads depth.
TEST_P(DepthStencil11, EachDepthFunctionPassesAndWritesAsDirect3DSays) {
    ForEachContext([&] {
        constexpr std::array kStored{0.25f, 0.5f, 0.75f};
        constexpr float kIncoming = 0.5f;
        struct Row {
            D3D11_DEPTH_STENCIL_DESC desc;
            bool readOnlyView = false;
        };
        std::vector<Row> rows;
        // The comparison functions have the same values in Direct3D 11 and 12, so the cast keeps
        // their meaning. The same holds for the casts back when the expected result is worked out.
        for (D3D12_COMPARISON_FUNC function : kComparisons)
            rows.push_back({DepthTest(D3D11_COMPARISON_FUNC(function))});
        // Passes over the stored 0.25 and paints there, but the depth must still read 0.25.
        rows.push_back({DepthTest(D3D11_COMPARISON_GREATER, D3D11_DEPTH_WRITE_MASK_ZERO)});
        // Without the test nothing is written either.
        rows.push_back({{FALSE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_NEVER}});
        // The state allows writes and only the view forbids them. The draw still passes and paints
        // over 0.25 and 0.5, and no depth may change.
        rows.push_back({DepthTest(D3D11_COMPARISON_GREATER_EQUAL), true});

        for (const DepthFormat& format : kDepthFormats) {
            SCOPED_TRACE(format.name);
            // One line of pixels for each state, one column for each stored depth.
            const auto width = UINT(kStored.size()), height = UINT(rows.size());
            const Targets targets = BindTargets(width, height, format.format);
            // Read-only for depth alone. The view is over the same texture as the writable one, so
            // the row tests against the depths that StoreColumn put there.
            const D3D11_DEPTH_STENCIL_VIEW_DESC readOnlyDesc{format.format, D3D11_DSV_DIMENSION_TEXTURE2D,
                                                             D3D11_DSV_READ_ONLY_DEPTH};
            const AppRef<ID3D11DepthStencilView> readOnly = CreateDSV(targets.depth.Get(), &readOnlyDesc);
            SetRasterizer(Rasterizer());
            // Has to come before the rows, with the writable view bound. It leaves its viewport
            // and depth state behind, which the loop below replaces.
            for (UINT x = 0; x < width; ++x)
                StoreColumn(targets, x, kStored[x], 0);
            for (UINT y = 0; y < height; ++y) {
                const AppRef<ID3D11DepthStencilState> state = DepthState(rows[y].desc);
                ID3D11RenderTargetView* const views[] = {targets.colourView.Get()};
                // Bound again for each row, so that the row after a read-only one would get the
                // writable view back.
                Ctx()->OMSetRenderTargets(1, views, rows[y].readOnlyView ? readOnly.Get() : targets.depthView.Get());
                Ctx()->OMSetDepthStencilState(state.Get(), 0);
                // One pixel high and at line y, so each state acts on its own line and the lines
                // do not disturb each other.
                SetViewport({0, FLOAT(y), FLOAT(width), 1, 0, 1});
                // Counts from 1, because 0 stands for a pixel that was not painted.
                Draw(Rectangle(kIncoming), y + 1);
            }

            const std::vector<uint32_t> painted = ReadColour(targets);
            const std::vector<double> depths = ReadDepth(targets.depth.Get(), format);
            for (UINT y = 0; y < height; ++y) {
                const D3D11_DEPTH_STENCIL_DESC& row = rows[y].desc;
                for (UINT x = 0; x < width; ++x) {
                    // The incoming depth is the left operand: LESS asks whether 0.5 is less than
                    // the stored depth, which holds over 0.75 only. With the test disabled, each
                    // pixel passes.
                    const bool passes =
                        !row.DepthEnable || Passes(D3D12_COMPARISON_FUNC(row.DepthFunc), kIncoming, kStored[x]);
                    // Passing is not enough for a write: the test must also be enabled, the write
                    // mask must allow it and the view must be writable.
                    const bool writes = row.DepthEnable && passes && row.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL &&
                                        !rows[y].readOnlyView;
                    SCOPED_TRACE(testing::Message() << "function " << row.DepthFunc << ", enabled " << row.DepthEnable
                                                    << ", write mask " << row.DepthWriteMask << ", read-only view "
                                                    << rows[y].readOnlyView << ", stored " << kStored[x]);
                    EXPECT_EQ(painted[At(x, y, width)], passes ? y + 1 : 0);
                    const float expected = writes ? kIncoming : kStored[x];
                    // One step of tolerance, as UNORM formats cannot hold these depths exactly. On
                    // 16 bits, 0.25 * 65535 is 16383.75, which is stored as 16384.
                    EXPECT_NEAR(depths[At(x, y, width)], expected, StepAt(format, expected));
                }
            }
        }
    });
}

// Pixels hold stencil 0, 5 and 255, twice. One draw covers the first three with a rectangle that faces the viewer
// and the last three with one that faces away, and the two faces do different things. Each row puts one operation
// in one of the three places of the front face, and its neighbour in the list in the same place of the back face.
TEST_P(DepthStencil11, EachStencilOperationActsOnItsOwnFaceAndOutcome) {
    ForEachContext([&] {
        // Differs from the starting values 0, 5 and 255, so a REPLACE is told apart from a KEEP on
        // each of them.
        constexpr UINT8 kReference = 3;
        // The three places where a stencil operation can stand. Exactly one of them applies to a
        // pixel.
        enum class Outcome { StencilFails, DepthFails, Passes };
        struct Row {
            Outcome outcome;
            D3D11_STENCIL_OP front, back;
        };
        std::vector<Row> rows;
        for (Outcome outcome : {Outcome::StencilFails, Outcome::DepthFails, Outcome::Passes}) {
            // The back face takes the next operation in the list, and the modulo pairs the last
            // with the first. The two faces thus always differ, and swapping them would show.
            for (size_t i = 0; i < kStencilOps.size(); ++i)
                rows.push_back({outcome, D3D11_STENCIL_OP(kStencilOps[i]),
                                D3D11_STENCIL_OP(kStencilOps[(i + 1) % kStencilOps.size()])});
        }

        for (const DXGI_FORMAT format : {DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D32_FLOAT_S8X24_UINT}) {
            SCOPED_TRACE(testing::Message() << "format " << format);
            const UINT width = 2 * kStencilStarts.size(), height = UINT(rows.size());
            const Targets targets = BindTargets(width, height, format);
            SetRasterizer(Rasterizer());
            for (UINT x = 0; x < width; ++x)
                StoreColumn(targets, x, 0.5f, kStencilStarts[x % kStencilStarts.size()]);

            // In a target six pixels wide, clip space -1 to 0 is columns 0 to 2 and 0 to 1 is
            // columns 3 to 5. Both rectangles go out in one draw, so the device must choose the
            // operation by face and not by draw.
            std::vector<float4> faces = Rectangle(0.25f, 0, true, -1, 0), back = Rectangle(0.25f, 0, false, 0, 1);
            faces.insert(faces.end(), back.begin(), back.end());
            for (UINT y = 0; y < height; ++y) {
                const Row& row = rows[y];
                // The places that the row does not reach do something else.
                const auto face = [&](D3D11_STENCIL_OP op) {
                    // The places that must not act get INVERT, or ZERO where INVERT itself is
                    // tested. If KEEP is tested and the wrong place acts, a stored 5 becomes 250
                    // and the comparison fails.
                    const D3D11_STENCIL_OP other =
                        op == D3D11_STENCIL_OP_INVERT ? D3D11_STENCIL_OP_ZERO : D3D11_STENCIL_OP_INVERT;
                    // The members are the operations for a failed stencil test, a failed depth
                    // test and a full pass, and then the function. NEVER fails the stencil test,
                    // after which the depth test has no say.
                    return D3D11_DEPTH_STENCILOP_DESC{
                        row.outcome == Outcome::StencilFails ? op : other,
                        row.outcome == Outcome::DepthFails ? op : other, row.outcome == Outcome::Passes ? op : other,
                        row.outcome == Outcome::StencilFails ? D3D11_COMPARISON_NEVER : D3D11_COMPARISON_ALWAYS};
                };
                // NEVER lets the stencil test pass and the depth test fail, which picks the second
                // place. Depth writes are off, so only stencil changes.
                D3D11_DEPTH_STENCIL_DESC desc =
                    DepthTest(row.outcome == Outcome::DepthFails ? D3D11_COMPARISON_NEVER : D3D11_COMPARISON_ALWAYS,
                              D3D11_DEPTH_WRITE_MASK_ZERO);
                desc.StencilEnable = TRUE;
                desc.StencilReadMask = desc.StencilWriteMask = 0xFF;
                desc.FrontFace = face(row.front);
                desc.BackFace = face(row.back);
                const AppRef<ID3D11DepthStencilState> state = DepthState(desc);
                // One reference serves both faces.
                Ctx()->OMSetDepthStencilState(state.Get(), kReference);
                SetViewport({0, FLOAT(y), FLOAT(width), 1, 0, 1});
                Draw(faces, y + 1);
            }

            const std::vector<uint8_t> stencil = ReadStencil(targets.depth.Get(), format);
            const std::vector<uint32_t> painted = ReadColour(targets);
            for (UINT y = 0; y < height; ++y) {
                const Row& row = rows[y];
                for (UINT x = 0; x < width; ++x) {
                    const bool front = x < kStencilStarts.size();
                    const uint8_t start = kStencilStarts[x % kStencilStarts.size()];
                    const D3D11_STENCIL_OP op = front ? row.front : row.back;
                    // From 0 and 255 the saturating operations part from the wrapping ones:
                    // counting up from 255 gives 255 with INCR_SAT and 0 with INCR. The casts to
                    // int make a failure print numbers instead of characters.
                    EXPECT_EQ(int(stencil[At(x, y, width)]), int(Apply(D3D12_STENCIL_OP(op), start, kReference)))
                        << (front ? "front " : "back ") << op << " from " << int(start) << " where "
                        << (row.outcome == Outcome::StencilFails ? "the stencil test fails"
                            : row.outcome == Outcome::DepthFails ? "the depth test fails"
                                                                 : "both pass");
                    // A pixel that fails either test must not be painted, although its stencil
                    // value may have changed.
                    EXPECT_EQ(painted[At(x, y, width)], row.outcome == Outcome::Passes ? y + 1 : 0);
                }
            }
        }
    });
}

// Each row tests stencil values 0, 5 and 255 against the reference that OMSetDepthStencilState gives, through the read
// mask, and replaces the passing ones through the write mask.
TEST_P(DepthStencil11, StencilFunctionsCompareThroughTheReadMaskAndWriteThroughTheWriteMask) {
    ForEachContext([&] {
        struct Row {
            D3D11_COMPARISON_FUNC function;
            UINT8 reference, readMask, writeMask;
            bool readOnlyView = false;
        };
        std::vector<Row> rows;
        // With reference 5 and full masks, the stored 0, 5 and 255 lie below, at and above the
        // reference, so the functions can be told apart by which columns pass.
        for (D3D12_COMPARISON_FUNC function : kComparisons)
            rows.push_back({D3D11_COMPARISON_FUNC(function), 5, 0xFF, 0xFF});
        rows.push_back({D3D11_COMPARISON_EQUAL, 0x85, 0x0F, 0xFF});  // 5 and 255 match in their low bits
        rows.push_back({D3D11_COMPARISON_LESS, 0x04, 0xFC, 0xFF});   // 5 counts as 4, and is not above it
        rows.push_back({D3D11_COMPARISON_ALWAYS, 0xA6, 0xFF, 0x0F}); // only the low half of the reference lands
        rows.push_back({D3D11_COMPARISON_ALWAYS, 0xA6, 0xFF, 0x00});
        rows.push_back({D3D11_COMPARISON_GREATER, 0xA6, 0xFF, 0xFF, true}); // tests, and writes nothing

        for (const DXGI_FORMAT format : {DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D32_FLOAT_S8X24_UINT}) {
            SCOPED_TRACE(testing::Message() << "format " << format);
            const auto width = UINT(kStencilStarts.size()), height = UINT(rows.size());
            const Targets targets = BindTargets(width, height, format);
            // Read-only for stencil alone; the write mask of the row that uses it is still 0xFF,
            // so what keeps the values is the view.
            const D3D11_DEPTH_STENCIL_VIEW_DESC readOnlyDesc{format, D3D11_DSV_DIMENSION_TEXTURE2D,
                                                             D3D11_DSV_READ_ONLY_STENCIL};
            const AppRef<ID3D11DepthStencilView> readOnly = CreateDSV(targets.depth.Get(), &readOnlyDesc);
            SetRasterizer(Rasterizer());
            for (UINT x = 0; x < width; ++x)
                StoreColumn(targets, x, 1, kStencilStarts[x]);
            for (UINT y = 0; y < height; ++y) {
                const Row& row = rows[y];
                ID3D11RenderTargetView* const views[] = {targets.colourView.Get()};
                Ctx()->OMSetRenderTargets(1, views, row.readOnlyView ? readOnly.Get() : targets.depthView.Get());
                // The depth test is off and so counts as passed, which leaves the outcome to the
                // stencil test. Nothing is written to depth either, whatever the write mask says.
                D3D11_DEPTH_STENCIL_DESC desc{
                    FALSE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_ALWAYS, TRUE, row.readMask, row.writeMask};
                // Only a full pass replaces; a pixel that fails the stencil test keeps its value.
                // Both faces are alike, so the way the rectangle faces plays no part.
                desc.FrontFace = desc.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                                  D3D11_STENCIL_OP_REPLACE, row.function};
                const AppRef<ID3D11DepthStencilState> state = DepthState(desc);
                Ctx()->OMSetDepthStencilState(state.Get(), row.reference);
                SetViewport({0, FLOAT(y), FLOAT(width), 1, 0, 1});
                Draw(Rectangle(0.5f), y + 1);
            }

            const std::vector<uint8_t> stencil = ReadStencil(targets.depth.Get(), format);
            const std::vector<uint32_t> painted = ReadColour(targets);
            for (UINT y = 0; y < height; ++y) {
                const Row& row = rows[y];
                for (UINT x = 0; x < width; ++x) {
                    const uint8_t start = kStencilStarts[x];
                    // The mask applies to both sides, with the reference on the left. For LESS
                    // with reference 4 and mask 0xFC, the stored 0, 5 and 255 count as 0, 4 and
                    // 252, and only 4 < 252 holds.
                    const bool passes = Passes(D3D12_COMPARISON_FUNC(row.function),
                                               uint8_t(row.reference & row.readMask), uint8_t(start & row.readMask));
                    // Bits outside the write mask keep their old value. Reference 0xA6 through
                    // mask 0x0F turns 255 into 0xF0 | 0x06 = 0xF6, and 5 into 0x06.
                    const uint8_t written = uint8_t((start & ~row.writeMask) | (row.reference & row.writeMask));
                    SCOPED_TRACE(testing::Message()
                                 << "function " << row.function << ", reference " << int(row.reference) << ", masks "
                                 << int(row.readMask) << " and " << int(row.writeMask) << ", read-only view "
                                 << row.readOnlyView << ", stored " << int(start));
                    EXPECT_EQ(painted[At(x, y, width)], passes ? y + 1 : 0);
                    // Under the read-only view, reference 0xA6 is greater than 0 and 5, so those
                    // pixels are painted, yet their stencil must stay as it was.
                    EXPECT_EQ(int(stencil[At(x, y, width)]), int(passes && !row.readOnlyView ? written : start));
                }
            }
        }
    });
}

// Hands each triangle on as it came, which the device runs through its emulation of geometry shaders.
const hlsl::Shader kPassGS =
    hlsl::GeometryShader("depthStencil11.passGS", {.input = hlsl::Primitive::Triangle, .maxVertexCount = 3},
                         [](hlsl::InArray<float4, "SV_Position"> positions, hlsl::Out<float4, "SV_Position"> position,
                            hlsl::TriangleStream stream) {
                             for (hlsl::uint i = 0; i < 3; ++i) {
                                 // Append sends out the current value of `position`, so it has to
                                 // be assigned first. Going from 0 to 2 keeps the winding, on
                                 // which the culling depends.
                                 position = positions[i];
                                 stream.Append();
                             }
                         });

// One draw of a rectangle that faces the viewer over the left half of each row and one that faces away over the right;
// with and without a geometry shader between, which keeps the order of the vertices.
TEST_P(DepthStencil11, CullModeAndWindingDecideWhichFacesAreDrawn) {
    ForEachContext([&] {
        struct Row {
            D3D11_CULL_MODE cull;
            BOOL frontCounterClockwise;
        };
        std::vector<Row> rows;
        // Three cull modes by two windings make six states, each with a line of pixels of its own.
        for (D3D11_CULL_MODE cull : {D3D11_CULL_NONE, D3D11_CULL_FRONT, D3D11_CULL_BACK}) {
            for (BOOL counterClockwise : {FALSE, TRUE})
                rows.push_back({cull, counterClockwise});
        }
        const AppRef<ID3D11GeometryShader> passing = CreateShader(&ID3D11Device::CreateGeometryShader, kPassGS.DXBC());
        for (ID3D11GeometryShader* geometry : {static_cast<ID3D11GeometryShader*>(nullptr), passing.Get()}) {
            SCOPED_TRACE(geometry ? "with a geometry shader" : "without a geometry shader");
            constexpr UINT kWidth = 4;
            const auto height = UINT(rows.size());
            const Targets targets = BindTargets(kWidth, height);
            // Draw leaves the geometry shader stage alone, so what is set here holds for all the
            // rows below.
            Ctx()->GSSetShader(geometry, nullptr, 0);
            // Columns 0 and 1 get the rectangle that faces the viewer, columns 2 and 3 the one
            // that faces away.
            std::vector<float4> faces = Rectangle(0.5f, 0, true, -1, 0), away = Rectangle(0.5f, 0, false, 0, 1);
            faces.insert(faces.end(), away.begin(), away.end());
            for (UINT y = 0; y < height; ++y) {
                D3D11_RASTERIZER_DESC desc = Rasterizer(rows[y].cull);
                desc.FrontCounterClockwise = rows[y].frontCounterClockwise;
                SetRasterizer(desc);
                SetViewport({0, FLOAT(y), kWidth, 1, 0, 1});
                Draw(faces, y + 1);
            }
            // Otherwise the immediate context would keep the shader for whatever is drawn next.
            Ctx()->GSSetShader(nullptr, nullptr, 0);

            const std::vector<uint32_t> painted = ReadColour(targets);
            for (UINT y = 0; y < height; ++y) {
                const Row& row = rows[y];
                for (UINT x = 0; x < kWidth; ++x) {
                    // A face is in front when its winding is the one that the state names. The
                    // left half is clockwise: with FrontCounterClockwise FALSE it is the front,
                    // and with TRUE it is the back, which CULL_BACK then removes.
                    const bool clockwise = x < kWidth / 2, front = clockwise != bool(row.frontCounterClockwise);
                    const bool culled =
                        (row.cull == D3D11_CULL_FRONT && front) || (row.cull == D3D11_CULL_BACK && !front);
                    EXPECT_EQ(painted[At(x, y, kWidth)], culled ? 0 : y + 1)
                        << "cull " << row.cull << ", front counter-clockwise " << row.frontCounterClockwise << ", "
                        << (clockwise ? "clockwise" : "counter-clockwise");
                }
            }
        }
    });
}

// Without a rasterizer state, Direct3D culls the back faces, also when one was set before and RSSetState or ClearState
// took it away.
TEST_P(DepthStencil11, TheDefaultStateCullsBackFaces) {
    ForEachContext([&] {
        for (const bool clearState : {false, true}) {
            SCOPED_TRACE(clearState ? "after ClearState" : "after RSSetState(nullptr)");
            // Puts a state in place that does not cull, so that there is something to take away.
            // If it stayed in force, both pixels would be painted.
            SetRasterizer(Rasterizer(D3D11_CULL_NONE));
            if (clearState)
                Ctx()->ClearState();
            else
                Ctx()->RSSetState(nullptr);
            // Has to follow ClearState, which also unbinds the targets and the viewport.
            const Targets targets = BindTargets(2, 1);
            std::vector<float4> faces = Rectangle(0.5f, 0, true, -1, 0), away = Rectangle(0.5f, 0, false, 0, 1);
            faces.insert(faces.end(), away.begin(), away.end());
            Draw(faces);
            // The left pixel faces the viewer and is painted with Draw's default number 1; the
            // right one faces away and is culled.
            EXPECT_THAT(ReadColour(targets), testing::ElementsAre(1, 0));
        }
    });
}

// Without a depth-stencil state, Direct3D tests depth with LESS and writes it, also after ClearState. Pixels hold 0.25,
// 0.5 and 0.75.
TEST_P(DepthStencil11, TheDefaultDepthStencilStateTestsLessAndWrites) {
    ForEachContext([&] {
        for (const bool clearState : {false, true}) {
            SCOPED_TRACE(clearState ? "after ClearState" : "after OMSetDepthStencilState(nullptr)");
            constexpr std::array kStored{0.25f, 0.5f, 0.75f};
            const Targets targets = BindTargets(3, 1, DXGI_FORMAT_D32_FLOAT);
            SetRasterizer(Rasterizer());
            // Leaves a state bound that passes always, so the null or the ClearState below must
            // really bring the default back.
            for (UINT x = 0; x < kStored.size(); ++x)
                StoreColumn(targets, x, kStored[x], 0);
            // ClearState takes the targets away too, so they are bound again. The viewport is set
            // below for both cases, since StoreColumn has changed it as well.
            if (clearState) {
                Ctx()->ClearState();
                ID3D11RenderTargetView* const views[] = {targets.colourView.Get()};
                Ctx()->OMSetRenderTargets(1, views, targets.depthView.Get());
            } else {
                Ctx()->OMSetDepthStencilState(nullptr, 0);
            }
            SetViewport({0, 0, 3, 1, 0, 1});
            Draw(Rectangle(0.5f));
            // 0.5 is not less than 0.25, nor than the equal 0.5, so only the pixel with 0.75 is
            // painted.
            EXPECT_THAT(ReadColour(targets), testing::ElementsAre(0, 0, 1));
            // A float target holds these values exactly, so no tolerance is needed.
            EXPECT_THAT(ReadDepth(targets.depth.Get(), kD32), testing::ElementsAre(0.25, 0.5, 0.5));
        }
    });
}

// A triangle filled covers the pixels whose centres lie inside; drawn as wireframe, only those that its edges cross.
TEST_P(DepthStencil11, WireframeDrawsTheEdgesOnly) {
    ForEachContext([&] {
        constexpr UINT kSize = 16;
        const std::vector<float4> triangle{{-0.9f, 0.9f, 0.5f, 1}, {0.9f, 0.9f, 0.5f, 1}, {-0.9f, -0.9f, 0.5f, 1}};
        std::vector<std::vector<uint32_t>> painted;
        for (D3D11_FILL_MODE fill : {D3D11_FILL_SOLID, D3D11_FILL_WIREFRAME}) {
            const Targets targets = BindTargets(kSize, kSize);
            D3D11_RASTERIZER_DESC desc = Rasterizer();
            desc.FillMode = fill;
            SetRasterizer(desc);
            Draw(triangle);
            painted.push_back(ReadColour(targets));
        }
        const std::vector<uint32_t>&solid = painted[0], &wireframe = painted[1];
        const auto count = [](const std::vector<uint32_t>& pixels) { return std::ranges::count(pixels, 1u); };
        // The centre of pixel 4, 4 lies inside the triangle and far from each edge, the slanted
        // one included, which runs where x + y is 16.
        EXPECT_EQ(solid[At(4, 4, kSize)], 1u);
        EXPECT_EQ(wireframe[At(4, 4, kSize)], 0u);
        // The middle of the top edge, and below it the middle of the left edge.
        EXPECT_EQ(wireframe[At(kSize / 2, 0, kSize)], 1u);
        EXPECT_EQ(wireframe[At(0, kSize / 2, kSize)], 1u);
        // Guards against a wireframe that fills more than its edges somewhere other than at the
        // pixels checked above.
        EXPECT_GT(count(solid), count(wireframe));
    });
}

// Every draw has the same viewport rectangle; only one end of the depth range changes from one to the next. Each draws
// depth 0.25 of clip space into a column of its own, which lands at MinDepth + 0.25 * (MaxDepth - MinDepth).
TEST_P(DepthStencil11, AChangeOfTheDepthRangeAloneMovesTheDepth) {
    ForEachContext([&] {
        // One end moves at a time.
        constexpr std::array<std::pair<float, float>, 6> kRanges{
            {{0, 1}, {0.2f, 1}, {0.2f, 0.6f}, {0.5f, 0.6f}, {0.5f, 0.5f}, {0, 0.5f}}};
        constexpr auto kWidth = UINT(kRanges.size());
        const Targets targets = BindTargets(kWidth, 1, DXGI_FORMAT_D32_FLOAT);
        const AppRef<ID3D11DepthStencilState> always = DepthState(DepthTest(D3D11_COMPARISON_ALWAYS));
        Ctx()->OMSetDepthStencilState(always.Get(), 0);
        for (UINT x = 0; x < kWidth; ++x) {
            // The viewport spans the whole target each time and the rectangle's clip coordinates
            // pick the column. With a viewport per column the rectangle would change too, and a
            // device that missed a change of depth range alone would still pass.
            SetViewport({0, 0, kWidth, 1, kRanges[x].first, kRanges[x].second});
            const float left = 2.0f * x / kWidth - 1;
            Draw(Rectangle(0.25f, 0, true, left, left + 2.0f / kWidth));
        }
        const std::vector<double> depths = ReadDepth(targets.depth.Get(), kD32);
        for (UINT x = 0; x < kWidth; ++x) {
            const auto [nearest, farthest] = kRanges[x];
            // For the range 0.2 to 0.6 this is 0.2 + 0.25 * 0.4 = 0.3. With both ends at 0.5 the
            // depth is 0.5.
            EXPECT_FLOAT_EQ(float(depths[x]), nearest + 0.25f * (farthest - nearest))
                << "range " << nearest << " to " << farthest;
        }
    });
}

// Depth beyond the far plane or in front of the near one is clipped, or with clipping off clamped to the viewport's
// range.
TEST_P(DepthStencil11, DepthClipRemovesWhatClampingKeepsAtTheRangesEnds) {
    ForEachContext([&] {
        struct Row {
            BOOL clip;
            float depth; // of clip space
        };
        // Depths beyond the far plane, in front of the near one and between them, each with
        // clipping on and off.
        constexpr Row kRows[] = {{TRUE, 1.5f},   {FALSE, 1.5f}, {TRUE, -0.5f},
                                 {FALSE, -0.5f}, {TRUE, 0.5f},  {FALSE, 0.5f}};
        // The range is narrower than 0 to 1, so clamping to the viewport's range can be told from
        // clamping to 0 and 1. The rows inside land at 0.25 + 0.5 * 0.5 = 0.5, the same as the
        // cleared value, so for them the colour shows that they were drawn.
        constexpr float kNearest = 0.25f, kFarthest = 0.75f, kCleared = 0.5f;
        constexpr auto kHeight = UINT(std::size(kRows));
        const Targets targets = BindTargets(1, kHeight, DXGI_FORMAT_D32_FLOAT);
        // Goes through Ctx(), so in a deferred run the clear is recorded ahead of the draws.
        Ctx()->ClearDepthStencilView(targets.depthView.Get(), D3D11_CLEAR_DEPTH, kCleared, 0);
        const AppRef<ID3D11DepthStencilState> always = DepthState(DepthTest(D3D11_COMPARISON_ALWAYS));
        Ctx()->OMSetDepthStencilState(always.Get(), 0);
        for (UINT y = 0; y < kHeight; ++y) {
            D3D11_RASTERIZER_DESC desc = Rasterizer();
            desc.DepthClipEnable = kRows[y].clip;
            SetRasterizer(desc);
            SetViewport({0, FLOAT(y), 1, 1, kNearest, kFarthest});
            Draw(Rectangle(kRows[y].depth), y + 1);
        }

        const std::vector<uint32_t> painted = ReadColour(targets);
        const std::vector<double> depths = ReadDepth(targets.depth.Get(), kD32);
        for (UINT y = 0; y < kHeight; ++y) {
            const Row& row = kRows[y];
            // Clipping works on clip-space depth from 0 to 1, not on the viewport's range.
            const bool outside = row.depth < 0 || row.depth > 1, drawn = !row.clip || !outside;
            // 1.5 would land at 0.25 + 1.5 * 0.5 = 1 and is held at 0.75; -0.5 would land at 0 and
            // is held at 0.25.
            const float landed = std::clamp(kNearest + row.depth * (kFarthest - kNearest), kNearest, kFarthest);
            // The target is one pixel wide, so y alone is the index.
            EXPECT_EQ(painted[y], drawn ? y + 1 : 0) << "clip " << row.clip << " at " << row.depth;
            EXPECT_FLOAT_EQ(float(depths[y]), drawn ? landed : kCleared) << "clip " << row.clip << " at " << row.depth;
        }
    });
}

// A rectangle over the viewport paints where the viewport and, when the rasterizer state enables it, the scissor
// rectangle overlap.
TEST_P(DepthStencil11, ViewportAndEnabledScissorBoundWhatIsDrawn) {
    ForEachContext([&] {
        constexpr UINT kWidth = 8, kHeight = 4;
        struct Row {
            D3D11_VIEWPORT viewport;
            D3D11_RECT scissor;
            BOOL scissorEnable;
        };
        constexpr Row kRows[] = {
            {{0, 0, kWidth, kHeight, 0, 1}, {0, 0, kWidth, kHeight}, TRUE},
            {{2, 1, 3, 2, 0, 1}, {0, 0, kWidth, kHeight}, TRUE},
            {{0, 0, kWidth, kHeight, 0, 1}, {1, 2, 7, 3}, TRUE},
            {{0, 0, kWidth, kHeight, 0, 1}, {1, 2, 7, 3}, FALSE},
            {{2, 0, 4, kHeight, 0, 1}, {4, 1, 8, 4}, TRUE},
            {{0, 0, kWidth, kHeight, 0, 1}, {3, 1, 3, 4}, TRUE}, // empty
            {{0, 0, kWidth, kHeight, 0, 1}, {3, 1, 3, 4}, FALSE},
            // A pixel belongs to a viewport whose edges are not whole when its centre does.
            {{0.25f, 0.5f, 3.5f, 2.75f, 0, 1}, {0, 0, kWidth, kHeight}, TRUE},
            {{1.75f, 0.75f, 4.5f, 2.5f, 0, 1}, {0, 0, kWidth, kHeight}, FALSE},
            // Viewports and scissor rectangles that reach past the target's edges.
            {{-2, -1, 6, 3, 0, 1}, {0, 0, kWidth, kHeight}, TRUE},
            {{5, 2, 8, 4, 0, 1}, {0, 0, 100, 100}, TRUE},
            {{0, 0, kWidth, kHeight, 0, 1}, {-3, -1, 2, 2}, TRUE},
        };
        std::vector<Targets> drawn;
        for (const Row& row : kRows) {
            // Targets of its own for each row, so that no row sees what another painted and all
            // can be read at the end.
            drawn.push_back(BindTargets(kWidth, kHeight));
            D3D11_RASTERIZER_DESC desc = Rasterizer();
            desc.ScissorEnable = row.scissorEnable;
            SetRasterizer(desc);
            // Replaces the full viewport that BindTargets has just set, so it has to come after
            // it.
            SetViewport(row.viewport);
            // Set even when the state does not enable the scissor.
            Ctx()->RSSetScissorRects(1, &row.scissor);
            Draw(Rectangle(0.5f));
        }
        for (size_t i = 0; i < std::size(kRows); ++i) {
            const auto& [viewport, scissor, scissorEnable] = kRows[i];
            const std::vector<uint32_t> painted = ReadColour(drawn[i]);
            for (UINT y = 0; y < kHeight; ++y) {
                for (UINT x = 0; x < kWidth; ++x) {
                    const float centreX = x + 0.5f, centreY = y + 0.5f;
                    const bool inViewport =
                        centreX >= viewport.TopLeftX && centreX < viewport.TopLeftX + viewport.Width &&
                        centreY >= viewport.TopLeftY && centreY < viewport.TopLeftY + viewport.Height;
                    // Scissor edges are whole pixels, with right and bottom outside, so left 3 and
                    // right 3 leave nothing. The casts to LONG matter for negative edges: compared
                    // as unsigned, -3 would become a huge number and no pixel would lie to its
                    // right.
                    const bool inScissor = !scissorEnable || (LONG(x) >= scissor.left && LONG(x) < scissor.right &&
                                                              LONG(y) >= scissor.top && LONG(y) < scissor.bottom);
                    EXPECT_EQ(painted[At(x, y, kWidth)], inViewport && inScissor ? 1u : 0u)
                        << "row " << i << ", pixel " << x << ", " << y;
                }
            }
        }
    });
}

// Marks the pixels that it shades in u0, a row of `kMarkWidth` after another.
constexpr hlsl::uint kMarkWidth = 8;
const hlsl::Shader kMarkPixelsPS =
    hlsl::PixelShader("depthStencil11.markPixelsPS",
                      [](hlsl::In<float4, "SV_Position"> position, hlsl::RWStructuredBuffer<hlsl::uint, 0> marks) {
                          marks[hlsl::uint(position.y) * kMarkWidth + hlsl::uint(position.x)] = 1;
                      });

// A draw without targets shades the pixels whose centres lie in the viewport, also where its edges are not whole.
TEST_P(DepthStencil11, ADrawWithoutTargetsShadesThePixelsWhoseCentresLieInTheViewport) {
    constexpr UINT kHeight = 4;
    constexpr D3D11_VIEWPORT kViewport{0.25f, 0.5f, 3.5f, 2.75f, 0, 1};
    // One uint for each pixel of an area 8 by 4: 128 bytes with a stride of 4.
    const AppRef<ID3D11Buffer> marks =
        CreateBuffer(BufferDesc11(kMarkWidth * kHeight * 4, D3D11_BIND_UNORDERED_ACCESS, 4));
    const AppRef<ID3D11UnorderedAccessView> view = CreateUAV(marks.Get());
    const AppRef<ID3D11PixelShader> mark = CreateShader(&ID3D11Device::CreatePixelShader, kMarkPixelsPS.DXBC());
    ID3D11UnorderedAccessView* const views[] = {view.Get()};
    // No render target and no depth view, only the marks at slot u0. With nothing bound that has a
    // size, the viewport alone bounds the draw.
    Context()->OMSetRenderTargetsAndUnorderedAccessViews(0, nullptr, nullptr, 0, 1, views, nullptr);
    Context()->RSSetViewports(1, &kViewport);
    // This test runs outside ForEachContext, so `m_deferred` is null and Draw goes to the same
    // immediate context as the calls above.
    Draw(Rectangle(0.5f), 1, mark.Get());

    const std::vector<uint32_t> marked = ReadBack(marks.Get());
    for (UINT y = 0; y < kHeight; ++y) {
        for (UINT x = 0; x < kMarkWidth; ++x) {
            const float centreX = x + 0.5f, centreY = y + 0.5f;
            const bool inViewport = centreX >= kViewport.TopLeftX && centreX < kViewport.TopLeftX + kViewport.Width &&
                                    centreY >= kViewport.TopLeftY && centreY < kViewport.TopLeftY + kViewport.Height;
            EXPECT_EQ(marked[At(x, y, kMarkWidth)], inViewport ? 1u : 0u) << "pixel " << x << ", " << y;
        }
    }
}

// Sends each triangle to viewport 0 and again to viewport 1.
const hlsl::Shader kBothViewportsGS =
    hlsl::GeometryShader("depthStencil11.bothViewportsGS", {.input = hlsl::Primitive::Triangle, .maxVertexCount = 6},
                         [](hlsl::InArray<float4, "SV_Position"> positions, hlsl::Out<float4, "SV_Position"> position,
                            hlsl::Out<hlsl::uint, "SV_ViewportArrayIndex"> viewport, hlsl::TriangleStream stream) {
                             for (hlsl::uint index = 0; index < 2; ++index) {
                                 for (hlsl::uint i = 0; i < 3; ++i) {
                                     position = positions[i];
                                     // The index is written for each vertex along with the
                                     // position, before Append sends both out.
                                     viewport = index;
                                     stream.Append();
                                 }
                                 // Ends the strip, so that the second copy starts a new triangle
                                 // instead of continuing the first. Two triangles of three
                                 // vertices make the six of `maxVertexCount`.
                                 stream.RestartStrip();
                             }
                         });

// The viewports of an array each have their own rectangle and depth range, and each its own scissor rectangle.
TEST_P(DepthStencil11, EachViewportOfAnArrayHasItsOwnRectangleDepthRangeAndScissor) {
    ForEachContext([&] {
        constexpr UINT kWidth = 8, kHeight = 2;
        // Equal ends give each viewport one fixed depth, 0.1 or 0.6, whatever the rectangle's own
        // depth, so the stored depth tells which range was applied.
        constexpr D3D11_VIEWPORT kViewports[] = {{0, 0, 4, kHeight, 0.1f, 0.1f}, {4, 0, 4, kHeight, 0.6f, 0.6f}};
        // The first leaves the top line of the left half and the second the bottom line of the
        // right half. If one scissor served both viewports, the other half would stay empty.
        constexpr D3D11_RECT kScissors[] = {{0, 0, 4, 1}, {4, 1, 8, 2}};
        const Targets targets = BindTargets(kWidth, kHeight, DXGI_FORMAT_D32_FLOAT);
        Ctx()->ClearDepthStencilView(targets.depthView.Get(), D3D11_CLEAR_DEPTH, 1, 0);
        const AppRef<ID3D11DepthStencilState> always = DepthState(DepthTest(D3D11_COMPARISON_ALWAYS));
        Ctx()->OMSetDepthStencilState(always.Get(), 0);
        D3D11_RASTERIZER_DESC desc = Rasterizer();
        desc.ScissorEnable = TRUE;
        SetRasterizer(desc);
        // Both calls replace the single viewport that BindTargets set, so they have to come after
        // it.
        Ctx()->RSSetViewports(2, kViewports);
        Ctx()->RSSetScissorRects(2, kScissors);
        const AppRef<ID3D11GeometryShader> geometry =
            CreateShader(&ID3D11Device::CreateGeometryShader, kBothViewportsGS.DXBC());
        Ctx()->GSSetShader(geometry.Get(), nullptr, 0);
        Draw(Rectangle(0.5f));
        Ctx()->GSSetShader(nullptr, nullptr, 0);

        const std::vector<uint32_t> painted = ReadColour(targets);
        const std::vector<double> depths = ReadDepth(targets.depth.Get(), kD32);
        for (UINT y = 0; y < kHeight; ++y) {
            for (UINT x = 0; x < kWidth; ++x) {
                const size_t viewport = x < 4 ? 0 : 1;
                const D3D11_RECT& scissor = kScissors[viewport];
                // Each scissor rectangle is as wide as its viewport, so only the line decides.
                const bool drawn = LONG(y) >= scissor.top && LONG(y) < scissor.bottom;
                EXPECT_EQ(painted[At(x, y, kWidth)], drawn ? 1u : 0u) << "pixel " << x << ", " << y;
                // Compared exactly: the range has no width, so the depth is MinDepth itself, and a
                // float target stores it unrounded. Pixels outside the scissor keep the cleared 1.
                EXPECT_EQ(float(depths[At(x, y, kWidth)]), drawn ? kViewports[viewport].MinDepth : 1)
                    << "pixel " << x << ", " << y;
            }
        }
    });
}

// Two descriptions that differ in one field are two states, each with its own description; the same description again
// is the same state.
TEST_P(DepthStencil11, EachFieldOfADepthStencilDescriptionMakesAStateOfItsOwn) {
    const D3D11_DEPTH_STENCILOP_DESC face{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                          D3D11_COMPARISON_ALWAYS};
    // Both tests and both faces are enabled and valid, so that a change to one field gives another
    // valid description.
    const D3D11_DEPTH_STENCIL_DESC base{TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, TRUE, 0xFF, 0xFF, face,
                                        face};
    using Change = void (*)(D3D11_DEPTH_STENCIL_DESC&);
    // The lambdas capture nothing and so convert to plain function pointers. Each sets its field
    // to a value that `base` does not have; with the same value the description would equal `base`
    // and the check for a state of its own would fail.
    const std::pair<const char*, Change> kFields[] = {
        {"DepthEnable", [](auto& d) { d.DepthEnable = FALSE; }},
        {"DepthWriteMask", [](auto& d) { d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO; }},
        {"DepthFunc", [](auto& d) { d.DepthFunc = D3D11_COMPARISON_LESS_EQUAL; }},
        {"StencilEnable", [](auto& d) { d.StencilEnable = FALSE; }},
        {"StencilReadMask", [](auto& d) { d.StencilReadMask = 0x7F; }},
        {"StencilWriteMask", [](auto& d) { d.StencilWriteMask = 0x7F; }},
        {"FrontFace.StencilFailOp", [](auto& d) { d.FrontFace.StencilFailOp = D3D11_STENCIL_OP_ZERO; }},
        {"FrontFace.StencilDepthFailOp", [](auto& d) { d.FrontFace.StencilDepthFailOp = D3D11_STENCIL_OP_ZERO; }},
        {"FrontFace.StencilPassOp", [](auto& d) { d.FrontFace.StencilPassOp = D3D11_STENCIL_OP_ZERO; }},
        {"FrontFace.StencilFunc", [](auto& d) { d.FrontFace.StencilFunc = D3D11_COMPARISON_NEVER; }},
        {"BackFace.StencilFailOp", [](auto& d) { d.BackFace.StencilFailOp = D3D11_STENCIL_OP_ZERO; }},
        {"BackFace.StencilDepthFailOp", [](auto& d) { d.BackFace.StencilDepthFailOp = D3D11_STENCIL_OP_ZERO; }},
        {"BackFace.StencilPassOp", [](auto& d) { d.BackFace.StencilPassOp = D3D11_STENCIL_OP_ZERO; }},
        {"BackFace.StencilFunc", [](auto& d) { d.BackFace.StencilFunc = D3D11_COMPARISON_NEVER; }},
    };
    const AppRef<ID3D11DepthStencilState> first = DepthState(base);
    // `first` is still held here, so the device has a living state to find and hand out again.
    EXPECT_EQ(DepthState(base).Get(), first.Get());
    for (const auto& [field, change] : kFields) {
        D3D11_DEPTH_STENCIL_DESC desc = base;
        change(desc);
        // `first` and `other` are alive at the same time, so unequal pointers mean two states and
        // not one address used twice.
        const AppRef<ID3D11DepthStencilState> other = DepthState(desc);
        EXPECT_NE(other.Get(), first.Get()) << field;
        D3D11_DEPTH_STENCIL_DESC got{};
        other->GetDesc(&got);
        // The description must come back as it was given, also in fields that no longer have an
        // effect, such as DepthFunc when DepthEnable is FALSE.
        EXPECT_EQ(std::memcmp(&got, &desc, sizeof desc), 0) << field;
        EXPECT_EQ(DepthState(desc).Get(), other.Get()) << field;
    }
}

// The same check for rasterizer states, made through the DESC2 form because ForcedSampleCount and
// ConservativeRaster are missing from the plain description.
TEST_P(DepthStencil11, EachFieldOfARasterizerDescriptionMakesAStateOfItsOwn) {
    // The first ten fields hold Direct3D's default state; the last two are no forced sample count
    // and no conservative rasterization.
    const D3D11_RASTERIZER_DESC2 base{D3D11_FILL_SOLID,
                                      D3D11_CULL_BACK,
                                      FALSE,
                                      0,
                                      0,
                                      0,
                                      TRUE,
                                      FALSE,
                                      FALSE,
                                      FALSE,
                                      0,
                                      D3D11_CONSERVATIVE_RASTERIZATION_MODE_OFF};
    using Change = void (*)(D3D11_RASTERIZER_DESC2&);
    const std::pair<const char*, Change> kFields[] = {
        {"FillMode", [](auto& d) { d.FillMode = D3D11_FILL_WIREFRAME; }},
        {"CullMode", [](auto& d) { d.CullMode = D3D11_CULL_FRONT; }},
        {"FrontCounterClockwise", [](auto& d) { d.FrontCounterClockwise = TRUE; }},
        {"DepthBias", [](auto& d) { d.DepthBias = 1; }},
        {"DepthBiasClamp", [](auto& d) { d.DepthBiasClamp = 0.5f; }},
        {"SlopeScaledDepthBias", [](auto& d) { d.SlopeScaledDepthBias = 1; }},
        {"DepthClipEnable", [](auto& d) { d.DepthClipEnable = FALSE; }},
        {"ScissorEnable", [](auto& d) { d.ScissorEnable = TRUE; }},
        {"MultisampleEnable", [](auto& d) { d.MultisampleEnable = TRUE; }},
        {"AntialiasedLineEnable", [](auto& d) { d.AntialiasedLineEnable = TRUE; }},
        {"ForcedSampleCount", [](auto& d) { d.ForcedSampleCount = 4; }},
        {"ConservativeRaster", [](auto& d) { d.ConservativeRaster = D3D11_CONSERVATIVE_RASTERIZATION_MODE_ON; }},
    };
    // For the calls that only compare pointers. The returned reference lasts until the end of the
    // comparison, which is long enough as `first` or `other` holds the state that it is compared
    // with.
    const auto create = [&](const D3D11_RASTERIZER_DESC2& desc) {
        return Create<ID3D11RasterizerState2>(&ID3D11Device3::CreateRasterizerState2, &desc);
    };
    const AppRef<ID3D11RasterizerState2> first = create(base);
    EXPECT_EQ(create(base).Get(), first.Get());
    for (const auto& [field, change] : kFields) {
        D3D11_RASTERIZER_DESC2 desc = base;
        change(desc);
        AppRef<ID3D11RasterizerState2> other;
        // Calls the device directly to have the HRESULT at hand, so that a description that is
        // refused is reported with the name of its field and ends the test before `other` is used.
        const HRESULT result = Device()->CreateRasterizerState2(&desc, other.Put());
        ASSERT_OK(result) << field;
        EXPECT_NE(other.Get(), first.Get()) << field;
        D3D11_RASTERIZER_DESC2 got{};
        other->GetDesc2(&got);
        EXPECT_EQ(std::memcmp(&got, &desc, sizeof desc), 0) << field;
        EXPECT_EQ(create(desc).Get(), other.Get()) << field;
    }
}

} // namespace
