#pragma once

// Looking into cache files, and tampering with them.

#include "shaders/cache_file.h"
#include "support/process.h"

#include <algorithm>
#include <fstream>
#include <vector>

using FileBytes = std::vector<std::byte>;

inline FileBytes ReadFile(const std::filesystem::path& path) {
    FileBytes bytes(std::filesystem::file_size(path));
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

template <class T>
T ReadAt(const std::filesystem::path& path, size_t offset) {
    return ReadRecordPart<T>(std::span<const std::byte>(ReadFile(path)).subspan(offset)).value();
}

template <class T>
void WriteAt(const std::filesystem::path& path, size_t offset, const T& value) {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(std::streamoff(offset)).write(reinterpret_cast<const char*>(&value), sizeof value);
}

inline std::vector<FileBytes> ReadPayloads(const std::filesystem::path& path) {
    std::vector<FileBytes> payloads;
    VLMCacheFile().Load(path, "Rejected", [&](std::span<const std::byte> payload) {
        payloads.emplace_back(payload.begin(), payload.end());
        return true;
    });
    return payloads;
}

inline void AppendPayload(VLMCacheFile& file, const FileBytes& payload) {
    std::ranges::copy(payload, file.Begin(payload.size()).begin());
    file.End();
}

// Makes the file anew, so that whatever is wrong with the payloads passes the checksums.
inline void WritePayloads(const std::filesystem::path& path, const std::vector<FileBytes>& payloads) {
    std::filesystem::remove(path);
    VLMCacheFile file;
    file.Open(path);
    for (const FileBytes& payload : payloads)
        AppendPayload(file, payload);
}
