// The fixture fails a test whose passes conflict, so these show that enough is ordered; the log shows that no more is.

#include "encoding_fixture.h"

namespace {

constexpr auto kTarget = D3D12_RESOURCE_STATE_RENDER_TARGET;
constexpr auto kSampled = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
constexpr auto kUnordered = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
constexpr auto kCopySource = D3D12_RESOURCE_STATE_COPY_SOURCE;
constexpr auto kCopyDestination = D3D12_RESOURCE_STATE_COPY_DEST;
constexpr auto kVertices = D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER;

// Sample, Paint, Add and SplitTransition only record into the one shared list. Outline runs it, so
// a test reads results after calling Outline or Run.
class BarrierTest : public EncodingFixture {
protected:
    // Paints the target's first column with one more than the source's.
    void Sample(TestTexture& target, TestTexture& source) {
        list.SetTargets({AttachmentOf(target)});
        list.SetPipeline(sampling);
        list.SetGraphicsRoot({.value = 1, .textures = list.TableOf(source.Gpu())});
        list.DrawInstanced(6, 1, 0, 0);
    }

    void Paint(TestTexture& target, uint32_t value) {
        list.SetTargets({AttachmentOf(target)});
        list.SetPipeline(painting);
        list.Paint(value, 0);
    }

    void Add(TestBuffer& buffer, uint32_t value) {
        list.SetPipeline(adding);
        list.SetComputeRoot({.value = value, .output = buffer.Gpu()->gpuAddress()});
        list.Dispatch(1, 1, 1);
    }

    // Fixes both states so that the two halves of a split barrier match, as Direct3D 12 requires.
    // half is captured by value because the callable may run after this function has returned.
    void SplitTransition(TestTexture& texture, BarrierOption half) {
        list.Call([&texture, half](VLMCommandEncoder& encoder) {
            encoder.EnqueueTransitionBarrier(VLMResourceType::Texture, {texture.Gpu(), 0},
                                             ResourceStateFromD3D12(kTarget), ResourceStateFromD3D12(kSampled), half);
        });
    }

    // The passes and what orders them: R, C and B open one, w is a fence wait, b a barrier inside, s a full stop.
    std::string Outline() {
        // A wait is logged after the pass that makes it has opened, so "RRw" means that the second
        // render pass waits.
        std::string outline;
        for (const reference::GpuLogEntry& entry : Run(list)) {
            switch (entry.event) {
            case GpuEvent::RenderPass: outline += 'R'; break;
            case GpuEvent::ComputePass: outline += 'C'; break;
            case GpuEvent::BlitPass: outline += 'B'; break;
            case GpuEvent::WaitForFence: outline += 'w'; break;
            case GpuEvent::PassBarrier: outline += 'b'; break;
            case GpuEvent::WaitForEvent: outline += outline.empty() ? "" : "s"; break;
            default: break;
            }
        }
        return outline;
    }

    TestList& list = NewList();
    TestTexture &a = NewTarget(), &b = NewTarget(), &c = NewTarget();
    TestBuffer &x = NewBuffer({0}), &y = NewBuffer({0}), &seven = NewBuffer({7});
    VLMGraphicsPipelineState* const painting = Pipelines().Graphics();
    VLMGraphicsPipelineState* const sampling = Pipelines().Graphics(TestPipelines::ColumnDesc(shaders::kAddTexelPS));
    VLMComputePipelineState* const adding = Pipelines().Compute(shaders::kAddCS);
};

// The transition names c, which no pass has touched, and the UAV barrier precedes any unordered
// write. Neither has earlier work to protect, so no wait appears.
TEST_F(BarrierTest, IndependentWorkGetsNoEdge) {
    Paint(a, 1);
    Paint(b, 2);
    list.Transition(c, kTarget, kSampled);
    list.Barrier(D3D12_RESOURCE_BARRIER_TYPE_UAV);
    Add(x, 1);
    list.Copy(y.Gpu(), 0, seven.Gpu(), 0, 4);
    EXPECT_EQ(Outline(), "RRCB");
}

// a holds 1, b gets 1 + 1 = 2, then a gets 2 + 1 = 3. The last pass reads what the second wrote
// and overwrites what it sampled, so both directions are ordered.
TEST_F(BarrierTest, SamplingWaitsForRenderingAndRenderingForSampling) {
    Paint(a, 1);
    list.Transition(a, kTarget, kSampled);
    Sample(b, a);
    list.Transition(a, kSampled, kTarget);
    list.Transition(b, kTarget, kSampled);
    Sample(a, b);
    EXPECT_EQ(Outline(), "RRwRww");
    EXPECT_EQ(Read(a)[0], 3u);
}

// Nothing is recorded between the two uses of a, so its use as a target must itself cause the
// wait. The pass on b shares nothing with either.
TEST_F(BarrierTest, RenderingToATargetAgainNeedsNoBarrier) {
    Paint(a, 1);
    Paint(b, 2);
    Paint(a, 3);
    EXPECT_EQ(Outline(), "RRRw");
}

// The UAV barrier becomes the single b before the second dispatch, and the addition to y needs no
// other. x is 0 + 1 + 2 = 3 when the blit pass, after its wait, copies it.
TEST_F(BarrierTest, DependentDispatchesStayInOnePass) {
    Add(x, 1);
    list.Barrier(D3D12_RESOURCE_BARRIER_TYPE_UAV);
    Add(x, 2);
    Add(y, 2);
    list.Transition(x, kUnordered, kCopySource);
    list.Copy(seven.Gpu(), 0, x.Gpu(), 0, 4);
    EXPECT_EQ(Outline(), "CbBw");
    EXPECT_THAT(Read(seven), ElementsAre(3));
}

TEST_F(BarrierTest, EveryPassThatReadsACopyWaitsForIt) {
    list.Copy(x.Gpu(), 0, seven.Gpu(), 0, 4);
    list.Transition(x, kCopyDestination, kVertices);
    // Stride 0 gives every vertex the same 4 bytes, the 7 that the copy left in x, and the result
    // is read at column 7.
    list.AppendAll<IASetVertexBuffersCommand>({{x.Gpu()->gpuAddress(), 4, 0}}, 0u);
    Paint(a, 1);
    // This ends the pass from inside, and its successor reads the copy again.
    list.Barrier(D3D12_RESOURCE_BARRIER_TYPE_UAV);
    list.Append<InternalBarrierCommand>(StageTypes(StageType::Fragment), StageTypes(StageType::Fragment));
    Paint(a, 2);
    EXPECT_EQ(Outline(), "BRwRww");
    EXPECT_EQ(Read(a)[7], 2u);
}

// The pass on c, recorded between the halves, runs without a wait. Only the sampling pass after
// the end half gets one.
TEST_F(BarrierTest, SplitBarrierTakesEffectAtItsEnd) {
    Paint(a, 1);
    SplitTransition(a, BarrierOption::BeginOnly);
    Paint(c, 5);
    SplitTransition(a, BarrierOption::EndOnly);
    Sample(b, a);
    EXPECT_EQ(Outline(), "RRRw");
    EXPECT_EQ(Read(b)[0], 2u);
}

// x is never transitioned, so only the aliasing barrier can put the dispatch behind the copy. In
// the opposite order the copy would leave 7 instead of 7 + 1 = 8.
TEST_F(BarrierTest, AliasingOrdersEverything) {
    list.Copy(x.Gpu(), 0, seven.Gpu(), 0, 4);
    list.Barrier(D3D12_RESOURCE_BARRIER_TYPE_ALIASING);
    Add(x, 1);
    EXPECT_EQ(Outline(), "BCw");
    EXPECT_THAT(Read(x), ElementsAre(8));
}

// No pass uses x as vertices, so the copy must be ordered behind the first addition across both
// transitions. y would be 0 if the copy ran too early, and 2 if the second addition overtook it.
TEST_F(BarrierTest, StateThatNoPassSawIsSkippedAndOneThatWasSeenIsNot) {
    Add(x, 1);
    list.Transition(x, kUnordered, kVertices);
    list.Transition(x, kVertices, kCopySource);
    list.Copy(y.Gpu(), 0, x.Gpu(), 0, 4);
    list.Transition(x, kCopySource, kUnordered);
    Add(x, 1);
    Run(list);
    EXPECT_THAT(Read(y), ElementsAre(1));
    EXPECT_THAT(Read(x), ElementsAre(2));
}

// The blit needs no wait because it and the first pass both only read a. The final pass writes a,
// so it must wait for both readers, not just the latest.
TEST_F(BarrierTest, WriteWaitsForACopyThatFollowedAnotherRead) {
    Sample(b, a);
    list.Transition(a, kSampled, kCopySource);
    list.Append<CopyBufferTextureRegionCommand>(
        a.Gpu(), x.Gpu(), false, 0u, 0u, 0u,
        D3D12_PLACED_SUBRESOURCE_FOOTPRINT{0, {DXGI_FORMAT_R32_UINT, 1, 1, 1, 256}});
    list.Transition(a, kCopySource, kTarget);
    Paint(a, 1);
    EXPECT_EQ(Outline(), "RBRww");
}

using D3D11BarrierTest = EncodingFixture;

// Direct3D 11 has no barriers to record, so encoding must supply the order itself. The first copy
// sets counter to 1, two groups raise it to 3, and the last copy must see that.
TEST_F(D3D11BarrierTest, CopiesAreAlwaysOrderedAgainstDispatches) {
    api = VLMDevice::API::D3D11;
    TestBuffer &one = NewBuffer({1}), &counter = NewBuffer({0}), &result = NewBuffer({0});
    VLMComputePipelineState counting(&Device(), {.computeShader = BytecodeOf(shaders::kCountCS)});
    TestList& list = NewList();
    const TransientAllocation table = list.AllocateTransientMemory(sizeof(ABEntry));
    ABEncoder::SetBuffer(*table.As<ABEntry>(), counter.Gpu()->gpuAddress(), 4);

    list.Copy(counter.Gpu(), 0, one.Gpu(), 0, 4);
    list.SetPipeline(&counting);
    list.Append<D3D11::SetStageArgumentsCommand>(D3DShaderStage::Compute, table.buffer, table.offset);
    list.Dispatch(2, 1, 1);
    list.Copy(result.Gpu(), 0, counter.Gpu(), 0, 4);
    Run(list);
    EXPECT_THAT(Read(result), ElementsAre(3));
}

} // namespace
