#pragma once

// What the functions of the device's helper library ("default") read and write, and at which indices.

#include "zirel/types.h"

#include <array>

namespace helper {

// Where a helper that exists for both kinds of pass finds its arguments: the first, the second, and so on.
inline constexpr uint32_t kFirstRenderIndex = 27, kFirstComputeIndex = 3;

} // namespace helper

// The values are those of D3D12_INDIRECT_ARGUMENT_TYPE.
enum class IndirectCommandType : uint8_t {
    Draw,
    DrawIndexed,
    Dispatch,
    VertexBufferView,
    IndexBufferView,
    Constant,
    ConstantBufferView,
    ShaderResourceView,
    UnorderedAccessView,
    DispatchRays,
    DispatchMesh,
};

// The bytes of an action's arguments in the application's buffer; 0 for what is no action.
constexpr uint32_t IndirectArgumentSize(IndirectCommandType type) {
    switch (type) {
    case IndirectCommandType::Draw: return sizeof(ZRLDrawPrimitivesIndirectArguments);
    case IndirectCommandType::DrawIndexed: return sizeof(ZRLDrawIndexedPrimitivesIndirectArguments);
    case IndirectCommandType::Dispatch:
    case IndirectCommandType::DispatchMesh: return sizeof(ZRLDispatchThreadgroupsIndirectArguments);
    case IndirectCommandType::DispatchRays: return 104;
    default: return 0;
    }
}

// One argument of a command signature.
struct CommandArgumentDesc {
    IndirectCommandType type;
    uint8_t constantCount = 0;
    uint16_t destination = 0; // a vertex-buffer slot, or a byte offset in the root-argument block
};
static_assert(sizeof(CommandArgumentDesc) == 4);

// Work is skipped when the 64-bit predicate is as named.
enum class PredicateOp : uint32_t { EqualZero, NotEqualZero };

struct PredicationParameters {
    ZRLGPUAddress predicate;
    PredicateOp operation;
};

// The buffer indices of converted shaders.
namespace binding {
inline constexpr uint32_t kResourceHeap = 0, kSamplerHeap = 1;
inline constexpr uint32_t kArguments = 2;
inline constexpr uint32_t kTessellationArguments = 3; // of the hull and domain shaders
inline constexpr uint32_t kDrawArguments = 4, kDrawUniforms = 5;
inline constexpr uint32_t kVertexBuffers = 6;
inline constexpr uint32_t kTessellatorTables = 7;
inline constexpr uint32_t kStreamOutputTargets = 8, kStreamOutputCounters = 9;
} // namespace binding

// An entry of the table at binding::kVertexBuffers.
struct VertexBufferEntry {
    ZRLGPUAddress address;
    uint32_t size, stride;
};

inline constexpr uint32_t kMaxStreamOutputTargets = 4;

struct StreamOutputTargets {
    std::array<ZRLGPUAddress, kMaxStreamOutputTargets> addresses, filledSizeAddresses;
    std::array<uint32_t, kMaxStreamOutputTargets> sizes;
};

// "copyStreamOutputCounters" fills these from the filled sizes; 0 where there is no address.
using StreamOutputCounters = std::array<uint32_t, kMaxStreamOutputTargets>;

enum class IndexBufferFormat : uint16_t { None, UInt16, UInt32 };

// What the generated object and mesh functions read of a draw.
struct DrawPrimitivesUniforms {
    IndexBufferFormat indexFormat{};
    ZRLPrimitiveType primitiveType{};
    uint8_t threadsPerPatch = 0;
    uint16_t meshThreads = 0;
    uint16_t verticesPerObjectThreadgroup = 0;
    uint16_t outputLimit = 0;
    uint16_t instanceCount = 0;
    uint16_t primitivesPerObjectThreadgroup = 0;
    uint16_t controlPointsPerPatch = 0;
    ZRLGPUAddress indexBufferAddress = 0;
};
static_assert(sizeof(DrawPrimitivesUniforms) == 24);

// The object threadgroups that an emulated draw of so many vertices takes for each instance.
constexpr uint32_t ObjectThreadgroupCount(uint32_t vertexCount, ZRLPrimitiveType primitive,
                                          uint32_t verticesPerThreadgroup) {
    const uint32_t overlap = primitive == ZRLPrimitiveType::TriangleStrip ? 2
                             : primitive == ZRLPrimitiveType::LineStrip   ? 1
                                                                          : 0;
    if (vertexCount <= overlap || verticesPerThreadgroup == 0)
        return 0;
    return (vertexCount - overlap - 1) / verticesPerThreadgroup + 1;
}

// The boolean function constants of "executeIndirectStep2Render" and "…Compute".
enum class ExecuteIndirectOptions : uint8_t {
    IndirectCommandBuffer = 1,
    MeshPipeline,
    Counted,
    Emulated,
    RootArguments,
    VertexBuffers,
    IndexBuffer,
};

namespace helper {

// "vertPassthrough" covers the layer at its first index with six vertices. "fragColorClearFloat", "…SInt", "…UInt",
// "fragDepthClear" and "fragStencilClear" write the value at theirs.
inline constexpr uint32_t kQuadVertexCount = 6;

// "bufferClear": the words, then their value. "texBufClearUint", "texBufClearFloat": this, and texture 0.
struct TextureBufferClear {
    uint32_t firstTexel;
    std::array<uint32_t, 4> value;
};

enum class ResolveMode : uint32_t { Average, Min, Max };

// "resolve", "resolveUint", "resolveSint", "resolveDepthToColor", "resolveDepth", "resolveStencil".
struct ResolveArguments {
    ZRLResourceID source;
    uint32_t destinationX, destinationY, sourceX, sourceY;
    ResolveMode mode;
    uint32_t reserved = 0;
};

// "resolveVisibilityQuery" sums each query's slices into its slice 0; "…WithCopy" also writes the destination.
inline constexpr uint32_t kQueryCountIndex = 3, kQuerySliceAddressesIndex = 4, kQueryRangesIndex = 5,
                          kQueryDestinationIndex = 6, kQueryIsBinaryIndex = 7;

// The default leaves slice 0 as it is.
struct QuerySliceRange {
    static constexpr uint16_t kNoSlices = 0xFFFF; // as the end: the result is 0

    uint16_t first = 0, end = 0;
};

// "CopyBufferToD24": the buffer, then its row pitch. "CopyD24ToBuffer": the same, and this texture. A texel of the
// buffer holds the depth in its low 24 bits.
inline constexpr uint32_t kD24TextureIndex = 3;

// "patchExecuteIndirectRender", "…Compute": PredicationParameters, then an array of these, one for each thread.
struct PatchEntry {
    ZRLGPUAddress source;
    alignas(8) IndirectCommandType type;
    alignas(8) uint32_t index; // zeroed unless below the number at countAddress
    ZRLGPUAddress countAddress;
    std::array<uint32_t, 6> patched;
};
static_assert(sizeof(PatchEntry) == 56);

// "convertDrawPrimitivesToDrawMeshes": DrawPrimitivesUniforms, the application's arguments, this, and the
// ZRLDispatchThreadgroupsIndirectArguments that it writes for each.
struct DrawConversion {
    uint32_t stride, count;
};

// "unrollExecuteIndirectCounter": a 32-bit count, then a word for each thread, which becomes 1 below the count, else 0.

// "executeIndirectStep1Render", "…Compute": an array of these, one for each ExecuteIndirect call, in which it lowers
// the count of step 2 and the length of the range to the number of commands that run. "…WithThreadsRemap…" then takes
// the indices of the entries to work on.
struct ExecuteIndirectStep1Entry {
    ZRLGPUAddress countAddress;
    ZRLGPUAddress predication; // PredicationParameters
    uint32_t maxCommandCount;
    ZRLDrawPrimitivesIndirectArguments step2;
    uint32_t reserved = 0;
    ZRLIndirectCommandBufferExecutionRange range;
};
static_assert(sizeof(ExecuteIndirectStep1Entry) == 48);

// "executeIndirectStep2Render", "…Compute" convert one command in each thread. They take this, then for an indirect
// command buffer ExecuteIndirectState, then for an emulated pipeline ExecuteIndirectGeometry.
struct ExecuteIndirectStep2Args {
    IndirectCommandType action;
    uint32_t sourceStride;
    ZRLGPUAddress source;
    ZRLGPUAddress countAddress;
    ZRLGPUAddress converted; // the CommandArgumentDescs, then the converted commands
    uint32_t rootArgumentSize;
    uint16_t argumentCount; // 0 when the action is all there is
    uint16_t vertexBufferCount;
};
static_assert(sizeof(ExecuteIndirectStep2Args) == 40);

// What is bound when the commands run. The encoder fills it in later, but before it commits.
struct ExecuteIndirectState {
    ZRLResourceID commandBuffer;
    ZRLGPUAddress rootArguments, resourceHeap, samplerHeap, vertexBuffers, indexBuffer;
    std::array<uint32_t, 3> threadsPerThreadgroup; // of the kernel or of the object stage
    IndexBufferFormat indexFormat;
    ZRLPrimitiveType primitiveType;
    std::array<uint32_t, 3> threadsPerMeshThreadgroup;
    uint32_t firstCommand;
};
static_assert(sizeof(ExecuteIndirectState) == 80);

struct ExecuteIndirectGeometry {
    DrawPrimitivesUniforms uniforms;
    ZRLGPUAddress tessellatorTables;
    uint32_t objectThreadgroupMemoryLength;
};

// What an emulated draw has in place of its action's arguments. The encoder writes the last two fields.
struct ConvertedMeshDraw {
    ZRLDispatchThreadgroupsIndirectArguments grid;
    uint32_t verticesPerObjectThreadgroup, primitiveType;
};

// Where the pieces of a converted command lie. Outside an indirect command buffer it begins with the action's
// arguments, and the encoder has filled the rest with what is bound: step 2 writes only what the signature changes.
struct ConvertedCommandLayout {
    // `ownUniforms`: an emulated draw with an index buffer of its own needs DrawPrimitivesUniforms of its own.
    constexpr ConvertedCommandLayout(const ExecuteIndirectStep2Args& args, bool indirectCommandBuffer, bool ownUniforms)
        : first(args.argumentCount * sizeof(CommandArgumentDesc)),
          rootArguments(indirectCommandBuffer ? 0 : sizeof(ZRLDrawIndexedPrimitivesIndirectArguments)),
          vertexBuffers(rootArguments + args.rootArgumentSize),
          uniforms(vertexBuffers + args.vertexBufferCount * sizeof(VertexBufferEntry)),
          stride(uniforms + (ownUniforms ? sizeof(DrawPrimitivesUniforms) : 0)) {}

    constexpr uint64_t OffsetOf(uint64_t command) const { return first + command * stride; }

    uint32_t first, rootArguments, vertexBuffers, uniforms, stride;
};

} // namespace helper
