#pragma once

// What the functions of the record-and-replay layer's own library read and write, and at which indices.

#include "zirel/types.h"

#include <array>
#include <string_view>

namespace jrl_library {

// The bytes that newLibraryWithData knows the library by.
inline constexpr std::string_view jrl_default_zirellib = "jrl_default.zirellib";

// Indices of function constants.
inline constexpr uint32_t kResolvePredicated = 27, kClearPredicated = 28;
inline constexpr uint32_t kSourceIsDepth = 29, kSourceIsUnsigned = 30, kSourceIsSigned = 31, kSourceIsFloat = 32;
inline constexpr uint32_t kResolveMode = 33;

enum ExecuteIndirectOptions : uint32_t {
    kEIUseIndirectCommandBuffer = 1,
    kEIDraw,
    kEIDrawMesh,
    kEIDispatch,
    kEIDrawMeshPatching,
    kEIHasVertexBuffer,
    kEIHasIndexBuffer,
    kEIHasIndexBufferPatching,
    kEIHasBuffer,
    kEIHasInlineConstants,
    kEIHasPipelineState,
    kEIHasArgumentBufferSnapshot,
    kEIHasArgumentBufferUpdate,
    kEIHasArgumentBufferBinding,
    kEIThreadsPerCommand, // a number; all the others are switches
};

enum class ResolveMode : uint32_t { Average, Minimum, Maximum };

// Fills, clears, resolves and the prepare pass find their arguments at buffer 0; a resolve its source at texture 0.
inline constexpr uint32_t kArgumentsIndex = 0, kResolveSourceIndex = 0;
inline constexpr uint32_t kThreadgroupWidth = 32;

// "fullscreenVertex" covers one layer with this many vertices, and the next layer with the next.
inline constexpr uint32_t kVerticesPerLayer = 6;

// "resetVisibilityBuffer" zeroes one 64-bit result for each vertex.
inline constexpr uint32_t kVisibilityBufferIndex = 0, kQueryListIndex = 1;

#pragma pack(push, 4)

struct Predicate {
    ZRLGPUAddress address = 0; // of a 64-bit value
    uint32_t skipsOnNonZero = 0;
};

struct ClearBufferArguments {
    static constexpr uint32_t kWordsPerThread = 4;

    uint64_t wordCount;
    ZRLGPUAddress destination;
    uint32_t value;
    Predicate predicate;
};

struct ClearTextureBufferArguments {
    std::array<uint32_t, 4> color;
    ZRLResourceID texture;
    uint32_t firstTexel;
    Predicate predicate;
};

struct ClearTextureArguments {
    std::array<uint32_t, 4> color;
    float depth;
    uint32_t stencil;
    Predicate predicate;
};

struct ResolveArguments {
    int32_t offsetX, offsetY; // from a destination pixel to its source
    Predicate predicate;
};

// One execute-indirect call, as the prepare pass sees it. That pass sets the first word of `step`, which is how many
// threads of the setup pass have a command to convert, and the length of `range`.
template <class StepArguments>
struct ExecuteIndirectPrepareEntry {
    ZRLGPUAddress count;
    Predicate predicate;
    uint32_t maxCommandCount;
    uint32_t threadsPerCommand;
    StepArguments step;
    ZRLIndirectCommandBufferExecutionRange range;
};
using RenderPrepareEntry = ExecuteIndirectPrepareEntry<ZRLDrawPrimitivesIndirectArguments>;
using ComputePrepareEntry = ExecuteIndirectPrepareEntry<ZRLDispatchThreadsIndirectArguments>;
static_assert(sizeof(RenderPrepareEntry) == 52 && sizeof(ComputePrepareEntry) == 60);

#pragma pack(pop)

enum class ArgumentType : uint16_t {
    Draw,
    DrawIndexed,
    DrawMesh,
    Dispatch,
    DispatchThreads,
    IndexBuffer,
    Buffer,
    InlineConstants,
    PipelineState,
    ArgumentBufferSnapshot,
    ArgumentBufferUpdate,
    ArgumentBufferBinding,
    Unknown,
};

constexpr bool IsCommand(ArgumentType type) {
    return type <= ArgumentType::DispatchThreads;
}

// The bytes of a command's own arguments.
constexpr uint32_t CommandSize(ArgumentType command) {
    switch (command) {
    case ArgumentType::Draw: return sizeof(ZRLDrawPrimitivesIndirectArguments);
    case ArgumentType::DrawIndexed: return sizeof(ZRLDrawIndexedPrimitivesIndirectArguments);
    case ArgumentType::DispatchThreads: return sizeof(ZRLDispatchThreadsIndirectArguments);
    default: return sizeof(ZRLDispatchThreadgroupsIndirectArguments);
    }
}

// A pipeline's resource ID is followed by its threadgroup sizes: one for a kernel, two for object and mesh functions.
constexpr uint32_t PipelineStateSize(ArgumentType command) {
    const uint32_t sizeCount = command == ArgumentType::DrawMesh ? 2 : command >= ArgumentType::Dispatch ? 1 : 0;
    return sizeof(ZRLResourceID) + sizeCount * 3 * sizeof(uint32_t);
}

// What an index-buffer argument holds, or its conversion function makes of it.
struct IndexBufferArguments {
    ZRLGPUAddress address;
    uint32_t length;
    uint32_t indexType; // a ZRLIndexType
};

// One argument of a signature. A word offset counts from the start of the converted command.
struct ExecuteIndirectArgumentDesc {
    ArgumentType type;
    uint8_t slot;       // that it binds or copies, or where its conversion function's parameters are bound
    uint8_t bindPoints; // bit n is kBindPointStages[n]
    uint16_t wordOffset;
    uint16_t size; // in words; in bytes for an index buffer
};
static_assert(sizeof(ExecuteIndirectArgumentDesc) == 8);

inline constexpr std::array kBindPointStages{ZRLStage::Vertex,   ZRLStage::Object, ZRLStage::Mesh,
                                             ZRLStage::Fragment, ZRLStage::Tile,   ZRLStage::Dispatch};

// The setup pass finds a header, a state block when it writes an indirect command buffer, and a function table when
// the signature has a conversion function.
inline constexpr uint32_t kHeaderIndex = 0, kStateIndex = 1, kFunctionTableIndex = 2;

struct ExecuteIndirectHeader {
    uint32_t stride, convertedStride;
    uint32_t argumentCount;
    uint32_t threadgroupMemorySlots;
    ZRLGPUAddress stepArguments;
    ZRLGPUAddress commands;           // the application's
    ZRLGPUAddress descriptors;        // an ExecuteIndirectArgumentDesc for each argument
    ZRLGPUAddress boundBuffers;       // an address for each bit of `bufferSlots`, in order
    ZRLGPUAddress threadgroupLengths; // 32 bits for each bit of `threadgroupMemorySlots`
    ZRLGPUAddress convertedCommands;
    std::array<uint32_t, kBindPointStages.size()> bufferSlots;
};

// What the commands of an indirect command buffer cannot inherit from their encoder.
struct ExecuteIndirectState {
    ZRLResourceID commandBuffer;
    ZRLGPUAddress indexBuffer;
    ZRLIndexType indexType;
    ZRLPrimitiveType primitiveType;
    std::array<uint32_t, 3> threadsPerThreadgroup; // of the kernel, or of the object stage
    std::array<uint32_t, 3> threadsPerMeshThreadgroup;
    uint32_t firstCommand;
};

} // namespace jrl_library
