#pragma once

// The plain values that callers hand to the record-and-replay layer. Platform objects in them are never retained.

#include "os/flags.h"
#include "zirel/types.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

class ZRLTexture;

enum class JRLOption : uint32_t {
    ColorAttachmentMapping = 1u << 1, // passes with different colour attachments may share one platform pass
    SerializeDispatches = 1u << 29,
    SerializeBlits = 1u << 30,
    SerializeAccelerationStructures = 1u << 31,
};
PK_FLAGS(JRLOption);
using JRLOptions = Flags<JRLOption>;

// The stages that barriers and resource uses name. Vertex includes the object and mesh stages, Fragment the tile stage.
enum class JRLStage : uint8_t {
    Vertex = 0x01,
    Fragment = 0x02,
    Compute = 0x04,
    Blit = 0x08,
    AccelerationStructure = 0x10,
    Render = Vertex | Fragment,
    All = 0x1F,
};
PK_FLAGS(JRLStage);
using JRLStages = Flags<JRLStage>;

// The stages that have an argument table.
enum class JRLBindPoint : uint32_t {
    Vertex = 0x01,
    Object = 0x02,
    Mesh = 0x04,
    Fragment = 0x08,
    Tile = 0x10,
    Compute = 0x20,
    All = 0x3F,
};
PK_FLAGS(JRLBindPoint);
using JRLBindPoints = Flags<JRLBindPoint>;

inline constexpr uint32_t JRLMaxBufferBindingCount = kZRLMaxBufferBindings;
inline constexpr uint32_t JRLMaxVisibilityQueryCount = 32768;

enum class JRLAccess : uint8_t { Read, Write };

// The kinds of use that one side of a barrier covers. The empty set means no access.
enum class JRLSemantic : uint8_t {
    VertexInput = 0x01,
    Constant = 0x02,
    ShaderResource = 0x04,
    IndirectArgument = 0x08,
    Attachment = 0x10,
    Copy = 0x20,
    AccelerationStructure = 0x40,
    All = 0xFF,
};
PK_FLAGS(JRLSemantic);
using JRLSemantics = Flags<JRLSemantic>;

struct JRLBarrierScope {
    JRLStages stages;
    JRLSemantics semantic;
    JRLAccess access = JRLAccess::Read;

    constexpr bool Writes() const { return access == JRLAccess::Write; }
    bool operator==(const JRLBarrierScope&) const = default;
};

struct JRLBarrier {
    JRLBarrierScope before; // the producing side
    JRLBarrierScope after;  // the consuming side
};

enum class JRLBarrierFlag : uint32_t {
    FlushClears = 0x01, // deferred clears that the barrier covers happen now
    Merge = 0x02,       // the next barrier on the subresource adds to this one instead of replacing it
    Sparse = 0x04,
    Discard = 0x08,
    BeginOnly = 0x10,
    EndOnly = 0x20,
};
PK_FLAGS(JRLBarrierFlag);
using JRLBarrierFlags = Flags<JRLBarrierFlag>;

enum class JRLTexturePlane : uint8_t {
    Color = 1,
    Depth = 2,
    Stencil = 4,
    DepthStencil = Depth | Stencil,
    All = 7, // in a JRLTextureView: whichever planes the format has
};
PK_FLAGS(JRLTexturePlane);
using JRLTexturePlanes = Flags<JRLTexturePlane>;

// A range of subresources, relative to the texture it is given with. The default is all of them.
struct JRLTextureView {
    static constexpr uint16_t kRemaining = 0xFFFF;

    uint16_t baseLevel = 0, levelCount = kRemaining;
    uint16_t baseSlice = 0, sliceCount = kRemaining;
    JRLTexturePlanes planes = JRLTexturePlane::All;

    bool operator==(const JRLTextureView&) const = default;
};

enum class JRLPipelineResourceUsage : uint32_t { None = 0, All = 0xF };

struct JROTextureClearValue {
    std::array<uint32_t, 4> color{}; // floats, or integers for an integer format
    float depth = 0;
    uint8_t stencil = 0;

    static constexpr JROTextureClearValue FromFloats(const std::array<float, 4>& color) {
        return {std::bit_cast<std::array<uint32_t, 4>>(color)};
    }
};

// An attachment is level 0 of its texture, from slice 0: other subresources are rendered to through a view.
struct JROAttachment {
    ZRLTexture* texture = nullptr;
    uint32_t depthPlane = 0;
    uint32_t layerCount = 0;
    ZRLLoadAction loadAction = ZRLLoadAction::DontCare;
};
struct JROColorAttachment : JROAttachment {
    ZRLClearColor clearColor;
};
struct JRODepthAttachment : JROAttachment {
    float clearDepth = 0;
};
struct JROStencilAttachment : JROAttachment {
    uint8_t clearStencil = 0;
};

enum class JROICBPipelineType : uint8_t { Render, Compute };
enum class JROVisibilityQueryMode : uint32_t { Boolean, Counting };
enum class JROResolveMode : uint32_t { Average, Minimum, Maximum };

// When work is skipped, by the 64-bit predicate value.
enum class JROPredicationOperation : uint32_t { EqualZero, NotEqualZero };

enum class JRLExecuteIndirectExecutionMode : uint32_t { Direct, IndirectCommandBuffer };
enum class JRLExecuteIndirectFunctionType : uint32_t { None, Library };

// Platform encoders that one replay made.
struct JRLReplayStats {
    uint32_t renderEncoderCount = 0, computeEncoderCount = 0, blitEncoderCount = 0;
    uint32_t accelerationStructureEncoderCount = 0;

    bool operator==(const JRLReplayStats&) const = default;
};
