// The files of the shader cache's slot directory, as the next run of a program finds them.
//
// An input's first byte chooses one of the four record files, which is written from the rest; the other three are
// as a first run left them. Written raw, the rest is the file itself; otherwise it is a row of u32 lengths, each
// followed by that many bytes, which are written as records that pass their checksums. A compiler then opens the slot
// and converts the first run's pipelines again, which the records it kept may stand for.

#include "fuzz_support.h"

#include "reference/os/control.h"
#include "shaders/cache_file.h"
#include "shaders/pipelines.h"
#include "zirel/device.h"

#include <array>
#include <cstring>

namespace {

namespace fs = std::filesystem;

constexpr const char* kFiles[] = {"bytecode_cache.bin", "rootsignature_cache.bin", "stage_cache.bin",
                                  "pipeline_cache.bin"};
constexpr uint8_t kRaw = 0x80;

Ref<ZRLDevice> g_gpu;
fs::path g_slot;
std::array<std::vector<std::byte>, std::size(kFiles)> g_firstRun;

// What a program's run asks of the compiler.
void Run() {
    VLMCompiler compiler(*g_gpu);
    const FillRootSignature rootSignature(compiler);
    compiler.CompileComputePipelineStages({rootSignature, BytecodeOf(shaders::kFillCS)});
    compiler.CompileGraphicsPipelineStages(TriangleDesc());
    compiler.CompileGraphicsPipelineStages(GeometryDesc());
    reference::DrainAllQueues();
}

std::vector<std::vector<std::byte>> Payloads(const fs::path& path) {
    std::vector<std::vector<std::byte>> payloads;
    VLMCacheFile().Load(path.string(), "Rejected", [&](std::span<const std::byte> payload) {
        payloads.emplace_back(payload.begin(), payload.end());
        return true;
    });
    return payloads;
}

void WriteRecords(const fs::path& path, fuzz::Bytes framed) {
    fs::remove(path);
    VLMCacheFile file;
    file.Open(path.string());
    while (framed.size() >= sizeof(uint32_t)) {
        uint32_t size = 0;
        std::memcpy(&size, framed.data(), sizeof size);
        framed = framed.subspan(sizeof size);
        const fuzz::Bytes payload = framed.first(std::min<size_t>(size, framed.size()));
        framed = framed.subspan(payload.size());
        std::ranges::copy(payload, file.Begin(payload.size()).begin());
        file.End();
    }
}

void WriteSeeds(const fs::path& directory) {
    for (uint8_t file = 0; file < std::size(kFiles); ++file) {
        std::vector<std::byte> framed{std::byte{file}};
        for (const std::vector<std::byte>& payload : Payloads(g_slot / kFiles[file])) {
            const auto size = static_cast<uint32_t>(payload.size());
            const auto* sizeBytes = reinterpret_cast<const std::byte*>(&size);
            framed.insert(framed.end(), sizeBytes, sizeBytes + sizeof size);
            framed.insert(framed.end(), payload.begin(), payload.end());
        }
        fuzz::WriteFile(directory / ("records_" + std::to_string(file)), framed);

        std::vector<std::byte> raw{std::byte(file | kRaw)};
        raw.insert(raw.end(), g_firstRun[file].begin(), g_firstRun[file].end());
        fuzz::WriteFile(directory / ("raw_" + std::to_string(file)), raw);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::PrepareProcess();
    g_gpu = ZRLCreateSystemDefaultDevice();
    Run();
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(fuzz::ScratchDirectory() / "cache"))
        if (entry.is_directory() && entry.path().filename().string().ends_with("_0"))
            g_slot = entry.path();
    if (g_slot.empty())
        __builtin_trap();
    for (size_t file = 0; file < std::size(kFiles); ++file)
        g_firstRun[file] = fuzz::ReadFile(g_slot / kFiles[file]);
    fuzz::WriteSeedsIfAsked(*argc, *argv, WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    for (size_t file = 0; file < std::size(kFiles); ++file)
        fuzz::WriteFile(g_slot / kFiles[file], g_firstRun[file]);

    const fs::path chosen = g_slot / kFiles[data[0] % std::size(kFiles)];
    const fuzz::Bytes rest = fuzz::AsBytes(data, size).subspan(1);
    if (data[0] & kRaw)
        fuzz::WriteFile(chosen, rest);
    else
        WriteRecords(chosen, rest);
    Run();
    return 0;
}
