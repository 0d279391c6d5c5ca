/*
 * Saves shader reflection as bytes and restores it. Each Describe overload names the fields of one
 * structure a single time, and the same list serves both writing and reading, so the two cannot
 * drift apart. Restoring goes through a temporary object and checks the slot tables before the
 * caller's object is replaced.
 */
#include "converter/reflection.h"

#include "reference/converter/archive.h"

#include <algorithm>

namespace converter {

// The order of the fields here and in the overloads below is the binary layout. Moving, adding or
// removing one makes bytes that were saved earlier unreadable or misread.
static void Describe(auto& archive, IRVertexAttribute& attribute) {
    archive(attribute.name, attribute.attributeIndex, attribute.componentCount, attribute.scalarType);
}

static void Describe(auto& archive, IRVertexInfo& info) {
    archive(info.outputSize, info.inputs, info.outputs, info.passthroughMeshThreads);
}

static void Describe(auto& archive, IRComputeInfo& info) {
    archive(info.threadgroupSize, info.detectedKind);
}

static void Describe(auto& archive, IRGeometryInfo& info) {
    archive(info.outputs, info.passthrough, info.renderTargetIndexID, info.viewportIndexID, info.inputPrimitive,
            info.meshThreads, info.payloadSize, info.instanceCount, info.streamOutAllowed);
}

static void Describe(auto& archive, IRHullInfo& info) {
    archive(info.maxPatchesPerObjectThreadgroup, info.threadsPerPatch, info.patchConstantSize, info.fixedPayloadSize,
            info.payloadSizePerPatch, info.dataSizePerPatch, info.inputControlPoints, info.outputControlPoints,
            info.outputControlPointSize, info.domain, info.partitioning, info.outputPrimitive,
            info.maxTessellationFactor);
}

static void Describe(auto& archive, IRDomainInfo& info) {
    archive(info.inputControlPoints, info.inputControlPointSize, info.patchConstantSize, info.meshThreads);
}

static void Describe(auto& archive, IRMeshInfo& info) {
    archive(info.payloadSize, info.threadgroupSize);
}

static void Describe(auto& archive, IRIntersectionInfo& info) {
    archive(info.isIntersectionFunction, info.isCombined);
}

// The slot tables are only sound in relation to argumentEntryCount, so they are checked once the
// whole structure has been read.
static void Describe(auto& archive, IRShaderReflection& reflection) {
    archive(reflection.entryPointName, reflection.shaderKind, reflection.usesRayQuery,
            reflection.needsVertexOutputSizeConstant, reflection.resourceUsage, reflection.hasSlotTables,
            reflection.argumentEntryCount, reflection.constantBufferSlots, reflection.shaderResourceSlots,
            reflection.unorderedAccessSlots, reflection.samplerSlots, reflection.stageInfo);
}

// Readers index their own arrays by slot, and argument tables by entry.
static bool SlotTablesAreSound(const IRShaderReflection& reflection) {
    // A table may be shorter than its maximum. With 4 argument entries, a slot may hold 0 to 3 or
    // the unused mark; with none, just the unused mark.
    const auto isSound = [&](const std::vector<uint16_t>& table, size_t maxSlots) {
        return table.size() <= maxSlots && std::ranges::all_of(table, [&](uint16_t entry) {
                   return entry == IRShaderReflection::kUnusedSlot || entry < reflection.argumentEntryCount;
               });
    };
    return isSound(reflection.constantBufferSlots, IRShaderReflection::kMaxConstantBufferSlots) &&
           isSound(reflection.shaderResourceSlots, IRShaderReflection::kMaxShaderResourceSlots) &&
           isSound(reflection.unorderedAccessSlots, IRShaderReflection::kMaxUnorderedAccessSlots) &&
           isSound(reflection.samplerSlots, IRShaderReflection::kMaxSamplerSlots);
}

} // namespace converter

// Serializes the whole reflection to learn its size, so calling this and then the serializer does
// the work twice.
size_t IRShaderReflectionGetBinarySize(const IRShaderReflection& reflection) {
    return converter::ToBytes(reflection).size();
}

// The buffer must hold at least the size reported above for the same, unchanged reflection, as no
// length is passed in.
void IRShaderReflectionSerializeToBinary(const IRShaderReflection& reflection, void* binary) {
    std::ranges::copy(converter::ToBytes(reflection), static_cast<std::byte*>(binary));
}

bool IRShaderReflectionDeserializeFromBinary(std::span<const std::byte> binary, IRShaderReflection& reflection) {
    IRShaderReflection restored;
    converter::ByteReader reader(binary);
    reader(restored);
    // The tables are examined only after the reader has succeeded. On failure the caller's
    // reflection keeps its old contents.
    if (!reader.ReadAll() || !converter::SlotTablesAreSound(restored))
        return false;
    reflection = std::move(restored);
    return true;
}
