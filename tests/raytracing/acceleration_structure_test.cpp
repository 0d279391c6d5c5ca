// Acceleration structures built, traced, queried, copied and refitted on both kinds of list.

#include "raytracing/scenes.h"
#include "support/captured_log.h"

#include <gtest/gtest.h>

namespace {

class AccelerationStructureTest : public RayMachineTest {
protected:
    // Two triangle geometries, and a box.
    void BuildShapes() {
        const std::array geometries{TriangleGeometry(scene.Upload(Shapes::kLowerLeft), 3),
                                    TriangleGeometry(scene.Upload(Shapes::kSmall), 3)};
        triangles = scene.Build(scene.Bottom(geometries));
        const std::array box{BoxGeometry(scene.Upload(std::array{Shapes::kUnitBox}), 1)};
        boxes = scene.Build(scene.Bottom(box));
    }

    std::optional<uint32_t> ShapeAt(const InstanceOf& instance, float x, float y) const {
        if (instance.structure == boxes)
            return Shapes::InUnitBox(x, y) ? std::optional(0u) : std::nullopt;
        if (Shapes::InLowerLeft(x, y))
            return 0;
        return Shapes::InSmall(x, y) ? std::optional(1u) : std::nullopt;
    }

    // Overlapping, masked, scaled and of both kinds.
    std::vector<InstanceOf> Instances() const {
        return {{triangles, {1, 0, 0, 10}, 5, 0},
                {triangles, {1, 0, 32, 30}, 6, 2, 0x02},
                {triangles, {1, 4, 4, 5}, 7, 0},
                {boxes, {8, 40, 8, 20}, 9, 1}};
    }
    static inline const std::vector<LPCWSTR> kHitGroups{ImageTracer::kTriangles, ImageTracer::kBoxes,
                                                        ImageTracer::kTriangles, ImageTracer::kTriangles};

    std::vector<RayResult> Expected(std::span<const InstanceOf> instances, UINT rayMask = 0xFF) const {
        return ExpectedImage(
            instances, kSize, [this](const InstanceOf& instance, float x, float y) { return ShapeAt(instance, x, y); },
            rayMask);
    }

    static constexpr UINT kSize = 64;
    SceneBuilder scene{*this};
    ImageTracer tracer{*this};
    D3D12_GPU_VIRTUAL_ADDRESS triangles = 0, boxes = 0;
};

TEST_P(AccelerationStructureTest, RaysFindTheNearestInstanceThatTheMaskLetsThrough) {
    BuildShapes();
    UAVBarrier(List());
    const std::vector instances = Instances();
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(scene.Top(instances));

    EXPECT_EQ(tracer.Trace(top, kSize, kHitGroups), Expected(instances));
    EXPECT_EQ(tracer.Trace(top, kSize, kHitGroups, {.instanceMask = 0x01}), Expected(instances, 0x01));
}

TEST_P(AccelerationStructureTest, InstancesCanBeGivenThroughPointers) {
    BuildShapes();
    UAVBarrier(List());
    const std::vector instances = Instances();
    const D3D12_GPU_VIRTUAL_ADDRESS top = scene.Build(scene.TopThroughPointers(instances));
    EXPECT_EQ(tracer.Trace(top, kSize, kHitGroups), Expected(instances));
}

INSTANTIATE_RAY_MACHINE_SUITE(AccelerationStructureTest);

} // namespace
