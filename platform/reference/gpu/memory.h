#pragma once

// The bytes behind resources, and the GPU's address space.
//
// Commands hold these records and not the objects of the interface. So they can always run safely, and can tell when
// a program has let go of a resource too early.

#include "os/block.h"
#include "reference/gpu/access_history.h"
#include "reference/gpu/control.h"
#include "reference/gpu/object.h"

#include <cstring>
#include <memory>

namespace reference::gpu {

// A stretch of GPU addresses. They are never given out twice, so a stale address cannot hit a newer resource.
class Memory {
public:
    struct Page {
        std::shared_ptr<Memory> memory; // null: not mapped
        uint64_t offset = 0;
    };

    // Zero, and not resident in the host until touched. Null when the host refuses.
    static std::shared_ptr<Memory> Allocate(uint64_t size);
    static std::shared_ptr<Memory> Sparse(uint64_t size);

    Memory(std::byte* bytes, uint64_t size, Block<void()> release);
    ~Memory();

    ZRLGPUAddress Address() const { return m_address; }
    uint64_t Size() const { return m_size; }
    bool IsSparse() const { return !m_bytes; }

    // Null in a page that is not mapped. The bytes of sparse memory are contiguous only up to the end of a page.
    std::byte* At(uint64_t offset) const { return m_bytes ? m_bytes + offset : InPage(offset); }

    // A page that is not mapped reads zero and takes no write.
    void Read(uint64_t offset, void* bytes, uint64_t size) const;
    void Write(uint64_t offset, const void* bytes, uint64_t size);
    void Fill(uint64_t offset, uint8_t value, uint64_t size);

    // These belong to whoever holds the executor.
    std::span<Page> Pages() { return m_pages; }
    AccessHistory& History() { return m_history; }

private:
    std::byte* InPage(uint64_t offset) const;
    void ForEachPiece(uint64_t offset, uint64_t size, auto visit) const;

    std::byte* const m_bytes;
    const uint64_t m_size;
    const ZRLGPUAddress m_address;
    const Block<void()> m_release;
    std::vector<Page> m_pages;
    AccessHistory m_history;
};

uint64_t AllocatedBytes();

// The part of a Memory that one buffer, texture or heap has. Views share the allocation of what they view.
struct Allocation {
    const char* kind;
    std::shared_ptr<Memory> memory;
    uint64_t offset = 0, size = 0;
    std::shared_ptr<const Allocation> heap;
    ZRLBarrierScope scope = ZRLBarrierScope::Buffers;
    bool tracked = false;
    std::atomic<bool> alwaysResident = false, freed = false;
    Label label;

    ZRLGPUAddress Address() const { return memory->Address() + offset; }
    std::byte* At(uint64_t at) const { return memory->At(offset + at); }
    void Read(uint64_t at, void* bytes, uint64_t count) const { memory->Read(offset + at, bytes, count); }
    void Write(uint64_t at, const void* bytes, uint64_t count) const { memory->Write(offset + at, bytes, count); }
    std::string Describe() const;
};

// Only buffers and acceleration structures can be reached by address.
void RegisterBuffer(std::shared_ptr<Allocation>);
void UnregisterBuffer(const Allocation&);

struct BufferLookup {
    std::shared_ptr<Allocation> buffer;
    ReportKind failure = ReportKind::OutOfBounds; // why there is none
};

// Of the buffers that hold the bytes, the one that reaches furthest. Those that are `preferred` come first.
BufferLookup FindBuffer(ZRLGPUAddress, uint64_t size, const std::function<bool(const Allocation&)>& preferred);

} // namespace reference::gpu
