#pragma once

// The entries through which converted shaders reach resources and samplers, in descriptor heaps and in the encoders'
// argument tables. Generated code reads them, so the format is fixed to the bit.

#include "core/views.h"
#include "zirel/resources.h"

struct ABEntry {
    uint64_t address = 0; // or a sampler's resource ID
    ZRLResourceID textureID = 0;
    uint64_t metadata = 0;

    bool operator==(const ABEntry&) const = default;
};
static_assert(sizeof(ABEntry) == 24);

// The metadata word of a buffer view. Only typed views have a format and flags.
struct ABBufferViewMetadata {
    static constexpr uint8_t kEmulatedRGB32 = 0x40, kTyped = 0x80;

    uint32_t size;
    uint8_t skew;
    uint8_t format;
    uint8_t reserved;
    uint8_t flags;
};

// The one writer of entries. Each setter writes a whole entry and reads nothing of it.
struct ABEncoder {
    static void SetBuffer(ABEntry& entry, ZRLGPUAddress address, uint64_t metadata) { entry = {address, 0, metadata}; }

    static void SetBuffer(ABEntry& entry, const VLMBufferView& view) {
        ABBufferViewMetadata metadata{.size = view.size, .skew = uint8_t(view.skew)};
        if (view.typed) {
            metadata.format = uint8_t(view.format);
            metadata.flags = metadata.kTyped | (view.emulatedRGB32 ? metadata.kEmulatedRGB32 : 0);
        }
        const ZRLGPUAddress address = view.buffer ? view.buffer->gpuAddress() + view.offset : 0;
        entry = {address, view.resourceID, std::bit_cast<uint64_t>(metadata)};
    }

    static void SetTexture(ABEntry& entry, ZRLResourceID texture, uint64_t metadata) { entry = {0, texture, metadata}; }

    static void SetSampler(ABEntry& entry, const ZRLSamplerState* sampler, uint64_t metadata) {
        entry = {sampler ? sampler->gpuResourceID() : 0, 0, metadata};
    }

    static void SetAccelerationStructure(ABEntry& entry, ZRLGPUAddress address) { entry = {address, 0, 0}; }

    static uint64_t GetTextureSRVMetadata(float minLODClamp) { return std::bit_cast<uint32_t>(minLODClamp); }
    static uint64_t GetSamplerMetadata(float mipLODBias) { return std::bit_cast<uint32_t>(mipLODBias); }
};
