#pragma once

// One run of a shader: its registers, its system values and its way to the resources that were bound.

#include "reference/converter/shader_definition.h"

namespace reference {
class ShaderContext;
struct ObjectOutput;
struct SampleRequest;
struct TexelAddress;
} // namespace reference

namespace converter {

struct ConvertedShader;
struct NodeRun;
struct RayState;

using Registers = std::array<Texel, Signature::kMaxElements>;

// Vertices, each with the registers of one signature, and the primitives made of them.
class PrimitiveList {
public:
    PrimitiveList() = default;
    PrimitiveList(uint32_t verticesPerPrimitive, uint32_t registersPerVertex)
        : m_verticesPerPrimitive(verticesPerPrimitive), m_registersPerVertex(registersPerVertex) {}

    uint32_t VerticesPerPrimitive() const { return m_verticesPerPrimitive; }
    uint32_t VertexCount() const { return m_vertexCount; }
    uint32_t PrimitiveCount() const { return static_cast<uint32_t>(m_primitiveIDs.size()); }
    uint32_t PrimitiveID(uint32_t primitive) const { return m_primitiveIDs[primitive]; }

    Texel* Vertex(uint32_t vertex) { return m_registers.data() + size_t(vertex) * m_registersPerVertex; }
    const Texel* Vertex(uint32_t vertex) const { return m_registers.data() + size_t(vertex) * m_registersPerVertex; }
    std::span<uint32_t> Primitive(uint32_t primitive) {
        return std::span(m_indices).subspan(primitive * m_verticesPerPrimitive, m_verticesPerPrimitive);
    }
    std::span<const uint32_t> Primitive(uint32_t primitive) const {
        return std::span(m_indices).subspan(primitive * m_verticesPerPrimitive, m_verticesPerPrimitive);
    }

    void AddVertex(const Texel* registers);
    void AddPrimitive(std::span<const uint32_t> vertices, uint32_t primitiveID);

    // Adds a vertex, and the primitive that it completes.
    void ExtendStrip(const Texel* registers, uint32_t primitiveID);
    void RestartStrip() { m_stripLength = 0; }

    // Makes room for that many, all zero, to be filled in any order.
    void Resize(uint32_t vertexCount, uint32_t primitiveCount);

private:
    uint32_t m_verticesPerPrimitive = 0, m_registersPerVertex = 0;
    uint32_t m_vertexCount = 0, m_stripLength = 0;
    std::vector<Texel> m_registers;
    std::vector<uint32_t> m_indices, m_primitiveIDs;
};

// The floats of the texel, with zero for each that is not a number.
Texel WithoutNaN(Texel);

struct Invocation {
    reference::ShaderContext& gpu;
    const ConvertedShader& shader;

    const Texel *inputs = nullptr, *ddx = nullptr, *ddy = nullptr;
    const Texel* arrayInputs = nullptr;
    uint32_t arrayStride = 0, arrayLength = 0;
    Texel* outputs = nullptr;

    uint32_t vertexID = 0, instanceID = 0, primitiveID = 0;
    uint32_t geometryInstanceID = 0, controlPointID = 0;
    uint32_t sampleIndex = 0, groupIndex = 0;
    bool isFrontFace = false;
    std::array<float, 3> domainLocation{};
    std::array<uint32_t, 3> dispatchThreadID{}, groupThreadID{}, groupID{};

    std::span<PrimitiveList> streams; // of a geometry shader; a mesh shader has one
    uint32_t emittedVertices = 0;
    std::span<std::byte> groupShared;
    std::span<const std::byte> payload;
    reference::ObjectOutput* meshDispatch = nullptr;
    uint64_t localRootArguments = 0; // a GPU address
    RayState* rays = nullptr;        // of a ray-tracing shader
    NodeRun* node = nullptr;         // of a node shader
    bool discarded = false;

    void EmitVertex(uint32_t stream);
    void SetMeshOutputCounts(uint32_t vertexCount, uint32_t primitiveCount);
    void DispatchMesh(const std::array<uint32_t, 3>& groups, std::span<const std::byte> payload);
    void GroupBarrier();

    // Reports a fault of the shader unless `index` is below `count`.
    bool CheckIndex(uint32_t index, uint32_t count, const char* what);
};

// An entry of a descriptor heap or an argument table.
struct Descriptor {
    uint64_t address = 0; // or a sampler's ID
    uint64_t texture = 0;
    uint64_t metadata = 0;
};

using AtomicUpdate = std::function<uint64_t(uint64_t)>;

// A resource as one invocation has found it through the buffers of its stage. What lies outside it reads zero and
// takes no write.
class BoundResource {
public:
    // Element `element` of the shader's declaration number `declaration`.
    BoundResource(Invocation&, uint32_t declaration, uint32_t element = 0);
    static BoundResource FromHeap(Invocation&, RegisterType, uint32_t index);

    uint64_t Address() const { return m_descriptor.address; }
    uint32_t ByteSize() const { return static_cast<uint32_t>(m_descriptor.metadata); }
    void ReadBytes(uint64_t offset, void* bytes, uint64_t size) const;
    void WriteBytes(uint64_t offset, const void* bytes, uint64_t size) const;
    uint64_t UpdateBytes(uint64_t offset, uint32_t size, const AtomicUpdate&) const;

    // Returns the value that the counter of an unordered-access view had before.
    uint32_t AddToCounter(int32_t) const;

    uint32_t ElementCount() const;
    Texel LoadElement(uint32_t index) const;
    void StoreElement(uint32_t index, const Texel&) const;
    uint64_t UpdateElement(uint32_t index, const AtomicUpdate&) const;

    struct Extent {
        uint32_t width, height, depth, slices, levels, samples;
    };
    Extent TextureExtent(uint32_t level) const;
    Texel LoadTexel(const reference::TexelAddress&) const;
    void StoreTexel(const reference::TexelAddress&, const Texel&) const;
    uint64_t UpdateTexel(const reference::TexelAddress&, const AtomicUpdate&) const;
    Texel Sample(const BoundResource& sampler, reference::SampleRequest, IRScalarType) const;

private:
    BoundResource(Invocation& invocation, const Descriptor& descriptor)
        : m_invocation(&invocation), m_descriptor(descriptor) {}

    uint64_t BytesWithin(uint64_t offset, uint64_t size) const;
    uint32_t TexelsPerElement() const;
    uint32_t Skew() const;
    reference::TexelAddress ElementAddress(uint32_t index, uint32_t component = 0) const;

    Invocation* m_invocation;
    Descriptor m_descriptor;
};

} // namespace converter
