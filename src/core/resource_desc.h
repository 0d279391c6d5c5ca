#pragma once

// The descriptions of resources and heaps that both front ends convert theirs into.

#include "os/flags.h"

#include <algorithm>
#include <cstdint>
#include <dxgiformat.h>

// These two are numbered as in Direct3D 12.
enum class VLMResourceDimension : uint32_t { Unknown, Buffer, Texture1D, Texture2D, Texture3D };
enum class VLMTextureLayout : uint32_t { Unknown, RowMajor, UndefinedSwizzle64KB, StandardSwizzle64KB };

enum class VLMResourceFlag : uint32_t {
    DepthStencil = 1,
    RenderTarget = 2,
    UnorderedAccess = 4,
    ShaderResource = 8,
    NeverCompressed = 16,
};
PK_FLAGS(VLMResourceFlag);

struct VLMResourceDesc {
    VLMResourceDimension dimension = VLMResourceDimension::Unknown;
    uint64_t alignment = 0;
    uint64_t width = 0; // bytes, for a buffer
    uint32_t height = 1;
    uint16_t depthOrArraySize = 1;
    uint16_t mipLevels = 1; // 0: the full chain
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    uint32_t sampleCount = 1; // 0 counts as 1
    uint32_t sampleQuality = 0;
    VLMTextureLayout layout = VLMTextureLayout::Unknown;
    Flags<VLMResourceFlag> flags;

    static constexpr VLMResourceDesc Buffer(uint64_t size, VLMTextureLayout layout = VLMTextureLayout::RowMajor,
                                            Flags<VLMResourceFlag> flags = {}) {
        return {.dimension = VLMResourceDimension::Buffer, .width = size, .layout = layout, .flags = flags};
    }

    constexpr bool Is3D() const { return dimension == VLMResourceDimension::Texture3D; }
    constexpr uint32_t Depth() const { return Is3D() ? depthOrArraySize : 1; }
    constexpr uint32_t ArraySize() const { return Is3D() ? 1 : depthOrArraySize; }
    constexpr uint32_t SubresourcesPerPlane() const { return mipLevels * ArraySize(); }

    // Subresources are numbered by level first, then by slice, then by plane.
    constexpr uint32_t SubresourceIndex(uint32_t level, uint32_t slice, uint32_t plane = 0) const {
        return level + slice * mipLevels + plane * SubresourcesPerPlane();
    }
    constexpr uint32_t LevelOf(uint32_t subresource) const { return subresource % mipLevels; }
    constexpr uint32_t SliceOf(uint32_t subresource) const {
        return subresource / mipLevels % std::max(ArraySize(), 1u);
    }
};

enum class VLMResourceType : uint8_t { Texture = 1, Buffer, AccelerationStructure };

// Only a default heap is private to the GPU.
enum class VLMHeapType : uint32_t { Default, Upload, Readback };
enum class VLMHeapCPUCaching : uint32_t { Default, WriteCombined };
enum class VLMHeapFlag : uint32_t { None, NotZeroed };

struct VLMHeapDesc {
    uint64_t size = 0;
    uint64_t alignment = 0;
    VLMHeapType type = VLMHeapType::Default;
    VLMHeapCPUCaching cpuCaching = VLMHeapCPUCaching::Default;
    VLMHeapFlag flags = VLMHeapFlag::None;
};

// Right, bottom and back are exclusive.
struct VLMBox {
    uint32_t left, top, front, right, bottom, back;
};

enum class VLMPlane : uint8_t { Whole, Depth, Stencil };
