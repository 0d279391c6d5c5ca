// The helpers that prepare the inputs of an upscaling effect and pass on its frames.

#include "reference/fx/images.h"
#include "zirelfx/helper_arguments.h"

namespace reference {
namespace {

using namespace helper;

// Kernels that clear, copy and rescale textures one pixel per thread, and a fragment function that
// warps depth and motion vectors through a distortion field. Where an image lies at an offset in
// its texture, fx::Region pairs the texture with that origin, so the code works in the region's
// own coordinates.
void ClearToZero(ShaderContext& gpu, const ThreadInput& thread) {
    gpu.StoreTexel(gpu.Texture(kFirstComputeIndex), {thread.positionInGrid[0], thread.positionInGrid[1]}, {});
}

fx::Point PointOf(const ThreadInput& thread) {
    return {thread.positionInGrid[0], thread.positionInGrid[1]};
}

void CopyTexture(ShaderContext& gpu, const ThreadInput& thread) {
    const auto arguments = gpu.Argument<TextureCopyArguments>(0);
    const fx::Region source{gpu.Texture(0), arguments.sourceOrigin};
    // The same point serves both regions, so the copy can shift the image but not scale it.
    fx::Region{gpu.Texture(1), arguments.destinationOrigin}.Store(gpu, PointOf(thread),
                                                                  source.Load(gpu, PointOf(thread)));
}

void DownsampleMotionVectors(ShaderContext& gpu, const ThreadInput& thread) {
    const auto [ratio, origin, scale, jitter] = gpu.Argument<MotionVectorPreparation>(kFirstComputeIndex);
    const fx::Point at = PointOf(thread);
    // The ratio is destination size over source size. At 0.5, pixel 3 samples 3.5 / 0.5 = 7;
    // without the half-pixel center it would pick texel 6.
    const Float4 motion = fx::Region{gpu.Texture(kFirstComputeIndex), origin}.Load(
        gpu, {fx::Floor((at.x + 0.5f) / ratio.x), fx::Floor((at.y + 0.5f) / ratio.y)});
    // Once the stored vector is multiplied by the scale, this takes off exactly the jitter in
    // pixels. A zero scale means no correction instead of a division by zero.
    const auto unscaled = [](float pixels, float by) { return by == 0 ? 0 : pixels / by; };
    fx::Region{gpu.Texture(kFirstComputeIndex + 1)}.Store(
        gpu, at,
        {motion[0] * ratio.x - unscaled(jitter.x, scale.x), motion[1] * ratio.y - unscaled(jitter.y, scale.y)});
}

template <bool emulatedDepth>
void ApplyDistortionField(ShaderContext& gpu, const FragmentInput& fragment, FragmentOutput& output) {
    const auto arguments = gpu.Argument<DistortionFieldArguments>(kFirstRenderIndex);
    const fx::DistortionField field{{gpu.Texture(kFirstRenderIndex + 2), arguments.fieldOrigin},
                                    arguments.fieldSize,
                                    arguments.bias,
                                    arguments.scale};
    // Depth and motion are both read at this one displaced point, so that they keep describing the
    // same surface.
    const fx::Point source =
        field.Displace(gpu, {fx::Floor(fragment.position[0]), fx::Floor(fragment.position[1])}, arguments.targetSize);

    const Float4 depth = fx::Region{gpu.Texture(kFirstRenderIndex), arguments.depthOrigin}.Load(gpu, source);
    const Float4 motion = fx::Region{gpu.Texture(kFirstRenderIndex + 1), arguments.motionOrigin}.Load(gpu, source);
    output.SetColor(0, Texel::FromFloat(motion));
    // Emulated depth goes to a second color target with all its channels; otherwise the first
    // channel becomes the fragment's depth.
    if (emulatedDepth)
        output.SetColor(1, Texel::FromFloat(depth));
    else
        output.depth = depth[0];
}

const bool registered = [] {
    RegisterBuiltInFunctions(
        "default", {{"tex2DClearToZeroFloat", ClearToZero},
                    {"texture2d_float_copy_kernel", CopyTexture},
                    {"downsampleMotionVectors", DownsampleMotionVectors},
                    {"bidirectionalDistortionFieldDepthForFrameInterpolationFS", ApplyDistortionField<false>},
                    {"bidirectionalDistortionFieldEmulatedDepthForFrameInterpolationFS", ApplyDistortionField<true>}});
    return true;
}();

} // namespace
} // namespace reference
