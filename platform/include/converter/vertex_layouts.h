#pragma once

// What the converter makes stage-in and stream-out functions from. The element and entry records are hashed as bytes.

#include <cstdint>
#include <span>

enum class VLMInputClass : uint32_t { PerVertex, PerInstance };

struct VLMInputElementDesc {
    static constexpr uint32_t kAppendAligned = 0xFFFFFFFF;

    uint32_t semanticIndex;
    uint32_t format; // DXGI_FORMAT
    uint32_t inputSlot;
    uint32_t alignedByteOffset;
    uint32_t instanceDataStepRate;
    VLMInputClass inputSlotClass;
};
static_assert(sizeof(VLMInputElementDesc) == 24);

struct VLMInputLayoutDesc {
    static constexpr uint32_t kMaxElements = 32;

    const char* semanticNames[kMaxElements];
    VLMInputElementDesc elements[kMaxElements];
    uint64_t elementCount;

    std::span<const VLMInputElementDesc> Elements() const { return {elements, elementCount}; }
};

struct VLMStreamOutEntry {
    uint32_t stream;
    uint32_t semanticIndex;
    uint32_t startComponent;
    uint32_t componentCount;
    uint32_t outputSlot;
};
static_assert(sizeof(VLMStreamOutEntry) == 20);

struct VLMStreamOutDesc {
    static constexpr uint32_t kMaxEntries = 31, kMaxBuffers = 4;
    static constexpr uint32_t kNoRasterizedStream = 0xFFFFFFFF;

    VLMStreamOutEntry entries[kMaxEntries];
    uint32_t entryCount;
    uint32_t strides[kMaxBuffers]; // a buffer beyond strideCount is tightly packed
    uint32_t strideCount;
    uint32_t rasterizedStream;
    const char* semanticNames[kMaxEntries]; // null or empty for a gap

    std::span<const VLMStreamOutEntry> Entries() const { return {entries, entryCount}; }
    std::span<const uint32_t> Strides() const { return {strides, strideCount}; }
};
