// Rasterizer state as a program sees it: which pixels a draw covers for each cull mode, winding, fill mode, viewport
// and scissor, and the depth that the viewport's range and depth clipping leave.

#include "d3d12_lists/depth_stencil_fixture.h"

namespace {

using namespace depth_stencil_rules;

DEPTH_STENCIL_TEST_SUITE(Rasterizer);

// Hands each triangle on as it came, which a pipeline runs through its emulation of geometry shaders.
const hlsl::Shader kPassGS =
    hlsl::GeometryShader("raster.passGS", {.input = hlsl::Primitive::Triangle, .maxVertexCount = 3},
                         [](hlsl::InArray<hlsl::float4, "SV_Position"> positions,
                            hlsl::Out<hlsl::float4, "SV_Position"> position, hlsl::TriangleStream stream) {
                             for (hlsl::uint i = 0; i < 3; ++i) {
                                 position = positions[i];
                                 stream.Append();
                             }
                         });

// One draw of a rectangle that faces the viewer over the left half of each row and one that faces away over the right;
// with and without a geometry shader between, which keeps the order of the vertices.
TEST_P(Rasterizer, CullModeAndWindingDecideWhichFacesAreDrawn) {
    ForEachPipelineForm([&] {
        for (const D3D12_SHADER_BYTECODE geometry : {D3D12_SHADER_BYTECODE{}, D3D12_SHADER_BYTECODE(kPassGS)}) {
            SCOPED_TRACE(geometry.pShaderBytecode ? "with a geometry shader" : "without a geometry shader");
            struct Row {
                D3D12_CULL_MODE cull;
                BOOL frontCounterClockwise;
            };
            std::vector<Row> rows;
            for (D3D12_CULL_MODE cull : {D3D12_CULL_MODE_NONE, D3D12_CULL_MODE_FRONT, D3D12_CULL_MODE_BACK}) {
                for (BOOL counterClockwise : {FALSE, TRUE})
                    rows.push_back({cull, counterClockwise});
            }
            constexpr UINT kWidth = 4;
            const auto height = UINT(rows.size());
            const Target colour = CreateTarget(DXGI_FORMAT_R32_UINT, kWidth, height);
            BindTarget(List(), colour);

            std::vector<float4> faces = Rectangle(0.5f, 0, true, -1, 0), away = Rectangle(0.5f, 0, false, 0, 1);
            faces.insert(faces.end(), away.begin(), away.end());
            std::vector<AppRef<ID3D12PipelineState>> pipelines;
            for (UINT y = 0; y < height; ++y) {
                auto desc = DepthDesc(DXGI_FORMAT_UNKNOWN);
                desc.DepthStencilState.DepthEnable = FALSE;
                desc.RasterizerState.CullMode = rows[y].cull;
                desc.RasterizerState.FrontCounterClockwise = rows[y].frontCounterClockwise;
                desc.GS = geometry;
                pipelines.push_back(CreatePipeline(desc));
                SetViewport(List(), {0, float(y), kWidth, 1, 0, 1});
                Draw(pipelines.back().Get(), faces, y + 1);
            }

            const std::vector<uint32_t> painted = ReadBack(colour.Get());
            for (UINT y = 0; y < height; ++y) {
                const Row& row = rows[y];
                for (UINT x = 0; x < kWidth; ++x) {
                    // Direct3D: clockwise on the screen is the front unless FrontCounterClockwise says otherwise.
                    const bool clockwise = x < kWidth / 2, front = clockwise != bool(row.frontCounterClockwise);
                    const bool culled =
                        (row.cull == D3D12_CULL_MODE_FRONT && front) || (row.cull == D3D12_CULL_MODE_BACK && !front);
                    EXPECT_EQ(painted[At(x, y, kWidth)], culled ? 0 : y + 1)
                        << "cull " << row.cull << ", front counter-clockwise " << row.frontCounterClockwise << ", "
                        << (clockwise ? "clockwise" : "counter-clockwise");
                }
            }
        }
    });
}

// A triangle filled covers the pixels whose centres lie inside; drawn as wireframe, only those that its edges cross.
TEST_P(Rasterizer, WireframeDrawsTheEdgesOnly) {
    ForEachPipelineForm([&] {
        constexpr UINT kSize = 16;
        const std::vector<float4> triangle{{-0.9f, 0.9f, 0.5f, 1}, {0.9f, 0.9f, 0.5f, 1}, {-0.9f, -0.9f, 0.5f, 1}};
        std::vector<std::vector<uint32_t>> painted;
        for (D3D12_FILL_MODE fill : {D3D12_FILL_MODE_SOLID, D3D12_FILL_MODE_WIREFRAME}) {
            const Target colour = CreateTarget(DXGI_FORMAT_R32_UINT, kSize, kSize);
            auto desc = DepthDesc(DXGI_FORMAT_UNKNOWN);
            desc.DepthStencilState.DepthEnable = FALSE;
            desc.RasterizerState.FillMode = fill;
            BindTarget(List(), colour);
            Draw(Keep(CreatePipeline(desc)), triangle);
            painted.push_back(ReadBack(colour.Get()));
        }
        const std::vector<uint32_t>&solid = painted[0], &wireframe = painted[1];
        const auto count = [](const std::vector<uint32_t>& pixels) { return std::ranges::count(pixels, 1u); };

        // Inside, well away from the edges; and on the top edge and the left one, which cross the first row and column.
        EXPECT_EQ(solid[At(4, 4, kSize)], 1u);
        EXPECT_EQ(wireframe[At(4, 4, kSize)], 0u);
        EXPECT_EQ(wireframe[At(kSize / 2, 0, kSize)], 1u);
        EXPECT_EQ(wireframe[At(0, kSize / 2, kSize)], 1u);
        EXPECT_GT(count(solid), count(wireframe));
    });
}

// Every draw has the same viewport rectangle; only one end of the depth range changes from one to the next. Each draws
// depth 0.25 of clip space into a column of its own, which lands at MinDepth + 0.25 * (MaxDepth - MinDepth).
TEST_P(Rasterizer, AChangeOfTheDepthRangeAloneMovesTheDepth) {
    ForEachPipelineForm([&] {
        // One end moves at a time.
        constexpr std::array<std::pair<float, float>, 6> kRanges{
            {{0, 1}, {0.2f, 1}, {0.2f, 0.6f}, {0.5f, 0.6f}, {0.5f, 0.5f}, {0, 0.5f}}};
        constexpr auto kWidth = UINT(kRanges.size());
        const Target colour = CreateTarget(DXGI_FORMAT_R32_UINT, kWidth, 1),
                     depth = CreateDepthTarget(DXGI_FORMAT_D32_FLOAT, kWidth, 1);
        List()->ClearDepthStencilView(depth.View(), D3D12_CLEAR_FLAG_DEPTH, 1, 0, 0, nullptr);
        BindTarget(List(), colour, &depth);
        const AppRef<ID3D12PipelineState> pipeline = CreatePipeline(DepthDesc(DXGI_FORMAT_D32_FLOAT));
        for (UINT x = 0; x < kWidth; ++x) {
            const D3D12_VIEWPORT viewport{0, 0, kWidth, 1, kRanges[x].first, kRanges[x].second};
            List()->RSSetViewports(1, &viewport);
            const float left = 2.0f * x / kWidth - 1;
            Draw(pipeline.Get(), Rectangle(0.25f, 0, true, left, left + 2.0f / kWidth));
        }
        const std::vector<float> depths = ReadBack<float>(depth.Get());
        for (UINT x = 0; x < kWidth; ++x) {
            const auto [nearest, farthest] = kRanges[x];
            EXPECT_FLOAT_EQ(depths[x], nearest + 0.25f * (farthest - nearest))
                << "range " << nearest << " to " << farthest;
        }
    });
}

// Depth beyond the far plane or in front of the near one is clipped, or with clipping off clamped to the viewport's
// range.
TEST_P(Rasterizer, DepthClipRemovesWhatClampingKeepsAtTheRangesEnds) {
    ForEachPipelineForm([&] {
        struct Row {
            BOOL clip;
            float depth; // of clip space
        };
        constexpr Row kRows[] = {{TRUE, 1.5f},   {FALSE, 1.5f}, {TRUE, -0.5f},
                                 {FALSE, -0.5f}, {TRUE, 0.5f},  {FALSE, 0.5f}};
        constexpr float kNearest = 0.25f, kFarthest = 0.75f, kCleared = 0.5f;
        constexpr auto kHeight = UINT(std::size(kRows));
        const Target colour = CreateTarget(DXGI_FORMAT_R32_UINT, 1, kHeight),
                     depth = CreateDepthTarget(DXGI_FORMAT_D32_FLOAT, 1, kHeight);
        List()->ClearDepthStencilView(depth.View(), D3D12_CLEAR_FLAG_DEPTH, kCleared, 0, 0, nullptr);
        BindTarget(List(), colour, &depth);
        std::vector<AppRef<ID3D12PipelineState>> pipelines;
        for (UINT y = 0; y < kHeight; ++y) {
            auto desc = DepthDesc(DXGI_FORMAT_D32_FLOAT);
            desc.RasterizerState.DepthClipEnable = kRows[y].clip;
            pipelines.push_back(CreatePipeline(desc));
            SetViewport(List(), {0, float(y), 1, 1, kNearest, kFarthest});
            Draw(pipelines.back().Get(), Rectangle(kRows[y].depth), y + 1);
        }

        const std::vector<uint32_t> painted = ReadBack(colour.Get());
        const std::vector<float> depths = ReadBack<float>(depth.Get());
        for (UINT y = 0; y < kHeight; ++y) {
            const Row& row = kRows[y];
            const bool outside = row.depth < 0 || row.depth > 1, drawn = !row.clip || !outside;
            const float landed = std::clamp(kNearest + row.depth * (kFarthest - kNearest), kNearest, kFarthest);
            EXPECT_EQ(painted[y], drawn ? y + 1 : 0) << "clip " << row.clip << " at " << row.depth;
            EXPECT_FLOAT_EQ(depths[y], drawn ? landed : kCleared) << "clip " << row.clip << " at " << row.depth;
        }
    });
}

// A rectangle over the viewport paints where the viewport and the scissor rectangle overlap, and nowhere else.
TEST_P(Rasterizer, ViewportAndScissorBoundWhatIsDrawn) {
    ForEachPipelineForm([&] {
        constexpr UINT kWidth = 8, kHeight = 4;
        struct Row {
            D3D12_VIEWPORT viewport;
            D3D12_RECT scissor;
        };
        constexpr Row kRows[] = {
            {{0, 0, kWidth, kHeight, 0, 1}, {0, 0, kWidth, kHeight}},
            {{2, 1, 3, 2, 0, 1}, {0, 0, kWidth, kHeight}},
            {{0, 0, kWidth, kHeight, 0, 1}, {1, 2, 7, 3}},
            {{2, 0, 4, kHeight, 0, 1}, {4, 1, 8, 4}},
            {{0, 0, kWidth, kHeight, 0, 1}, {3, 1, 3, 4}}, // empty
            // A pixel belongs to a viewport whose edges are not whole when its centre does.
            {{0.25f, 0.5f, 3.5f, 2.75f, 0, 1}, {0, 0, kWidth, kHeight}},
            {{1.75f, 0.75f, 4.5f, 2.5f, 0, 1}, {0, 0, kWidth, kHeight}},
            // Viewports and scissor rectangles that reach past the target's edges.
            {{-2, -1, 6, 3, 0, 1}, {0, 0, kWidth, kHeight}},
            {{5, 2, 8, 4, 0, 1}, {0, 0, 100, 100}},
            {{0, 0, kWidth, kHeight, 0, 1}, {-3, -1, 2, 2}},
        };
        const AppRef<ID3D12PipelineState> pipeline = [&] {
            auto desc = DepthDesc(DXGI_FORMAT_UNKNOWN);
            desc.DepthStencilState.DepthEnable = FALSE;
            return CreatePipeline(desc);
        }();
        std::vector<Target> colours;
        for (const Row& row : kRows) {
            colours.push_back(CreateTarget(DXGI_FORMAT_R32_UINT, kWidth, kHeight));
            List()->OMSetRenderTargets(1, &colours.back().views.cpuStart, FALSE, nullptr);
            List()->RSSetViewports(1, &row.viewport);
            List()->RSSetScissorRects(1, &row.scissor);
            Draw(pipeline.Get(), Rectangle(0.5f));
        }
        for (size_t i = 0; i < std::size(kRows); ++i) {
            const auto& [viewport, scissor] = kRows[i];
            const std::vector<uint32_t> painted = ReadBack(colours[i].Get());
            for (UINT y = 0; y < kHeight; ++y) {
                for (UINT x = 0; x < kWidth; ++x) {
                    const float centreX = x + 0.5f, centreY = y + 0.5f;
                    const bool inViewport =
                        centreX >= viewport.TopLeftX && centreX < viewport.TopLeftX + viewport.Width &&
                        centreY >= viewport.TopLeftY && centreY < viewport.TopLeftY + viewport.Height;
                    const bool inScissor = LONG(x) >= scissor.left && LONG(x) < scissor.right &&
                                           LONG(y) >= scissor.top && LONG(y) < scissor.bottom;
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
    hlsl::PixelShader("raster.markPixelsPS", [](hlsl::In<hlsl::float4, "SV_Position"> position,
                                                hlsl::RWStructuredBuffer<hlsl::uint, 0> marks) {
        marks[hlsl::uint(position.y) * kMarkWidth + hlsl::uint(position.x)] = 1;
    });

// A draw without targets shades the pixels whose centres lie in the viewport, also where its edges are not whole. The
// viewport is taller than it is wide, so that its height is seen to bound the pass.
TEST_P(Rasterizer, ADrawWithoutTargetsShadesThePixelsWhoseCentresLieInTheViewport) {
    constexpr UINT kHeight = 4;
    constexpr D3D12_VIEWPORT kViewport{0.25f, 0.5f, 2.75f, 3.25f, 0, 1};
    constexpr D3D12_RECT kScissor{0, 0, kMarkWidth, kHeight};
    const AppRef<ID3D12Resource> marks = CreateUAVBuffer(kMarkWidth * kHeight * 4);
    auto desc = DepthDesc(DXGI_FORMAT_UNKNOWN);
    desc.DepthStencilState.DepthEnable = FALSE;
    desc.PS = kMarkPixelsPS;
    desc.NumRenderTargets = 0;
    desc.RTVFormats[0] = DXGI_FORMAT_UNKNOWN;
    const AppRef<ID3D12PipelineState> pipeline = CreatePipeline(desc);
    const std::vector<hlsl::float4> rectangle = Rectangle(0.5f);
    const AppRef<ID3D12Resource> vertices = CreateUploadBuffer(rectangle);
    const D3D12_VERTEX_BUFFER_VIEW vertexView{vertices->GetGPUVirtualAddress(),
                                              UINT(rectangle.size() * sizeof(hlsl::float4)), sizeof(hlsl::float4)};

    List()->OMSetRenderTargets(0, nullptr, FALSE, nullptr);
    List()->RSSetViewports(1, &kViewport);
    List()->RSSetScissorRects(1, &kScissor);
    List()->SetGraphicsRootSignature(NumberSignature());
    List()->SetGraphicsRootUnorderedAccessView(1, marks->GetGPUVirtualAddress());
    List()->SetPipelineState(pipeline.Get());
    List()->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    List()->IASetVertexBuffers(0, 1, &vertexView);
    List()->DrawInstanced(UINT(rectangle.size()), 1, 0, 0);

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
const hlsl::Shader kBothViewportsGS = hlsl::GeometryShader(
    "raster.bothViewportsGS", {.input = hlsl::Primitive::Triangle, .maxVertexCount = 6},
    [](hlsl::InArray<hlsl::float4, "SV_Position"> positions, hlsl::Out<hlsl::float4, "SV_Position"> position,
       hlsl::Out<hlsl::uint, "SV_ViewportArrayIndex"> viewport, hlsl::TriangleStream stream) {
        for (hlsl::uint index = 0; index < 2; ++index) {
            for (hlsl::uint i = 0; i < 3; ++i) {
                position = positions[i];
                viewport = index;
                stream.Append();
            }
            stream.RestartStrip();
        }
    });

// The viewports of an array each have their own rectangle and depth range, and each its own scissor rectangle.
TEST_P(Rasterizer, EachViewportOfAnArrayHasItsOwnRectangleDepthRangeAndScissor) {
    ForEachPipelineForm([&] {
        constexpr UINT kWidth = 8, kHeight = 2;
        constexpr D3D12_VIEWPORT kViewports[] = {{0, 0, 4, kHeight, 0.1f, 0.1f}, {4, 0, 4, kHeight, 0.6f, 0.6f}};
        constexpr D3D12_RECT kScissors[] = {{0, 0, 4, 1}, {4, 1, 8, 2}};
        const Target colour = CreateTarget(DXGI_FORMAT_R32_UINT, kWidth, kHeight),
                     depth = CreateDepthTarget(DXGI_FORMAT_D32_FLOAT, kWidth, kHeight);
        List()->ClearDepthStencilView(depth.View(), D3D12_CLEAR_FLAG_DEPTH, 1, 0, 0, nullptr);
        BindTarget(List(), colour, &depth);
        List()->RSSetViewports(2, kViewports);
        List()->RSSetScissorRects(2, kScissors);
        auto desc = DepthDesc(DXGI_FORMAT_D32_FLOAT);
        desc.GS = kBothViewportsGS;
        Draw(Keep(CreatePipeline(desc)), Rectangle(0.5f));

        const std::vector<uint32_t> painted = ReadBack(colour.Get());
        const std::vector<float> depths = ReadBack<float>(depth.Get());
        for (UINT y = 0; y < kHeight; ++y) {
            for (UINT x = 0; x < kWidth; ++x) {
                const size_t viewport = x < 4 ? 0 : 1;
                const D3D12_RECT& scissor = kScissors[viewport];
                const bool drawn = LONG(y) >= scissor.top && LONG(y) < scissor.bottom;
                EXPECT_EQ(painted[At(x, y, kWidth)], drawn ? 1u : 0u) << "pixel " << x << ", " << y;
                EXPECT_EQ(depths[At(x, y, kWidth)], drawn ? kViewports[viewport].MinDepth : 1)
                    << "pixel " << x << ", " << y;
            }
        }
    });
}

} // namespace
