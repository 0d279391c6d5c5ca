#pragma once

// GPU memory and the objects that describe it. Creation answers null when the GPU refuses.

#include "os/object.h"
#include "zirel/types.h"

#include <string_view>

class ZRLAccelerationStructure;
class ZRLDevice;
class ZRLHeap;
class ZRLTexture;

class ZRLObject : public PKObject {
public:
    virtual void setLabel(std::string_view label) = 0;
    virtual std::string label() const = 0;

    // Whether a debugging layer wraps the object.
    virtual bool hasBaseObject() const { return false; }
};

// Anything that can be made resident.
class ZRLAllocation : public ZRLObject {
public:
    virtual uint64_t allocatedSize() const = 0;
};

class ZRLResource : public ZRLAllocation {
public:
    virtual ZRLResourceOptions resourceOptions() const = 0;
    ZRLStorageMode storageMode() const { return resourceOptions().storageMode; }
    virtual ZRLHeap* heap() const = 0;
    virtual uint64_t heapOffset() const = 0;
};

struct ZRLTextureDescriptor {
    ZRLTextureType textureType = ZRLTextureType::Type2D;
    ZRLPixelFormat pixelFormat = ZRLPixelFormat::RGBA8Unorm;
    uint64_t width = 1, height = 1, depth = 1;
    uint64_t mipmapLevelCount = 1, sampleCount = 1;
    uint64_t arrayLength = 1; // whole cubes for the cube types
    ZRLResourceOptions resourceOptions;
    Flags<ZRLTextureUsage> usage = ZRLTextureUsage::ShaderRead;
    ZRLTextureSwizzleChannels swizzle;
    bool allowGPUOptimizedContents = true;
    ZRLTextureCompressionMode compressionMode = ZRLTextureCompressionMode::None;
    ZRLSparsePageSize placementSparsePageSize = ZRLSparsePageSize::None;
};

struct ZRLTextureViewDescriptor {
    ZRLPixelFormat pixelFormat = ZRLPixelFormat::Invalid;
    ZRLTextureType textureType = ZRLTextureType::Type2D;
    ZRLRange levelRange{0, 1};
    ZRLRange sliceRange{0, 1}; // faces for the cube types
    ZRLTextureSwizzleChannels swizzle;
};

class ZRLBuffer : public ZRLResource {
public:
    virtual uint64_t length() const = 0;
    virtual void* contents() const = 0; // null in private storage
    virtual ZRLGPUAddress gpuAddress() const = 0;

    // A texture buffer or linear texture over this buffer's bytes.
    virtual Ref<ZRLTexture> newTextureWithDescriptor(const ZRLTextureDescriptor&, uint64_t offset,
                                                     uint64_t bytesPerRow) = 0;
};

class ZRLTexture : public ZRLResource {
public:
    // The texture's properties. Those of a view are the view's own: its first level is level 0.
    virtual const ZRLTextureDescriptor& descriptor() const = 0;
    ZRLTextureType textureType() const { return descriptor().textureType; }
    ZRLPixelFormat pixelFormat() const { return descriptor().pixelFormat; }
    uint64_t width() const { return descriptor().width; }
    uint64_t height() const { return descriptor().height; }
    uint64_t depth() const { return descriptor().depth; }
    uint64_t mipmapLevelCount() const { return descriptor().mipmapLevelCount; }
    uint64_t sampleCount() const { return descriptor().sampleCount; }
    uint64_t arrayLength() const { return descriptor().arrayLength; }
    Flags<ZRLTextureUsage> usage() const { return descriptor().usage; }
    ZRLTextureSwizzleChannels swizzle() const { return descriptor().swizzle; }

    virtual ZRLResourceID gpuResourceID() const = 0;

    virtual ZRLTexture* parentTexture() const = 0;
    virtual uint64_t parentRelativeLevel() const = 0;
    virtual uint64_t parentRelativeSlice() const = 0;

    virtual ZRLBuffer* buffer() const = 0;
    virtual uint64_t bufferOffset() const = 0;
    virtual uint64_t bufferBytesPerRow() const = 0;

    // The levels of a sparse texture from this one on are smaller than a tile, and share the tail of their slice.
    virtual uint64_t firstMipmapInTail() const = 0;
    virtual uint64_t tailSizeInBytes() const = 0;

    virtual Ref<ZRLTexture> newTextureViewWithPixelFormat(ZRLPixelFormat) = 0;
    virtual Ref<ZRLTexture> newTextureViewWithPixelFormat(ZRLPixelFormat, ZRLTextureType, ZRLRange levels,
                                                          ZRLRange slices, ZRLTextureSwizzleChannels = {}) = 0;

    virtual void getBytes(void* bytes, uint64_t bytesPerRow, uint64_t bytesPerImage, const ZRLRegion&, uint64_t level,
                          uint64_t slice) const = 0;
    virtual void replaceRegion(const ZRLRegion&, uint64_t level, uint64_t slice, const void* bytes,
                               uint64_t bytesPerRow, uint64_t bytesPerImage) = 0;
};

struct ZRLHeapDescriptor {
    uint64_t size = 0;
    ZRLResourceOptions resourceOptions;
    ZRLSparsePageSize maxCompatiblePlacementSparsePageSize = ZRLSparsePageSize::None;
};

// A placement heap: resources lie where they are put, and those that overlap share bytes.
class ZRLHeap : public ZRLAllocation {
public:
    virtual uint64_t size() const = 0;
    virtual ZRLResourceOptions resourceOptions() const = 0;
    virtual Ref<ZRLBuffer> newBufferWithLength(uint64_t length, ZRLResourceOptions, uint64_t offset) = 0;
    virtual Ref<ZRLTexture> newTextureWithDescriptor(const ZRLTextureDescriptor&, uint64_t offset) = 0;
    virtual Ref<ZRLAccelerationStructure> newAccelerationStructureWithSize(uint64_t size, uint64_t offset) = 0;
};

// Slots that give texture views resource IDs without making objects of them. Slot i has ID baseResourceID() + i.
class ZRLTextureViewPool : public ZRLObject {
public:
    virtual ZRLResourceID baseResourceID() const = 0;
    virtual uint64_t resourceViewCount() const = 0;
    virtual ZRLResourceID setTextureView(ZRLTexture*, const ZRLTextureViewDescriptor&, uint64_t index) = 0;
    virtual ZRLResourceID setTextureViewFromBuffer(ZRLBuffer*, const ZRLTextureDescriptor&, uint64_t offset,
                                                   uint64_t bytesPerRow, uint64_t index) = 0;
    virtual ZRLResourceID copyResourceViewsFromPool(ZRLTextureViewPool* source, ZRLRange sourceRange,
                                                    uint64_t destinationIndex) = 0;
};

struct ZRLSamplerDescriptor {
    ZRLSamplerMinMagFilter minFilter = ZRLSamplerMinMagFilter::Nearest, magFilter = ZRLSamplerMinMagFilter::Nearest;
    ZRLSamplerMipFilter mipFilter = ZRLSamplerMipFilter::NotMipmapped;
    ZRLSamplerAddressMode sAddressMode{}, tAddressMode{}, rAddressMode{};
    ZRLSamplerBorderColor borderColor{};
    ZRLSamplerReductionMode reductionMode{};
    ZRLCompareFunction compareFunction = ZRLCompareFunction::Never;
    uint32_t maxAnisotropy = 1;
    float lodMinClamp = 0, lodMaxClamp = 3.402823466e38f, lodBias = 0;
    bool normalizedCoordinates = true;
    bool supportArgumentBuffers = false;
};

class ZRLSamplerState : public ZRLObject {
public:
    virtual ZRLResourceID gpuResourceID() const = 0;
};

struct ZRLResidencySetDescriptor {
    std::string label;
    uint64_t initialCapacity = 0;
};

// Keeps its members alive and resident for the queues and command buffers that use it. Changes count from commit().
class ZRLResidencySet : public ZRLObject {
public:
    virtual void addAllocation(ZRLAllocation*) = 0;
    virtual void removeAllocation(ZRLAllocation*) = 0;
    virtual void removeAllAllocations() = 0;
    virtual bool containsAllocation(const ZRLAllocation*) const = 0;
    virtual uint64_t allocationCount() const = 0;
    virtual void commit() = 0;
    virtual void requestResidency() = 0;
};

struct ZRLIndirectCommandBufferDescriptor {
    Flags<ZRLIndirectCommandType> commandTypes;
    bool inheritPipelineState = false, inheritBuffers = false, supportRayTracing = false;
    uint32_t maxVertexBufferBindCount = 0, maxFragmentBufferBindCount = 0, maxKernelBufferBindCount = 0;
    uint32_t maxObjectBufferBindCount = 0, maxMeshBufferBindCount = 0, maxObjectThreadgroupMemoryBindCount = 0;
    uint32_t maxKernelThreadgroupMemoryBindCount = 0;
    bool supportColorAttachmentMapping = false;
};

// Draws or dispatches that shaders write and an encoder executes. They inherit the encoder's fixed render state.
class ZRLIndirectCommandBuffer : public ZRLResource {
public:
    virtual uint64_t size() const = 0;
    virtual ZRLResourceID gpuResourceID() const = 0;
};
