#pragma once

// The compiler's two caches of bytes: the DXIL of each shader, and the IDs of root signatures. Lookups may come from
// any thread; Open and Clear only while the compiler is being made. What they hand out lives as long as the compiler.

#include "boundary/hash_map.h"
#include "os/lock.h"
#include "shaders/bytecode.h"
#include "shaders/cache_file.h"
#include "shaders/hashing.h"

#include <deque>

class DispatchQueue;

struct BytecodeCacheKey {
    uint64_t size;
    VLMDigest digest;
};

// The payload of a record of either cache: this header, the bytes, and four more that are zero.
struct [[gnu::packed]] BytecodeRecordHeader {
    static constexpr uint64_t kOverhead = 32;

    uint32_t rootSignatureID; // 0 for a shader
    uint32_t sourceSize;      // of the DXBC that the bytes were converted from, else 0
    uint64_t digestLow, digestHigh;
    uint32_t size;
};
static_assert(sizeof(BytecodeRecordHeader) == 28);

class VLMBytecodeCache {
public:
    explicit VLMBytecodeCache(DispatchQueue& serializationQueue) : m_queue(serializationQueue) {}

    // The shader as DXIL, under the digest it came with. Null for no shader and for DXBC that does not convert.
    const VLMShaderBytecode* getCachedEntry(const VLMShaderBytecode& bytecode);

    bool Open(const std::string& path);
    void Clear();

private:
    struct BytecodeCacheEntry {
        ShaderBytecode dxil;
        VLMShaderBytecode view;
    };

    // The entry for the key and whether it is the new one. Called with the lock held.
    std::pair<const VLMShaderBytecode*, bool> addCacheEntry(const BytecodeCacheKey& key, ShaderBytecode dxil);

    DispatchQueue& m_queue;
    VLMCacheFile m_file;
    UnfairLock m_lock;
    std::deque<BytecodeCacheEntry> m_entries;
    HashMap<BytecodeCacheKey, const VLMShaderBytecode*, KeyBytesHash, KeyBytesEqual> m_table;
};

class VLMRootSignatureCache {
public:
    explicit VLMRootSignatureCache(DispatchQueue& serializationQueue) : m_queue(serializationQueue) {}

    // The ID of a serialized root signature, counted from 1 in the order in which they were first seen.
    uint32_t getCacheEntry(const void* data, uint32_t size);

    // The highest ID so far.
    uint32_t Count();

    bool Open(const std::string& path);
    void Clear();

private:
    uint32_t addCacheEntry(const BytecodeCacheKey& key, const void* data);

    DispatchQueue& m_queue;
    VLMCacheFile m_file;
    UnfairLock m_lock;
    std::vector<ShaderBytecode> m_rootSignatures; // in the order of their IDs
    HashMap<BytecodeCacheKey, uint32_t, KeyBytesHash, KeyBytesEqual> m_table;
};
