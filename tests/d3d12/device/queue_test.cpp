/*
 * Drives command queues through real submissions and checks what comes out at the far end: a pixel
 * in a host window, buffer contents, the GPU log or counts of event signals. Lists are recorded
 * first and then submitted, and a test has to wait for the GPU or a fence before it looks at
 * results. The multiple-fence tests share three fences through their fixture, and each fence keeps
 * the value an earlier step gave it.
 */
#include "d3d12/d3d12_fixture.h"

#include "host/host.h"
#include "reference/converter/hlsl.h"
#include "reference/os/control.h"

#include <dxgi1_4.h>

#include <future>
#include <numeric>

namespace {

using namespace hlsl;
using testing::ElementsAre;

D3D12_TEST_SUITE(QueueTest);

TEST_P(QueueTest, AClearedBackBufferReachesTheHost) {
    ID3D12CommandQueue* const queue = Queue();
    HostWindow& window = Host::Instance().windows.Create(8, 4);
    // Width and Height stay zero, so the swap chain takes its size from the 8 by 4 window.
    // Flip-model swap chains need at least two buffers and no multisampling.
    const DXGI_SWAP_CHAIN_DESC1 desc{.Format = DXGI_FORMAT_R8G8B8A8_UNORM,
                                     .SampleDesc = {1, 0},
                                     .BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT,
                                     .BufferCount = 2,
                                     .SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD};
    AppRef<IDXGIFactory4> factory;
    AppRef<IDXGISwapChain1> swapChain;
    AppRef<ID3D12Resource> backBuffer;
    ASSERT_OK(CreateDXGIFactory2(0, IID_PPV_ARGS(factory.Put())));
    ASSERT_OK(factory->CreateSwapChainForHwnd(queue, window.Handle(), &desc, nullptr, nullptr, swapChain.Put()));
    ASSERT_OK(swapChain->GetBuffer(0, IID_PPV_ARGS(backBuffer.Put())));

    const Descriptors targets = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1);
    const FLOAT magenta[] = {1, 0, 1, 1};
    Device()->CreateRenderTargetView(backBuffer.Get(), nullptr, targets.Cpu());
    Transition(List(), backBuffer.Get(), D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
    List()->ClearRenderTargetView(targets.Cpu(), magenta, 0, nullptr);
    Transition(List(), backBuffer.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
    Execute(List());
    ASSERT_OK(swapChain->Present(0, 0));

    const std::vector<HostFrame> frames = window.WaitForFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    // This is the far corner of the 8 by 4 image, so a clear or copy that covered too little would
    // show here.
    EXPECT_THAT(frames[0].Pixel(7, 3), ElementsAre(255, 0, 255, 255));
    WaitForIdle();
}

TEST_P(QueueTest, OneQueueWaitsForAnothersSignal) {
    const auto source = CreateUploadBuffer(std::array{1u, 2u});
    const auto middle = CreateResource(BufferDesc(8)), result = CreateResource(BufferDesc(8));
    const auto producer = CreateQueue(D3D12_COMMAND_LIST_TYPE_COPY);
    const auto produced = CreateFence(), consumed = CreateFence();
    const CommandList first = CreateList(D3D12_COMMAND_LIST_TYPE_COPY), second = CreateList();
    first->CopyResource(middle.Get(), source.Get());
    second->CopyResource(result.Get(), middle.Get());

    // The wait goes onto the queue before anything has satisfied it. The copy and the signal
    // submitted after it must both be held back, so consumed still reads 0 once the GPU settles.
    ASSERT_OK(Queue()->Wait(produced.Get(), 1));
    Execute(second.Get());
    ASSERT_OK(Queue()->Signal(consumed.Get(), 1));
    reference::WaitUntilGpuSettles();
    EXPECT_EQ(consumed->GetCompletedValue(), 0u);

    Execute(first.Get(), producer.Get());
    ASSERT_OK(producer->Signal(produced.Get(), 1));
    // Without an event handle this call blocks the thread until the fence reaches 1.
    ASSERT_OK(consumed->SetEventOnCompletion(1, nullptr));
    EXPECT_THAT(ReadBack(result.Get()), ElementsAre(1, 2));
}

// Element 0 counts the entries, and the new value goes at the index just counted. The third
// dispatch finds 2 there, raises it to 3 and writes its value to log[3]. The buffer has to start
// zeroed, and overlapping dispatches could lose entries.
const Shader kAppendCS =
    ComputeShader("d3d12.appendCS", {1, 1, 1}, [](ConstantBuffer<uint, 0> value, RWStructuredBuffer<uint, 0> log) {
        log[0] += 1;
        log[log[0]] = value;
    });

TEST_P(QueueTest, ManyListsRunInOrderInFourSubmissions) {
    constexpr UINT kLists = 45;
    const auto root = CreateRootSignature({RootConstants(0, 1), RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0)});
    const auto pipeline = CreateComputePipeline(root.Get(), kAppendCS);
    const auto log = CreateUAVBuffer((kLists + 1) * sizeof(UINT));
    std::vector<CommandList> lists;
    std::vector<ID3D12CommandList*> pointers;
    for (UINT i = 1; i <= kLists; ++i) {
        const CommandList& list = lists.emplace_back(CreateList());
        list->SetComputeRootSignature(root.Get());
        list->SetPipelineState(pipeline.Get());
        list->SetComputeRoot32BitConstant(0, i, 0);
        list->SetComputeRootUnorderedAccessView(1, log->GetGPUVirtualAddress());
        // The barrier stands ahead of the dispatch, so each list sees the counter that the list
        // before it left.
        UAVBarrier(list.Get());
        list->Dispatch(1, 1, 1);
        ASSERT_OK(list->Close());
        pointers.push_back(list.Get());
    }
    ID3D12CommandQueue* const queue = Queue();
    queue->ExecuteCommandLists(kLists, pointers.data());
    WaitForIdle();

    std::vector<size_t> dispatches;
    // A commit opens a new count and dispatches add to the latest one, so a commit must come
    // before the first dispatch. Commits that carried no dispatch are dropped afterwards.
    for (const reference::GpuLogEntry& entry : reference::TakeGpuLog()) {
        if (entry.event == reference::GpuEvent::Commit)
            dispatches.push_back(0);
        else if (entry.event == reference::GpuEvent::Dispatch)
            ++dispatches.back();
    }
    std::erase(dispatches, 0);
    // Forty-five lists over four submissions give 11 each with one left over, which the first
    // submission takes.
    EXPECT_THAT(dispatches, ElementsAre(12, 11, 11, 11));

    std::vector<UINT> expected(kLists + 1, kLists);
    // The fill leaves 45 in element 0, the final counter, and the run from 1 to 45 follows it. A
    // list run out of turn would change that order.
    std::iota(expected.begin() + 1, expected.end(), 1);
    EXPECT_EQ(ReadBack(log.Get()), expected);
}

TEST_P(QueueTest, SmallAnswersAndRefusals) {
    D3D12_COMMAND_QUEUE_DESC desc;
    UINT64 frequency = 0, gpuTime = 0, cpuTime = 0;
    EXPECT_EQ(CreateQueue(D3D12_COMMAND_LIST_TYPE_COMPUTE)->GetDesc(&desc)->Type, D3D12_COMMAND_LIST_TYPE_COMPUTE);
    EXPECT_EQ(desc.NodeMask, 1u);
    EXPECT_OK(Queue()->GetTimestampFrequency(&frequency));
    EXPECT_EQ(frequency, 60u);
    EXPECT_OK(Queue()->GetClockCalibration(&gpuTime, &cpuTime));
    EXPECT_TRUE(0 < gpuTime && gpuTime <= cpuTime);
    EXPECT_EQ(Queue()->Signal(nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(Queue()->Wait(nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(Device()->CreateCommandQueue(&desc, IID_ID3D12CommandQueue, nullptr), E_FAIL);

    const CommandList list = CreateList();
    void* second = nullptr;
    // While its list is still recording, an allocator can be neither reset nor given a second
    // list.
    EXPECT_EQ(list.allocator->Reset(), E_FAIL);
    EXPECT_EQ(Device()->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, list.allocator.Get(), nullptr,
                                          IID_ID3D12CommandList, &second),
              E_INVALIDARG);
    EXPECT_OK(list->Close());
    EXPECT_OK(list.allocator->Reset());
    // The list is closed and the allocator reset by now, so this refusal comes from the copy type,
    // which differs from the allocator's.
    EXPECT_EQ(Device()->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_COPY, list.allocator.Get(), nullptr,
                                          IID_ID3D12CommandList, &second),
              E_INVALIDARG);
}

class MultipleFenceTest : public D3D12Test {
protected:
    // Fence i is awaited at value i + 1, so the targets are 1, 2 and 3.
    HRESULT Await(D3D12_MULTIPLE_FENCE_WAIT_FLAGS flags, HANDLE event) {
        ID3D12Fence* const pointers[] = {fences[0].Get(), fences[1].Get(), fences[2].Get()};
        const UINT64 values[] = {1, 2, 3};
        return Device()->SetEventOnMultipleFenceCompletion(pointers, values, 3, flags, event);
    }

    uint64_t TimesSet(HANDLE event) {
        reference::DrainAllQueues();
        return events.TimesSignalled(event);
    }

    HostEvents& events = Host::Instance().events;
    const AppRef<ID3D12Fence> fences[3] = {CreateFence(), CreateFence(), CreateFence()};
};
INSTANTIATE_D3D12_TEST_SUITE(MultipleFenceTest);

TEST_P(MultipleFenceTest, AnyAndAllSetTheirEventOnce) {
    const HANDLE any = events.CreateEvent(), all = events.CreateEvent(), none = events.CreateEvent();
    const size_t handles = events.OpenHandles();
    ASSERT_OK(Await(D3D12_MULTIPLE_FENCE_WAIT_FLAG_ANY, any));
    ASSERT_OK(Await(D3D12_MULTIPLE_FENCE_WAIT_FLAG_ALL, all));
    const auto signal = [&](size_t fence, UINT64 value) {
        fences[fence]->Signal(value);
        return std::array{TimesSet(any), TimesSet(all)};
    };
    // Value 1 falls short of fence 1's target of 2, so nothing fires. Reaching 2 satisfies ANY.
    // Fence 0 jumps past its target to 9, which counts towards ALL but must not set ANY again, and
    // fence 2 then completes ALL.
    EXPECT_THAT(signal(1, 1), ElementsAre(0, 0));
    EXPECT_THAT(signal(1, 2), ElementsAre(1, 0));
    EXPECT_THAT(signal(0, 9), ElementsAre(1, 0));
    EXPECT_THAT(signal(2, 3), ElementsAre(1, 1));

    // With no fences there is nothing to wait for, so even ANY sets its event.
    ASSERT_OK(
        Device()->SetEventOnMultipleFenceCompletion(nullptr, nullptr, 0, D3D12_MULTIPLE_FENCE_WAIT_FLAG_ANY, none));
    EXPECT_EQ(TimesSet(none), 1u);
    EXPECT_EQ(events.OpenHandles(), handles);
    EXPECT_EQ(events.BadHandleUses(), 0u);
}

TEST_P(MultipleFenceTest, WithoutAnEventTheCallerWaits) {
    ASSERT_OK(Queue()->Signal(fences[2].Get(), 3));
    ASSERT_OK(Await(D3D12_MULTIPLE_FENCE_WAIT_FLAG_ANY, nullptr));
    EXPECT_EQ(fences[2]->GetCompletedValue(), 3u);

    // This wait can't finish until fence 1 is signalled below, so it needs its own thread. Fence 2
    // already stands at 3. The two values read add up to 1 + 2 = 3, and a wait that returned too
    // early could yield less.
    auto all = std::async(std::launch::async, [&] {
        Await(D3D12_MULTIPLE_FENCE_WAIT_FLAG_ALL, nullptr);
        return fences[0]->GetCompletedValue() + fences[1]->GetCompletedValue();
    });
    ASSERT_OK(Queue()->Signal(fences[0].Get(), 1));
    WaitForIdle();
    ASSERT_OK(fences[1]->Signal(2));
    EXPECT_EQ(all.get(), 3u);
}

} // namespace
