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

} // namespace jrl
