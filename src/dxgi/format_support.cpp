#include "dxgi/format_support.h"

#include "core/device.h"
#include "core/format_table.h"

#include <d3d12.h>

#include <algorithm>

namespace {

// What every offered format can do: be held in buffers and textures of each dimension, with levels, and be loaded.
constexpr uint32_t kCommonSupport = uint32_t{D3D12_FORMAT_SUPPORT1_BUFFER} | D3D12_FORMAT_SUPPORT1_IA_VERTEX_BUFFER |
                                    D3D12_FORMAT_SUPPORT1_IA_INDEX_BUFFER | D3D12_FORMAT_SUPPORT1_SO_BUFFER |
                                    D3D12_FORMAT_SUPPORT1_TEXTURE1D | D3D12_FORMAT_SUPPORT1_TEXTURE2D |
                                    D3D12_FORMAT_SUPPORT1_TEXTURE3D | D3D12_FORMAT_SUPPORT1_TEXTURECUBE |
                                    D3D12_FORMAT_SUPPORT1_SHADER_LOAD | D3D12_FORMAT_SUPPORT1_MIP |
                                    D3D12_FORMAT_SUPPORT1_BACK_BUFFER_CAST | D3D12_FORMAT_SUPPORT1_SHADER_GATHER;

constexpr uint32_t kAtomicSupport =
    uint32_t{D3D12_FORMAT_SUPPORT2_UAV_ATOMIC_ADD} | D3D12_FORMAT_SUPPORT2_UAV_ATOMIC_BITWISE_OPS |
    D3D12_FORMAT_SUPPORT2_UAV_ATOMIC_COMPARE_STORE_OR_COMPARE_EXCHANGE | D3D12_FORMAT_SUPPORT2_UAV_ATOMIC_EXCHANGE |
    D3D12_FORMAT_SUPPORT2_UAV_ATOMIC_SIGNED_MIN_OR_MAX | D3D12_FORMAT_SUPPORT2_UAV_ATOMIC_UNSIGNED_MIN_OR_MAX;

constexpr uint32_t kComparisonSupport =
    uint32_t{D3D12_FORMAT_SUPPORT1_SHADER_SAMPLE_COMPARISON} | D3D12_FORMAT_SUPPORT1_SHADER_GATHER_COMPARISON;

// What a capability of the format table adds.
struct FormatCapability {
    FormatFlag flag;
    uint32_t support1, support2;
};

constexpr FormatCapability kFormatCapabilities[] = {
    {FormatFlagFilterable, D3D12_FORMAT_SUPPORT1_SHADER_SAMPLE, 0},
    {FormatFlagRenderable, D3D12_FORMAT_SUPPORT1_RENDER_TARGET, 0},
    {FormatFlagBlendable, D3D12_FORMAT_SUPPORT1_BLENDABLE, 0},
    {FormatFlagResolvable, D3D12_FORMAT_SUPPORT1_MULTISAMPLE_RESOLVE, 0},
    {FormatFlagMultisample,
     uint32_t{D3D12_FORMAT_SUPPORT1_MULTISAMPLE_RENDERTARGET} | D3D12_FORMAT_SUPPORT1_MULTISAMPLE_LOAD, 0},
    {FormatFlagWritable, D3D12_FORMAT_SUPPORT1_TYPED_UNORDERED_ACCESS_VIEW, D3D12_FORMAT_SUPPORT2_UAV_TYPED_STORE},
};

// The formats through which shaders read one plane of a depth texture. Those of a depth-stencil family carry the depth
// flag, since their textures have a depth plane, but a view in them is never a target; those of the depth plane
// compare.
struct PlaneReadFormat {
    DXGI_FORMAT format;
    bool readsDepth;
};

constexpr PlaneReadFormat kPlaneReadFormats[] = {
    {DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, true},
    {DXGI_FORMAT_X32_TYPELESS_G8X24_UINT, false},
    {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, true},
    {DXGI_FORMAT_X24_TYPELESS_G8_UINT, false},
    {DXGI_FORMAT_R32_FLOAT, true},
    {DXGI_FORMAT_R16_UNORM, true},
};

// Targets of the depth-stencil formats and their families, which also compare, and comparison alone for a view of the
// depth plane.
uint32_t DepthSupport(DXGI_FORMAT format, Flags<FormatFlag> flags) {
    const auto* view = std::ranges::find(kPlaneReadFormats, format, &PlaneReadFormat::format);
    if (view != std::end(kPlaneReadFormats))
        return view->readsDepth ? kComparisonSupport : 0;
    return flags.Has(FormatFlagDepth) ? kComparisonSupport | D3D12_FORMAT_SUPPORT1_DEPTH_STENCIL : 0;
}

bool SupportsAtomics(DXGI_FORMAT format) {
    return format == DXGI_FORMAT_R32_UINT || format == DXGI_FORMAT_R32_SINT ||
           (format == DXGI_FORMAT_R32G32_UINT && VLMDevice::Support64BitAtomics);
}

} // namespace

FormatSupportMasks FormatSupportOf(DXGI_FORMAT format) {
    if (!IsOfferedFormat(format))
        return {};
    const auto flags = dxgi_info[format].formatFlags;
    FormatSupportMasks masks{kCommonSupport, D3D12_FORMAT_SUPPORT2_UAV_TYPED_LOAD};
    for (const FormatCapability& capability : kFormatCapabilities) {
        if (flags.Has(capability.flag)) {
            masks.support1 |= capability.support1;
            masks.support2 |= capability.support2;
        }
    }
    masks.support1 |= DepthSupport(format, flags);
    if (IsDisplayFormat(format))
        masks.support1 |= D3D12_FORMAT_SUPPORT1_DISPLAY;
    if (SupportsAtomics(format))
        masks.support2 |= kAtomicSupport;
    if (flags.Has(FormatFlagRenderable) &&
        flags.Has(FormatFlagSnorm | FormatFlagUnorm | FormatFlagSint | FormatFlagUint))
        masks.support2 |= D3D12_FORMAT_SUPPORT2_OUTPUT_MERGER_LOGIC_OP;
    return masks;
}
