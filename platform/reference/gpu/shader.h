#pragma once

// What a function of the reference GPU is: a C++ callable that reaches memory only through the context it is given.
// The built-in kernels and the converter's generated functions are both written against this header.

#include "reference/gpu/ray.h"
#include "reference/gpu/texel.h"
#include "zirel/pipelines.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace reference {

using Float2 = std::array<float, 2>;
using Float3 = std::array<float, 3>;
using Int3 = std::array<int32_t, 3>;
using UInt3 = std::array<uint32_t, 3>;

// Relative to the view. A texture buffer uses x alone.
struct TexelAddress {
    uint32_t x = 0, y = 0, z = 0;
    uint32_t slice = 0, level = 0, sample = 0;
};

struct SampleRequest {
    Float3 coordinates{}; // a direction for cubes
    uint32_t slice = 0;
    std::optional<float> level; // taken from the gradients when not given
    Float3 ddx{}, ddy{};
    float bias = 0, minLevel = 0;
    Int3 offset{};
    std::optional<float> compareTo;
};

// One entry of a stage's buffer table. Inline bytes have an address too. An empty entry has address 0.
struct BufferBinding {
    ZRLGPUAddress address = 0;
    uint64_t size = 0; // up to the end of the buffer or the inline bytes
};

struct BoundBuffer {
    ZRLStage stage;
    uint32_t index;
    ZRLGPUAddress address;
};

// One command of an indirect command buffer, as a shader writes it. The default is a command that does nothing.
struct IndirectCommand {
    std::optional<ZRLIndirectCommandType> type;
    std::vector<BoundBuffer> buffers;
    ZRLResourceID pipeline = 0; // of a dispatch that does not inherit the encoder's

    ZRLPrimitiveType primitive{};
    uint32_t count = 0, instanceCount = 0, vertexStart = 0, baseInstance = 0;
    int32_t baseVertex = 0;
    ZRLIndexType indexType{};
    ZRLGPUAddress indexBuffer = 0; // the first index to draw

    UInt3 grid{};                  // threadgroups, or threads for ConcurrentDispatchThreads
    UInt3 threadsPerThreadgroup{}; // of the kernel, or of the object stage
    UInt3 threadsPerMeshThreadgroup{};
    uint32_t objectThreadgroupMemoryLength = 0;
    bool barrier = false; // waits for the commands before it
};

struct LinkedFunction;

// The GPU as one stage of one draw or dispatch sees it. Every access is checked for bounds, residency and hazards:
// a bad one is reported, reads zero and writes nothing. No address needs alignment, except for atomics.
class ShaderContext {
public:
    virtual BufferBinding Buffer(uint32_t index) const = 0;
    virtual ZRLResourceID Resource(uint32_t bufferIndex) const = 0; // a resource that was bound in place of a buffer
    virtual ZRLResourceID Texture(uint32_t index) const = 0;
    virtual ZRLResourceID Sampler(uint32_t index) const = 0;

    virtual void Read(ZRLGPUAddress, void* bytes, uint64_t size) = 0;
    virtual void Write(ZRLGPUAddress, const void* bytes, uint64_t size) = 0;

    // The bytes from an address to the end of its buffer, or 0 where there is none. Not an access.
    virtual uint64_t BytesAfter(ZRLGPUAddress) const = 0;

    // Replaces a word of 4 or 8 bytes by update(old) and returns the old one. Atomics do not conflict with each other.
    virtual uint64_t Atomic(ZRLGPUAddress, uint32_t size, const std::function<uint64_t(uint64_t)>& update) = 0;

    // Texture 0, and a texel outside the view, read zero and take no write; neither is an error.
    virtual const ZRLTextureDescriptor* Describe(ZRLResourceID texture) const = 0;
    virtual Texel LoadTexel(ZRLResourceID texture, const TexelAddress&) = 0;
    virtual void StoreTexel(ZRLResourceID texture, const TexelAddress&, const Texel&) = 0;
    virtual uint64_t AtomicTexel(ZRLResourceID texture, const TexelAddress&,
                                 const std::function<uint64_t(uint64_t)>& update) = 0;
    virtual Texel Sample(ZRLResourceID texture, ZRLResourceID sampler, const SampleRequest&) = 0;
    virtual Texel Sample(ZRLResourceID texture, const ZRLSamplerDescriptor&, const SampleRequest&) = 0;

    virtual void WriteIndirectCommand(ZRLResourceID commandBuffer, uint32_t index, const IndirectCommand&) = 0;

    // Shows the visitor what the ray meets in a structure of instances. Structure 0 is empty.
    virtual void TraverseRay(ZRLResourceID instanceStructure, const Ray&, const RayVisitor&) = 0;

    // Whether the ID, which may be anything, names the acceleration structure at the first place for one from this
    // address on. Not an access.
    virtual bool StructureFollows(ZRLResourceID, ZRLGPUAddress) const = 0;

    // The function constants of the stage's own function, and the functions that were linked to the stage.
    virtual const ZRLFunctionConstantValues& Constants() const = 0;
    virtual std::span<const LinkedFunction> LinkedFunctions() const = 0;
    virtual const LinkedFunction* TableFunction(ZRLResourceID functionTable, uint32_t index) = 0;
    virtual const LinkedFunction* HandleFunction(ZRLResourceID functionHandle) = 0;

    // Memory that the threads of the running threadgroup share, and the barrier at which they meet.
    virtual std::span<std::byte> ThreadgroupMemory(uint32_t index) = 0;
    virtual void ThreadgroupBarrier() = 0;

    // Reports a fault of the shader as the GPU's validation would.
    virtual void Fail(std::string_view message) = 0;

    template <class T>
    T Load(ZRLGPUAddress address) {
        T value{};
        Read(address, &value, sizeof value);
        return value;
    }
    template <class T>
    void Store(ZRLGPUAddress address, const T& value) {
        Write(address, &value, sizeof value);
    }

    // Element `element` of the array of T that is bound at `index`.
    template <class T>
    T Argument(uint32_t index, uint64_t element = 0) {
        return Load<T>(Buffer(index).address + element * sizeof(T));
    }

    template <class T>
    T Constant(const ZRLFunctionConstantValues::Key& key, T fallback = {}) const {
        const auto found = Constants().values().find(key);
        return found == Constants().values().end() ? fallback
                                                   : std::visit([](auto value) { return T(value); }, found->second);
    }

protected:
    ~ShaderContext() = default;
};

inline constexpr uint32_t kMaxVaryings = 32;
inline constexpr uint32_t kMaxClipDistances = 8;

struct VertexInput {
    uint32_t vertexID;   // includes baseVertex
    uint32_t instanceID; // includes baseInstance
    uint32_t baseVertex; // the start vertex of a draw without indices
    uint32_t baseInstance;
};

// The first vertex of a primitive gives its flat varyings, layer and viewport.
struct VertexOutput {
    Float4 position{};
    uint32_t varyingCount = 0;
    std::array<Float4, kMaxVaryings> varyings{};
    uint32_t flatMask = 0, noPerspectiveMask = 0; // one bit for each varying
    uint32_t clipDistanceCount = 0;
    std::array<float, kMaxClipDistances> clipDistances{};
    uint32_t layer = 0, viewport = 0;
    std::span<const uint64_t> varyingNames; // handed to the fragment function as they are; they must outlive the draw
};

struct FragmentInput {
    Float4 position; // the pixel's centre or sample, depth, and 1/w
    std::span<const Float4> varyings, ddx, ddy;
    uint32_t primitiveID, layer, viewport, sampleIndex, coverage;
    bool frontFacing;
    std::span<const uint64_t> varyingNames; // of the primitive's first vertex
};

struct FragmentOutput {
    std::array<Texel, kZRLMaxColorAttachments> colors{};
    uint32_t writtenColors = 0; // one bit for each: an attachment that was given no colour keeps its own
    Float4 secondColor{};       // for dual-source blending
    std::optional<float> depth;
    std::optional<uint32_t> stencil;
    uint32_t sampleMask = ~0u;
    bool discard = false;

    void SetColor(uint32_t index, const Texel& color) {
        colors[index] = color;
        writtenColors |= 1u << index;
    }
};

struct ThreadInput {
    UInt3 positionInGrid, positionInThreadgroup, threadgroupPosition;
    UInt3 threadsPerThreadgroup, threadgroupsPerGrid;
    uint32_t indexInThreadgroup;
};

// Object and mesh functions are called once for each threadgroup and stand for all its threads.
struct ThreadgroupInput {
    UInt3 threadgroupPosition, threadsPerThreadgroup, threadgroupsPerGrid;
};

struct ObjectOutput {
    std::vector<std::byte> payload;
    UInt3 meshThreadgroups{};
};

struct MeshOutput {
    ZRLPrimitiveTopologyClass topology = ZRLPrimitiveTopologyClass::Triangle;
    std::vector<VertexOutput> vertices;
    std::vector<uint32_t> indices;      // one, two or three for each primitive
    std::vector<uint32_t> primitiveIDs; // one for each primitive, or none to count from 0
};

using VertexFunction = std::function<void(ShaderContext&, const VertexInput&, VertexOutput&)>;
using FragmentFunction = std::function<void(ShaderContext&, const FragmentInput&, FragmentOutput&)>;
using KernelFunction = std::function<void(ShaderContext&, const ThreadInput&)>;
using ObjectFunction = std::function<void(ShaderContext&, const ThreadgroupInput&, ObjectOutput&)>;
using MeshFunction =
    std::function<void(ShaderContext&, const ThreadgroupInput&, std::span<const std::byte> payload, MeshOutput&)>;

// A function that only other functions call. They agree on a subclass; the GPU merely carries it.
class VisibleFunction {
public:
    virtual ~VisibleFunction() = default;
};

// One for an intersection function table, or to be called through its handle.
class IntersectionFunction : public VisibleFunction {};

// What such a table holds where triangles are to be taken as they are.
class OpaqueTriangleFunction final : public IntersectionFunction {};

struct FunctionDefinition {
    std::string name;
    std::variant<VertexFunction, FragmentFunction, KernelFunction, ObjectFunction, MeshFunction,
                 std::shared_ptr<const VisibleFunction>>
        body;
    bool usesThreadgroupBarriers = false; // its threads then run as coroutines
    uint32_t threadgroupMemoryLength = 0; // at index 0, unless the encoder gives more
    bool runsPerSample = false, earlyFragmentTests = false;
};

struct LinkedFunction {
    std::shared_ptr<const FunctionDefinition> definition;
    ZRLFunctionConstantValues constants;

    template <class T>
    const T* As() const {
        const auto* visible = std::get_if<std::shared_ptr<const VisibleFunction>>(&definition->body);
        return visible ? dynamic_cast<const T*>(visible->get()) : nullptr;
    }
};

// The bytes of a library begin with a tag and a NUL. The loader of that tag makes the functions out of the rest,
// or answers nothing, having filled in the error.
using LibraryLoader =
    std::function<std::optional<std::vector<FunctionDefinition>>(std::span<const std::byte>, PKError&)>;
void RegisterLibraryLoader(std::string_view tag, LibraryLoader);

// Adds functions to a library that the platform ships: the one that newLibraryWithFile finds under "<name>.zirellib"
// in any folder, and newLibraryWithData under the bytes of that file name. May be called during static initialisation.
void RegisterBuiltInFunctions(std::string_view library, std::vector<FunctionDefinition>);

// A library of the given functions, for a program that talks to the GPU directly.
Ref<ZRLLibrary> MakeLibrary(std::vector<FunctionDefinition>);

} // namespace reference
