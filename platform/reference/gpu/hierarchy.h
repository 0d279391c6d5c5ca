#pragma once

// The bounding-volume hierarchy that the bytes of an acceleration structure hold. Its parts refer to each other by
// index, so the bytes can be copied anywhere.

#include "reference/gpu/execution.h"
#include "reference/gpu/ray.h"
#include "zirel/acceleration_structures.h"

#include <limits>

namespace reference::gpu {

inline constexpr uint64_t kStructureAlignment = 256;

Float3 TransformPoint(const Transform3x4&, const Float3&);

// Empty until something is added.
struct Bounds {
    static constexpr float kInfinity = std::numeric_limits<float>::infinity();

    Float3 min{kInfinity, kInfinity, kInfinity}, max{-kInfinity, -kInfinity, -kInfinity};

    bool IsEmpty() const { return !(min[0] <= max[0] && min[1] <= max[1] && min[2] <= max[2]); }
    void Add(const Float3& point);
    void Add(const Bounds&);
};

// A primitive or instance whose bounds are empty is inactive: it keeps its place, and no ray meets it.
struct PrimitiveLeaf {
    Bounds bounds;
    std::array<Float3, 3> vertices;
    uint32_t geometryIndex, primitiveIndex, functionTableOffset;
    uint16_t isTriangle, opaque;
};

struct InstanceLeaf {
    Bounds bounds;
    Transform3x4 objectToWorld, worldToObject;
    ZRLResourceID structure;
    Flags<ZRLAccelerationStructureInstanceOption> options;
    uint32_t mask, functionTableOffset, userID;
};

struct HierarchyNode {
    Bounds bounds;
    uint32_t first; // in the order of the leaves; for an inner node, the first of its two children
    uint32_t count; // 0 for an inner node
};

// Followed by the nodes, the order of the leaves and the leaves.
struct HierarchyHeader {
    uint64_t magic;
    uint64_t checksum; // of what follows
    uint64_t extent;   // the bytes that the structure has taken, spare ones included
    uint32_t leafSize, leafCount, nodeCount, refittable;
    Bounds bounds;

    uint64_t UsedSize() const;
    uint64_t CompactedSize() const { return RoundUp(UsedSize(), kStructureAlignment); }
    bool HoldsInstances() const { return leafSize == sizeof(InstanceLeaf); }
};

template <class Leaf>
struct Hierarchy {
    std::vector<HierarchyNode> nodes; // the root first, and children behind their parent; none without leaves
    std::vector<uint32_t> order;
    std::vector<Leaf> leaves; // as the build was given them

    void Build();
    void Refit();
};

// What a build takes: always more than the compacted size, so that a program which confuses the two is found out.
ZRLAccelerationStructureSizes HierarchySizes(uint64_t leafCount, uint64_t leafSize);

// The bytes of one structure, as one command uses them. What fails has been reported.
class HierarchyBytes {
public:
    HierarchyBytes(Execution& execution, Accesses& accesses, const std::shared_ptr<Allocation>& storage)
        : m_execution(execution), m_footprint(accesses.Open(storage)) {}

    std::optional<HierarchyHeader> Header();

    template <class Leaf>
    std::optional<Hierarchy<Leaf>> Load();
    template <class Leaf>
    void Store(const Hierarchy<Leaf>&, uint64_t extent, bool refittable);

    void CopyTo(HierarchyBytes& destination, bool compact);

private:
    std::optional<std::vector<std::byte>> Body(const HierarchyHeader&);
    void Write(const HierarchyHeader&, std::span<const std::byte> body);
    std::nullopt_t Refuse(ReportKind, std::string_view what);

    Execution& m_execution;
    Footprint* const m_footprint;
};

} // namespace reference::gpu
