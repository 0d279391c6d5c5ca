/*
 * Records commands on a list, submits it, and checks what the shaders saw or which pixels changed.
 * The lambdas given to Kernel and Pipeline run when the submitted work executes, so their records
 * are read after Submit. The tests cover state that persists, state that is cleared and arguments
 * past a limit.
 */
#include "jrl/jrl_fixture.h"

#include <set>

namespace {

using State = JRLTest;

TEST_F(State, BindingsSurviveAFillAndClearStateSendsNulls) {
    std::vector<ZRLGPUAddress> seen;
    ZRLComputePipelineState* kernel =
        Kernel([&](ShaderContext& gpu, const ThreadInput&) { seen.push_back(gpu.Buffer(0).address); });
    const ZRLGPUAddress own = Address({1});
    list->setComputePipelineState(kernel, kOne);
    list->setAddress(own, 0, JRLBindPoint::Compute);
    list->dispatchThreads(kOne);
    list->fillBuffer(Buffer(1), {0, 4}, 1);
    list->dispatchThreadgroups(kOne);
    list->dispatchThreadgroups({4, 0, 1});
    list->clearState();
    list->dispatchThreads(kOne);
    list->setComputePipelineState(kernel, kOne);
    list->dispatchThreads(kOne);
    Submit();
    // Five dispatches give three records: the one with a zero count runs no threads, and the one
    // right after clearState has no pipeline. The last has a pipeline again but no address, so it
    // sees 0.
    EXPECT_THAT(seen, ElementsAre(own, own, 0));
}

TEST_F(State, ThreadgroupMemoryIsSentAgainToANewEncoder) {
    std::vector<size_t> lengths;
    list->setComputePipelineState(
        Kernel([&](ShaderContext& gpu, const ThreadInput&) { lengths.push_back(gpu.ThreadgroupMemory(1).size()); }),
        kOne);
    list->setThreadgroupMemoryLength(64, 1, JRLBindPoint::Compute);
    list->dispatchThreads(kOne);
    // The clear comes between the dispatches and splits them over two encoders; the length was set
    // once and must reach both.
    list->clearTexture(Target(), Color(1));
    list->dispatchThreads(kOne);
    EXPECT_EQ(Submit().computeEncoderCount, 2u);
    EXPECT_THAT(lengths, ElementsAre(64, 64));
}

TEST_F(State, CountsAndSlotsBeyondTheTablesTouchNothing) {
    ZRLTexture* target = Target();
    Draw(target, 1);
    std::vector<JROColorAttachment> colors(12);
    colors[0] = {{target, 0, 1, ZRLLoadAction::Load}};
    list->setRenderAttachments(colors);
    list->setViewports(std::vector<ZRLViewport>(40, {0, 0, 3, 100, 0, 1}));
    list->setScissorRects(std::vector<ZRLScissorRect>(40, {1, 0, 1000, 1000}));
    list->setSamplePositions(std::vector<ZRLSamplePosition>(40));
    list->setAddress(Address({2}), 0, JRLBindPoint::Fragment);
    list->setAddress(1, JRLMaxBufferBindingCount, JRLBindPoint::All);
    list->setTexture(1, kZRLMaxTextureBindings, JRLBindPoint::All);
    list->setSamplerState(1, kZRLMaxSamplerBindings, JRLBindPoint::All);
    list->setThreadgroupMemoryLength(16, 32, JRLBindPoint::All);
    list->beginVisibilityQuery(JRLMaxVisibilityQueryCount, JROVisibilityQueryMode::Counting);
    Draw();
    list->resolveVisibilityQueryResults(JRLMaxVisibilityQueryCount - 1, 100, Buffer(4), 0);
    Submit();
    // The viewport covers columns 0 to 2 and the scissor starts at column 1, so the second draw
    // changes only columns 1 and 2.
    EXPECT_EQ(Pixels(target), Rows({1, 2, 2, 1}));
}

TEST_F(State, AnIndexedDrawStaysInsideItsIndexBuffer) {
    Values vertices;
    SetTargets(Target());
    list->setRenderPipelineState(
        Pipeline(Paint, [&](ShaderContext&, const VertexInput& in, VertexOutput&) { vertices.push_back(in.vertexID); }),
        1);
    list->setIndexBuffer(Address({10, 11, 12, 13, 14, 15}), ZRLIndexType::UInt32, 16);
    list->drawIndexedPrimitivesWithIndexCount(3, 2, 1, 100, 0);
    list->drawIndexedPrimitivesWithIndexCount(3, 0x4000'0000, 1, 200, 0);
    Submit();
    // Sixteen bytes hold four indices, 10 to 13. Starting at 2, the first draw reads 12, 13 and
    // one past the end, which counts as 0: 112, 113 and 100. The second start is 2^32 in bytes,
    // which would wrap to 0 in 32 bits and give 210; it must give 200.
    EXPECT_THAT(std::set(vertices.begin(), vertices.end()), ElementsAre(100, 112, 113, 200));
}

} // namespace
