/*
 * Implements ZRLDevice as a thin front for the rest of the reference GPU. Queries are answered
 * from fixed limits or from CurrentProfile(), which is asked anew on each call, so the answers
 * follow the profile in force. Creation methods pass their arguments to the Make function of the
 * type concerned and return what it gives, including null and any error. The device has no state
 * of its own beyond what Labelled adds, and ZRLCopyAllDevices hands out one shared instance.
 */
#include "reference/gpu/acceleration_structures.h"
#include "reference/gpu/draws.h"
#include "reference/gpu/encoders.h"
#include "reference/gpu/events.h"
#include "reference/gpu/pipelines.h"
#include "reference/gpu/queues.h"
#include "reference/os/control.h"

namespace reference::gpu {
namespace {

constexpr uint64_t kRegistryID = 0x1000004D2;
// 16 GiB. The cast comes before the shift because 16 << 30 does not fit a 32-bit int.
constexpr uint64_t kWorkingSetSize = uint64_t(16) << 30;
// Compared with the system version of the current profile, not with that of the machine the code
// runs on.
constexpr PKOperatingSystemVersion kFirstOSWithViewPools{26, 0, 0};

class Device final : public Labelled<ZRLDevice> {
public:
    std::string name() const override { return "Orvelle Reference GPU"; }
    uint64_t registryID() const override { return kRegistryID; }
    uint64_t recommendedMaxWorkingSetSize() const override { return kWorkingSetSize; }
    uint64_t currentAllocatedSize() const override { return AllocatedBytes(); }
    uint64_t maxBufferLength() const override { return kMaxBufferLength; }

    // Families are compared by number, so a profile supports its own family and every one with a
    // lower value. The feature queries below build on this and change along with the profile.
    bool supportsFamily(ZRLGPUFamily family) const override { return uint32_t(family) <= CurrentProfile().gpuFamily; }
    bool supportsTextureSampleCount(uint32_t count) const override {
        // Accepts powers of two up to the limit. Zero has no bit set and is refused like 3 or 6.
        return std::has_single_bit(count) && count <= kMaxSamples;
    }
    bool supportsBCTextureCompression() const override { return true; }
    bool supports64BitAtomics() const override { return supportsFamily(ZRLGPUFamily::Orvelle8); }
    bool supportsDepthBoundsTest() const override { return supportsFamily(ZRLGPUFamily::Orvelle10); }
    bool supportsTextureViewPools() const override { return CurrentProfile().os >= kFirstOSWithViewPools; }
    bool supportsRayTracingMatrixLayout() const override { return supportsFamily(ZRLGPUFamily::Orvelle9); }
    bool supportsMeshShadersInICB() const override { return DrawsMeshesFromCommandBuffers(); }
    uint64_t maxTextureBufferWidth() const override { return kMaxTextureBufferWidth; }
    uint64_t maxInlineDataSize() const override { return kMaxInlineBytes; }
    uint64_t maxVisibilityQueryOffset() const override { return kMaxVisibilityOffset; }
    uint64_t minimumTextureBufferAlignmentForPixelFormat(ZRLPixelFormat) const override {
        return kTextureBufferAlignment;
    }
    // The options play no part: size and alignment depend on the length alone, and the size is
    // rounded up to a multiple of the alignment.
    ZRLSizeAndAlign heapBufferSizeAndAlignWithLength(uint64_t length, ZRLResourceOptions) const override {
        return {RoundUp(length, kBufferAlignment), kBufferAlignment};
    }
    ZRLSizeAndAlign heapTextureSizeAndAlignWithDescriptor(const ZRLTextureDescriptor& descriptor) const override {
        return Texture::SizeAndAlign(descriptor);
    }
    ZRLSizeAndAlign heapAccelerationStructureSizeAndAlignWithSize(uint64_t size) const override {
        return {RoundUp(size, kStructureAlignment), kStructureAlignment};
    }
    ZRLAccelerationStructureSizes
    accelerationStructureSizesWithDescriptor(const ZRLAccelerationStructureDescriptor& descriptor) const override {
        return SizesOf(descriptor);
    }
    ZRLAccelerationStructureSizes
    accelerationStructureSizesWithDescriptor(const ZRL4AccelerationStructureDescriptor& descriptor) const override {
        return SizesOf(descriptor);
    }
    ZRLSize sparseTileSizeWithTextureType(ZRLTextureType type, ZRLPixelFormat format, uint64_t sampleCount,
                                          ZRLSparsePageSize) const override {
        const TexelLayout& layout = LayoutOf(format);
        // An empty size is the answer for a format without a texel size or for an unsupported
        // sample count, which also keeps such values out of TileShape.
        if (layout.bytes == 0 || !supportsTextureSampleCount(uint32_t(sampleCount)))
            return {};
        const UInt3 blocks = TileShape(type, layout.bytes, sampleCount);
        // TileShape counts blocks while callers expect pixels, so width and height are scaled by
        // the block extent and the depth is not. A shape of 64 by 64 blocks of 4 pixels gives 256
        // by 256. The page size is ignored, so each page size gets the same answer.
        return {blocks[0] * layout.BlockExtent(), blocks[1] * layout.BlockExtent(), blocks[2]};
    }

    // This switch and the next are accepted and have no effect.
    void setShouldMaximizeConcurrentCompilation(bool) override {}
    void setWritableHeapsEnabled(bool) override {}

    Ref<ZRLBuffer> newBufferWithLength(uint64_t length, ZRLResourceOptions options, ZRLSparsePageSize page) override {
        return Buffer::Make(length, options, page);
    }
    Ref<ZRLBuffer> newBufferWithBytes(const void* bytes, uint64_t length, ZRLResourceOptions options) override {
        Ref<Buffer> buffer = Buffer::Make(length, options, ZRLSparsePageSize::None);
        // Make can return null, for instance when a test has asked for allocations to fail, and
        // then there is nothing to write to. The bytes are copied whatever the storage mode is.
        if (buffer)
            buffer->Storage()->Write(0, bytes, length);
        return buffer;
    }
    Ref<ZRLBuffer> newBufferWithBytesNoCopy(void* bytes, uint64_t length, ZRLResourceOptions options,
                                            Block<void(void*, uint64_t)> deallocator) override {
        // The buffer is built over the caller's own bytes. The deallocator is moved along with
        // them, so this method does not call it itself.
        return Buffer::Wrap(bytes, length, options, std::move(deallocator));
    }
    Ref<ZRLTexture> newTextureWithDescriptor(const ZRLTextureDescriptor& descriptor) override {
        return Texture::Make(descriptor);
    }
    Ref<ZRLAccelerationStructure> newAccelerationStructureWithSize(uint64_t size) override {
        // A structure made on its own still needs a heap to live in, so it gets a private one of
        // exactly the requested size and sits at offset 0. If the heap is refused, the structure
        // is null too.
        const Ref<ZRLHeap> heap = Heap::Make({size, {ZRLStorageMode::Private, ZRLHazardTrackingMode::Tracked}});
        return heap ? heap->newAccelerationStructureWithSize(size, 0) : nullptr;
    }
    Ref<ZRLHeap> newHeapWithDescriptor(const ZRLHeapDescriptor& descriptor) override { return Heap::Make(descriptor); }
    Ref<ZRLTextureViewPool> newTextureViewPool(uint64_t count, PKError* error) override {
        return MakeTextureViewPool(count, error);
    }
    Ref<ZRLSamplerState> newSamplerStateWithDescriptor(const ZRLSamplerDescriptor& descriptor) override {
        return MakeRef<SamplerState>(descriptor);
    }
    // Only the label is taken from the descriptor. Nothing here can fail, so the error is never
    // written.
    Ref<ZRLResidencySet> newResidencySetWithDescriptor(const ZRLResidencySetDescriptor& descriptor, PKError*) override {
        Ref<ZRLResidencySet> set = MakeRef<ResidencySet>();
        set->setLabel(descriptor.label);
        return set;
    }
    Ref<ZRLIndirectCommandBuffer>
    newIndirectCommandBufferWithDescriptor(const ZRLIndirectCommandBufferDescriptor& descriptor, uint64_t count,
                                           ZRLResourceOptions options) override {
        return IndirectCommandBuffer::Make(descriptor, count, options);
    }

    // A library comes from a file or from bytes in memory, and both loaders fill in the caller's
    // error themselves.
    Ref<ZRLLibrary> newLibraryWithFile(std::string_view path, PKError* error) override {
        return LoadLibraryFile(path, error);
    }
    Ref<ZRLLibrary> newLibraryWithData(std::span<const std::byte> data, PKError* error) override {
        return LoadLibraryData(data, error);
    }
    Ref<ZRLDepthStencilState> newDepthStencilStateWithDescriptor(const ZRLDepthStencilDescriptor& descriptor) override {
        return MakeRef<DepthStencilState>(descriptor);
    }
    // The pipeline options are ignored here and in the two methods below, so asking for them
    // changes nothing in the result.
    Ref<ZRLRenderPipelineState> newRenderPipelineStateWithDescriptor(const ZRLRenderPipelineDescriptor& descriptor,
                                                                     Flags<ZRLPipelineOption>,
                                                                     PKError* error) override {
        return RenderPipeline::Make(descriptor, error);
    }
    Ref<ZRLRenderPipelineState>
    newRenderPipelineStateWithMeshDescriptor(const ZRLMeshRenderPipelineDescriptor& descriptor,
                                             Flags<ZRLPipelineOption>, PKError* error) override {
        // Mesh pipelines are built by an overload of the same Make, so both kinds of render
        // pipeline end up as one class.
        return RenderPipeline::Make(descriptor, error);
    }
    Ref<ZRLComputePipelineState> newComputePipelineStateWithDescriptor(const ZRLComputePipelineDescriptor& descriptor,
                                                                       Flags<ZRLPipelineOption>,
                                                                       PKError* error) override {
        return ComputePipeline::Make(descriptor, error);
    }

    // Made from the function alone, with no pipeline involved.
    Ref<ZRLFunctionHandle> functionHandleWithFunction(const ZRLFunction& function) override {
        return MakeIndependentHandle(function);
    }

    Ref<ZRLFence> newFence() override { return MakeRef<Fence>(); }
    Ref<ZRLEvent> newEvent() override { return MakeEvent(); }
    Ref<ZRLSharedEvent> newSharedEventWithOptions(Flags<ZRLSharedEventOption> options) override {
        return MakeSharedEvent(options);
    }

    Ref<ZRLCommandQueue> newCommandQueueWithMaxCommandBufferCount(uint64_t count) override {
        return MakeCommandQueue(count);
    }
    // The ZRL4 objects have their own makers. Queues of both kinds come from the same device, and
    // the log tells them apart by GpuLogEntry::onZirel4.
    Ref<ZRL4CommandQueue> newZRL4CommandQueue() override { return MakeNewerCommandQueue(); }
    Ref<ZRL4CommandAllocator> newCommandAllocator() override { return MakeCommandAllocator(); }
    Ref<ZRL4CommandBuffer> newCommandBuffer() override { return MakeNewerCommandBuffer(); }
    Ref<ZRL4ArgumentTable> newArgumentTableWithDescriptor(const ZRL4ArgumentTableDescriptor& descriptor,
                                                          PKError* error) override {
        return ArgumentTable::Make(descriptor, error);
    }
    // The error is left untouched, as in newResidencySetWithDescriptor.
    Ref<ZRL4Compiler> newCompiler(PKError*) override { return MakeCompiler(); }
};

} // namespace
} // namespace reference::gpu

std::vector<Ref<ZRLDevice>> ZRLCopyAllDevices() {
    // The list has exactly one entry, and each call refers to the same object, so callers may
    // compare devices by pointer.
    return {&reference::gpu::Immortal<reference::gpu::Device>()};
}

// This GPU compiles nothing, so it has nothing to keep.
void ZRLSetShaderCachePath(std::string_view) {}
