/*
 * Checks that NvAPI functions refuse a missing pointer or a structure of another version and leave
 * the caller's memory as it was. The fixture first builds a valid setting (GPU, display, display
 * name, devices), and tables then pair a function name with a lambda that makes one bad call. Each
 * lambda receives a Caller, which turns the name and the arguments into a typed call. The loops
 * compare the returned status and then the buffers with their state before the call. Adding a case
 * means adding a row, as long as its other arguments are valid ones.
 */
#include "nvapi_fixture.h"

#include <d3d11.h>
#include <d3d12.h>

#include <functional>

namespace {

using nvapi::VersionWord;
using testing::IsEmpty;

using Handle = void*;
// Keeps the type std::nullptr_t when Caller deduces its arguments, so a full pointer-sized null is
// passed. A literal 0 would be deduced as int and passed with the wrong type.
constexpr std::nullptr_t kNull = nullptr;
// The id of the first monitor that SetUp installs, so calls that use it name a real display.
constexpr uint32_t kDisplay = 1;

// Calls the function of that name with the arguments as given.
struct Caller {
    std::string_view function;

    // The argument types become the function's signature as they are deduced, with no conversion
    // to the real parameter types. A row must therefore spell the width itself: call(gpu, 1u,
    // kNull) calls through NvAPI_Status(void*, unsigned, std::nullptr_t), and a 64-bit parameter
    // needs uint64_t{0} or size_t{4} rather than 0. By-value deduction also turns u"Any" into a
    // pointer to its characters.
    template <class... Args>
    NvAPI_Status operator()(Args... args) const {
        return NvAPI<NvAPI_Status(Args...)>(function)(args...);
    }
};

struct Refusal {
    const char* function;
    // Type erasure lets lambdas with quite different argument lists share one table. The rows
    // write their parameter as auto, and it becomes the Caller here.
    std::function<NvAPI_Status(const Caller&)> call;
    // Rows that leave this out expect an invalid argument; a function with its own answer gives it
    // as a third value.
    NvAPI_Status status = NVAPI_INVALID_ARGUMENT;
};

// One adapter with two monitors, and a device of each kind, so that the argument under test is all that is wrong with
// a call.
class Refusals : public NvAPIFixture {
protected:
    // The display handle has to be fetched before the name, which is looked up by that handle. The
    // assertions are fatal, so GoogleTest skips the test body if a step fails and the rows never
    // run with null handles that would be refused for the wrong reason.
    void SetUp() override {
        host.monitors.Replace({{}, {}});
        Initialize();
        uint32_t count = 0;
        ASSERT_EQ(Caller{"NvAPI_EnumPhysicalGPUs"}(gpus.data(), &count), NVAPI_OK);
        ASSERT_EQ(Caller{"NvAPI_EnumNvidiaDisplayHandle"}(0u, &display), NVAPI_OK);
        ASSERT_EQ(Caller{"NvAPI_GetAssociatedNvidiaDisplayName"}(display, name.data()), NVAPI_OK);
        CreateDevices();
    }

    // NvAPI_EnumPhysicalGPUs takes no capacity, only a place for the count, so the array has room
    // for the 64 handles the interface allows.
    std::array<Handle, 64> gpus{};
    Handle display = nullptr;
    std::array<char, 64> name{};
};

// Whatever else a call is given stays as it was: the functions that find a pointer missing touch nothing.
TEST_F(Refusals, EveryEntryRefusesAMissingPointerAndWritesNothing) {
    // Two output buffers filled with a known pattern, for calls that take two pointers besides the
    // missing one. They are as large as the longest structure named in these tests, 2080 bytes.
    auto first = Untouched<2080>(), second = Untouched<2080>();
    std::byte* const a = first.data();
    std::byte* const b = second.data();
    const Handle gpu = gpus[0];
    const char* const displayName = name.data();
    auto logicalGPUData = Versioned<568>(VersionWord(1, 568)); // with no LUID buffer
    // Offset 8 holds the pointer to the caller's LUID buffer. With a good handle, a good version
    // and a structure that is present, this null inside it is the only thing left to refuse.
    Put(logicalGPUData, 8, kNull);
    // This structure holds a version and a pointer besides the filler, so it is compared with a
    // copy instead of through ChangedBytes.
    const auto untouchedData = logicalGPUData;

    // A function has a row for each pointer or handle tested, with the others valid, so a check
    // that is dropped for one argument fails under its own row. The lambdas capture the locals by
    // reference, which holds because the table is used up within this test. A logical GPU is given
    // as gpu, since both kinds share one handle here. Where a call takes several outputs, as in a,
    // a + 4, a + 8, a + 12, they are spaced so that they don't overlap.
    const Refusal refusals[] = {
        // Topology
        {"NvAPI_EnumPhysicalGPUs", [&](auto call) { return call(kNull, a); }},
        {"NvAPI_EnumPhysicalGPUs", [&](auto call) { return call(a, kNull); }},
        {"NvAPI_EnumLogicalGPUs", [&](auto call) { return call(kNull, a); }},
        {"NvAPI_SYS_GetPhysicalGPUs", [&](auto call) { return call(kNull); }},
        {"NvAPI_SYS_GetLogicalGPUs", [&](auto call) { return call(kNull); }},
        {"NvAPI_GetLogicalGPUFromPhysicalGPU", [&](auto call) { return call(gpu, kNull); }},
        {"NvAPI_GetLogicalGPUFromPhysicalGPU", [&](auto call) { return call(kNull, a); }},
        {"NvAPI_GetPhysicalGPUsFromLogicalGPU", [&](auto call) { return call(gpu, kNull, a); }},
        {"NvAPI_GetPhysicalGPUsFromLogicalGPU", [&](auto call) { return call(gpu, a, kNull); }},
        {"NvAPI_GetPhysicalGPUsFromLogicalGPU", [&](auto call) { return call(kNull, a, b); }},
        {"NvAPI_GetPhysicalGPUFromGPUID", [&](auto call) { return call(1u, kNull); }},
        {"NvAPI_GetGPUIDfromPhysicalGPU", [&](auto call) { return call(gpu, kNull); }},
        {"NvAPI_GetGPUIDfromPhysicalGPU", [&](auto call) { return call(kNull, a); }},
        {"NvAPI_GetPhysicalGPUsFromDisplay", [&](auto call) { return call(display, kNull, a); }},
        {"NvAPI_GetPhysicalGPUsFromDisplay", [&](auto call) { return call(display, a, kNull); }},
        {"NvAPI_GetPhysicalGPUsFromDisplay", [&](auto call) { return call(kNull, a, b); }},
        {"NvAPI_GetLogicalGPUFromDisplay", [&](auto call) { return call(display, kNull); }},
        {"NvAPI_GetLogicalGPUFromDisplay", [&](auto call) { return call(kNull, a); }},
        {"NvAPI_EnumNvidiaDisplayHandle", [&](auto call) { return call(0u, kNull); }},
        {"NvAPI_GetAssociatedNvidiaDisplayHandle", [&](auto call) { return call(displayName, kNull); }},
        {"NvAPI_GetAssociatedNvidiaDisplayHandle", [&](auto call) { return call(kNull, a); }},
        {"NvAPI_GetAssociatedNvidiaDisplayName", [&](auto call) { return call(display, kNull); }},
        {"NvAPI_GetAssociatedNvidiaDisplayName", [&](auto call) { return call(kNull, a); }},
        {"NvAPI_GetAssociatedDisplayOutputId", [&](auto call) { return call(display, kNull); }},
        {"NvAPI_GetAssociatedDisplayOutputId", [&](auto call) { return call(kNull, a); }},
        {"NvAPI_GPU_GetAllOutputs", [&](auto call) { return call(gpu, kNull); }},
        {"NvAPI_GPU_GetAllOutputs", [&](auto call) { return call(kNull, a); }},
        {"NvAPI_GPU_GetConnectedOutputs", [&](auto call) { return call(gpu, kNull); }},
        {"NvAPI_GPU_GetAllDisplayIds", [&](auto call) { return call(gpu, a, kNull); }},
        {"NvAPI_GPU_GetConnectedDisplayIds", [&](auto call) { return call(kNull, a, b, 0u); }},
        {"NvAPI_GPU_GetOutputType", [&](auto call) { return call(gpu, 1u, kNull); }},
        {"NvAPI_GPU_GetOutputType", [&](auto call) { return call(kNull, 1u, a); }},
        {"NvAPI_GPU_GetGPUType", [&](auto call) { return call(gpu, kNull); }},
        {"NvAPI_GPU_GetGPUType", [&](auto call) { return call(kNull, a); }},
        {"NvAPI_SYS_GetDisplayIdFromGpuAndOutputId", [&](auto call) { return call(gpu, 1u, kNull); }},
        {"NvAPI_SYS_GetDisplayIdFromGpuAndOutputId", [&](auto call) { return call(kNull, 1u, a); }},
        {"NvAPI_SYS_GetGpuAndOutputIdFromDisplayId", [&](auto call) { return call(kDisplay, kNull, a); }},
        {"NvAPI_SYS_GetGpuAndOutputIdFromDisplayId", [&](auto call) { return call(kDisplay, a, kNull); }},
        {"NvAPI_SYS_GetPhysicalGpuFromDisplayId", [&](auto call) { return call(kDisplay, kNull); }},
        {"NvAPI_GPU_GetLogicalGpuInfo", [&](auto call) { return call(gpu, kNull); }},
        {"NvAPI_GPU_GetLogicalGpuInfo", [&](auto call) { return call(kNull, logicalGPUData.data()); }},
        {"NvAPI_GPU_GetLogicalGpuInfo", [&](auto call) { return call(gpu, logicalGPUData.data()); }},
        {"NvAPI_Disp_GetDisplayIdInfo", [&](auto call) { return call(kDisplay, kNull); }},
        {"NvAPI_Disp_GetDisplayIdsFromTarget", [&](auto call) { return call(kNull); }},
        {"NvAPI_DISP_GetDisplayIdByDisplayName", [&](auto call) { return call(displayName, kNull); }},
        {"NvAPI_DISP_GetDisplayIdByDisplayName", [&](auto call) { return call(kNull, a); }},
        {"NvAPI_DISP_GetGDIPrimaryDisplayId", [&](auto call) { return call(kNull); }},

        // Identity and driver settings
        {"NvAPI_SYS_GetDriverAndBranchVersion", [&](auto call) { return call(kNull, a); }},
        {"NvAPI_SYS_GetDriverAndBranchVersion", [&](auto call) { return call(a, kNull); }},
        {"NvAPI_GetInterfaceVersionString", [&](auto call) { return call(kNull); }},
        {"NvAPI_GPU_GetFullName", [&](auto call) { return call(gpu, kNull); }},
        {"NvAPI_GPU_GetPCIIdentifiers", [&](auto call) { return call(kNull, a, a + 4, a + 8, a + 12); }},
        {"NvAPI_GPU_GetMemoryInfoEx", [&](auto call) { return call(kNull, a); }},
        {"NvAPI_D3D12_IsNvShaderExtnOpCodeSupported", [&](auto call) { return call(d3d12.Get(), 1u, kNull); }},
        {"NvAPI_D3D11_IsNvShaderExtnOpCodeSupported", [&](auto call) { return call(d3d11.Get(), 1u, kNull); }},
        {"NvAPI_D3D_SetResourceHint", [&](auto call) { return call(d3d12.Get(), a, 1u, 1u, kNull); }},
        {"NvAPI_Stereo_IsEnabled", [&](auto call) { return call(kNull); }},
        {"NvAPI_DRS_GetBaseProfile", [&](auto call) { return call(~uint64_t{0}, kNull); }},
        {"NvAPI_DRS_FindProfileByName", [&](auto call) { return call(~uint64_t{0}, u"Any", kNull); }},
        {"NvAPI_DRS_FindApplicationByName", [&](auto call) { return call(~uint64_t{0}, u"Any", kNull, a); }},
        {"NvAPI_DRS_GetSettingIdFromName", [&](auto call) { return call(u"Any", kNull); }},

        // Display output and HDR
        {"NvAPI_Disp_GetOutputMode", [&](auto call) { return call(kDisplay, kNull); }},
        {"NvAPI_Disp_SetOutputMode", [&](auto call) { return call(kDisplay, kNull); }},
        {"NvAPI_Disp_ColorControl", [&](auto call) { return call(kDisplay, kNull); }},
        {"NvAPI_Disp_GetHdrCapabilities", [&](auto call) { return call(kDisplay, kNull); }},
        {"NvAPI_Disp_HdrColorControl", [&](auto call) { return call(kDisplay, kNull); }},
        {"NvAPI_Disp_GetSourceColorSpace", [&](auto call) { return call(kDisplay, kNull, uint64_t{0}); }},
        {"NvAPI_Disp_SetSourceHdrMetadata", [&](auto call) { return call(kDisplay, kNull); }},
        {"NvAPI_Disp_GetSourceHdrMetadata", [&](auto call) { return call(kDisplay, kNull, uint64_t{0}); }},
        {"NvAPI_Disp_GetHdrToneMapping", [&](auto call) { return call(kDisplay, kNull); }},

        // Latency, Direct3D forwards and raytracing
        {"NvAPI_D3D_SetLatencyMarker", [&](auto call) { return call(d3d12.Get(), kNull); }},
        {"NvAPI_D3D12_SetAsyncFrameMarker", [&](auto call) { return call(queue.Get(), kNull); }},
        {"NvAPI_D3D_SetSleepMode", [&](auto call) { return call(d3d12.Get(), kNull); }},
        {"NvAPI_D3D_GetSleepStatus", [&](auto call) { return call(d3d12.Get(), kNull); }},
        {"NvAPI_D3D_GetLatency", [&](auto call) { return call(d3d12.Get(), kNull); }},
        {"NvAPI_D3D12_CreateHeap2", [&](auto call) { return call(kNull, a, b, &IID_ID3D12Heap, a); }},
        {"NvAPI_D3D12_GetRaytracingCaps", [&](auto call) { return call(d3d12.Get(), 0, kNull, size_t{4}); }},
        {"NvAPI_D3D12_GetRaytracingAccelerationStructurePrebuildInfoEx",
         [&](auto call) { return call(d3d12.Get(), kNull); }},
        {"NvAPI_D3D12_BuildRaytracingAccelerationStructureEx", [&](auto call) { return call(kNull, a); }},

        // Their own answers to a missing pointer
        {"NvAPI_D3D12_QueryCpuVisibleVidmem", [&](auto call) { return call(kNull, a, b); }, NVAPI_ERROR},
        {"NvAPI_D3D12_SetCreatePipelineStateOptions", [&](auto call) { return call(d3d12.Get(), kNull); },
         NVAPI_INCOMPATIBLE_STRUCT_VERSION},
    };
    // The bindings take the members in order of declaration, so reordering Refusal changes what
    // these names mean.
    for (const auto& [function, call, status] : refusals) {
        EXPECT_EQ(call(Caller{function}), status) << function;
        EXPECT_THAT(ChangedBytes(first), IsEmpty()) << function;
        EXPECT_THAT(ChangedBytes(second), IsEmpty()) << function;
        EXPECT_EQ(logicalGPUData, untouchedData) << function;
        // Refilled after each row, so that bytes written by one function aren't reported again
        // under the names of the rows that follow.
        first = Untouched<2080>();
        second = Untouched<2080>();
    }
}

// The structures whose other versions the topology and display queries refuse as arguments that are wrong.
TEST_F(Refusals, AnotherVersionOfATopologyOrDisplayStructureIsRefusedAndNothingIsWritten) {
    const Handle gpu = gpus[0];
    // Holds the version word the function accepts; the loop derives the wrong ones from it. The
    // call takes the structure as a parameter, because a new one is built for each attempt.
    const struct {
        const char* function;
        uint32_t version;
        std::function<NvAPI_Status(const Caller&, std::byte*)> call;
    } structures[] = {
        {"NvAPI_SYS_GetPhysicalGPUs", VersionWord(1, 2080), [&](auto call, auto* s) { return call(s); }},
        {"NvAPI_SYS_GetLogicalGPUs", VersionWord(1, 2080), [&](auto call, auto* s) { return call(s); }},
        {"NvAPI_GPU_GetLogicalGpuInfo", VersionWord(1, 568), [&](auto call, auto* s) { return call(gpu, s); }},
        {"NvAPI_Disp_GetDisplayIdInfo", VersionWord(1, 32), [&](auto call, auto* s) { return call(kDisplay, s); }},
        {"NvAPI_Disp_GetDisplayIdsFromTarget", VersionWord(1, 548), [&](auto call, auto* s) { return call(s); }},
        {"NvAPI_Disp_GetSourceHdrMetadata", VersionWord(1, 28),
         [&](auto call, auto* s) { return call(kDisplay, s, uint64_t{0}); }},
    };
    for (const auto& [function, version, call] : structures) {
        // A version word has the version number in its upper 16 bits and the structure's size in
        // the lower ones. For VersionWord(1, 32), which is 0x10020, the first wrong word is
        // 0x20020, version 2 of the same size, and the second is 0x10024, version 1 with a size of
        // 36. Both halves must therefore be compared.
        for (const uint32_t wrong : {version + (1 << 16), version + 4}) {
            // Given 2080 bytes whatever the size of the structure, so that a function that wrongly
            // goes on to fill it stays within the buffer and fails the comparison below.
            auto structure = Versioned<2080>(wrong);
            // A real buffer of a LUID's size for the logical GPU query, so that the version is all
            // that is wrong there. Bytes written through the pointer would show here and not in
            // the structure.
            std::array<std::byte, 8> luid{};
            Put(structure, 8, luid.data()); // where the logical GPU's LUID would go
            // Copied after the version and the pointer are in place, so the comparison covers
            // those too.
            const auto given = structure;
            EXPECT_EQ(call(Caller{function}, structure.data()), NVAPI_INVALID_ARGUMENT) << function;
            EXPECT_EQ(structure, given) << function;
            EXPECT_EQ(luid, decltype(luid){}) << function;
        }
    }
}

} // namespace
