// The helpers that cover a render target: the present's copy, clears and resolves.

#include "reference/gpu/shader.h"
#include "zirel/helper_arguments.h"

#include <algorithm>

namespace reference {
namespace {

using namespace helper;

// Vertex functions stretch a two-triangle quad over the viewport, and fragment functions fill it
// by showing, clearing or resolving a texture; all are registered by name during static
// initialization. CoverViewport emits the corners with a coordinate from 0 to 1, and CoverLayer
// adds the layer to draw into. ShowTexture reads that coordinate and its derivatives, while Clear
// and Resolve take their input from the argument at kFirstRenderIndex. Both of these end in Write,
// which picks the color, depth or stencil output at compile time.
void CoverViewport(ShaderContext&, const VertexInput& vertex, VertexOutput& output) {
    constexpr Float2 kCorners[kQuadVertexCount] = {{0, 0}, {1, 0}, {0, 1}, {0, 1}, {1, 0}, {1, 1}};
    const auto [u, v] = kCorners[vertex.vertexID % kQuadVertexCount];
    // Clip space points up while texture rows run down, so v is flipped: corner (0, 0) lands at
    // (-1, 1), the top left, and (1, 1) at (1, -1).
    output.position = {2 * u - 1, 1 - 2 * v, 0, 1};
    output.varyingCount = 1;
    output.varyings[0] = {u, v};
}

void CoverLayer(ShaderContext& gpu, const VertexInput& vertex, VertexOutput& output) {
    CoverViewport(gpu, vertex, output);
    output.layer = gpu.Argument<uint32_t>(kFirstRenderIndex);
}

void ShowTexture(ShaderContext& gpu, const FragmentInput& fragment, FragmentOutput& output) {
    const ZRLResourceID texture = gpu.Texture(0);
    const ZRLTextureDescriptor* const source = gpu.Describe(texture);
    if (!source)
        return;

    // At equal size the copy is exact, which a filter need not be.
    constexpr float kTolerance = 1e-4f;
    // The derivative is the coordinate's change per pixel, so times the extent it gives texels per
    // pixel: 1/1920 over 1920 texels is 1, but 1/960 over 1920 is 2 and needs the filter.
    const auto isUnscaled = [](float step, uint64_t extent) { return std::abs(step * extent - 1) < kTolerance; };
    if (isUnscaled(fragment.ddx[0][0], source->width) && isUnscaled(fragment.ddy[0][1], source->height)) {
        // A position is a pixel's center, so 10.5 is cut to texel 10. This matches the texture
        // only while the viewport starts at the target's origin.
        output.SetColor(0, gpu.LoadTexel(texture, {uint32_t(fragment.position[0]), uint32_t(fragment.position[1])}));
        return;
    }
    constexpr ZRLSamplerDescriptor kLinear{ZRLSamplerMinMagFilter::Linear, ZRLSamplerMinMagFilter::Linear};
    output.SetColor(0, gpu.Sample(texture, kLinear,
                                  {.coordinates = {fragment.varyings[0][0], fragment.varyings[0][1]}, .level = 0}));
}

enum class Target { Color, Depth, Stencil };

template <Target target>
void Write(FragmentOutput& output, const Texel& value) {
    if constexpr (target == Target::Color)
        output.SetColor(0, value);
    else if constexpr (target == Target::Depth)
        output.depth = value.AsFloat()[0];
    else
        output.stencil = value.bits[0];
}

template <Target target>
void Clear(ShaderContext& gpu, const FragmentInput&, FragmentOutput& output) {
    // Color takes a whole texel of raw bits, so one function serves float, signed and unsigned
    // clears. Depth and stencil read a single 32-bit word, which Write takes as a float for depth
    // and as it is for stencil.
    Write<target>(output, target == Target::Color ? gpu.Argument<Texel>(kFirstRenderIndex)
                                                  : Texel{{gpu.Argument<uint32_t>(kFirstRenderIndex)}});
}

// The average of integers is rounded toward zero.
template <class Channel, Target target>
void Resolve(ShaderContext& gpu, const FragmentInput& fragment, FragmentOutput& output) {
    const auto arguments = gpu.Argument<ResolveArguments>(kFirstRenderIndex);
    const ZRLTextureDescriptor* const source = gpu.Describe(arguments.source);
    const uint32_t sampleCount = source ? source->sampleCount : 1;
    // Maps the pixel from the destination rectangle to the source one: with destinationX 100 and
    // sourceX 20, pixel 105 reads column 25.
    TexelAddress address{uint32_t(fragment.position[0]) - arguments.destinationX + arguments.sourceX,
                         uint32_t(fragment.position[1]) - arguments.destinationY + arguments.sourceY};

    // A double holds every 32-bit integer exactly, so one accumulator serves all three channel
    // types.
    std::array<double, 4> combined{};
    for (; address.sample < sampleCount; ++address.sample) {
        const auto sample = std::bit_cast<std::array<Channel, 4>>(gpu.LoadTexel(arguments.source, address));
        for (size_t i = 0; i < combined.size(); ++i) {
            const double value = sample[i];
            // The first sample replaces the initial zero; otherwise Min could not rise above 0 nor
            // Max fall below it.
            combined[i] = address.sample == 0                  ? value
                          : arguments.mode == ResolveMode::Min ? std::min(combined[i], value)
                          : arguments.mode == ResolveMode::Max ? std::max(combined[i], value)
                                                               : combined[i] + value;
        }
    }

    const double divisor = arguments.mode == ResolveMode::Average ? sampleCount : 1;
    std::array<Channel, 4> result;
    // For integer channels the conversion drops the fraction: samples 1 and 2 average to 1.5 and
    // give 1, and -1 and -2 give -1.
    std::ranges::transform(combined, result.begin(), [&](double value) { return Channel(value / divisor); });
    Write<target>(output, std::bit_cast<Texel>(result));
}

const bool registered = [] {
    RegisterBuiltInFunctions("default", {{"simpleVS", CoverViewport},
                                         {"vertPassthrough", CoverLayer},
                                         {"simple2DFS", ShowTexture},
                                         {"fragColorClearFloat", Clear<Target::Color>},
                                         {"fragColorClearSInt", Clear<Target::Color>},
                                         {"fragColorClearUInt", Clear<Target::Color>},
                                         {"fragDepthClear", Clear<Target::Depth>},
                                         {"fragStencilClear", Clear<Target::Stencil>},
                                         {"resolve", Resolve<float, Target::Color>},
                                         {"resolveUint", Resolve<uint32_t, Target::Color>},
                                         {"resolveSint", Resolve<int32_t, Target::Color>},
                                         {"resolveDepthToColor", Resolve<float, Target::Color>},
                                         {"resolveDepth", Resolve<float, Target::Depth>},
                                         {"resolveStencil", Resolve<uint32_t, Target::Stencil>}});
    return true;
}();

} // namespace
} // namespace reference
