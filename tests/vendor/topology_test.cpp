/*
 * Checks how NvAPI describes GPUs and displays, and that handles, ids, names and targets lead back
 * to one another and agree with DXGI. The Topology fixture sets up one adapter with two monitors
 * and keeps both the NvAPI handles and the DXGI adapter, which serves as the reference for LUIDs
 * and device names. Structures are passed as raw bytes and read at fixed offsets, so the tests pin
 * the binary layout as well as the values. Bytes that should stay alone hold a filler, seen as
 * 0xCDCDCDCD when read as a word. Two tests use the base fixture directly, because they need no
 * initialisation or another number of monitors.
 */
#include "nvapi_fixture.h"

#include <dxgi1_6.h>

namespace {

using testing::ElementsAre;

using Handle = void*;

// The version number is in the upper 16 bits and the size in the lower ones, so this is 0x10820.
// The 2080 bytes hold 64 entries of 32 bytes from offset 8, then the count at 2056.
constexpr uint32_t kPhysicalGPUsVersion = nvapi::VersionWord(1, 2080);
// The size is that of one entry, not of the array, and so also the step from one entry to the
// next.
constexpr uint32_t kDisplayIDsVersion = nvapi::VersionWord(1, 16);
constexpr uint32_t kLogicalGPUDataVersion = nvapi::VersionWord(1, 568);
constexpr uint32_t kDisplayIDInfoVersion = nvapi::VersionWord(1, 32);
// The 548 bytes hold the LUID at 4, the target id at 12, room for 128 display ids from 16 and
// their count at 528.
constexpr uint32_t kTargetInfoVersion = nvapi::VersionWord(1, 548);

NvAPI_Status EnumPhysicalGPUs(Handle* handles, uint32_t* count) {
    return NvAPI<NvAPI_Status(Handle*, uint32_t*)>("NvAPI_EnumPhysicalGPUs")(handles, count);
}

NvAPI_Status EnumDisplay(uint32_t index, Handle* display) {
    return NvAPI<NvAPI_Status(uint32_t, Handle*)>("NvAPI_EnumNvidiaDisplayHandle")(index, display);
}

NvAPI_Status AllOutputs(Handle gpu, uint32_t* mask) {
    return NvAPI<NvAPI_Status(Handle, uint32_t*)>("NvAPI_GPU_GetAllOutputs")(gpu, mask);
}

NvAPI_Status DisplayName(Handle display, char* name) {
    return NvAPI<NvAPI_Status(Handle, char*)>("NvAPI_GetAssociatedNvidiaDisplayName")(display, name);
}

// The count goes both ways: the capacity of the array on the way in, the number of ids on the way
// out. A null array with a count of 0 asks for the number alone.
NvAPI_Status AllDisplayIDs(Handle gpu, std::byte* entries, uint32_t* count) {
    return NvAPI<NvAPI_Status(Handle, std::byte*, uint32_t*)>("NvAPI_GPU_GetAllDisplayIds")(gpu, entries, count);
}

// One adapter with two monitors.
class Topology : public NvAPIFixture {
protected:
    // The DXGI adapter is the one at index 0, and the count of 1 makes certain that gpus[0] is its
    // only possible counterpart. A failed assertion here keeps the test body from running.
    void SetUp() override {
        host.monitors.Replace({{}, {}});
        Initialize();
        uint32_t count = 0;
        ASSERT_EQ(EnumPhysicalGPUs(gpus.data(), &count), NVAPI_OK);
        ASSERT_EQ(count, 1u);
        ASSERT_EQ(CreateDXGIFactory2(0, IID_PPV_ARGS(factory.Put())), S_OK);
        ASSERT_EQ(factory->EnumAdapters1(0, adapter.Put()), S_OK);
    }

    // Uses EXPECT because the fatal ASSERT macros return without a value, which a function with a
    // result can't do.
    DXGI_OUTPUT_DESC OutputDesc(UINT index) {
        AppRef<IDXGIOutput> output;
        EXPECT_EQ(adapter->EnumOutputs(index, output.Put()), S_OK);
        DXGI_OUTPUT_DESC desc{};
        EXPECT_EQ(output->GetDesc(&desc), S_OK);
        return desc;
    }

    // A failed lookup is reported and gives a null handle, since the variable starts as null.
    Handle Display(uint32_t index) {
        Handle display = nullptr;
        EXPECT_EQ(EnumDisplay(index, &display), NVAPI_OK);
        return display;
    }

    std::array<Handle, 64> gpus{};
    AppRef<IDXGIFactory1> factory;
    AppRef<IDXGIAdapter1> adapter;
};

// Derives from the base fixture so that Topology's SetUp, which initialises, doesn't run. The
// calls fall in two groups: counts, masks and the primary display still succeed, while a lookup of
// one particular GPU or display is refused.
TEST_F(NvAPIFixture, BeforeInitialisationThereIsNoGPU) {
    Host::Install();
    std::array<Handle, 64> handles{};
    // The count and the mask start at 7, so the zeros expected below must have been written by the
    // calls.
    uint32_t count = 7, mask = 7, primary = 0;
    EXPECT_EQ(EnumPhysicalGPUs(handles.data(), &count), NVAPI_OK);
    EXPECT_EQ(count, 0u);
    // A valid address that was never handed out as a GPU. The call still succeeds with an empty
    // mask at this stage.
    Handle invented = &count;
    EXPECT_EQ(AllOutputs(invented, &mask), NVAPI_OK);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(NvAPI<NvAPI_Status(uint32_t*)>("NvAPI_DISP_GetGDIPrimaryDisplayId")(&primary), NVAPI_OK);
    EXPECT_EQ(primary, 1u);
    // The same id 1 names the GPU once the library is initialised, so it is the state and not the
    // id that is refused.
    EXPECT_EQ(NvAPI<NvAPI_Status(uint32_t, Handle*)>("NvAPI_GetPhysicalGPUFromGPUID")(1, handles.data()),
              NVAPI_INVALID_ARGUMENT);
    Handle display = nullptr;
    EXPECT_EQ(EnumDisplay(0, &display), NVAPI_INVALID_ARGUMENT);
}

TEST_F(Topology, GPUsRoundTripThroughTheirIDsAndAgreeWithDXGI) {
    const Handle gpu = gpus[0];
    uint32_t gpuID = 0;
    Handle found = nullptr;
    EXPECT_EQ(NvAPI<NvAPI_Status(Handle, uint32_t*)>("NvAPI_GetGPUIDfromPhysicalGPU")(gpu, &gpuID), NVAPI_OK);
    EXPECT_EQ(gpuID, 1u);
    EXPECT_EQ(NvAPI<NvAPI_Status(uint32_t, Handle*)>("NvAPI_GetPhysicalGPUFromGPUID")(gpuID, &found), NVAPI_OK);
    EXPECT_EQ(found, gpu);
    // GPU ids start at 1, which leaves 0 to name nothing.
    EXPECT_EQ(NvAPI<NvAPI_Status(uint32_t, Handle*)>("NvAPI_GetPhysicalGPUFromGPUID")(0, &found),
              NVAPI_INVALID_ARGUMENT);

    // Each GPU is its own logical one, and knows the adapter's LUID.
    DXGI_ADAPTER_DESC1 desc{};
    ASSERT_EQ(adapter->GetDesc1(&desc), S_OK);
    LUID luid{};
    auto data = Versioned<568>(kLogicalGPUDataVersion);
    // The caller owns the LUID's memory; the structure only carries its address, at offset 8, and
    // the result arrives through it.
    Put(data, 8, &luid);
    EXPECT_EQ(NvAPI<NvAPI_Status(Handle, std::byte*)>("NvAPI_GPU_GetLogicalGpuInfo")(gpu, data.data()), NVAPI_OK);
    // LUID is a plain structure without an equality operator, so its 8 bytes are compared as one
    // integer.
    EXPECT_EQ(std::bit_cast<uint64_t>(luid), std::bit_cast<uint64_t>(desc.AdapterLuid));
    // The number of physical GPUs is at 16 and their handles start at 24, as a handle is aligned
    // to 8 bytes.
    EXPECT_EQ(Get<uint32_t>(data, 16), 1u);
    EXPECT_EQ(Get<Handle>(data, 24), gpu);

    auto list = Versioned<2080>(kPhysicalGPUsVersion);
    EXPECT_EQ(NvAPI<NvAPI_Status(std::byte*)>("NvAPI_SYS_GetLogicalGPUs")(list.data()), NVAPI_OK);
    EXPECT_EQ(Get<Handle>(list, 8), gpu);
    EXPECT_EQ(Get<uint32_t>(list, 16), 0u);
    // The count comes after the whole array, 8 + 64 * 32 = 2056, however few entries are filled.
    EXPECT_EQ(Get<uint32_t>(list, 2056), 1u);
    // Entry 1 starts at 8 + 32 = 40. Its filler has to survive, so unused entries are neither
    // cleared nor written.
    EXPECT_EQ(Get<uint32_t>(list, 8 + 32), 0xCDCDCDCDu) << "a second entry";
}

TEST_F(Topology, DisplaysRoundTripThroughHandlesIDsNamesAndTargets) {
    DXGI_ADAPTER_DESC1 adapterDesc{};
    ASSERT_EQ(adapter->GetDesc1(&adapterDesc), S_OK);
    const Handle gpu = gpus[0];
    Handle past = nullptr;
    // Indices 0 and 1 are the two monitors, so 2 is the first past the end.
    EXPECT_EQ(EnumDisplay(2, &past), NVAPI_INVALID_ARGUMENT);

    for (const uint32_t index : {0u, 1u}) {
        SCOPED_TRACE(index);
        const Handle display = Display(index);
        const uint32_t id = index + 1; // the display, output and target ids agree with one adapter

        std::array<char, 64> name{};
        ASSERT_EQ(DisplayName(display, name.data()), NVAPI_OK);
        // The array is 64 characters long, so the text is cut at its first null; otherwise the
        // trailing zeros would become part of the string and the comparison would fail. Each
        // character is widened to match DXGI's 16-bit name.
        EXPECT_EQ(std::u16string(name.begin(), std::ranges::find(name, '\0')), OutputDesc(index).DeviceName);

        Handle named = nullptr;
        uint32_t outputID = 0, displayID = 0;
        EXPECT_EQ(
            NvAPI<NvAPI_Status(const char*, Handle*)>("NvAPI_GetAssociatedNvidiaDisplayHandle")(name.data(), &named),
            NVAPI_OK);
        EXPECT_EQ(named, display);
        EXPECT_EQ(NvAPI<NvAPI_Status(Handle, uint32_t*)>("NvAPI_GetAssociatedDisplayOutputId")(display, &outputID),
                  NVAPI_OK);
        EXPECT_EQ(outputID, id);
        // From here the result of one query is the input of the next: output id to display id,
        // then display id back to the GPU and the output id.
        EXPECT_EQ(NvAPI<NvAPI_Status(Handle, uint32_t, uint32_t*)>("NvAPI_SYS_GetDisplayIdFromGpuAndOutputId")(
                      gpu, outputID, &displayID),
                  NVAPI_OK);
        EXPECT_EQ(displayID, id);
        EXPECT_EQ(NvAPI<NvAPI_Status(const char*, uint32_t*)>("NvAPI_DISP_GetDisplayIdByDisplayName")(name.data(),
                                                                                                      &displayID),
                  NVAPI_OK);
        EXPECT_EQ(displayID, id);

        Handle owner = nullptr;
        // Cleared so that the value checked below comes from the reverse lookup and not from the
        // earlier call.
        outputID = 0;
        EXPECT_EQ(NvAPI<NvAPI_Status(uint32_t, Handle*, uint32_t*)>("NvAPI_SYS_GetGpuAndOutputIdFromDisplayId")(
                      displayID, &owner, &outputID),
                  NVAPI_OK);
        EXPECT_EQ(owner, gpu);
        EXPECT_EQ(outputID, id);
        EXPECT_EQ(NvAPI<NvAPI_Status(Handle, Handle*)>("NvAPI_GetLogicalGPUFromDisplay")(display, &owner), NVAPI_OK);
        EXPECT_EQ(owner, gpu);

        auto info = Versioned<32>(kDisplayIDInfoVersion);
        EXPECT_EQ(NvAPI<NvAPI_Status(uint32_t, std::byte*)>("NvAPI_Disp_GetDisplayIdInfo")(displayID, info.data()),
                  NVAPI_OK);
        // The LUID lies at offset 4, straight after the version, and the target id follows at 12.
        EXPECT_EQ(Get<uint64_t>(info, 4), std::bit_cast<uint64_t>(adapterDesc.AdapterLuid));
        EXPECT_EQ(Get<uint32_t>(info, 12), id);

        auto target = Versioned<548>(kTargetInfoVersion);
        // Both structures have these fields at offsets 4 to 15, so the answer of one query can be
        // copied unchanged into the question of the other.
        std::memcpy(target.data() + 4, info.data() + 4, 12); // the LUID and the target id
        EXPECT_EQ(NvAPI<NvAPI_Status(std::byte*)>("NvAPI_Disp_GetDisplayIdsFromTarget")(target.data()), NVAPI_OK);
        EXPECT_EQ(Get<uint32_t>(target, 16), displayID);
        // One target gives one display id: the count at 16 + 128 * 4 = 528 is 1, and the second
        // slot, at 20, keeps its filler.
        EXPECT_EQ(Get<uint32_t>(target, 528), 1u);
        EXPECT_EQ(Get<uint32_t>(target, 20), 0xCDCDCDCDu);
    }

    uint32_t mask = 0;
    EXPECT_EQ(AllOutputs(gpu, &mask), NVAPI_OK);
    // One bit for each output from bit 0 up, so two monitors give 3.
    EXPECT_EQ(mask, 0b11u);

    Handle named = nullptr;
    EXPECT_EQ(
        NvAPI<NvAPI_Status(const char*, Handle*)>("NvAPI_GetAssociatedNvidiaDisplayHandle")(R"(\\.\display1)", &named),
        NVAPI_INVALID_ARGUMENT)
        << "names differ in case";
}

TEST_F(Topology, DisplayIDsAreCountedThenFilled) {
    const Handle gpu = gpus[0];
    uint32_t count = 0;
    // With no array and a capacity of 0 the call only reports how many ids there are.
    EXPECT_EQ(AllDisplayIDs(gpu, nullptr, &count), NVAPI_OK);
    EXPECT_EQ(count, 2u);

    // Room for three entries with two monitors, so a write past the last id lands in the third
    // entry and is seen.
    auto entries = Untouched<3 * 16>();
    Put(entries, 0, kDisplayIDsVersion);
    // The flags word of the first entry starts with all bits set, which shows which bits the call
    // clears and which it leaves.
    Put(entries, 12, uint32_t{0xFFFFFFFF});
    // A capacity below the number of displays isn't an error: one entry is filled, the count stays
    // 1 and the second entry is untouched.
    count = 1;
    EXPECT_EQ(AllDisplayIDs(gpu, entries.data(), &count), NVAPI_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_THAT(ChangedBytes(entries, 16), testing::IsEmpty()) << "beyond the capacity";

    // The first and the third version have the same entries.
    for (const uint32_t version : {kDisplayIDsVersion, nvapi::VersionWord(3, 16)}) {
        entries = Untouched<3 * 16>();
        Put(entries, 0, version);
        Put(entries, 12, uint32_t{0xFFFFFFFF});
        count = 3;
        EXPECT_EQ(AllDisplayIDs(gpu, entries.data(), &count), NVAPI_OK) << std::hex << version;
        EXPECT_EQ(count, 2u);
        // The flags expected for both monitors, 0x20054 as a number.
        constexpr uint32_t kActiveVisibleConnected = 1 << 2 | 1 << 4 | 1 << 6 | 1 << 17;
        for (const uint32_t index : {0u, 1u}) {
            const size_t entry = index * 16;
            EXPECT_EQ(Get<uint32_t>(entries, entry + 4), 0xFFFFFFFFu) << "an unknown connector";
            EXPECT_EQ(Get<uint32_t>(entries, entry + 8), index + 1);
        }
        // Bits 0 to 6 and bit 17 are replaced and the rest kept: 0xFFFFFFFF is masked to
        // 0xFFFDFF80, and adding the flags gives 0xFFFFFFD4.
        EXPECT_EQ(Get<uint32_t>(entries, 12), (0xFFFFFFFFu & ~0x7Fu & ~(1u << 17)) | kActiveVisibleConnected)
            << "bits 7 to 16 and 18 up are kept";
        EXPECT_EQ(Get<uint32_t>(entries, 16), 0xCDCDCDCDu) << "only the first entry has a version";
        // The same rule applied to the filler, 0xCDCDCDCD, gives 0xCDCFCDD4. Starting from another
        // pattern shows that the kept bits really come from the caller.
        EXPECT_EQ(Get<uint32_t>(entries, 28), (0xCDCDCDCDu & ~0x7Fu & ~(1u << 17)) | kActiveVisibleConnected);
        EXPECT_THAT(ChangedBytes(entries, 32), testing::IsEmpty());
    }

    // Version 2 is refused although 1 and 3 are taken, so the accepted versions aren't a range.
    // The check below starts at byte 4 because the first four hold the version.
    auto wrong = Versioned<16>(nvapi::VersionWord(2, 16));
    count = 1;
    EXPECT_EQ(AllDisplayIDs(gpu, wrong.data(), &count), NVAPI_INVALID_ARGUMENT);
    EXPECT_THAT(ChangedBytes(wrong, 4), testing::IsEmpty());
    EXPECT_EQ(AllDisplayIDs(gpu, nullptr, &count), NVAPI_INVALID_ARGUMENT) << "a capacity without an array";
}

// A handle that no list holds is not used as an object, and an id that names nothing is refused.
TEST_F(Topology, InventedHandlesAndIDsAreRefusedAndNothingIsWritten) {
    // Memory of the test's own, so a function that took the address for an object and wrote to it
    // would change the filler here.
    std::array<std::byte, 256> storage{};
    const Handle invented = storage.data();
    auto out = Untouched<2080>();
    std::byte* const o = out.data();
    // The call is made while the arguments are evaluated, so its effects on both buffers are
    // already there when the body compares them.
    const auto refused = [&](const char* name, NvAPI_Status status) {
        EXPECT_EQ(status, NVAPI_INVALID_ARGUMENT) << name;
        EXPECT_THAT(ChangedBytes(out), testing::IsEmpty()) << name;
        EXPECT_THAT(ChangedBytes(storage), testing::IsEmpty()) << name;
        std::ranges::fill(storage, kUntouched);
    };
    // The array starts as zeros, and the first comparison needs the filler.
    std::ranges::fill(storage, kUntouched);

    const auto call = [](const char* name, auto... args) {
        return NvAPI<NvAPI_Status(decltype(args)...)>(name)(args...);
    };
    refused("GetGPUIDfromPhysicalGPU", call("NvAPI_GetGPUIDfromPhysicalGPU", invented, o));
    refused("GetAssociatedNvidiaDisplayName", call("NvAPI_GetAssociatedNvidiaDisplayName", invented, o));
    refused("GetAssociatedDisplayOutputId", call("NvAPI_GetAssociatedDisplayOutputId", invented, o));
    refused("GetLogicalGPUFromDisplay", call("NvAPI_GetLogicalGPUFromDisplay", invented, o));
    refused("GetPhysicalGPUsFromDisplay", call("NvAPI_GetPhysicalGPUsFromDisplay", invented, o, o + 8));
    refused("GPU_GetPCIIdentifiers", call("NvAPI_GPU_GetPCIIdentifiers", invented, o, o + 4, o + 8, o + 12));
    // A null array with a capacity of 0 is a valid question for a real GPU, so only the handle can
    // be the reason for the refusal.
    uint32_t capacity = 0;
    refused("GPU_GetAllDisplayIds",
            call("NvAPI_GPU_GetAllDisplayIds", invented, static_cast<std::byte*>(nullptr), &capacity));
    EXPECT_EQ(capacity, 0u);
    refused("SYS_GetDisplayIdFromGpuAndOutputId", call("NvAPI_SYS_GetDisplayIdFromGpuAndOutputId", invented, 1u, o));

    Put(out, 0, kLogicalGPUDataVersion);
    // The LUID pointer leads to byte 600 of the same buffer, beyond the 568 bytes of the
    // structure. One comparison of the whole buffer then covers both the structure and the LUID.
    Put(out, 8, o + 600);
    const auto logical = out;
    EXPECT_EQ(call("NvAPI_GPU_GetLogicalGpuInfo", invented, o), NVAPI_INVALID_ARGUMENT);
    EXPECT_EQ(out, logical);
    Put(out, 0, nvapi::VersionWord(1, 80));
    const auto memory = out;
    EXPECT_EQ(call("NvAPI_GPU_GetMemoryInfoEx", invented, o), NVAPI_INVALID_ARGUMENT);
    EXPECT_EQ(out, memory);
    // The version words and the pointer are wiped, because refused compares the whole buffer with
    // the filler.
    out = Untouched<2080>();

    // No display, a third one of the adapter, and the first of a second adapter.
    for (const uint32_t displayID : {0u, 3u, 0x10001u}) {
        SCOPED_TRACE(displayID);
        refused("SYS_GetGpuAndOutputIdFromDisplayId",
                call("NvAPI_SYS_GetGpuAndOutputIdFromDisplayId", displayID, o, o + 8));
        refused("Disp_GetOutputMode", call("NvAPI_Disp_GetOutputMode", displayID, o));
        if (displayID != 3) // which names the adapter
            refused("SYS_GetPhysicalGpuFromDisplayId", call("NvAPI_SYS_GetPhysicalGpuFromDisplayId", displayID, o));
    }
}

// The mask has a bit for 32 outputs; the others are still displays.
TEST_F(NvAPIFixture, TheOutputMaskOfManyMonitorsIsFull) {
    // One monitor more than the mask has bits, each with default settings.
    host.monitors.Replace(std::vector<HostMonitors::Monitor>(33));
    Initialize();
    std::array<Handle, 64> gpus{};
    uint32_t count = 0, mask = 0;
    ASSERT_EQ(EnumPhysicalGPUs(gpus.data(), &count), NVAPI_OK);
    EXPECT_EQ(AllOutputs(gpus[0], &mask), NVAPI_OK);
    EXPECT_EQ(mask, 0xFFFFFFFFu);
    Handle last = nullptr;
    // Index 32 is the 33rd monitor, which has no bit in the mask but is still enumerated; 33 is
    // the first index past the end.
    EXPECT_EQ(EnumDisplay(32, &last), NVAPI_OK);
    EXPECT_EQ(EnumDisplay(33, &last), NVAPI_INVALID_ARGUMENT);
}

} // namespace
