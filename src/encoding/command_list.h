#pragma once

// The internal list behind an application's command list or a Direct3D 11 context. One thread records at a time.
//
// A queue does not hold the lists it is given. It reads them until it has committed their command buffer, so whoever
// resets a list that may have been submitted calls WaitUntilCanBeReset first. Destruction waits by itself.

#include "encoding/command_allocator.h"

class JROCommandList;

class VLMCommandList : public virtual VLMUnknown {
public:
    enum class Type : uint32_t { Direct, Compute, Copy, Bundle };

    ~VLMCommandList() override;

    // Starts a new recording with the allocator, which may be null.
    virtual void Reset(VLMCommandAllocator* allocator);

    bool CanBeReset() const { return m_unencodedSubmissions.load(std::memory_order_acquire) == 0; }
    void WaitUntilCanBeReset() const;

    // Not cleared. See VLMCommandAllocator::AllocateTransientMemory.
    TransientAllocation AllocateTransientMemory(uint32_t size) {
        TransientAllocation allocation = size > TransientBlock::kSize ? m_allocator->AllocateTransientMemory(size)
                                                                      : m_transientBlock.Allocate(*m_allocator, size);
        if (!allocation) [[unlikely]]
            m_memoryRefused = true;
        return allocation;
    }

    // The same for a range of indirect commands. See VLMCommandAllocator::GetIndirectCommandBuffer.
    VLMCommandAllocator::IndirectCommands GetIndirectCommandBuffer(uint32_t count, VLMCommandAllocator::ICBArgs key) {
        const VLMCommandAllocator::IndirectCommands commands = m_allocator->GetIndirectCommandBuffer(count, key);
        if (!commands.buffer) [[unlikely]]
            m_memoryRefused = true;
        return commands;
    }

    // Whether the recording lacks memory that it asked for. Such a list has records that the GPU cannot follow, so
    // Close reports it and queues drop it. Until Reset.
    bool MemoryWasRefused() const { return m_memoryRefused; }
    // For memory that the list's recorder took elsewhere, as the JRL layer does from its own allocator.
    void NoteRefusedMemory() { m_memoryRefused = true; }

    // For work that must not be encoded beside other such work. Lasts until Reset.
    void RequireSerialEncoding() { m_serialEncoding = true; }
    bool NeedsSerialEncoding() const { return m_serialEncoding; }

    VLMDevice& Device() const { return *m_device; }
    Type GetType() const { return m_type; }
    VLMCommandAllocator* Allocator() const { return m_allocator.Get(); }

protected:
    VLMCommandList(VLMDevice* device, Type type, VLMCommandAllocator* allocator);

private:
    friend class VLMCommandQueue;
    friend class VLMCommandQueueWorker;

    void MarkSubmitted() { m_unencodedSubmissions.fetch_add(1, std::memory_order_relaxed); }
    void MarkEncoded();

    const InternalRef<VLMDevice> m_device;
    const Type m_type;
    InternalRef<VLMCommandAllocator> m_allocator;
    // A count, since a closed list may be submitted again before its last submission has been encoded.
    std::atomic<uint32_t> m_unencodedSubmissions = 0;
    TransientBlock m_transientBlock;
    bool m_serialEncoding = false;
    bool m_memoryRefused = false;
};

// A list of the JRL path. It records nothing itself: the front end calls the JROCommandList.
class VLMCommandListJRL : public VLMCommandList {
public:
    VLMCommandListJRL(VLMDevice* device, Type type, VLMCommandAllocator* allocator);
    ~VLMCommandListJRL() override;

    void Reset(VLMCommandAllocator* allocator) override;

    JROCommandList& GetJROList() const { return *m_jroList; }

private:
    const Ref<JROCommandList> m_jroList;
};
