// The replay of the scaler commands. The framework's effect encodes passes of its own, so the replay's compute encoder
// ends for it and goes on in a new platform encoder; the replayer's fence orders the effect between the two.

#include "Submodules/JRL/runtime/jrl_replay_scalers.h"
#include "Submodules/JRL/runtime/jrl_command_replayer.h"

namespace jrl {

void ReplayTemporalScale(JRLCommandReplayer& replayer, const TemporalScaleCommand& command) {
    const JRLTemporalScalerEncodeDesc& encode = command.encode;
    using enum ZRLFXTexture;
    ZRLFXTemporalScalerFrame frame;
    frame.textures[Color] = encode.color;
    frame.textures[Depth] = encode.depth;
    frame.textures[Motion] = encode.motion;
    frame.textures[Output] = encode.output;
    frame.textures[ReactiveMask] = encode.reactiveMask;
    frame.contentOffsets[Color] = encode.colorOffset;
    frame.contentOffsets[Depth] = encode.depthOffset;
    frame.contentOffsets[Motion] = encode.motionOffset;
    frame.contentOffsets[ReactiveMask] = encode.reactiveMaskOffset;
    frame.contentOffsets[Output] = encode.outputOffset;
    frame.contentSize = {encode.inputContentWidth, encode.inputContentHeight};
    frame.motion = {.jitterOffset = encode.jitterOffset,
                    .motionVectorScale = encode.motionVectorScale,
                    .shouldResetHistory = command.changed || (encode.reset & 0xFF) != 0,
                    .depthReversed = command.creation.depthReversed};
    frame.exposure = {encode.exposure, encode.preExposure};
    frame.fence = replayer.Fence();
    replayer.compute.EncodeBetweenPasses(replayer.CommandBuffer(), replayer.Fence(), [&](ZRL4CommandBuffer& buffer) {
        command.scaler->encodeToCommandBuffer(buffer, frame);
    });
}

void ReplayFrameInterpolate(JRLCommandReplayer& replayer, const FrameInterpolateCommand& command) {
    const JRLFrameInterpolatorEncodeDesc& encode = command.encode;
    using enum ZRLFXTexture;
    ZRLFXFrameInterpolatorFrame frame;
    frame.textures[Color] = encode.hudless ? encode.hudless : encode.color;
    frame.textures[Depth] = encode.depth;
    frame.textures[Motion] = encode.motion;
    frame.textures[Output] = encode.outputInterpolated;
    if (encode.hudless) {
        frame.textures[UI] = encode.color;
        frame.isUITextureComposited = true;
    }
    frame.contentSize = {encode.contentWidth, encode.contentHeight};
    frame.contentOffsets[Depth] = encode.depthOffset;
    frame.contentOffsets[Motion] = encode.motionOffset;
    frame.contentOffsets[Output] = encode.outputOffset;
    frame.distortion = {encode.distortion, encode.distortionOffset, encode.distortionSize};
    frame.motion = {.jitterOffset = encode.jitterOffset,
                    .motionVectorScale = encode.motionVectorScale,
                    .shouldResetHistory = command.changed || encode.shouldResetHistory,
                    .depthReversed = encode.depthReversed};
    frame.camera = {.deltaTime = encode.deltaTime,
                    .nearPlane = encode.nearPlane,
                    .farPlane = encode.farPlane,
                    .fieldOfView = encode.fieldOfView,
                    .aspectRatio = encode.aspectRatio};
    frame.matrices = {encode.worldToView, encode.viewToClip};
    frame.fence = replayer.Fence();

    // The real frame goes to its output first, by the layer's own kernel.
    ComputeEncoder& compute = replayer.compute;
    if (ZRLComputePipelineState* copy = replayer.context.CopyPipeline()) {
        compute.table->setTexture(encode.color->gpuResourceID(), 0);
        compute.table->setTexture(encode.outputReal->gpuResourceID(), 1);
        compute.table.SetBuffer(0, command.copyArguments);
        compute->setComputePipelineState(copy);
        compute.threadsPerThreadgroup = {8, 8, 1};
        compute.Next().dispatchThreads({command.copySize.width, command.copySize.height, 1}, {8, 8, 1});
    }
    compute.EncodeBetweenPasses(replayer.CommandBuffer(), replayer.Fence(), [&](ZRL4CommandBuffer& buffer) {
        command.interpolator->encodeToCommandBuffer(buffer, frame);
    });
}

} // namespace jrl
