#pragma once

// What passes between a function that traces a ray and the traversal of an acceleration structure.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace reference {

struct Ray {
    std::array<float, 3> origin{}, direction{}; // in world space; the direction need not be of unit length
    float minDistance = 0, maxDistance = 0;     // in lengths of the direction
    uint32_t mask = 0xFF;                       // an instance takes part when its mask shares a bit with this
};

using Transform3x4 = std::array<std::array<float, 4>, 3>; // by rows, with the translation in the last column

// A triangle that the ray hits within its extent, or a box that it passes through. Nothing is culled but by mask.
struct RayCandidate {
    bool isTriangle = false;
    bool opaque = false;                 // the geometry's setting, unless the instance overrides it
    bool frontFacing = false;            // by the instance's winding
    bool cullingDisabled = false;        // the instance's option
    float distance = 0;                  // of a triangle
    std::array<float, 2> barycentrics{}; // the weights of its second and third vertex

    uint32_t instanceIndex = 0, userInstanceID = 0, geometryIndex = 0, primitiveIndex = 0;
    uint32_t functionTableOffset = 0; // the intersection-function-table offsets of instance and geometry, added
    Transform3x4 objectToWorld{}, worldToObject{};
    std::array<float, 3> objectOrigin{}, objectDirection{};
};

struct RayVerdict {
    std::optional<float> hitDistance; // the ray ends there from now on
    bool endSearch = false;
};

// Sees each primitive at most once, in any order.
using RayVisitor = std::function<RayVerdict(const RayCandidate&)>;

} // namespace reference
