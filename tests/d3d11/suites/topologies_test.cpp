/*
 * Draws small sets of vertices under different primitive topologies into a target one pixel high,
 * and compares the pixels read back with the row expected for each case. The fixture creates the
 * shared state once, and each draw begins by binding a new row along with the default shaders, so
 * replacements for these must be bound after that. The same cases run plainly and through a
 * geometry shader, with further tests for tessellated patches and for long draws. The long draws
 * are checked by counters in a buffer instead of by pixels.
 */
#include "d3d11/d3d11_fixture.h"

#include "support/shaders.h"
#include "support/topologies.h"

namespace {

using namespace topologies;

// Primitives as a program draws them, each topology into a row of its own.
class Topologies : public D3D11Test {
protected:
    void SetUp() override {
        // The fields left out are zero, which means input slot 0, byte offset 0 and data that
        // advances per vertex.
        const D3D11_INPUT_ELEMENT_DESC element{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT};
        const auto vs = shaders::kPositionVS.DXBC();
        // The layout is checked against the input signature in this bytecode, so it has to come
        // from the vertex shader that it is used with.
        m_layout =
            Create<ID3D11InputLayout>(&ID3D11Device::CreateInputLayout, &element, 1u, vs.data(), SIZE_T(vs.size()));
        m_vertexShader = CreateShader(&ID3D11Device::CreateVertexShader, vs);
        m_pixelShader = CreateShader(&ID3D11Device::CreatePixelShader, kPrimitiveIDPS.DXBC());
        // Without culling, a triangle is drawn whichever way its corners turn, so winding can't
        // hide a primitive from the result.
        const D3D11_RASTERIZER_DESC rasterizer{
            .FillMode = D3D11_FILL_SOLID, .CullMode = D3D11_CULL_NONE, .DepthClipEnable = TRUE};
        m_rasterizer = Create<ID3D11RasterizerState>(&ID3D11Device::CreateRasterizerState, &rasterizer);
    }

    // Binds a new row and what draws into it.
    AppRef<ID3D11Texture2D> BeginRow() {
        // An integer format keeps the shader's output exact, so rows can be compared for equality.
        auto row = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_UINT, kRow, 1, D3D11_BIND_RENDER_TARGET));
        // The member holds the view until the next row replaces it, while the texture goes to the
        // caller to be read back.
        m_target = CreateRTV(row.Get());
        ID3D11RenderTargetView* const targets[] = {m_target.Get()};
        const D3D11_VIEWPORT viewport{0, 0, kRow, 1, 0, 1};
        Context()->OMSetRenderTargets(1, targets, nullptr);
        Context()->RSSetViewports(1, &viewport);
        Context()->RSSetState(m_rasterizer.Get());
        Context()->IASetInputLayout(m_layout.Get());
        // Bound again for each row, since an earlier draw may have put other shaders in their
        // place.
        Context()->VSSetShader(m_vertexShader.Get(), nullptr, 0);
        Context()->PSSetShader(m_pixelShader.Get(), nullptr, 0);
        return row;
    }

    AppRef<ID3D11Buffer> BindVertices(std::span<const Vertex> vertices) {
        const std::vector positions = ClipPositions(vertices);
        auto buffer = CreateBuffer(
            BufferDesc11(UINT(positions.size() * sizeof(hlsl::float4)), D3D11_BIND_VERTEX_BUFFER), positions.data());
        ID3D11Buffer* const buffers[] = {buffer.Get()};
        const UINT stride = sizeof(hlsl::float4), offset = 0;
        Context()->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
        return buffer;
    }

    // Draws the case, with its indices of this type when it has any, and with these shaders in place of the
    // fixture's when given.
    template <class Index>
    std::vector<uint32_t> Draw(const TopologyCase& topologyCase, ID3D11GeometryShader* geometry = nullptr,
                               ID3D11PixelShader* pixel = nullptr) {
        // Comes before the shaders below, because it binds the fixture's pixel shader and would
        // undo a replacement made earlier.
        const auto row = BeginRow();
        // A null shader turns the stage off, which also removes a geometry shader left by an
        // earlier draw.
        Context()->GSSetShader(geometry, nullptr, 0);
        if (pixel)
            Context()->PSSetShader(pixel, nullptr, 0);
        const auto vertices = BindVertices(*topologyCase.vertices);
        Context()->IASetPrimitiveTopology(topologyCase.topology);
        // The index type has no effect on a case without indices, so callers draw such a case just
        // once.
        if (topologyCase.indices.empty()) {
            Context()->Draw(UINT(topologyCase.vertices->size()), 0);
            return ReadBack(row.Get());
        }
        const std::vector indices = IndicesOf<Index>(topologyCase);
        const auto buffer =
            CreateBuffer(BufferDesc11(UINT(indices.size() * sizeof(Index)), D3D11_BIND_INDEX_BUFFER), indices.data());
        // The format must agree with the index size, as it also decides the value that cuts a
        // strip: 0xFFFF for 16 bits, 0xFFFFFFFF for 32.
        Context()->IASetIndexBuffer(buffer.Get(), sizeof(Index) == 2 ? DXGI_FORMAT_R16_UINT : DXGI_FORMAT_R32_UINT, 0);
        Context()->DrawIndexed(UINT(indices.size()), 0, 0);
        return ReadBack(row.Get());
    }

private:
    AppRef<ID3D11InputLayout> m_layout;
    AppRef<ID3D11VertexShader> m_vertexShader;
    AppRef<ID3D11PixelShader> m_pixelShader;
    AppRef<ID3D11RasterizerState> m_rasterizer;
    AppRef<ID3D11RenderTargetView> m_target;
};

INSTANTIATE_D3D11_TEST_SUITE(Topologies);

// Strips are cut at the largest index of either size, as they always are in Direct3D 11.
TEST_P(Topologies, EachTopologyAssemblesThePrimitivesOfDirect3D) {
    for (const TopologyCase& topologyCase : TopologyCases()) {
        EXPECT_EQ(Draw<uint16_t>(topologyCase), RowOf(topologyCase.pixels)) << topologyCase.name;
        if (!topologyCase.indices.empty()) {
            EXPECT_EQ(Draw<uint32_t>(topologyCase), RowOf(topologyCase.pixels)) << topologyCase.name << ", 32 bits";
        }
    }
}

// The geometry shader runs on the GPU in a pipeline of its own, which must assemble primitives and cut strips as the
// plain one does.
TEST_P(Topologies, PrimitivesReachAGeometryShaderAsTheTopologyAssemblesThem) {
    const auto pixel = CreateShader(&ID3D11Device::CreatePixelShader, kCoveragePS.DXBC());
    for (const TopologyCase& topologyCase : TopologyCases()) {
        // A geometry shader declares the kind of primitive it takes, and that must match what the
        // topology assembles, so the shader is chosen by case.
        const auto geometry = CreateShader(&ID3D11Device::CreateGeometryShader, PassingGSFor(topologyCase).DXBC());
        const std::vector covered = RowOf(CoverageOf(topologyCase));
        EXPECT_EQ(Draw<uint16_t>(topologyCase, geometry.Get(), pixel.Get()), covered) << topologyCase.name;
        if (!topologyCase.indices.empty()) {
            EXPECT_EQ(Draw<uint32_t>(topologyCase, geometry.Get(), pixel.Get()), covered)
                << topologyCase.name << ", 32 bits";
        }
    }
}

// Patches of three control points, tessellated, cover the triangles that they outline, as a triangle list of the same
// vertices does.
TEST_P(Topologies, APatchListIsTessellatedPatchByPatch) {
    const auto hull = CreateShader(&ID3D11Device::CreateHullShader, shaders::kTriangleHS.DXBC());
    const auto domain = CreateShader(&ID3D11Device::CreateDomainShader, shaders::kTriangleDS.DXBC());
    const auto pixel = CreateShader(&ID3D11Device::CreatePixelShader, kCoveragePS.DXBC());
    const auto row = BeginRow();
    // A patch topology needs both a hull and a domain shader; the row's setup binds neither.
    Context()->HSSetShader(hull.Get(), nullptr, 0);
    Context()->DSSetShader(domain.Get(), nullptr, 0);
    Context()->PSSetShader(pixel.Get(), nullptr, 0);
    const auto vertices = BindVertices(kCorners);
    Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST);
    Context()->Draw(UINT(kCorners.size()), 0);
    EXPECT_EQ(ReadBack(row.Get()), RowOf({1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}));
}

// Every entry of the table gets a draw of the same number of vertices and a counter of its own in
// one shared buffer, which is read once after the last draw. A count that is too high shows a
// primitive handled twice, and one that is too low a primitive lost.
TEST_P(Topologies, EachPrimitiveOfALongDrawReachesTheGeometryShaderOnce) {
    const auto vertex = CreateShader(&ID3D11Device::CreateVertexShader, kNoInputVS.DXBC());
    const auto pixel = CreateShader(&ID3D11Device::CreatePixelShader, kCountingPS.DXBC());
    const std::vector<uint32_t> zeros(std::size(kPrimitiveCounts));
    const auto counts =
        CreateBuffer(BufferDesc11(UINT(zeros.size() * 4), D3D11_BIND_UNORDERED_ACCESS, 4), zeros.data());
    std::vector<uint32_t> expected;
    for (UINT index = 0; index < std::size(kPrimitiveCounts); ++index) {
        const PrimitiveCount& count = kPrimitiveCounts[index];
        const auto row = BeginRow();
        // The view covers one element starting at this entry's index, so entry 2 sees bytes 8 to
        // 11 and its draw can't reach the other counters.
        const D3D11_BUFFER_UAV element{index, 1, 0};
        // A view of a structured buffer must have an unknown format; the element size comes from
        // the buffer.
        const D3D11_UNORDERED_ACCESS_VIEW_DESC desc{
            .Format = DXGI_FORMAT_UNKNOWN, .ViewDimension = D3D11_UAV_DIMENSION_BUFFER, .Buffer = element};
        const auto view = CreateUAV(counts.Get(), &desc);
        ID3D11RenderTargetView* target = nullptr;
        // Fetches the view that the row's setup has just bound, since the call below sets render
        // targets and unordered access views together. The getter adds a reference, which is
        // released after that call.
        Context()->OMGetRenderTargets(1, &target, nullptr);
        ID3D11UnorderedAccessView* const views[] = {view.Get()};
        // Both kinds of view share one range of output slots, so with the render target in slot 0
        // the counter goes in slot 1.
        Context()->OMSetRenderTargetsAndUnorderedAccessViews(1, &target, nullptr, 1, 1, views, nullptr);
        target->Release();
        const auto geometry = CreateShader(&ID3D11Device::CreateGeometryShader, CountingGSFor(count).DXBC());
        // With no layout bound, the input assembler reads no vertex buffer, so the draw can be
        // long without any vertex data.
        Context()->IASetInputLayout(nullptr);
        Context()->VSSetShader(vertex.Get(), nullptr, 0);
        Context()->GSSetShader(geometry.Get(), nullptr, 0);
        Context()->PSSetShader(pixel.Get(), nullptr, 0);
        Context()->IASetPrimitiveTopology(count.topology);
        Context()->Draw(kLongDrawVertices, 0);
        // Pushed in the order of the elements, so the position in this list matches the counter
        // that the draw used.
        expected.push_back(count.primitives);
    }
    EXPECT_EQ(ReadBack(counts.Get()), expected);
}

} // namespace
