/*
 * Turns a sampler description in Direct3D's numbering into a GPU sampler state. CreateSampler
 * fills in the address modes and level range, ApplyFilter then splits the packed filter number and
 * sets what depends on it, and the border colour comes last, for the samplers that use one.
 * NearestBorderColor stands apart and reduces four floats to one of the three colours that a
 * description can hold.
 */
#include "core/sampler.h"

#include "boundary/log.h"
#include "core/switches.h"
#include "zirel/device.h"

#include <algorithm>

namespace {

// In the order of the filter number's quotient by kReductionUnit, which ApplyFilter casts straight
// to this type.
enum class Reduction { Standard, Comparison, Minimum, Maximum };

bool ApplyFilter(ZRLSamplerDescriptor& sampler, const VLMSamplerDesc& desc) {
    using Desc = VLMSamplerDesc;
    // For example, 0x95 is 1 * 0x80 + 0x15: a comparison sampler, linear in all three filters.
    const uint16_t filter = desc.filter % Desc::kReductionUnit;
    const auto reduction = Reduction(desc.filter / Desc::kReductionUnit);
    // The 0x40 bit is accepted only with all three linear bits. A refused filter leaves the
    // sampler untouched.
    if (reduction > Reduction::Maximum || (filter != Desc::kAnisotropic && (filter & ~Desc::kAllLinear)))
        return false;

    sampler.minFilter = filter & Desc::kMinLinear ? ZRLSamplerMinMagFilter::Linear : ZRLSamplerMinMagFilter::Nearest;
    sampler.magFilter = filter & Desc::kMagLinear ? ZRLSamplerMinMagFilter::Linear : ZRLSamplerMinMagFilter::Nearest;
    sampler.mipFilter = filter & Desc::kMipLinear ? ZRLSamplerMipFilter::Linear : ZRLSamplerMipFilter::Nearest;
    // An anisotropy of 0 is raised to 1, and filters that are not anisotropic ignore the given
    // figure.
    sampler.maxAnisotropy = filter == Desc::kAnisotropic ? std::max(desc.maxAnisotropy, 1u) : 1;
    if (reduction == Reduction::Comparison)
        sampler.compareFunction = ZRLCompareFunctionFromVLMComparisonFunc(desc.comparisonFunc);
    else if (reduction != Reduction::Standard && VLMSwitches::SupportFamily10)
        sampler.reductionMode =
            reduction == Reduction::Minimum ? ZRLSamplerReductionMode::Minimum : ZRLSamplerReductionMode::Maximum;
    return true;
}

// Wrap takes the default branch, as does a value outside the enumeration, such as 0.
ZRLSamplerAddressMode AddressMode(VLMAddressMode mode) {
    switch (mode) {
    case VLMAddressMode::Mirror: return ZRLSamplerAddressMode::MirrorRepeat;
    case VLMAddressMode::Clamp: return ZRLSamplerAddressMode::ClampToEdge;
    case VLMAddressMode::Border: return ZRLSamplerAddressMode::ClampToBorderColor;
    case VLMAddressMode::MirrorOnce: return ZRLSamplerAddressMode::MirrorClampToEdge;
    default: return ZRLSamplerAddressMode::Repeat;
    }
}

ZRLSamplerBorderColor BorderColor(VLMBorderColor color) {
    switch (color) {
    case VLMBorderColor::OpaqueBlack: return ZRLSamplerBorderColor::OpaqueBlack;
    case VLMBorderColor::OpaqueWhite: return ZRLSamplerBorderColor::OpaqueWhite;
    default: return ZRLSamplerBorderColor::TransparentBlack;
    }
}

} // namespace

VLMBorderColor NearestBorderColor(const float (&color)[4]) {
    const auto is = [&color](std::array<float, 4> other) { return std::ranges::equal(color, other); };
    if (is({0, 0, 0, 1}))
        return VLMBorderColor::OpaqueBlack;
    // Components that all exceed 1, such as {2, 2, 2, 2}, count as white too.
    if (is({1, 1, 1, 1}) || std::ranges::all_of(color, [](float component) { return component > 1; }))
        return VLMBorderColor::OpaqueWhite;
    return VLMBorderColor::TransparentBlack;
}

Ref<ZRLSamplerState> CreateSampler(ZRLDevice& gpu, const VLMSamplerDesc& desc) {
    // Negative level bounds are raised to 0, and the bias is dropped where SupportFamily10 is off.
    ZRLSamplerDescriptor sampler{.sAddressMode = AddressMode(desc.addressU),
                                 .tAddressMode = AddressMode(desc.addressV),
                                 .rAddressMode = AddressMode(desc.addressW),
                                 .lodMinClamp = std::max(0.0f, desc.minLOD),
                                 .lodMaxClamp = std::max(0.0f, desc.maxLOD),
                                 .lodBias = VLMSwitches::SupportFamily10 ? desc.mipLODBias : 0,
                                 .supportArgumentBuffers = true};
    if (!ApplyFilter(sampler, desc))
        VLM_UNSUPPORTED("Function not implemented: %s", "CreateSampler");
    if (desc.addressU == VLMAddressMode::Border || desc.addressV == VLMAddressMode::Border ||
        desc.addressW == VLMAddressMode::Border)
        sampler.borderColor = BorderColor(desc.borderColor);
    return gpu.newSamplerStateWithDescriptor(sampler);
}
