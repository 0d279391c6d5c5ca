// The depth-bounds test as a program sees it: a pixel is drawn only where the depth already stored lies within the
// bounds that the list sets last, and only with a pipeline that turns the test on.

#include "d3d12_lists/depth_stencil_fixture.h"

namespace {

DEPTH_STENCIL_TEST_SUITE(DepthBounds);

// Each row sets bounds that differ from the row before in one of the two only, so that a change of either is seen.
TEST_P(DepthBounds, APixelIsDrawnWhereItsStoredDepthLiesWithinTheBoundsSetLast) {
    constexpr std::array kStored{0.2f, 0.4f, 0.6f, 0.8f};
    struct Row {
        float minimum, maximum;
        bool tests = true; // whether the pipeline turns the test on
    };
    constexpr Row kRows[] = {{0, 1},       {0.3f, 1},    {0.3f, 0.7f}, {0, 0.7f}, {0, 0.4f},
                             {0.4f, 0.4f}, {0.4f, 0.8f}, {0.7f, 0.8f}, {0.7f, 1}, {0.3f, 0.5f, false}};
    constexpr auto kWidth = UINT(kStored.size()), kHeight = UINT(std::size(kRows));
    const Target colour = CreateTarget(DXGI_FORMAT_R32_UINT, kWidth, kHeight),
                 depth = CreateDepthTarget(DXGI_FORMAT_D32_FLOAT, kWidth, kHeight);
    for (UINT x = 0; x < kWidth; ++x) {
        const D3D12_RECT column{LONG(x), 0, LONG(x) + 1, LONG(kHeight)};
        List()->ClearDepthStencilView(depth.View(), D3D12_CLEAR_FLAG_DEPTH, kStored[x], 0, 1, &column);
    }
    auto desc = DepthDesc(DXGI_FORMAT_D32_FLOAT);
    desc.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ZERO;
    ID3D12PipelineState* const bounded = Keep(CreateStreamPipeline(desc, PipelineForm::StreamWithDepthStencil1, TRUE));
    ID3D12PipelineState* const plain = Keep(CreateStreamPipeline(desc, PipelineForm::StreamWithDepthStencil1));
    BindTarget(List(), colour, &depth);
    for (UINT y = 0; y < kHeight; ++y) {
        SetViewport(List(), {0, float(y), float(kWidth), 1, 0, 1});
        List()->OMSetDepthBounds(kRows[y].minimum, kRows[y].maximum);
        Draw(kRows[y].tests ? bounded : plain, depth_stencil_rules::Rectangle(0.5f), y + 1);
    }

    const std::vector<uint32_t> painted = ReadBack(colour.Get());
    for (UINT y = 0; y < kHeight; ++y) {
        const Row& row = kRows[y];
        for (UINT x = 0; x < kWidth; ++x) {
            SCOPED_TRACE(testing::Message() << "bounds " << row.minimum << " to " << row.maximum << ", tested "
                                            << row.tests << ", stored " << kStored[x]);
            const bool within = kStored[x] >= row.minimum && kStored[x] <= row.maximum;
            EXPECT_EQ(painted[y * kWidth + x], !row.tests || within ? y + 1 : 0);
        }
    }
}

} // namespace
