/*
 * Checks what DXGI's getters hand back: the right object, with one reference added for the caller.
 * The first test looks an adapter up by LUID and compares identity through IUnknown, since
 * pointers to different interfaces of one object need not be equal. The second runs a table of
 * getters through one loop that measures the owner's reference count before the call, after it and
 * after the release.
 */
#include "dxgi/dxgi_fixture.h"

#include <functional>

namespace {

using Getters = DXGIOnBothRoads;
ON_BOTH_ROADS(Getters);

// An adapter is found by its identifier, both halves of it, and by nothing else.
TEST_P(Getters, AnAdapterIsFoundByItsWholeIdentifier) {
    // The negative high half makes a lookup that drops the sign fail: -7 is found, while the near
    // misses below with 7 or 0 in its place are not.
    host.adapter.luid = LUID{0x1234, -7};
    const LUID own = AdapterDesc().AdapterLuid;
    ASSERT_EQ(std::pair(own.LowPart, own.HighPart), std::pair(DWORD(0x1234), LONG(-7)));
    const struct {
        LUID luid;
        HRESULT result;
    } kCases[] = {
        {own, S_OK},
        {{own.LowPart, 0}, DXGI_ERROR_NOT_FOUND},
        {{own.LowPart, -own.HighPart}, DXGI_ERROR_NOT_FOUND},
        {{own.LowPart + 1, own.HighPart}, DXGI_ERROR_NOT_FOUND},
        {{0, own.HighPart}, DXGI_ERROR_NOT_FOUND},
        {{0, 0}, DXGI_ERROR_NOT_FOUND},
    };
    for (const auto& given : kCases) {
        SCOPED_TRACE(testing::Message() << given.luid.LowPart << ", " << given.luid.HighPart);
        AppRef<IDXGIAdapter1> found;
        EXPECT_EQ(Factory()->EnumAdapterByLuid(given.luid, IID_PPV_ARGS(found.Put())), given.result);
        // After a failed lookup the reference must be empty, so the expected identity is null in
        // those rows.
        EXPECT_EQ(QueryAs<IUnknown>(found.Get()).Get(),
                  given.result == S_OK ? QueryAs<IUnknown>(Adapter().Get()).Get() : nullptr);
    }
}

// Every object that DXGI hands out carries a reference of its own: the object's count rises by one, and the program's
// release brings it back.
TEST_P(Getters, EachHandsOutAReferenceOfItsOwn) {
    const AppRef<IDXGIAdapter4> adapter = Adapter();
    const AppRef<IDXGIOutput6> output = Output();
    const LUID luid = AdapterDesc().AdapterLuid;
    // Turns a getter that writes through a void** into a function returning the pointer. The
    // pointer starts as null, so a getter that fails without writing is caught by the ASSERT_NE in
    // the loop. The call is captured by value because the returned function outlives this
    // parameter.
    const auto asked = [](auto call) {
        return [call] {
            void* out = nullptr;
            call(&out);
            return static_cast<IUnknown*>(out);
        };
    };
    const struct {
        const char* getter;
        IUnknown* expected;
        std::function<IUnknown*()> get;
    } kGetters[] = {
        {"EnumAdapters", adapter.Get(),
         asked([&](void** out) { Factory()->EnumAdapters(0, reinterpret_cast<IDXGIAdapter**>(out)); })},
        {"EnumAdapters1", adapter.Get(),
         asked([&](void** out) { Factory()->EnumAdapters1(0, reinterpret_cast<IDXGIAdapter1**>(out)); })},
        {"EnumAdapterByLuid", adapter.Get(),
         asked([&](void** out) { Factory()->EnumAdapterByLuid(luid, IID_IDXGIAdapter, out); })},
        {"EnumAdapterByGpuPreference", adapter.Get(), asked([&](void** out) {
             Factory()->EnumAdapterByGpuPreference(0, DXGI_GPU_PREFERENCE_UNSPECIFIED, IID_IDXGIAdapter, out);
         })},
        {"IDXGIAdapter::GetParent", Factory(), asked([&](void** out) { adapter->GetParent(IID_IDXGIFactory, out); })},
        {"EnumOutputs", output.Get(),
         asked([&](void** out) { adapter->EnumOutputs(0, reinterpret_cast<IDXGIOutput**>(out)); })},
        {"IDXGIOutput::GetParent", adapter.Get(), asked([&](void** out) { output->GetParent(IID_IDXGIAdapter, out); })},
    };
    for (const auto& given : kGetters) {
        SCOPED_TRACE(given.getter);
        const ULONG before = ReferenceCount(given.expected);
        // Held as a raw pointer so that no smart pointer changes the count being measured. The
        // references QueryAs takes in the comparison below are temporaries, gone before the count
        // is read again.
        IUnknown* const handedOut = given.get();
        ASSERT_NE(handedOut, nullptr);
        EXPECT_EQ(QueryAs<IUnknown>(handedOut).Get(), QueryAs<IUnknown>(given.expected).Get());
        EXPECT_EQ(ReferenceCount(given.expected), before + 1);
        handedOut->Release();
        EXPECT_EQ(ReferenceCount(given.expected), before);
    }
}

} // namespace
