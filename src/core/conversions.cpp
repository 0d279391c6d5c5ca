/*
 * Translates Direct3D's enumerations and descriptions into those of the GPU's interface, and
 * decides which resources can be copied to one another. Enumerations that run in parallel are
 * renumbered by their distance from the first value, and the rest go through switches. Unknown
 * values get a usable fallback, in some cases with a log message. The functions keep no state, but
 * the texture type and heap option conversions depend on process-wide switches.
 */
#include "core/conversions.h"

#include "boundary/log.h"
#include "core/format_table.h"
#include "core/switches.h"
#include "zirel/resources.h"

#include <d3dcommon.h>

#include <algorithm>
#include <cmath>

namespace {

// For enumerations that list the same things in the same order, from a different first value.
template <class To, class From>
To Renumber(From value, From first, From last, To fallback) {
    // The first value becomes 0, so the target enumeration has to start there and keep the same
    // order: with a first value of 1, 3 becomes 2. A value outside the range takes the fallback
    // without a message.
    return value >= first && value <= last ? To(uint32_t(value) - uint32_t(first)) : fallback;
}

// The overlap is the number of vertices that a primitive shares with the one before it. So n
// vertices make (n - overlap) / (vertices - overlap) primitives: 10 vertices in a triangle strip
// give (10 - 2) / (3 - 2) = 8.
struct PrimitiveShape {
    uint8_t vertices, overlap;
};

PrimitiveShape ShapeOf(ZRLPrimitiveType type) {
    using enum ZRLPrimitiveType;
    switch (type) {
    case Point: return {1, 0};
    case Line: return {2, 0};
    case LineStrip: return {2, 1};
    case Triangle: return {3, 0};
    case TriangleStrip: return {3, 2};
    case LineAdjacency: return {4, 0};
    case TriangleAdjacency: return {6, 0};
    case LineStripAdjacency: return {4, 3};
    }
    return {0, 0};
}

// Each plane has a typeless format of its own, so one plane of a depth-stencil texture can match a
// colour format of the same family.
DXGI_FORMAT CopyFamily(DXGI_FORMAT format, VLMPlane plane) {
    const DXGIInfo& info = dxgi_info[format];
    switch (plane) {
    case VLMPlane::Depth: return info.depthPlaneTypelessFormat;
    case VLMPlane::Stencil: return info.stencilPlaneTypelessFormat;
    default: return info.typelessFormat;
    }
}

// The test works in one direction only, so the caller tries both orders.
bool IsSharedExponentAsInteger(DXGI_FORMAT packed, DXGI_FORMAT integer) {
    return packed == DXGI_FORMAT_R9G9B9E5_SHAREDEXP &&
           (integer == DXGI_FORMAT_R32_UINT || integer == DXGI_FORMAT_R32_SINT);
}

// The size of the compressed block that a texel of the format can stand for in a copy, or 0.
uint32_t BlockSizeCarriedBy(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_R32G32B32A32_TYPELESS:
    case DXGI_FORMAT_R32G32B32A32_UINT:
    case DXGI_FORMAT_R32G32B32A32_SINT: return 16;
    case DXGI_FORMAT_R16G16B16A16_TYPELESS:
    case DXGI_FORMAT_R16G16B16A16_UINT:
    case DXGI_FORMAT_R16G16B16A16_SINT:
    case DXGI_FORMAT_R32G32_TYPELESS:
    case DXGI_FORMAT_R32G32_UINT:
    case DXGI_FORMAT_R32G32_SINT: return 8;
    default: return 0;
    }
}

// One texel stands for one block. With 8-byte blocks of 4 by 4, a compressed texture of 256 by 256
// matches one of 64 by 64 in R32G32_UINT. The products must be exact: a width of 250 does not
// match 63 texels, which stand for 252.
bool CopiesBlocksAsTexels(const VLMResourceDesc& blocks, const VLMResourceDesc& texels, bool ignoreExtent) {
    const DXGIInfo& info = dxgi_info[blocks.format];
    return info.IsCompressed() && BlockSizeCarriedBy(texels.format) == info.bytesPerBlock &&
           (ignoreExtent ||
            (blocks.width == texels.width * info.blockWidth && blocks.height == texels.height * info.blockHeight));
}

} // namespace

ZRLBlendFactor ZRLBlendFactorFromVLMBlend(VLMBlend blend, bool forAlpha) {
    using enum ZRLBlendFactor;
    switch (blend) {
    case VLMBlend::Zero: return Zero;
    case VLMBlend::One: return One;
    case VLMBlend::SrcColor: return SourceColor;
    case VLMBlend::InvSrcColor: return OneMinusSourceColor;
    case VLMBlend::SrcAlpha: return SourceAlpha;
    case VLMBlend::InvSrcAlpha: return OneMinusSourceAlpha;
    case VLMBlend::DestAlpha: return DestinationAlpha;
    case VLMBlend::InvDestAlpha: return OneMinusDestinationAlpha;
    case VLMBlend::DestColor: return DestinationColor;
    case VLMBlend::InvDestColor: return OneMinusDestinationColor;
    case VLMBlend::SrcAlphaSat: return SourceAlphaSaturated;
    // The constant factor is the one case where colour and alpha need different values; the other
    // factors ignore the flag.
    case VLMBlend::BlendFactor: return forAlpha ? BlendAlpha : BlendColor;
    case VLMBlend::InvBlendFactor: return forAlpha ? OneMinusBlendAlpha : OneMinusBlendColor;
    case VLMBlend::Src1Color: return Source1Color;
    case VLMBlend::InvSrc1Color: return OneMinusSource1Color;
    case VLMBlend::Src1Alpha: return Source1Alpha;
    case VLMBlend::InvSrc1Alpha: return OneMinusSource1Alpha;
    }

    // A description that was left zeroed is no error.
    if (blend != VLMBlend{})
        VLM_UNSUPPORTED("Function not implemented: %s", "ZRLBlendFactorFromVLMBlend");
    return Zero;
}

ZRLBlendOperation ZRLBlendOperationFromVLMBlendOperation(VLMBlendOperation operation) {
    return Renumber(operation, VLMBlendOperation::Add, VLMBlendOperation::Max, ZRLBlendOperation::Add);
}

ZRLLogicOperation ZRLLogicOperationFromVLMLogicOperation(VLMLogicOperation operation) {
    return Renumber(operation, VLMLogicOperation::Clear, VLMLogicOperation::OrInverted, ZRLLogicOperation::Or);
}

// Values past Line have no counterpart in the renumbered range and come out as Triangle.
ZRLPrimitiveTopologyClass ZRLPrimitiveTopologyClassFromVLMPrimitiveTopologyType(VLMPrimitiveTopologyType type) {
    return Renumber(type, VLMPrimitiveTopologyType::Undefined, VLMPrimitiveTopologyType::Line,
                    ZRLPrimitiveTopologyClass::Triangle);
}

ZRLCullMode ZRLCullModeFromVLMCullMode(VLMCullMode mode) {
    return Renumber(mode, VLMCullMode::None, VLMCullMode::Back, ZRLCullMode::Front);
}

ZRLCompareFunction ZRLCompareFunctionFromVLMComparisonFunc(VLMComparisonFunc function) {
    return Renumber(function, VLMComparisonFunc::Never, VLMComparisonFunc::Always, ZRLCompareFunction::Less);
}

ZRLStencilOperation ZRLStencilOperationFromVLMStencilOp(VLMStencilOp operation) {
    return Renumber(operation, VLMStencilOp::Keep, VLMStencilOp::Decr, ZRLStencilOperation::Keep);
}

// Direct3D's unit for a 24-bit depth format is 2^-24 at every depth. A float depth texture's unit halves with each
// halving of the depth, so no one factor can stand for it. The GPU's clamp can: a constant that no primitive's depth
// makes smaller than the offset that Direct3D wants, clamped to that offset, moves every depth by that offset exactly.
// With a slope as well the clamp must hold back their sum, so the constant goes on as it is: exact where a primitive's
// deepest point lies between 0.5 and 1, as it mostly does under a perspective projection.
ZRLDepthBias ZRLDepthBiasForDepthStencilFormat(DXGI_FORMAT format, float bias, float slopeScale, float clamp) {
    constexpr int kDepth24Bits = 24;
    // Enough for the largest Direct3D bias down to depths of 2^-66, and far from overflowing a float.
    constexpr float kSaturatingBias = 0x1p96f;

    // A bias of 0 has to leave here. Further down it would get a constant of 2^96 with a clamp of
    // 0, which stands for no clamp at all.
    if (!dxgi_info[format].Has(FormatFlagDepth24) || bias == 0 || slopeScale != 0)
        return {bias, slopeScale, clamp};
    const float wanted = std::ldexp(bias, -kDepth24Bits);
    // A clamp limits only offsets of its own sign. A bias of 100 wants about 5.96e-6: a clamp of
    // 1e-6 cuts it to 1e-6, while a clamp of 0 or below leaves it alone.
    const float offset = clamp > 0 ? std::min(wanted, clamp) : clamp < 0 ? std::max(wanted, clamp) : wanted;
    // The constant takes the sign of the offset, so a negative bias runs into a negative clamp.
    return {std::copysign(kSaturatingBias, offset), 0, offset};
}

ZRLTriangleFillMode ZRLTriangleFillModeFromVLMFillMode(VLMFillMode mode) {
    return mode == VLMFillMode::Solid ? ZRLTriangleFillMode::Fill : ZRLTriangleFillMode::Lines;
}

Flags<ZRLColorWriteMask> ZRLColorWriteMaskFromVLMMask(uint8_t mask) {
    using enum ZRLColorWriteMask;
    Flags<ZRLColorWriteMask> result;
    // The order of the list is the order of the mask's bits, from the lowest up: a mask of 5
    // enables red and blue. Bits above the fourth are ignored.
    for (ZRLColorWriteMask channel : {Red, Green, Blue, Alpha}) {
        result.Set(channel, mask & 1);
        mask >>= 1;
    }
    return result;
}

ZRLPrimitiveTypeExtended ZRLPrimitiveTypeFromD3DPrimitiveTopology(uint32_t topology) {
    using enum ZRLPrimitiveType;
    switch (topology) {
    case D3D_PRIMITIVE_TOPOLOGY_POINTLIST: return Point;
    case D3D_PRIMITIVE_TOPOLOGY_LINELIST: return Line;
    case D3D_PRIMITIVE_TOPOLOGY_LINESTRIP: return LineStrip;
    case D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST: return Triangle;
    case D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: return TriangleStrip;
    case D3D_PRIMITIVE_TOPOLOGY_LINELIST_ADJ: return LineAdjacency;
    case D3D_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ: return LineStripAdjacency;
    case D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ: return TriangleAdjacency;
    }
    // Patch lists also end as triangles, but without a message, because they are valid topologies.
    // Only values that are no topology handled here are logged.
    if (topology < D3D_PRIMITIVE_TOPOLOGY_1_CONTROL_POINT_PATCHLIST ||
        topology > D3D_PRIMITIVE_TOPOLOGY_32_CONTROL_POINT_PATCHLIST)
        VLM_UNSUPPORTED("Function not implemented: %s", "ZRLPrimitiveTypeFromD3DPrimitiveTopology");
    return Triangle;
}

uint32_t ZRLPrimitiveTypeExtendedVertexCount(ZRLPrimitiveTypeExtended type) {
    return ShapeOf(type).vertices;
}

uint32_t ZRLPrimitiveTypeExtendedPrimitiveVertexOverlap(ZRLPrimitiveTypeExtended type) {
    return ShapeOf(type).overlap;
}

// Without family 10, single textures are treated as arrays, and 1D textures become 2D arrays as
// well. Types that are not listed, such as those that are 2D arrays already, stay as they are.
ZRLTextureType RemapToArrayTextureType(ZRLTextureType type) {
    using enum ZRLTextureType;
    if (VLMSwitches::SupportFamily10)
        return type;
    switch (type) {
    case Type1D:
    case Type1DArray:
    case Type2D: return Type2DArray;
    case Type2DMultisample: return Type2DMultisampleArray;
    case Cube: return CubeArray;
    default: return type;
    }
}

ZRLResourceOptions VLMHeapTypeToZRLHeapResourceOptions(VLMHeapType type, VLMHeapCPUCaching, ZRLResourceOptions options,
                                                       bool heapTypeDecides) {
    // Under ForceCPUInit default heaps keep the caller's storage mode, in line with VLMBuffer,
    // which then counts them as visible to the CPU. A caller for whom the heap type must decide
    // gets private storage all the same.
    if (VLMSwitches::ForceCPUInit && !heapTypeDecides)
        return options;
    if (type == VLMHeapType::Default)
        options.storageMode = ZRLStorageMode::Private;
    else if (type != VLMHeapType::Upload && type != VLMHeapType::Readback)
        VLM_UNSUPPORTED("Function not implemented: %s", "VLMHeapTypeToZRLHeapResourceOptions");
    return options;
}

ZRLTexture* ZRLGetParentTexture(ZRLTexture* texture) {
    // A view may be made from another view, so the walk goes on to the texture that has no parent.
    // Null comes back as null.
    while (texture && texture->parentTexture())
        texture = texture->parentTexture();
    return texture;
}

bool VLMAreCopyCompatible(const VLMResourceDesc& a, const VLMResourceDesc& b, bool ignoreExtent, VLMPlane planeA,
                          VLMPlane planeB) {
    // Sample counts and qualities must agree even when the extent is ignored.
    if (a.sampleCount != b.sampleCount || a.sampleQuality != b.sampleQuality)
        return false;
    if (!ignoreExtent &&
        (a.dimension != b.dimension || a.mipLevels != b.mipLevels || a.depthOrArraySize != b.depthOrArraySize))
        return false;

    // This compares texels with texels. It does not apply to copies between blocks and texels,
    // whose extents differ by the block size and are checked in CopiesBlocksAsTexels.
    const bool sameExtent = ignoreExtent || (a.width == b.width && a.height == b.height);
    // Equal formats match whatever the planes are; the planes matter only when the families are
    // compared.
    const bool sameBits = a.format == b.format || CopyFamily(a.format, planeA) == CopyFamily(b.format, planeB) ||
                          IsSharedExponentAsInteger(a.format, b.format) ||
                          IsSharedExponentAsInteger(b.format, a.format);
    return (sameBits && sameExtent) || CopiesBlocksAsTexels(a, b, ignoreExtent) ||
           CopiesBlocksAsTexels(b, a, ignoreExtent);
}
