// The encodes of the upscaling records. Each runs between two synchronisation points in passes of its own: it moves
// the regions of interest to the origins of their temporaries, has the framework's effect encode its work, and moves
// an output region back. Fences order those passes; the effect waits for the fence that it is given, and updates it.

#include "core/format_table.h"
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
    // edge reads as zero, also where the whole region does.
    void MoveIn(const RepositionedTexture& entry, ZRLFXSize size) {
        if (!entry.temporary)
            return;
        const auto [end, cut] = EndOf(entry, size);
        ZRLFence* const cleared = cut ? Clear(*entry.temporary, size) : nullptr;
        if (entry.origin.x >= end.x || entry.origin.y >= end.y)
            return;
        ZRLFence* const moved = NewFence();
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

    // Writes depth and motion into their temporaries through the distortion field, in a render pass of its own.
    void Distort(const InterpolateFrameZRLFXCommand& command) {
        ZRLTexture *const depth = command.depth.temporary, *const motion = command.motion.temporary;
        const bool realDepth = FormatHasDepth(depth->pixelFormat());
        ZRLRenderPassDescriptor descriptor;
        descriptor.colorAttachments[0].texture = Ref<ZRLTexture>(motion);
        (realDepth ? static_cast<ZRLRenderPassAttachmentDescriptor&>(descriptor.depthAttachment)
                   : descriptor.colorAttachments[1])
            .texture = Ref<ZRLTexture>(depth);
        const helper::DistortionFieldArguments arguments{
            .motionVectorScale = command.motionVectorScale,
            .fieldOrigin = command.distortionOrigin,
            .fieldSize = command.distortionSize,
            .depthOrigin = command.depth.origin,
            .motionOrigin = command.motion.origin,
            .targetSize = {uint32_t(depth->width()), uint32_t(depth->height())},
            .bias = command.distortionBias,
            .scale = command.distortionScale};

        ZRLFence* const distorted = NewFence();
        const Ref<ZRLRenderCommandEncoder> pass = CommandBuffer().renderCommandEncoderWithDescriptor(descriptor);
        pass->setRenderPipelineState(command.distortionPipeline);
        if (realDepth)
            pass->setDepthStencilState(m_encoder.Device().GetDepthWriteState());
        pass->setFragmentTexture(command.depth.texture, helper::kFirstRenderIndex);
        pass->setFragmentTexture(command.motion.texture, helper::kFirstRenderIndex + 1);
        pass->setFragmentTexture(command.distortionField, helper::kFirstRenderIndex + 2);
        pass->setBytes(ZRLStage::Fragment, &arguments, sizeof arguments, helper::kFirstRenderIndex);
        pass->drawPrimitives(ZRLPrimitiveType::Triangle, uint64_t{0}, uint64_t{6});
        pass->updateFence(distorted, ZRLStage::Fragment);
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

    // After the effect: copies between textures with the helper kernel, each a region of `size` from an origin.
    struct TextureCopy {
        ZRLTexture *from, *to;
        ZRLFXOffset fromOrigin, toOrigin;
        ZRLFXSize size;
    };
    void CopyAfterEffect(std::span<const TextureCopy> copies) {
        ZRLComputePipelineState* const pipeline = Helpers().ComputePipeline(Helper::texture2d_float_copy_kernel);
        if (!pipeline)
            return;
        const Ref<ZRLComputeCommandEncoder> pass = CommandBuffer().computeCommandEncoderWithDescriptor();
        pass->waitForFence(m_main);
        pass->setComputePipelineState(pipeline);
        for (const TextureCopy& copy : copies) {
            if (copy.size.isEmpty())
                continue;
            const helper::TextureCopyArguments arguments{.sourceOrigin = copy.fromOrigin,
                                                         .destinationOrigin = copy.toOrigin};
            pass->setTexture(copy.from, 0);
            pass->setTexture(copy.to, 1);
            pass->setBytes(&arguments, sizeof arguments, 0);
            pass->dispatchThreads(SizeOf(copy.size), kThreadgroup);
        }
        pass->updateFence(m_main);
        pass->endEncoding();
    }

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

    // Zeroes a region of that size at the temporary's origin; the fence follows it.
    ZRLFence* Clear(ZRLTexture& temporary, ZRLFXSize size) {
        ZRLComputePipelineState* const clear = Helpers().ComputePipeline(Helper::tex2DClearToZeroFloat);
        if (!clear)
            return nullptr;
        ZRLFence* const cleared = NewFence();
        const Ref<ZRLComputeCommandEncoder> pass = CommandBuffer().computeCommandEncoderWithDescriptor();
        pass->setComputePipelineState(clear);
        pass->setTexture(&temporary, helper::kFirstComputeIndex);
        pass->dispatchThreads(SizeOf(size), kThreadgroup);
        pass->updateFence(cleared);
        pass->endEncoding();
        return cleared;
    }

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

ZRLFXSize SmallerOf(const ZRLTexture& a, const ZRLTexture& b) {
    return {uint32_t(std::min(a.width(), b.width())), uint32_t(std::min(a.height(), b.height()))};
}

// The strips of the presented frame around the interpolated region, for the output around its own: left and right
// beside it, top and bottom across.
void AppendBorderCopies(std::vector<EffectPasses::TextureCopy>& copies, const RepositionedTexture& color,
                        const RepositionedTexture& output, ZRLFXSize size) {
    const int64_t cx = color.origin.x, cy = color.origin.y, ox = output.origin.x, oy = output.origin.y;
    const int64_t w = size.width, h = size.height;
    const auto beyond = [](int64_t extent, int64_t end) { return std::max<int64_t>(extent - end, 0); };
    const int64_t left = std::min(cx, ox), top = std::min(cy, oy);
    const int64_t right =
        std::min(beyond(int64_t(color.texture->width()), cx + w), beyond(int64_t(output.texture->width()), ox + w));
    const int64_t bottom =
        std::min(beyond(int64_t(color.texture->height()), cy + h), beyond(int64_t(output.texture->height()), oy + h));
    const auto at = [](int64_t x, int64_t y) { return ZRLFXOffset{uint32_t(x), uint32_t(y)}; };
    const auto extent = [](int64_t width, int64_t height) { return ZRLFXSize{uint32_t(width), uint32_t(height)}; };
    const int64_t across = left + w + right;
    copies.push_back({color.texture, output.texture, at(cx - left, cy), at(ox - left, oy), extent(left, h)});
    copies.push_back(
        {color.texture, output.texture, at(cx - left, cy - top), at(ox - left, oy - top), extent(across, top)});
    copies.push_back({color.texture, output.texture, at(cx + w, cy), at(ox + w, oy), extent(right, h)});
    copies.push_back(
        {color.texture, output.texture, at(cx - left, cy + h), at(ox - left, oy + h), extent(across, bottom)});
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

void EncodeSpatiallyScaleZRLFX(VLMCommandEncoder& encoder, const SpatiallyScaleZRLFXCommand& command) {
    EffectPasses passes(encoder);
    const ZRLFXSize input{uint32_t(command.inputContentWidth), uint32_t(command.inputContentHeight)};
    const ZRLFXSize output = command.scaler ? command.scaler->outputSize() : ZRLFXSize{};
    passes.MoveIn(command.color, input);

    ZRLFXFrame frame;
    frame.fence = passes.JoinInputs();
    frame.textures[ZRLFXTexture::Color] = command.color.Effective();
    frame.textures[ZRLFXTexture::Output] = command.output.Effective();
    frame.contentSize = input;
    if (command.scaler)
        command.scaler->encodeToCommandBuffer(passes.CommandBuffer(), frame);

    passes.MoveOut(command.output, output);
    passes.Finish(command.scaler, command.color, command.output);
}

void EncodeInterpolateFrameZRLFX(VLMCommandEncoder& encoder, const InterpolateFrameZRLFXCommand& command) {
    // Older systems leave the part of the output outside the interpolated region as it was.
    static const bool copiesBorder = !IsAtLeastOSVersions({27, 0});
    const bool inPlace = VLMSwitches::ZirelFXSubrectangleProcessingSupport;

    EffectPasses passes(encoder);
    const RepositionedTexture& color = command.hudless ? command.hudless : command.color;
    ZRLFXFrameInterpolator* const interpolator = command.interpolator;
    const ZRLFXSize input = interpolator ? interpolator->inputSize() : ZRLFXSize{};
    const ZRLFXSize output = interpolator ? interpolator->outputSize() : ZRLFXSize{};

    if (command.distortionField && command.distortionPipeline && command.depth.temporary && command.motion.temporary) {
        passes.Distort(command);
    } else {
        passes.MoveIn(command.depth, input);
        passes.MoveIn(command.motion, input);
    }
    passes.MoveIn(command.color, output);
    passes.MoveIn(command.hudless, output);

    ZRLFXFrameInterpolatorFrame frame;
    frame.fence = passes.JoinInputs();
    frame.textures[ZRLFXTexture::Color] = color.Effective();
    frame.prevColorTexture = command.previousColor;
    frame.textures[ZRLFXTexture::Depth] = command.depth.Effective();
    frame.textures[ZRLFXTexture::Motion] = command.motion.Effective();
    frame.textures[ZRLFXTexture::Output] = command.interpolatedOutput.Effective();
    if (command.hudless) {
        frame.textures[ZRLFXTexture::UI] = command.color.Effective();
        frame.isUITextureComposited = true;
    }
    frame.motion = {.jitterOffset = command.jitter,
                    .motionVectorScale = command.motionVectorScale,
                    .shouldResetHistory = command.resetHistory,
                    .depthReversed = command.depthReversed};
    frame.camera = {.deltaTime = command.deltaTime,
                    .nearPlane = command.nearPlane,
                    .farPlane = command.farPlane,
                    .fieldOfView = command.fieldOfView,
                    .aspectRatio = command.aspectRatio};
    frame.matrices = {command.worldToView, command.viewToClip};
    if (inPlace) {
        frame.contentSize = {command.contentWidth, command.contentHeight};
        if (!command.depth.temporary)
            frame.contentOffsets[ZRLFXTexture::Depth] = command.depth.origin;
        if (!command.motion.temporary)
            frame.contentOffsets[ZRLFXTexture::Motion] = command.motion.origin;
        if (!command.interpolatedOutput.temporary)
            frame.contentOffsets[ZRLFXTexture::Output] = color.origin;
    }
    if (VLMSwitches::ZirelFXBarrelDistortionSupport && !command.depth.temporary && !command.motion.temporary)
        frame.distortion.texture = command.distortionField;
    if (interpolator)
        interpolator->encodeToCommandBuffer(passes.CommandBuffer(), frame);

    // The frame is kept for the next interpolation, and also goes to the program's second output.
    const ZRLFXOffset colorOrigin = inPlace && !color.temporary ? color.origin : ZRLFXOffset{};
    ZRLTexture *const presented = command.color.Effective(), *const real = command.realOutput.Effective();
    std::vector<EffectPasses::TextureCopy> copies{
        {color.Effective(), command.previousColor, colorOrigin, colorOrigin, output},
        {presented, real, {}, {}, SmallerOf(*presented, *real)}};
    if (copiesBorder)
        AppendBorderCopies(copies, command.color, command.interpolatedOutput, output);
    passes.CopyAfterEffect(copies);

    passes.MoveOut(command.interpolatedOutput, output);
    passes.MoveOut(command.realOutput, output);
    passes.Finish(command.interpolator, command.color, command.previousColor, command.depth, command.motion,
                  command.interpolatedOutput, command.realOutput, command.hudless, command.distortionField,
                  command.distortionPipeline);
}

void EncodeDenoiseZRLFX(VLMCommandEncoder& encoder, const DenoiseZRLFXCommand& command) {
    EffectPasses passes(encoder);
    ZRLFXTemporalDenoisedScaler* const scaler = command.scaler;
    const ZRLFXSize input = scaler ? scaler->inputSize() : ZRLFXSize{};
    const ZRLFXSize output = scaler ? scaler->outputSize() : ZRLFXSize{};

    if (command.jitteredMotionVectors || command.outputResolutionMotionVectors) {
        const bool outputResolution = command.outputResolutionMotionVectors && !output.isEmpty();
        const helper::MotionVectorPreparation preparation{
            .inputPerOutputPixel =
                outputResolution ? ZRLFXVector{float(input.width) / output.width, float(input.height) / output.height}
                                 : ZRLFXVector{1, 1},
            .origin = command.motion.origin,
            .motionVectorScale = command.motionVectorScale,
            .jitterDelta = command.jitteredMotionVectors ? ZRLFXVector{command.jitter.x - command.previousJitter.x,
                                                                       command.jitter.y - command.previousJitter.y}
                                                         : ZRLFXVector{}};
        passes.PrepareMotionVectors(command.motion, input, preparation);
    } else {
        passes.MoveIn(command.motion, input);
    }
    for (const RepositionedTexture* entry :
         {&command.packedRoughness, &command.roughness, &command.color, &command.diffuseAlbedo, &command.specularAlbedo,
          &command.normal, &command.specularHitDistance, &command.denoiseStrengthMask, &command.transparencyOverlay,
          &command.reactiveMask, &command.depth})
        passes.MoveIn(*entry, input);

    ZRLFXTemporalDenoisedScalerFrame frame;
    frame.fence = passes.JoinInputs();
    using enum ZRLFXTexture;
    const std::pair<ZRLFXTexture, const RepositionedTexture*> kTextures[] = {
        {Color, &command.color},
        {Depth, &command.depth},
        {Motion, &command.motion},
        {DiffuseAlbedo, &command.diffuseAlbedo},
        {SpecularAlbedo, &command.specularAlbedo},
        {Normal, &command.normal},
        {Roughness, command.packedRoughness ? &command.packedRoughness : &command.roughness},
        {SpecularHitDistance, &command.specularHitDistance},
        {DenoiseStrengthMask, &command.denoiseStrengthMask},
        {TransparencyOverlay, &command.transparencyOverlay},
        {ReactiveMask, &command.reactiveMask},
        {Output, &command.output}};
    for (const auto& [role, entry] : kTextures)
        frame.textures[role] = entry->Effective();
    frame.exposure = {command.exposure, command.preExposure};
    frame.motion = {.jitterOffset = command.jitter,
                    .motionVectorScale = command.motionVectorScale,
                    .shouldResetHistory = command.resetHistory,
                    .depthReversed = command.depthReversed};
    frame.matrices = {command.worldToView, command.viewToClip};
    if (scaler)
        scaler->encodeToCommandBuffer(passes.CommandBuffer(), frame);

    passes.MoveOut(command.output, output);
    passes.Finish(command.scaler, command.color, command.exposure, command.depth, command.motion, command.diffuseAlbedo,
                  command.specularAlbedo, command.normal, command.roughness, command.packedRoughness,
                  command.specularHitDistance, command.denoiseStrengthMask, command.transparencyOverlay,
                  command.reactiveMask, command.output);
}
