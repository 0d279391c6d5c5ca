#pragma once

// Everything that a recorded list needs besides its records: transient GPU memory, indirect command buffers, and holds
// on the objects that it names. All of it is recycled by Reset, which the owner calls once the GPU is done with it.
//
// The thread that records and the threads that encode may ask for memory at the same time.

#include "boundary/ref.h"
#include "encoding/transient_memory.h"
#include "os/lock.h"
#include "os/object.h"

#include <memory>
#include <vector>

class JROCommandAllocator;
class VLMCommandList;
class VLMDevice;
class VLMResource;
class ZRLIndirectCommandBuffer;

class VLMCommandAllocator : public virtual VLMUnknown {
public:
    struct ICBArgs {
        Flags<ZRLIndirectCommandType> commandTypes;
        bool emulatedMeshPipeline = false; // binds more buffers than a plain one, and object threadgroup memory
        bool rayTracing = false;
        bool computeWithoutInheritance = false;

        bool operator==(const ICBArgs&) const = default;
    };

    struct IndirectCommands {
        ZRLIndirectCommandBuffer* buffer; // null when the GPU refuses
        uint32_t firstIndex;
    };

    // The device must outlive the allocator.
    explicit VLMCommandAllocator(VLMDevice& device);
    ~VLMCommandAllocator() override;

    void* AsInterface(REFGUID id) override;

    // Empty when the GPU refuses the memory. A refused request of at most a TransientBlock still gets CPU bytes to
    // write, so that callers which cannot fail stay safe; the list that asked for it is then dropped (VLMCommandList).
    TransientAllocation AllocateTransientMemory(uint32_t size, bool zero = false);
    IndirectCommands GetIndirectCommandBuffer(uint32_t count, ICBArgs key);

    // Keep the object until the next Reset. Only for the thread that records.
    void RetainResource(const VLMUnknown* object) { m_retainedObjects.emplace_back(const_cast<VLMUnknown*>(object)); }
    void RetainObject(Ref<PKObject> object) { m_retainedPlatformObjects.push_back(std::move(object)); }

    void Reset();

    // The list that is recording into the allocator, for the front end that allows only one. Never dereferenced.
    std::atomic<const VLMCommandList*>& BoundList() { return m_boundList; }

    // Null unless the device is on the JRL path.
    JROCommandAllocator* GetJROAllocator() const { return m_jroAllocator.Get(); }

private:
    struct TransientBuffer {
        InternalRef<VLMResource> resource;
        TransientAllocation memory;
        uint64_t size, used, lastUse;
    };

    struct CachedCommandBuffer {
        ICBArgs key;
        Ref<ZRLIndirectCommandBuffer> buffer;
        uint32_t capacity, used;
        uint64_t lastUse;
    };

    TransientAllocation AllocateTransientMemoryImpl(uint32_t size, bool zero);
    TransientBuffer* AddTransientBuffer(uint64_t size);
    void ReleaseResources();

    VLMDevice& m_device;
    UnfairLock m_lock;
    uint64_t m_generation = 0;
    std::vector<TransientBuffer> m_transientBuffers;
    size_t m_fullBuffers = 0; // at the front of m_transientBuffers
    std::vector<CachedCommandBuffer> m_commandBuffers;
    std::vector<std::unique_ptr<std::byte[]>> m_refusedRequests; // CPU stand-ins, until Reset
    std::vector<InternalRef<VLMUnknown>> m_retainedObjects;
    std::vector<Ref<PKObject>> m_retainedPlatformObjects;
    Ref<JROCommandAllocator> m_jroAllocator;
    std::atomic<const VLMCommandList*> m_boundList = nullptr;
};
VLM_DECLARE_UUID(VLMCommandAllocator, GUIDFromText("9fba9db7-0123-4b9d-91c4-5e07a3d28b6f"))
