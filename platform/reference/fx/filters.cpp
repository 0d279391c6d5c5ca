/*
 * Computes the output of each effect point by point, with one Filter overload for each type of
 * descriptor. The spatial one only resamples, the temporal and denoised ones share Accumulate,
 * which blends in the previous result along the motion, and the interpolator makes a frame half
 * way between two others. Textures are reached through the regions of a Run. History carries
 * results from one run to the next, so the runs of an effect must execute in frame order.
 */
#include "reference/fx/filters.h"

#include <limits>

namespace reference::fx {
namespace {

using enum ZRLFXTexture;

// Leaves out alpha, which exposure and lighting do not change.
constexpr size_t kColorChannels = 3;

Float4 Mix(const Float4& from, const Float4& to, float share) {
    Float4 mixed;
    std::ranges::transform(from, to, mixed.begin(), [&](float a, float b) { return a + (b - a) * share; });
    return mixed;
}

// Grows away from the camera.
float Distance(ShaderContext& gpu, const Run& run, Point at, const ZRLFXMotion& motion) {
    const float depth = run.regions[Depth].Load(gpu, at)[0];
    return motion.depthReversed ? 1 - depth : depth;
}

struct TemporalOptions {
    bool autoExposure = false, outputResolutionMotion = false, jitteredMotion = false;
};

// In output pixels.
ZRLFXVector MotionAt(ShaderContext& gpu, const Run& run, Point input, const ZRLFXMotion& motion,
                     const TemporalOptions& options = {}, ZRLFXVector previousJitter = {}) {
    // Content of 960 by 540 and output of 1920 by 1080 give a factor of 2, so a stored motion of 3
    // at scale 1 means 6 output pixels. Motion stored at output resolution is not multiplied.
    const ZRLFXVector upscale{float(run.outputSize.width) / run.contentSize.width,
                              float(run.outputSize.height) / run.contentSize.height};
    const Point at = options.outputResolutionMotion ? Resampled(input, run.contentSize, run.outputSize) : input;
    const Float4 stored = run.regions[Motion].Load(gpu, at);
    const ZRLFXVector unit = options.outputResolutionMotion ? ZRLFXVector{1, 1} : upscale;
    ZRLFXVector vector{stored[0] * motion.motionVectorScale.x * unit.x,
                       stored[1] * motion.motionVectorScale.y * unit.y};
    // Takes the change of jitter out of the motion. Jitter is in input pixels, so it is scaled in
    // either case: from -0.25 to 0.25 at a factor of 2 is 1 output pixel.
    if (options.jitteredMotion) {
        vector.x -= (motion.jitterOffset.x - previousJitter.x) * upscale.x;
        vector.y -= (motion.jitterOffset.y - previousJitter.y) * upscale.y;
    }
    return vector;
}

void Accumulate(ShaderContext& gpu, const Run& run, History& history, const ZRLFXTemporalScalerFrame& frame,
                const TemporalOptions& options, auto colorAt) {
    const bool hasHistory = !frame.motion.shouldResetHistory && !history.colors.empty();
    // Without a texture, or with automatic exposure, the exposure counts as 1. A texture value of
    // 0.5 and a preExposure of 2 give 0.25.
    const float exposure =
        (run.exposure && !options.autoExposure ? run.exposure.Load(gpu, {})[0] : 1) / frame.exposure.preExposure;

    // Built aside, because a point may read the old history at any other position. It replaces the
    // old one only after the loop.
    History next{.jitter = frame.motion.jitterOffset};
    ForEachPoint(run.outputSize, [&](Point at) {
        const Point input = Resampled(at, run.outputSize, run.contentSize, frame.motion.jitterOffset);
        Float4 color = colorAt(input);
        for (float& channel : std::span(color).first(kColorChannels))
            channel *= exposure;

        const float distance = Distance(gpu, run, input, frame.motion);
        // A mask of 0 gives history half the weight, and a mask of 1 gives it none.
        const float historyShare = (1 - run.regions[ReactiveMask].Load(gpu, input)[0]) / 2;
        const Point before = Shifted(at, MotionAt(gpu, run, input, frame.motion, options, history.jitter));
        // The bounds test must come first, as it guards the indexing. History that was nearer than
        // the present surface belongs to something that covered it, so it is not blended in.
        if (hasHistory && before.LiesIn(run.outputSize) && history.depths[before.IndexIn(run.outputSize)] >= distance)
            color = Mix(color, history.colors[before.IndexIn(run.outputSize)], historyShare);

        run.regions[Output].Store(gpu, at, color);
        // Appending relies on ForEachPoint visiting points in the order of IndexIn. The blended
        // colour is kept, so older frames fade by half each time under a mask of 0.
        next.colors.push_back(color);
        next.depths.push_back(distance);
    });
    history = std::move(next);
}

Float4 Transform(const ZRLFXMatrix& matrix, const Float4& vector) {
    Float4 result{};
    for (size_t column = 0; column < vector.size(); ++column) {
        for (size_t row = 0; row < result.size(); ++row)
            result[row] += matrix.columns[column][row] * vector[column];
    }
    return result;
}

Float4 Lit(ShaderContext& gpu, const Run& run, Point at, const ZRLFXMatrices& matrices) {
    const auto guide = [&](ZRLFXTexture role) { return run.regions[role].Load(gpu, at); };
    const Float4 color = guide(Color), diffuse = guide(DiffuseAlbedo), specular = guide(SpecularAlbedo);
    const Float4 normal = guide(Normal), overlay = guide(TransparencyOverlay);
    // The fourth component is left at 0, so the translation of worldToView does not move the
    // normal.
    const Float4 seen =
        Transform(matrices.viewToClip, Transform(matrices.worldToView, {normal[0], normal[1], normal[2]}));
    // A roughness of 1 removes the specular part, and a hit distance of 1 halves it.
    const float gloss = (seen[0] + seen[1] + seen[2]) * (1 - guide(Roughness)[0]) / (1 + guide(SpecularHitDistance)[0]);

    Float4 lit = color;
    for (size_t channel = 0; channel < kColorChannels; ++channel)
        lit[channel] = color[channel] * diffuse[channel] + specular[channel] * gloss + overlay[channel];
    // A mask of 0 keeps the lit colour, and 1 brings back the input colour.
    return Mix(lit, color, guide(DenoiseStrengthMask)[0]);
}

std::vector<Float4> LoadAll(ShaderContext& gpu, Region region, ZRLFXSize size) {
    std::vector<Float4> texels;
    ForEachPoint(size, [&](Point at) { texels.push_back(region.Load(gpu, at)); });
    return texels;
}

std::vector<Float4> HalfWay(ShaderContext& gpu, const Run& run, const ZRLFXMotion& motion,
                            const std::vector<Float4>& previous, const std::vector<Float4>& current) {
    const ZRLFXSize size = run.outputSize;
    // Places that no texel lands on keep the colour of the previous frame.
    std::vector<Float4> between = previous;
    // The nearer texel wins a place, and of two equally near the one that moves.
    std::vector<std::pair<float, bool>> ranks(between.size(), {std::numeric_limits<float>::infinity(), true});
    ForEachPoint(size, [&](Point at) {
        Point input = Resampled(at, size, run.contentSize, motion.jitterOffset);
        if (run.distortion.region)
            input = run.distortion.Displace(gpu, input, run.contentSize);
        const ZRLFXVector vector = MotionAt(gpu, run, input, motion);
        const bool still = vector == ZRLFXVector{};
        const std::pair rank{Distance(gpu, run, input, motion), still};

        const Point before = Shifted(at, vector), halfWay = Shifted(at, {vector.x / 2, vector.y / 2});
        // Pairs compare by distance first, then false before true, so moving beats still. An equal
        // rank passes, so the later texel wins.
        if (!halfWay.LiesIn(size) || ranks[halfWay.IndexIn(size)] < rank)
            return;
        const Float4& color = current[at.IndexIn(size)];
        ranks[halfWay.IndexIn(size)] = rank;
        // A texel that stands still or came from outside the frame has no useful partner and keeps
        // its own colour; others are mixed evenly.
        between[halfWay.IndexIn(size)] =
            still || !before.LiesIn(size) ? color : Mix(color, previous[before.IndexIn(size)], 0.5f);
    });
    return between;
}

} // namespace

void Filter(ShaderContext& gpu, const Run& run, History&, const ZRLFXSpatialScalerDescriptor&, const ZRLFXFrame&) {
    ForEachPoint(run.outputSize, [&](Point at) {
        run.regions[Output].Store(gpu, at,
                                  run.regions[Color].Load(gpu, Resampled(at, run.outputSize, run.contentSize)));
    });
}

void Filter(ShaderContext& gpu, const Run& run, History& history, const ZRLFXTemporalScalerDescriptor& descriptor,
            const ZRLFXTemporalScalerFrame& frame) {
    // The values go by position into three bools, so their order must match the fields of
    // TemporalOptions.
    const TemporalOptions options{descriptor.autoExposureEnabled, descriptor.outputResolutionMotionVectorsEnabled,
                                  descriptor.jitteredMotionVectorsEnabled};
    Accumulate(gpu, run, history, frame, options, [&](Point at) { return run.regions[Color].Load(gpu, at); });
}

void Filter(ShaderContext& gpu, const Run& run, History& history,
            const ZRLFXTemporalDenoisedScalerDescriptor& descriptor, const ZRLFXTemporalDenoisedScalerFrame& frame) {
    const TemporalOptions options{descriptor.autoExposureEnabled, descriptor.outputResolutionMotionVectorsEnabled,
                                  descriptor.jitteredMotionVectorsEnabled};
    Accumulate(gpu, run, history, frame, options, [&](Point at) { return Lit(gpu, run, at, frame.matrices); });
}

void Filter(ShaderContext& gpu, const Run& run, History& history, const ZRLFXFrameInterpolatorDescriptor&,
            const ZRLFXFrameInterpolatorFrame& frame) {
    // Colour, UI and previous colour are all read at the origin of the output, not at their own.
    const ZRLFXOffset origin = run.regions[Output].origin;
    const auto atOutput = [&](Region region) { return LoadAll(gpu, {region.texture, origin}, run.outputSize); };
    const std::vector<Float4> current = atOutput(run.regions[Color]), ui = atOutput(run.regions[UI]);
    // Keeps the current colours even on a reset, so that the next run has a previous frame.
    std::vector<Float4> previous = std::exchange(history.colors, current);
    // A reset wins over a previous colour texture, which in turn wins over the kept colours.
    if (frame.motion.shouldResetHistory)
        previous.clear();
    else if (run.previousColor)
        previous = atOutput(run.previousColor);

    const std::vector<Float4> between = previous.empty() ? current : HalfWay(gpu, run, frame.motion, previous, current);
    ForEachPoint(run.outputSize, [&](Point at) {
        const size_t index = at.IndexIn(run.outputSize);
        // A composited UI texture already contains the scene, so only texels that differ from the
        // current colour are UI. Otherwise alpha other than 0 marks them. UI is copied as it is,
        // never interpolated.
        const bool covered = frame.isUITextureComposited ? ui[index] != current[index] : ui[index][3] != 0;
        run.regions[Output].Store(gpu, at, covered ? ui[index] : between[index]);
    });
}

} // namespace reference::fx
