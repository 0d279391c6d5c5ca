#pragma once

// Acceleration structures, and the descriptions from which either generation builds them.

#include "zirel/resources.h"

#include <array>
#include <variant>
#include <vector>

// Its bytes are the GPU's own business, and mean nothing until a build or copy has written them.
class ZRLAccelerationStructure : public ZRLResource {
public:
    virtual uint64_t size() const = 0;
    virtual ZRLResourceID gpuResourceID() const = 0;
};

// How the older generation names memory, and how the newer one does.
struct ZRLBufferAndOffset {
    Ref<ZRLBuffer> buffer;
    uint64_t offset = 0;
};

struct ZRL4BufferRange {
    static constexpr uint64_t kToEndOfBuffer = UINT64_MAX;

    ZRLGPUAddress bufferAddress = 0;
    uint64_t length = 0;
};

struct ZRLAccelerationStructureSizes {
    uint64_t accelerationStructureSize = 0, buildScratchBufferSize = 0, refitScratchBufferSize = 0;
};

enum class ZRLAccelerationStructureUsage : uint32_t {
    Refit = 1,
    PreferFastBuild = 2,
    PreferFastIntersection = 16,
    MinimizeMemory = 32,
};
PK_FLAGS(ZRLAccelerationStructureUsage);

enum class ZRLAccelerationStructureRefitOptions : uint64_t { VertexData = 1 };
enum class ZRLMatrixLayout : uint8_t { ColumnMajor, RowMajor };
enum class ZRLSizeDataType : uint8_t { UInt = 33, ULong = 85 };

// clang-format off
enum class ZRLAttributeFormat : uint8_t {
    UChar2Normalized = 7, UChar3Normalized, UChar4Normalized, Char2Normalized, Char3Normalized, Char4Normalized,
    UShort2Normalized = 19, UShort3Normalized, UShort4Normalized, Short2Normalized, Short3Normalized, Short4Normalized,
    Half2, Half3, Half4, Float2 = 29, Float3, UInt1010102Normalized = 41,
};
// clang-format on

// Three rows of four or four columns of three, as a ZRLMatrixLayout says. The last column is the translation.
using ZRLPackedFloat4x3 = std::array<float, 12>;

struct ZRLAxisAlignedBoundingBox {
    std::array<float, 3> min, max;
};

struct ZRLAccelerationStructureGeometryDescriptor {
    uint64_t intersectionFunctionTableOffset = 0;
    bool opaque = false, allowDuplicateIntersectionFunctionInvocation = true;
};

// The two generations describe the same things and differ only in `Memory`. Sizes can be asked without any memory.
template <class Memory>
struct ZRLTriangleGeometryIn : ZRLAccelerationStructureGeometryDescriptor {
    Memory vertexBuffer, indexBuffer, transformationMatrixBuffer; // the last two are optional
    uint64_t vertexStride = 0, triangleCount = 0;
    ZRLAttributeFormat vertexFormat = ZRLAttributeFormat::Float3;
    ZRLIndexType indexType = ZRLIndexType::UInt32;
    ZRLMatrixLayout transformationMatrixLayout = ZRLMatrixLayout::ColumnMajor;
};

template <class Memory>
struct ZRLBoundingBoxGeometryIn : ZRLAccelerationStructureGeometryDescriptor {
    Memory boundingBoxBuffer;
    uint64_t boundingBoxStride = sizeof(ZRLAxisAlignedBoundingBox), boundingBoxCount = 0;
};

template <class Memory>
struct ZRLPrimitiveDescriptorIn {
    using Geometry = std::variant<ZRLTriangleGeometryIn<Memory>, ZRLBoundingBoxGeometryIn<Memory>>;

    Flags<ZRLAccelerationStructureUsage> usage;
    std::vector<Geometry> geometryDescriptors;
};

enum class ZRLAccelerationStructureInstanceDescriptorType : uint8_t { UserID = 1, Indirect = 3 };

template <class Memory>
struct ZRLInstanceDescriptorIn {
    Flags<ZRLAccelerationStructureUsage> usage;
    Memory instanceDescriptorBuffer;
    uint64_t instanceDescriptorStride = 0, instanceCount = 0;
    ZRLAccelerationStructureInstanceDescriptorType instanceDescriptorType =
        ZRLAccelerationStructureInstanceDescriptorType::Indirect;
    ZRLMatrixLayout instanceTransformationMatrixLayout = ZRLMatrixLayout::ColumnMajor;
    std::vector<Ref<ZRLAccelerationStructure>> instancedAccelerationStructures; // for records of the type UserID
};

template <class Memory>
using ZRLDescriptorIn = std::variant<ZRLPrimitiveDescriptorIn<Memory>, ZRLInstanceDescriptorIn<Memory>>;

using ZRLAccelerationStructureTriangleGeometryDescriptor = ZRLTriangleGeometryIn<ZRLBufferAndOffset>;
using ZRLAccelerationStructureBoundingBoxGeometryDescriptor = ZRLBoundingBoxGeometryIn<ZRLBufferAndOffset>;
using ZRLPrimitiveAccelerationStructureDescriptor = ZRLPrimitiveDescriptorIn<ZRLBufferAndOffset>;
using ZRLInstanceAccelerationStructureDescriptor = ZRLInstanceDescriptorIn<ZRLBufferAndOffset>;
using ZRLAccelerationStructureDescriptor = ZRLDescriptorIn<ZRLBufferAndOffset>;

using ZRL4AccelerationStructureTriangleGeometryDescriptor = ZRLTriangleGeometryIn<ZRL4BufferRange>;
using ZRL4AccelerationStructureBoundingBoxGeometryDescriptor = ZRLBoundingBoxGeometryIn<ZRL4BufferRange>;
using ZRL4PrimitiveAccelerationStructureDescriptor = ZRLPrimitiveDescriptorIn<ZRL4BufferRange>;
using ZRL4InstanceAccelerationStructureDescriptor = ZRLInstanceDescriptorIn<ZRL4BufferRange>;
using ZRL4AccelerationStructureDescriptor = ZRLDescriptorIn<ZRL4BufferRange>;

enum class ZRLAccelerationStructureInstanceOption : uint32_t {
    DisableTriangleCulling = 1,
    TriangleFrontFacingWindingCounterClockwise = 2,
    Opaque = 4,
    NonOpaque = 8,
};
PK_FLAGS(ZRLAccelerationStructureInstanceOption);

// The instance records that a build reads from GPU memory.
struct ZRLAccelerationStructureInstance {
    ZRLPackedFloat4x3 transformationMatrix;
    Flags<ZRLAccelerationStructureInstanceOption> options;
    uint32_t mask, intersectionFunctionTableOffset;
};

struct ZRLAccelerationStructureUserIDInstanceDescriptor {
    ZRLAccelerationStructureInstance instance;
    uint32_t accelerationStructureIndex, userID;
};
static_assert(sizeof(ZRLAccelerationStructureUserIDInstanceDescriptor) == 68);

struct ZRLIndirectAccelerationStructureInstanceDescriptor {
    ZRLAccelerationStructureInstance instance;
    uint32_t userID;
    ZRLResourceID accelerationStructureID;
};
static_assert(sizeof(ZRLIndirectAccelerationStructureInstanceDescriptor) == 72);

// The copies of an acceleration-structure pass, or of a compute pass of the newer generation.
class ZRLAccelerationStructureCopyEncoder {
public:
    virtual void copyAccelerationStructure(ZRLAccelerationStructure* source, ZRLAccelerationStructure* destination) = 0;

    // The destination needs only the source's compacted size.
    virtual void copyAndCompactAccelerationStructure(ZRLAccelerationStructure* source,
                                                     ZRLAccelerationStructure* destination) = 0;

protected:
    ~ZRLAccelerationStructureCopyEncoder() = default;
};
