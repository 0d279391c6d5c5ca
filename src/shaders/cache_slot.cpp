#include "shaders/cache_slot.h"

#include "boundary/log.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kVersionFile = "version.bin";
constexpr size_t kMaxPathSize = 1024;

// The locked version file of the directory, or -1.
int LockVersionFile(const std::string& directory) {
    const std::string path = directory + '/' + kVersionFile;
    if (path.size() >= kMaxPathSize)
        return -1;

    // A slot gets emptied, which must not happen to wherever a link leads.
    std::error_code ignored;
    fs::create_directories(directory, ignored);
    if (fs::is_symlink(directory, ignored))
        return -1;

    const int file = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (file < 0 || flock(file, LOCK_EX | LOCK_NB) == 0)
        return file;
    close(file);
    sched_yield();
    return -1;
}

// Nothing when the directory cannot be read.
std::optional<std::vector<fs::path>> ListCacheFiles(const std::string& directory) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator entry(directory, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().filename() != kVersionFile)
            files.push_back(entry->path());
    }
    return error ? std::nullopt : std::optional(std::move(files));
}

} // namespace

std::unique_ptr<VLMCacheSlot> VLMCacheSlot::Claim(const std::string& base) {
    for (uint32_t slot = 0; slot < kSlotCount; ++slot) {
        std::string directory = base + '_' + std::to_string(slot);
        if (const int versionFile = LockVersionFile(directory); versionFile >= 0)
            return std::unique_ptr<VLMCacheSlot>(new VLMCacheSlot(std::move(directory), versionFile));
    }
    return nullptr;
}

VLMCacheSlot::~VLMCacheSlot() {
    close(m_versionFile);
}

VLMCacheSlot::Version VLMCacheSlot::CompareVersion(std::span<const std::byte> record) const {
    const off_t length = lseek(m_versionFile, 0, SEEK_END);
    if (length == 0)
        return Version::Missing;
    if (length > 0 && size_t(length) != record.size()) {
        VLM_NOTICE(Error, "Cache version file size mismatch (%llu vs %llu)", static_cast<unsigned long long>(length),
                   static_cast<unsigned long long>(record.size()));
        return Version::Stale;
    }

    std::vector<std::byte> stored(record.size());
    if (pread(m_versionFile, stored.data(), stored.size(), 0) != ssize_t(stored.size())) {
        VLM_NOTICE(Error, "Cache version error: %d", errno);
        return Version::Unreadable;
    }
    if (!std::ranges::equal(stored, record)) {
        VLM_NOTICE(Error, "Cache version file contents mismatch");
        return Version::Stale;
    }
    return Version::Current;
}

bool VLMCacheSlot::WriteVersion(std::span<const std::byte> record) {
    return ftruncate(m_versionFile, 0) == 0 &&
           pwrite(m_versionFile, record.data(), record.size(), 0) == ssize_t(record.size());
}

bool VLMCacheSlot::HasCacheFiles() const {
    const auto files = ListCacheFiles(m_directory);
    return !files || !files->empty();
}

bool VLMCacheSlot::RemoveCacheFiles() {
    const auto files = ListCacheFiles(m_directory);
    if (!files)
        return false;

    bool removedAll = true;
    for (const fs::path& file : *files) {
        std::error_code error;
        fs::remove_all(file, error);
        if (error) {
            VLM_NOTICE(Error, "Failed to remove cache subdir %s", file.filename().c_str());
            removedAll = false;
        }
    }
    return removedAll;
}
