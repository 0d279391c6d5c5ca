/*
 * Declares the concrete heaps, buffers, textures, samplers, residency sets and indirect command
 * buffers behind the ZRL interfaces. The object a caller holds is a thin front: most of its state
 * sits in shared_ptr records such as Allocation, TextureView, Sampler and IndirectCommands, which
 * can outlive it. HasStorage leads from a public ZRLAllocation pointer to the Allocation behind
 * it, and StorageOwner adds the label, the size and the freed mark. Buffers and textures hold a
 * Ref to the heap, texture or buffer they came from, which stays alive under them.
 */
#pragma once

// The objects of zirel/resources.h. Each owns a record that commands share, and marks it freed when it dies.

#include "reference/gpu/image.h"

#include <unordered_map>
#include <unordered_set>

namespace reference::gpu {

// Whatever has an allocation that must be resident. Pipelines and function tables have none.
class HasStorage {
public:
    const std::shared_ptr<Allocation>& Storage() const { return m_storage; }

    // Casts sideways from one base of the object to the other, so the object's real type decides.
    // A null pointer, or an object without HasStorage, gives null. The result is borrowed and
    // lasts only while some shared_ptr holds the allocation.
    static const Allocation* Of(const ZRLAllocation* object) {
        const auto* owner = dynamic_cast<const HasStorage*>(object);
        return owner ? owner->m_storage.get() : nullptr;
    }

protected:
    explicit HasStorage(std::shared_ptr<Allocation> storage) : m_storage(std::move(storage)) {}
    virtual ~HasStorage() = default;

private:
    const std::shared_ptr<Allocation> m_storage;
};

// An object whose allocation is its own, and so carries its label.
template <class Interface>
class StorageOwner : public Interface, public HasStorage {
public:
    using HasStorage::HasStorage;
    // Runs after the destructor of the derived class and before HasStorage lets go of its pointer,
    // so both can still use Storage(). It only sets a flag; the record lives on while anyone else
    // holds it.
    ~StorageOwner() override { Storage()->freed = true; }

    void setLabel(std::string_view label) override { Storage()->label.Set(label); }
    std::string label() const override { return Storage()->label.Get(); }
    uint64_t allocatedSize() const override { return Storage()->size; }
};

class Heap final : public StorageOwner<ZRLHeap> {
public:
    static Ref<ZRLHeap> Make(const ZRLHeapDescriptor&);
    Heap(std::shared_ptr<Allocation> storage, ZRLResourceOptions options)
        : StorageOwner(std::move(storage)), m_options(options) {}

    uint64_t size() const override { return allocatedSize(); }
    ZRLResourceOptions resourceOptions() const override { return m_options; }
    Ref<ZRLBuffer> newBufferWithLength(uint64_t length, ZRLResourceOptions, uint64_t offset) override;
    Ref<ZRLTexture> newTextureWithDescriptor(const ZRLTextureDescriptor&, uint64_t offset) override;
    Ref<ZRLAccelerationStructure> newAccelerationStructureWithSize(uint64_t size, uint64_t offset) override;

private:
    std::shared_ptr<Allocation> Place(const char* kind, uint64_t offset, ZRLSizeAndAlign) const;

    const ZRLResourceOptions m_options;
    Census<Heap> m_census;
};

class Buffer final : public StorageOwner<ZRLBuffer> {
public:
    static Ref<Buffer> Make(uint64_t length, ZRLResourceOptions, ZRLSparsePageSize);
    static Ref<Buffer> Wrap(void* bytes, uint64_t length, ZRLResourceOptions, Block<void(void*, uint64_t)> deallocator);
    Buffer(std::shared_ptr<Allocation>, ZRLResourceOptions, Heap* = nullptr);
    ~Buffer() override;

    ZRLResourceOptions resourceOptions() const override { return m_options; }
    ZRLHeap* heap() const override { return m_heap.Get(); }
    uint64_t heapOffset() const override { return Storage()->offset; }
    uint64_t length() const override { return allocatedSize(); }
    void* contents() const override;
    ZRLGPUAddress gpuAddress() const override { return m_address; }
    Ref<ZRLTexture> newTextureWithDescriptor(const ZRLTextureDescriptor&, uint64_t offset,
                                             uint64_t bytesPerRow) override;

    std::shared_ptr<TextureView> MakeView(ZRLTextureDescriptor, uint64_t offset, uint64_t bytesPerRow) const;

private:
    const ZRLResourceOptions m_options;
    const ZRLGPUAddress m_address;
    const Ref<Heap> m_heap;
    Census<Buffer> m_census;
};

// Does without StorageOwner because a view, or a texture over a buffer, shares someone else's
// allocation. StorageOwner would mark that allocation freed when the view dies and rename it
// whenever the view is labelled.
class Texture final : public Labelled<ZRLTexture>, public HasStorage {
public:
    // What a texture keeps alive. With neither parent nor buffer, its allocation is its own.
    struct Origin {
        Ref<ZRLHeap> heap;
        Ref<Texture> parent;
        Ref<Buffer> buffer;
        uint64_t bytesPerRow = 0;
    };

    static Ref<ZRLTexture> Make(const ZRLTextureDescriptor&);
    static ZRLSizeAndAlign SizeAndAlign(const ZRLTextureDescriptor&);
    Texture(std::shared_ptr<TextureView>, Origin);
    ~Texture() override;

    const std::shared_ptr<TextureView>& View() const { return m_view; }

    void setLabel(std::string_view) override;
    // A view reports 0 so that adding up sizes counts shared bytes once: a texture of 4096 bytes
    // with two views gives 4096, 0 and 0.
    uint64_t allocatedSize() const override { return OwnsStorage() ? Storage()->size : 0; }
    ZRLResourceOptions resourceOptions() const override { return descriptor().resourceOptions; }
    ZRLHeap* heap() const override { return m_origin.heap.Get(); }
    uint64_t heapOffset() const override { return Storage()->offset; }
    const ZRLTextureDescriptor& descriptor() const override { return m_view->descriptor; }
    ZRLResourceID gpuResourceID() const override { return m_name.ID(); }
    ZRLTexture* parentTexture() const override { return m_origin.parent.Get(); }
    uint64_t parentRelativeLevel() const override { return m_view->firstLevel; }
    uint64_t parentRelativeSlice() const override { return m_view->firstSlice; }
    ZRLBuffer* buffer() const override { return m_origin.buffer.Get(); }
    uint64_t bufferOffset() const override { return m_view->image->Offset(); }
    uint64_t bufferBytesPerRow() const override { return m_origin.bytesPerRow; }
    uint64_t firstMipmapInTail() const override { return m_view->image->FirstLevelInTail(); }
    uint64_t tailSizeInBytes() const override;

    Ref<ZRLTexture> newTextureViewWithPixelFormat(ZRLPixelFormat) override;
    Ref<ZRLTexture> newTextureViewWithPixelFormat(ZRLPixelFormat, ZRLTextureType, ZRLRange levels, ZRLRange slices,
                                                  ZRLTextureSwizzleChannels) override;
    void getBytes(void* bytes, uint64_t bytesPerRow, uint64_t bytesPerImage, const ZRLRegion&, uint64_t level,
                  uint64_t slice) const override;
    void replaceRegion(const ZRLRegion&, uint64_t level, uint64_t slice, const void* bytes, uint64_t bytesPerRow,
                       uint64_t bytesPerImage) override;

private:
    // A heap makes no difference here: a texture placed in one still has an allocation record of
    // its own, with its own offset and size.
    bool OwnsStorage() const { return !m_origin.parent && !m_origin.buffer; }
    std::optional<Box> LocateForHost(const char* call, const ZRLRegion&, uint64_t level, uint64_t slice) const;

    const std::shared_ptr<TextureView> m_view;
    const Origin m_origin;
    const Name m_name;
    Census<Texture> m_census;
};

Ref<ZRLTextureViewPool> MakeTextureViewPool(uint64_t count, PKError*);

struct Sampler final : Named {
    explicit Sampler(const ZRLSamplerDescriptor& descriptor) : descriptor(descriptor) {}
    const ZRLSamplerDescriptor descriptor;
};

class SamplerState final : public Labelled<ZRLSamplerState> {
public:
    explicit SamplerState(const ZRLSamplerDescriptor& descriptor) : m_sampler(std::make_shared<Sampler>(descriptor)) {}

    ZRLResourceID gpuResourceID() const override { return m_name.ID(); }
    const ZRLSamplerDescriptor& Descriptor() const { return m_sampler->descriptor; }

private:
    const std::shared_ptr<Sampler> m_sampler;
    // Is built from m_sampler, so it must stay declared after it: members are initialised in the
    // order of their declaration.
    const Name m_name{m_sampler};
    Census<SamplerState> m_census;
};

// Keeps what the caller asks for apart from what has been committed. A member with only `wanted`
// set has been added but not committed; one with only `committed` set has been removed, but the
// removal is not committed yet.
class ResidencySet final : public Labelled<ZRLResidencySet> {
public:
    void addAllocation(ZRLAllocation*) override;
    void removeAllocation(ZRLAllocation*) override;
    void removeAllAllocations() override;
    bool containsAllocation(const ZRLAllocation*) const override;
    uint64_t allocationCount() const override;
    void commit() override;
    void requestResidency() override {}

    bool MakesResident(const Allocation&) const;

private:
    struct Member {
        Ref<ZRLAllocation> object;
        bool wanted = false, committed = false;
    };

    void SetWanted(Member&, bool wanted);

    mutable std::mutex m_mutex;
    // The key is a bare pointer, kept valid by the Ref in its Member. While the entry exists, no
    // new object can turn up at the same address and be taken for the old one.
    std::unordered_map<const ZRLAllocation*, Member> m_members;
    std::vector<const ZRLAllocation*> m_changed;
    uint64_t m_wantedCount = 0;
    // A multiset because several objects can stand on one allocation. A texture and its view in
    // the same set count it twice; taking out the view must erase one entry and not the whole key,
    // or the texture would lose its residency too.
    std::unordered_multiset<const Allocation*> m_resident;
};

// The commands of an indirect command buffer. Each has one byte of the allocation, for hazards to be found by.
struct IndirectCommands final : Named {
    ZRLIndirectCommandBufferDescriptor descriptor;
    std::shared_ptr<Allocation> allocation;
    std::unordered_map<uint64_t, IndirectCommand> commands; // belongs to whoever holds the executor
};

class IndirectCommandBuffer final : public StorageOwner<ZRLIndirectCommandBuffer> {
public:
    static Ref<ZRLIndirectCommandBuffer> Make(const ZRLIndirectCommandBufferDescriptor&, uint64_t count,
                                              ZRLResourceOptions);
    // The base is initialised before any member, so commands->allocation is read while the
    // parameter is still full. Only then does m_commands move it away. The allocation ends up with
    // two holders, the base and the record.
    IndirectCommandBuffer(std::shared_ptr<IndirectCommands> commands, ZRLResourceOptions options)
        : StorageOwner(commands->allocation), m_commands(std::move(commands)), m_options(options) {}

    ZRLResourceOptions resourceOptions() const override { return m_options; }
    ZRLHeap* heap() const override { return nullptr; }
    uint64_t heapOffset() const override { return 0; }
    // Counts commands, not memory: with one byte for each command, a buffer of 64 commands has 64
    // bytes and reports 64. Changing the bytes per command would break this.
    uint64_t size() const override { return allocatedSize(); }
    ZRLResourceID gpuResourceID() const override { return m_name.ID(); }

    const std::shared_ptr<IndirectCommands>& Commands() const { return m_commands; }

private:
    const std::shared_ptr<IndirectCommands> m_commands;
    const ZRLResourceOptions m_options;
    const Name m_name{m_commands};
};

// Fills in the error, if there is one, and stands for the object that was not made.
std::nullptr_t Refuse(PKError*, std::string description);

} // namespace reference::gpu
