/*
 * Turns points, lines and triangles into shaded fragments. Draw selects the viewport, drops or
 * clips the primitive and projects its vertices to fixed-point corners; points and lines become
 * thin quads, and every shape ends as a fan of clockwise triangles. Fill finds the covered samples
 * of each pixel, and Shade interpolates the inputs, runs the fragment function and passes the
 * result to the output merger. The viewport, bounds, first vertex and facing are members set anew
 * for each primitive, so the later stages rely on Draw having run first.
 */
#include "reference/gpu/rasterizer.h"

#include <cmath>

namespace reference::gpu {
namespace {

// Positions are kept in 1/256 pixel, so that edge tests are exact integer arithmetic. A pixel's
// centre lies 128 units from its corner.
constexpr int kSubpixelBits = 8;
constexpr int64_t kPixel = 1 << kSubpixelBits, kHalfPixel = kPixel / 2;

// Primitives are cut only where they leave this many pixels around the viewport's centre, which keeps the edge
// functions within 64 bits. The viewport itself acts as a scissor.
constexpr double kGuardBand = 1 << 17, kLargestCoordinate = 1 << 20;
// Keeps the division by w finite: the Eye plane cuts away anything nearer, and Project uses the
// same value as a floor.
constexpr double kLeastW = 1e-20;

// The values are bit positions in the masks of PlanesOutside. From FirstClipDistance on they stand
// for the vertex's own clip distances, so that entry must stay last.
enum Plane : uint32_t { Near, Far, Eye, Left, Right, Bottom, Top, FirstClipDistance };

// In sixteenths of a pixel from its centre. The pattern for n samples begins at n - 1.
constexpr std::array<int8_t, 2> kStandardSamples[] = {{0, 0},   {4, 4},  {-4, -4}, {-2, -6}, {6, -2},
                                                      {-6, 2},  {2, 6},  {1, -3},  {-1, 3},  {5, 1},
                                                      {-3, -5}, {-5, 5}, {-7, -1}, {3, 7},   {7, -7}};

// Also deals with NaN, since fmax returns its other argument: NaN becomes the lowest coordinate.
// At 2^20 pixels, or 2^28 subpixels, differences stay within 2^29 and the products in SignedArea
// within 2^58.
double LimitCoordinate(double pixels) {
    return std::fmin(std::fmax(pixels, -kLargestCoordinate), kLargestCoordinate);
}

int64_t ToSubpixels(double pixels) {
    return std::llrint(LimitCoordinate(pixels) * kPixel);
}

// The first pixel whose centre is not before the coordinate.
int64_t PixelFrom(double coordinate) {
    // For example 2.5 gives pixel 2, whose centre it hits, and 2.6 gives pixel 3.
    return int64_t(std::ceil(LimitCoordinate(coordinate) - 0.5));
}

// Twice the area of the triangle; positive when it runs clockwise.
int64_t SignedArea(const auto& a, const auto& b, const auto& c) {
    // With y pointing down, (0,0), (10,0), (0,10) gives 10 * 10 - 0 * 0 = 100, which is clockwise.
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

// The count comes from the vertex function's output, so it is limited to the size of the arrays.
uint32_t VaryingCount(const VertexOutput& vertex) {
    return std::min(vertex.varyingCount, kMaxVaryings);
}

// Cuts an edge in clip space, before the division by w. All that is not mixed here, such as the
// masks and the layer, is taken from the first vertex.
VertexOutput Between(const VertexOutput& from, const VertexOutput& to, double share) {
    const auto mix = [](auto& values, const auto& others, double weight) {
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = float(values[i] + (double(others[i]) - values[i]) * weight);
    };
    VertexOutput vertex = from;
    mix(vertex.position, to.position, share);
    mix(vertex.clipDistances, to.clipDistances, share);
    // Varyings without perspective must stay linear on the screen, where the cut lies at another
    // share. With w of 1 and 3 and a share of 0.5, the new w is 2 and the share on screen is 0.5 *
    // 3 / 2 = 0.75. It needs the mixed w, so the position has to be mixed first.
    const double shareOnScreen = vertex.position[3] != 0 ? share * to.position[3] / vertex.position[3] : share;
    for (uint32_t i = 0; i < VaryingCount(from); ++i)
        mix(vertex.varyings[i], to.varyings[i], from.noPerspectiveMask >> i & 1 ? shareOnScreen : share);
    return vertex;
}

} // namespace

// A clockwise triangle of some area.
class Rasterizer::Triangle {
public:
    // The shares of the second and third corners in a point.
    struct Weights {
        float second, third;

        Weights operator-(Weights other) const { return {second - other.second, third - other.third}; }
    };

    Triangle(const Corner& a, const Corner& b, const Corner& c)
        : m_a(a),
          m_b(b),
          m_c(c),
          m_inverseArea(1 / double(SignedArea(a, b, c))),
          m_affine(a.inverseW == b.inverseW && a.inverseW == c.inverseW) {}

    Bounds PixelBounds() const {
        // The shift rounds down for negative coordinates too, and the far bounds are exclusive.
        // For x from -1 to 300 the result is -1 to 2, that is pixels -1, 0 and 1.
        const auto [left, right] = std::minmax({m_a.x, m_b.x, m_c.x});
        const auto [top, bottom] = std::minmax({m_a.y, m_b.y, m_c.y});
        return {left >> kSubpixelBits, top >> kSubpixelBits, (right >> kSubpixelBits) + 1,
                (bottom >> kSubpixelBits) + 1};
    }

    // Works only for clockwise corners, which FillConvex ensures; otherwise the inside would lie
    // on the wrong side of the edges.
    bool Covers(Point point) const {
        return IsInside(m_a, m_b, point) && IsInside(m_b, m_c, point) && IsInside(m_c, m_a, point);
    }

    float DepthAt(Point point) const {
        // Each corner's share is the area of the triangle between the point and the opposite edge,
        // divided by the whole. Depth uses doubles throughout instead of the rounded float
        // Weights.
        return float(m_a.depth + (double(SignedArea(m_c, m_a, point)) * (double(m_b.depth) - m_a.depth) +
                                  double(SignedArea(m_a, m_b, point)) * (double(m_c.depth) - m_a.depth)) *
                                     m_inverseArea);
    }

    Weights OnScreen(Point point) const {
        return {float(double(SignedArea(m_c, m_a, point)) * m_inverseArea),
                float(double(SignedArea(m_a, m_b, point)) * m_inverseArea)};
    }

    float InverseW(Weights onScreen) const {
        return m_a.inverseW + Change(m_a.inverseW, m_b.inverseW, m_c.inverseW, onScreen);
    }

    Weights InPerspective(Weights onScreen) const {
        // With equal w at all corners both kinds of weights agree, so the division can be left
        // out.
        if (m_affine)
            return onScreen;
        // 1/w is linear on the screen, so it is interpolated first. Each corner's weight is then
        // scaled by its own 1/w and by the w found at the point.
        const float w = 1 / InverseW(onScreen);
        return {onScreen.second * m_b.inverseW * w, onScreen.third * m_c.inverseW * w};
    }

    // `at` holds the weights of the point, of the next pixel to its right and of the next below it.
    void Interpolate(uint32_t varying, const std::array<Weights, 3>& at, Float4& value, Float4& ddx,
                     Float4& ddy) const {
        const Float4 &a = m_a.vertex->varyings[varying], &b = m_b.vertex->varyings[varying],
                     &c = m_c.vertex->varyings[varying];
        for (size_t i = 0; i < 4; ++i) {
            value[i] = a[i] + Change(a[i], b[i], c[i], at[0]);
            // The first corner's value cancels out in a difference, so only the change of the
            // weights counts.
            ddx[i] = Change(a[i], b[i], c[i], at[1] - at[0]);
            ddy[i] = Change(a[i], b[i], c[i], at[2] - at[0]);
        }
    }

private:
    static float Change(float a, float b, float c, Weights weights) {
        return (b - a) * weights.second + (c - a) * weights.third;
    }

    // A point on an edge belongs to the triangle only if that is its top edge or one of its left edges.
    static bool IsInside(Point from, Point to, Point point) {
        // In clockwise order with y down, left edges run upwards and the top edge runs to the
        // right.
        const bool topOrLeft = to.y < from.y || (to.y == from.y && to.x > from.x);
        // The area is an integer, so adding one changes the answer only for points exactly on the
        // edge. Two triangles on either side of a shared edge therefore never both cover a sample
        // lying on it.
        return SignedArea(from, to, point) + topOrLeft > 0;
    }

    const Corner m_a, m_b, m_c;
    const double m_inverseArea;
    const bool m_affine;
};

Rasterizer::Rasterizer(Execution& execution, RenderTargets& targets, const RenderState& state, const Bindings& bindings)
    : m_targets(targets),
      m_state(state),
      m_program(state.pipeline->Programs().fragment),
      m_function(m_program.As<FragmentFunction>()),
      m_context(execution, Stage::Fragment, m_program, bindings),
      m_merger(targets, state) {
    // Custom positions are used only if there is exactly one for each sample; otherwise the
    // standard pattern applies.
    const uint32_t count = state.pipeline->Raster().rasterSampleCount;
    // Keeps a sample inside its own pixel: a position of 1.0 would be 256, the start of the next
    // pixel, and becomes 255.
    const auto inPixel = [](float position) { return std::clamp<int64_t>(ToSubpixels(position), 0, kPixel - 1); };
    for (uint32_t sample = 0; sample < count; ++sample) {
        // The patterns lie one after the other. For 4 samples the index starts at 3, so sample 0
        // is {-2, -6}, which becomes 128 - 2 * 16 = 96 across and 128 - 6 * 16 = 32 down.
        const auto [x, y] = kStandardSamples[count - 1 + sample];
        m_sampleOffsets.push_back(
            targets.samplePositions.size() == count
                ? Point{inPixel(targets.samplePositions[sample].x), inPixel(targets.samplePositions[sample].y)}
                : Point{kHalfPixel + x * kPixel / 16, kHalfPixel + y * kPixel / 16});
    }
}

void Rasterizer::SelectViewport(uint32_t index) {
    // Without any entry the whole target is used. An index beyond the list falls back to the first
    // entry.
    const auto pick = [&](const auto& values, auto whole) {
        return values.empty() ? whole : values[index < values.size() ? index : 0];
    };
    m_viewport = pick(m_state.viewports, ZRLViewport{0, 0, double(m_targets.width), double(m_targets.height), 0, 1});
    const ZRLScissorRect scissor = pick(m_state.scissors, ZRLScissorRect{0, 0, m_targets.width, m_targets.height});

    // The pixels whose centres lie in the viewport, cut to the scissor and the target. A range
    // without overlap ends before or where it starts, which leaves the loops in Fill with nothing
    // to do.
    const auto overlap = [](double origin, double size, uint64_t first, uint64_t count, uint64_t limit) {
        // Limiting first keeps the subtraction from wrapping, and limiting count keeps the sum
        // from overflowing. With a limit of 100, first 90 and count 50 end at 100.
        first = std::min(first, limit);
        const uint64_t end = first + std::min(count, limit - first);
        // A viewport of negative size runs backwards from its origin, hence the ordering of its
        // two ends.
        return std::pair(std::max(PixelFrom(std::min(origin, origin + size)), int64_t(first)),
                         std::min(PixelFrom(std::max(origin, origin + size)), int64_t(end)));
    };
    std::tie(m_bounds.left, m_bounds.right) =
        overlap(m_viewport.originX, m_viewport.width, scissor.x, scissor.width, m_targets.width);
    std::tie(m_bounds.top, m_bounds.bottom) =
        overlap(m_viewport.originY, m_viewport.height, scissor.y, scissor.height, m_targets.height);
}

// Zero or more means inside. Each distance is linear in clip space, which lets Clip find the
// crossing from the distances at both ends.
double Rasterizer::DistanceInside(uint32_t plane, const VertexOutput& vertex) const {
    const double x = vertex.position[0], y = vertex.position[1], z = vertex.position[2], w = vertex.position[3];
    const bool clipsDepth = m_state.depthClipMode == ZRLDepthClipMode::Clip;
    switch (plane) {
    // Without depth clipping the constant 0 counts as inside, so these planes never cut;
    // ClampDepth then limits the depth of each sample.
    case Near: return clipsDepth ? z : 0;
    case Far: return clipsDepth ? w - z : 0;
    case Eye: return w - kLeastW;
    // This is x / w * width / 2 >= -kGuardBand multiplied by w, so it needs no division and is
    // defined where w is zero.
    case Left: return kGuardBand * w + x * m_viewport.width / 2;
    case Right: return kGuardBand * w - x * m_viewport.width / 2;
    case Bottom: return kGuardBand * w + y * m_viewport.height / 2;
    case Top: return kGuardBand * w - y * m_viewport.height / 2;
    default: return vertex.clipDistances[plane - FirstClipDistance];
    }
}

uint32_t Rasterizer::PlanesOutside(const VertexOutput& vertex) const {
    uint32_t planes = 0;
    for (uint32_t plane = 0; plane < FirstClipDistance + std::min(vertex.clipDistanceCount, kMaxClipDistances); ++plane)
        planes |= uint32_t(DistanceInside(plane, vertex) < 0) << plane;
    return planes;
}

// Cuts the outline against one plane after another, each pass reading the result of the one
// before. Corners inside are kept, and a new one is added where an edge crosses the plane, so a
// triangle cut once can have four corners. An outline that becomes empty stays empty.
std::vector<VertexOutput> Rasterizer::Clip(std::span<const VertexOutput* const> primitive, uint32_t planes) const {
    std::vector<VertexOutput> outline, kept;
    for (const VertexOutput* vertex : primitive)
        outline.push_back(*vertex);
    // A line has no edge from its last vertex back to its first, so that crossing must not be
    // added.
    const bool closed = primitive.size() > 2;
    for (; planes != 0; planes &= planes - 1) {
        const uint32_t plane = std::countr_zero(planes);
        kept.clear();
        for (size_t i = 0; i < outline.size(); ++i) {
            const VertexOutput &here = outline[i], &next = outline[(i + 1) % outline.size()];
            const double fromHere = DistanceInside(plane, here), fromNext = DistanceInside(plane, next);
            if (fromHere >= 0)
                kept.push_back(here);
            // Always from the inner end, so that neighbours cut their shared edge at the same point.
            if ((fromHere >= 0) != (fromNext >= 0) && (closed || i + 1 < outline.size()))
                kept.push_back(fromHere >= 0 ? Between(here, next, fromHere / (fromHere - fromNext))
                                             : Between(next, here, fromNext / (fromNext - fromHere)));
        }
        outline.swap(kept);
    }
    return outline;
}

Rasterizer::Corner Rasterizer::Project(const VertexOutput& vertex) const {
    // Cut vertices are stored as floats and could land just below the Eye plane, so w is limited
    // once more.
    const double w = std::max<double>(vertex.position[3], kLeastW);
    const ZRLViewport& view = m_viewport;
    // Clip space has y pointing up and the screen has it pointing down. In a viewport of 200 by
    // 100 at the origin, x / w = 0.5 and y / w = 0.5 land at 150 and 25.
    return {{ToSubpixels(view.originX + (1 + vertex.position[0] / w) * view.width / 2),
             ToSubpixels(view.originY + (1 - vertex.position[1] / w) * view.height / 2)},
            float(view.znear + vertex.position[2] / w * (view.zfar - view.znear)),
            float(1 / w),
            &vertex};
}

void Rasterizer::Draw(std::span<const VertexOutput* const> primitive, uint32_t primitiveID) {
    // The first vertex supplies the layer, the viewport and the flat varyings for the whole
    // primitive, even if clipping removes it from the outline.
    m_first = primitive.front();
    m_primitiveID = primitiveID;
    m_layer = m_first->layer < m_targets.layers ? m_first->layer : 0;
    // Points and lines always count as front facing; DrawPolygon replaces this for triangles.
    m_frontFacing = true;
    SelectViewport(m_first->viewport);

    uint32_t someOutside = 0, allOutside = ~0u;
    for (const VertexOutput* vertex : primitive) {
        // One infinite or NaN coordinate drops the whole primitive, before any distance is
        // computed from it.
        if (!std::ranges::all_of(vertex->position, [](float value) { return std::isfinite(value); }))
            return;
        const uint32_t planes = PlanesOutside(*vertex);
        someOutside |= planes;
        allOutside &= planes;
    }
    // A bit is left only if all vertices are outside the same plane, so nothing can be visible.
    // Vertices outside different planes may still span the view and go on to Clip.
    if (allOutside)
        return;

    m_corners.clear();
    // Declared outside the branch because the corners point to these vertices until drawing is
    // done.
    std::vector<VertexOutput> clipped;
    if (someOutside) {
        clipped = Clip(primitive, someOutside);
        for (const VertexOutput& vertex : clipped)
            m_corners.push_back(Project(vertex));
    } else {
        for (const VertexOutput* vertex : primitive)
            m_corners.push_back(Project(*vertex));
    }

    // Clipping left too little to form the primitive, for example no corner of a point.
    if (m_corners.size() < primitive.size())
        return;
    if (primitive.size() == 1)
        DrawPoint(m_corners[0]);
    else if (primitive.size() == 2)
        DrawLine(m_corners[0], m_corners[1]);
    else
        DrawPolygon(m_corners);
}

void Rasterizer::DrawPoint(const Corner& center) {
    // One pixel wide and high, so under the edge rule it holds exactly one pixel centre wherever
    // it lies.
    Corner square[] = {center, center, center, center};
    for (size_t i = 0; i < 4; ++i) {
        square[i].x += i == 1 || i == 2 ? kHalfPixel : -kHalfPixel;
        square[i].y += i >= 2 ? kHalfPixel : -kHalfPixel;
    }
    FillConvex(square);
}

// A band one pixel thick across the axis that the line mostly follows. It has its first pixel but not its last.
void Rasterizer::DrawLine(Corner from, Corner to) {
    // The longer axis steps through the pixels; the band gets its thickness along the other one.
    const bool mostlyHorizontal = std::abs(to.x - from.x) >= std::abs(to.y - from.y);
    const auto along = mostlyHorizontal ? &Point::x : &Point::y, across = mostlyHorizontal ? &Point::y : &Point::x;
    // Fill includes the lower end of a range and leaves out the upper, which suits a line running
    // forwards. Backwards, a shift by one subpixel swaps that: from 1408 to 640 becomes 1409 to
    // 641, so the centre at 1408 is now covered and the one at 640 is not.
    if (to.*along < from.*along) {
        ++(from.*along);
        ++(to.*along);
    }
    // The winding depends on the line's direction; FillConvex puts each triangle in order.
    Corner band[] = {from, to, to, from};
    for (size_t i = 0; i < 4; ++i)
        band[i].*across += i >= 2 ? kHalfPixel : -kHalfPixel;
    FillConvex(band);
}

// Changes the corners' depths in place, so it must run once for each projection.
void Rasterizer::DrawPolygon(std::span<Corner> corners) {
    int64_t area = 0;
    // Summed over the fan, so that a thin or empty piece left by clipping does not decide the
    // facing.
    for (size_t i = 2; i < corners.size(); ++i)
        area += SignedArea(corners[0], corners[i - 1], corners[i]);
    // A positive area is clockwise on the screen. A negative one with counterclockwise fronts
    // compares false with false, and so is front facing too.
    m_frontFacing = (area > 0) == (m_state.frontFace == ZRLWinding::Clockwise);
    if (area == 0 || m_state.cullMode == (m_frontFacing ? ZRLCullMode::Front : ZRLCullMode::Back))
        return;

    // Taken from the polygon before it is split into edges, so outlines get the same bias as the
    // filled shape.
    const float bias = DepthBias(corners);
    for (Corner& corner : corners)
        corner.depth += bias;
    if (m_state.fillMode == ZRLTriangleFillMode::Fill)
        return FillConvex(corners);
    for (size_t i = 0; i < corners.size(); ++i)
        DrawLine(corners[i], corners[(i + 1) % corners.size()]);
}

float Rasterizer::DepthBias(std::span<const Corner> corners) const {
    if (!m_targets.depth || (m_state.depthBias == 0 && m_state.depthSlopeScale == 0))
        return 0;
    double slope = 0, deepest = 0;
    // All pieces of a clipped triangle lie in one plane, so the first slope that is not zero
    // serves for all.
    for (size_t i = 2; i < corners.size() && slope == 0; ++i) {
        const Corner &a = corners[0], &b = corners[i - 1], &c = corners[i];
        if (const auto area = double(SignedArea(a, b, c))) {
            const double toB = b.depth - a.depth, toC = c.depth - a.depth;
            // The steeper of the depth changes along x and y. Distances are in subpixels, so
            // kPixel turns the result into change per pixel: a rise of 0.5 over 2560 units, or 10
            // pixels, gives 0.05.
            slope = std::max(std::fabs(toB * double(c.y - a.y) - toC * double(b.y - a.y)),
                             std::fabs(toC * double(b.x - a.x) - toB * double(c.x - a.x))) *
                    kPixel / std::fabs(area);
        }
    }
    for (const Corner& corner : corners)
        deepest = std::max<double>(deepest, std::fabs(corner.depth));

    // The least difference that the depth format can hold there.
    constexpr int kFloatMantissaBits = 23;
    const TexelLayout& layout = m_targets.depth->Layout();
    // For a Unorm format with 16 bits this is 2^-16. Otherwise it follows the deepest corner: 0.75
    // has the exponent -1, which gives 2^-24. At depth 0 only the slope part remains.
    const double unit = layout.kind == NumberKind::Unorm ? std::ldexp(1.0, -layout.channels[0].count)
                        : deepest > 0 ? std::ldexp(std::exp2(std::logb(deepest)), -kFloatMantissaBits)
                                      : 0;
    const auto bias = float(m_state.depthBias * unit + m_state.depthSlopeScale * slope);
    const float limit = m_state.depthBiasClamp;
    // A positive limit caps the bias from above, a negative one from below, and zero means no
    // limit.
    return limit > 0 ? std::min(bias, limit) : limit < 0 ? std::max(bias, limit) : bias;
}

// Splits the shape into a fan around its first corner, which is right only for convex outlines.
void Rasterizer::FillConvex(std::span<const Corner> corners) {
    for (size_t i = 2; i < corners.size(); ++i) {
        const Corner &a = corners[0], &b = corners[i - 1], &c = corners[i];
        // Pieces without area cover nothing and would make Triangle divide by zero. Swapping two
        // corners makes the others clockwise.
        if (const int64_t area = SignedArea(a, b, c))
            Fill(area > 0 ? Triangle(a, b, c) : Triangle(a, c, b));
    }
}

float Rasterizer::ClampDepth(float depth) const {
    // The viewport may have znear above zfar, so the ends are put in order first.
    const auto [nearest, farthest] = std::minmax({float(m_viewport.znear), float(m_viewport.zfar)});
    // NaN fails the comparison and becomes the nearest depth.
    return depth >= nearest ? std::min(depth, farthest) : nearest;
}

void Rasterizer::Fill(const Triangle& triangle) {
    const Bounds own = triangle.PixelBounds();
    const bool perSample = m_function && m_program.main.definition->runsPerSample;
    for (int64_t y = std::max(own.top, m_bounds.top); y < std::min(own.bottom, m_bounds.bottom); ++y) {
        for (int64_t x = std::max(own.left, m_bounds.left); x < std::min(own.right, m_bounds.right); ++x) {
            const auto samplePoint = [&](uint32_t sample) {
                return Point{x * kPixel + m_sampleOffsets[sample].x, y * kPixel + m_sampleOffsets[sample].y};
            };
            uint32_t coverage = 0;
            // Bit n of the coverage belongs to sample n, the numbering that ForEachSample and the
            // merger share.
            for (uint32_t sample = 0; sample < m_sampleOffsets.size(); ++sample)
                coverage |= uint32_t(triangle.Covers(samplePoint(sample))) << sample;
            if (coverage == 0)
                continue;

            Fragment fragment{uint32_t(x), uint32_t(y), m_layer, coverage, m_frontFacing};
            // Depth is taken at each sample's own position even when shading runs once for the
            // pixel, so that intersecting surfaces are resolved sample by sample.
            ForEachSample(coverage, [&](uint32_t sample) {
                fragment.depths[sample] = ClampDepth(triangle.DepthAt(samplePoint(sample)));
            });
            if (!perSample) {
                // One run at the pixel's centre serves all covered samples.
                Shade(triangle, fragment, {x * kPixel + kHalfPixel, y * kPixel + kHalfPixel}, 0);
                continue;
            }
            ForEachSample(coverage, [&](uint32_t sample) {
                // Each run sees and writes one sample only. Shade takes the fragment by value, so
                // tests in one run do not affect the next.
                fragment.coverage = 1u << sample;
                Shade(triangle, fragment, samplePoint(sample), sample);
            });
        }
    }
}

// Runs the tests either before or after the fragment function, never both, because Test updates
// stencil and the visibility count.
void Rasterizer::Shade(const Triangle& triangle, Fragment fragment, Point center, uint32_t sampleIndex) {
    // Without a fragment function there is no output to wait for, so the tests run at once and
    // nothing else follows.
    const bool testsEarly = !m_function || m_program.main.definition->earlyFragmentTests;
    if (testsEarly)
        m_merger.Test(fragment, std::nullopt);
    // When all samples failed the early tests, the function does not run.
    if (!m_function || fragment.coverage == 0)
        return;

    // The neighbours to the right and below supply the derivatives by difference, so no other
    // fragment has to be shaded for them.
    const std::array onScreen = {triangle.OnScreen(center), triangle.OnScreen({center.x + kPixel, center.y}),
                                 triangle.OnScreen({center.x, center.y + kPixel})};
    const std::array inPerspective = {triangle.InPerspective(onScreen[0]), triangle.InPerspective(onScreen[1]),
                                      triangle.InPerspective(onScreen[2])};
    std::array<Float4, kMaxVaryings> values, ddx, ddy;
    const uint32_t count = VaryingCount(*m_first);
    for (uint32_t i = 0; i < count; ++i) {
        // Flat varyings are constant over the primitive, so their derivatives are zero.
        if (m_first->flatMask >> i & 1) {
            values[i] = m_first->varyings[i];
            ddx[i] = ddy[i] = {};
        } else {
            triangle.Interpolate(i, m_first->noPerspectiveMask >> i & 1 ? onScreen : inPerspective, values[i], ddx[i],
                                 ddy[i]);
        }
    }

    const FragmentInput input{
        .position = {float(center.x) / kPixel, float(center.y) / kPixel, ClampDepth(triangle.DepthAt(center)),
                     triangle.InverseW(onScreen[0])},
        .varyings = {values.data(), count},
        .ddx = {ddx.data(), count},
        .ddy = {ddy.data(), count},
        .primitiveID = m_primitiveID,
        .layer = m_layer,
        .viewport = m_first->viewport,
        .sampleIndex = sampleIndex,
        .coverage = fragment.coverage,
        .frontFacing = m_frontFacing,
        .varyingNames = m_first->varyingNames,
    };
    FragmentOutput output;
    (*m_function)(m_context, input, output);

    // The shader can only take samples away. This comes before the late tests, so removed samples
    // change neither depth nor stencil.
    fragment.coverage &= m_merger.CoverageOf(output);
    if (!testsEarly) {
        // A depth from the shader replaces that of all samples. After early tests it would come
        // too late and is not looked at.
        if (output.depth)
            fragment.depths.fill(ClampDepth(*output.depth));
        m_merger.Test(fragment, output.stencil);
    }
    m_merger.Write(fragment, output);
}

} // namespace reference::gpu
