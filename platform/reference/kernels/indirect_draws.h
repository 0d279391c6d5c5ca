#pragma once

// The commands that the helper kernels write into an indirect command buffer for the draws whose arguments a program's
// buffer holds. Whatever the command has of the encoder's state stays as the caller set it.

#include "reference/gpu/shader.h"

namespace reference {

inline void WriteDrawArguments(IndirectCommand& command, const ZRLDrawPrimitivesIndirectArguments& draw) {
    command.type = ZRLIndirectCommandType::Draw;
    command.count = draw.vertexCount;
    command.instanceCount = draw.instanceCount;
    command.vertexStart = draw.vertexStart;
    command.baseInstance = draw.baseInstance;
}

// The command names the first index to draw; without an index buffer it names none.
inline void WriteIndexedDrawArguments(IndirectCommand& command, const ZRLDrawIndexedPrimitivesIndirectArguments& draw,
                                      ZRLGPUAddress indexBuffer, ZRLIndexType indexType) {
    const uint64_t indexSize = indexType == ZRLIndexType::UInt16 ? sizeof(uint16_t) : sizeof(uint32_t);
    command.type = ZRLIndirectCommandType::DrawIndexed;
    command.count = draw.indexCount;
    command.instanceCount = draw.instanceCount;
    command.baseVertex = draw.baseVertex;
    command.baseInstance = draw.baseInstance;
    command.indexType = indexType;
    command.indexBuffer = indexBuffer ? indexBuffer + draw.indexStart * indexSize : 0;
}

} // namespace reference
