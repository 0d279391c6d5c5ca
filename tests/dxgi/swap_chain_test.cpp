/*
 * Drives swap chains as a program would and checks what reaches the host's window. A test sets up
 * the host, the environment and the API first, then calls Create, which makes the factory, device
 * and presenter on first use. Fill gives back buffers known greys, Present sends them, and the
 * window's recorded frames and journal show what arrived and in which order. Work in flight is
 * studied by holding the GPU inside a scope; whatever blocks on the GPU runs on another thread and
 * is joined after that scope ends.
 */
#include "dxgi/dxgi_fixture.h"
#include "dxgi/presenter.h"
#include "dxgi/swap_chain.h"

#include "reference/display/desktop.h"
#include "reference/os/control.h"
#include "support/captured_log.h"

#include <gmock/gmock.h>

#include <d3d11.h>
#include <d3d12.h>

#include <array>
#include <future>
#include <map>

extern "C" uint32_t WINAPI GetDXGISwapChainTotalFramesPresented();

VLM_CALL_TABLES(TestPresenter);

namespace {

using namespace std::chrono_literals;
using namespace testing;

constexpr UINT kWaitable = DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;

// Width and height stay zero, so the swap chain takes the size of its window, 4 × 2 in the
// fixture.
constexpr DXGI_SWAP_CHAIN_DESC1 kDesc{
    .Format = DXGI_FORMAT_R8G8B8A8_UNORM,
    .SampleDesc = {1, 0},
    .BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT,
    .BufferCount = 2,
    .SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD,
};

// The red channel of every pixel, row by row. The tests fill with greys.
std::vector<int> Greys(const HostFrame& frame) {
    std::vector<int> greys;
    for (uint32_t y = 0; y < frame.height; ++y) {
        for (uint32_t x = 0; x < frame.width; ++x)
            greys.push_back(frame.Pixel(x, y)[0]);
    }
    return greys;
}

// The last hold on a swap chain may go on any thread of its queue, after the frame is shown.
bool WaitForLine(const Journal& journal, const std::string& line) {
    // The limit turns a line that never comes into a false result for the caller to report, not a
    // test that hangs.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::ranges::count(journal.Lines(), line)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Eight is the number of pixels in the fixture's 4 × 2 window. A fill of 0.2 reads back as 0.2 ×
// 255 = 51, one of 0.4 as 102 and one of 0.6 as 153.
std::vector<int> Uniform(int grey) {
    return std::vector<int>(8, grey);
}

// Windows of 4 × 2 pixels and a queue to present through, made when first asked for.
class SwapChainFixture : public DXGIFixture {
protected:
    SwapChainFixture() { setenv("VLM_ZRL4", "0", 1); }

    // Runs while the members and the host of the base class still exist, and lets go in the order
    // that ReleaseAll sets.
    ~SwapChainFixture() override { ReleaseAll(); }

    // The API is read once, when the device is first made, so a test that wants Direct3D 11 must
    // set it before anything calls this. The factory is asked for first, which puts its creation
    // ahead of the device's.
    PresentingDevice& Device() {
        if (!m_device) {
            Factory();
            m_device = MakeAppRef<PresentingDevice>(api == DXGISwapchainAPI::D3D12 ? VLMDevice::API::D3D12
                                                                                   : VLMDevice::API::D3D11);
        }
        return *m_device;
    }

    TestPresenter& Presenter() {
        if (!m_presenter)
            m_presenter = MakeAppRef<TestPresenter>(Device(), api);
        return *m_presenter;
    }

    // Leaves the result and the out pointer to the caller, for tests that expect a refusal.
    HRESULT TryCreate(const DXGI_SWAP_CHAIN_DESC1& desc, IDXGISwapChain1** swapChain) {
        return Factory()->CreateSwapChainForHwnd(Presenter().GetInterface(), window.Handle(), &desc, nullptr, nullptr,
                                                 swapChain);
    }

    // The returned pointer is borrowed: the fixture keeps the reference in m_swapChains, so it
    // stays valid until ReleaseAll. Null comes back if creation failed, after the failure has been
    // recorded.
    IDXGISwapChain4* Create(const DXGI_SWAP_CHAIN_DESC1& desc = kDesc) {
        AppRef<IDXGISwapChain1> created;
        EXPECT_EQ(TryCreate(desc, created.Put()), S_OK);
        if (!created)
            return nullptr;
        return m_swapChains.emplace_back(QueryAs<IDXGISwapChain4>(created.Get())).Get();
    }

    // The newest back buffers of the device, in the swap chain's order.
    std::vector<VLMResource*> BackBuffers(size_t count) {
        // Takes the last entries of the device's creation list, so this must be called right after
        // the swap chain makes its buffers. A resource the device makes later would shift the
        // selection.
        const std::vector<VLMResource*> made = Device().Made();
        return {made.end() - std::ptrdiff_t(count), made.end()};
    }

    // As a program's clear of the whole buffer, or of the rectangles.
    void Fill(VLMResource& buffer, float value, std::initializer_list<RECT> rects = {}) {
        const auto list = MakeInternalRef<TestList>(&Device());
        list->Clear({buffer.GetCurrentEntry().Texture(), buffer.GetResourceDesc().format, 0, 1, 0}, value, rects);
        // Waits on the number that Execute returns before going on, so the clear is ahead of the
        // present that follows it on the same queue.
        Presenter().WaitUntilSubmission(Presenter().Execute({list.Get()}));
    }

    // The program's last references. What is in flight keeps the rest.
    void ReleaseAll() {
        // Swap chains go before the presenter, and the presenter before its device. Left to their
        // destructors, the members would go in the reverse of their declaration, with the swap
        // chains after both.
        m_swapChains.clear();
        m_presenter.Reset();
        m_device.Reset();
    }

    // To be changed only before the first call to Device or Presenter, both of which keep the
    // value they are made with.
    DXGISwapchainAPI api = DXGISwapchainAPI::D3D12;
    HostWindow& window = host.windows.Create(4, 2);
    CapturedLog log;

    std::vector<AppRef<IDXGISwapChain4>> m_swapChains;

private:
    AppRef<PresentingDevice> m_device;
    AppRef<TestPresenter> m_presenter;
};

class SwapChains : public SwapChainFixture, public WithParamInterface<CallRoad> {
protected:
    // The road is taken before the test body asks for a factory or a swap chain.
    SwapChains() { TakeRoad(GetParam()); }
};
ON_BOTH_ROADS(SwapChains);

// 7 is neither TRUE nor FALSE, so seeing it proves that the call went through the patched slot.
BOOL WINAPI IsCurrentHook(void*) {
    return 7;
}

HRESULT WINAPI LastPresentCountHook(void*, UINT* count) {
    *count = 99;
    return S_OK;
}

// A tool that patches the tables of the factory and of a swap chain patches copies in the host's memory: one per class,
// of 32 and 41 slots, made by the first object and carried by every later one, whatever table is set afterwards.
TEST_F(SwapChainFixture, FactoriesAndSwapChainsCarryOneCopyOfTheirTablesForToolsToPatch) {
    constexpr size_t kFactorySlots = 32, kSwapChainSlots = 41, kSlotSize = 8, kStubSize = 16;
    // Slots count from zero through the inherited interfaces. For the factory: IUnknown 0 to 2,
    // IDXGIObject 3 to 6, IDXGIFactory 7 to 11, EnumAdapters1 12, IsCurrent 13. For the swap
    // chain: IDXGIDeviceSubObject's GetDevice is 7, Present 8, and GetLastPresentCount 17.
    constexpr size_t kIsCurrent = 13, kGetLastPresentCount = 17;
    // A COM object begins with the pointer to its table, so reading the first pointer of the
    // object gives the table it carries.
    const auto tableOf = [](void* object) { return *static_cast<void***>(object); };
    const CallTable libraryFactoryTable = DXGIFactory_GetVTable(), librarySwapChainTable = DXGISwapChain_GetVTable();

    IDXGISwapChain4* const first = Create();
    ASSERT_NE(first, nullptr);
    // A table of the host's own, set after the first swap chain, is not what the next one carries.
    std::array<void*, kSwapChainSlots> hostTable;
    // The same functions at another address: calls would behave alike, and comparing table
    // addresses tells which one an object carries.
    std::copy_n(librarySwapChainTable, kSwapChainSlots, hostTable.begin());
    DXGISwapChain_SetVTable(hostTable.data());
    IDXGISwapChain4* const second = Create();
    // Put back before the local array goes out of scope, or the library would be left pointing at
    // dead stack memory.
    DXGISwapChain_SetVTable(librarySwapChainTable);
    ASSERT_NE(second, nullptr);
    // Table and stubs are separate allocations: 32 × 8 = 256 and 32 × 16 = 512 bytes for the
    // factory, 41 × 8 = 328 and 41 × 16 = 656 for the swap chain.
    EXPECT_THAT(host.allocations.journal.Lines(),
                IsSupersetOf({"dxgi " + std::to_string(kFactorySlots * kSlotSize),
                              "dxgi " + std::to_string(kFactorySlots * kStubSize),
                              "dxgi " + std::to_string(kSwapChainSlots * kSlotSize),
                              "dxgi " + std::to_string(kSwapChainSlots * kStubSize)}));

    void** const factoryCopy = tableOf(Factory());
    void** const swapChainCopy = tableOf(first);
    EXPECT_NE(factoryCopy, libraryFactoryTable);
    EXPECT_NE(swapChainCopy, librarySwapChainTable);
    EXPECT_EQ(tableOf(second), swapChainCopy);

    factoryCopy[kIsCurrent] = reinterpret_cast<void*>(&IsCurrentHook);
    swapChainCopy[kGetLastPresentCount] = reinterpret_cast<void*>(&LastPresentCountHook);
    EXPECT_EQ(Factory()->IsCurrent(), 7);
    // The slot was patched through the first swap chain, and the second must show it too because
    // they share the copy.
    for (IDXGISwapChain4* const swapChain : {first, second}) {
        UINT count = 0;
        EXPECT_EQ(swapChain->GetLastPresentCount(&count), S_OK);
        EXPECT_EQ(count, 99u);
    }
    // The library's own tables must be untouched, as patches belong in the copies.
    EXPECT_NE(libraryFactoryTable[kIsCurrent], reinterpret_cast<void*>(&IsCurrentHook));
    EXPECT_NE(librarySwapChainTable[kGetLastPresentCount], reinterpret_cast<void*>(&LastPresentCountHook));
}

TEST_P(SwapChains, BackBuffersAreShownInTurn) {
    IDXGISwapChain4* const swapChain = Create({.Format = DXGI_FORMAT_R8G8B8A8_UNORM, .BufferCount = 3});
    // A different grey in each buffer makes a shown frame tell which buffer it came from.
    const auto buffers = BackBuffers(3);
    Fill(*buffers[0], 0.2f);
    Fill(*buffers[1], 0.4f);
    Fill(*buffers[2], 0.6f);

    std::vector<UINT> indices;
    for (int frame = 0; frame < 4; ++frame) {
        indices.push_back(swapChain->GetCurrentBackBufferIndex());
        ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    }
    // Four presents over three buffers wrap round once, so the next index is 4 mod 3 = 1. The
    // fourth frame shows buffer 0 again without a new fill, which needs its contents to survive
    // the first present.
    EXPECT_THAT(indices, ElementsAre(0, 1, 2, 0));
    EXPECT_EQ(swapChain->GetCurrentBackBufferIndex(), 1u);

    const std::vector<HostFrame> frames = window.WaitForFrames(4);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(Greys(frames[0]), Uniform(51));
    EXPECT_EQ(Greys(frames[1]), Uniform(102));
    EXPECT_EQ(Greys(frames[2]), Uniform(153));
    EXPECT_EQ(Greys(frames[3]), Uniform(51));

    // A test present shows nothing and counts nothing.
    UINT presents = 0;
    EXPECT_EQ(swapChain->Present(0, DXGI_PRESENT_TEST), S_OK);
    EXPECT_EQ(swapChain->GetLastPresentCount(&presents), S_OK);
    EXPECT_EQ(presents, 4u);
    EXPECT_EQ(swapChain->GetCurrentBackBufferIndex(), 1u);
    DXGI_FRAME_STATISTICS statistics{};
    EXPECT_EQ(swapChain->GetFrameStatistics(&statistics), S_OK);
    EXPECT_EQ(statistics.PresentCount, 4u);
    // Equal to the swap chain's own count, so the test present must stay out of the total as well.
    EXPECT_EQ(GetDXGISwapChainTotalFramesPresented(), 4u);
}

TEST_P(SwapChains, APartialPresentKeepsThePreviousFrameOutsideItsRectangles) {
    IDXGISwapChain4* const swapChain = Create();
    const auto buffers = BackBuffers(2);
    // The count is passed even when the array is null, which is the mismatch one of the cases
    // below needs. Rectangles are left, top, right, bottom, with right and bottom exclusive.
    const auto present = [&](std::vector<RECT> rects, bool nullArray = false) {
        const DXGI_PRESENT_PARAMETERS parameters{UINT(rects.size()), nullArray ? nullptr : rects.data()};
        ASSERT_EQ(swapChain->Present1(0, 0, &parameters), S_OK);
    };

    Fill(*buffers[0], 0.2f);
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    // Partly outside the buffer.
    Fill(*buffers[1], 1.0f);
    // Clipped to the 4 × 2 buffer this is {2, 0, 4, 2}: the two right-hand columns of both rows
    // turn to 255, and the left ones keep 51 from the frame before.
    present({{2, 0, 10, 10}});
    // Inverted, and wholly outside: nothing is dirty.
    Fill(*buffers[0], 0.6f);
    // The last rectangle starts at x = 4, just past the right edge. The count is 3 but no pixel is
    // covered, so the 0.6 fill stays unseen and the frame repeats the one before.
    present({{3, 1, 1, 0}, {-5, -5, -1, -1}, {4, 0, 9, 2}});
    // No array: the whole buffer.
    Fill(*buffers[1], 0.4f);
    present({{0, 0, 1, 1}, {0, 0, 1, 1}}, /*nullArray=*/true);
    // Full presents keep the kept image up to date.
    Fill(*buffers[0], 0.2f, {{0, 0, 1, 1}});
    // Buffer 0 still holds the 0.6 that was not shown. With its first pixel cleared to 0.2, the
    // full present gives 51 followed by seven times 153.
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    // Covers just the last pixel, taken from buffer 1, which still holds 0.4: 102 there, and the
    // rest from the full present before it.
    present({{3, 1, 4, 2}});

    const std::vector<HostFrame> frames = window.WaitForFrames(6);
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(Greys(frames[0]), Uniform(51));
    EXPECT_THAT(Greys(frames[1]), ElementsAre(51, 51, 255, 255, 51, 51, 255, 255));
    EXPECT_EQ(Greys(frames[2]), Greys(frames[1]));
    EXPECT_EQ(Greys(frames[3]), Uniform(102));
    EXPECT_THAT(Greys(frames[4]), ElementsAre(51, 153, 153, 153, 153, 153, 153, 153));
    EXPECT_THAT(Greys(frames[5]), ElementsAre(51, 153, 153, 153, 153, 153, 153, 102));
}

TEST_P(SwapChains, UnusableDescriptionsAndBuffersAreRefused) {
    // One row a field: no buffer, more buffers than DXGI allows, and formats that nothing renders to.
    const std::pair<const char*, void (*)(DXGI_SWAP_CHAIN_DESC1&)> kInvalid[] = {
        {"BufferCount 0", [](DXGI_SWAP_CHAIN_DESC1& d) { d.BufferCount = 0; }},
        {"BufferCount 17", [](DXGI_SWAP_CHAIN_DESC1& d) { d.BufferCount = DXGI_MAX_SWAP_CHAIN_BUFFERS + 1; }},
        {"Format UNKNOWN", [](DXGI_SWAP_CHAIN_DESC1& d) { d.Format = DXGI_FORMAT_UNKNOWN; }},
        {"Format BC1_UNORM", [](DXGI_SWAP_CHAIN_DESC1& d) { d.Format = DXGI_FORMAT_BC1_UNORM; }},
    };
    IDXGISwapChain1* refused = nullptr;
    for (const auto& [field, change] : kInvalid) {
        DXGI_SWAP_CHAIN_DESC1 desc = kDesc;
        change(desc);
        // Starts as a non-null pointer, so the check below shows that a refusal clears it.
        refused = reinterpret_cast<IDXGISwapChain1*>(this);
        EXPECT_EQ(TryCreate(desc, &refused), DXGI_ERROR_INVALID_CALL) << field;
        EXPECT_EQ(refused, nullptr) << field;
    }
    reference::FailNextAllocations();
    EXPECT_EQ(TryCreate(kDesc, &refused), E_OUTOFMEMORY);
    EXPECT_EQ(refused, nullptr);

    // A resize that fails leaves the swap chain as it was, still presenting.
    IDXGISwapChain4* const swapChain = Create();
    // Filled before the failing resizes: the 102 expected at the end can only come from a buffer
    // that outlived them.
    Fill(*BackBuffers(2)[0], 0.4f);
    reference::FailNextAllocations(1, 1);
    EXPECT_EQ(swapChain->ResizeBuffers(3, 8, 8, DXGI_FORMAT_UNKNOWN, 0), E_OUTOFMEMORY);
    // A count of 0 keeps the present number of buffers, so here it is the format that is refused.
    EXPECT_EQ(swapChain->ResizeBuffers(0, 8, 8, DXGI_FORMAT_BC1_UNORM, 0), DXGI_ERROR_INVALID_CALL);
    DXGI_SWAP_CHAIN_DESC1 kept{};
    EXPECT_EQ(swapChain->GetDesc1(&kept), S_OK);
    EXPECT_EQ(std::tuple(kept.Width, kept.Height, kept.BufferCount, kept.Format),
              std::tuple(4u, 2u, 2u, DXGI_FORMAT_R8G8B8A8_UNORM));
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    const std::vector<HostFrame> frames = window.WaitForFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(Greys(frames[0]), Uniform(102));
}

TEST_P(SwapChains, ResizingTakesOpenSizesFromTheWindowAndStartsAtTheFirstBuffer) {
    IDXGISwapChain4* const swapChain = Create();
    // Moves the index on to 1, so that its return to 0 after the resize can be seen.
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    ASSERT_EQ(swapChain->GetCurrentBackBufferIndex(), 1u);
    window.Resize({6, 3});
    // The height of 0 leaves the size open, and then both dimensions come from the window: 6 × 3,
    // not 100 × 3. A count of 0 and an unknown format keep what the swap chain had.
    EXPECT_EQ(swapChain->ResizeBuffers(0, 100, 0, DXGI_FORMAT_UNKNOWN, DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING), S_OK);

    DXGI_SWAP_CHAIN_DESC1 desc{};
    EXPECT_EQ(swapChain->GetDesc1(&desc), S_OK);
    EXPECT_EQ(std::tuple(desc.Width, desc.Height, desc.BufferCount, desc.Format, desc.Flags),
              std::tuple(6u, 3u, 2u, DXGI_FORMAT_R8G8B8A8_UNORM, UINT(DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING)));
    EXPECT_EQ(swapChain->GetCurrentBackBufferIndex(), 0u);
    // 28 is the value of DXGI_FORMAT_R8G8B8A8_UNORM.
    EXPECT_THAT(window.journal.Lines(), ElementsAre("buffers 4x2 format 28", "buffers 6x3 format 28"));

    // Unlike a refused creation, a refused GetBuffer leaves the caller's pointer as it was. Index
    // 2 is one past the last of two buffers.
    void* buffer = this;
    EXPECT_EQ(swapChain->GetBuffer(2, IID_ID3D12Resource, &buffer), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(swapChain->GetBuffer(0, IID_ID3D11Texture2D, &buffer), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(swapChain->GetBuffer(0, IID_ID3D12Resource, nullptr), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(buffer, this);
}

TEST_P(SwapChains, TheProgramRunsNoMoreFramesAheadThanItsLatency) {
    IDXGISwapChain4* const swapChain =
        Create({.Format = DXGI_FORMAT_R8G8B8A8_UNORM, .BufferCount = 3, .Flags = kWaitable});
    UINT latency = 0;
    EXPECT_EQ(swapChain->GetMaximumFrameLatency(&latency), S_OK);
    EXPECT_EQ(latency, 1u);
    // The latency has to lie between 1 and the number of buffers, 3 here, so 4 and 0 are both
    // refused.
    EXPECT_EQ(swapChain->SetMaximumFrameLatency(4), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(swapChain->SetMaximumFrameLatency(0), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(swapChain->SetMaximumFrameLatency(2), S_OK);
    const HANDLE waitable = swapChain->GetFrameLatencyWaitableObject();
    ASSERT_NE(waitable, nullptr);
    // Raising the latency from 1 to 2 frees one more frame, which signals the object once.
    EXPECT_EQ(host.events.TimesSignalled(waitable), 1u);

    // Declared outside the scope of the hold on purpose: the destructor of a future from
    // std::async waits for its thread, and inside the scope it would do so before the GPU is let
    // go, so a failed assertion would hang the test.
    std::future<void> third;
    {
        reference::GpuHold hold;
        ASSERT_EQ(swapChain->Present(0, 0), S_OK);
        ASSERT_EQ(swapChain->Present(0, 0), S_OK);
        // Two frames in flight use up the latency of 2, so this present has to block and needs a
        // thread of its own.
        third = std::async(std::launch::async, [&] { swapChain->Present(0, 0); });
        EXPECT_EQ(third.wait_for(100ms), std::future_status::timeout);
        EXPECT_EQ(host.events.TimesSignalled(waitable), 1u);
    }
    // Joined after the hold has ended; the blocked present cannot return before a frame completes.
    third.get();
    ASSERT_EQ(window.WaitForFrames(3).size(), 3u) << "the frames were not shown";
    // A frame's completion releases the waitable through a callback on the host's side, which may still be queued
    // when the GPU has settled.
    reference::WaitUntilGpuSettles();
    reference::DrainAllQueues();
    // One signal for the raised latency and one for each of the three completed frames.
    EXPECT_EQ(host.events.TimesSignalled(waitable), 4u);
    // The handle belongs to the program, which closes it itself.
    EXPECT_TRUE(host.events.CloseHandle(waitable));
}

TEST_P(SwapChains, AFrameWithoutADrawableIsDroppedAndStillCompletes) {
    IDXGISwapChain4* const swapChain =
        Create({.Format = DXGI_FORMAT_R8G8B8A8_UNORM, .BufferCount = 2, .Flags = kWaitable});
    const HANDLE waitable = swapChain->GetFrameLatencyWaitableObject();
    // Each present must still succeed: the loss of the drawable shows in the log and the window,
    // not in the result.
    window.givesDrawables = false;
    for (int frame = 0; frame < 3; ++frame)
        ASSERT_EQ(swapChain->Present(0, 0), S_OK);

    // Work after the presents completes after them.
    Presenter().WaitUntilSubmission(Presenter().Execute({}));
    reference::WaitUntilGpuSettles();
    reference::DrainAllQueues();
    EXPECT_EQ(window.FramesShown(), 0u);
    // Dropped frames release the waitable too. If they did not, a program waiting on it would
    // stall as soon as the window stopped giving drawables.
    EXPECT_EQ(host.events.TimesSignalled(waitable), 3u);
    EXPECT_EQ(log.Count("Failed to get drawable for HWND. Run with VLM_NO_WINDOW=1 env."), 3u);
    EXPECT_TRUE(host.events.CloseHandle(waitable));
}

TEST_P(SwapChains, WithoutTheWaitableFlagTheLatencyIsTheDevices) {
    Device().SetFrameLatency(5);
    IDXGISwapChain4* const swapChain = Create();
    UINT latency = 0;
    EXPECT_EQ(swapChain->GetMaximumFrameLatency(&latency), S_OK);
    // The device allows 5, and the two buffers of the swap chain bring it down to 2.
    EXPECT_EQ(latency, 2u);
    EXPECT_EQ(swapChain->GetMaximumFrameLatency(nullptr), E_INVALIDARG);
    EXPECT_EQ(swapChain->SetMaximumFrameLatency(1), DXGI_ERROR_INVALID_CALL);
    // Without the flag there is no waitable object, and the host is not asked to make an event
    // that nobody would close.
    EXPECT_EQ(swapChain->GetFrameLatencyWaitableObject(), nullptr);
    EXPECT_EQ(host.events.OpenHandles(), 0u);
}

TEST_P(SwapChains, ResizesAndReleasesLeavePresentsInFlightWhole) {
    window.KeepFrames(0);
    IDXGISwapChain4* swapChain = Create();
    // Outside the scope of the hold because its destructor waits for the resize, which in turn
    // waits for the GPU.
    std::future<HRESULT> resized;
    {
        reference::GpuHold hold;
        ASSERT_EQ(swapChain->Present(0, 0), S_OK);
        // New buffers wait for the GPU to initialise them.
        resized = std::async(std::launch::async,
                             [&] { return swapChain->ResizeBuffers(3, 8, 8, DXGI_FORMAT_B8G8R8A8_UNORM, 0); });
    }
    // The resize must succeed with the 4 × 2 frame presented before it still in flight, and that
    // frame must still be shown.
    EXPECT_EQ(resized.get(), S_OK);
    // The first frame completes before the GPU is held again, so that two more fit within the latency.
    window.WaitForFrames(1);
    reference::WaitUntilGpuSettles();
    {
        reference::GpuHold hold;
        ASSERT_EQ(swapChain->Present(0, 0), S_OK);
        ASSERT_EQ(swapChain->Present(0, 0), S_OK);
        // The queue's and the swap chain's last holds then go with the last frame, on a thread of the queue.
        ReleaseAll();
        // With the GPU held, the two frames in flight keep the window's side alive although the
        // program has no references left.
        EXPECT_THAT(window.journal.Lines(), Not(Contains("release")));
    }
    window.WaitForFrames(3);
    // Being shown and being released are separate steps, so after the third frame the release
    // still has to be waited for.
    EXPECT_TRUE(WaitForLine(window.journal, "release"));
    EXPECT_EQ(window.FramesShown(), 3u);
    // 87 is DXGI_FORMAT_B8G8R8A8_UNORM. The release comes once and last, after both sets of
    // buffers.
    EXPECT_THAT(window.journal.Lines(), ElementsAre("buffers 4x2 format 28", "buffers 8x8 format 87", "release"));
}

// What a tool that patches the table puts in Present's slot.
using PresentFunction = HRESULT(STDMETHODCALLTYPE*)(IDXGISwapChain*, UINT, UINT);
// A function placed in a table slot cannot carry state, so the saved original and the count have
// to be globals.
PresentFunction g_originalPresent = nullptr;
std::atomic<int> g_presentsSeen = 0;

// Passes the call on, so frames are still shown and counted by the swap chain.
HRESULT STDMETHODCALLTYPE CountingPresent(IDXGISwapChain* self, UINT syncInterval, UINT flags) {
    ++g_presentsSeen;
    return g_originalPresent(self, syncInterval, flags);
}

TEST_P(SwapChains, APatchedPresentSlotSeesEveryPresent) {
    // IUnknown has slots 0 to 2, IDXGIObject 3 to 6 and IDXGIDeviceSubObject 7, which makes
    // Present the eighth.
    constexpr size_t kPresentSlot = 8;
    IDXGISwapChain4* const swapChain = Create();
    auto* const table = *reinterpret_cast<void***>(swapChain);
    // Saved before the slot is overwritten, since the replacement calls through it from its first
    // use.
    g_originalPresent = reinterpret_cast<PresentFunction>(table[kPresentSlot]);
    table[kPresentSlot] = reinterpret_cast<void*>(&CountingPresent);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(swapChain->Present(0, 0), S_OK);
    // Restored once the presents are made, so later calls on a table that swap chains share go
    // straight to the original.
    table[kPresentSlot] = reinterpret_cast<void*>(g_originalPresent);

    UINT presents = 0;
    EXPECT_EQ(swapChain->GetLastPresentCount(&presents), S_OK);
    EXPECT_EQ(g_presentsSeen, 3);
    EXPECT_EQ(presents, 3u);
    EXPECT_EQ(window.WaitForFrames(3).size(), 3u);
}

TEST_P(SwapChains, ParentsAndOutputsAreTheFactorysOwn) {
    IDXGISwapChain4* const swapChain = Create();
    const auto counts = [&] { return std::array{ReferenceCount(Factory()), ReferenceCount(Output().Get())}; };
    const auto before = counts();
    {
        AppRef<IDXGIFactory7> parent;
        AppRef<IDXGIOutput> output, target;
        BOOL fullscreen = TRUE;
        EXPECT_EQ(swapChain->GetParent(IID_PPV_ARGS(parent.Put())), S_OK);
        EXPECT_EQ(swapChain->GetContainingOutput(output.Put()), S_OK);
        EXPECT_EQ(swapChain->GetFullscreenState(&fullscreen, target.Put()), S_OK);
        EXPECT_EQ(parent, Factory());
        EXPECT_EQ(output, Output().Get());
        // A target is given even though the swap chain is windowed, and it is the same object as
        // the containing output.
        EXPECT_EQ(target, output);
        EXPECT_EQ(fullscreen, FALSE);
    }
    EXPECT_EQ(counts(), before);
}

TEST_P(SwapChains, DescriptionsAndColourSpacesAreTheWindows) {
    DXGI_SWAP_CHAIN_DESC1 created = kDesc;
    created.Scaling = DXGI_SCALING_STRETCH;
    IDXGISwapChain4* const swapChain = Create(created);
    DXGI_SWAP_CHAIN_DESC desc{};
    DXGI_SWAP_CHAIN_FULLSCREEN_DESC fullscreen{};
    HWND handle = nullptr;
    EXPECT_EQ(swapChain->GetDesc(&desc), S_OK);
    EXPECT_EQ(swapChain->GetFullscreenDesc(&fullscreen), S_OK);
    EXPECT_EQ(swapChain->GetHwnd(&handle), S_OK);
    // The sizes come from the window and the rate from the monitor, as the description passed to
    // Create left them open.
    EXPECT_EQ(std::tuple(desc.BufferDesc.Width, desc.BufferDesc.Height, desc.BufferDesc.RefreshRate.Numerator,
                         desc.BufferDesc.Scaling, desc.OutputWindow, desc.Windowed, desc.BufferCount),
              std::tuple(4u, 2u, 60u, DXGI_MODE_SCALING_STRETCHED, window.Handle(), TRUE, 2u));
    EXPECT_EQ(std::pair(fullscreen.RefreshRate.Numerator, fullscreen.Windowed), std::pair(60u, TRUE));
    EXPECT_EQ(handle, window.Handle());
    for (const HRESULT nowhere :
         {swapChain->GetDesc(nullptr), swapChain->GetDesc1(nullptr), swapChain->GetFullscreenDesc(nullptr),
          swapChain->GetHwnd(nullptr), swapChain->GetLastPresentCount(nullptr), swapChain->GetFrameStatistics(nullptr)})
        EXPECT_EQ(nowhere, E_INVALIDARG);

    UINT support = 0;
    EXPECT_EQ(swapChain->CheckColorSpaceSupport(DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020, &support), S_OK);
    EXPECT_EQ(support, UINT(DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT));
    EXPECT_EQ(swapChain->CheckColorSpaceSupport(DXGI_COLOR_SPACE_YCBCR_FULL_G22_NONE_P709_X601, &support), S_OK);
    EXPECT_EQ(support, 0u);

    const ::Ref<reference::Layer> layer = window.Layer();
    // The current colour space is not readable through the DXGI interface, so the test reaches for
    // the implementation behind it.
    DXGISwapChain& implementation = *As<DXGISwapChain>(swapChain);
    EXPECT_EQ(swapChain->SetColorSpace1(DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020), S_OK);
    EXPECT_EQ(implementation.CurrentColorSpace(), DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
    EXPECT_TRUE(layer->wantsExtendedDynamicRangeContent());
    // A refused colour space must not disturb the one in force, which the next line reads back.
    EXPECT_EQ(swapChain->SetColorSpace1(DXGI_COLOR_SPACE_YCBCR_FULL_G22_NONE_P709_X601), E_FAIL);
    EXPECT_EQ(implementation.CurrentColorSpace(), DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020);
    EXPECT_EQ(swapChain->SetColorSpace1(DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709), S_OK);
    EXPECT_EQ(implementation.CurrentColorSpace(), DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709);
    EXPECT_FALSE(layer->wantsExtendedDynamicRangeContent());
    // The layer's own sync stays off; how long a frame is shown is set per frame through its
    // minimum duration, as the pacing tests check.
    EXPECT_FALSE(layer->displaySyncEnabled());

    // The older description names each scaling by its mode.
    constexpr std::pair<DXGI_SCALING, DXGI_MODE_SCALING> kScalings[] = {
        {DXGI_SCALING_STRETCH, DXGI_MODE_SCALING_STRETCHED},
        {DXGI_SCALING_NONE, DXGI_MODE_SCALING_UNSPECIFIED},
        {DXGI_SCALING_ASPECT_RATIO_STRETCH, DXGI_MODE_SCALING_CENTERED},
    };
    for (const auto& [scaling, mode] : kScalings) {
        SCOPED_TRACE(scaling);
        DXGI_SWAP_CHAIN_DESC1 scaled = kDesc;
        scaled.Scaling = scaling;
        AppRef<IDXGISwapChain1> other;
        // A new window for each swap chain, so that none of them shares a window with the first
        // one or with another round.
        ASSERT_EQ(Factory()->CreateSwapChainForHwnd(Presenter().GetInterface(), host.windows.Create(4, 2).Handle(),
                                                    &scaled, nullptr, nullptr, other.Put()),
                  S_OK);
        EXPECT_EQ(other->GetDesc(&desc), S_OK);
        EXPECT_EQ(desc.BufferDesc.Scaling, mode);
    }
}

// Every colour space that DXGI names: the four that a swap chain presents in are offered for presenting, and setting
// one gives the window's layer its own colour space, with extended dynamic range for all but sRGB; any other is
// refused and leaves the layer as the last one set left it.
TEST_P(SwapChains, EachColourSpaceReachesTheLayerAsItself) {
    struct Presented {
        LGColorSpaceName name;
        bool extendedRange;
    };
    const std::map<DXGI_COLOR_SPACE_TYPE, Presented> kPresented = {
        {DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709, {kLGColorSpaceSRGB, false}},
        {DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709, {kLGColorSpaceExtendedLinearSRGB, true}},
        {DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020, {kLGColorSpaceITUR_2100_PQ, true}},
        {DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P2020, {kLGColorSpaceITUR_2020_sRGBGamma, true}},
    };
    IDXGISwapChain4* const swapChain = Create();
    const ::Ref<reference::Layer> layer = window.Layer();
    // Each round starts from a colour space other than the one it sets, so that a set that does nothing shows.
    const auto startFrom = [&](DXGI_COLOR_SPACE_TYPE space) {
        // PQ is the usual starting point, and linear sRGB takes its place when PQ is the one under
        // test. Both are in the table, so the lookup below finds them.
        const DXGI_COLOR_SPACE_TYPE other = space == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020
                                                ? DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709
                                                : DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
        EXPECT_EQ(swapChain->SetColorSpace1(other), S_OK);
        return kPresented.at(other);
    };
    // Runs one past the last named value, so a number that DXGI does not name is refused as well.
    for (UINT value = 0; value <= DXGI_COLOR_SPACE_YCBCR_STUDIO_G24_TOPLEFT_P2020 + 1; ++value) {
        const auto space = DXGI_COLOR_SPACE_TYPE(value);
        SCOPED_TRACE(testing::Message() << "colour space " << value);
        const auto presented = kPresented.find(space);
        const bool offered = presented != kPresented.end();

        // Starts with bits set, so that an unsupported colour space has to write 0 and cannot pass
        // by leaving the variable alone.
        UINT support = 0xFF;
        EXPECT_EQ(swapChain->CheckColorSpaceSupport(space, &support), S_OK);
        EXPECT_EQ(support, offered ? UINT(DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT) : 0u);

        const Presented before = startFrom(space);
        EXPECT_EQ(swapChain->SetColorSpace1(space), offered ? S_OK : E_FAIL);
        // After a refusal the layer should still have what startFrom gave it.
        const Presented expected = offered ? presented->second : before;
        EXPECT_EQ(layer->colorspace()->name(), expected.name);
        EXPECT_EQ(layer->wantsExtendedDynamicRangeContent(), expected.extendedRange);
    }
    // A null pointer is accepted here, unlike in the description getters, which return
    // E_INVALIDARG.
    EXPECT_EQ(swapChain->CheckColorSpaceSupport(DXGI_COLOR_SPACE_RGB_FULL_G22_NONE_P709, nullptr), S_OK);

    // HDR metadata changes nothing that is shown.
    const DXGI_HDR_METADATA_HDR10 metadata{.MaxMasteringLuminance = 1000, .MaxContentLightLevel = 800};
    EXPECT_EQ(swapChain->SetColorSpace1(DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020), S_OK);
    EXPECT_EQ(swapChain->SetHDRMetaData(DXGI_HDR_METADATA_TYPE_HDR10, sizeof metadata,
                                        const_cast<DXGI_HDR_METADATA_HDR10*>(&metadata)),
              S_OK);
    EXPECT_EQ(swapChain->SetHDRMetaData(DXGI_HDR_METADATA_TYPE_NONE, 0, nullptr), S_OK);
    EXPECT_EQ(layer->colorspace()->name(), kLGColorSpaceITUR_2100_PQ);
    EXPECT_TRUE(layer->wantsExtendedDynamicRangeContent());
}

TEST_P(SwapChains, CompositionSurfacesThatShareAWindowShareASwapChain) {
    reference::SetExecutablePath("/games/Anno117.exe");
    AppRef<IDXGISwapChain1> first, second, third;
    DXGI_SWAP_CHAIN_DESC1 desc = kDesc;
    // A composition swap chain is created without a window handle, so the size is given in full.
    desc.Width = 4;
    desc.Height = 2;
    ASSERT_EQ(Factory()->CreateSwapChainForComposition(Presenter().GetInterface(), &desc, nullptr, first.Put()), S_OK);
    ASSERT_EQ(Factory()->CreateSwapChainForComposition(Presenter().GetInterface(), &desc, nullptr, second.Put()), S_OK);
    desc.Width = 8;
    ASSERT_EQ(Factory()->CreateSwapChainForComposition(Presenter().GetInterface(), &desc, nullptr, third.Put()), S_OK);
    // The second and third requests return the first object with a reference added, and the wider
    // third one resizes it from 4 × 2 to 8 × 2.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, third);

    DXGI_SWAP_CHAIN_DESC1 now{};
    EXPECT_EQ(first->GetDesc1(&now), S_OK);
    EXPECT_EQ(std::pair(now.Width, now.Height), std::pair(8u, 2u));
    desc.Format = DXGI_FORMAT_BC1_UNORM;
    // An existing swap chain does not spare a request from validation: an unusable format is
    // refused even where the object would be shared.
    EXPECT_EQ(Factory()->CreateSwapChainForComposition(Presenter().GetInterface(), &desc, nullptr, third.Put()),
              DXGI_ERROR_INVALID_CALL);
}

TEST_P(SwapChains, ASourceWithoutAQueueGetsNone) {
    Presenter().offersQueue = false;
    IDXGISwapChain1* swapChain = nullptr;
    EXPECT_EQ(TryCreate(kDesc, &swapChain), E_FAIL);
    EXPECT_EQ(swapChain, nullptr);
    // The failed creation must give back whatever references it took on the presenter, leaving the
    // fixture's own.
    EXPECT_EQ(ReferenceCount(Presenter().GetInterface()), 1u);
}

TEST_P(SwapChains, WithoutTheHostsEventsThereIsNoWaitableObject) {
    // Set before Create, since the waitable object belongs to a swap chain from its creation.
    host.events.offered = false;
    IDXGISwapChain4* const swapChain =
        Create({.Format = DXGI_FORMAT_R8G8B8A8_UNORM, .BufferCount = 2, .Flags = kWaitable});
    EXPECT_EQ(swapChain->GetFrameLatencyWaitableObject(), nullptr);
    // With no object to signal, the swap chain acts as if the flag had not been given, and
    // presenting goes on.
    EXPECT_EQ(swapChain->SetMaximumFrameLatency(2), DXGI_ERROR_INVALID_CALL);
    ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    EXPECT_EQ(window.WaitForFrames(1).size(), 1u);
    EXPECT_EQ(swapChain->ResizeTarget(nullptr), E_INVALIDARG);
}

using FullScreen = SwapChainFixture;

TEST_F(FullScreen, ARefusedModeLeavesTheWindowAsItWas) {
    HostMonitors::Monitor small;
    small.modes = {{32, 1280, 720, 60, 1}};
    // With 1280 × 720 as the only listed mode the switch fails, and neither the reported state nor
    // the window's journal may show a half-made change.
    host.monitors.Replace({small});
    DXGI_SWAP_CHAIN_DESC1 desc = kDesc;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    IDXGISwapChain4* const swapChain = Create(desc);

    EXPECT_EQ(swapChain->SetFullscreenState(TRUE, nullptr), E_FAIL);
    BOOL fullscreen = TRUE;
    EXPECT_EQ(swapChain->GetFullscreenState(&fullscreen, nullptr), S_OK);
    EXPECT_EQ(fullscreen, FALSE);
    EXPECT_THAT(window.journal.Lines(), Not(Contains(StartsWith("fullscreen"))));
}

TEST_F(FullScreen, TargetsAreResizedInTheWindowOrByAModeOfTheMonitor) {
    DXGI_SWAP_CHAIN_DESC1 desc = kDesc;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    IDXGISwapChain4* const swapChain = Create(desc);
    const auto target = [](UINT width, UINT height) {
        return DXGI_MODE_DESC{width, height, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM};
    };

    // While windowed, the target size goes to the window itself and no mode is looked up.
    const DXGI_MODE_DESC windowed = target(6, 3);
    EXPECT_EQ(swapChain->ResizeTarget(&windowed), S_OK);
    EXPECT_EQ(swapChain->SetFullscreenState(TRUE, nullptr), S_OK);
    // The smallest mode that holds the request.
    const DXGI_MODE_DESC smaller = target(1000, 700);
    EXPECT_EQ(swapChain->ResizeTarget(&smaller), S_OK);
    const DXGI_MODE_DESC tooLarge = target(4000, 4000);
    // Larger than the monitor's modes, so the request fails and adds nothing to the journal.
    EXPECT_EQ(swapChain->ResizeTarget(&tooLarge), E_FAIL);
    // The two numbers after "fullscreen" are the state before and after: 0 1 on entering, 1 1 for
    // a change of mode while in it, 1 0 on leaving.
    EXPECT_THAT(window.journal.Lines(),
                ElementsAre(StartsWith("buffers"), "window 6x3", "fullscreen 0 1 at 0,0 1920x1080",
                            "fullscreen 1 1 at 0,0 1280x720"));
    // The mode of the monitor itself has changed, not just the size of the window.
    EXPECT_EQ(host.monitors.At(0).current.width, 1280u);
}

TEST_F(FullScreen, AnOldMonitorServiceIsNotAskedToSwitchModes) {
    host.monitors.version = 1;
    DXGI_SWAP_CHAIN_DESC1 desc = kDesc;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    IDXGISwapChain4* const swapChain = Create(desc);

    EXPECT_EQ(swapChain->SetFullscreenState(TRUE, nullptr), S_OK);
    DXGI_SWAP_CHAIN_DESC described{};
    EXPECT_EQ(swapChain->GetDesc(&described), S_OK);
    EXPECT_EQ(described.Windowed, FALSE);
    EXPECT_EQ(swapChain->SetFullscreenState(FALSE, nullptr), S_OK);
    // Leaving full screen brings back the window's earlier place and size, 4 × 2 at the origin.
    EXPECT_THAT(window.journal.Lines(),
                ElementsAre(StartsWith("buffers"), "fullscreen 0 1 at 0,0 1920x1080", "fullscreen 1 0 at 0,0 4x2"));
    // The switch flag is set, yet an old host must not see calls that its version does not have.
    EXPECT_EQ(host.CallsBeyondVersion(), 0u);
}

TEST_F(FullScreen, WithoutAMonitorTheSwapChainStillPresents) {
    host.monitors.Replace({});
    IDXGISwapChain4* const swapChain = Create();
    ASSERT_NE(swapChain, nullptr);

    DXGI_SWAP_CHAIN_DESC desc{};
    BOOL fullscreen = TRUE;
    // Starts as a non-null pointer, so that the failed call can be seen to clear it.
    IDXGIOutput* output = reinterpret_cast<IDXGIOutput*>(this);
    EXPECT_EQ(swapChain->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.BufferDesc.RefreshRate.Numerator, 60u);
    EXPECT_EQ(swapChain->GetContainingOutput(&output), E_FAIL);
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(swapChain->SetFullscreenState(TRUE, nullptr), S_OK);
    EXPECT_EQ(swapChain->GetFullscreenState(&fullscreen, &output), S_OK);
    EXPECT_EQ(fullscreen, TRUE);
    EXPECT_EQ(output, nullptr);

    ASSERT_EQ(swapChain->Present(1, 0), S_OK);
    const std::vector<HostFrame> frames = window.WaitForFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    // With no monitor to ask, the rate is taken as 60, and a sync interval of 1 lasts one refresh
    // of it.
    EXPECT_DOUBLE_EQ(frames[0].minimumDuration, 1.0 / 60);
}

struct PacingCase {
    const char* name;
    uint32_t refreshRate;
    // Null leaves the environment variable unset, which means no cap.
    const char* frameRateCap;
    UINT syncInterval;
    double minimumDuration;
};

// The duration is the sync interval divided by the rate, so 2 refreshes at 120 take 1/60 of a
// second. A rate of 0 counts as 60, and an interval of 0 asks for no minimum.
constexpr PacingCase kPacingCases[] = {
    {"TwoRefreshesAt120Hz", 120, nullptr, 2, 2.0 / 120},
    {"AnUnknownRateIs60Hz", 0, nullptr, 1, 1.0 / 60},
    {"NoSyncNoMinimum", 120, nullptr, 0, 0},
    {"ACapOverridesTheSyncInterval", 120, "30", 4, 1.0 / 30},
};

class Pacing : public SwapChainFixture, public WithParamInterface<PacingCase> {};
INSTANTIATE_TEST_SUITE_P(, Pacing, ValuesIn(kPacingCases), [](const auto& info) { return info.param.name; });

TEST_P(Pacing, EachFrameIsShownForItsMinimumDuration) {
    HostMonitors::Monitor monitor;
    monitor.current = {32, 1920, 1080, GetParam().refreshRate, 1};
    host.monitors.Replace({monitor});
    if (GetParam().frameRateCap)
        setenv("VLM_MAX_FPS", GetParam().frameRateCap, 1);

    IDXGISwapChain4* const swapChain = Create();
    ASSERT_EQ(swapChain->Present(GetParam().syncInterval, 0), S_OK);
    const std::vector<HostFrame> frames = window.WaitForFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_DOUBLE_EQ(frames[0].minimumDuration, GetParam().minimumDuration);
}

using Direct3D11 = SwapChainFixture;

TEST_F(Direct3D11, TheProgramDrawsIntoTheFirstBufferWithFreshStorageEachFrame) {
    // Set before Create, because the device and the presenter are made there and keep the API.
    api = DXGISwapchainAPI::D3D11;
    IDXGISwapChain4* const swapChain = Create();
    // One reference more than the program's, as Direct3D 11 swap chains have always had.
    EXPECT_EQ(ReferenceCount(swapChain), 2u);
    for (int frame = 0; frame < 3; ++frame) {
        // The index stays at 0 with Direct3D 11: the program keeps drawing to one buffer, and its
        // old contents are discarded once per present.
        EXPECT_EQ(swapChain->GetCurrentBackBufferIndex(), 0u);
        ASSERT_EQ(swapChain->Present(0, 0), S_OK);
    }
    EXPECT_EQ(Presenter().discards, 3u);
    void* buffer = this;
    EXPECT_EQ(swapChain->GetBuffer(0, IID_ID3D12Resource, &buffer), DXGI_ERROR_INVALID_CALL);
    EXPECT_EQ(buffer, this);
    // Gives back the extra reference checked above. The fixture drops its own later, and without
    // this line the swap chain would outlive the test.
    swapChain->Release();
}

using NoWindow = SwapChainFixture;

TEST_F(NoWindow, PresentsCompleteAtOnceAndAreCounted) {
    // Set before the swap chain is made, which then shows nothing in the window it was given.
    setenv("VLM_NO_WINDOW", "1", 1);
    IDXGISwapChain4* const swapChain = Create();
    for (int frame = 0; frame < 5; ++frame)
        ASSERT_EQ(swapChain->Present(1, 0), S_OK);
    EXPECT_EQ(GetDXGISwapChainTotalFramesPresented(), 5u);
    EXPECT_EQ(window.FramesShown(), 0u);
    // Five presents over two buffers would leave the index at 1 if it moved; here it does not move
    // at all.
    EXPECT_EQ(swapChain->GetCurrentBackBufferIndex(), 0u);
}

using Usage = SwapChainFixture;

TEST_F(Usage, IsReportedAtOnceAndEveryFiveMinutesFromTheFirstSwapChain) {
    // Guards the events, as the listener may run on another thread than the test.
    std::mutex lock;
    std::vector<TallyportPayload> events;
    reference::SetAnalyticsListener([&](std::string_view, const TallyportPayload& payload) {
        std::scoped_lock hold(lock);
        events.push_back(payload);
    });
    // Empties the list as it reads it, so each round sees just the events sent since the last.
    const auto taken = [&] {
        std::scoped_lock hold(lock);
        return std::exchange(events, {});
    };

    IDXGISwapChain4* const first = Create();
    // Advancing by nothing runs what is already due, and draining the queues lets the listener
    // finish before the events are read.
    reference::AdvanceClock(0s);
    reference::DrainAllQueues();
    std::vector<TallyportPayload> sent = taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_THAT(sent[0], UnorderedElementsAre(Key("bundleID"), Key("executableName"),
                                              Pair("graphicsAPI", VariantWith<PKString>(PKString("D3D12"))),
                                              Pair("totalPresents", VariantWith<uint32_t>(0u)),
                                              Pair("sessionTotalDuration", VariantWith<int64_t>(0))));

    ASSERT_EQ(first->Present(0, 0), S_OK);
    window.WaitForFrames(1);
    // A second swap chain must not start a second report: one event is expected after the next 300
    // seconds, not two.
    Create();
    reference::AdvanceClock(300s);
    reference::DrainAllQueues();
    sent = taken();
    ASSERT_EQ(sent.size(), 1u);
    // The 300 seconds are reported as 5, so the duration is in minutes.
    EXPECT_THAT(sent[0], AllOf(Contains(Pair("totalPresents", VariantWith<uint32_t>(1u))),
                               Contains(Pair("sessionTotalDuration", VariantWith<int64_t>(5)))));
    // The listener refers to this test's locals and must be gone before they are.
    reference::SetAnalyticsListener(nullptr);
}

} // namespace
