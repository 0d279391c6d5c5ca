// The gpuinfo file of the program's Windows prefix, which says what the adapter is to be.

#include "fuzz_support.h"

#include "dxgi/adapter_identity.h"
#include "zirel/device.h"

namespace {

// Set once in LLVMFuzzerInitialize and shared by the runs after it; DescribeAdapter gets it
// dereferenced, so it must be set before the first input.
Ref<ZRLDevice> g_gpu;

void WriteSeeds(const std::filesystem::path& directory) {
    // A full and plausible file, then one with a fractional, a negative and a huge number and a
    // surrogate pair in the text, then one whose top level is an array instead of an object.
    const std::string_view seeds[] = {
        R"({"VendorId": 4318, "DeviceId": 9860, "SubSysId": 0, "Revision": 161, "DedicatedVideoMemory": 25769803776,
            "DedicatedSystemMemory": 0, "SharedSystemMemory": 34359738368, "LUID": 305419896,
            "Description": "NVIDIA GeForce RTX 4090"})",
        R"({"VendorId": 4098.5, "DeviceId": -1, "Description": "Radeon \u00e9\ud83d\ude00", "LUID": 1e30})",
        R"([1, {"VendorId": "4318"}, null])",
    };
    for (size_t index = 0; const std::string_view seed : seeds)
        fuzz::WriteFile(directory / ("gpuinfo_" + std::to_string(index++)), std::as_bytes(std::span(seed)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::PrepareProcess();
    g_gpu = ZRLCreateSystemDefaultDevice();
    fuzz::WriteSeedsIfAsked(*argc, *argv, WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input becomes the whole file, and must be written before DescribeAdapter is called,
    // since the input reaches it by no other way.
    fuzz::WriteFile(fuzz::ScratchDirectory() / "prefix" / "gpuinfo", fuzz::AsBytes(data, size));
    const DXGI_ADAPTER_DESC3 desc = DescribeAdapter(*g_gpu);
    // The description is a terminated string whatever the file held.
    if (std::char_traits<char16_t>::find(desc.Description, std::size(desc.Description), u'\0') == nullptr)
        __builtin_trap();
    return 0;
}
