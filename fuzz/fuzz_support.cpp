/*
 * Sets up the process that a fuzz target runs in and keeps what its inputs share. PrepareProcess
 * comes first, since it fills the scratch path and points the environment there before installing
 * the host. The device and the root signature are then made on demand and reused for later inputs,
 * the second from the first. A setup step that fails ends the process through Fail.
 */
#include "fuzz_support.h"

#include "host/host.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace fuzz {
namespace {

// Empty until PrepareProcess has made the directory.
std::filesystem::path g_scratch;

// Runs at exit, where an exception would terminate the process, hence the overload that takes an
// error code.
void RemoveScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(g_scratch, ignored);
}

// Aborts, which libFuzzer reports as a crash, so a broken setup can't pass for a clean run.
[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

} // namespace

void PrepareProcess() {
    // mkdtemp replaces the six X's in place, so the string holds the real path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        Fail("no scratch directory");
    g_scratch = pattern;
    std::atexit(RemoveScratch);

    std::filesystem::create_directories(g_scratch / "cache");
    std::filesystem::create_directories(g_scratch / "prefix");
    // Set before the host is installed and before a device exists, so that neither can see the
    // user's own directories through these variables.
    setenv("XDG_CACHE_HOME", (g_scratch / "cache").c_str(), 1);
    setenv("WINEPREFIX", (g_scratch / "prefix").c_str(), 1);
    Host::Install();
}

const std::filesystem::path& ScratchDirectory() {
    return g_scratch;
}

ID3D12Device14* Device() {
    static AppRef<ID3D12Device14> device;
    if (!device && FAILED(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device.Put()))))
        Fail("D3D12CreateDevice");
    return device.Get();
}

ID3D12RootSignature* RootSignature() {
    static AppRef<ID3D12RootSignature> rootSignature;
    if (rootSignature)
        return rootSignature.Get();

    // One UAV at u0 in space 0, at offset 0 of the table.
    const D3D12_DESCRIPTOR_RANGE1 range{D3D12_DESCRIPTOR_RANGE_TYPE_UAV,           1, 0, 0,
                                        D3D12_DESCRIPTOR_RANGE_FLAG_DATA_VOLATILE, 0};
    // The order fixes the root parameter indices: 0 is a single 32-bit constant at b0, 1 the table
    // with u0, 2 the root SRV at t0.
    const D3D12_ROOT_PARAMETER1 parameters[] = {
        {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS, .Constants = {0, 0, 1}},
        {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE, .DescriptorTable = {1, &range}},
        {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_SRV, .Descriptor = {0, 0}},
    };
    const D3D12_VERSIONED_ROOT_SIGNATURE_DESC desc{
        .Version = D3D_ROOT_SIGNATURE_VERSION_1_1,
        .Desc_1_1 = {.NumParameters = UINT(std::size(parameters)),
                     .pParameters = parameters,
                     .Flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT}};
    AppRef<ID3DBlob> blob;
    if (FAILED(D3D12SerializeVersionedRootSignature(&desc, blob.Put(), nullptr)) ||
        FAILED(Device()->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                             IID_PPV_ARGS(rootSignature.Put()))))
        Fail("CreateRootSignature");
    return rootSignature.Get();
}

void WriteFile(const std::filesystem::path& path, Bytes bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<std::byte> ReadFile(const std::filesystem::path& path) {
    std::error_code error;
    std::vector<std::byte> bytes(std::filesystem::file_size(path, error));
    if (error)
        return {};
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

// Returns without effect when the flag is absent. With --write-seeds=out, the part after the
// prefix, out, is created if need be and passed to the callback.
void WriteSeedsIfAsked(int argc, char** argv, const std::function<void(const std::filesystem::path&)>& write) {
    constexpr std::string_view kFlag = "--write-seeds=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!argument.starts_with(kFlag))
            continue;
        const std::filesystem::path directory(argument.substr(kFlag.size()));
        std::filesystem::create_directories(directory);
        write(directory);
        // std::exit runs the atexit handlers, so the scratch directory is removed here as well.
        std::exit(0);
    }
}

} // namespace fuzz
