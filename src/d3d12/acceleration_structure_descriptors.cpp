/*
 * Translates Direct3D build inputs into descriptors for two generations of the GPU interface from
 * one set of templates. PrimitiveDescriptorMaker walks the geometries in order and leaves it to
 * MemoryOf to express each address as buffer and offset or as a plain address; instance
 * descriptors are filled directly, over records that the caller supplies. When only sizes are
 * wanted, addresses are neither looked up nor bound. Where the GPU cannot read row-major matrices,
 * transforms are gathered during the walk and bound afterwards by PatchGeometryTransforms, which
 * needs the same inputs in the same order.
 */
#include "d3d12/acceleration_structure_descriptors.h"

#include "boundary/log.h"
#include "core/address_lookup.h"
#include "core/resource.h"
#include "d3d12/device.h"
#include "zirel/acceleration_structure_helpers.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

using Inputs = D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS;
using enum ZRLAccelerationStructureUsage;

// Four columns of three floats, 48 bytes. Offsets of gathered transforms are multiples of this, so
// the converted matrices must lie exactly this far apart.
constexpr size_t kMatrixSize = sizeof(ZRLPackedFloat4x3);

// One row pairs a Direct3D flag with the usage it turns on; several rows may lead to the same
// usage.
struct BuildFlagUsage {
    UINT flags;
    ZRLAccelerationStructureUsage usage;
};

// An update may be asked for by the flag that allows it, or by the bit after those that Direct3D names.
constexpr UINT kAllowUpdateLater = 0x40;

constexpr BuildFlagUsage kBuildFlagUsages[] = {
    {D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE, Refit},
    {kAllowUpdateLater, Refit},
    {D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD, PreferFastBuild},
    {D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE, PreferFastIntersection},
    {D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_MINIMIZE_MEMORY, MinimizeMemory},
};

// Flags without a row are dropped silently. For example, ALLOW_UPDATE with PREFER_FAST_TRACE, 0x1
// | 0x4, gives Refit and PreferFastIntersection.
Flags<ZRLAccelerationStructureUsage> UsageOf(D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS flags) {
    Flags<ZRLAccelerationStructureUsage> usage;
    for (const auto& [flag, bit] : kBuildFlagUsages) {
        if (flags & flag)
            usage |= bit;
    }
    return usage;
}

struct VertexFormatRow {
    DXGI_FORMAT format;
    ZRLAttributeFormat attribute;
    // 0 marks a format that has no narrower form.
    uint32_t narrowStride = 0; // with this stride, the format has one component fewer
    ZRLAttributeFormat narrowed{};
};

// Four 16-bit components take 8 bytes and four 8-bit ones take 4, so strides of 6 and 3 leave room
// for just three of them.
constexpr VertexFormatRow kVertexFormats[] = {
    {DXGI_FORMAT_R32G32B32_FLOAT, ZRLAttributeFormat::Float3},
    {DXGI_FORMAT_R32G32_FLOAT, ZRLAttributeFormat::Float2},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, ZRLAttributeFormat::Half4, 6, ZRLAttributeFormat::Half3},
    {DXGI_FORMAT_R16G16_FLOAT, ZRLAttributeFormat::Half2},
    {DXGI_FORMAT_R16G16B16A16_UNORM, ZRLAttributeFormat::UShort4Normalized, 6, ZRLAttributeFormat::UShort3Normalized},
    {DXGI_FORMAT_R16G16_UNORM, ZRLAttributeFormat::UShort2Normalized},
    {DXGI_FORMAT_R16G16B16A16_SNORM, ZRLAttributeFormat::Short4Normalized, 6, ZRLAttributeFormat::Short3Normalized},
    {DXGI_FORMAT_R16G16_SNORM, ZRLAttributeFormat::Short2Normalized},
    {DXGI_FORMAT_R10G10B10A2_UNORM, ZRLAttributeFormat::UInt1010102Normalized},
    {DXGI_FORMAT_R8G8B8A8_UNORM, ZRLAttributeFormat::UChar4Normalized, 3, ZRLAttributeFormat::UChar3Normalized},
    {DXGI_FORMAT_R8G8_UNORM, ZRLAttributeFormat::UChar2Normalized},
    {DXGI_FORMAT_R8G8B8A8_SNORM, ZRLAttributeFormat::Char4Normalized, 3, ZRLAttributeFormat::Char3Normalized},
    {DXGI_FORMAT_R8G8_SNORM, ZRLAttributeFormat::Char2Normalized},
};

// Callers deal with empty geometry first, since that may carry DXGI_FORMAT_UNKNOWN, which is an
// error here.
std::optional<ZRLAttributeFormat> VertexFormatOf(DXGI_FORMAT format, uint32_t stride) {
    if (format == DXGI_FORMAT_UNKNOWN) {
        VLM_ERROR("DXGI_FORMAT_UNKNOWN only supported with empty geometry (0 vertices and indices)");
        return std::nullopt;
    }
    const auto row = std::ranges::find(kVertexFormats, format, &VertexFormatRow::format);
    if (row == std::end(kVertexFormats)) {
        VLM_ERROR("Unsupported DXR vertex format %d", int(format));
        return std::nullopt;
    }
    // R16G16B16A16_FLOAT with stride 6 becomes Half3, as a fourth component would be read from the
    // next vertex; with stride 8 or 12 it stays Half4. The first test keeps a stride of 0 from
    // matching rows that have no narrow form.
    return row->narrowStride && stride == row->narrowStride ? row->narrowed : row->attribute;
}

// DXGI_FORMAT_UNKNOWN means geometry without indices, which TrianglesFrom sorts out before it
// calls this.
std::optional<ZRLIndexType> IndexTypeOf(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_R16_UINT: return ZRLIndexType::UInt16;
    case DXGI_FORMAT_R32_UINT: return ZRLIndexType::UInt32;
    default: VLM_ERROR("Unsupported DXR index format %d", int(format)); return std::nullopt;
    }
}

// Triangles with an opacity micromap are built as their plain triangles.
const D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC* TrianglesOf(const D3D12_RAYTRACING_GEOMETRY_DESC& desc) {
    if (desc.Type == D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES)
        return &desc.Triangles;
    if (desc.Type != D3D12_RAYTRACING_GEOMETRY_TYPE_OMM_TRIANGLES)
        return nullptr;
    // The kinds of geometry share one union, so the bytes at Triangles are copied out and read as
    // the micromap variant. The pointer returned leads into the caller's own data; if it is null,
    // GeometryFrom rejects the geometry as it does an unknown type.
    D3D12_RAYTRACING_GEOMETRY_OMM_TRIANGLES_DESC micromapped;
    std::memcpy(&micromapped, &desc.Triangles, sizeof micromapped);
    return micromapped.pTriangles;
}

// The index must be below NumDescs and, for an array of pointers, the entry at that index must not
// be null.
const D3D12_RAYTRACING_GEOMETRY_DESC& GeometryAt(const Inputs& inputs, uint32_t index) {
    return inputs.DescsLayout == D3D12_ELEMENTS_LAYOUT_ARRAY_OF_POINTERS ? *inputs.ppGeometryDescs[index]
                                                                         : inputs.pGeometryDescs[index];
}

// How each generation names memory.
template <class Memory>
struct MemoryOf;

// The heap or buffer that holds an address of the program's.
VLMVirtualMemoryLookup::Result BufferAt(ZRLGPUAddress address) {
    return VLMVirtualMemoryLookup::FindEntryWithAddress(address, 1, VLMVirtualMemoryLookup::Type::Heaps);
}

template <>
struct MemoryOf<ZRLBufferAndOffset> {
    static constexpr bool kReadsDirect3DMatrices = false; // unless the GPU can

    static std::optional<ZRLBufferAndOffset> At(ZRLGPUAddress address) {
        const VLMVirtualMemoryLookup::Result found = BufferAt(address);
        if (!found)
            return std::nullopt;
        // The lookup returns the start of the containing memory, so an address of 0x10240 in a
        // buffer based at 0x10000 becomes offset 0x240.
        return ZRLBufferAndOffset{Ref<ZRLBuffer>(found.object->GetCurrentEntry().Buffer()), address - found.base};
    }
    static ZRLBufferAndOffset Whole(ZRLBuffer* buffer) { return {Ref<ZRLBuffer>(buffer), 0}; }
};

// The GPU reads the address itself, which must lie in memory of the program's all the same.
template <>
struct MemoryOf<ZRL4BufferRange> {
    static constexpr bool kReadsDirect3DMatrices = true;

    static std::optional<ZRL4BufferRange> At(ZRLGPUAddress address) {
        // The lookup serves only as a check; its result is not kept, because the range carries the
        // address unchanged.
        if (!BufferAt(address))
            return std::nullopt;
        return ZRL4BufferRange{address, ZRL4BufferRange::kToEndOfBuffer};
    }
    static ZRL4BufferRange Whole(ZRLBuffer* buffer) {
        // A null buffer becomes address 0 instead of being dereferenced.
        return {buffer ? buffer->gpuAddress() : 0, ZRL4BufferRange::kToEndOfBuffer};
    }
};

// Good for one descriptor: Make moves the result out of the object. The inputs are held by
// reference and have to live until Make returns.
template <class Memory>
class PrimitiveDescriptorMaker {
public:
    using Memories = MemoryOf<Memory>;
    using Triangles = ZRLTriangleGeometryIn<Memory>;
    using Boxes = ZRLBoundingBoxGeometryIn<Memory>;

    PrimitiveDescriptorMaker(const D3D12Device& device, const Inputs& inputs, DescriptorUse use)
        : m_inputs(inputs),
          m_placeholder(Memories::Whole(device.RaytracingPlaceholder())),
          m_sizesOnly(use == DescriptorUse::SizesOnly) {}

    PrimitiveDescriptorMade<Memory> Make() {
        ZRLPrimitiveDescriptorIn<Memory> descriptor{UsageOf(m_inputs.Flags)};
        for (uint32_t index = 0; index < m_inputs.NumDescs; ++index) {
            // One bad geometry abandons the whole descriptor. Transforms gathered before it may
            // still be in the result, so callers must test `descriptor` and not the list.
            std::optional geometry = GeometryFrom(GeometryAt(m_inputs, index), index);
            if (!geometry)
                return std::move(m_made);
            descriptor.geometryDescriptors.push_back(std::move(*geometry));
        }
        // Inputs without geometries still yield one geometry, made of no triangles, so a finished
        // descriptor never has an empty list.
        if (descriptor.geometryDescriptors.empty())
            descriptor.geometryDescriptors.push_back(EmptyTriangles());
        m_made.descriptor = std::move(descriptor);
        return std::move(m_made);
    }

private:
    using Geometry = typename ZRLPrimitiveDescriptorIn<Memory>::Geometry;

    // Applies what triangles and boxes have in common. Direct3D's flag forbids repeated any-hit
    // calls while the GPU's field allows them, hence the negation.
    static void SetShared(ZRLAccelerationStructureGeometryDescriptor& geometry,
                          const D3D12_RAYTRACING_GEOMETRY_DESC& desc, uint64_t tableOffset) {
        geometry.opaque = desc.Flags & D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE;
        geometry.allowDuplicateIntersectionFunctionInvocation =
            !(desc.Flags & D3D12_RAYTRACING_GEOMETRY_FLAG_NO_DUPLICATE_ANYHIT_INVOCATION);
        geometry.intersectionFunctionTableOffset = tableOffset;
    }

    std::optional<Geometry> GeometryFrom(const D3D12_RAYTRACING_GEOMETRY_DESC& desc, uint32_t index) {
        // With per-geometry tables the offset is the geometry's index; otherwise all triangles
        // share entry 0 and all boxes entry 1. Boxes at index 2 thus get offset 2 in the first
        // case and 1 in the second.
        const bool perGeometryTables = D3D12Device::IFConfig != 0;
        // Asked before the type is compared, so that micromapped triangles take the same path as
        // plain ones.
        if (const D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC* source = TrianglesOf(desc)) {
            std::optional triangles = TrianglesFrom(*source);
            if (!triangles)
                return std::nullopt;
            SetShared(*triangles, desc, perGeometryTables ? index : 0);
            return Geometry(std::move(*triangles));
        }
        if (desc.Type == D3D12_RAYTRACING_GEOMETRY_TYPE_PROCEDURAL_PRIMITIVE_AABBS) {
            std::optional boxes = BoxesFrom(desc.AABBs);
            if (!boxes)
                return std::nullopt;
            SetShared(*boxes, desc, perGeometryTables ? index : 1);
            return Geometry(std::move(*boxes));
        }
        VLM_ERROR("Unknown geometry type %u", uint32_t(desc.Type));
        return std::nullopt;
    }

    // No address is needed for what has no primitives.
    std::optional<Memory> Bound(ZRLGPUAddress address) const {
        // An empty Memory counts as success here, so a size query passes whatever addresses its
        // inputs hold.
        if (m_sizesOnly)
            return Memory{};
        const std::optional memory = Memories::At(address);
        if (!memory)
            VLM_ERROR("No buffer holds the build input at 0x%llx", static_cast<unsigned long long>(address));
        return memory;
    }

    std::optional<Boxes> BoxesFrom(const D3D12_RAYTRACING_GEOMETRY_AABBS_DESC& desc) const {
        Boxes boxes;
        boxes.boundingBoxCount = desc.AABBCount;
        boxes.boundingBoxStride = desc.AABBs.StrideInBytes;
        // With no boxes the start address is ignored, even if it lies in no buffer, and the buffer
        // stays unset.
        if (desc.AABBCount) {
            const std::optional memory = Bound(desc.AABBs.StartAddress);
            if (!memory)
                return std::nullopt;
            boxes.boundingBoxBuffer = *memory;
        }
        return boxes;
    }

    // Stands in for geometry that has nothing to build. Both buffers name the device's placeholder
    // instead of being left unset, and no triangle count is assigned.
    Triangles EmptyTriangles() const {
        Triangles triangles;
        triangles.vertexFormat = ZRLAttributeFormat::Float2;
        triangles.vertexBuffer = triangles.indexBuffer = m_placeholder;
        return triangles;
    }

    std::optional<Triangles> TrianglesFrom(const D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC& desc) {
        // Both counts must be zero. This comes before the format lookup, which would log an error
        // for the unknown format that empty geometry may have, and it skips the transform as well.
        if (desc.IndexCount == 0 && desc.VertexCount == 0) {
            Triangles empty = EmptyTriangles();
            empty.vertexStride = uint32_t(desc.VertexBuffer.StrideInBytes);
            return empty;
        }

        Triangles triangles;
        const uint32_t stride = uint32_t(desc.VertexBuffer.StrideInBytes);
        triangles.vertexStride = stride;
        // An unsupported vertex or index format is logged but does not stop the descriptor; the
        // field keeps its default value.
        if (const std::optional format = VertexFormatOf(desc.VertexFormat, stride))
            triangles.vertexFormat = *format;
        const bool indexed = desc.IndexFormat != DXGI_FORMAT_UNKNOWN;
        // Whole triangles only: 36 indices make 12, and 7 vertices without indices make 2.
        triangles.triangleCount = (indexed ? desc.IndexCount : desc.VertexCount) / 3;
        if (indexed) {
            if (const std::optional type = IndexTypeOf(desc.IndexFormat))
                triangles.indexType = *type;
        }

        // Returns before anything is bound, so a size query gathers no transforms. The layout
        // fields set above are already complete at this point.
        if (m_sizesOnly) {
            if (indexed && D3D12Device::PrebuildIndexPlaceholderWorkaround)
                triangles.indexBuffer = m_placeholder;
            return triangles;
        }
        const std::optional vertices = Bound(desc.VertexBuffer.StartAddress);
        // Geometry without indices gets an engaged but empty Memory, so that a missing value below
        // can only mean a failed lookup.
        const std::optional indices = indexed ? Bound(desc.IndexBuffer) : std::optional(Memory{});
        // The transform comes last because binding it may add to the gathered list, which should
        // not happen for a geometry whose buffers were not found.
        if (!vertices || !indices || !BindTransform(triangles, desc.Transform3x4))
            return std::nullopt;
        triangles.vertexBuffer = *vertices;
        triangles.indexBuffer = *indices;
        return triangles;
    }

    // Succeeds without a transform. Otherwise it either binds the program's own matrix or only
    // reserves a place for a converted one.
    bool BindTransform(Triangles& triangles, ZRLGPUAddress transform) {
        if (!transform)
            return true;
        if constexpr (!Memories::kReadsDirect3DMatrices) {
            // The offset is taken before the address is appended, so the third transform gets 48 *
            // 2 = 96. The buffer stays empty, which is how PatchGeometryTransforms recognises a
            // matrix that is still to be bound.
            if (!D3D12Device::SupportRTRowMajorMatrix) {
                // Gathered, converted and bound by the build.
                triangles.transformationMatrixBuffer.offset = kMatrixSize * m_made.transforms.size();
                m_made.transforms.push_back(transform);
                return true;
            }
        }
        // The GPU can read Direct3D's 3x4 rows here, so the program's memory is bound directly and
        // only the layout has to be stated.
        const std::optional matrix = Bound(transform);
        if (!matrix)
            return false;
        triangles.transformationMatrixBuffer = *matrix;
        triangles.transformationMatrixLayout = ZRLMatrixLayout::RowMajor;
        return true;
    }

    const Inputs& m_inputs;
    const Memory m_placeholder;
    const bool m_sizesOnly;
    PrimitiveDescriptorMade<Memory> m_made;
};

// Fills what both generations share and leaves the matrix layout to the callers, since they decide
// it differently.
template <class Memory>
ZRLInstanceDescriptorIn<Memory> InstanceDescriptor(const Inputs& inputs, Memory records) {
    ZRLInstanceDescriptorIn<Memory> descriptor{UsageOf(inputs.Flags), std::move(records)};
    // Stride and type belong together: the stride is the size of the indirect record, so changing
    // one calls for changing the other.
    descriptor.instanceDescriptorStride = InstanceRecordStride();
    descriptor.instanceCount = inputs.NumDescs;
    descriptor.instanceDescriptorType = ZRLAccelerationStructureInstanceDescriptorType::Indirect;
    return descriptor;
}

} // namespace

PrimitiveDescriptorMade<ZRLBufferAndOffset> MakePrimitiveDescriptor(const D3D12Device& device, const Inputs& inputs,
                                                                    DescriptorUse use) {
    return PrimitiveDescriptorMaker<ZRLBufferAndOffset>(device, inputs, use).Make();
}

PrimitiveDescriptorMade<ZRL4BufferRange> MakePrimitiveDescriptor4(const D3D12Device& device, const Inputs& inputs,
                                                                  DescriptorUse use) {
    return PrimitiveDescriptorMaker<ZRL4BufferRange>(device, inputs, use).Make();
}

uint32_t InstanceRecordStride() {
    return sizeof(ZRLIndirectAccelerationStructureInstanceDescriptor);
}

ZRLInstanceAccelerationStructureDescriptor MakeInstanceDescriptor(const Inputs& inputs, ZRLBufferAndOffset records) {
    ZRLInstanceAccelerationStructureDescriptor descriptor = InstanceDescriptor(inputs, std::move(records));
    // Without this support the default layout stands, and the records have to hold their matrices
    // in that form.
    if (D3D12Device::SupportRTRowMajorMatrix)
        descriptor.instanceTransformationMatrixLayout = ZRLMatrixLayout::RowMajor;
    return descriptor;
}

ZRL4InstanceAccelerationStructureDescriptor MakeInstanceDescriptor4(const Inputs& inputs, ZRLGPUAddress records) {
    ZRL4InstanceAccelerationStructureDescriptor descriptor =
        InstanceDescriptor(inputs, ZRL4BufferRange{records, ZRL4BufferRange::kToEndOfBuffer});
    // Set unconditionally, so records for the newer generation must hold row-major matrices.
    descriptor.instanceTransformationMatrixLayout = ZRLMatrixLayout::RowMajor;
    return descriptor;
}

// Takes the inputs from which the descriptor was made: geometry and description are paired by
// index alone.
void PatchGeometryTransforms(ZRLPrimitiveAccelerationStructureDescriptor& descriptor, const Inputs& inputs,
                             ZRLBufferAndOffset matrices) {
    for (uint32_t index = 0; index < inputs.NumDescs && index < descriptor.geometryDescriptors.size(); ++index) {
        const D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC* desc = TrianglesOf(GeometryAt(inputs, index));
        auto* triangles =
            std::get_if<ZRLAccelerationStructureTriangleGeometryDescriptor>(&descriptor.geometryDescriptors[index]);
        // A buffer that is already set marks a matrix that was bound directly, or patched by an
        // earlier call, whose offset must not be shifted again.
        if (!desc || !desc->Transform3x4 || !triangles || triangles->transformationMatrixBuffer.buffer)
            continue;
        triangles->transformationMatrixBuffer.buffer = matrices.buffer;
        // Added to the place reserved earlier: with the matrices starting at offset 256, the third
        // transform moves from 96 to 352.
        triangles->transformationMatrixBuffer.offset += matrices.offset;
    }
}

// Top-level inputs need no records here, because size depends on the descriptor's count and flags
// and not on what the records hold. A failed bottom-level descriptor comes back as none.
std::optional<ZRLAccelerationStructureDescriptor> MakeSizesDescriptor(const D3D12Device& device, const Inputs& inputs) {
    switch (inputs.Type) {
    case D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL:
        return MakePrimitiveDescriptor(device, inputs, DescriptorUse::SizesOnly).descriptor;
    case D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL: return MakeInstanceDescriptor(inputs, {});
    default: return std::nullopt;
    }
}

// Follows the same rules as MakeSizesDescriptor, with address 0 in place of the records.
std::optional<ZRL4AccelerationStructureDescriptor> MakeSizesDescriptor4(const D3D12Device& device,
                                                                        const Inputs& inputs) {
    switch (inputs.Type) {
    case D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL:
        return MakePrimitiveDescriptor4(device, inputs, DescriptorUse::SizesOnly).descriptor;
    case D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL: return MakeInstanceDescriptor4(inputs, 0);
    default: return std::nullopt;
    }
}
