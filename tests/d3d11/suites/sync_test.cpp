#include "d3d11/d3d11_fixture.h"

#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

D3D11_TEST_SUITE(Sync);

// The fence is signalled by the immediate context of a second device, as by another part of the program.
TEST_P(Sync, AFenceWaitHoldsLaterWorkUntilTheFenceIsSignalled) {
    const uint32_t values[] = {1, 2, 3, 4};
    const auto source = CreateBuffer(BufferDesc11(sizeof values), values);
    const auto staging = CreateBuffer(Staging(BufferDesc11(sizeof values)));
    const auto fence = CreateFence();
    ASSERT_OK(Context()->Wait(fence.Get(), 1));
    Context()->CopyResource(staging.Get(), source.Get());
    Context()->Flush();

    AppRef<ID3D11Device> other;
    AppRef<ID3D11DeviceContext> otherContext;
    ASSERT_OK(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                other.Put(), nullptr, otherContext.Put()));
    const auto signal = [&] { return QueryAs<ID3D11DeviceContext4>(otherContext.Get())->Signal(fence.Get(), 1); };

    std::this_thread::sleep_for(10ms);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(MapWithoutWaiting(Context(), staging.Get(), D3D11_MAP_READ, &mapped, signal),
              DXGI_ERROR_WAS_STILL_DRAWING);
    EXPECT_EQ(fence->GetCompletedValue(), 0u);
    ASSERT_OK(signal());
    ASSERT_OK(Context()->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped));
    EXPECT_EQ(std::vector(static_cast<const uint32_t*>(mapped.pData), static_cast<const uint32_t*>(mapped.pData) + 4),
              std::vector(std::begin(values), std::end(values)));
    Context()->Unmap(staging.Get(), 0);
    // Though the other device may not have reported its signal yet, the copy that waited for it has completed.
    EXPECT_EQ(fence->GetCompletedValue(), 1u);
}

TEST_P(Sync, ASignalOrWaitOfNoFenceIsRefused) {
    EXPECT_EQ(Context()->Signal(nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(Context()->Wait(nullptr, 1), E_INVALIDARG);
}

TEST_P(Sync, AnEventQueryCompletesWithTheWorkBeforeIt) {
    const auto query = CreateQuery(D3D11_QUERY_EVENT);
    BOOL done = TRUE;
    {
        reference::GpuHold hold;
        Context()->End(query.Get());
        EXPECT_EQ(Context()->GetData(query.Get(), &done, sizeof done, 0), S_FALSE);
        EXPECT_EQ(done, FALSE);
        // Too small for its answer.
        EXPECT_EQ(Context()->GetData(query.Get(), &done, 1, 0), E_INVALIDARG);
    }
    HRESULT result;
    while ((result = Context()->GetData(query.Get(), &done, sizeof done, 0)) == S_FALSE)
        std::this_thread::sleep_for(100us);
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(done, TRUE);
}

// Protection is an application switch: these run where the interface is given.
class Protection : public D3D11Test {
protected:
    void SetUp() override {
        multithread = QueryAs<ID3D11Multithread>(Context());
        if (!multithread)
            GTEST_SKIP() << "this program is not given ID3D11Multithread";
    }

    AppRef<ID3D11Multithread> multithread;
};
INSTANTIATE_D3D11_TEST_SUITE(Protection);

TEST_P(Protection, EnterKeepsOtherThreadsOutUntilTheLastLeave) {
    multithread->SetMultithreadProtected(TRUE);
    multithread->Enter();
    multithread->Enter();
    std::atomic<bool> flushed = false;
    std::jthread other([&] {
        Context()->Flush();
        flushed = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(flushed);
    multithread->Leave();
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(flushed);
    multithread->Leave();
    other.join();
    EXPECT_TRUE(flushed);
}

// The lock is let go by the Leave that matches an Enter, whatever the switch says by then.
TEST_P(Protection, SwitchingProtectionOffWhileEnteredDoesNotWedgeTheContext) {
    multithread->SetMultithreadProtected(TRUE);
    multithread->Enter();
    multithread->SetMultithreadProtected(FALSE);
    multithread->Leave();
    multithread->SetMultithreadProtected(TRUE);
    auto flushed = std::async(std::launch::async, [&] { Context()->Flush(); });
    EXPECT_EQ(flushed.wait_for(5s), std::future_status::ready);

    // A Leave without an Enter lets go of nothing that another thread holds.
    multithread->Enter();
    std::async(std::launch::async, [&] { multithread->Leave(); }).wait();
    auto blocked = std::async(std::launch::async, [&] { Context()->Flush(); });
    EXPECT_EQ(blocked.wait_for(20ms), std::future_status::timeout);
    multithread->Leave();
    EXPECT_EQ(blocked.wait_for(5s), std::future_status::ready);
}

// The interface holds the context, and through it the device, so it outlives the program's other references.
TEST_P(Protection, TheInterfaceKeepsItsContextAlive) {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ASSERT_OK(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &device,
                                nullptr, &context));
    ID3D11Multithread* own = nullptr;
    ASSERT_OK(context->QueryInterface(IID_PPV_ARGS(&own)));
    context->Release();
    device->Release();
    own->SetMultithreadProtected(TRUE);
    own->Enter();
    own->Leave();
    EXPECT_EQ(own->GetMultithreadProtected(), TRUE);
    own->Release();
}

} // namespace
