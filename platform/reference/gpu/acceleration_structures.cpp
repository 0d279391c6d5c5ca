/*
 * Builds, refits, copies and measures acceleration structures on the reference GPU. The Record
 * functions check their arguments and name the structures while a pass is recorded, then add a
 * closure that does the work when the pass executes, which is when buffer contents are read.
 * Descriptors made of buffers and offsets are first turned by WithRanges into ones made of address
 * ranges, so one Builder serves both forms. The Builder gathers one leaf per primitive or
 * instance, in descriptor order, and either builds a new hierarchy over them or puts them into the
 * one loaded from a refit's source.
 */
#include "reference/gpu/acceleration_structures.h"

#include <cmath>

namespace reference::gpu {
namespace {

using Triangles = ZRL4AccelerationStructureTriangleGeometryDescriptor;
using Boxes = ZRL4AccelerationStructureBoundingBoxGeometryDescriptor;
using Primitives = ZRL4PrimitiveAccelerationStructureDescriptor;
using Instances = ZRL4InstanceAccelerationStructureDescriptor;

// 268,435,456 leaves. Build compares the descriptor's count with this before it gathers, so a wild
// count is reported instead of filling memory with leaves.
constexpr uint64_t kMaxLeaves = 1 << 28;

template <class Memory>
uint64_t LeafCount(const ZRLTriangleGeometryIn<Memory>& geometry) {
    return geometry.triangleCount;
}

template <class Memory>
uint64_t LeafCount(const ZRLBoundingBoxGeometryIn<Memory>& geometry) {
    return geometry.boundingBoxCount;
}

template <class Memory>
uint64_t LeafCount(const ZRLInstanceDescriptorIn<Memory>& descriptor) {
    return descriptor.instanceCount;
}

// The sum over the geometries has to equal the number of leaves that Gather pushes, since the
// sizes and the refit check both rest on it. Two geometries of 10 triangles and 5 boxes make 15
// leaves.
template <class Memory>
uint64_t LeafCount(const ZRLPrimitiveDescriptorIn<Memory>& descriptor) {
    uint64_t count = 0;
    for (const auto& geometry : descriptor.geometryDescriptors)
        count += std::visit([](const auto& kind) { return LeafCount(kind); }, geometry);
    return count;
}

// Sizes follow from the leaf count and the kind of leaf alone. No buffer is read, so this works at
// any time and for both forms of descriptor.
template <class Memory>
ZRLAccelerationStructureSizes SizesFor(const ZRLDescriptorIn<Memory>& descriptor) {
    const bool instances = std::holds_alternative<ZRLInstanceDescriptorIn<Memory>>(descriptor);
    return HierarchySizes(std::visit([](const auto& kind) { return LeafCount(kind); }, descriptor),
                          instances ? sizeof(InstanceLeaf) : sizeof(PrimitiveLeaf));
}

// How a vertex position is laid out in memory. Accepts the formats of two to four components of
// the families below, and the packed one.
TexelLayout LayoutOf(ZRLAttributeFormat format) {
    using enum ZRLAttributeFormat;
    struct Family {
        ZRLAttributeFormat ofTwo; // followed by the formats of three and four components
        uint8_t bits;
        NumberKind kind;
    };
    // The rows must stay in descending order of their enum values: the search takes the first row
    // that starts at or below the format, so a lower family placed earlier would capture the
    // formats of a higher one.
    constexpr Family kFamilies[] = {
        {Float2, 32, NumberKind::Float},           {Half2, 16, NumberKind::Float},
        {Short2Normalized, 16, NumberKind::Snorm}, {UShort2Normalized, 16, NumberKind::Unorm},
        {Char2Normalized, 8, NumberKind::Snorm},   {UChar2Normalized, 8, NumberKind::Unorm}};
    // Its components differ in width, which a row with a single bit count cannot express.
    if (format == UInt1010102Normalized)
        return reference::LayoutOf(ZRLVertexFormat::UInt1010102Normalized);
    const Family& family = *std::ranges::find_if(kFamilies, [&](const Family& row) { return row.ofTwo <= format; });
    // Half3 lies one past Half2, so it has 2 + 1 = 3 components, takes 3 * 16 / 8 = 6 bytes, and
    // its channels start at bits 0, 16 and 32.
    const int components = 2 + int(format) - int(family.ofTwo);
    TexelLayout layout{uint8_t(components * family.bits / 8), family.kind};
    for (int i = 0; i < components; ++i)
        layout.channels[i] = {uint8_t(i * family.bits), family.bits};
    return layout;
}

// Brings both layouts to rows of four, with the translation in column 3. The y translation, row 1
// and column 3, is element 1 * 4 + 3 = 7 of a row-major matrix and element 3 * 3 + 1 = 10 of a
// column-major one.
Transform3x4 Unpack(const ZRLPackedFloat4x3& packed, ZRLMatrixLayout layout) {
    Transform3x4 matrix;
    for (size_t row = 0; row < 3; ++row) {
        for (size_t column = 0; column < 4; ++column)
            matrix[row][column] = packed[layout == ZRLMatrixLayout::RowMajor ? row * 4 + column : column * 3 + row];
    }
    return matrix;
}

// Inverts the 3x3 part through its cofactors, then derives the translation that undoes the
// original one. Scaling by 2 and moving x by 6 gives a determinant of 8, diagonal elements of 4 /
// 8 = 0.5 and an x translation of -0.5 * 6 = -3.
std::optional<Transform3x4> Inverse(const Transform3x4& m) {
    const auto cofactor = [&](size_t row, size_t column) {
        // Taking the next two rows and columns cyclically puts the cofactor's sign into the order
        // of the factors, so no separate alternating sign is needed.
        const size_t r1 = (row + 1) % 3, r2 = (row + 2) % 3, c1 = (column + 1) % 3, c2 = (column + 2) % 3;
        return double(m[r1][c1]) * m[r2][c2] - double(m[r1][c2]) * m[r2][c1];
    };
    const double determinant = m[0][0] * cofactor(0, 0) + m[0][1] * cofactor(0, 1) + m[0][2] * cofactor(0, 2);
    // Rejects zero, subnormal, infinite and NaN determinants alike. Dividing by one of these would
    // give elements that are useless or not finite.
    if (!std::isnormal(determinant))
        return std::nullopt;
    Transform3x4 inverse;
    for (size_t row = 0; row < 3; ++row) {
        double translation = 0;
        for (size_t column = 0; column < 3; ++column) {
            // Row and column are swapped on purpose: the inverse is the transposed cofactor matrix
            // over the determinant. The element stays a double for the translation and is rounded
            // only when stored.
            const double element = cofactor(column, row) / determinant;
            inverse[row][column] = float(element);
            translation -= element * m[column][3];
        }
        inverse[row][3] = float(translation);
    }
    return inverse;
}

// A little wider than the corners, which have been rounded.
Bounds Transformed(const Transform3x4& matrix, const Bounds& box) {
    constexpr float kMargin = 1e-5f;
    Bounds result;
    // Empty has to stay empty. Otherwise an instance of a structure that could not be found would
    // gain bounds from the corners of a box that has none.
    if (box.IsEmpty())
        return result;
    // All eight corners are needed, because a rotation or a negative scale can make a different
    // corner the extreme one on each axis.
    for (const float x : {box.min[0], box.max[0]}) {
        for (const float y : {box.min[1], box.max[1]}) {
            for (const float z : {box.min[2], box.max[2]})
                result.Add(TransformPoint(matrix, {x, y, z}));
        }
    }
    for (size_t axis = 0; axis < 3; ++axis) {
        // The margin grows with the larger coordinate, as rounding errors do: an axis from -2 to
        // 100 is widened by about 0.001 at both ends.
        const float margin = kMargin * std::max(std::abs(result.min[axis]), std::abs(result.max[axis]));
        result.min[axis] -= margin;
        result.max[axis] += margin;
    }
    return result;
}

// One build or refit: reads its inputs into leaves, and stores their hierarchy.
class Builder {
public:
    explicit Builder(Execution& execution)
        : m_execution(execution), m_accesses(execution, Stage::AccelerationStructure) {}

    // The scratch range is overwritten before the inputs are gathered, so inputs that overlap it
    // do not pass unnoticed. The destination is written last, from a hierarchy held in local
    // memory.
    void Build(const auto& descriptor, const ZRLAccelerationStructureSizes& sizes,
               const std::shared_ptr<Allocation>& destination, ZRL4BufferRange scratch) {
        if (LeafCount(descriptor) > kMaxLeaves)
            return m_execution.Report(ReportKind::Misuse, "there are too many primitives or instances");
        UseScratch(scratch, sizes.buildScratchBufferSize);
        auto hierarchy = Gather(descriptor);
        hierarchy.Build();
        Bytes(destination)
            .Store(hierarchy, sizes.accelerationStructureSize,
                   descriptor.usage.Has(ZRLAccelerationStructureUsage::Refit));
    }

    // Keeps the shape of the source's tree and replaces its leaves. The source is loaded
    // completely before the destination is stored, so both may be the same structure.
    void Refit(const auto& descriptor, const ZRLAccelerationStructureSizes& sizes,
               const std::shared_ptr<Allocation>& source, const std::shared_ptr<Allocation>& destination,
               ZRL4BufferRange scratch) {
        HierarchyBytes original = Bytes(source);
        const std::optional<HierarchyHeader> header = original.Header();
        // Without a header there is nothing to refit, and the destination keeps what it held.
        if (!header)
            return;
        if (!header->refittable)
            return m_execution.Report(ReportKind::Misuse, "the source was not built for refitting");
        // The new leaves take the places of the old ones by position, so the counts must match
        // exactly. This also bounds the gathering below, which has no check against kMaxLeaves of
        // its own.
        if (header->leafCount != LeafCount(descriptor))
            return m_execution.Report(ReportKind::Misuse,
                                      "a refit cannot change the number of primitives or instances");
        UseScratch(scratch, sizes.refitScratchBufferSize);
        // The overload of Gather chosen by the descriptor fixes the leaf type, and the source is
        // then loaded with that same type. If the load yields nothing, nothing is stored.
        auto leaves = Gather(descriptor).leaves;
        if (auto hierarchy = original.template Load<typename decltype(leaves)::value_type>()) {
            hierarchy->leaves = std::move(leaves);
            hierarchy->Refit();
            // The extent comes from the source's header, not from the sizes computed for the
            // descriptor. Passing true keeps the result refittable, so refits can be chained.
            Bytes(destination).Store(*hierarchy, header->extent, true);
        }
    }

private:
    HierarchyBytes Bytes(const std::shared_ptr<Allocation>& storage) { return {m_execution, m_accesses, storage}; }

    // Given none, the GPU finds room of its own.
    void UseScratch(ZRL4BufferRange scratch, uint64_t size) {
        // Fills the required bytes with poison, so nothing can depend on what the scratch range
        // held before. A range that is too short is reported by Holds and left untouched.
        if (Footprint* buffer = scratch.bufferAddress && Holds(scratch, 0, size)
                                    ? m_accesses.OpenAddress(scratch.bufferAddress, size)
                                    : nullptr)
            buffer->Write(scratch.bufferAddress - buffer->Address(), std::vector(size, kPoisonByte).data(), size);
    }

    // Checks against the descriptor's range, which may be shorter than the buffer behind it. 12
    // bytes at offset 96 do not fit a range of 100, even if the buffer goes on.
    bool Holds(ZRL4BufferRange range, uint64_t offset, uint64_t size) {
        if (!Fits(offset, size, range.length))
            m_execution.Report(ReportKind::OutOfBounds, std::to_string(size) + " bytes at " + std::to_string(offset) +
                                                            " do not fit a range of " + std::to_string(range.length));
        return Fits(offset, size, range.length);
    }

    // Gives zeros after a range error, so that a build carries on past a bad element. The size may
    // be smaller than T, in which case the remaining bytes stay zero, but it must not be larger.
    template <class T>
    T Load(ZRL4BufferRange range, uint64_t offset, uint64_t size = sizeof(T)) {
        T value{};
        if (Holds(range, offset, size))
            m_accesses.Read(range.bufferAddress + offset, &value, size);
        return value;
    }

    // Leaves come out by geometry and then by primitive. Build and refit both rely on this order,
    // as a refit matches leaves by position.
    Hierarchy<PrimitiveLeaf> Gather(const Primitives& descriptor) {
        Hierarchy<PrimitiveLeaf> hierarchy;
        // One leaf serves as the template for all geometries. The overloads below take it by
        // value, so their primitive index, vertices and bounds do not leak into the next geometry.
        PrimitiveLeaf leaf{};
        for (const auto& geometry : descriptor.geometryDescriptors) {
            std::visit(
                [&](const auto& kind) {
                    leaf.functionTableOffset = uint32_t(kind.intersectionFunctionTableOffset);
                    leaf.opaque = kind.opaque;
                    Gather(kind, leaf, hierarchy.leaves);
                },
                geometry);
            // Counts geometries without primitives too, so the index remains the position in the
            // descriptor.
            ++leaf.geometryIndex;
        }
        return hierarchy;
    }

    // Maps a corner, counted through the whole geometry, to its vertex. Without an index buffer
    // they are the same. With 16-bit indices, corner 7 is read from byte 14 and widened by the
    // zeros that Load leaves above it.
    uint64_t VertexIndex(const Triangles& geometry, uint64_t corner) {
        if (!geometry.indexBuffer.bufferAddress)
            return corner;
        const uint64_t size = geometry.indexType == ZRLIndexType::UInt16 ? sizeof(uint16_t) : sizeof(uint32_t);
        return Load<uint32_t>(geometry.indexBuffer, corner * size, size);
    }

    void Gather(const Triangles& geometry, PrimitiveLeaf leaf, std::vector<PrimitiveLeaf>& leaves) {
        const TexelLayout layout = LayoutOf(geometry.vertexFormat);
        std::optional<Transform3x4> transform;
        // The matrix is read once per geometry and applied to the vertices before they are stored,
        // so leaves hold transformed positions.
        if (geometry.transformationMatrixBuffer.bufferAddress)
            transform = Unpack(Load<ZRLPackedFloat4x3>(geometry.transformationMatrixBuffer, 0),
                               geometry.transformationMatrixLayout);
        leaf.isTriangle = true;
        // The corner runs on across triangles and is not reset: triangle 2 uses corners 6, 7 and
        // 8.
        for (uint64_t corner = 0; leaf.primitiveIndex < geometry.triangleCount; ++leaf.primitiveIndex) {
            leaf.bounds = {};
            for (Float3& vertex : leaf.vertices) {
                const uint64_t offset = VertexIndex(geometry, corner++) * geometry.vertexStride;
                // Reads only the bytes of the format, not the whole stride, so the last vertex
                // needs no padding after it.
                const Texel bytes = Load<Texel>(geometry.vertexBuffer, offset, layout.bytes);
                const Float4 position = DecodeTexel(layout, &bytes).AsFloat();
                vertex = {position[0], position[1], position[2]};
                if (transform)
                    vertex = TransformPoint(*transform, vertex);
                leaf.bounds.Add(vertex);
            }
            // A triangle with a NaN x keeps its leaf but gets empty bounds. Dropping the leaf
            // would shift the ones after it and break the count that LeafCount promised.
            if (std::ranges::any_of(leaf.vertices, [](const Float3& vertex) { return std::isnan(vertex[0]); }))
                leaf.bounds = {};
            leaves.push_back(leaf);
        }
    }

    // The box is taken as stored, without ordering its corners. One that lies outside the range is
    // read as zeros and becomes a point at the origin.
    void Gather(const Boxes& geometry, PrimitiveLeaf leaf, std::vector<PrimitiveLeaf>& leaves) {
        for (; leaf.primitiveIndex < geometry.boundingBoxCount; ++leaf.primitiveIndex) {
            const auto box = Load<ZRLAxisAlignedBoundingBox>(geometry.boundingBoxBuffer,
                                                             leaf.primitiveIndex * geometry.boundingBoxStride);
            leaf.bounds = {box.min, box.max};
            leaves.push_back(leaf);
        }
    }

    // Brings both kinds of record to the indirect form, which names its structure by resource ID.
    // The other kind holds an index into the descriptor's list, to be looked up here.
    ZRLIndirectAccelerationStructureInstanceDescriptor InstanceAt(const Instances& descriptor, uint64_t index) {
        const ZRL4BufferRange records = descriptor.instanceDescriptorBuffer;
        const uint64_t offset = index * descriptor.instanceDescriptorStride;
        if (descriptor.instanceDescriptorType == ZRLAccelerationStructureInstanceDescriptorType::Indirect)
            return Load<ZRLIndirectAccelerationStructureInstanceDescriptor>(records, offset);
        const auto record = Load<ZRLAccelerationStructureUserIDInstanceDescriptor>(records, offset);
        const auto& structures = descriptor.instancedAccelerationStructures;
        const uint32_t listed = record.accelerationStructureIndex;
        // An index past the end of the list, or an entry that is null, becomes ID 0 instead of
        // reading beyond the list.
        return {record.instance, record.userID,
                listed < structures.size() && structures[listed] ? structures[listed]->gpuResourceID() : 0};
    }

    // The bounds of an instanced structure in its own space, or empty ones if it is missing, has
    // no header or itself holds instances. Hierarchies are therefore at most two levels deep.
    Bounds BoundsOfStructure(ZRLResourceID id) {
        // The empty entry goes in before the lookup, so failures are remembered as well: a
        // thousand instances of one bad structure give one report, not a thousand.
        const auto [known, isNew] = m_instanced.try_emplace(id);
        if (const std::shared_ptr<Allocation> storage = isNew ? FindStructure(m_execution, id) : nullptr) {
            const std::optional<HierarchyHeader> header = Bytes(storage).Header();
            if (header && header->HoldsInstances())
                m_execution.Report(ReportKind::Misuse, "an instance names a structure of instances");
            else if (header)
                known->second = header->bounds;
        }
        return known->second;
    }

    // Pushes one leaf per instance whatever goes wrong with it, so a leaf's position is its
    // instance's index.
    Hierarchy<InstanceLeaf> Gather(const Instances& descriptor) {
        Hierarchy<InstanceLeaf> hierarchy;
        for (uint64_t index = 0; index < descriptor.instanceCount; ++index) {
            const auto [instance, userID, structure] = InstanceAt(descriptor, index);
            const Transform3x4 toWorld =
                Unpack(instance.transformationMatrix, descriptor.instanceTransformationMatrixLayout);
            const std::optional<Transform3x4> toObject = Inverse(toWorld);
            const Bounds bounds = BoundsOfStructure(structure);
            // A matrix without an inverse, such as one that scales an axis to zero, gives the
            // instance empty bounds. Both directions of the transform are stored in the leaf.
            hierarchy.leaves.push_back({toObject ? Transformed(toWorld, bounds) : Bounds(), toWorld,
                                        toObject.value_or(Transform3x4()), structure, instance.options, instance.mask,
                                        instance.intersectionFunctionTableOffset, userID});
        }
        return hierarchy;
    }

    Execution& m_execution;
    Accesses m_accesses;
    // Lasts for one command, as each build or refit makes its own Builder. A structure rebuilt by
    // an earlier command is thus looked up afresh.
    std::unordered_map<ZRLResourceID, Bounds> m_instanced;
};

// The returned storage is shared, so a recorded command keeps the memory alive after the structure
// object is gone. Call it only after Accept, which checks the pointers.
std::shared_ptr<Allocation> NameStructure(PassRecorder& pass, ZRLAccelerationStructure* structure) {
    pass.Declare(structure);
    return static_cast<AccelerationStructure*>(structure)->Storage();
}

// The arguments are checked before the pass is asked to take the command. Commands with a single
// structure pass it twice.
bool Accept(PassRecorder& pass, const char* call, ZRLAccelerationStructure* source,
            ZRLAccelerationStructure* destination) {
    return Require(call, {source, destination}) && pass.Accept({GpuEvent::OtherWork, call, destination});
}

// The first initializer carries over the part common to both forms, where Gather finds the opacity
// and the function table offset. The rest are positional and must follow the order of the target's
// fields.
Triangles WithRanges(PassRecorder& pass, const ZRLAccelerationStructureTriangleGeometryDescriptor& geometry) {
    return {geometry,
            RangeOf(pass, geometry.vertexBuffer),
            RangeOf(pass, geometry.indexBuffer),
            RangeOf(pass, geometry.transformationMatrixBuffer),
            geometry.vertexStride,
            geometry.triangleCount,
            geometry.vertexFormat,
            geometry.indexType,
            geometry.transformationMatrixLayout};
}

Boxes WithRanges(PassRecorder& pass, const ZRLAccelerationStructureBoundingBoxGeometryDescriptor& geometry) {
    return {geometry, RangeOf(pass, geometry.boundingBoxBuffer), geometry.boundingBoxStride, geometry.boundingBoxCount};
}

} // namespace

AccelerationStructure::AccelerationStructure(std::shared_ptr<Allocation> storage, Heap& heap)
    : StorageOwner(std::move(storage)), m_heap(&heap) {
    // Registered like a buffer, under its own storage. The parameter has been moved from by now,
    // so the storage must come from the base class.
    RegisterBuffer(Storage());
}

// The registration ends with the object, even if a recorded command still shares the allocation.
// The base class still holds the storage while this body runs.
AccelerationStructure::~AccelerationStructure() {
    UnregisterBuffer(*Storage());
}

Ref<ZRLAccelerationStructure> Heap::newAccelerationStructureWithSize(uint64_t size, uint64_t offset) {
    std::shared_ptr<Allocation> storage = Place("acceleration structure", offset, {size, kStructureAlignment});
    return storage ? MakeRef<AccelerationStructure>(std::move(storage), *this) : nullptr;
}

// Resolves an ID when a command executes. It reports its own failures, telling a released
// structure from one that does not exist, so callers need only handle null.
std::shared_ptr<Allocation> FindStructure(Execution& execution, ZRLResourceID id) {
    if (const auto named = FindNamed<NamedStructure>(id))
        return named->storage;
    const bool retired = IsRetiredName(id);
    execution.Report(retired ? ReportKind::Freed : ReportKind::OutOfBounds,
                     "acceleration structure " + std::to_string(id) +
                         (retired ? " has been released" : " does not exist"));
    return nullptr;
}

ZRLAccelerationStructureSizes SizesOf(const ZRLAccelerationStructureDescriptor& descriptor) {
    return SizesFor(descriptor);
}

ZRLAccelerationStructureSizes SizesOf(const ZRL4AccelerationStructureDescriptor& descriptor) {
    return SizesFor(descriptor);
}

// The range runs from the offset to the buffer's end: offset 64 in 256 bytes leaves 192. The
// minimum keeps the unsigned subtraction from wrapping, so offset 300 leaves 0, as does having no
// buffer.
ZRL4BufferRange RangeOf(PassRecorder& pass, const ZRLBufferAndOffset& memory) {
    const uint64_t length = memory.buffer ? memory.buffer->length() : 0;
    return {pass.Name(memory.buffer.Get(), memory.offset), length - std::min(memory.offset, length)};
}

ZRL4AccelerationStructureDescriptor WithRanges(PassRecorder& pass,
                                               const ZRLAccelerationStructureDescriptor& descriptor) {
    if (const auto* instances = std::get_if<ZRLInstanceAccelerationStructureDescriptor>(&descriptor)) {
        // The instance records refer to these structures only by index, so they are declared to
        // the pass here, while the list is at hand.
        for (const Ref<ZRLAccelerationStructure>& structure : instances->instancedAccelerationStructures)
            pass.Declare(structure.Get());
        return Instances{instances->usage,
                         RangeOf(pass, instances->instanceDescriptorBuffer),
                         instances->instanceDescriptorStride,
                         instances->instanceCount,
                         instances->instanceDescriptorType,
                         instances->instanceTransformationMatrixLayout,
                         instances->instancedAccelerationStructures};
    }
    const auto& primitives = std::get<ZRLPrimitiveAccelerationStructureDescriptor>(descriptor);
    Primitives result{primitives.usage};
    for (const auto& geometry : primitives.geometryDescriptors)
        std::visit([&](const auto& kind) { result.geometryDescriptors.push_back(WithRanges(pass, kind)); }, geometry);
    return result;
}

// The descriptor is owned by the closure, so the caller may reuse its own at once. The buffers it
// points to are read on execution and must hold their data by then.
void RecordBuild(PassRecorder& pass, ZRLAccelerationStructure* structure,
                 ZRL4AccelerationStructureDescriptor descriptor, ZRL4BufferRange scratch) {
    if (!Accept(pass, "buildAccelerationStructure", structure, structure))
        return;
    pass.Add([to = NameStructure(pass, structure), descriptor = std::move(descriptor), scratch](Execution& execution) {
        std::visit([&](const auto& kind) { Builder(execution).Build(kind, SizesOf(descriptor), to, scratch); },
                   descriptor);
    });
}

// To refit in place, name the same structure as source and destination; both are required.
void RecordRefit(PassRecorder& pass, ZRLAccelerationStructure* source, ZRL4AccelerationStructureDescriptor descriptor,
                 ZRLAccelerationStructure* destination, ZRL4BufferRange scratch) {
    if (!Accept(pass, "refitAccelerationStructure", source, destination))
        return;
    pass.Add([from = NameStructure(pass, source), to = NameStructure(pass, destination),
              descriptor = std::move(descriptor), scratch](Execution& execution) {
        std::visit([&](const auto& kind) { Builder(execution).Refit(kind, SizesOf(descriptor), from, to, scratch); },
                   descriptor);
    });
}

// Source and destination share one set of accesses, and the compact flag also selects the name
// under which the call is checked.
void RecordCopy(PassRecorder& pass, ZRLAccelerationStructure* source, ZRLAccelerationStructure* destination,
                bool compact) {
    if (!Accept(pass, compact ? "copyAndCompactAccelerationStructure" : "copyAccelerationStructure", source,
                destination))
        return;
    pass.Add(
        [from = NameStructure(pass, source), to = NameStructure(pass, destination), compact](Execution& execution) {
            Accesses accesses(execution, Stage::AccelerationStructure);
            HierarchyBytes copy(execution, accesses, to);
            HierarchyBytes(execution, accesses, from).CopyTo(copy, compact);
        });
}

// The size is taken from the header when the command executes, so it reflects builds that ran
// earlier.
void RecordCompactedSize(PassRecorder& pass, ZRLAccelerationStructure* structure, ZRLGPUAddress address,
                         ZRLSizeDataType type) {
    if (!Accept(pass, "writeCompactedAccelerationStructureSize", structure, structure))
        return;
    const uint64_t width = type == ZRLSizeDataType::ULong ? sizeof(uint64_t) : sizeof(uint32_t);
    pass.Add([storage = NameStructure(pass, structure), address, width](Execution& execution) {
        Accesses accesses(execution, Stage::AccelerationStructure);
        const std::optional<HierarchyHeader> header = HierarchyBytes(execution, accesses, storage).Header();
        // Without a header the address is not even opened, and the memory there stays as it was.
        if (Footprint* buffer = header ? accesses.OpenAddress(address, width) : nullptr) {
            const uint64_t size = header->CompactedSize();
            // Copies the first bytes of a 64-bit value: all eight for ULong, otherwise four, which
            // are the low half on a little-endian host.
            buffer->Write(address - buffer->Address(), &size, width);
        }
    });
}

} // namespace reference::gpu
