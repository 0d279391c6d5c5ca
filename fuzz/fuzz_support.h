#pragma once

// What every fuzz target shares: a process of its own in a scratch directory, a host, and the devices that a program
// would have made before its input reaches the library. Nothing here is thread-safe; libFuzzer calls from one thread.

#include "boundary/ref.h"

#include <d3d12.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::span<const std::byte>;

inline Bytes AsBytes(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const std::byte*>(data), size};
}

// Points the program's cache and Windows prefix into a directory that goes with the process, and installs the host.
// A target calls it first, from LLVMFuzzerInitialize.
void PrepareProcess();

// The scratch directory of the process.
const std::filesystem::path& ScratchDirectory();

// The process's Direct3D 12 device, made on first use.
ID3D12Device14* Device();

// A root signature with a table, a constant and a root view, made on first use.
ID3D12RootSignature* RootSignature();

void WriteFile(const std::filesystem::path&, Bytes);
std::vector<std::byte> ReadFile(const std::filesystem::path&);

// With the argument --write-seeds=<directory>, hands the directory to `write` and ends the process. The build makes
// each target's seed corpus this way, from the same shaders and devices that the target fuzzes with.
void WriteSeedsIfAsked(int argc, char** argv, const std::function<void(const std::filesystem::path&)>& write);

} // namespace fuzz
