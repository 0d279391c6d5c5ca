/*
 * Finds the primitives that a ray may hit by walking two levels of bounding boxes. Trace walks the
 * instances; for each one that passes the mask, the ray is moved into object space and the
 * primitives there are walked. Triangles are tested here, while other leaves go to the visitor on
 * their bounds alone. The visitor's verdict shortens the shared ray or ends the whole search,
 * since false travels back up through both walks.
 */
#include "reference/gpu/traversal.h"

#include "reference/gpu/acceleration_structures.h"

namespace reference::gpu {
namespace {

using Vector = std::array<double, 3>;

// A ray in the space of one hierarchy. Hits shorten it while the hierarchy is walked.
struct Segment {
    // These are references, so a hit that lowers the ray's maxDistance narrows the tests of a walk
    // already under way. The ray must outlive the segment.
    const Float3 &origin, &direction;
    const float &minDistance, &maxDistance;
};

Vector Between(const Float3& from, const Float3& to) {
    return {double(to[0]) - from[0], double(to[1]) - from[1], double(to[2]) - from[2]};
}

Vector Cross(const Vector& a, const Vector& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double Dot(const Vector& a, const Vector& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// A direction must not pick up the translation column. The result is not normalised, so a distance
// means the same in world and object space.
Float3 TransformDirection(Transform3x4 matrix, const Float3& direction) {
    for (auto& row : matrix)
        row[3] = 0;
    return TransformPoint(matrix, direction);
}

bool PassesThrough(const Segment& ray, const Bounds& box) {
    constexpr double kRounding = 1e-12;
    if (box.IsEmpty())
        return false;
    const Vector low = Between(ray.origin, box.min), high = Between(ray.origin, box.max);
    double entry = ray.minDistance, exit = ray.maxDistance;
    for (size_t axis = 0; axis < low.size(); ++axis) {
        if (const float step = ray.direction[axis]; step != 0) {
            // With a negative step the ray meets the high side first. On one axis, low = 2, high =
            // 4 and step = 2 give an entry of 1 and an exit of 2.
            entry = std::max(entry, (step > 0 ? low : high)[axis] / step);
            exit = std::min(exit, (step > 0 ? high : low)[axis] / step);
        } else if (low[axis] > 0 || high[axis] < 0) {
            return false;
        }
    }
    // The slack keeps a flat box, whose entry and exit are equal but for rounding.
    return entry <= exit * (1 + kRounding);
}

// Two triangles compute the same weight, but for its sign, from the edge that they share, so no ray slips between them.
bool HitsTriangle(const Segment& ray, const PrimitiveLeaf& triangle, bool counterClockwise, RayCandidate& hit) {
    const Vector direction = Between({}, ray.direction);
    const Vector a = Between(ray.origin, triangle.vertices[0]), b = Between(ray.origin, triangle.vertices[1]),
                 c = Between(ray.origin, triangle.vertices[2]);
    // For a ray from the origin along z and vertices (-1, -1, 2), (1, -1, 2) and (0, 1, 2), u, v
    // and w are 1, 1 and 2. Their sum is 4, the distance is 8 / 4 = 2 and the barycentrics, the
    // weights of the second and third vertices, are 0.25 and 0.5.
    const double u = Dot(direction, Cross(b, c)), v = Dot(direction, Cross(c, a)), w = Dot(direction, Cross(a, b));
    const double sum = u + v + w;
    // A sum of 0, which could not be divided by, means that the ray runs along the plane or the
    // triangle has no area. Weights of both signs mean a miss.
    if (sum == 0 || (std::min({u, v, w}) < 0 && std::max({u, v, w}) > 0))
        return false;
    hit.distance = float(Dot(a, Cross(b, c)) / sum);
    hit.barycentrics = {float(v / sum), float(w / sum)};
    hit.frontFacing = (sum < 0) != counterClockwise;
    return ray.minDistance < hit.distance && hit.distance < ray.maxDistance;
}

// Visits the leaves whose bounds the ray passes through, until `visit` answers false.
template <class Leaf>
bool Walk(const Hierarchy<Leaf>& hierarchy, const Segment& ray, const auto& visit, uint32_t index = 0) {
    if (index >= hierarchy.nodes.size() || !PassesThrough(ray, hierarchy.nodes[index].bounds))
        return true;
    const HierarchyNode& node = hierarchy.nodes[index];
    // An inner node has count 0 and its two children side by side.
    if (node.count == 0)
        return Walk(hierarchy, ray, visit, node.first) && Walk(hierarchy, ray, visit, node.first + 1);
    return std::ranges::all_of(std::span(hierarchy.order).subspan(node.first, node.count), [&](uint32_t leaf) {
        return !PassesThrough(ray, hierarchy.leaves[leaf].bounds) || visit(hierarchy.leaves[leaf], leaf);
    });
}

} // namespace

template <class Leaf>
const Hierarchy<Leaf>& Traversal::Open(Opened<Leaf>& opened, ZRLResourceID id) {
    // An id that cannot be opened leaves an empty hierarchy and is not looked up again. References
    // into an unordered_map outlast later insertions, so a visitor may trace more rays during a
    // walk.
    const auto [entry, isNew] = opened.try_emplace(id);
    if (const std::shared_ptr<Allocation> storage = isNew && id ? FindStructure(m_execution, id) : nullptr)
        entry->second = HierarchyBytes(m_execution, m_accesses, storage).Load<Leaf>().value_or(Hierarchy<Leaf>());
    return entry->second;
}

void Traversal::Trace(ZRLResourceID instanceStructure, Ray ray, const RayVisitor& visitor) {
    Walk(Open(m_instanceStructures, instanceStructure), {ray.origin, ray.direction, ray.minDistance, ray.maxDistance},
         [&](const InstanceLeaf& instance, uint32_t index) {
             return !(instance.mask & ray.mask) || TraceInstance(instance, index, ray, visitor);
         });
}

bool Traversal::TraceInstance(const InstanceLeaf& instance, uint32_t index, Ray& ray, const RayVisitor& visitor) {
    using enum ZRLAccelerationStructureInstanceOption;
    const RayCandidate ofInstance{.cullingDisabled = instance.options.Has(DisableTriangleCulling),
                                  .instanceIndex = index,
                                  .userInstanceID = instance.userID,
                                  .objectToWorld = instance.objectToWorld,
                                  .worldToObject = instance.worldToObject,
                                  .objectOrigin = TransformPoint(instance.worldToObject, ray.origin),
                                  .objectDirection = TransformDirection(instance.worldToObject, ray.direction)};
    const Segment segment{ofInstance.objectOrigin, ofInstance.objectDirection, ray.minDistance, ray.maxDistance};
    const bool counterClockwise = instance.options.Has(TriangleFrontFacingWindingCounterClockwise);

    return Walk(Open(m_primitiveStructures, instance.structure), segment, [&](const PrimitiveLeaf& leaf, uint32_t) {
        RayCandidate candidate = ofInstance;
        if (leaf.isTriangle && !HitsTriangle(segment, leaf, counterClockwise, candidate))
            return true;
        candidate.isTriangle = leaf.isTriangle;
        candidate.opaque = instance.options.Has(Opaque) || (leaf.opaque && !instance.options.Has(NonOpaque));
        candidate.geometryIndex = leaf.geometryIndex;
        candidate.primitiveIndex = leaf.primitiveIndex;
        candidate.functionTableOffset = instance.functionTableOffset + leaf.functionTableOffset;
        const RayVerdict verdict = visitor(candidate);
        ray.maxDistance = verdict.hitDistance.value_or(ray.maxDistance);
        return !verdict.endSearch;
    });
}

} // namespace reference::gpu
