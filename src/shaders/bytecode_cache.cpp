#include "shaders/bytecode_cache.h"

#include "os/dispatch.h"

#include <algorithm>

namespace {

struct BytecodeRecord {
    BytecodeCacheKey key; // its size is that of the bytes as they were handed in
    std::span<const std::byte> bytes;
    uint32_t rootSignatureID = 0;
};

void WriteRecord(VLMCacheFile& file, const BytecodeRecord& record) {
    const std::span<std::byte> payload = file.Begin(record.bytes.size() + BytecodeRecordHeader::kOverhead);
    if (payload.empty())
        return;

    const BytecodeRecordHeader header{
        .rootSignatureID = record.rootSignatureID,
        .sourceSize = record.key.size == record.bytes.size() ? 0 : uint32_t(record.key.size),
        .digestLow = record.key.digest.low,
        .digestHigh = record.key.digest.high,
        .size = uint32_t(record.bytes.size()),
    };
    WriteRecordPart(payload, header);
    std::ranges::copy(record.bytes, &payload[sizeof header]);
    file.End();
}

std::optional<BytecodeRecord> ParseRecord(std::span<const std::byte> payload) {
    const auto header = ReadRecordPart<BytecodeRecordHeader>(payload);
    if (!header || header->size + BytecodeRecordHeader::kOverhead != payload.size())
        return std::nullopt;
    return BytecodeRecord{
        .key = {header->sourceSize ? header->sourceSize : header->size, {header->digestLow, header->digestHigh}},
        .bytes = payload.subspan(sizeof *header, header->size),
    };
}

ShaderBytecode ToDXIL(const VLMShaderBytecode& bytecode) {
    if (DXILContainer(bytecode.data, bytecode.size, kDXILParseNothing).BytecodeType() != ShaderBytecodeKind::DXBC)
        return ShaderBytecode::Copy(bytecode.data, bytecode.size, ShaderBytecodeKind::DXIL);

    ShaderBytecode dxil;
    DXCompiler::DXBCToDXIL({bytecode.data, bytecode.size}, dxil);
    return dxil;
}

} // namespace

const VLMShaderBytecode* VLMBytecodeCache::getCachedEntry(const VLMShaderBytecode& bytecode) {
    if (!bytecode.IsPresent())
        return nullptr;

    const BytecodeCacheKey key{bytecode.size, bytecode.digest};
    {
        std::scoped_lock lock(m_lock);
        if (const auto found = m_table.find(key); found != m_table.end())
            return found->second;
    }

    // Outside the lock, so that shaders convert side by side. Of two threads with the same one, the first to finish
    // wins.
    ShaderBytecode dxil = ToDXIL(bytecode);
    if (dxil.size == 0)
        return nullptr;

    const BytecodeRecord record{.key = key, .bytes = dxil.Bytes()};
    std::scoped_lock lock(m_lock);
    const auto [entry, isNew] = addCacheEntry(key, std::move(dxil));
    if (isNew)
        m_queue.async([this, record] { WriteRecord(m_file, record); });
    return entry;
}

std::pair<const VLMShaderBytecode*, bool> VLMBytecodeCache::addCacheEntry(const BytecodeCacheKey& key,
                                                                          ShaderBytecode dxil) {
    auto [position, isNew] = m_table.try_emplace(key, nullptr);
    if (isNew) {
        const VLMShaderBytecode view(dxil.data, dxil.size, key.digest);
        m_entries.push_back({std::move(dxil), view});
        position.value() = &m_entries.back().view;
    }
    return {position->second, isNew};
}

bool VLMBytecodeCache::Open(const std::string& path) {
    std::scoped_lock lock(m_lock);
    return m_file.Load(path, "Failed to parse bytecode cache", [this](std::span<const std::byte> payload) {
        const auto record = ParseRecord(payload);
        if (!record || record->bytes.empty())
            return false;
        addCacheEntry(record->key,
                      ShaderBytecode::Copy(record->bytes.data(), record->bytes.size(), ShaderBytecodeKind::DXIL));
        return true;
    });
}

void VLMBytecodeCache::Clear() {
    m_table.clear();
    m_entries.clear();
}

uint32_t VLMRootSignatureCache::getCacheEntry(const void* data, uint32_t size) {
    const BytecodeCacheKey key{size, VLMDigest::OfContainer(data, size)};

    // The record is queued under the lock: its place in the file is what gives it the same ID in the next run.
    std::scoped_lock lock(m_lock);
    if (const auto found = m_table.find(key); found != m_table.end())
        return found->second;

    const uint32_t id = addCacheEntry(key, data);
    const BytecodeRecord record{.key = key, .bytes = m_rootSignatures.back().Bytes(), .rootSignatureID = id};
    m_queue.async([this, record] { WriteRecord(m_file, record); });
    return id;
}

uint32_t VLMRootSignatureCache::addCacheEntry(const BytecodeCacheKey& key, const void* data) {
    m_rootSignatures.push_back(ShaderBytecode::Copy(data, key.size));
    const uint32_t id = m_rootSignatures.size();
    m_table.try_emplace(key, id);
    return id;
}

uint32_t VLMRootSignatureCache::Count() {
    std::scoped_lock lock(m_lock);
    return m_rootSignatures.size();
}

bool VLMRootSignatureCache::Open(const std::string& path) {
    std::scoped_lock lock(m_lock);
    return m_file.Load(path, "Failed to parse root signature cache,", [this](std::span<const std::byte> payload) {
        const auto record = ParseRecord(payload);
        if (!record)
            return false;
        addCacheEntry({record->bytes.size(), record->key.digest}, record->bytes.data());
        return true;
    });
}

void VLMRootSignatureCache::Clear() {
    m_table.clear();
    m_rootSignatures.clear();
}
