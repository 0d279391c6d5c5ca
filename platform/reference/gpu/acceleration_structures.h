#pragma once

// The acceleration-structure object, and the commands that fill one. Both generations end in the same commands.

#include "reference/gpu/hierarchy.h"
#include "reference/gpu/recording.h"

namespace reference::gpu {

struct NamedStructure final : Named {
    explicit NamedStructure(std::shared_ptr<Allocation> storage) : storage(std::move(storage)) {}
    const std::shared_ptr<Allocation> storage;
};

// The bytes that the hierarchy leaves free can be reached by address, like those of a buffer.
class AccelerationStructure final : public StorageOwner<ZRLAccelerationStructure> {
public:
    AccelerationStructure(std::shared_ptr<Allocation>, Heap&);
    ~AccelerationStructure() override;

    ZRLResourceOptions resourceOptions() const override { return m_heap->resourceOptions(); }
    ZRLHeap* heap() const override { return m_heap.Get(); }
    uint64_t heapOffset() const override { return Storage()->offset; }
    uint64_t size() const override { return allocatedSize(); }
    ZRLResourceID gpuResourceID() const override { return m_name.ID(); }

private:
    const Ref<Heap> m_heap;
    const Name m_name{std::make_shared<NamedStructure>(Storage())};
};

// The storage of the structure that has this ID; null, after a report, when none has.
std::shared_ptr<Allocation> FindStructure(Execution&, ZRLResourceID);

ZRLAccelerationStructureSizes SizesOf(const ZRLAccelerationStructureDescriptor&);
ZRLAccelerationStructureSizes SizesOf(const ZRL4AccelerationStructureDescriptor&);

// Names the memory of the older generation to the pass, and gives it as the newer generation would.
ZRL4BufferRange RangeOf(PassRecorder&, const ZRLBufferAndOffset&);
ZRL4AccelerationStructureDescriptor WithRanges(PassRecorder&, const ZRLAccelerationStructureDescriptor&);

void RecordBuild(PassRecorder&, ZRLAccelerationStructure*, ZRL4AccelerationStructureDescriptor,
                 ZRL4BufferRange scratch);
void RecordRefit(PassRecorder&, ZRLAccelerationStructure* source, ZRL4AccelerationStructureDescriptor,
                 ZRLAccelerationStructure* destination, ZRL4BufferRange scratch);
void RecordCopy(PassRecorder&, ZRLAccelerationStructure* source, ZRLAccelerationStructure* destination, bool compact);
void RecordCompactedSize(PassRecorder&, ZRLAccelerationStructure*, ZRLGPUAddress, ZRLSizeDataType);

} // namespace reference::gpu
