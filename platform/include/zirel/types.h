/*
 * Gives the resource, pipeline and encoder interfaces a shared vocabulary of small aggregates and
 * enumerations that are passed by value and own nothing. Enumerations whose values are single bits
 * are combined through Flags; the others name one choice, and their zero value is what an empty
 * initializer selects. Resource options and texture swizzles can also be packed into a 32-bit
 * integer, so their enumerator values and field order are part of that packing. The indirect
 * argument structs at the end are read from GPU memory, where size and field order must stay as
 * they are.
 */
#pragma once

// The plain values of the GPU API.

#include "os/flags.h"
#include "zirel/formats.h"

#include <bit>
#include <cstdint>

using ZRLGPUAddress = uint64_t;

// Names a texture, sampler or other resource to shaders. 0 is none.
using ZRLResourceID = uint64_t;

inline constexpr uint32_t kZRLMaxColorAttachments = 8;
inline constexpr uint32_t kZRLMaxBufferBindings = 31;
inline constexpr uint32_t kZRLMaxTextureBindings = 128;
inline constexpr uint32_t kZRLMaxSamplerBindings = 16;
inline constexpr uint32_t kZRLMaxViewports = 16;

struct ZRLOrigin {
    uint64_t x = 0, y = 0, z = 0;
    bool operator==(const ZRLOrigin&) const = default;
};

// The extents start at 0, so a size with only width and height set holds no texels; a flat region
// needs depth 1.
struct ZRLSize {
    uint64_t width = 0, height = 0, depth = 0;
    bool operator==(const ZRLSize&) const = default;
};

struct ZRLRegion {
    ZRLOrigin origin;
    ZRLSize size;
    bool operator==(const ZRLRegion&) const = default;
};

// The first element and a count, not an end: {2, 3} covers elements 2, 3 and 4.
struct ZRLRange {
    uint64_t location = 0, length = 0;
    bool operator==(const ZRLRange&) const = default;
};

struct ZRLSizeAndAlign {
    uint64_t size = 0, align = 0;
};

// The depth range starts as 0 to 0, so zfar has to be set for depth to vary. Equality compares
// doubles: a NaN makes a viewport unequal even to itself.
struct ZRLViewport {
    double originX = 0, originY = 0, width = 0, height = 0, znear = 0, zfar = 0;
    bool operator==(const ZRLViewport&) const = default;
};

struct ZRLScissorRect {
    uint64_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ZRLScissorRect&) const = default;
};

struct ZRLSamplePosition {
    float x = 0, y = 0;
    bool operator==(const ZRLSamplePosition&) const = default;
};

struct ZRLClearColor {
    double red = 0, green = 0, blue = 0, alpha = 0;
    bool operator==(const ZRLClearColor&) const = default;
};

enum class ZRLGPUFamily : uint32_t { Orvelle7 = 1007, Orvelle8, Orvelle9, Orvelle10 };

enum class ZRLCPUCacheMode : uint8_t { Default, WriteCombined };
enum class ZRLStorageMode : uint8_t { Shared, Managed, Private, Memoryless };
enum class ZRLHazardTrackingMode : uint8_t { Default, Untracked, Tracked };

struct ZRLResourceOptions {
    ZRLStorageMode storageMode = ZRLStorageMode::Shared;
    ZRLHazardTrackingMode hazardTrackingMode = ZRLHazardTrackingMode::Default;
    ZRLCPUCacheMode cpuCacheMode = ZRLCPUCacheMode::Default;

    // Gives each mode its own four bits, which holds while enumerator values stay below 16.
    // WriteCombined, Private and Untracked give 0x1 | 0x20 | 0x100 = 0x121; the default options
    // give 0.
    constexpr uint32_t bits() const {
        return uint32_t(cpuCacheMode) | uint32_t(storageMode) << 4 | uint32_t(hazardTrackingMode) << 8;
    }
    bool operator==(const ZRLResourceOptions&) const = default;
};

enum class ZRLTextureType : uint8_t {
    Type1D,
    Type1DArray,
    Type2D,
    Type2DArray,
    Type2DMultisample,
    Cube,
    CubeArray,
    Type3D,
    Type2DMultisampleArray,
    TextureBuffer,
};

enum class ZRLTextureUsage : uint32_t {
    ShaderRead = 1,
    ShaderWrite = 2,
    RenderTarget = 4,
    PixelFormatView = 0x10,
    ShaderAtomic = 0x20
};
PK_FLAGS(ZRLTextureUsage);

// The constants come before the channels, so Red is 2 and a zeroed byte selects Zero, not Red.
enum class ZRLTextureSwizzle : uint8_t { Zero, One, Red, Green, Blue, Alpha };

struct ZRLTextureSwizzleChannels {
    ZRLTextureSwizzle red = ZRLTextureSwizzle::Red, green = ZRLTextureSwizzle::Green, blue = ZRLTextureSwizzle::Blue,
                      alpha = ZRLTextureSwizzle::Alpha;
    bool operator==(const ZRLTextureSwizzleChannels&) const = default;
};

// The cast compiles because four one-byte enumerations fill exactly 32 bits without padding. On a
// little-endian machine red is the lowest byte, so the default swizzle has key 0x05040302. Key 0
// means that all four channels read as Zero, so it cannot stand for "no swizzle".
constexpr uint32_t ZRLTextureSwizzleChannelsToKey(ZRLTextureSwizzleChannels channels) {
    return std::bit_cast<uint32_t>(channels);
}
// The bytes are not checked: a key that did not come from ZRLTextureSwizzleChannelsToKey can yield
// values that no enumerator has.
constexpr ZRLTextureSwizzleChannels ZRLTextureSwizzleKeyToChannels(uint32_t key) {
    return std::bit_cast<ZRLTextureSwizzleChannels>(key);
}

enum class ZRLSparsePageSize : uint32_t { None = 0, Size64KiB = 102 };
enum class ZRLTextureCompressionMode : uint8_t { None, Lossless };

// How a loop on the GPU compares its word with the reference value: it goes on while they compare so.
enum class ZRLLoopComparison : uint32_t { Equal, NotEqual };

// The values act as three bits, 1 for less, 2 for equal and 4 for greater: LessEqual is 1 + 2 = 3
// and NotEqual is 1 + 4 = 5. Reordering breaks this pattern.
enum class ZRLCompareFunction : uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class ZRLStencilOperation : uint8_t {
    Keep,
    Zero,
    Replace,
    IncrementClamp,
    DecrementClamp,
    Invert,
    IncrementWrap,
    DecrementWrap
};

enum class ZRLBlendFactor : uint8_t {
    Zero,
    One,
    SourceColor,
    OneMinusSourceColor,
    SourceAlpha,
    OneMinusSourceAlpha,
    DestinationColor,
    OneMinusDestinationColor,
    DestinationAlpha,
    OneMinusDestinationAlpha,
    SourceAlphaSaturated,
    BlendColor,
    OneMinusBlendColor,
    BlendAlpha,
    OneMinusBlendAlpha,
    Source1Color,
    OneMinusSource1Color,
    Source1Alpha,
    OneMinusSource1Alpha,
};
// Subtract takes destination from source, ReverseSubtract source from destination. Min and Max
// ignore the blend factors.
enum class ZRLBlendOperation : uint8_t { Add, Subtract, ReverseSubtract, Min, Max };
enum class ZRLLogicOperation : uint8_t {
    Clear,
    Set,
    Copy,
    CopyInverted,
    NoOp,
    Invert,
    And,
    Nand,
    Or,
    Nor,
    Xor,
    Equiv,
    AndReverse,
    AndInverted,
    OrReverse,
    OrInverted,
};
// Red is the highest bit, the reverse of Direct3D 12, where red is 1 and alpha 8. A mask from
// there needs its four bits reversed: red alone goes from 1 to 8.
enum class ZRLColorWriteMask : uint8_t { Alpha = 1, Blue = 2, Green = 4, Red = 8, All = 15 };
PK_FLAGS(ZRLColorWriteMask);

enum class ZRLCullMode : uint8_t { None, Front, Back };
enum class ZRLWinding : uint8_t { Clockwise, CounterClockwise };
enum class ZRLTriangleFillMode : uint8_t { Fill, Lines };
enum class ZRLDepthClipMode : uint8_t { Clip, Clamp };
enum class ZRLPrimitiveTopologyClass : uint8_t { Unspecified, Point, Line, Triangle };
enum class ZRLPrimitiveType : uint8_t {
    Point,
    Line,
    LineStrip,
    Triangle,
    TriangleStrip,
    LineAdjacency,
    TriangleAdjacency,
    LineStripAdjacency
};
// The values are 0 and 1, not sizes; an index takes 2 << value bytes, which gives 2 and 4.
enum class ZRLIndexType : uint8_t { UInt16, UInt32 };

enum class ZRLSamplerAddressMode : uint8_t {
    ClampToEdge,
    MirrorClampToEdge,
    Repeat,
    MirrorRepeat,
    // No enumerator has the value 4, so a table indexed by address mode needs six entries.
    ClampToBorderColor = 5
};
enum class ZRLSamplerBorderColor : uint8_t { TransparentBlack, OpaqueBlack, OpaqueWhite };
enum class ZRLSamplerMinMagFilter : uint8_t { Nearest, Linear };
enum class ZRLSamplerMipFilter : uint8_t { NotMipmapped, Nearest, Linear };
enum class ZRLSamplerReductionMode : uint8_t { WeightedAverage, Minimum, Maximum };

enum class ZRLLoadAction : uint8_t { DontCare, Load, Clear };
enum class ZRLStoreAction : uint8_t { DontCare, Store, MultisampleResolve, StoreAndMultisampleResolve };
enum class ZRLVisibilityResultMode : uint8_t { Disabled, Boolean, Counting };
enum class ZRLVisibilityResultType : uint8_t { Reset, Accumulate };
enum class ZRLDispatchType : uint8_t { Serial, Concurrent };

// Which plane of a depth-stencil texture a copy to or from a buffer means.
enum class ZRLBlitOption : uint8_t { None, DepthFromDepthStencil, StencilFromDepthStencil };

enum class ZRLStage : uint32_t {
    Vertex = 1,
    Fragment = 2,
    Tile = 4,
    Object = 8,
    Mesh = 0x10,
    Dispatch = 0x8000000,
    Blit = 0x10000000,
    AccelerationStructure = 0x20000000,
};
PK_FLAGS(ZRLStage);
using ZRLStages = Flags<ZRLStage>;

enum class ZRLBarrierScope : uint32_t { Buffers = 1, Textures = 2, RenderTargets = 4 };
PK_FLAGS(ZRLBarrierScope);

enum class ZRLResourceUsage : uint32_t { Read = 1, Write = 2, Sample = 4 };
PK_FLAGS(ZRLResourceUsage);

enum class ZRLIndirectCommandType : uint32_t {
    Draw = 1,
    DrawIndexed = 2,
    ConcurrentDispatch = 0x20,
    ConcurrentDispatchThreads = 0x40,
    DrawMeshThreadgroups = 0x80,
};
PK_FLAGS(ZRLIndirectCommandType);

// What indirect draws and dispatches read from GPU memory.
struct ZRLDrawPrimitivesIndirectArguments {
    uint32_t vertexCount, instanceCount, vertexStart, baseInstance;
};
struct ZRLDrawIndexedPrimitivesIndirectArguments {
    uint32_t indexCount, instanceCount, indexStart;
    // Signed, because it is added to each index read: index 5 with a base of -2 fetches vertex 3.
    int32_t baseVertex;
    uint32_t baseInstance;
};
struct ZRLDispatchThreadgroupsIndirectArguments {
    uint32_t threadgroupsPerGrid[3];
};
// Counts threads, not threadgroups, so the grid need not be a multiple of the group: 100 threads
// in groups of 32 make three full groups and one of 4.
struct ZRLDispatchThreadsIndirectArguments {
    uint32_t threadsPerGrid[3], threadsPerThreadgroup[3];
};
// Its 32-bit fields make it half the size of ZRLRange, so the two cannot stand in for each other
// in GPU memory.
struct ZRLIndirectCommandBufferExecutionRange {
    uint32_t location, length;
};

// Shaders write these, so their layouts are fixed.
static_assert(sizeof(ZRLDrawPrimitivesIndirectArguments) == 16);
// Five 4-byte fields without padding: in a tightly packed array the second draw starts at byte 20,
// not 24 or 32.
static_assert(sizeof(ZRLDrawIndexedPrimitivesIndirectArguments) == 20);
static_assert(sizeof(ZRLDispatchThreadgroupsIndirectArguments) == 12); // also a mesh grid
static_assert(sizeof(ZRLDispatchThreadsIndirectArguments) == 24);
static_assert(sizeof(ZRLIndirectCommandBufferExecutionRange) == 8);
