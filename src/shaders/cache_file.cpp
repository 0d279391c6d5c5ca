#include "shaders/cache_file.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "shaders/hashing.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using Trailer = uint64_t;
using RecordHeader = VLMCacheFile::RecordHeader;

constexpr uint64_t kFirstRecord = sizeof(VLMCacheFile::Header);
constexpr uint64_t kFrameSize = sizeof(RecordHeader) + sizeof(Trailer);
constexpr uint64_t kRecordAlignment = 8;

struct Record {
    std::span<const std::byte> payload;
    uint64_t size;
};

// The record that `bytes` begin with, if it lies wholly inside them and is intact.
std::optional<Record> ParseRecord(std::span<const std::byte> bytes) {
    const auto header = ReadRecordPart<RecordHeader>(bytes);
    if (!header || header->recordSize > bytes.size() || header->payloadSize == 0 || header->recordSize < kFrameSize ||
        header->payloadSize > header->recordSize - kFrameSize)
        return std::nullopt;

    const auto payload = bytes.subspan(sizeof(RecordHeader), header->payloadSize);
    const auto trailer = ReadRecordPart<Trailer>(bytes.subspan(header->recordSize - sizeof(Trailer)));
    if (trailer != -header->recordSize || HashRecords(payload) != header->checksum)
        return std::nullopt;
    return Record{payload, header->recordSize};
}

// A store through a mapping cannot report a full disk except by a signal, so the blocks are claimed beforehand.
bool ClaimBlocks(int descriptor, uint64_t start, uint64_t end) {
    return posix_fallocate(descriptor, off_t(start), off_t(end - start)) == 0;
}

} // namespace

bool VLMCacheFile::Open(const std::string& path) {
    Close();
    if (path.empty())
        return true;

    m_descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (m_descriptor >= 0 && MapHeader())
        return true;
    Close();
    return false;
}

bool VLMCacheFile::MapHeader() {
    struct stat status;
    if (fstat(m_descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    const uint64_t length = status.st_size;
    const bool isNew = length < sizeof(Header);
    if (isNew && !ClaimBlocks(m_descriptor, 0, sizeof(Header)))
        return false;

    void* mapping = mmap(nullptr, sizeof(Header), PROT_READ | PROT_WRITE, MAP_SHARED, m_descriptor, 0);
    if (mapping == MAP_FAILED)
        return false;
    m_header = static_cast<Header*>(mapping);

    if (isNew) {
        *m_header = {.fileSize = kFirstRecord, .committedEnd = kFirstRecord, .reservedEnd = kFirstRecord};
        return true;
    }
    return m_header->fileSize == length && m_header->committedEnd >= kFirstRecord && m_header->committedEnd <= length;
}

void VLMCacheFile::Close() {
    UnmapWindow();
    if (m_header)
        munmap(m_header, sizeof(Header));
    if (m_descriptor >= 0)
        close(m_descriptor);
    m_descriptor = -1;
    m_header = nullptr;
    m_record = {};
}

bool VLMCacheFile::Load(const std::string& path, const char* parseFailure, const RecordLoader& loader) {
    if (!Open(path))
        return false;
    if (!IsOpen())
        return true;

    if (const auto rejected = FindRejectedRecord(loader)) {
        Close();
        VLM_NOTICE(Error, "%s %llu", parseFailure, static_cast<unsigned long long>(*rejected));
        return false;
    }
    UnmapWindow();
    return true;
}

std::optional<uint64_t> VLMCacheFile::FindRejectedRecord(const RecordLoader& loader) {
    const uint64_t end = m_header->committedEnd;
    uint64_t position = kFirstRecord;
    if (!MapWindow(0, end, PROT_READ))
        return position;

    while (position + sizeof(RecordHeader) < end) {
        const auto record = ParseRecord(m_window.subspan(position));
        if (!record || !loader(record->payload))
            return position;
        position += record->size;
    }

    // A tail too short to be a record is written over: behind it, the next walk would not find the new records.
    if (position != end)
        m_header->committedEnd = m_header->reservedEnd = position;
    return std::nullopt;
}

std::span<std::byte> VLMCacheFile::Begin(uint64_t payloadSize) {
    if (!IsOpen())
        return {};

    const uint64_t start = m_header->committedEnd;
    const uint64_t size = AlignUp(payloadSize + kFrameSize, kRecordAlignment);
    std::byte* record = View(start, size);
    if (!record) {
        Close();
        return {};
    }

    m_header->reservedEnd = start + size;
    m_record = {record, size};
    std::memset(record, 0, size);
    WriteRecordPart(m_record, RecordHeader{.recordSize = size, .payloadSize = payloadSize, .checksum = 0});
    return m_record.subspan(sizeof(RecordHeader), payloadSize);
}

uint64_t VLMCacheFile::End() {
    const std::span<std::byte> record = std::exchange(m_record, {});
    RecordHeader header = *ReadRecordPart<RecordHeader>(record);
    header.checksum = HashRecords<std::byte>(record.subspan(sizeof header, header.payloadSize));
    WriteRecordPart(record, header);
    WriteRecordPart(record.last(sizeof(Trailer)), Trailer(-header.recordSize));

    // Last, so that a process that dies at any point leaves only whole records committed.
    std::atomic_ref(m_header->committedEnd).store(m_header->reservedEnd, std::memory_order_release);
    return header.recordSize;
}

void VLMCacheFile::Resize(uint64_t size) {
    m_header->fileSize = size;
    if (size < m_header->committedEnd)
        m_header->committedEnd = m_header->reservedEnd = size;
}

std::byte* VLMCacheFile::View(uint64_t offset, uint64_t length) {
    const uint64_t end = offset + length;
    if (offset < m_windowStart || end > m_windowStart + m_window.size()) {
        const uint64_t windowStart = AlignDown(offset, kGranule);
        const uint64_t windowEnd = AlignUp(end, kGranule);
        if (!ClaimBlocks(m_descriptor, windowStart, windowEnd)) {
            // The file may have grown part of the way; at its stated size it is still good for the next run.
            [[maybe_unused]] const int result = ftruncate(m_descriptor, off_t(m_header->fileSize));
            return nullptr;
        }
        m_header->fileSize = std::max(m_header->fileSize, windowEnd);
        if (!MapWindow(windowStart, windowEnd, PROT_READ | PROT_WRITE))
            return nullptr;
    }
    return &m_window[offset - m_windowStart];
}

bool VLMCacheFile::MapWindow(uint64_t start, uint64_t end, int protection) {
    UnmapWindow();
    void* mapping = mmap(nullptr, end - start, protection, MAP_SHARED, m_descriptor, off_t(start));
    if (mapping == MAP_FAILED)
        return false;
    m_window = {static_cast<std::byte*>(mapping), end - start};
    m_windowStart = start;
    return true;
}

void VLMCacheFile::UnmapWindow() {
    if (!m_window.empty())
        munmap(m_window.data(), m_window.size());
    m_window = {};
    m_windowStart = 0;
}
