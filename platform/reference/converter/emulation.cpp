/*
 * Splits an emulated draw into shares of vertices, carries each share through a byte payload from
 * the object stage to the mesh stage, and turns it there into primitives. DrawShare picks and
 * shades the vertices; WriteVertices or WritePatches then packs a header and registers, which
 * AssembleVertices or TessellatePatches must take back in exactly the same order. The resulting
 * Geometry goes through the geometry shader, if there is one, and ends in Finish, which streams
 * out before it rasterises. Primitive numbers and strip state are worked out by the object stage
 * and travel in the header, so that a mesh threadgroup needs nothing from its neighbours.
 */
#include "reference/converter/emulation.h"

#include "reference/converter/archive.h"
#include "reference/converter/stream_out.h"
#include "reference/converter/tessellator.h"

#include <algorithm>
#include <numeric>

namespace converter {
namespace {

using namespace reference;

// Consecutive primitives start `vertices - overlap` vertices apart: 1 for a triangle strip {3, 2},
// 3 for a triangle list {3, 0}.
struct Topology {
    uint32_t vertices = 0;
    uint32_t overlap = 0; // the vertices that a primitive of a strip shares with the next
};

// By ZRLPrimitiveType.
constexpr Topology kTopologies[] = {{1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 2}, {4, 0}, {6, 0}, {4, 3}};

// A type outside the table gives zero vertices, which both stages test for before they divide or
// step by it.
Topology TopologyOf(ZRLPrimitiveType type) {
    return size_t(type) < std::size(kTopologies) ? kTopologies[size_t(type)] : Topology{};
}

// Followed by the registers of each vertex and, when there are cuts, a byte for each that tells whether it is one.
// With tessellation it is followed by the patches.
struct PayloadHeader {
    // The payload carries the address and not a copy, so the signature must outlive the mesh
    // threadgroup that reads it.
    const Signature* signature; // of the vertices or control points
    uint32_t count;             // of vertices or patches
    // Counted from the start of the instance, since each share starts numbering where the shares
    // before it stop.
    uint32_t firstPrimitiveID;
    // Its parity decides the winding of the first triangle. After a cut it counts from that cut
    // and not from the start of the draw.
    uint32_t stripLength; // before the first vertex
    // Set for the first share of the first instance alone, and handed on to stream output.
    uint32_t isFirstThreadgroup, hasCuts, reserved;
};
static_assert(sizeof(PayloadHeader) == kPayloadHeaderSize);

// The vertices of one object threadgroup.
class DrawShare {
public:
    // Takes the share's own vertices and the overlap after them, so that strips continue across
    // threadgroups. With 30 vertices a share and a triangle strip, group 1 reads 30 to 61 and
    // makes the triangles that start at 30 to 59; group 2 goes on at 60.
    DrawShare(ShaderContext& gpu, const ConvertedShader& shader, const UInt3& group)
        : m_gpu(gpu),
          m_shader(shader),
          m_uniforms(gpu.Argument<DrawPrimitivesUniforms>(binding::kDrawUniforms)),
          m_topology(shader.options.tessellation ? Topology{m_uniforms.controlPointsPerPatch}
                                                 : TopologyOf(m_uniforms.primitiveType)),
          m_instance(group[1]) {
        // Both kinds of draw end up in the indexed form. Without indices the first vertex becomes
        // the base vertex, so the positions in the share can stand in for indices.
        if (IsIndexed()) {
            m_draw = gpu.Argument<ZRLDrawIndexedPrimitivesIndirectArguments>(binding::kDrawArguments);
        } else {
            const auto draw = gpu.Argument<ZRLDrawPrimitivesIndirectArguments>(binding::kDrawArguments);
            m_draw = {draw.vertexCount, draw.instanceCount, 0, int32_t(draw.vertexStart), draw.baseInstance};
        }
        const uint64_t share = m_uniforms.verticesPerObjectThreadgroup;
        // The product is taken in 64 bits so that it cannot wrap, then held to the draw. Of 100
        // vertices in shares of 30, group 4 would start at 120; it gets the empty range from 100
        // to 100.
        m_first = uint32_t(std::min<uint64_t>(group[0] * share, m_draw.indexCount));
        const auto end = uint32_t(std::min<uint64_t>(m_first + share + m_topology.overlap, m_draw.indexCount));
        m_indices = ReadIndices(m_first, end);
    }

    uint32_t VertexCount() const { return static_cast<uint32_t>(m_indices.size()); }
    uint32_t VerticesPerPrimitive() const { return m_topology.vertices; }
    // Lists and patches have no overlap, so the cut value is an ordinary index to them.
    bool HasCuts() const {
        return IsIndexed() && m_topology.overlap != 0 && m_shader.options.stripCut != IRStripCutIndex::Disabled;
    }
    bool IsCut(uint32_t vertex) const { return HasCuts() && m_indices[vertex] == CutIndex(); }

    // The sum wraps as unsigned, which makes a negative base vertex work: index 5 with a base of
    // -2 gives 3. Must not be called for a cut, whose index names no vertex.
    void Shade(uint32_t vertex, Texel* outputs) const {
        const auto base = static_cast<uint32_t>(m_draw.baseVertex);
        RunVertexShader(m_gpu, m_shader,
                        {m_indices[vertex] + base, m_instance + m_draw.baseInstance, base, m_draw.baseInstance},
                        outputs);
    }

    // The topology must have vertices, or this divides by zero. For a list or patches the share
    // has to be a multiple of the primitive's size: with 30 vertices a share, group 2 of a
    // triangle list starts at vertex 60 and primitive 20.
    PayloadHeader Header(const Signature& signature, uint32_t count) const {
        PayloadHeader header{&signature,
                             count,
                             m_first / (m_topology.vertices - m_topology.overlap),
                             m_first,
                             m_first == 0 && m_instance == 0,
                             HasCuts()};
        // Cuts make both the primitive number and the strip length depend on the indices
        // themselves, so the values above are replaced.
        if (HasCuts())
            CountAcrossCuts(header);
        return header;
    }

private:
    bool IsIndexed() const { return m_uniforms.indexFormat != IndexBufferFormat::None; }
    uint32_t IndexSize() const { return m_uniforms.indexFormat == IndexBufferFormat::UInt16 ? 2 : 4; }
    // The index that the shader was made to cut at, whatever the size of the bound indices.
    uint32_t CutIndex() const {
        // Indices are compared after widening to 32 bits. A 16-bit 0xFFFF therefore does not match
        // the 32-bit cut, while a 32-bit index of 65535 does match the 16-bit one.
        return m_shader.options.stripCut == IRStripCutIndex::Index16 ? UINT16_MAX : UINT32_MAX;
    }

    // An index beyond the end of the buffer is zero.
    std::vector<uint32_t> ReadIndices(uint32_t first, uint32_t end) const {
        std::vector<uint32_t> indices(end - first);
        if (!IsIndexed()) {
            std::iota(indices.begin(), indices.end(), first);
            return indices;
        }
        // Widened before the sum and the product, so that a large start index cannot wrap back
        // into the buffer.
        const uint64_t offset = (uint64_t(m_draw.indexStart) + first) * IndexSize();
        // A null address counts as an empty buffer, which makes every index zero.
        const uint64_t available = m_uniforms.indexBufferAddress ? m_gpu.BytesAfter(m_uniforms.indexBufferAddress) : 0;
        std::vector<std::byte> bytes(indices.size() * IndexSize());
        // Reads what the buffer still holds and leaves the rest of the zeroed bytes alone. Six
        // 16-bit indices with 8 bytes left come out as four real ones and two zeros.
        if (offset < available && !bytes.empty())
            m_gpu.Read(m_uniforms.indexBufferAddress + offset, bytes.data(),
                       std::min<uint64_t>(bytes.size(), available - offset));
        // Copies into the low bytes of a zeroed value, which extends 16-bit indices with zeros.
        for (size_t i = 0; i < indices.size(); ++i)
            std::memcpy(&indices[i], &bytes[i * IndexSize()], IndexSize());
        return indices;
    }

    // Only the indices before this share tell how many primitives they made and where in a strip it begins.
    void CountAcrossCuts(PayloadHeader& header) const {
        // Reads on into the overlap because primitives that start before this share end there. In
        // an uncut triangle strip with m_first at 30, positions 0 to 31 are read and those from 2
        // on each complete a triangle, which gives 30 earlier primitives.
        const std::vector indices = ReadIndices(0, m_first + std::min(m_topology.overlap, VertexCount()));
        header.firstPrimitiveID = 0;
        for (uint32_t position = 0, length = 0; position < indices.size(); ++position) {
            // Taken before this vertex is counted, so it is the length of the strip that leads up
            // to the share. An empty share may not get here, but has no vertex to apply it to.
            if (position == m_first)
                header.stripLength = length;
            length = indices[position] == CutIndex() ? 0 : length + 1;
            // Each vertex that finds enough others behind it in its strip completes one primitive.
            // A cut resets the length but not the number, so primitive IDs run on across strips.
            header.firstPrimitiveID += length >= m_topology.vertices;
        }
    }

    ShaderContext& m_gpu;
    const ConvertedShader& m_shader;
    DrawPrimitivesUniforms m_uniforms;
    Topology m_topology;
    // The position in the draw at which the share starts, not an index value. The instance is
    // likewise counted before the base instance is added.
    uint32_t m_instance, m_first;
    ZRLDrawIndexedPrimitivesIndirectArguments m_draw;
    // Kept without the base vertex, since the cut is recognised by the raw index.
    std::vector<uint32_t> m_indices;
};

// Takes a stage's inputs, by their semantics, from the outputs of the stage before.
class StageLink {
public:
    // Resolves the semantics once, so that each vertex costs just a copy by position. An input
    // without a source keeps its place in the list; otherwise the inputs after it would move to
    // the wrong registers.
    StageLink(ShaderContext& gpu, const Signature& outputs, const Signature& inputs) {
        for (const Element& input : inputs.elements) {
            m_sources.push_back(outputs.Find(input.key));
            if (!m_sources.back())
                gpu.Fail("A shader reads " + input.name + ", which the stage before it does not write");
        }
    }

    void Clear() {
        m_registers.clear();
        m_count = 0;
    }
    // Appends one vertex in the order of the inputs, with zero for an input that has no source.
    void Add(const Texel* outputs) {
        for (const std::optional<uint32_t>& source : m_sources)
            m_registers.push_back(source ? outputs[*source] : Texel{});
        ++m_count;
    }

    const Texel* Inputs() const { return m_registers.data(); }
    // Input i of vertex v lies at v * arrayStride + i. The invocation gets a pointer into this
    // link's storage, so call this after the last Add; another Add or Clear makes the pointer
    // stale.
    void GiveAsArrays(Invocation& invocation) const {
        invocation.arrayInputs = m_registers.data();
        invocation.arrayStride = static_cast<uint32_t>(m_sources.size());
        invocation.arrayLength = m_count;
    }

private:
    std::vector<std::optional<uint32_t>> m_sources;
    std::vector<Texel> m_registers;
    uint32_t m_count = 0;
};

// Writes just the registers that the signature uses. Nothing in the payload marks where they end,
// so Get must be given the same signature.
void Put(ByteWriter& payload, const Registers& registers, const Signature& signature) {
    payload.Append(std::as_bytes(std::span(registers).first(signature.Count())));
}

Registers Get(ByteReader& payload, const Signature& signature) {
    Registers registers;
    std::ranges::copy(payload.Take(signature.ByteSize()), std::as_writable_bytes(std::span(registers)).begin());
    return registers;
}

// Null is still returned after the failure is reported, so callers have to test for it.
template <class Function>
const LinkedFunction* RequireLinked(ShaderContext& gpu, std::string_view name) {
    const LinkedFunction* linked = FindLinked<Function>(gpu);
    if (!linked)
        gpu.Fail(std::string(name) + " is not linked to the stage that calls it");
    return linked;
}

// A constant of another type counts as absent.
template <class T>
std::optional<T> ConstantOf(const ZRLFunctionConstantValues& constants, const char* name) {
    const auto found = constants.values().find(std::string(name));
    const T* value = found == constants.values().end() ? nullptr : std::get_if<T>(&found->second);
    return value ? std::optional(*value) : std::nullopt;
}

// A missing constant fails as well, since an empty optional equals no number.
void CheckVertexSize(ShaderContext& gpu, const ZRLFunctionConstantValues& constants, const Signature& vertex) {
    if (ConstantOf<int32_t>(constants, kIRVertexOutputSizeConstant) != int32_t(vertex.ByteSize()))
        gpu.Fail(std::string(kIRVertexOutputSizeConstant) + " is not the size of the vertex shader's outputs");
}

// The cut bytes come after all the registers and exist only if the header's hasCuts is set.
void WriteVertices(const DrawShare& share, const Signature& signature, ByteWriter& payload) {
    payload.AppendImage(share.Header(signature, share.VertexCount()));
    for (uint32_t vertex = 0; vertex < share.VertexCount(); ++vertex) {
        Registers outputs;
        // A cut is not shaded but still takes up registers, which keeps vertex numbers equal to
        // positions in the share.
        if (!share.IsCut(vertex))
            share.Shade(vertex, outputs.data());
        Put(payload, outputs, signature);
    }
    for (uint32_t vertex = 0; share.HasCuts() && vertex < share.VertexCount(); ++vertex)
        payload(share.IsCut(vertex));
}

// Leaves for each patch the hull shader's control points and then its patch constants. The header
// therefore counts patches and names the hull shader's signature, not the vertex shader's.
void WritePatches(ShaderContext& gpu, const DrawShare& share, const Signature& vertexOutputs,
                  const ConvertedShader& hull, ByteWriter& payload) {
    const ShaderDefinition& definition = *hull.definition;
    const uint32_t controlPoints = share.VerticesPerPrimitive();
    // The division drops an incomplete patch at the end: 10 vertices make three patches of 3
    // control points.
    const PayloadHeader header = share.Header(definition.main.outputs, share.VertexCount() / controlPoints);
    payload.AppendImage(header);

    // The hull shader's two programs may read different vertex outputs, so each has its own link,
    // filled from the same shaded vertex.
    StageLink pointInputs(gpu, vertexOutputs, definition.main.arrayInputs);
    StageLink patchInputs(gpu, vertexOutputs, definition.patchConstants.arrayInputs);
    for (uint32_t patch = 0; patch < header.count; ++patch) {
        pointInputs.Clear();
        patchInputs.Clear();
        for (uint32_t point = 0; point < controlPoints; ++point) {
            Registers vertex;
            share.Shade(patch * controlPoints + point, vertex.data());
            pointInputs.Add(vertex.data());
            patchInputs.Add(vertex.data());
        }

        const auto run = [&](const Program& program, const StageLink& inputs, uint32_t point) {
            Registers outputs;
            Invocation invocation{.gpu = gpu,
                                  .shader = hull,
                                  .outputs = outputs.data(),
                                  .primitiveID = header.firstPrimitiveID + patch,
                                  .controlPointID = point};
            inputs.GiveAsArrays(invocation);
            program.body(invocation);
            Put(payload, outputs, program.outputs);
        };
        for (uint32_t point = 0; point < definition.hull.outputControlPoints; ++point)
            run(definition.main, pointInputs, point);
        // Must stay behind the control points, as TessellatePatches reads them first.
        run(definition.patchConstants, patchInputs, 0);
    }
}

// What the mesh stage starts from, or has come to.
struct Geometry {
    // Describes the vertices in `primitives`: the vertex shader's outputs, or the domain shader's
    // after tessellation.
    const Signature* signature;
    PrimitiveList primitives;
    bool isFirstThreadgroup;
};

std::optional<Geometry> AssembleVertices(ShaderContext& gpu, std::span<const std::byte> bytes) {
    ByteReader payload(bytes);
    const auto header = payload.TakeImage<PayloadHeader>();
    const Topology topology = TopologyOf(gpu.Argument<DrawPrimitivesUniforms>(binding::kDrawUniforms).primitiveType);
    // Must come before the signature is dereferenced, as a payload that was too short holds no
    // usable header.
    if (payload.Failed() || topology.vertices == 0)
        return std::nullopt;

    PrimitiveList primitives(topology.vertices, header.signature->Count());
    // Cuts are added too, so that a vertex's number in the list is its position in the share.
    for (uint32_t vertex = 0; vertex < header.count; ++vertex)
        primitives.AddVertex(Get(payload, *header.signature).data());
    const std::span cuts = payload.Take(header.hasCuts ? header.count : 0);
    const auto isCut = [&](uint32_t vertex) { return vertex < cuts.size() && cuts[vertex] != std::byte(); };

    std::vector<uint32_t> corners(topology.vertices);
    uint32_t stripLength = header.stripLength;
    // Stops before a primitive that would run past the end, which drops the incomplete tail of a
    // list. The 32 vertices of a full triangle-strip share of 30 give 30 triangles.
    for (uint32_t first = 0; first + topology.vertices <= header.count; first += topology.vertices - topology.overlap) {
        std::iota(corners.begin(), corners.end(), first);
        // Every second triangle of a strip is wound the other way. Swapping the last two corners
        // turns 1 2 3 into 1 3 2 and leaves the leading vertex in place.
        if (topology.vertices == 3 && topology.overlap != 0 && stripLength % 2 != 0)
            std::swap(corners[1], corners[2]);
        // Primitives that touch a cut are skipped without using up an ID, which agrees with how
        // CountAcrossCuts counts.
        if (std::ranges::none_of(corners, isCut))
            primitives.AddPrimitive(corners, header.firstPrimitiveID + primitives.PrimitiveCount());
        // With the indices 0 1 2 cut 4 5 6, the strip is back at length 0 when `first` reaches 4,
        // so that triangle is not swapped and gets the second ID.
        stripLength = isCut(first) ? 0 : stripLength + 1;
    }
    return Geometry{header.signature, std::move(primitives), header.isFirstThreadgroup != 0};
}

// Expects primitives of 4 vertices (lines) or 6 (triangles). The neighbours are still copied,
// though no primitive names them any more, so that the corner numbers stay valid.
PrimitiveList WithoutAdjacency(const PrimitiveList& given, const Signature& signature) {
    const bool isLine = given.VerticesPerPrimitive() == 4;
    PrimitiveList plain(isLine ? 2 : 3, signature.Count());
    for (uint32_t vertex = 0; vertex < given.VertexCount(); ++vertex)
        plain.AddVertex(given.Vertex(vertex));
    for (uint32_t i = 0; i < given.PrimitiveCount(); ++i) {
        const std::span all = given.Primitive(i);
        plain.AddPrimitive(isLine ? std::vector{all[1], all[2]} : std::vector{all[0], all[2], all[4]},
                           given.PrimitiveID(i));
    }
    return plain;
}

// Runs the domain shader at each location of the patch. The tessellator numbers vertices from zero
// in each patch, so its indices are moved up by the vertices already there: with 10 in the list, 2
// 1 3 becomes 12 11 13.
void AddPatch(Invocation& invocation, const TessellatedPatch& patch, PrimitiveList& primitives) {
    const uint32_t firstVertex = primitives.VertexCount();
    for (const Float3& location : patch.locations) {
        Registers outputs;
        // The registers live for one location, so the pointer is renewed each time.
        invocation.outputs = outputs.data();
        invocation.domainLocation = location;
        invocation.shader.definition->main.body(invocation);
        primitives.AddVertex(outputs.data());
    }
    std::vector<uint32_t> corners;
    for (const uint32_t index : patch.indices) {
        corners.push_back(firstVertex + index);
        // Point, line and triangle output all pass here; the size of the list's primitives decides
        // where one ends.
        if (corners.size() == primitives.VerticesPerPrimitive()) {
            primitives.AddPrimitive(corners, invocation.primitiveID);
            corners.clear();
        }
    }
}

// The linked tessellator brings the hull shader along, whose signatures tell how the payload is
// laid out. `domain` is the shader to run at the tessellated locations.
std::optional<Geometry> TessellatePatches(ShaderContext& gpu, const ConvertedShader& domain,
                                          std::span<const std::byte> bytes) {
    ByteReader payload(bytes);
    const auto header = payload.TakeImage<PayloadHeader>();
    const LinkedFunction* tessellator = RequireLinked<TessellatorFunction>(gpu, kIRTessellatorFunction);
    if (payload.Failed() || !tessellator)
        return std::nullopt;

    const ShaderDefinition& hull = *tessellator->As<TessellatorFunction>()->shader->definition;
    const Signature& patchOutputs = hull.patchConstants.outputs;
    // A copy, so that the function constant can replace the largest factor without touching the
    // registered shader.
    HullAttributes attributes = hull.hull;
    attributes.maxTessFactor =
        ConstantOf<float>(tessellator->constants, kIRMaxTessellationFactorConstant).value_or(attributes.maxTessFactor);

    const Program& program = domain.definition->main;
    StageLink points(gpu, hull.main.outputs, program.arrayInputs), constants(gpu, patchOutputs, program.inputs);
    PrimitiveList primitives(VerticesPerPrimitive(attributes.output), program.outputs.Count());
    for (uint32_t patch = 0; patch < header.count; ++patch) {
        points.Clear();
        // Takes as many control points as the hull shader puts out, which need not be as many as
        // the draw's patches have.
        for (uint32_t point = 0; point < attributes.outputControlPoints; ++point)
            points.Add(Get(payload, hull.main.outputs).data());
        const Registers patchConstants = Get(payload, patchOutputs);
        constants.Clear();
        constants.Add(patchConstants.data());

        const auto factors = [&](SystemSemantic which) {
            // A factor that the hull shader does not write is zero, such as the inside factor of
            // isolines.
            const std::optional found = patchOutputs.Find(which);
            return found ? patchConstants[*found].AsFloat() : Float4{};
        };
        Invocation invocation{
            .gpu = gpu, .shader = domain, .inputs = constants.Inputs(), .primitiveID = header.firstPrimitiveID + patch};
        points.GiveAsArrays(invocation);
        AddPatch(invocation,
                 Tessellate(attributes, factors(SystemSemantic::TessFactor), factors(SystemSemantic::InsideTessFactor)),
                 primitives);
    }
    return Geometry{&program.outputs, std::move(primitives), header.isFirstThreadgroup != 0};
}

// With tessellation the size of the vertex outputs was already checked in the object stage,
// against the constants of the hull function. Here it is checked against this function's own.
std::optional<Geometry> GeometryShaderInput(ShaderContext& gpu, const ConvertedShader& shader,
                                            std::span<const std::byte> payload) {
    if (shader.options.tessellation) {
        const LinkedFunction* domain = RequireLinked<DomainFunction>(gpu, kIRDomainFunction);
        return domain ? TessellatePatches(gpu, *domain->As<DomainFunction>()->shader, payload) : std::nullopt;
    }
    std::optional geometry = AssembleVertices(gpu, payload);
    if (geometry)
        CheckVertexSize(gpu, gpu.Constants(), *geometry->signature);
    return geometry;
}

// Stream output gets every stream, the rasteriser one at most: stream 0, unless the stream-output
// function names another. A number beyond the last stream rasterises nothing.
void Finish(ShaderContext& gpu, const ConvertedShader& shader, bool isFirstThreadgroup,
            std::span<const PrimitiveList> streams, MeshOutput& out) {
    uint32_t rasterized = 0;
    if (const LinkedFunction* linked = FindLinked<StreamOutFunction>(gpu)) {
        const StreamOutFunction& streamOut = *linked->As<StreamOutFunction>();
        streamOut.Run(gpu, isFirstThreadgroup, shader.definition->main.outputs, streams);
        rasterized = streamOut.rasterizedStream;
    }
    if (rasterized < streams.size())
        Rasterize(gpu, shader, streams[rasterized], out);
}

} // namespace

// The bytes of one patch as WritePatches lays them out, without the header. Three control points
// of 32 bytes and 64 bytes of constants come to 160.
uint32_t PatchPayloadSize(const ShaderDefinition& hull) {
    return hull.hull.outputControlPoints * hull.main.outputs.ByteSize() + hull.patchConstants.outputs.ByteSize();
}

void RunVertexObjectStage(const ConvertedShader& shader, ShaderContext& gpu, const ThreadgroupInput& group,
                          ObjectOutput& out) {
    const DrawShare share(gpu, shader, group.threadgroupPosition);
    // Has to come before the payload is written, where the header and the number of patches are
    // divided by values that would be zero.
    if (share.VerticesPerPrimitive() == 0)
        return gpu.Fail("The uniforms of an emulated draw name no primitive");

    const Signature& outputs = shader.definition->main.outputs;
    ByteWriter payload;
    if (shader.options.tessellation) {
        const LinkedFunction* hull = RequireLinked<HullFunction>(gpu, kIRHullFunction);
        if (!hull)
            return;
        CheckVertexSize(gpu, hull->constants, outputs);
        WritePatches(gpu, share, outputs, *hull->As<HullFunction>()->shader, payload);
    } else {
        WriteVertices(share, outputs, payload);
    }
    // An empty share also starts its mesh threadgroup, with a header that counts nothing. After a
    // missing hull function or primitive type, `out` is left as it was.
    out = {payload.Take(), {1, 1, 1}};
}

void RunVertexPassthrough(const ConvertedShader& shader, ShaderContext& gpu, const ThreadgroupInput&,
                          std::span<const std::byte> payload, MeshOutput& out) {
    std::optional geometry = AssembleVertices(gpu, payload);
    if (!geometry)
        return;
    // More than three vertices means adjacency, which only a geometry shader can read, so it is
    // removed before rasterising.
    if (geometry->primitives.VerticesPerPrimitive() > 3)
        geometry->primitives = WithoutAdjacency(geometry->primitives, *geometry->signature);
    Finish(gpu, shader, geometry->isFirstThreadgroup, {&geometry->primitives, 1}, out);
}

// Here the mesh function's own shader is the domain shader, so none has to be looked up.
void RunDomainPassthrough(const ConvertedShader& shader, ShaderContext& gpu, const ThreadgroupInput&,
                          std::span<const std::byte> payload, MeshOutput& out) {
    if (const std::optional geometry = TessellatePatches(gpu, shader, payload))
        Finish(gpu, shader, geometry->isFirstThreadgroup, {&geometry->primitives, 1}, out);
}

void RunGeometryMeshStage(const ConvertedShader& shader, ShaderContext& gpu, const ThreadgroupInput&,
                          std::span<const std::byte> payload, MeshOutput& out) {
    const std::optional input = GeometryShaderInput(gpu, shader, payload);
    if (!input)
        return;

    const ShaderDefinition& definition = *shader.definition;
    std::array<PrimitiveList, kStreamCount> streams;
    // The streams are shared by all invocations below, so their primitives pile up in input order
    // and, within a primitive, by instance.
    streams.fill({definition.verticesPerOutputPrimitive, definition.main.outputs.Count()});
    StageLink vertices(gpu, *input->signature, definition.main.arrayInputs);
    for (uint32_t primitive = 0; primitive < input->primitives.PrimitiveCount(); ++primitive) {
        vertices.Clear();
        // Adjacent vertices stay in, as the geometry shader may read them.
        for (const uint32_t vertex : input->primitives.Primitive(primitive))
            vertices.Add(input->primitives.Vertex(vertex));

        for (uint32_t instance = 0; instance < definition.geometry.instances; ++instance) {
            Registers outputs;
            Invocation invocation{.gpu = gpu,
                                  .shader = shader,
                                  .outputs = outputs.data(),
                                  .primitiveID = input->primitives.PrimitiveID(primitive),
                                  .geometryInstanceID = instance,
                                  .streams = streams};
            vertices.GiveAsArrays(invocation);
            definition.main.body(invocation);
            // Ends open strips on all the streams, so that the next invocation's first vertices do
            // not join onto this one's.
            std::ranges::for_each(streams, &PrimitiveList::RestartStrip);
        }
    }
    Finish(gpu, shader, input->isFirstThreadgroup, streams, out);
}

} // namespace converter
