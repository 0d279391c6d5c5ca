// Builds, refits, copies and size queries of acceleration structures. They go into an encoder of their own type and
// declare no accesses: the barriers and uses that the program records order them against other work.

#include "Submodules/JRL/runtime/jrl_command_list.h"

namespace jrl {

// The command keeps a bare pointer to a copy of the descriptor, so the caller's own object may
// change or go away once this returns.
void JRLCommandList::BuildAccelerationStructure(ZRLAccelerationStructure* structure,
                                                const ZRL4AccelerationStructureDescriptor& descriptor,
                                                ZRL4BufferRange scratch) {
    // Each copy is a heap object of its own, so the pointer held by a command stays good when
    // m_descriptorCopies grows. The reference itself should not be used after another entry is
    // added.
    const auto& copy =
        m_descriptorCopies.emplace_back(std::make_unique<ZRL4AccelerationStructureDescriptor>(descriptor));
    AcquireEncoder(JRLEncoderType::AccelerationStructure)
        .Append<BuildAccelerationStructureCommand>(structure, copy.get(), scratch);
}

// A refit stores its own descriptor copy, even when a build has just stored an equal one.
void JRLCommandList::RefitAccelerationStructure(ZRLAccelerationStructure* source,
                                                const ZRL4AccelerationStructureDescriptor& descriptor,
                                                ZRLAccelerationStructure* destination, ZRL4BufferRange scratch,
                                                ZRLAccelerationStructureRefitOptions options) {
    const auto& copy =
        m_descriptorCopies.emplace_back(std::make_unique<ZRL4AccelerationStructureDescriptor>(descriptor));
    AcquireEncoder(JRLEncoderType::AccelerationStructure)
        .Append<RefitAccelerationStructureCommand>(source, copy.get(), destination, scratch, options);
}

void JRLCommandList::CopyAccelerationStructure(ZRLAccelerationStructure* source, ZRLAccelerationStructure* destination,
                                               bool compact) {
    AcquireEncoder(JRLEncoderType::AccelerationStructure)
        .Append<CopyAccelerationStructureCommand>(source, destination, compact);
}

// The destination is a plain GPU address that names no buffer, so nothing here tells the list
// which resource receives the size. The program has to order its reader with a barrier.
void JRLCommandList::WriteCompactedAccelerationStructureSize(ZRLAccelerationStructure* structure,
                                                             ZRLGPUAddress destination) {
    AcquireEncoder(JRLEncoderType::AccelerationStructure)
        .Append<WriteCompactedAccelerationStructureSizeCommand>(structure, destination);
}

} // namespace jrl
