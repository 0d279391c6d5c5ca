#pragma once

// One file of the disk cache: checksummed records behind a small header, appended through a shared mapping.
//
// What a file holds is outside input. Reading trusts none of it and never grows the file; a write that the disk has no
// room for closes the file, after which records are dropped. There is no lock: a file is loaded before any record can
// be queued, and from then on only its cache's serial queue touches it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <span>
#include <string>

class VLMCacheFile {
public:
    struct Header {
        uint64_t fileSize;
        uint64_t committedEnd; // just past the last complete record
        uint64_t reservedEnd;  // just past the record being written
    };

    // Followed by the payload, fill up to a multiple of 8, and the negated record size.
    struct RecordHeader {
        uint64_t recordSize, payloadSize, checksum;
    };

    // Takes in one payload, copying whatever it keeps. False rejects the record.
    using RecordLoader = std::function<bool(std::span<const std::byte> payload)>;

    static constexpr uint64_t kGranule = 65536;

    VLMCacheFile() = default;
    VLMCacheFile(const VLMCacheFile&) = delete;
    VLMCacheFile& operator=(const VLMCacheFile&) = delete;
    ~VLMCacheFile() { Close(); }

    // An empty path succeeds and leaves the object without a file.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_header != nullptr; }

    // Opens the file, hands every record to the loader and leaves the file ready for appending. A rejected record is
    // logged as `parseFailure` and its offset.
    bool Load(const std::string& path, const char* parseFailure, const RecordLoader& loader);

    // The zeroed payload of a new record, or nothing when there is no file to write to. End commits the record and
    // gives its size.
    std::span<std::byte> Begin(uint64_t payloadSize);
    uint64_t End();

    // Restates the file's size in the header, dropping the records past it. The length on disk stays.
    void Resize(uint64_t size);

private:
    bool MapHeader();
    std::optional<uint64_t> FindRejectedRecord(const RecordLoader& loader);
    std::byte* View(uint64_t offset, uint64_t length);
    bool MapWindow(uint64_t start, uint64_t end, int protection);
    void UnmapWindow();

    int m_descriptor = -1;
    Header* m_header = nullptr;
    std::span<std::byte> m_window;
    uint64_t m_windowStart = 0;
    std::span<std::byte> m_record;
};

// The structure that `bytes` begin with, which need not be aligned. Nothing when they are too few.
template <class T>
std::optional<T> ReadRecordPart(std::span<const std::byte> bytes) {
    if (bytes.size() < sizeof(T))
        return std::nullopt;
    T value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

template <class T>
void WriteRecordPart(std::span<std::byte> bytes, const T& value) {
    std::memcpy(bytes.data(), &value, sizeof value);
}
