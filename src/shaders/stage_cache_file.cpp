// The records of the stage file: a converted library and its reflection, under the stage's key and index.

#include "shaders/stage_cache.h"

#include "boundary/arithmetic.h"
#include "os/dispatch.h"

namespace {

using Bytes = std::span<const std::byte>;
using Part = StageRecordHeader::Part;

// Lays out a header and then four parts, each found by its offset from the end of the header,
// which is how LoadRecord reads them back. Kind and index go into the header so that the stage can
// return to its table under the number it had.
void WriteRecord(VLMCacheFile& file, IRShaderStage kind, Bytes key, const VLMStageResult& result) {
    const Bytes name = std::as_bytes(std::span(result.library.path));
    const Bytes library = IRZirelLibGetBytecodeData(result.library);
    const bool hasReflection = result.reflection.shaderKind != DXILShaderKind::Invalid;

    uint32_t dataSize = 0;
    // Gives a part the current end of the data and moves that end on by the size rounded up to 8.
    // The initialisers below run in order, so a key of 24 bytes gets offset 0, a name of 5 bytes
    // gets 24, and the library gets 32. The size recorded is the unrounded one.
    const auto place = [&](size_t size) {
        return Part{std::exchange(dataSize, dataSize + AlignUp<uint32_t>(size, 8)), uint32_t(size)};
    };
    const StageRecordHeader header{
        .kind = kind,
        .index = result.index,
        .key = place(key.size()),
        .name = place(name.size()),
        .library = place(library.size()),
        .reflection = hasReflection ? place(IRShaderReflectionGetBinarySize(result.reflection)) : Part{},
    };

    const std::span<std::byte> payload = file.Begin(sizeof header + dataSize);
    if (payload.empty())
        return;
    WriteRecordPart(payload, header);
    const auto data = payload.subspan(sizeof header).begin();
    std::ranges::copy(key, data + header.key.offset);
    std::ranges::copy(name, data + header.name.offset);
    std::ranges::copy(library, data + header.library.offset);
    if (hasReflection)
        IRShaderReflectionSerializeToBinary(result.reflection, &data[header.reflection.offset]);
    file.End();
}

// The pipeline code takes a stage's information for granted, as it may of a fresh conversion.
bool ReflectionSuitsStage(const IRShaderReflection& reflection, IRShaderStage stage) {
    using enum DXILShaderKind;
    const DXILShaderKind kind = reflection.shaderKind;
    switch (stage) {
    case IRShaderStage::Vertex: return kind == Vertex && reflection.Get<IRVertexInfo>();
    case IRShaderStage::Fragment: return kind == Pixel;
    case IRShaderStage::Hull: return kind == Hull && reflection.Get<IRHullInfo>();
    case IRShaderStage::Domain: return kind == Domain && reflection.Get<IRDomainInfo>();
    case IRShaderStage::Mesh: return kind == Mesh && reflection.Get<IRMeshInfo>();
    case IRShaderStage::Amplification: return kind == Amplification && reflection.Get<IRAmplificationInfo>();
    case IRShaderStage::Geometry: return kind == Geometry && reflection.Get<IRGeometryInfo>();
    case IRShaderStage::Compute: return kind == Compute && reflection.Get<IRComputeInfo>();
    // The range test relies on the ray tracing kinds standing together in the enumeration.
    case IRShaderStage::RayTracing: return kind == Invalid || (kind >= RayGeneration && kind <= Callable);
    case IRShaderStage::Node: return kind == Node;
    default: return kind == Invalid;
    }
}

} // namespace

// The block runs later, so it takes its own copy of the key's bytes. The result is held by
// reference and has to outlive the block.
void VLMStageCache::SerializeKey(IRShaderStage kind, Bytes key, const VLMStageResult& result) {
    m_queue.async(
        [this, kind, key = std::vector(key.begin(), key.end()), &result] { WriteRecord(m_file, kind, key, result); });
}

bool VLMStageCache::Open(const std::string& path, uint32_t rootSignatureCount) {
    return m_file.Load(path, "Failed to parse stage cache,",
                       [&](Bytes payload) { return LoadRecord(payload, rootSignatureCount); });
}

bool VLMStageCache::LoadRecord(Bytes payload, uint32_t rootSignatureCount) {
    const auto header = ReadRecordPart<StageRecordHeader>(payload);
    if (!header || header->library.size == 0)
        return false;

    const Bytes data = payload.subspan(sizeof *header);
    // bytesOf makes subspans without a check of its own, so all the parts are tested before any is
    // read. An absent reflection has offset 0 and size 0.
    for (const Part& part : {header->key, header->name, header->library, header->reflection}) {
        if (!FitsWithin(part.offset, part.size, data.size()))
            return false;
    }
    const auto bytesOf = [&](const Part& part) { return data.subspan(part.offset, part.size); };
    const Bytes name = bytesOf(header->name), library = bytesOf(header->library);

    auto result = std::make_unique<VLMStageResult>();
    if (header->reflection.size &&
        !IRShaderReflectionDeserializeFromBinary(bytesOf(header->reflection), result->reflection))
        return false;
    // A record without a reflection arrives here with a default one, which suits only some kinds.
    // VLMStageResult::Info reads the information with std::get, which throws if the variant holds
    // another type.
    if (!ReflectionSuitsStage(result->reflection, header->kind))
        return false;
    result->index = header->index;
    result->library.path.assign(reinterpret_cast<const char*>(name.data()), name.size());
    result->library.data = std::make_shared<const std::vector<std::byte>>(library.begin(), library.end());

    bool restored = false;
    WithTable(header->kind, [&]<class Key>(Stage<Key>& table) {
        // The size must match exactly before the bytes are read as this table's key type.
        if (header->key.size != sizeof(Key))
            return;
        const Key key = *ReadRecordPart<Key>(bytesOf(header->key));
        // With 10 root signatures, a node key with local ID 10 passes and one with 11 is refused.
        // If two records share a key, lookups by key find the later one.
        restored = HighestRootSignatureID(key) <= rootSignatureCount && table.Restore(key, std::move(result));
    });
    return restored;
}
