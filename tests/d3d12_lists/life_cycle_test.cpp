/*
 * Checks command lists as objects: what creation, Reset and Close return in each state, reuse of a
 * list while its queue is blocked, work passed between queues by fences, and the reports of
 * unsupported methods. Results are compared as return codes, as pixels of a row or as captured log
 * lines. The tests depend heavily on the order of their calls, since a list must be closed before
 * it is reset, and a fence must be signalled before anything waits for the work behind it.
 */
#include "d3d12_lists/list_fixture.h"

#include "support/captured_log.h"

#include <gmock/gmock.h>

namespace {

LIST_TEST_SUITE(LifeCycle);

TEST_P(LifeCycle, CreationResetAndCloseAnswerByState) {
    constexpr auto kDirect = D3D12_COMMAND_LIST_TYPE_DIRECT, kVideo = D3D12_COMMAND_LIST_TYPE_VIDEO_DECODE;
    const auto allocator = [&](D3D12_COMMAND_LIST_TYPE type) {
        return Create<ID3D12CommandAllocator>(&ID3D12Device::CreateCommandAllocator, type);
    };
    const auto direct = allocator(kDirect), compute = allocator(D3D12_COMMAND_LIST_TYPE_COMPUTE),
               video = allocator(kVideo);
    // Stays open for the whole test, which keeps its allocator busy for the steps that need one in
    // use.
    const CommandList open = CreateList();
    // CreateCommandList1 takes no allocator and gives a list that is already closed, so it must be
    // reset before it can be closed.
    const auto list =
        Create<ID3D12GraphicsCommandList>(&ID3D12Device4::CreateCommandList1, 0, kDirect, D3D12_COMMAND_LIST_FLAG_NONE);
    // The new list is released on return while still open. The later steps can therefore use
    // `direct` again, which a living open list would keep busy.
    const auto create = [&](D3D12_COMMAND_LIST_TYPE type, ID3D12CommandAllocator* from) {
        AppRef<ID3D12CommandList> created;
        return Device()->CreateCommandList(0, type, from, nullptr, IID_PPV_ARGS(created.Put()));
    };

    // Recording into a closed list is not refused, even before it has had an allocator.
    PreparePainting(list.Get());
    Paint(list.Get(), 1, 0);

    // The calls run while the table is being built, from top to bottom, and each row relies on the
    // state left by those above it. A row moved or removed can change the answers below it. The
    // results are compared afterwards, so one wrong answer does not stop the rest.
    const struct {
        const char* what;
        HRESULT result, expected;
    } steps[] = {
        {"create without an allocator", create(kDirect, nullptr), E_INVALIDARG},
        {"create on another type", create(kDirect, compute.Get()), E_INVALIDARG},
        {"create on a busy allocator", create(kDirect, open.allocator.Get()), E_INVALIDARG},
        {"create a video list", create(kVideo, video.Get()), E_NOTIMPL},
        {"create without an output",
         Device()->CreateCommandList(0, kDirect, direct.Get(), nullptr, __uuidof(IUnknown), nullptr), E_FAIL},
        {"create, and release while open", create(kDirect, direct.Get()), S_OK},
        {"close a new closed list", list->Close(), E_FAIL},
        {"reset without an allocator", list->Reset(nullptr, nullptr), UsesJRL() ? E_FAIL : E_INVALIDARG},
        {"reset on another type", list->Reset(compute.Get(), nullptr), E_INVALIDARG},
        {"reset on a busy allocator", list->Reset(open.allocator.Get(), nullptr), E_INVALIDARG},
        {"reset", list->Reset(direct.Get(), nullptr), S_OK},
        {"reset an open list", list->Reset(direct.Get(), nullptr), E_FAIL},
        {"reset its allocator", direct->Reset(), E_FAIL},
        {"close", list->Close(), S_OK},
        {"close again after ClearState", (list->ClearState(nullptr), list->Close()), E_FAIL},
        {"reset its allocator afterwards", direct->Reset(), S_OK},
    };
    for (const auto& step : steps)
        EXPECT_EQ(step.result, step.expected) << step.what;

    EXPECT_EQ(CreateList(D3D12_COMMAND_LIST_TYPE_COPY)->GetType(), D3D12_COMMAND_LIST_TYPE_COPY);
    EXPECT_EQ(QueryAs<ID3D12GraphicsCommandList7>(list.Get()).Get(), list.Get());
    EXPECT_FALSE(QueryAs<ID3D12DebugCommandList1>(list.Get()));
}

TEST_P(LifeCycle, ResetDoesNotWaitForABlockedQueue) {
    const Target row = CreateTarget();
    const auto list = Create<ID3D12GraphicsCommandList>(&ID3D12Device4::CreateCommandList1, 0,
                                                        D3D12_COMMAND_LIST_TYPE_DIRECT, D3D12_COMMAND_LIST_FLAG_NONE);
    const auto gate = CreateFence();
    std::vector<AppRef<ID3D12CommandAllocator>> allocators;

    // The second round finds parked recordings that it can use again.
    for (UINT round = 0; round < 2; ++round) {
        // Holds back what is submitted after it until the gate reaches round + 1, which happens
        // after the three lists of the round are recorded.
        ASSERT_OK(Queue()->Wait(gate.Get(), round + 1));
        for (UINT x = 3 * round; x < 3 * round + 3; ++x) {
            // Each recording needs a new allocator because the earlier ones are still in use by
            // the blocked queue. The vector keeps them alive until the end.
            allocators.push_back(
                Create<ID3D12CommandAllocator>(&ID3D12Device::CreateCommandAllocator, D3D12_COMMAND_LIST_TYPE_DIRECT));
            // A Reset that waited for the previous submission would hang here, as this same thread
            // signals the gate further down.
            ASSERT_OK(list->Reset(allocators.back().Get(), nullptr));
            BindTarget(list.Get(), row);
            PreparePainting(list.Get());
            Paint(list.Get(), x + 1, x);
            Execute(list.Get());
        }
        ASSERT_OK(gate->Signal(round + 1));
        // The target keeps its pixels between rounds, so the first gives 1, 2, 3 and the second 1
        // to 6.
        EXPECT_EQ(ReadBack(row.Get()), Row(Sequence(3 * round + 3, 1u)));
    }
}

TEST_P(LifeCycle, ListsOfThreeQueuesHandOnTheirResultsThroughFences) {
    const auto copyQueue = CreateQueue(D3D12_COMMAND_LIST_TYPE_COPY),
               computeQueue = CreateQueue(D3D12_COMMAND_LIST_TYPE_COMPUTE);
    const CommandList copy = CreateList(D3D12_COMMAND_LIST_TYPE_COPY),
                      compute = CreateList(D3D12_COMMAND_LIST_TYPE_COMPUTE);
    const auto filled = CreateUAVBuffer(8), pixels = CreateResource(BufferDesc(8));
    const auto fence = CreateFence();

    // The lists are prepared in the reverse of the order in which they must run: the drawing waits
    // for 2, the copy waits for 1 and signals 2, and the compute list signals 1. Without the
    // waits, the drawing would read vertices that are not there yet.
    const Target row = BeginPainting();
    const D3D12_VERTEX_BUFFER_VIEW vertices{pixels->GetGPUVirtualAddress(), 8, 4};
    List()->IASetVertexBuffers(0, 1, &vertices);
    Paint(List(), 1, 0, 2);
    Queue()->Wait(fence.Get(), 2);

    copy->CopyResource(pixels.Get(), filled.Get());
    copyQueue->Wait(fence.Get(), 1);
    Execute(copy.Get(), copyQueue.Get());
    copyQueue->Signal(fence.Get(), 2);

    PrepareCompute(compute.Get(), shaders::kFillCS, filled.Get());
    // The two groups write 2 and 3. The copy turns them into the pixel numbers of two vertices, so
    // the points painted with 1 land on pixels 2 and 3.
    compute->SetComputeRoot32BitConstant(0, 2, 0);
    compute->Dispatch(2, 1, 1);
    Execute(compute.Get(), computeQueue.Get());
    computeQueue->Signal(fence.Get(), 1);
    EXPECT_EQ(ReadBack(row.Get()), Row({0, 0, 1, 1}));
}

TEST_P(LifeCycle, UnsupportedMethodsReportOnceInTheirOwnNames) {
    const auto heap = CreateQueryHeap(1);
    const auto image = CreateUAVBuffer(256);
    const CapturedLog log;
    // The second pass repeats each call, and the matcher below counts entries, so a method that
    // reported twice would fail the test.
    for (int i = 0; i < 2; ++i) {
        List()->SetMarker(0, nullptr, 0);
        List()->SetViewInstanceMask(1);
        List()->RSSetShadingRate(D3D12_SHADING_RATE_1X1, nullptr);
        List()->RSSetShadingRate(D3D12_SHADING_RATE_2X2, nullptr);
        List()->RSSetShadingRateImage(nullptr);
        List()->RSSetShadingRateImage(image.Get());
        List()->EndQuery(heap.Get(), D3D12_QUERY_TYPE_TIMESTAMP, 0);
    }
    const std::vector<std::string> direct{
        "ID3D12GraphicsCommandListZRL::SetMarker", "ID3D12GraphicsCommandListZRL1::SetViewInstanceMask",
        "ID3D12GraphicsCommandListZRL5::RSSetShadingRate", "ID3D12GraphicsCommandListZRL5::RSSetShadingRateImage",
        "ID3D12GraphicsCommandListZRL::EndQuery - Type = 2"};
    const std::vector<std::string> jrl{
        "ID3D12GraphicsCommandListJRL::SetMarker", "Function not implemented: SetViewInstanceMask",
        "D3D12GraphicsCommandListJRL::RSSetShadingRate", "D3D12GraphicsCommandListJRL::RSSetShadingRateImage",
        "D3D12GraphicsCommandListJRL::EndQuery"};
    std::vector<std::string> reported;
    // Other messages may be in the log. Those that start with the prefix are kept, without it, and
    // their order does not matter.
    for (const CapturedLog::Entry& entry : log.Entries())
        if (entry.message.starts_with("Unsupported: "))
            reported.push_back(entry.message.substr(std::string_view("Unsupported: ").size()));
    EXPECT_THAT(reported, testing::UnorderedElementsAreArray(UsesJRL() ? jrl : direct));
}

} // namespace
