#pragma once

// Which converted stages make up each pipeline, so that a description seen before, in this run or an earlier one, gets
// its stages in one lookup. The Compile methods may be called from any thread; Open and Clear are for the compiler's
// construction.

#include "boundary/hash_map.h"
#include "os/lock.h"
#include "shaders/cache_file.h"
#include "shaders/pipeline_cache_key.h"

#include <deque>

class DispatchQueue;
class VLMCompiler;
class VLMStageCache;
class VLMStageResult;

// The stage cache owns the results. An absent stage is null.
struct PipelineStagesCacheValue {
    const VLMStageResult *mesh = nullptr, *amplification = nullptr, *hull = nullptr, *domain = nullptr;
    const VLMStageResult *geometry = nullptr, *vertex = nullptr, *fragment = nullptr, *compute = nullptr;
    const VLMStageResult *stageIn = nullptr, *streamOut = nullptr, *node = nullptr;

    // A geometry shader that only passes its input on is left out of the pipeline; any other needs the emulation.
    bool GeometryNeedsEmulation() const;
};

// The payload of a record of the pipeline file is this and the key. An index of 0 is no stage.
struct PipelineRecordHeader {
    uint64_t keyHash;
    uint32_t mesh, amplification, hull, geometry, domain, vertex, fragment, compute, stageIn, streamOut, node;
    uint32_t gap;
    uint64_t keyLength;
};
static_assert(sizeof(PipelineRecordHeader) == 64);

class VLMPipelineStagesCache {
public:
    // The queue is the one that the stage cache writes on.
    VLMPipelineStagesCache(const VLMCompiler& compiler, VLMStageCache& stageCache, DispatchQueue& serializationQueue)
        : m_compiler(compiler), m_stageCache(stageCache), m_queue(serializationQueue) {}

    // Null when a stage failed.
    const PipelineStagesCacheValue* CompileGraphicsPipelineStages(const VLMGraphicsPipelineStateDesc&);
    const PipelineStagesCacheValue* CompileComputePipelineStages(const VLMComputePipelineStateDesc&);

    // After the stage cache's file, whose stages the records refer to.
    bool Open(const std::string& path, uint32_t rootSignatureCount);
    void Clear();

private:
    struct Entry {
        PipelineCacheKey key;
        PipelineStagesCacheValue stages;
    };

    struct PipelineStagesCacheKeyHashPair {
        bool operator==(const PipelineStagesCacheKeyHashPair& other) const {
            return hash == other.hash && *key == *other.key;
        }

        uint64_t hash;
        const PipelineCacheKey* key;
    };

    // The stored hash covers little more than the first shader, which many pipelines share.
    struct WholeKeyHash {
        size_t operator()(const PipelineStagesCacheKeyHashPair&) const;
    };

    const PipelineStagesCacheValue* Find(const PipelineCacheKey&);
    const PipelineStagesCacheValue* Register(const PipelineCacheKey&, const PipelineStagesCacheValue&);
    std::pair<const Entry*, bool> Insert(uint64_t hash, const PipelineCacheKey&, const PipelineStagesCacheValue&);

    void WriteRecord(const Entry&);
    bool LoadRecord(std::span<const std::byte> payload, uint32_t rootSignatureCount);

    const VLMCompiler& m_compiler;
    VLMStageCache& m_stageCache;
    DispatchQueue& m_queue;
    VLMCacheFile m_file;
    UnfairLock m_lock;
    std::deque<Entry> m_entries;
    HashMap<PipelineStagesCacheKeyHashPair, const Entry*, WholeKeyHash> m_table;
};
