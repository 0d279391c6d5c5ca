/*
 * Bundles are judged here by what their replay leaves behind: numbers painted into a row of pixels
 * and words written by compute shaders. One recording is made both straight into a list and
 * through a bundle, and both must give the same result. Further tests replay one bundle in lists
 * recorded by eight threads, hand a list others that it must ignore, and follow an allocator as
 * its bundle is reset or released. A bundle has to be closed before ExecuteBundle, and what it
 * does not set itself comes from the calling list.
 */
#include "d3d12_lists/list_fixture.h"

#include <thread>

namespace {

class Bundles : public ListTest {
protected:
    AppRef<ID3D12CommandAllocator> CreateAllocator() {
        return Create<ID3D12CommandAllocator>(&ID3D12Device::CreateCommandAllocator, D3D12_COMMAND_LIST_TYPE_BUNDLE);
    }
    // The reference to a fallback allocator ends with this statement, so a bundle made without one
    // must itself keep its allocator alive.
    AppRef<ID3D12GraphicsCommandList6> CreateBundle(ID3D12CommandAllocator* allocator = nullptr,
                                                    ID3D12PipelineState* pipeline = nullptr) {
        return Create<ID3D12GraphicsCommandList6>(&ID3D12Device::CreateCommandList, 0, D3D12_COMMAND_LIST_TYPE_BUNDLE,
                                                  allocator ? allocator : CreateAllocator().Get(), pipeline);
    }
};
INSTANTIATE_D3D12_TEST_SUITE(Bundles);

TEST_P(Bundles, CallsDoThroughABundleWhatTheyDoDirectlyWhateverBecomesOfTheirArguments) {
    const auto indices = CreateUploadBuffer(Words{1, 3}), draws = CreateUploadBuffer(Words{1, 1, 8, 0});
    const auto signature = CreateSignature({{D3D12_INDIRECT_ARGUMENT_TYPE_DRAW}}, 16);
    // Pixels 0 and 1 are cleared to 4 and pixel 1 is painted 5. The vertex view then starts at
    // pixel 2, so indices 1 and 3 with base vertex -1 give pixels 2 and 4, and the indirect draw
    // from vertex 8 gives pixel 10.
    const auto record = [&](ID3D12GraphicsCommandList6* list, const Target& row) {
        FLOAT color[] = {4, 0, 0, 0};
        D3D12_RECT rect{0, 0, 2, 1};
        D3D12_VERTEX_BUFFER_VIEW vertices = Pixels(2);
        D3D12_INDEX_BUFFER_VIEW indexView{indices->GetGPUVirtualAddress(), 8, DXGI_FORMAT_R32_UINT};
        UINT number = 6;
        list->OMSetRenderTargets(0, &row.views.cpuStart, TRUE, nullptr);
        BindTarget(list, row);
        PreparePainting(list);
        list->ClearRenderTargetView(row.View(), color, 1, &rect);
        Paint(list, 5, 1);
        list->IASetVertexBuffers(0, 1, &vertices);
        list->IASetIndexBuffer(&indexView);
        list->SetGraphicsRoot32BitConstants(0, 1, &number, 0);
        list->DrawIndexedInstanced(2, 1, 0, -1, 0);
        list->ExecuteIndirect(signature.Get(), 1, draws.Get(), 0, nullptr, 0);
        list->SetComputeRootSignature(NumberSignature());
        list->SetComputeRoot32BitConstants(0, 1, &number, 0);
        list->Dispatch(2, 1, 1);
        // If a call had kept a pointer to its argument, it would later find these zeros: the empty
        // rectangle, for one, would leave pixel 0 without its 4.
        color[0] = 0;
        rect = {};
        vertices = {};
        indexView = {};
        number = 0;
    };

    for (const bool bundled : {false, true}) {
        const Target row = CreateTarget();
        const auto filled = CreateUAVBuffer(8);
        // The compute pipeline and buffer are set on the list, outside record, so a bundle's
        // Dispatch has to inherit them.
        PrepareCompute(List(), shaders::kFillCS, filled.Get());
        if (bundled) {
            const auto bundle = CreateBundle();
            record(bundle.Get(), row);
            ASSERT_OK(bundle->Close());
            List()->ExecuteBundle(bundle.Get());
            // The list has not been submitted yet, so ExecuteBundle must already have taken what
            // it needs; a 99 in the row would come from this second recording.
            ASSERT_OK(bundle->Reset(CreateAllocator().Get(), nullptr));
            Paint(bundle.Get(), 99, 0, kRowWidth);
        } else {
            record(List(), row);
        }
        // Draws with the view and number that record left set: vertex 4 counted from pixel 2 is
        // pixel 6, which shows that a bundle's state passes on to its caller.
        List()->DrawInstanced(1, 1, 4, 0);
        EXPECT_EQ(ReadBack(row.Get()), Row({4, 5, 6, 0, 6, 0, 6, 0, 0, 0, 6})) << bundled;
        EXPECT_EQ(ReadBack(filled.Get()), (Words{6, 7})) << bundled;
    }
}

// The bundle sets neither number nor vertex view, so a replay paints with those of its list: for i
// = 3 and j = 1 that is 8 in pixel 7.
TEST_P(Bundles, EightThreadsReplayOneWithTheConstantsOfTheirOwnLists) {
    const auto bundle = CreateBundle(nullptr, PaintPipeline());
    bundle->SetGraphicsRootSignature(NumberSignature());
    bundle->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_POINTLIST);
    bundle->DrawInstanced(1, 1, 0, 0);
    ASSERT_OK(bundle->Close());

    const Target row = CreateTarget();
    std::vector<CommandList> lists;
    std::vector<std::jthread> threads;
    for (UINT i = 0; i < 8; ++i) {
        lists.push_back(CreateList());
        // The list pointer and views are captured by value, so growth of the vector does not
        // disturb a running thread.
        threads.emplace_back([&, i, list = lists.back().Get(), views = std::array{Pixels(2 * i), Pixels(2 * i + 1)}] {
            BindTarget(list, row);
            list->SetGraphicsRootSignature(NumberSignature());
            for (const UINT j : {0, 1}) {
                list->IASetVertexBuffers(0, 1, &views[j]);
                list->SetGraphicsRoot32BitConstant(0, 2 * i + j + 1, 0);
                list->ExecuteBundle(bundle.Get());
            }
        });
    }
    // Destroying a jthread joins it, so recording is over before the lists are closed.
    threads.clear();

    std::vector<ID3D12CommandList*> closed;
    for (const CommandList& list : lists) {
        ASSERT_OK(list->Close());
        closed.push_back(list.Get());
    }
    Queue()->ExecuteCommandLists(UINT(closed.size()), closed.data());
    EXPECT_EQ(ReadBack(row.Get()), Row(Sequence(16, 1u)));
}

TEST_P(Bundles, OnlyAClosedOneOnADirectListDoesAnything) {
    const auto count = CreateUAVBuffer(4);
    Upload(count.Get(), Words{0});
    const auto open = CreateBundle(), closed = CreateBundle(), nesting = CreateBundle();
    const CommandList plain = CreateList(), compute = CreateList(D3D12_COMMAND_LIST_TYPE_COMPUTE);
    // The group counts 2, 1 and 4 differ, so a wrong total hints at which list got through.
    open->Dispatch(2, 1, 1);
    closed->Dispatch(1, 1, 1);
    ASSERT_OK(closed->Close());
    nesting->ExecuteBundle(closed.Get());
    ASSERT_OK(nesting->Close());
    PrepareCompute(plain.Get(), shaders::kCountCS, count.Get());
    plain->Dispatch(4, 1, 1);
    ASSERT_OK(plain->Close());

    const auto computeQueue = CreateQueue(D3D12_COMMAND_LIST_TYPE_COMPUTE);
    PrepareCompute(compute.Get(), shaders::kCountCS, count.Get());
    compute->ExecuteBundle(closed.Get());
    Execute(compute.Get(), computeQueue.Get());
    WaitForIdle(computeQueue.Get());

    PrepareCompute(List(), shaders::kCountCS, count.Get());
    // The valid bundle comes last, so the final 1 also shows that the ignored calls left the list
    // usable.
    for (auto* other : std::initializer_list<ID3D12GraphicsCommandList*>{open.Get(), plain.Get(), nullptr,
                                                                         nesting.Get(), closed.Get()})
        List()->ExecuteBundle(other);
    EXPECT_EQ(ReadBack(count.Get()), Words{1});
    EXPECT_EQ(closed->GetType(), D3D12_COMMAND_LIST_TYPE_BUNDLE);
    EXPECT_FALSE(QueryAs<ID3D12GraphicsCommandList7>(closed.Get()));
}

TEST_P(Bundles, AnOpenOneLetsGoOfItsAllocatorWhenItMovesOnOrDies) {
    const auto first = CreateAllocator(), second = CreateAllocator();
    auto bundle = CreateBundle(first.Get());
    EXPECT_EQ(first->Reset(), E_FAIL);
    // The bundle is still open: moving it to its own busy allocator or to none fails, while moving
    // it to a free one succeeds without a Close.
    EXPECT_EQ(bundle->Reset(first.Get(), nullptr), E_INVALIDARG);
    EXPECT_EQ(bundle->Reset(nullptr, nullptr), E_INVALIDARG);
    EXPECT_OK(bundle->Reset(second.Get(), nullptr));
    EXPECT_OK(first->Reset());
    EXPECT_EQ(second->Reset(), E_FAIL);
    bundle = nullptr;
    EXPECT_OK(second->Reset());

    bundle = CreateBundle(first.Get());
    EXPECT_OK(bundle->Close());
    // A second Close is expected to succeed as well.
    EXPECT_OK(bundle->Close());
}

} // namespace
