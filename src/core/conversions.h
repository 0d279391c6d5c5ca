#pragma once

// From the library's own enumerations, which are numbered as in Direct3D 12, to those of the GPU API.

#include "core/resource_desc.h"
#include "zirel/types.h"

// clang-format off
enum class VLMBlend : uint8_t {
    Zero = 1, One, SrcColor, InvSrcColor, SrcAlpha, InvSrcAlpha, DestAlpha, InvDestAlpha, DestColor, InvDestColor,
    SrcAlphaSat, BlendFactor = 14, InvBlendFactor, Src1Color, InvSrc1Color, Src1Alpha, InvSrc1Alpha,
};
enum class VLMBlendOperation : uint8_t { Add = 1, Subtract, RevSubtract, Min, Max };
enum class VLMLogicOperation : uint8_t {
    Clear, Set, Copy, CopyInverted, NoOp, Invert, And, Nand, Or, Nor, Xor, Equiv,
    AndReverse, AndInverted, OrReverse, OrInverted,
};
enum class VLMPrimitiveTopologyType : uint8_t { Undefined, Point, Line, Triangle, Patch };
enum class VLMFillMode : uint8_t { Wireframe = 2, Solid };
enum class VLMCullMode : uint8_t { None = 1, Front, Back };
enum class VLMComparisonFunc : uint8_t { Never = 1, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class VLMStencilOp : uint8_t { Keep = 1, Zero, Replace, IncrSat, DecrSat, Invert, Incr, Decr };
// clang-format on

// The GPU API's primitive types include those with adjacency, which only emulated pipelines can draw.
using ZRLPrimitiveTypeExtended = ZRLPrimitiveType;

ZRLBlendFactor ZRLBlendFactorFromVLMBlend(VLMBlend, bool forAlpha);
ZRLBlendOperation ZRLBlendOperationFromVLMBlendOperation(VLMBlendOperation);
ZRLLogicOperation ZRLLogicOperationFromVLMLogicOperation(VLMLogicOperation);
Flags<ZRLColorWriteMask> ZRLColorWriteMaskFromVLMMask(uint8_t mask);
ZRLPrimitiveTopologyClass ZRLPrimitiveTopologyClassFromVLMPrimitiveTopologyType(VLMPrimitiveTopologyType);
ZRLTriangleFillMode ZRLTriangleFillModeFromVLMFillMode(VLMFillMode);
ZRLCullMode ZRLCullModeFromVLMCullMode(VLMCullMode);
ZRLCompareFunction ZRLCompareFunctionFromVLMComparisonFunc(VLMComparisonFunc);
ZRLStencilOperation ZRLStencilOperationFromVLMStencilOp(VLMStencilOp);

// A depth bias as the GPU takes it: the constant in the depth format's own unit, then the slope scale and the clamp.
struct ZRLDepthBias {
    float bias = 0, slopeScale = 0, clamp = 0;

    bool operator==(const ZRLDepthBias&) const = default;
};

// Direct3D's depth bias for a target of that depth-stencil format (DXGI_FORMAT_UNKNOWN for none). The GPU measures the
// constant in the unit of the texture that it draws into, and a 24-bit depth format lives in a 32-bit float one.
ZRLDepthBias ZRLDepthBiasForDepthStencilFormat(DXGI_FORMAT, float bias, float slopeScale, float clamp);

// Takes a D3D_PRIMITIVE_TOPOLOGY. Patch lists count as triangles.
ZRLPrimitiveTypeExtended ZRLPrimitiveTypeFromD3DPrimitiveTopology(uint32_t topology);
uint32_t ZRLPrimitiveTypeExtendedVertexCount(ZRLPrimitiveTypeExtended);

// How many vertices a primitive shares with the one before it.
uint32_t ZRLPrimitiveTypeExtendedPrimitiveVertexOverlap(ZRLPrimitiveTypeExtended);

constexpr bool ZRLBufCPUAccess(ZRLStorageMode mode) {
    return mode == ZRLStorageMode::Shared;
}

// Before family 10, shaders see every texture as an array.
ZRLTextureType RemapToArrayTextureType(ZRLTextureType);

// Takes the converter's number for a GPU family.
constexpr bool VLMDeviceGPUFamilySupportsIFB(int32_t family) {
    return family >= int32_t(ZRLGPUFamily::Orvelle10);
}

// Adds the heap type's storage mode to the options. With `heapTypeDecides`, even where ForceCPUInit would not.
ZRLResourceOptions VLMHeapTypeToZRLHeapResourceOptions(VLMHeapType, VLMHeapCPUCaching, ZRLResourceOptions,
                                                       bool heapTypeDecides);

class ZRLTexture;

// The texture at the root of a chain of views.
ZRLTexture* ZRLGetParentTexture(ZRLTexture*);

constexpr uint32_t VLMCalculateMaxMipLevels(uint64_t size) {
    return size ? uint32_t(std::bit_width(size)) : 1;
}

bool VLMAreCopyCompatible(const VLMResourceDesc&, const VLMResourceDesc&, bool ignoreExtent, VLMPlane = VLMPlane::Whole,
                          VLMPlane = VLMPlane::Whole);
