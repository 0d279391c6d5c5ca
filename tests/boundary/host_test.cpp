#include "boundary/host_services.h"
#include "host/host.h"
#include "support/process.h"

#include <gmock/gmock.h>

#include <thread>

namespace {

using Slots = TAVIOSInterface;

TEST(HostServices, AreAskedForInOrderAsFarAsTheHostsVersionGoes) {
    const std::pair<std::string, uint32_t> kRequestsAndFirstVersions[] = {
        {"event 3", 1}, {"monitor 2", 1},     {"adapter 1", 2},   {"registry 2", 1},
        {"paths 3", 3}, {"allocations 2", 4}, {"libraries 2", 5}, {"unknown 1", 6},
    };
    for (uint32_t version = 1; version <= 7; ++version) {
        ExpectInChild([&] {
            Host::Instance().version = version;
            const Host& host = Host::Install();
            const void* const slots[] = {Slots::Event, Slots::Monitor,     Slots::Adapter,   Slots::Registry,
                                         Slots::Paths, Slots::Allocations, Slots::Libraries, Slots::IUnknownIface};
            std::vector<std::string> expected;
            for (const void* const* slot = slots; const auto& [request, firstVersion] : kRequestsAndFirstVersions) {
                if (version >= firstVersion)
                    expected.push_back(request);
                EXPECT_EQ(*slot++ != nullptr, version >= firstVersion) << request << " of version " << version;
            }
            EXPECT_EQ(host.journal.Lines(), expected);
            EXPECT_EQ(host.CallsBeyondVersion(), 0u);
        });
    }
}

TEST(HostServices, StayNullWhenTheHostAnswersNull) {
    Host::Instance().events.offered = Host::Instance().paths.offered = false;
    Host::Install();
    EXPECT_FALSE(Slots::Event);
    EXPECT_TRUE(Slots::Monitor);
    EXPECT_EQ(ToHostPath(u"Z:\\a"), std::nullopt);
}

// A host is compiled apart from the library and knows nothing but these positions.
TEST(HostServices, OperationsHaveTheirFixedPositions) {
    const auto positions = [](auto... members) {
        return std::vector<uintptr_t>{std::bit_cast<std::array<uintptr_t, 2>>(members)[0] / sizeof(void*)...};
    };
    using testing::ElementsAre;
    using I = TAVIInstanceInterface;
    using E = TAVIEventInterface;
    using M = TAVIMonitorInterface;
    using R = TAVIRegistryInterface;
    using P = TAVIPathsInterface;
    using L = TAVILibrariesInterface;
    using A = TAVIAllocationsInterface;
    using U = TAVIIUnknownInterface;
    EXPECT_THAT(positions(&I::Version, &I::GetMonitorInterface, &I::GetRegistryInterface, &I::GetEventInterface,
                          &I::CreateWindowInterface, &I::GetAdapterInterface, &I::GetPathsInterface,
                          &I::GetAllocationsInterface, &I::GetLibrariesInterface, &I::GetIUnknownInterface,
                          &I::CallbacksSuppressed, &I::InvokeCallback),
                ElementsAre(0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13));
    EXPECT_THAT(positions(&E::SetEvent, &E::CloseEvent, &E::CreateSemaphore, &E::ReleaseSemaphore, &E::CloseSemaphore,
                          &E::DuplicateEvent, &E::ExportHandle, &E::RunCallback),
                ElementsAre(4, 7, 8, 10, 11, 12, 13, 14));
    EXPECT_THAT(positions(&M::EnumMonitors, &M::EnumDisplayModes, &M::GetMonitorInfo, &M::SetDisplayMode),
                ElementsAre(3, 4, 5, 6));
    EXPECT_THAT(positions(&R::OpenKey, &R::CreateKey, &R::CloseKey, &R::SetDWord, &R::SetQWord, &R::SetString,
                          &R::GetString, &R::DeleteValue),
                ElementsAre(3, 4, 5, 6, 7, 8, 12, 14));
    EXPECT_THAT(positions(&P::ToHostPath, &P::ToWindowsPath, &P::GetDefaultLibraryDirectory, &P::GetExecutablePath),
                ElementsAre(3, 4, 5, 6));
    EXPECT_THAT(positions(&L::LoadLibrary, &L::FreeLibrary, &L::LoadLibraryByName), ElementsAre(3, 6, 7));
    EXPECT_THAT(positions(&A::Allocate, &A::MakeExecutable, &A::AllocateNamed), ElementsAre(3, 7, 8));
    EXPECT_THAT(positions(&TAVIAdapterInterface::GetAdapterLuid, &U::QueryInterface, &U::AddRef, &U::Release),
                ElementsAre(3, 3, 4, 5));
}

TEST(HostServices, PathsConvertBothWays) {
    Host::Install().paths.executablePath = "/games/a.exe";
    EXPECT_EQ(ToWindowsPath("/games/café"), u"Z:\\games\\café");
    EXPECT_EQ(ToHostPath(u"Z:\\games\\café"), "/games/café");
    EXPECT_EQ(ToHostPath(u"C:\\windows"), std::nullopt);
    EXPECT_EQ(GetDefaultLibraryDirectory(), std::nullopt);
    EXPECT_EQ(GetHostExecutablePath(), "/games/a.exe");
}

TEST(HostServices, EventsAndSemaphoresCanBeWaitedOnThroughDuplicates) {
    HostEvents& events = Host::Install().events;
    const HANDLE event = events.CreateEvent(), duplicate = Slots::Event->DuplicateEvent(event);
    std::jthread setter([&] { Slots::Event->SetEvent(duplicate); });
    EXPECT_TRUE(events.Wait(event));
    EXPECT_FALSE(events.Wait(event, 0));

    const HANDLE semaphore = Slots::Event->CreateSemaphore(1, 2);
    Slots::Event->ReleaseSemaphore(semaphore, 1);
    Slots::Event->ReleaseSemaphore(semaphore, 1);
    EXPECT_TRUE(events.Wait(semaphore, 0) && events.Wait(semaphore, 0));
    EXPECT_FALSE(events.Wait(semaphore, 0));
}

} // namespace
