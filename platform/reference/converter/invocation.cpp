/*
 * Collects what a running shader emits and checks its limits. Geometry output grows a
 * PrimitiveList vertex by vertex as a strip, while mesh output is sized up front and filled
 * afterwards. Faults are reported through the shader context with the shader's name.
 */
#include "reference/converter/invocation.h"

#include "reference/converter/converted_shader.h"
#include "reference/gpu/shader.h"

#include <cmath>

namespace converter {

// Reads m_registersPerVertex texels, which must not lie in this list, as the insertion can move
// its storage.
void PrimitiveList::AddVertex(const Texel* registers) {
    m_registers.insert(m_registers.end(), registers, registers + m_registersPerVertex);
    ++m_vertexCount;
}

// The indices are stored flat, so `vertices` must hold exactly m_verticesPerPrimitive of them for
// Primitive() to find later ones.
void PrimitiveList::AddPrimitive(std::span<const uint32_t> vertices, uint32_t primitiveID) {
    m_indices.insert(m_indices.end(), vertices.begin(), vertices.end());
    m_primitiveIDs.push_back(primitiveID);
}

void PrimitiveList::ExtendStrip(const Texel* registers, uint32_t primitiveID) {
    AddVertex(registers);
    if (++m_stripLength < m_verticesPerPrimitive)
        return;
    // With triangles, the fourth vertex of a strip writes 1, 2, 3, which the swap below turns into
    // 1, 3, 2.
    for (uint32_t vertex = m_vertexCount - m_verticesPerPrimitive; vertex < m_vertexCount; ++vertex)
        m_indices.push_back(vertex);
    m_primitiveIDs.push_back(primitiveID);

    // Every other triangle is turned, about its leading vertex, to the winding of the first.
    if (m_verticesPerPrimitive == 3 && m_stripLength % 2 == 0)
        std::swap(m_indices.end()[-2], m_indices.end()[-1]);
}

void PrimitiveList::Resize(uint32_t vertexCount, uint32_t primitiveCount) {
    m_vertexCount = vertexCount;
    m_registers.resize(size_t(vertexCount) * m_registersPerVertex);
    m_indices.resize(size_t(primitiveCount) * m_verticesPerPrimitive);
    // IDs already present are kept; each new primitive gets its own index, so growing from none to
    // three gives 0, 1, 2.
    m_primitiveIDs.resize(std::min(PrimitiveCount(), primitiveCount));
    while (PrimitiveCount() < primitiveCount)
        m_primitiveIDs.push_back(PrimitiveCount());
}

// Judges bits as floats, so an integer 0x7FC00000 is cleared too; infinities pass.
Texel WithoutNaN(Texel texel) {
    for (uint32_t& bits : texel.bits)
        if (std::isnan(std::bit_cast<float>(bits)))
            bits = 0;
    return texel;
}

void Invocation::EmitVertex(uint32_t stream) {
    // The count is shared by all streams and rises even for dropped vertices. With a limit of 3,
    // the fourth call adds nothing.
    if (emittedVertices++ < shader.definition->geometry.maxVertexCount)
        streams[stream].ExtendStrip(outputs, primitiveID);
}

void Invocation::SetMeshOutputCounts(uint32_t vertexCount, uint32_t primitiveCount) {
    constexpr uint32_t kMaxMeshOutputs = 256;
    // Exactly 256 is allowed; beyond that the list keeps its size.
    if (std::max(vertexCount, primitiveCount) > kMaxMeshOutputs)
        gpu.Fail("Shader '" + shader.definition->name + "' makes too large a mesh");
    else
        streams[0].Resize(vertexCount, primitiveCount);
}

void Invocation::DispatchMesh(const std::array<uint32_t, 3>& groups, std::span<const std::byte> bytes) {
    // meshDispatch must be set before this call.
    meshDispatch->meshThreadgroups = groups;
    meshDispatch->payload.assign(bytes.begin(), bytes.end());
}

void Invocation::GroupBarrier() {
    gpu.ThreadgroupBarrier();
}

// The result lets a caller skip the access; a count of 0 rejects every index.
bool Invocation::CheckIndex(uint32_t index, uint32_t count, const char* what) {
    if (index >= count)
        gpu.Fail("Shader '" + shader.definition->name + "' reaches for " + what + " " + std::to_string(index) + " of " +
                 std::to_string(count));
    return index < count;
}

} // namespace converter
