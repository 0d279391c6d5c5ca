#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

// A converted library, for ZRLDevice::newLibraryWithData. Copies share the bytes, which any process may load.
struct IRZirelLibBinary {
    std::shared_ptr<const std::vector<std::byte>> data; // may be null
    std::string path;                                   // empty unless the library was left in a file
};

inline std::span<const std::byte> IRZirelLibGetBytecodeData(const IRZirelLibBinary& library) {
    return library.data ? std::span(*library.data) : std::span<const std::byte>();
}
