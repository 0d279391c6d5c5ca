/*
 * Checks how functions are found by ID and what the general entry points answer: lookup through
 * nvapi_QueryInterface, initialisation and unloading, returned texts, and nvapi_Direct_GetMethod.
 * Two tests call Host::Install and then Initialize themselves, so that initialisation happens
 * within the test.
 */
#include "nvapi_fixture.h"
#include "registered_functions.h"
#include "support/captured_log.h"

#include <thread>

extern "C" void* WINAPI nvapi_Direct_GetMethod(uint64_t method);

namespace {

using testing::ElementsAre;

using EntryPoints = NvAPIFixture;

TEST_F(EntryPoints, EveryRegisteredFunctionIsFoundByItsID) {
    for (const auto& [name, id] : kRegisteredFunctions)
        EXPECT_TRUE(nvapi_QueryInterface(id)) << name;
}

TEST_F(EntryPoints, UnknownAndUnregisteredIDsGiveNothing) {
    constexpr uint32_t kGetEDID = 0x37D32E69; // published, but not answered
    for (const uint32_t id : {0u, 0xFFFFFFFFu, 0x12345678u, kGetEDID})
        EXPECT_FALSE(nvapi_QueryInterface(id)) << std::hex << id;
}

TEST_F(EntryPoints, SpecialIDsGiveTheHooksAndTheDummy) {
    using Hook = NvAPI_Status(WINAPI*)();
    // Each ID called this way takes no arguments, so one cast fits the hooks and the dummy alike.
    const auto call = [](uint32_t id) { return reinterpret_cast<Hook>(nvapi_QueryInterface(id))(); };
    EXPECT_EQ(call(0x33C7358C), NVAPI_OK); // the call-start hook
    EXPECT_EQ(call(0x593E8644), NVAPI_OK); // the call-return hook

    void* const dummy = nvapi_QueryInterface(0x64B43A6A);
    // The three IDs must share one address, so calling the dummy through one of them is enough.
    EXPECT_EQ(nvapi_QueryInterface(0xE9B009B9), dummy);
    EXPECT_EQ(nvapi_QueryInterface(0xF3148C42), dummy);
    EXPECT_EQ(call(0x64B43A6A), NVAPI_ERROR);
}

TEST_F(EntryPoints, InitialisationObtainsTheFactoryOnceAndUnloadKeepsIt) {
    Host::Install();
    EXPECT_FALSE(nvapi::factory());
    Initialize();
    DXGIFactory* const factory = nvapi::factory();
    EXPECT_TRUE(factory);
    Initialize();
    EXPECT_EQ(NvAPI<NvAPI_Status()>("NvAPI_Unload")(), NVAPI_OK);
    // The pointer has to survive both the second Initialize and the unload.
    EXPECT_EQ(nvapi::factory(), factory);
}

// A program's threads may ask for GPUs while another initialises: each sees no GPU or the one GPU, whole.
TEST_F(EntryPoints, QueriesMayRaceTheInitialisation) {
    Host::Install();
    const auto enumerate = NvAPI<NvAPI_Status(void**, uint32_t*)>("NvAPI_EnumPhysicalGPUs");
    std::thread asking([&] {
        std::array<void*, 64> handles{};
        // Polls until the GPU appears. A failed ASSERT returns from this lambda only, so the
        // thread still ends and can be joined.
        for (uint32_t count = 0; count == 0;) {
            ASSERT_EQ(enumerate(handles.data(), &count), NVAPI_OK);
            ASSERT_LE(count, 1u);
        }
        EXPECT_TRUE(handles[0]);
    });
    Initialize();
    asking.join();
}

TEST_F(EntryPoints, TextsAreWrittenWithTheirNulAndNoFurther) {
    auto message = Untouched<64>();
    for (const NvAPI_Status status : {NVAPI_OK, NVAPI_INVALID_ARGUMENT}) {
        EXPECT_EQ(NvAPI<NvAPI_Status(NvAPI_Status, std::byte*)>("NvAPI_GetErrorMessage")(status, message.data()),
                  NVAPI_OK);
        EXPECT_STREQ(reinterpret_cast<const char*>(message.data()), "[VLM Unknown NVAPI error]");
        // The text has 25 characters, and its terminating NUL makes 26 changed bytes. The buffer
        // is reused for both statuses, so the count also shows that the second call wrote no
        // further.
        EXPECT_EQ(ChangedBytes(message).size(), 26u);
    }

    auto version = Untouched<64>();
    EXPECT_EQ(NvAPI<NvAPI_Status(std::byte*)>("NvAPI_GetInterfaceVersionString")(version.data()), NVAPI_OK);
    // Four characters, the newline among them, plus the NUL fill offsets 0 to 4.
    EXPECT_THAT(ChangedBytes(version), ElementsAre(0, 1, 2, 3, 4));
    EXPECT_STREQ(reinterpret_cast<const char*>(version.data()), "1.0\n");

    EXPECT_EQ(NvAPI<NvAPI_Status(NvAPI_Status, std::byte*)>("NvAPI_GetErrorMessage")(NVAPI_OK, nullptr),
              NVAPI_INVALID_ARGUMENT);
}

TEST_F(EntryPoints, DirectMethodsAreNeverFoundAndReportedOnce) {
    const CapturedLog log;
    EXPECT_FALSE(nvapi_Direct_GetMethod(0xABC));
    EXPECT_FALSE(nvapi_Direct_GetMethod(0xDEF));
    EXPECT_EQ(log.Count("Unsupported: Unknown Direct_GetMethod: 0xabc"), 1u);
    // The second lookup uses a different method number and still adds no line, so the report is
    // not made once per number.
    EXPECT_EQ(log.Count("0xdef"), 0u);
}

} // namespace
