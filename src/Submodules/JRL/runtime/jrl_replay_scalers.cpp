// The replay of the scaler commands. The framework's effect encodes passes of its own, so the replay's compute encoder
// ends for it and goes on in a new platform encoder; the replayer's fence orders the effect between the two.

#include "Submodules/JRL/runtime/jrl_replay_scalers.h"
#include "Submodules/JRL/runtime/jrl_command_replayer.h"

namespace jrl {
namespace {

constexpr auto kCopyVisibility = ZRL4VisibilityOption::Device | ZRL4VisibilityOption::ResourceAlias;

// The part of a region of that size at the origin that lies in the texture.
ZRLFXSize Within(const ZRLTexture& texture, ZRLFXOffset origin, ZRLFXSize size) {
    const auto extent = [](uint64_t length, uint32_t at, uint32_t wanted) {
        return uint32_t(std::min<uint64_t>(wanted, length - std::min<uint64_t>(at, length)));
    };
    return {extent(texture.width(), origin.x, size.width), extent(texture.height(), origin.y, size.height)};
}

void CopyRegion(const ComputeEncoder& compute, ZRLTexture& from, ZRLFXOffset fromOrigin, ZRLTexture& to,
                ZRLFXOffset toOrigin, ZRLFXSize size) {
    const ZRLFXSize copied = Within(to, toOrigin, Within(from, fromOrigin, size));
    if (!copied.isEmpty())
        compute.Next().copyFromTexture(&from, 0, 0, {fromOrigin.x, fromOrigin.y, 0}, {copied.width, copied.height, 1},
                                       &to, 0, 0, {toOrigin.x, toOrigin.y, 0});
}

// Brings the region of that size at an origin of the texture to the intermediate's origin. Where the texture's edge
// cuts the region, the rest of it is zeroed, or the effect would read there what an earlier frame left.
void CopyToIntermediate(const ComputeEncoder& compute, ZRLTexture& from, ZRLFXOffset origin, ZRLTexture& intermediate,
                        ZRLFXSize size) {
    const ZRLFXSize wanted = Within(intermediate, {}, size);
    const ZRLFXSize copied = Within(from, origin, wanted);
    // Beside the copy, and below it. Neither overlaps the copy, so the three need no barrier between them.
    const ZRLRegion uncovered[] = {{{copied.width, 0, 0}, {wanted.width - copied.width, wanted.height, 1}},
                                   {{0, copied.height, 0}, {copied.width, wanted.height - copied.height, 1}}};
    for (const ZRLRegion& strip : uncovered) {
        if (strip.size.width != 0 && strip.size.height != 0)
            compute.Next().fillTexture(&intermediate, 0, 0, strip, {});
    }
    CopyRegion(compute, from, origin, intermediate, {}, wanted);
}

} // namespace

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

void ReplaySpatialScale(JRLCommandReplayer& replayer, const SpatialScaleCommand& command) {
    const JRLSpatialScalerEncodeDesc& encode = command.encode;
    const ZRLFXSize content{encode.inputContentWidth, encode.inputContentHeight};
    const bool moved = !encode.contentOffset.isZero();
    ZRLFXFrame frame;
    frame.textures[ZRLFXTexture::Color] = moved ? command.intermediateColor : encode.color;
    frame.textures[ZRLFXTexture::Output] = moved ? command.intermediateOutput : encode.output;
    frame.contentSize = content;
    frame.fence = replayer.Fence();
    const auto scale = [&](ZRL4CommandBuffer& buffer) { command.scaler->encodeToCommandBuffer(buffer, frame); };

    ComputeEncoder& compute = replayer.compute;
    if (!moved) {
        compute.EncodeBetweenPasses(replayer.CommandBuffer(), replayer.Fence(), scale);
        return;
    }
    // The effect takes no offsets: the region is moved to the intermediates' origin and the whole output back to the
    // same offset, each copy cut to what lies in both of its textures.
    const ZRLStages all = PlatformStages(JRLStage::All);
    compute->barrierAfterQueueStages(all, ZRLStage::Blit, kCopyVisibility);
    compute->barrierAfterEncoderStages(ZRLStage::Dispatch | ZRLStage::Blit, ZRLStage::Blit, kCopyVisibility);
    CopyToIntermediate(compute, *encode.color, encode.contentOffset, *command.intermediateColor, content);
    compute.EncodeBetweenPasses(replayer.CommandBuffer(), replayer.Fence(), scale, ZRLStage::Blit, ZRLStage::Blit);
    CopyRegion(compute, *command.intermediateOutput, {}, *encode.output, encode.contentOffset,
               {command.creation.outputWidth, command.creation.outputHeight});
    compute->barrierAfterStages(ZRLStage::Blit, all, kCopyVisibility);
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

    // The real frame goes to its output first, by the layer's own kernel, once the queue's earlier passes are done
    // with both textures: an earlier interpolation of the list writes the same output, and nothing of the plan knows.
    ComputeEncoder& compute = replayer.compute;
    if (ZRLComputePipelineState* copy = replayer.context.CopyPipeline()) {
        compute->barrierAfterQueueStages(PlatformStages(JRLStage::All), ZRLStage::Dispatch, kCopyVisibility);
        compute.table->setTexture(encode.color->gpuResourceID(), FrameInterpolateCommand::kCopySourceIndex);
        compute.table->setTexture(encode.outputReal->gpuResourceID(), FrameInterpolateCommand::kCopyDestinationIndex);
        compute.table.SetBuffer(FrameInterpolateCommand::kCopyArgumentsIndex, command.copyArguments);
        compute->setComputePipelineState(copy);
        compute.threadsPerThreadgroup = {8, 8, 1};
        compute.Next().dispatchThreads({command.copySize.width, command.copySize.height, 1}, {8, 8, 1});
    }
    compute.EncodeBetweenPasses(replayer.CommandBuffer(), replayer.Fence(), [&](ZRL4CommandBuffer& buffer) {
        command.interpolator->encodeToCommandBuffer(buffer, frame);
    });
}

// The effect takes no offsets: regions that do not lie at the origin pass through the scaler's intermediates.
void ReplayTemporalDenoisedScale(JRLCommandReplayer& replayer, const TemporalDenoisedScaleCommand& command) {
    using enum ZRLFXTexture;
    const JRLTemporalDenoisedScalerEncodeDesc& encode = command.encode;
    const JRLDenoisedIntermediates& intermediates = command.intermediates;
    const JRLTemporalDenoisedScalerCreationDesc& creation = command.creation;
    const ZRLFXSize inputSize{creation.inputWidth, creation.inputHeight};

    const auto moved = [&](const JRLDenoisedInput& input) {
        return encode.*input.texture && intermediates.*input.intermediate && !(encode.*input.offset).isZero();
    };
    ZRLFXTemporalDenoisedScalerFrame frame;
    bool copies = false;
    for (const JRLDenoisedInput& input : kJRLDenoisedInputs) {
        frame.textures[input.role] = moved(input) ? intermediates.*input.intermediate : encode.*input.texture;
        copies |= moved(input);
    }
    // The roughness is the alpha of whichever normals the effect reads.
    if (creation.roughnessPacked)
        frame.textures[Roughness] = frame.textures[Normal] && frame.textures[Normal] == intermediates.normal
                                        ? intermediates.intermediateNormalRoughness
                                        : intermediates.normalRoughness;
    const bool outputMoved = intermediates.output && !encode.outputOffset.isZero();
    frame.textures[Output] = outputMoved ? intermediates.output : encode.output;
    frame.exposure = {encode.exposure, encode.preExposure};
    frame.motion = {.jitterOffset = encode.jitterOffset,
                    .motionVectorScale = encode.motionVectorScale,
                    .shouldResetHistory = command.changed || encode.shouldResetHistory,
                    .depthReversed = creation.depthReversed};
    frame.matrices = {encode.worldToView, encode.viewToClip};
    frame.fence = replayer.Fence();

    ComputeEncoder& compute = replayer.compute;
    const ZRLStages all = PlatformStages(JRLStage::All);
    if (copies) {
        compute->barrierAfterQueueStages(all, ZRLStage::Blit, kCopyVisibility);
        compute->barrierAfterEncoderStages(ZRLStage::Dispatch | ZRLStage::Blit, ZRLStage::Blit, kCopyVisibility);
        for (const JRLDenoisedInput& input : kJRLDenoisedInputs) {
            if (moved(input))
                CopyToIntermediate(compute, *(encode.*input.texture), encode.*input.offset,
                                   *(intermediates.*input.intermediate), inputSize);
        }
    }
    compute.EncodeBetweenPasses(
        replayer.CommandBuffer(), replayer.Fence(),
        [&](ZRL4CommandBuffer& buffer) { command.scaler->encodeToCommandBuffer(buffer, frame); },
        copies ? ZRLStage::Blit : ZRLStage::Dispatch,
        outputMoved ? ZRLStage::Dispatch | ZRLStage::Blit : ZRLStage::Dispatch);
    if (outputMoved) {
        CopyRegion(compute, *intermediates.output, {}, *encode.output, encode.outputOffset,
                   {creation.outputWidth, creation.outputHeight});
        compute->barrierAfterStages(ZRLStage::Blit, all, kCopyVisibility);
    }
}

} // namespace jrl
