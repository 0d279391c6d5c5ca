/*
 * Exercises the boundary object behind Probe: its two lifetimes, its destruction callbacks and its
 * private data. Tests on the Object fixture run under both host versions, and where these differ
 * HostMakesCalls picks the expected value. Callbacks report by appending to g_fired, which is
 * compared as a whole, so it has to be empty when a test begins. AppRef holds the application's
 * references and InternalRef the library's, so a test can drop the first and keep the object
 * alive.
 */
#include "probe.h"

#include "host/host.h"

#include <gmock/gmock.h>

#include <barrier>
#include <thread>

DECLARE_TABLE_EXPORTS(VLMDestructionNotifier);

namespace {

// Under a host of version 5 the library makes its own calls into the application; under 7 the host makes them.
class Object : public testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        Host::Instance().version = GetParam();
        Host::Install();
    }
    bool HostMakesCalls() const { return GetParam() == 7; }
};
INSTANTIATE_TEST_SUITE_P(, Object, testing::Values(5, 7), testing::PrintToStringParamName());

std::string g_fired;

void WINAPI Note(void* text) {
    g_fired += static_cast<const char*>(text);
}

HRESULT RegisterNote(ID3DDestructionNotifier* notifier, const char* text, UINT* id = nullptr) {
    return notifier->RegisterDestructionCallback(&Note, const_cast<char*>(text), id);
}

// Registers from inside a callback. The new one joins the end of the run in progress: though this
// runs before "c ", the result is "a b c late".
void WINAPI RegisterAnother(void* notifier) {
    RegisterNote(static_cast<ID3DDestructionNotifier*>(notifier), "late");
}

TEST_P(Object, CallbacksRunInOrderAtTheApplicationsLastRelease) {
    bool destroyed = false;
    auto object = MakeAppRef<Probe>(&destroyed);
    InternalRef<Probe> hold = object;
    auto notifier = QueryAs<ID3DDestructionNotifier>(object->GetInterface());
    EXPECT_EQ(QueryAs<IUnknown>(notifier.Get()), object->GetInterface());

    UINT first = 0, second = 0;
    RegisterNote(notifier.Get(), "a ", &first);
    RegisterNote(notifier.Get(), "b ");
    notifier->RegisterDestructionCallback(&RegisterAnother, notifier.Get(), nullptr);
    RegisterNote(notifier.Get(), "dropped ", &second);
    RegisterNote(notifier.Get(), "c ");
    // Ids are used up only by callers that ask for one: "b " and RegisterAnother pass null, so the
    // fourth registration gets 2.
    EXPECT_EQ(std::pair(first, second), std::pair(1u, 2u));
    EXPECT_EQ(notifier->UnregisterDestructionCallback(second), S_OK);
    EXPECT_EQ(notifier->UnregisterDestructionCallback(second), DXGI_ERROR_NOT_FOUND);
    EXPECT_EQ(notifier->UnregisterDestructionCallback(0), DXGI_ERROR_NOT_FOUND);
    EXPECT_EQ(notifier->RegisterDestructionCallback(nullptr, nullptr, nullptr), DXGI_ERROR_INVALID_CALL);

    object.Reset();
    EXPECT_EQ(g_fired, "");
    // Detach gives up the reference without releasing it, so that Release can be called by hand
    // and its count read. The 0 covers only the application's references, as hold is still there.
    EXPECT_EQ(notifier.Detach()->Release(), 0u);
    EXPECT_EQ(g_fired, "a b c late");
    EXPECT_FALSE(destroyed);
    hold.Reset();
    EXPECT_TRUE(destroyed);
}

TEST_P(Object, SuppressionAffectsOnlyTheFinalDestruction) {
    Host::Instance().callbacksSuppressed = true;
    auto object = MakeAppRef<Probe>();
    InternalRef<Probe> hold = object;
    // A bare pointer that adds no application reference; it stays usable after object.Reset()
    // because hold keeps the object alive.
    ID3DDestructionNotifier* notifier = object->GetDestructionNotifierInterface();

    RegisterNote(notifier, "released ");
    object.Reset();
    RegisterNote(notifier, "destroyed");
    hold.Reset();
    // The second note is registered after the application's last release, so it can only run at
    // destruction, and there only version 7 heeds the suppression.
    EXPECT_EQ(g_fired, HostMakesCalls() ? "released " : "released destroyed");
}

TEST(Notifier, RacingThreadsGetTheSameOne) {
    for (int round = 0; round < 50; ++round) {
        const auto object = MakeAppRef<Probe>();
        std::array<ID3DDestructionNotifier*, 4> seen{};
        std::barrier start(seen.size());
        std::vector<std::jthread> threads;
        for (auto& notifier : seen) {
            threads.emplace_back([&] {
                start.arrive_and_wait();
                notifier = object->GetDestructionNotifierInterface();
            });
        }
        threads.clear();
        ASSERT_THAT(seen, testing::Each(object->GetDestructionNotifierInterface()));
    }
}

TEST(Notifier, IsSwitchedOffByANullTableButOnesThatExistStillRun) {
    auto object = MakeAppRef<Probe>();
    RegisterNote(object->GetDestructionNotifierInterface(), "kept");
    VLMDestructionNotifier_SetVTable(nullptr);
    EXPECT_FALSE(QueryAs<ID3DDestructionNotifier>(object->GetInterface()));
    EXPECT_FALSE(QueryAs<ID3DDestructionNotifier>(MakeAppRef<Probe>()->GetInterface()));
    object.Reset();
    EXPECT_EQ(g_fired, "kept");
}

// Lives on the stack and never deletes itself. The count starts at 1 for the test, so a balanced
// owner leaves it at 1. onRelease runs before the decrement, while the reference is still held.
struct CountingUnknown : IUnknown {
    std::atomic<ULONG> references = 1;
    std::function<void()> onRelease = [] {};

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override {
        onRelease();
        return --references;
    }
};

// The two differ only in the last byte, so a lookup must compare whole GUIDs.
constexpr GUID kKey{1, 2, 3, {4, 0, 0, 0, 0, 0, 0, 0}}, kNearKey{1, 2, 3, {4, 0, 0, 0, 0, 0, 0, 1}};

TEST_P(Object, PrivateInterfacesKeepTheirReferencesBalanced) {
    CountingUnknown first, second;
    auto object = MakeAppRef<Probe>();
    object->SetPrivateDataInterface(kKey, &first);
    object->SetPrivateDataInterface(kKey, &first);
    // The test's reference and the store's: setting the same pointer again takes one and gives one
    // back.
    EXPECT_EQ(first.references, 2u);

    IUnknown* read = nullptr;
    UINT size = 4;
    EXPECT_EQ(object->GetPrivateData(kKey, &size, &read), DXGI_ERROR_MORE_DATA);
    // A short buffer is told the needed 8 bytes, a pointer's size, and neither read nor the count
    // changes.
    EXPECT_EQ(std::tuple(size, read, first.references.load()), std::tuple(8u, nullptr, 2u));
    EXPECT_EQ(object->GetPrivateData(kKey, &size, &read), S_OK);
    EXPECT_EQ(std::tuple(read, first.references.load()), std::tuple(&first, 3u));

    // Re-enters the object while it gives up the replaced interface, which would hang if a
    // non-recursive lock were held across that Release.
    first.onRelease = [&] { object->SetPrivateData(kNearKey, 0, nullptr); };
    object->SetPrivateDataInterface(kKey, &second);
    object.Reset();
    EXPECT_EQ(first.references, 2u);
    EXPECT_EQ(second.references, 1u);
    EXPECT_EQ(Host::Instance().objects.calls, HostMakesCalls() ? 7u : 0u);
}

TEST(PrivateBytes, AreReadWholeAndNeverRemoved) {
    const auto object = MakeAppRef<Probe>();
    char text[16] = {};
    UINT size = 3;
    object->SetPrivateData(kKey, 6, "abcdef");
    EXPECT_EQ(object->SetPrivateData(kKey, 4, nullptr), E_INVALIDARG);
    EXPECT_EQ(object->GetPrivateData(kNearKey, &size, text), E_INVALIDARG);
    EXPECT_EQ(object->GetPrivateData(kKey, &size, text), DXGI_ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    EXPECT_STREQ(text, "");

    size = sizeof text;
    EXPECT_EQ(object->GetPrivateData(kKey, &size, text), S_OK);
    EXPECT_EQ(size, 6u);
    EXPECT_STREQ(text, "abcdef");

    // Storing nothing leaves an empty entry: the read succeeds with size 0, where an unknown key
    // gives E_INVALIDARG.
    object->SetPrivateData(kKey, 0, nullptr);
    EXPECT_EQ(object->GetPrivateData(kKey, &size, text), S_OK);
    EXPECT_EQ(size, 0u);
}

TEST(PrivateBytes, OneStoreServesManyThreads) {
    // The object's private data holds `shared` to its end, so `shared` is made first and outlives it.
    CountingUnknown shared;
    const auto object = MakeAppRef<Probe>();
    std::vector<std::jthread> threads;
    for (uint32_t thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&, thread] {
            const GUID own{thread, 0, 0, {}};
            for (uint32_t round = 0; round < 500; ++round) {
                object->SetPrivateData(own, sizeof round, &round);
                object->SetPrivateDataInterface(kKey, &shared);
                uint32_t read = ~0u;
                UINT size = sizeof read;
                EXPECT_EQ(object->GetPrivateData(own, &size, &read), S_OK);
                EXPECT_EQ(read, round);
            }
        });
    }
    threads.clear();
    // After 4000 replacements from eight threads the store still holds one reference and the test
    // the other.
    EXPECT_EQ(shared.references, 2u);
}

} // namespace
