// The encodes of the upscaling records. Each runs between two synchronisation points in passes of its own: it moves
// the regions of interest to the origins of their temporaries, has the framework's effect encode its work, and moves
// an output region back. Fences order those passes; the effect waits for the fence that it is given, and updates it.

#include "core/switches.h"
#include "encoding/command_encoder.h"
#include "encoding/decoders.h"
#include "zirelfx/helper_arguments.h"

namespace {

constexpr ZRLSize kThreadgroup{8, 4, 1};

ZRLSize SizeOf(ZRLFXSize size) {
    return {size.width, size.height, 1};
}

// The passes of one record's encode.
class EffectPasses {
public:
    explicit EffectPasses(VLMCommandEncoder& encoder) : m_encoder(encoder) { m_encoder.InsertSync(); }

    // Fills the temporary from the texture's region of that size. Whatever of the region lies beyond the texture's
    // edge reads as zero; a region that begins beyond it is not copied at all.
    void MoveIn(const RepositionedTexture& entry, ZRLFXSize size) {
        if (!entry.temporary)
            return;
        const auto [end, cut] = EndOf(entry, size);
        if (entry.origin.x > end.x || entry.origin.y > end.y)
            return;
        ZRLFence* const moved = NewFence();
        ZRLFence* cleared = nullptr;
        if (cut) {
            if (ZRLComputePipelineState* clear = Helpers().ComputePipeline(Helper::tex2DClearToZeroFloat)) {
                cleared = NewFence();
                const Ref<ZRLComputeCommandEncoder> pass = CommandBuffer().computeCommandEncoderWithDescriptor();
                pass->setComputePipelineState(clear);
                pass->setTexture(entry.temporary, helper::kFirstComputeIndex);
                pass->dispatchThreads(SizeOf(size), kThreadgroup);
                pass->updateFence(cleared);
                pass->endEncoding();
            }
        }
        const Ref<ZRLBlitCommandEncoder> pass = CommandBuffer().blitCommandEncoder();
        if (cleared)
            pass->waitForFence(cleared);
        pass->copyFromTexture(entry.texture, 0, 0, {entry.origin.x, entry.origin.y, 0},
                              {end.x - entry.origin.x, end.y - entry.origin.y, 1}, entry.temporary, 0, 0, {});
        pass->updateFence(moved);
        pass->endEncoding();
    }

    // Rewrites motion vectors into the motion temporary: at input resolution and without jitter.
    void PrepareMotionVectors(const RepositionedTexture& motion, ZRLFXSize size,
                              const helper::MotionVectorPreparation& preparation) {
        ZRLComputePipelineState* const pipeline = Helpers().ComputePipeline(Helper::downsampleMotionVectors);
        if (!pipeline || !motion.temporary)
            return;
        ZRLFence* const prepared = NewFence();
        const Ref<ZRLComputeCommandEncoder> pass = CommandBuffer().computeCommandEncoderWithDescriptor();
        pass->setComputePipelineState(pipeline);
        pass->setTexture(motion.texture, helper::kFirstComputeIndex);
        pass->setTexture(motion.temporary, helper::kFirstComputeIndex + 1);
        pass->setBytes(&preparation, sizeof preparation, helper::kFirstComputeIndex);
        pass->dispatchThreads(SizeOf(size), kThreadgroup);
        pass->updateFence(prepared);
        pass->endEncoding();
    }

    // The fence that the effect waits for: it follows every input's preparation.
    ZRLFence* JoinInputs() {
        m_main = m_encoder.GetFenceForCurrentCommandBuffer();
        const Ref<ZRLBlitCommandEncoder> pass = CommandBuffer().blitCommandEncoder();
        for (ZRLFence* fence : m_inputFences)
            pass->waitForFence(fence);
        pass->updateFence(m_main);
        pass->endEncoding();
        return m_main;
    }

    // For the effect to encode into.
    ZRLCommandBuffer& CommandBuffer() { return m_encoder.GetExternalCommandBuffer(); }

    // Writes an output's temporary back into the texture's region, once the effect is done.
    void MoveOut(const RepositionedTexture& entry, ZRLFXSize size) {
        if (!entry.temporary)
            return;
        const auto [end, cut] = EndOf(entry, size);
        if (entry.origin.x > end.x || entry.origin.y > end.y)
            return;
        const Ref<ZRLBlitCommandEncoder> pass = CommandBuffer().blitCommandEncoder();
        pass->waitForFence(m_main);
        pass->copyFromTexture(entry.temporary, 0, 0, {}, {end.x - entry.origin.x, end.y - entry.origin.y, 1},
                              entry.texture, 0, 0, {entry.origin.x, entry.origin.y, 0});
        pass->endEncoding();
    }

    // Ends the work and keeps its objects for the command buffer. The record keeps its own references, so a list
    // that is executed again finds them alive.
    template <class... Objects>
    void Finish(const Objects&... objects) {
        m_encoder.InsertSync();
        (Keep(objects), ...);
    }

private:
    struct End {
        ZRLOrigin end;
        bool cut; // the region runs past the texture's edge
    };

    static End EndOf(const RepositionedTexture& entry, ZRLFXSize size) {
        const uint64_t x = uint64_t(entry.origin.x) + size.width, y = uint64_t(entry.origin.y) + size.height;
        const ZRLOrigin end{std::min(x, entry.texture->width()), std::min(y, entry.texture->height()), 0};
        return {end, end.x != x || end.y != y};
    }

    ZRLFence* NewFence() { return m_inputFences.emplace_back(m_encoder.GetFenceForCurrentCommandBuffer()); }
    const VLMHelperLibrary& Helpers() const { return m_encoder.Device().Helpers(); }

    void Keep(PKObject* object) {
        if (object)
            m_encoder.RetainObjectForCurrentCommandBuffer(Ref<PKObject>(object));
    }
    void Keep(const RepositionedTexture& entry) {
        Keep(entry.texture);
        Keep(entry.temporary);
    }

    VLMCommandEncoder& m_encoder;
    std::vector<ZRLFence*> m_inputFences;
    ZRLFence* m_main = nullptr;
};

// Where the framework works on sub-rectangles, an entry that is used in place is given its origin as content offset.
void SetContentOffset(ZRLFXFrame& frame, ZRLFXTexture role, const RepositionedTexture& entry) {
    frame.textures[role] = entry.Effective();
    if (VLMSwitches::ZirelFXSubrectangleProcessingSupport && !entry.temporary)
        frame.contentOffsets[role] = entry.origin;
}

} // namespace

void EncodeTemporallyScaleZRLFX(VLMCommandEncoder& encoder, const TemporallyScaleZRLFXCommand& command) {
    EffectPasses passes(encoder);
    const ZRLFXSize input{uint32_t(command.inputContentWidth), uint32_t(command.inputContentHeight)};
    const ZRLFXSize output = command.scaler ? command.scaler->outputSize() : ZRLFXSize{};

    if (command.convertJitteredMotionVectors || command.convertOutputResolutionMotionVectors) {
        const bool outputResolution = command.convertOutputResolutionMotionVectors && !output.isEmpty();
        const helper::MotionVectorPreparation preparation{
            .inputPerOutputPixel =
                outputResolution ? ZRLFXVector{float(input.width) / output.width, float(input.height) / output.height}
                                 : ZRLFXVector{1, 1},
            .origin = command.motion.origin,
            .motionVectorScale = command.motionVectorScale,
            .jitterDelta = command.convertJitteredMotionVectors
                               ? ZRLFXVector{command.jitter.x - command.previousJitter.x,
                                             command.jitter.y - command.previousJitter.y}
                               : ZRLFXVector{}};
        passes.PrepareMotionVectors(command.motion, input, preparation);
    } else {
        passes.MoveIn(command.motion, input);
    }
    passes.MoveIn(command.color, input);
    passes.MoveIn(command.reactiveMask, input);
    passes.MoveIn(command.depth, input);

    ZRLFXTemporalScalerFrame frame;
    frame.fence = passes.JoinInputs();
    SetContentOffset(frame, ZRLFXTexture::Color, command.color);
    SetContentOffset(frame, ZRLFXTexture::Depth, command.depth);
    SetContentOffset(frame, ZRLFXTexture::Motion, command.motion);
    SetContentOffset(frame, ZRLFXTexture::ReactiveMask, command.reactiveMask);
    SetContentOffset(frame, ZRLFXTexture::Output, command.output);
    frame.contentSize = input;
    frame.motion = {.jitterOffset = command.jitter,
                    .motionVectorScale = command.motionVectorScale,
                    .shouldResetHistory = command.resetHistory,
                    .depthReversed = command.depthReversed};
    frame.exposure = {command.exposure, command.preExposure};
    if (command.scaler)
        command.scaler->encodeToCommandBuffer(passes.CommandBuffer(), frame);

    passes.MoveOut(command.output, output);
    passes.Finish(command.scaler, command.color, command.exposure, command.depth, command.motion, command.reactiveMask,
                  command.output);
}
