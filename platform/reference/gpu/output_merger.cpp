/*
 * Decides which samples of a fragment survive and what is stored for them. The constructor lists
 * the colour attachments that can be written, and CoverageOf turns a fragment's output into a
 * sample mask. Test narrows the fragment's coverage by depth and stencil, updates those
 * attachments as it goes and counts the samples left. Write then combines the colours with the
 * stored texels for whatever coverage remains, so it must follow Test where hidden samples are to
 * be skipped.
 */
#include "reference/gpu/output_merger.h"

#include "reference/gpu/sampling.h"

#include <cmath>

namespace reference::gpu {
namespace {

constexpr size_t kAlpha = 3;
constexpr ZRLColorWriteMask kMaskOfChannel[] = {ZRLColorWriteMask::Red, ZRLColorWriteMask::Green,
                                                ZRLColorWriteMask::Blue, ZRLColorWriteMask::Alpha};

// The results are cut to eight bits, which gives the wrapping: 255 + 1 is stored as 0, and 0 - 1
// as 255. The clamping forms add or subtract nothing at the end of the range. Keep takes the
// default.
uint8_t ApplyStencil(ZRLStencilOperation operation, uint8_t stored, uint8_t reference) {
    switch (operation) {
    case ZRLStencilOperation::Zero: return 0;
    case ZRLStencilOperation::Replace: return reference;
    case ZRLStencilOperation::IncrementClamp: return stored + (stored != UINT8_MAX);
    case ZRLStencilOperation::DecrementClamp: return stored - (stored != 0);
    case ZRLStencilOperation::Invert: return ~stored;
    case ZRLStencilOperation::IncrementWrap: return stored + 1;
    case ZRLStencilOperation::DecrementWrap: return stored - 1;
    default: return stored;
    }
}

uint32_t ApplyLogic(ZRLLogicOperation operation, uint32_t source, uint32_t destination) {
    switch (operation) {
    case ZRLLogicOperation::Clear: return 0;
    case ZRLLogicOperation::Set: return ~0u;
    case ZRLLogicOperation::CopyInverted: return ~source;
    case ZRLLogicOperation::NoOp: return destination;
    case ZRLLogicOperation::Invert: return ~destination;
    case ZRLLogicOperation::And: return source & destination;
    case ZRLLogicOperation::Nand: return ~(source & destination);
    case ZRLLogicOperation::Or: return source | destination;
    case ZRLLogicOperation::Nor: return ~(source | destination);
    case ZRLLogicOperation::Xor: return source ^ destination;
    case ZRLLogicOperation::Equiv: return ~(source ^ destination);
    case ZRLLogicOperation::AndReverse: return source & ~destination;
    case ZRLLogicOperation::AndInverted: return ~source & destination;
    case ZRLLogicOperation::OrReverse: return source | ~destination;
    case ZRLLogicOperation::OrInverted: return ~source | destination;
    default: return source;
    }
}

// Logic operations work on the stored bits and not on the numbers they stand for, so the colour is
// encoded first. In an 8-bit normalised channel, 1.0 is 0xFF, and Xor with a stored 0x0F gives
// 0xF0. Decoding the result lets WriteSample mask and encode it like any other colour.
Texel CombineBits(ZRLLogicOperation operation, const TexelLayout& layout, const Texel& color, const std::byte* stored) {
    Texel source, destination;
    EncodeTexel(layout, color, source.bits.data());
    std::memcpy(destination.bits.data(), stored, layout.bytes);
    for (size_t i = 0; i < source.bits.size(); ++i)
        source.bits[i] = ApplyLogic(operation, source.bits[i], destination.bits[i]);
    return DecodeTexel(layout, source.bits.data());
}

// What is blended into a normalised format is first brought into its range.
Float4 ClampFor(const TexelLayout& layout, Float4 color) {
    // These formats can hold values beyond 1, so their inputs are blended unclamped.
    if (layout.kind == NumberKind::Float || layout.kind == NumberKind::SharedExponent)
        return color;
    const float low = layout.kind == NumberKind::Snorm ? -1 : 0;
    // NaN needs its own case, because std::clamp would hand it back unchanged.
    for (float& value : color)
        value = std::isnan(value) ? 0 : std::clamp(value, low, 1.0f);
    return color;
}

// The colours that take part in blending one sample. Blend uses one operation and pair of factors
// for red, green and blue, and another for alpha.
struct BlendInputs {
    Float4 source, second, destination, constant;

    float Factor(ZRLBlendFactor factor, size_t channel) const {
        using enum ZRLBlendFactor;
        switch (factor) {
        case Zero: return 0;
        case SourceColor: return source[channel];
        case OneMinusSourceColor: return 1 - source[channel];
        case SourceAlpha: return source[kAlpha];
        case OneMinusSourceAlpha: return 1 - source[kAlpha];
        case DestinationColor: return destination[channel];
        case OneMinusDestinationColor: return 1 - destination[channel];
        case DestinationAlpha: return destination[kAlpha];
        case OneMinusDestinationAlpha: return 1 - destination[kAlpha];
        // The weight is limited by the room left in the destination's alpha: alphas of 0.7 for the
        // source and 0.6 for the destination give min(0.7, 0.4) = 0.4.
        case SourceAlphaSaturated: return channel == kAlpha ? 1 : std::min(source[kAlpha], 1 - destination[kAlpha]);
        case BlendColor: return constant[channel];
        case OneMinusBlendColor: return 1 - constant[channel];
        case BlendAlpha: return constant[kAlpha];
        case OneMinusBlendAlpha: return 1 - constant[kAlpha];
        case Source1Color: return second[channel];
        case OneMinusSource1Color: return 1 - second[channel];
        case Source1Alpha: return second[kAlpha];
        case OneMinusSource1Alpha: return 1 - second[kAlpha];
        default: return 1;
        }
    }

    float Channel(size_t channel, ZRLBlendOperation operation, ZRLBlendFactor ofSource,
                  ZRLBlendFactor ofDestination) const {
        // With SourceAlpha and OneMinusSourceAlpha, a source of 1 with alpha 0.25 over a stored
        // 0.5 gives 0.25 + 0.375 = 0.625. Min and Max below compare the unweighted colours and
        // ignore both factors.
        const float incoming = source[channel] * Factor(ofSource, channel);
        const float present = destination[channel] * Factor(ofDestination, channel);
        switch (operation) {
        case ZRLBlendOperation::Subtract: return incoming - present;
        case ZRLBlendOperation::ReverseSubtract: return present - incoming;
        case ZRLBlendOperation::Min: return std::min(source[channel], destination[channel]);
        case ZRLBlendOperation::Max: return std::max(source[channel], destination[channel]);
        default: return incoming + present;
        }
    }

    Texel Blend(const ZRLRenderPipelineColorAttachmentDescriptor& state) const {
        Float4 result;
        for (size_t i = 0; i < kAlpha; ++i)
            result[i] =
                Channel(i, state.rgbBlendOperation, state.sourceRGBBlendFactor, state.destinationRGBBlendFactor);
        result[kAlpha] =
            Channel(kAlpha, state.alphaBlendOperation, state.sourceAlphaBlendFactor, state.destinationAlphaBlendFactor);
        return Texel::FromFloat(result);
    }
};

} // namespace

// Without a depth-stencil state, a shared default descriptor is used. The bounds test is left out
// for the range 0 to 1. m_colors points into the render targets, so these must outlive the merger
// and keep their attachments in place.
OutputMerger::OutputMerger(RenderTargets& targets, const RenderState& state)
    : m_targets(targets),
      m_state(state),
      m_raster(state.pipeline->Raster()),
      m_depthStencil(state.depthStencil ? state.depthStencil->Descriptor() : Immortal<ZRLDepthStencilDescriptor>()),
      m_testsBounds(state.minDepthBound != 0 || state.maxDepthBound != 1) {
    for (uint32_t index = 0; index < kZRLMaxColorAttachments; ++index) {
        const ZRLRenderPipelineColorAttachmentDescriptor& color = m_raster.colorAttachments[index];
        // The logical index selects the pipeline state and the shader's output, the physical one
        // the attachment that receives it, so the two must not be swapped.
        const uint32_t physical = state.PhysicalColor(index);
        if (color.pixelFormat != ZRLPixelFormat::Invalid && color.writeMask && physical < kZRLMaxColorAttachments &&
            targets.colors[physical])
            m_colors.push_back({index, &color, &*targets.colors[physical]});
    }
}

uint32_t OutputMerger::CoverageOf(const FragmentOutput& output) const {
    if (output.discard)
        return 0;
    // Alpha can shape the coverage only if the shader wrote colour 0, which is bit 0 of the mask.
    if (!m_raster.alphaToCoverageEnabled || !(output.writtenColors & 1))
        return output.sampleMask;
    // fmax returns the other operand for NaN, so a NaN alpha covers no samples. With 4 samples,
    // alpha 0.5 rounds to 2 and gives the mask 0b11, which keeps samples 0 and 1 if the shader's
    // own mask has them.
    const float alpha = std::fmin(std::fmax(output.colors[0].AsFloat()[kAlpha], 0.0f), 1.0f);
    return output.sampleMask & ((1u << std::lround(alpha * float(m_raster.rasterSampleCount))) - 1);
}

// Returns whether the sample survives, and updates depth and stencil on the way. The order
// matters: failing the bounds test leaves both untouched, a stencil update needs the depth result,
// and depth is written only after both tests pass. A missing attachment skips its test.
bool OutputMerger::TestSample(const Fragment& fragment, uint32_t sample, const ZRLStencilDescriptor& face,
                              uint8_t reference) {
    const auto locate = [&](const std::optional<Attachment>& attachment) {
        return attachment ? attachment->At(fragment.x, fragment.y, fragment.layer, sample) : nullptr;
    };
    std::byte *depth = locate(m_targets.depth), *stencil = locate(m_targets.stencil);

    bool depthPasses = true;
    Texel encodedDepth;
    if (depth) {
        const TexelLayout& layout = m_targets.depth->Layout();
        const float stored = DecodeTexel(layout, depth).AsFloat()[0];
        // Written as a negated range so that a stored NaN fails as well.
        if (m_testsBounds && !(stored >= m_state.minDepthBound && stored <= m_state.maxDepthBound))
            return false;
        // The incoming depth goes through the attachment's format before it is compared, so both
        // sides carry the same rounding. Otherwise drawing the same surface again with an Equal
        // test could fail: 0.3 times 65535 is 19660.5, which a 16-bit normalised format cannot
        // hold exactly.
        EncodeTexel(layout, Texel::FromFloat({fragment.depths[sample]}), encodedDepth.bits.data());
        const float incoming = DecodeTexel(layout, encodedDepth.bits.data()).AsFloat()[0];
        depthPasses = Compare(m_depthStencil.depthCompareFunction, incoming, stored);
    }

    if (stencil) {
        const auto stored = uint8_t(*stencil);
        // The read mask applies to both sides: with 0x0F, reference 0x13 and stored 0x23 compare
        // as 3 and 3. The reference is the left operand, which matters for Less and Greater.
        const bool passes = Compare(face.stencilCompareFunction, reference & face.readMask, stored & face.readMask);
        const ZRLStencilOperation operation = !passes       ? face.stencilFailureOperation
                                              : depthPasses ? face.depthStencilPassOperation
                                                            : face.depthFailureOperation;
        // Bits outside the write mask keep their stored value: replacing 0xAB by 0x12 under the
        // mask 0x0F stores 0xA2. With no mask bits set in the low eight, the attachment is not
        // noted as written.
        if (operation != ZRLStencilOperation::Keep && uint8_t(face.writeMask)) {
            *stencil =
                std::byte((stored & ~face.writeMask) | (ApplyStencil(operation, stored, reference) & face.writeMask));
            m_targets.stencil->NoteWritten();
        }
        // Comes after the update, since the failure operation must be stored even though the
        // sample is rejected.
        if (!passes)
            return false;
    }

    // Stores the very bytes that were compared, so a later Equal test sees the same value.
    if (depth && depthPasses && m_depthStencil.depthWriteEnabled) {
        std::memcpy(depth, encodedDepth.bits.data(), m_targets.depth->Layout().bytes);
        m_targets.depth->NoteWritten();
    }
    return depthPasses;
}

void OutputMerger::Test(Fragment& fragment, std::optional<uint32_t> stencilReference) {
    if (m_targets.depth || m_targets.stencil) {
        const ZRLStencilDescriptor& face =
            fragment.frontFacing ? m_depthStencil.frontFaceStencil : m_depthStencil.backFaceStencil;
        // A reference supplied for the fragment takes precedence over the state's value for its
        // face. Just the low eight bits are kept, as that is what the stencil stores.
        const auto reference = uint8_t(stencilReference.value_or(fragment.frontFacing ? m_state.frontStencilReference
                                                                                      : m_state.backStencilReference));
        ForEachSample(fragment.coverage, [&](uint32_t sample) {
            // Each visit clears no bit but its own, so the samples still to come are unaffected.
            if (!TestSample(fragment, sample, face, reference))
                fragment.coverage &= ~(1u << sample);
        });
    }
    // Counts even without depth and stencil attachments, when the whole coverage passes. If sample
    // 2 of 0b1111 fails, 0b1011 remains and 3 is added.
    m_targets.CountVisibleSamples(std::popcount(fragment.coverage));
}

void OutputMerger::WriteSample(const ColorOutput& target, const FragmentOutput& output, std::byte* bytes) const {
    const TexelLayout& layout = target.attachment->Layout();
    Texel color = output.colors[target.index];
    // A logic operation takes the place of blending, except on float formats, which go on to the
    // blending test. Integer formats are not blended, so without a logic operation their colour is
    // stored as it came.
    if (m_raster.logicOperationEnabled && layout.kind != NumberKind::Float) {
        color = CombineBits(m_raster.logicOperation, layout, color, bytes);
    } else if (target.state->blendingEnabled && !layout.IsInteger()) {
        color = BlendInputs{ClampFor(layout, color.AsFloat()), ClampFor(layout, output.secondColor),
                            DecodeTexel(layout, bytes).AsFloat(), ClampFor(layout, m_state.blendColor)}
                    .Blend(*target.state);
    }
    // Encoding writes the whole texel, so channels outside the write mask must first get back
    // their stored values. That has to be read before EncodeTexel overwrites the bytes, and the
    // read is skipped when all four channels are written.
    if (!target.state->writeMask.HasAll(ZRLColorWriteMask::All)) {
        const Texel stored = DecodeTexel(layout, bytes);
        for (size_t i = 0; i < 4; ++i) {
            if (!target.state->writeMask.Has(kMaskOfChannel[i]))
                color.bits[i] = stored.bits[i];
        }
    }
    EncodeTexel(layout, color, bytes);
}

void OutputMerger::Write(const Fragment& fragment, const FragmentOutput& output) {
    for (const ColorOutput& target : m_colors) {
        // An attachment whose output the shader did not write keeps its contents. With written
        // colours 0b101, index 1 gives 0b10 & 1 = 0 and is skipped.
        if (!(output.writtenColors >> target.index & 1))
            continue;
        ForEachSample(fragment.coverage, [&](uint32_t sample) {
            // Samples for which the attachment has no address are passed over, and do not mark it
            // as written.
            if (std::byte* bytes = target.attachment->At(fragment.x, fragment.y, fragment.layer, sample)) {
                WriteSample(target, output, bytes);
                target.attachment->NoteWritten();
            }
        });
    }
}

} // namespace reference::gpu
