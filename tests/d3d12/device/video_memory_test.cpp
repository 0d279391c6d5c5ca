#include "d3d12/d3d12_fixture.h"

#include <dxgi1_4.h>

#include <atomic>
#include <thread>

namespace {

D3D12_TEST_SUITE(VideoMemoryTest);

// What a program sees of the device's memory, before, while and after it holds buffers of its own: about a hundred,
// a third of them placed in a heap that it made for them.
TEST_P(VideoMemoryTest, ComesBackWhenTheProgramLetsGo) {
    AppRef<IDXGIFactory4> factory;
    AppRef<IDXGIAdapter1> first;
    AppRef<IDXGIAdapter3> adapter;
    ASSERT_OK(CreateDXGIFactory2(0, IID_PPV_ARGS(factory.Put())));
    ASSERT_OK(factory->EnumAdapters1(0, first.Put()));
    ASSERT_OK(first->QueryInterface(IID_PPV_ARGS(adapter.Put())));
    const auto usage = [&] {
        DXGI_QUERY_VIDEO_MEMORY_INFO info{};
        EXPECT_OK(adapter->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &info));
        return info.CurrentUsage;
    };

    constexpr UINT64 kHeapSize = 64 << 20, kSlot = 1 << 20;
    const struct {
        const char* what;
        bool workBefore, workWhileHeld;
    } cases[] = {
        {"no GPU work at all", false, false},
        {"GPU work before the buffers", true, false},
        {"GPU work on the buffers", true, true},
    };
    for (const auto& [what, workBefore, workWhileHeld] : cases) {
        SCOPED_TRACE(what);
        if (workBefore) {
            const AppRef<ID3D12Resource> scratch = CreateUAVBuffer(4096);
            List()->CopyBufferRegion(scratch.Get(), 0, scratch.Get(), 2048, 1024);
            Submit();
        }
        List();
        const UINT64 before = usage();

        std::vector<AppRef<ID3D12Resource>> buffers;
        AppRef<ID3D12Heap> heap = CreateHeap(kHeapSize);
        UINT64 released = kHeapSize;
        for (UINT i = 0; i < 96; ++i) {
            const D3D12_RESOURCE_DESC desc = BufferDesc(UINT64{256 + 3 * i} << 10);
            const bool placed = i % 3 == 0;
            buffers.push_back(placed ? CreatePlacedResource(heap.Get(), i / 3 * kSlot, desc) : CreateResource(desc));
            released += placed ? 0 : desc.Width;
        }
        if (workWhileHeld) {
            const std::vector<uint32_t> values(1024, 7);
            const AppRef<ID3D12Resource> upload = CreateUploadBuffer(values);
            for (const AppRef<ID3D12Resource>& buffer : buffers)
                List()->CopyBufferRegion(buffer.Get(), 0, upload.Get(), 0, sizeof(uint32_t) * values.size());
            Submit();
            EXPECT_EQ(ReadBack(buffers.back().Get())[1023], 7u);

            // The first-use zeroing of the heap ran on a queue of the device's own, whose handlers may lag behind.
            reference::WaitUntilGpuSettles();
        }
        const UINT64 held = usage();
        EXPECT_GE(held, before + released);

        // Whatever the work itself left behind stays; all that the program had made goes.
        buffers.clear();
        heap = nullptr;
        const UINT64 after = usage();
        EXPECT_LE(after + released, held);
        if (!workWhileHeld) {
            EXPECT_LE(after, before);
        }
        EXPECT_EQ(usage(), after);
    }
}

// A heap that waits for its zeroing may die while another thread's submission takes the waiting ones.
TEST_P(VideoMemoryTest, WhatDiesWhileItsZeroingIsTakenIsNotTouched) {
    const AppRef<ID3D12CommandQueue> queue = CreateQueue();
    const CommandList empty = CreateList();
    ASSERT_OK(empty->Close());
    ID3D12CommandList* const lists[] = {empty.Get()};

    std::atomic<bool> done = false;
    const std::jthread submitting([&] {
        while (!done.load(std::memory_order_relaxed))
            queue->ExecuteCommandLists(1, lists);
    });
    for (int round = 0; round < 300; ++round)
        EXPECT_TRUE(CreateHeap(64 << 10));
    done = true;
    WaitForIdle(queue.Get());
}

} // namespace
