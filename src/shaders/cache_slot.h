#pragma once

// One of the sixteen directories in which a program's disk cache may lie. A process has its slot to itself for as long
// as it holds the lock on the slot's version file, which is as long as this object lives.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

class VLMCacheSlot {
public:
    static constexpr uint32_t kSlotCount = 16;

    enum class Version { Current, Missing, Stale, Unreadable };

    // The first free one of the directories "<base>_0" to "<base>_15", or null.
    static std::unique_ptr<VLMCacheSlot> Claim(const std::string& base);

    VLMCacheSlot(const VLMCacheSlot&) = delete;
    VLMCacheSlot& operator=(const VLMCacheSlot&) = delete;
    ~VLMCacheSlot();

    std::string PathOf(const char* file) const { return m_directory + '/' + file; }

    // Logs how the stored record differs.
    Version CompareVersion(std::span<const std::byte> record) const;
    bool WriteVersion(std::span<const std::byte> record);

    // These concern every entry but the version file. Removal tells whether all are gone.
    bool HasCacheFiles() const;
    bool RemoveCacheFiles();

private:
    VLMCacheSlot(std::string directory, int versionFile)
        : m_directory(std::move(directory)), m_versionFile(versionFile) {}

    const std::string m_directory;
    const int m_versionFile;
};
