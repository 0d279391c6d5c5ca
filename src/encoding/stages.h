#pragma once

// The terms in which the encoder orders work: kinds of pass, their stages, and how a resource is being used.

#include "os/flags.h"

#include <bit>
#include <cstddef>
#include <cstdint>

class ZRLResource;

enum class EncoderType : uint32_t { Render = 1, Compute = 2, Blit = 4, AccelerationStructure = 8 };
PK_FLAGS(EncoderType);
using EncoderTypes = Flags<EncoderType>;
inline constexpr size_t kEncoderTypeCount = 4;
inline constexpr EncoderTypes kAllEncoderTypes =
    EncoderType::Render | EncoderType::Compute | EncoderType::Blit | EncoderType::AccelerationStructure;

// Vertex stands for the object and mesh stages as well.
enum class StageType : uint8_t { Vertex = 1, Fragment = 2, Compute = 4, Blit = 8, AccelerationStructure = 16 };
PK_FLAGS(StageType);
using StageTypes = Flags<StageType>;
inline constexpr size_t kStageTypeCount = 5;
inline constexpr StageTypes kRenderStages = StageType::Vertex | StageType::Fragment;
inline constexpr StageTypes kShaderStages = kRenderStages | StageType::Compute;
inline constexpr StageTypes kAllStages = kShaderStages | StageType::Blit | StageType::AccelerationStructure;

// The position of a one-bit enumerator, for tables with a row for each.
template <class E>
constexpr size_t IndexOf(E flag) {
    return std::countr_zero(std::underlying_type_t<E>(flag));
}

// The members of a set, lowest first: `for (StageType stage : Each(stages))`.
template <class E>
class Each {
public:
    constexpr explicit Each(Flags<E> flags) : m_bits(flags.ToBits()) {}

    constexpr Each begin() const { return *this; }
    constexpr Each end() const { return Each(Flags<E>()); }
    constexpr E operator*() const { return E(m_bits & -m_bits); }
    constexpr void operator++() { m_bits &= m_bits - 1; }
    constexpr bool operator==(const Each&) const = default;

private:
    typename Flags<E>::Bits m_bits;
};

constexpr StageTypes StagesOf(EncoderTypes passes) {
    StageTypes stages;
    stages.Set(kRenderStages, passes.Has(EncoderType::Render));
    stages.Set(StageType::Compute, passes.Has(EncoderType::Compute));
    stages.Set(StageType::Blit, passes.Has(EncoderType::Blit));
    stages.Set(StageType::AccelerationStructure, passes.Has(EncoderType::AccelerationStructure));
    return stages;
}

enum class ResourceAccess : uint16_t {
    Shader = 1, // shader resource or unordered access
    RenderTarget = 2,
    DepthStencil = 4,
    VertexOrConstantBuffer = 8,
    IndexBuffer = 0x10,
    Copy = 0x20,
    Resolve = 0x40,
    IndirectArgument = 0x80,
    StreamOutput = 0x100,
    ShadingRate = 0x200,
    AccelerationStructure = 0x400,
    Common = 0x800,
};
PK_FLAGS(ResourceAccess);

enum class AccessDirection : uint8_t { Read = 1, Write = 2 };
PK_FLAGS(AccessDirection);

// One side of a barrier.
struct ResourceState {
    constexpr ResourceState() = default;
    constexpr ResourceState(StageTypes stages, Flags<ResourceAccess> accesses, Flags<AccessDirection> direction)
        : accesses(accesses), stages(stages), direction(direction) {}

    constexpr bool IsRead() const { return direction == AccessDirection::Read; }
    constexpr bool IsWrite() const { return direction.Has(AccessDirection::Write); }
    constexpr ResourceState& operator|=(ResourceState other) {
        return *this = {stages | other.stages, accesses | other.accesses, direction | other.direction};
    }
    constexpr bool operator==(const ResourceState&) const = default;

    Flags<ResourceAccess> accesses;
    StageTypes stages;
    Flags<AccessDirection> direction;
};
static_assert(sizeof(ResourceState) == 4);

enum class BarrierOption : uint8_t { None, BeginOnly, EndOnly };

// The first four are barriers between unordered accesses; those on one resource have the value of its VLMResourceType.
enum class GlobalBarrierType : uint8_t { AnyResource, Texture, Buffer, AccelerationStructure, Aliasing };

// A texture counts its levels first, then its slices, then its planes. A buffer is its subresource 0.
struct Subresource {
    static constexpr uint32_t kAll = ~0u;

    ZRLResource* resource;
    uint32_t index;

    bool operator==(const Subresource&) const = default;
};

struct SubresourceHasher {
    size_t operator()(const Subresource& subresource) const {
        return reinterpret_cast<uintptr_t>(subresource.resource) ^ uint64_t { subresource.index } << 44;
    }
};

// A stream offset that stands for never, or for not yet.
inline constexpr uint64_t kNoOffset = ~uint64_t{0};
