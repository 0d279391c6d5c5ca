/*
 * Lets shader bodies written in C++ read, write, sample and atomically update bound resources with
 * the syntax of HLSL. Indexing a buffer or texture makes a place (bytes, an element or a texel)
 * that passes the access on to its BoundResource. A read-only resource loads at once; a writable
 * one returns a Reference, which loads or stores when it is used and is what the Interlocked
 * functions take. Sampling instead gathers coordinates, slice, gradients and level into a
 * SampleRequest. Array and DescriptorHeap build the same resource types by index.
 */
#pragma once

// The resources of a shader. The last two template arguments of each are its register and its space.
//
// A resource type has a constant kDeclaration and is constructed from a BoundResource.

#include "reference/converter/hlsl/values.h"
#include "reference/gpu/shader.h"

namespace hlsl {
namespace detail {

using converter::AtomicUpdate;
using converter::BoundResource;
using converter::RegisterType;
using converter::ResourceDeclaration;

enum class Access { Read, ReadWrite };
enum class Memory { Bytes, TypedBuffer, Texture };

// Derives register type and usage from two choices, so that they cannot contradict each other. A
// writable texture at register 3 gets an unordered-access register with both TextureRead and
// TextureWrite, as a Reference can also load. The last value is false for plain bytes only, which
// have no format.
constexpr ResourceDeclaration DeclareView(Memory memory, Access access, uint firstRegister, uint space) {
    using enum IRResourceUsage;
    const bool writes = access == Access::ReadWrite, isTexture = memory == Memory::Texture;
    IRShaderReflection::ResourceUsage usage = isTexture ? TextureRead : BufferRead;
    usage.Set(isTexture ? TextureWrite : BufferWrite, writes);
    return {writes ? RegisterType::UnorderedAccess : RegisterType::ShaderResource, firstRegister, space, usage,
            memory != Memory::Bytes};
}

// The three kinds of place that hold a value: bytes of a buffer, an element of a typed buffer, and a texel.
struct BytesAt {
    BoundResource resource;
    uint64_t offset;

    template <class T>
    T Load() const {
        // Goes through a byte array because the offset need not suit T's alignment and T need not
        // have a default constructor.
        std::array<std::byte, sizeof(T)> bytes;
        resource.ReadBytes(offset, bytes.data(), sizeof(T));
        return std::bit_cast<T>(bytes);
    }
    void Store(const auto& value) const { resource.WriteBytes(offset, &value, sizeof value); }
    // Only this kind of place uses the size. Typed elements and texels leave the parameter
    // unnamed, as their updates are given no size.
    uint64_t Update(uint size, const AtomicUpdate& update) const { return resource.UpdateBytes(offset, size, update); }
};

struct ElementAt {
    BoundResource resource;
    uint index;

    template <class T>
    T Load() const {
        return Reinterpret<T>(resource.LoadElement(index));
    }
    // Reinterpret fills what the value does not cover with zeros, so a float2 is stored with zeros
    // after its two numbers. Load does the reverse and keeps only the first sizeof(T) bytes.
    void Store(const auto& value) const { resource.StoreElement(index, Reinterpret<Texel>(value)); }
    uint64_t Update(uint, const AtomicUpdate& update) const { return resource.UpdateElement(index, update); }
};

struct TexelAt {
    BoundResource resource;
    reference::TexelAddress address;

    template <class T>
    T Load() const {
        return Reinterpret<T>(resource.LoadTexel(address));
    }
    void Store(const auto& value) const { resource.StoreTexel(address, Reinterpret<Texel>(value)); }
    uint64_t Update(uint, const AtomicUpdate& update) const { return resource.UpdateTexel(address, update); }
};

// What indexing a writable resource gives.
template <class T, class Place>
class Reference {
public:
    using ValueType = T;

    explicit Reference(const Place& place) : m_place(place) {}
    // Declared because the class has its own copy assignment. Copying a Reference copies the
    // place, while assigning one copies the value.
    Reference(const Reference&) = default;

    T Load() const { return m_place.template Load<T>(); }
    // Loads anew at each use. With `auto x = buffer[i]` on a writable resource, x is the place and
    // not the value, so it shows later stores too; name the type T to keep a value.
    operator T() const { return Load(); }
    void operator=(const T& value) const { m_place.Store(value); }
    // Without this, `a[0] = a[1]` would pick the implicit copy assignment, which works on the
    // place instead of the memory. The assignments are const since the Reference itself does not
    // change.
    void operator=(const Reference& other) const { *this = other.Load(); }
    // This and the next are a load followed by a store, not one atomic step. Use the Interlocked
    // functions where threads share the place.
    void operator+=(const T& value) const { *this = Load() + value; }
    void operator*=(const T& value) const { *this = Load() * value; }

    template <class Operation>
    T Update(Operation operation) const {
        static_assert(std::is_integral_v<T>);
        // The place works on 64 bits, so the old value is cut to T before the operation, which
        // gives signed types their sign back. The result goes through the unsigned type to keep
        // the upper bits zero: an int of -1 is passed on as 0xFFFFFFFF, not as sixteen Fs.
        return T(m_place.Update(sizeof(T), [&](uint64_t old) { return std::make_unsigned_t<T>(operation(T(old))); }));
    }

private:
    Place m_place;
};

template <class T, Access Rights, class Place>
auto ValueOrReference(const Place& place) {
    // Must be if constexpr: the two branches return different types, and only the chosen one may
    // take part in deducing the return type.
    if constexpr (Rights == Access::ReadWrite)
        return Reference<T, Place>(place);
    else
        return place.template Load<T>();
}

template <Memory Kind, Access Rights, uint Register, uint Space>
class View {
public:
    static constexpr ResourceDeclaration kDeclaration = DeclareView(Kind, Rights, Register, Space);

    explicit View(const BoundResource& resource) : m_resource(resource) {}

protected:
    BoundResource m_resource;
};

template <class T, Access Rights, uint Register, uint Space>
struct Structured : View<Memory::Bytes, Rights, Register, Space> {
    using Structured::View::View;

    auto operator[](uint index) const {
        // The index is widened before multiplying. With 16-byte elements, index 0x20000000 gives
        // offset 0x200000000, where 32 bits would wrap to 0 and hit the first element.
        return ValueOrReference<T, Rights>(BytesAt{this->m_resource, uint64_t(index) * sizeof(T)});
    }
    // Counts whole elements only: 100 bytes of 16-byte elements give 6.
    uint GetDimensions() const { return this->m_resource.ByteSize() / sizeof(T); }

    uint IncrementCounter() const { return this->m_resource.AddToCounter(1); }
    // AddToCounter gives the value from before, so taking 1 off yields the new value, while
    // IncrementCounter returns the old one. That makes the pair match: with a counter of 3, Append
    // fills element 3 and leaves 4, and Consume then goes back to 3 and reads element 3.
    uint DecrementCounter() const { return this->m_resource.AddToCounter(-1) - 1; }
    void Append(const T& value) const { (*this)[IncrementCounter()] = value; }
    T Consume() const { return (*this)[DecrementCounter()]; }
};

template <Access Rights, uint Register, uint Space>
struct ByteAddress : View<Memory::Bytes, Rights, Register, Space> {
    using ByteAddress::View::View;

    template <class T = uint>
    auto At(uint offset) const {
        // The offset is in bytes and is not scaled by T's size, unlike the index of a structured
        // buffer.
        return ValueOrReference<T, Rights>(BytesAt{this->m_resource, offset});
    }
    template <class T = uint>
    T Load(uint offset) const {
        // In a writable buffer At gives a Reference, which the return type T turns into a loaded
        // value.
        return At<T>(offset);
    }
    template <class T>
    void Store(uint offset, const T& value) const {
        // The value is converted to Plain<T> first, and that type's size decides how many bytes
        // are written.
        At<Plain<T>>(offset).operator=(static_cast<Plain<T>>(value));
    }
    uint GetDimensions() const { return this->m_resource.ByteSize(); }
};

template <class T, Access Rights, uint Register, uint Space>
struct Typed : View<Memory::TypedBuffer, Rights, Register, Space> {
    using Typed::View::View;

    auto operator[](uint index) const { return ValueOrReference<T, Rights>(ElementAt{this->m_resource, index}); }
    uint GetDimensions() const { return this->m_resource.ElementCount(); }
};

struct Sampler {
    explicit Sampler(const BoundResource& resource) : resource(resource) {}

    BoundResource resource;
};

// An array's slice is the last coordinate.
template <class T, uint Dimensions, bool IsArray, Access Rights, uint Register, uint Space>
class Texture : public View<Memory::Texture, Rights, Register, Space> {
    using Position = VectorOrScalar<uint, Dimensions + IsArray>;
    using Location = VectorOrScalar<float, Dimensions + IsArray>;
    using Gradient = VectorOrScalar<float, Dimensions>;

public:
    using Texture::View::View;

    // Reaches level 0 and sample 0 only. Load and LoadSample choose another level or sample, and
    // return a value even for a writable texture.
    auto operator[](const Position& position) const { return ValueOrReference<T, Rights>(At(position, 0, 0)); }
    T Load(const Position& position, uint level = 0) const { return At(position, level, 0).template Load<T>(); }
    T LoadSample(const Position& position, uint sample) const { return At(position, 0, sample).template Load<T>(); }
    BoundResource::Extent GetDimensions(uint level = 0) const { return this->m_resource.TextureExtent(level); }

    // Only an input of a pixel shader has gradients. Any other location is sampled as if it did not change.
    template <class Input = Location>
    T Sample(const Sampler& sampler, const Input& location) const {
        return SampleBias(sampler, location, 0);
    }
    // Input is deduced so that an In parameter arrives with its ddx and ddy. Were the parameter a
    // plain Location, the conversion would drop them.
    template <class Input = Location>
    T SampleBias(const Sampler& sampler, const Input& location, float bias) const {
        reference::SampleRequest request{.bias = bias};
        // Only a type with these members brings gradients. An expression such as `uv * 2` is a
        // plain vector again, so the request keeps its default gradients.
        if constexpr (requires { location.ddx; }) {
            request.ddx = Spatial(location.ddx);
            request.ddy = Spatial(location.ddy);
        }
        return Filter(sampler, location, request);
    }
    T SampleLevel(const Sampler& sampler, const Location& location, float level) const {
        return Filter(sampler, location, {.level = level});
    }
    T SampleGrad(const Sampler& sampler, const Location& location, const Gradient& ddx, const Gradient& ddy) const {
        return Filter(sampler, location, {.ddx = Spatial(ddx), .ddy = Spatial(ddy)});
    }
    float SampleCmpLevelZero(const Sampler& sampler, const Location& location, float value) const {
        // The comparison yields a single number, which is taken from the first component of the
        // result.
        return Component(Filter(sampler, location, {.level = 0, .compareTo = value}), 0);
    }

private:
    template <class V>
    static auto Spatial(const V& vector) {
        // Copies the spatial coordinates only and leaves the others zero. The slice of an array,
        // which follows them, is not copied.
        std::array<typename Shape<V>::Scalar, 3> result{};
        for (uint i = 0; i < Dimensions; ++i)
            result[i] = Component(vector, i);
        return result;
    }

    TexelAt At(const Position& position, uint level, uint sample) const {
        const auto [x, y, z] = Spatial(position);
        // For a Texture1DArray, position (5, 2) becomes x 5, y 0, z 0 and slice 2. The slice is
        // read only if there is one, since Component would otherwise be asked for a coordinate
        // past the end.
        return {this->m_resource, {x, y, z, IsArray ? Component(position, Dimensions) : 0, level, sample}};
    }

    T Filter(const Sampler& sampler, const Location& location, reference::SampleRequest request) const {
        constexpr float kLastSlice = 2047;
        request.coordinates = Spatial(location);
        // 0.5 is the middle of a single row, so filtering across rows has no effect on the result.
        if (Dimensions == 1) // the GPU may hold it as a single row
            request.coordinates[1] = 0.5f;
        // Clamped before the conversion, as turning a negative or huge float into a uint is
        // undefined. Zero stands first in std::max so that a NaN also ends as slice 0. Rounding is
        // to the nearest, with halves going to the even slice in the default mode: 3.7 gives 4 and
        // 2.5 gives 2.
        if (IsArray)
            request.slice = uint(std::nearbyint(std::min(std::max(0.0f, Component(location, Dimensions)), kLastSlice)));
        // The scalar type of T is passed along, so that the sampler can return floats, signed or
        // unsigned integers as the shader reads them.
        return Reinterpret<T>(this->m_resource.Sample(sampler.resource, request, kScalarTypeOf<T>));
    }
};

} // namespace detail

// Is a T, laid out as C++ lays it out. It may be bound as root constants, a root view or a descriptor.
template <class T, uint Register = 0, uint Space = 0>
struct ConstantBuffer : detail::Value<T> {
    static constexpr detail::ResourceDeclaration kDeclaration{detail::RegisterType::ConstantBuffer, Register, Space,
                                                              IRResourceUsage::BufferRead, false};

    // Loads the whole T once, from offset 0, when the parameter is built. Later reads use that
    // copy.
    explicit ConstantBuffer(const detail::BoundResource& resource)
        : detail::Value<T>(detail::BytesAt{resource, 0}.Load<T>()) {}
};

template <uint Register = 0, uint Space = 0>
struct SamplerState : detail::Sampler {
    static constexpr detail::ResourceDeclaration kDeclaration{detail::RegisterType::Sampler, Register, Space, {}, true};

    using Sampler::Sampler;
};

#define HLSL_BUFFER(Name, Base, Rights)                                                                                \
    template <class T, uint Register = 0, uint Space = 0>                                                              \
    using Name = detail::Base<T, detail::Access::Rights, Register, Space>
HLSL_BUFFER(Buffer, Typed, Read);
HLSL_BUFFER(RWBuffer, Typed, ReadWrite);
HLSL_BUFFER(StructuredBuffer, Structured, Read);
HLSL_BUFFER(RWStructuredBuffer, Structured, ReadWrite);
// The append and consume names stand for the same type as RWStructuredBuffer, so all three offer
// indexing and both counter directions.
HLSL_BUFFER(AppendStructuredBuffer, Structured, ReadWrite);
HLSL_BUFFER(ConsumeStructuredBuffer, Structured, ReadWrite);
#undef HLSL_BUFFER

template <uint Register = 0, uint Space = 0>
using ByteAddressBuffer = detail::ByteAddress<detail::Access::Read, Register, Space>;
template <uint Register = 0, uint Space = 0>
using RWByteAddressBuffer = detail::ByteAddress<detail::Access::ReadWrite, Register, Space>;

// Dimensions counts the spatial coordinates without the slice, so IsArray adds one more to
// positions and locations but none to gradients.
#define HLSL_TEXTURE(Name, Dimensions, IsArray, Rights)                                                                \
    template <class T = float4, uint Register = 0, uint Space = 0>                                                     \
    using Name = detail::Texture<T, Dimensions, IsArray, detail::Access::Rights, Register, Space>
HLSL_TEXTURE(Texture1D, 1, false, Read);
HLSL_TEXTURE(Texture1DArray, 1, true, Read);
HLSL_TEXTURE(Texture2D, 2, false, Read);
HLSL_TEXTURE(Texture2DArray, 2, true, Read);
// Multisampled textures share the type of the single-sampled ones; LoadSample is the way to their
// other samples.
HLSL_TEXTURE(Texture2DMS, 2, false, Read);
HLSL_TEXTURE(Texture2DMSArray, 2, true, Read);
HLSL_TEXTURE(Texture3D, 3, false, Read);
// A cube's location is a direction of three numbers. With equal arguments this is the same C++
// type as Texture3D, so the type alone does not tell them apart.
HLSL_TEXTURE(TextureCube, 3, false, Read);
HLSL_TEXTURE(TextureCubeArray, 3, true, Read);
HLSL_TEXTURE(RWTexture1D, 1, false, ReadWrite);
HLSL_TEXTURE(RWTexture1DArray, 1, true, ReadWrite);
HLSL_TEXTURE(RWTexture2D, 2, false, ReadWrite);
HLSL_TEXTURE(RWTexture2DArray, 2, true, ReadWrite);
HLSL_TEXTURE(RWTexture3D, 3, false, ReadWrite);
#undef HLSL_TEXTURE

// `Count` resources in the registers from Resource's on.
template <class Resource, uint Count = converter::kUnbounded>
class Array {
public:
    static uint Declare(detail::ShaderDefinition& shader, detail::Program&) {
        // The element's own declaration is entered once and only its count is changed. The number
        // returned is its place in shader.resources, by which the constructor's `declaration`
        // finds it again.
        shader.resources.push_back(Resource::kDeclaration);
        shader.resources.back().count = Count;
        return static_cast<uint>(shader.resources.size() - 1);
    }
    Array(detail::Invocation& invocation, uint declaration) : m_invocation(invocation), m_declaration(declaration) {}

    Resource operator[](uint index) const { return Resource({m_invocation, m_declaration, index}); }

private:
    detail::Invocation& m_invocation;
    uint m_declaration;
};

// ResourceDescriptorHeap or SamplerDescriptorHeap, seen as an array of one type.
template <class Resource>
struct DescriptorHeap : detail::Intrinsic {
    using Intrinsic::Intrinsic;

    static uint Declare(detail::ShaderDefinition& shader, detail::Program&) {
        // A heap takes no register, so nothing is added to shader.resources. Only the usage is
        // recorded, joined with that of the other heaps the shader declares.
        shader.heapUsage |= Resource::kDeclaration.usage;
        return 0;
    }
    Resource operator[](uint index) const {
        return Resource(detail::BoundResource::FromHeap(m_invocation, Resource::kDeclaration.type, index));
    }
};

// Each returns the value from before.
#define HLSL_ATOMIC(Name, result)                                                                                      \
    template <class T, class Place>                                                                                    \
    T Name(const detail::Reference<T, Place>& target, std::type_identity_t<T> value) {                                 \
        return target.Update([=]([[maybe_unused]] T old) -> T { return result; });                                     \
    }                                                                                                                  \
    static_assert(true)
// Added as unsigned 64-bit numbers, since signed overflow would be undefined. The sum is cut back
// to T and wraps: 0x7FFFFFFF plus 1 in an int gives the lowest int.
HLSL_ATOMIC(InterlockedAdd, uint64_t(old) + uint64_t(value));
HLSL_ATOMIC(InterlockedAnd, (old & value));
HLSL_ATOMIC(InterlockedOr, old | value);
HLSL_ATOMIC(InterlockedXor, old ^ value);
// Compares as T, so an int of -1 is below 0 here, while the same bits in a uint are the largest
// value.
HLSL_ATOMIC(InterlockedMin, std::min(old, value));
HLSL_ATOMIC(InterlockedMax, std::max(old, value));
HLSL_ATOMIC(InterlockedExchange, value);
#undef HLSL_ATOMIC

// T is deduced from the target alone, so a literal such as 1 converts to the target's type instead
// of clashing with it.
template <class T, class Place>
T InterlockedCompareExchange(const detail::Reference<T, Place>& target, std::type_identity_t<T> expected,
                             std::type_identity_t<T> value) {
    // On a mismatch the old value is written back unchanged. The caller learns the outcome by
    // comparing the result with `expected`: with 5 in memory, expecting 5 and storing 9 returns 5,
    // and expecting 4 also returns 5 but leaves the memory as it was.
    return target.Update([=](T old) { return old == expected ? value : old; });
}

} // namespace hlsl
