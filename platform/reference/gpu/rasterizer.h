#pragma once

// From primitives in clip space to shaded fragments, for one draw.

#include "reference/gpu/output_merger.h"
#include "reference/gpu/stage_context.h"

namespace reference::gpu {

class Rasterizer {
public:
    Rasterizer(Execution&, RenderTargets&, const RenderState&, const Bindings& fragmentBindings);

    // A point, a line or a triangle, by the number of vertices.
    void Draw(std::span<const VertexOutput* const>, uint32_t primitiveID);

private:
    // In subpixels, with y pointing down.
    struct Point {
        int64_t x, y;
    };
    struct Corner : Point {
        float depth, inverseW;
        const VertexOutput* vertex;
    };
    struct Bounds {
        int64_t left, top, right, bottom;
    };
    class Triangle;

    void SelectViewport(uint32_t index);
    double DistanceInside(uint32_t plane, const VertexOutput&) const;
    uint32_t PlanesOutside(const VertexOutput&) const;
    std::vector<VertexOutput> Clip(std::span<const VertexOutput* const>, uint32_t planes) const;
    Corner Project(const VertexOutput&) const;

    void DrawPoint(const Corner&);
    void DrawLine(Corner from, Corner to);
    void DrawPolygon(std::span<Corner>);
    float DepthBias(std::span<const Corner>) const;
    void FillConvex(std::span<const Corner>);
    void Fill(const Triangle&);
    void Shade(const Triangle&, Fragment, Point center, uint32_t sampleIndex);
    float ClampDepth(float) const;

    RenderTargets& m_targets;
    const RenderState& m_state;
    const Program& m_program;
    const FragmentFunction* const m_function;
    StageContext m_context;
    OutputMerger m_merger;
    std::vector<Point> m_sampleOffsets; // from a pixel's top left corner

    // Of the primitive being drawn.
    const VertexOutput* m_first = nullptr;
    uint32_t m_primitiveID = 0, m_layer = 0;
    bool m_frontFacing = true;
    ZRLViewport m_viewport;
    Bounds m_bounds{};
    std::vector<Corner> m_corners;
};

} // namespace reference::gpu
