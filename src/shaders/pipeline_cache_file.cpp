// The records of the pipeline file: a pipeline's key, and the index of each of its stages in the stage cache.

#include "shaders/pipeline_stages_cache.h"

#include "boundary/log.h"
#include "shaders/stage_cache.h"

namespace {

using Stages = PipelineStagesCacheValue;
using Record = PipelineRecordHeader;

// Ties together the places where one kind of stage appears: its key part, its kind in the stage
// cache, its pointer in the set and its index in the record. Writing, loading and checking all
// loop over the table of these, so a new stage needs a row there.
struct RecordedStage {
    const char* name;
    PipelineKeyPart part; // of a key whose pipeline has the stage
    IRShaderStage kind;
    const VLMStageResult* Stages::* result;
    uint32_t Record::* index;
};

// clang-format off
constexpr RecordedStage kRecordedStages[] = {
    {"vertex",    PipelineKeyPart::Vertex,        IRShaderStage::Vertex,        &Stages::vertex,        &Record::vertex},
    {"geometry",  PipelineKeyPart::Geometry,      IRShaderStage::Geometry,      &Stages::geometry,      &Record::geometry},
    {"hull",      PipelineKeyPart::Hull,          IRShaderStage::Hull,          &Stages::hull,          &Record::hull},
    {"domain",    PipelineKeyPart::Domain,        IRShaderStage::Domain,        &Stages::domain,        &Record::domain},
    {"mesh",      PipelineKeyPart::Mesh,          IRShaderStage::Mesh,          &Stages::mesh,          &Record::mesh},
    {"object",    PipelineKeyPart::Amplification, IRShaderStage::Amplification, &Stages::amplification, &Record::amplification},
    {"fragment",  PipelineKeyPart::Pixel,         IRShaderStage::Fragment,      &Stages::fragment,      &Record::fragment},
    {"compute",   PipelineKeyPart::Compute,       IRShaderStage::Compute,       &Stages::compute,       &Record::compute},
    {"stageIn",   PipelineKeyPart::InputLayout,   IRShaderStage::StageIn,       &Stages::stageIn,       &Record::stageIn},
    {"streamOut", PipelineKeyPart::StreamOut,     IRShaderStage::StreamOut,     &Stages::streamOut,     &Record::streamOut},
    {"node",      PipelineKeyPart::Node,          IRShaderStage::Node,          &Stages::node,          &Record::node},
};
// clang-format on

// The first stage that the key calls for and the set lacks.
const RecordedStage* FindMissingStage(const PipelineCacheKey& key, const Stages& stages) {
    // An input layout in the key does not by itself call for a stage-in function; one of these
    // stages must be there too. If the key has a vertex shader whose stage is absent, the vertex
    // row comes first in the table and is reported before this matters.
    const bool fetchesVertices = stages.vertex || stages.hull || stages.domain || stages.GeometryNeedsEmulation();
    for (const RecordedStage& stage : kRecordedStages) {
        const bool required = key.Parts().Has(stage.part) && (stage.kind != IRShaderStage::StageIn || fetchesVertices);
        if (required && !(stages.*stage.result))
            return &stage;
    }
    return nullptr;
}

} // namespace

void VLMPipelineStagesCache::WriteRecord(const Entry& entry) {
    // A record that the next run cannot resolve would cost it the whole slot.
    if (!m_stageCache.IsRecording() || FindMissingStage(entry.key, entry.stages))
        return;

    const std::span<const std::byte> key = entry.key.Bytes();
    // The payload is the fixed record followed directly by the key's bytes. An empty span means
    // that there is nowhere to write, and then End must not be reached.
    const std::span<std::byte> payload = m_file.Begin(sizeof(Record) + key.size());
    if (payload.empty())
        return;

    Record record{.keyHash = entry.key.Hash(), .keyLength = key.size()};
    for (const RecordedStage& stage : kRecordedStages) {
        // A stage that the set lacks leaves its index at the value the record starts with.
        if (const VLMStageResult* result = entry.stages.*stage.result)
            record.*stage.index = result->index;
    }
    WriteRecordPart(payload, record);
    std::ranges::copy(key, &payload[sizeof record]);
    m_file.End();
}

// Records are resolved against the stage cache while the file is being read, so the stages they
// refer to have to be available there first.
bool VLMPipelineStagesCache::Open(const std::string& path, uint32_t rootSignatureCount) {
    return m_file.Load(path, "Failed to parse pipeline cache",
                       [&](std::span<const std::byte> payload) { return LoadRecord(payload, rootSignatureCount); });
}

bool VLMPipelineStagesCache::LoadRecord(std::span<const std::byte> payload, uint32_t rootSignatureCount) {
    const auto record = ReadRecordPart<Record>(payload);
    // The read comes before the subtraction, which would wrap around for a payload shorter than a
    // record. The key must fill the rest exactly, with no bytes left over.
    if (!record || record->keyLength != payload.size() - sizeof(Record))
        return false;
    const auto key = PipelineCacheKey::Parse(payload.subspan(sizeof(Record)));
    // The count itself is still accepted: with 5 root signatures, ID 5 passes and 6 is refused. A
    // key without a root signature reports 0 and passes.
    if (!key || key->RootSignatureID() > rootSignatureCount)
        return false;

    Stages stages;
    for (const RecordedStage& stage : kRecordedStages) {
        if (key->Parts().Has(stage.part))
            stages.*stage.result = m_stageCache.GetCachedResult(stage.kind, *record.*stage.index);
    }
    // The same test as at writing, now on what the stage cache returned. One unresolved stage
    // rejects the record before anything is inserted.
    if (const RecordedStage* missing = FindMissingStage(*key, stages)) {
        VLM_NOTICE(Error, "Failed to find %s %u", missing->name, *record.*missing->index);
        return false;
    }

    // The stored hash is used as it is and not computed again, so a change to
    // PipelineCacheKey::Hash would part loaded entries from newly made keys.
    Insert(record->keyHash, *key, stages);
    return true;
}
