#pragma once

// What describes a view of a texture or a buffer.

#include "zirel/types.h"

#include <dxgiformat.h>

class VLMResource;
class ZRLBuffer;
class ZRLTexture;

struct VLMTextureViewDesc {
    static constexpr uint32_t kRemaining = UINT32_MAX; // as a count: up to the last level or slice

    ZRLTextureSwizzleChannels swizzle;
    ZRLTextureType textureType = ZRLTextureType::Type2D;
    ZRLPixelFormat pixelFormat = ZRLPixelFormat::Invalid;
    uint32_t levelStart = 0, levelCount = kRemaining;
    uint32_t sliceStart = 0, sliceCount = kRemaining;
    float minLODClamp = 0;

    bool operator==(const VLMTextureViewDesc&) const = default;
};

struct VLMBufferViewDesc {
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN; // unknown for a structured view
    uint32_t firstElement = 0;
    uint32_t elementCount = 0;
    uint32_t structureStride = 0;
    uint32_t counterOffset = 0; // in bytes
    VLMResource* counter = nullptr;
    bool raw = false;
};

// Names a texture-buffer view in its buffer's cache.
struct VLMTextureBufferViewDesc {
    ZRLBuffer* buffer = nullptr;
    ZRLPixelFormat pixelFormat = ZRLPixelFormat::Invalid;
    uint64_t firstElement = 0, elementCount = 0;

    bool operator==(const VLMTextureBufferViewDesc&) const = default;
};

// Borrows from the buffer that gave it. Where there is a counter, the texture view is the counter's.
struct VLMBufferView {
    ZRLBuffer* buffer = nullptr;
    uint64_t offset = 0;
    uint32_t size = 0; // cut to the buffer
    VLMTextureBufferViewDesc key;
    ZRLTexture* textureView = nullptr; // null when there is none, or it went into a pool
    ZRLResourceID resourceID = 0;
    uint32_t skew = 0; // the elements by which the texture view starts early, to be aligned
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    bool typed = false;
    bool emulatedRGB32 = false;
};

// Applies a Direct3D 12 component mapping on top of a format's own swizzle.
ZRLTextureSwizzleChannels Shader4ComponentMappingToSwizzle(ZRLTextureSwizzleChannels base, uint32_t mapping);
