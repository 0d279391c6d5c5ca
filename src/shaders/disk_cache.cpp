// Where the compiler's disk cache lies, and how a slot of it is found fit for use, cleared or given up.

#include "shaders/compiler.h"

#include "boundary/log.h"
#include "boundary/text.h"
#include "os/process.h"
#include "shaders/bytecode_cache.h"
#include "shaders/cache_slot.h"
#include "shaders/pipeline_stages_cache.h"
#include "shaders/stage_cache.h"
#include "zirel/device.h"

#include <algorithm>
#include <filesystem>

namespace {

// Followed by the two strings, without terminators.
struct VersionRecordHeader {
    std::array<uint8_t, 16> frameworkBuild, converterBuild;
    VLMCompilerOptions options;
    uint32_t gpuFamily;
    uint32_t feedbackShaderIDLength, targetTripleLength;
};
// 32 bytes of builds, 32 of options, 4 of GPU family and 8 of lengths leave no padding, so records
// can be compared byte for byte.
static_assert(sizeof(VersionRecordHeader) == 76);

// A program may call itself anything, and must stay inside the cache directory all the same.
std::string AsDirectoryName(std::string name) {
    // "a/b" becomes "a_b" and ".." becomes "_..", so the name stays a single path component.
    std::ranges::replace(name, '/', '_');
    return name.empty() || name == "." || name == ".." ? '_' + name : name;
}

std::string ToHexadecimal(std::span<const std::byte> bytes) {
    std::string text;
    for (std::byte byte : bytes)
        text += StringPrintf("%x", unsigned(byte));
    return text;
}

} // namespace

// The path ends in a slash. It is empty when there is no user cache directory, or when the
// program's own cannot be made and restricted to its owner.
std::string VLMCompiler::GetUserCachePath() {
    const std::optional<PKString> userCache = PKProcessInfo::userCacheDirectory();
    if (!userCache || userCache->empty())
        return {};

    const std::string program = AsDirectoryName(PKProcessInfo::processName());
    const std::string path = StringPrintf("%s/vlm/%s/shaders.cache/", userCache->c_str(), program.c_str());

    // What lies here is run on the GPU, so nobody else may write it.
    std::error_code error;
    // A directory that exists already is no error, and its permissions are set anew. They are set
    // only after success, since the second call would overwrite the first one's error.
    std::filesystem::create_directories(path, error);
    if (!error)
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
    return error ? std::string() : path;
}

void VLMCompiler::SetZirelCachePath(const std::string& path) {
    ZRLSetShaderCachePath(path);
}

// Each build is identified by the address of a function in it, one from this file and one from the
// converter, so that replacing either makes old records stale.
std::vector<std::byte> VLMCompiler::VersionRecord() const {
    const VersionRecordHeader header{
        .frameworkBuild = PKProcessInfo::imageUUID(reinterpret_cast<const void*>(&AsDirectoryName)),
        .converterBuild = PKProcessInfo::imageUUID(reinterpret_cast<const void*>(&IRCompilerSetTargetTriple)),
        .options = CurrentOptions(),
        .gpuFamily = m_gpuFamily,
        .feedbackShaderIDLength = 0,
        .targetTripleLength = uint32_t(m_targetTriple.size()),
    };
    // A triple of 20 characters makes a record of 96 bytes.
    std::vector<std::byte> record(sizeof header + m_targetTriple.size());
    WriteRecordPart(std::span(record), header);
    std::ranges::copy(std::as_bytes(std::span(m_targetTriple)), record.begin() + sizeof header);
    return record;
}

// With a null buffer this only returns the size; otherwise the buffer must have room for that many
// bytes.
uint64_t VLMCompiler::WriteVersion(void* buffer) const {
    const std::vector<std::byte> record = VersionRecord();
    if (buffer)
        std::ranges::copy(record, static_cast<std::byte*>(buffer));
    return record.size();
}

bool VLMCompiler::CheckVersion(const void* data, uint64_t size) const {
    // The lengths are compared as well, so a truncated record does not match.
    return std::ranges::equal(VersionRecord(), std::span(static_cast<const std::byte*>(data), size));
}

void VLMCompiler::OpenCache(const std::string& base) {
    const std::vector<std::byte> version = VersionRecord();
    VLM_NOTICE(Info, "Version %s", ToHexadecimal(version).c_str());

    m_slot = VLMCacheSlot::Claim(base);
    // Each step runs only if the one before it succeeded, so the later two can rely on m_slot.
    if (!m_slot || !BringSlotUpToDate(version) || !LoadSlot())
        DisableDiskCache();
}

// The new record is written only once the old files are gone, or it would vouch for them.
bool VLMCompiler::BringSlotUpToDate(std::span<const std::byte> version) {
    // Only a stale or missing record leads to the write below. An unreadable one gives up the slot
    // with its files untouched.
    switch (m_slot->CompareVersion(version)) {
    case VLMCacheSlot::Version::Current: return true;
    case VLMCacheSlot::Version::Unreadable: return false;
    case VLMCacheSlot::Version::Stale:
        VLM_NOTICE(Error, "Cache mismatch");
        if (!ClearSlot())
            return false;
        break;
    case VLMCacheSlot::Version::Missing:
        // Files without a record could be of any version, so they go as well.
        if (m_slot->HasCacheFiles() && !ClearSlot())
            return false;
        break;
    }
    return m_slot->WriteVersion(version);
}

bool VLMCompiler::LoadSlot() {
    if (OpenCacheFiles())
        return true;

    VLM_NOTICE(Error, "Shader cache corrupted");
    if (ClearSlot() && OpenCacheFiles())
        return true;

    VLM_NOTICE(Error, "Shader cache corrupted, 2nd attempt failed");
    ClearSlot();
    return false;
}

// Each file after those that its records refer to.
bool VLMCompiler::OpenCacheFiles() {
    // Stops at the first failure with the earlier files still open, which ClearSlot then closes.
    // The root signature count is read only once that cache has been opened.
    return m_bytecodeCache->Open(m_slot->PathOf("bytecode_cache.bin")) &&
           m_rootSignatureCache->Open(m_slot->PathOf("rootsignature_cache.bin")) &&
           m_stageCache->Open(m_slot->PathOf("stage_cache.bin"), m_rootSignatureCache->Count()) &&
           m_pipelineStagesCache->Open(m_slot->PathOf("pipeline_cache.bin"), m_rootSignatureCache->Count());
}

bool VLMCompiler::ClearSlot() {
    VLM_NOTICE(Error, "Clearing shader cache");
    // The files are closed before they are removed. The caches are then emptied in the reverse of
    // the opening order, so records go before those they refer to.
    CloseCacheFiles();
    m_pipelineStagesCache->Clear();
    m_stageCache->Clear();
    m_rootSignatureCache->Clear();
    m_bytecodeCache->Clear();
    return m_slot->RemoveCacheFiles();
}

void VLMCompiler::CloseCacheFiles() {
    // An empty path stands for no file.
    m_bytecodeCache->Open({});
    m_rootSignatureCache->Open({});
    m_stageCache->Open({}, 0);
    m_pipelineStagesCache->Open({}, 0);
}

void VLMCompiler::DisableDiskCache() {
    VLM_NOTICE(Fault, "Failed to open cache file, disk shader cache disabled");
    CloseCacheFiles();
}
