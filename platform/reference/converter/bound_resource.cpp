/*
 * Performs a converted shader's reads, writes, atomics and samples on the resources it declares or
 * picks from a heap. Resolve follows a declaration's location to a Descriptor, and a BoundResource
 * keeps that descriptor for its accesses. Raw bytes go through the descriptor's address and
 * BytesWithin, whereas typed elements and texels go through its texture. The shader's options and
 * compatibility flags decide about bounds checks, emulated formats, level bias and NaN, so one
 * descriptor can behave differently under two shaders.
 */
#include "reference/converter/converted_shader.h"
#include "reference/converter/ray_state.h"
#include "reference/gpu/shader.h"

#include <algorithm>
#include <cstring>

namespace converter {
namespace {

using reference::ShaderContext;
using reference::TexelAddress;

// The bits of a buffer view's 64-bit metadata; the widths must add up to 64 for the bit_cast. A
// texture or sampler keeps a float in the low 32 bits instead, so the kind must be known before
// reading.
struct BufferViewMetadata {
    uint64_t size : 32;
    uint64_t skew : 8; // elements by which the texture view starts early
    uint64_t format : 8;
    uint64_t : 14;
    uint64_t isEmulatedRGB32 : 1;
    uint64_t isTyped : 1;
};

// A root view has no size.
constexpr uint32_t kUnknownSize = ~0u;

// A texture's clamp, or a sampler's bias.
float LevelOf(const Descriptor& descriptor) {
    return std::bit_cast<float>(static_cast<uint32_t>(descriptor.metadata));
}

bool Has(const Invocation& invocation, IRCompatibilityFlag flag) {
    return invocation.shader.options.compatibility.Has(flag);
}

Descriptor LoadDescriptor(ShaderContext& gpu, ZRLGPUAddress table, uint64_t index) {
    if (!table) {
        gpu.Fail("A shader reads a descriptor table or heap that was not set");
        return {};
    }
    return gpu.Load<Descriptor>(table + index * sizeof(Descriptor));
}

// Local arguments are decided first, since a ray shader can have both kinds. Outside of rays the
// hull and domain stages find theirs at a buffer index of their own.
ZRLGPUAddress ArgumentsOf(const Invocation& invocation, const ResourceLocation& location) {
    if (location.isLocal)
        return invocation.localRootArguments;
    if (invocation.rays)
        return invocation.rays->dispatch.rootArguments;
    const DXILShaderKind kind = invocation.shader.definition->kind;
    const bool tessellates = kind == DXILShaderKind::Hull || kind == DXILShaderKind::Domain;
    return invocation.gpu.Buffer(tessellates ? binding::kTessellationArguments : binding::kArguments).address;
}

ZRLGPUAddress HeapOf(const Invocation& invocation, RegisterType type) {
    const bool samplers = type == RegisterType::Sampler;
    if (const RayState* rays = invocation.rays)
        return samplers ? rays->dispatch.samplerHeap : rays->dispatch.resourceHeap;
    return invocation.gpu.Buffer(samplers ? binding::kSamplerHeap : binding::kResourceHeap).address;
}

Descriptor Resolve(Invocation& invocation, const ResourceLocation& location, uint32_t element) {
    using enum ResourceLocation::Form;
    ShaderContext& gpu = invocation.gpu;
    // These samplers need no root arguments, so they are handled before the check for them.
    // Without a ray state the table is null, and LoadDescriptor reports it.
    if (location.form == LocalSamplers)
        return LoadDescriptor(gpu, invocation.rays ? invocation.rays->localStaticSamplers : 0,
                              uint64_t(location.firstDescriptor) + element);
    const ZRLGPUAddress arguments = ArgumentsOf(invocation, location);
    if (!arguments) {
        gpu.Fail("No arguments are bound for shader '" + invocation.shader.definition->name + "'");
        return {};
    }

    const ZRLGPUAddress argument = arguments + location.offset;
    if (location.form == Constants)
        return {.address = argument, .metadata = location.extent};
    // The argument is a bare address of unknown size, so it gets the largest one, which keeps the
    // bounds check from cutting accesses short; a null address gets 0.
    if (location.form == Address) {
        const auto address = gpu.Load<ZRLGPUAddress>(argument);
        return {.address = address, .metadata = address ? kUnknownSize : 0};
    }
    if (!invocation.CheckIndex(element, location.extent, "resource of an array"))
        return {};
    // Either the argument points to a table or the descriptors begin right there. Element 2 of an
    // array whose first descriptor is 4 loads descriptor 6.
    const ZRLGPUAddress table = location.form == TableAddress ? gpu.Load<ZRLGPUAddress>(argument) : argument;
    return LoadDescriptor(gpu, table, uint64_t(location.firstDescriptor) + element);
}

} // namespace

BoundResource::BoundResource(Invocation& invocation, uint32_t declaration, uint32_t element)
    : BoundResource(invocation, Resolve(invocation, invocation.shader.locations[declaration], element)) {}

BoundResource BoundResource::FromHeap(Invocation& invocation, RegisterType type, uint32_t index) {
    return {invocation, LoadDescriptor(invocation.gpu, HeapOf(invocation, type), index)};
}

// Tells how many leading bytes of an access may be carried out. With bounds checks, 8 bytes at
// offset 12 of a 16-byte buffer give 4, and at offset 16 give 0; without them the size passes
// unchanged unless the address is null.
uint64_t BoundResource::BytesWithin(uint64_t offset, uint64_t size) const {
    if (!m_descriptor.address)
        return 0;
    if (!Has(*m_invocation, IRCompatibilityFlag::BoundsCheck))
        return size;
    return offset < ByteSize() ? std::min(size, ByteSize() - offset) : 0;
}

void BoundResource::ReadBytes(uint64_t offset, void* bytes, uint64_t size) const {
    // Clears the whole destination first, so the part that BytesWithin cuts off reads as zero.
    std::memset(bytes, 0, size);
    if (const uint64_t within = BytesWithin(offset, size))
        m_invocation->gpu.Read(m_descriptor.address + offset, bytes, within);
}

void BoundResource::WriteBytes(uint64_t offset, const void* bytes, uint64_t size) const {
    if (const uint64_t within = BytesWithin(offset, size))
        m_invocation->gpu.Write(m_descriptor.address + offset, bytes, within);
}

uint64_t BoundResource::UpdateBytes(uint64_t offset, uint32_t size, const AtomicUpdate& update) const {
    // An atomic is done whole or not at all: one that fits partly is skipped and yields 0.
    return BytesWithin(offset, size) == size ? m_invocation->gpu.Atomic(m_descriptor.address + offset, size, update)
                                             : 0;
}

// The texture view of a buffer with a counter is a view of the counter alone.
uint32_t BoundResource::AddToCounter(int32_t amount) const {
    return static_cast<uint32_t>(UpdateTexel({}, [=](uint64_t old) { return uint32_t(old + amount); }));
}

uint32_t BoundResource::TexelsPerElement() const {
    const bool emulated = std::bit_cast<BufferViewMetadata>(m_descriptor.metadata).isEmulatedRGB32;
    return emulated && m_invocation->shader.options.rgb32TypedBuffers ? 3 : 1;
}

uint32_t BoundResource::Skew() const {
    return m_invocation->shader.options.unalignedTypedBuffers
               ? std::bit_cast<BufferViewMetadata>(m_descriptor.metadata).skew
               : 0;
}

TexelAddress BoundResource::ElementAddress(uint32_t index, uint32_t component) const {
    // With three texels per element and a skew of 2, component 1 of element 2 is texel 2 * 3 + 1 +
    // 2 = 9. A result beyond 32 bits is held at the maximum below, as wrapping would lead back to
    // the front of the buffer.
    const uint64_t texel = uint64_t(index) * TexelsPerElement() + component + Skew();
    return {.x = static_cast<uint32_t>(std::min<uint64_t>(texel, ~0u))};
}

uint32_t BoundResource::ElementCount() const {
    const uint32_t width = TextureExtent(0).width;
    // The skipped texels do not count: width 32 and skew 2 leave 30 texels, or 10 elements of
    // three. The minimum keeps a skew above the width from wrapping.
    return (width - std::min(width, Skew())) / TexelsPerElement();
}

Texel BoundResource::LoadElement(uint32_t index) const {
    Texel element = LoadTexel(ElementAddress(index));
    for (uint32_t component = 1; component < TexelsPerElement(); ++component)
        element.bits[component] = LoadTexel(ElementAddress(index, component)).bits[0];
    return element;
}

void BoundResource::StoreElement(uint32_t index, const Texel& element) const {
    StoreTexel(ElementAddress(index), element);
    for (uint32_t component = 1; component < TexelsPerElement(); ++component)
        StoreTexel(ElementAddress(index, component), {{element.bits[component]}});
}

uint64_t BoundResource::UpdateElement(uint32_t index, const AtomicUpdate& update) const {
    return UpdateTexel(ElementAddress(index), update);
}

BoundResource::Extent BoundResource::TextureExtent(uint32_t level) const {
    const ZRLTextureDescriptor* texture = m_invocation->gpu.Describe(m_descriptor.texture);
    if (!texture || level >= texture->mipmapLevelCount)
        return {};
    // Halves per level but stays at least 1: a 10 by 3 texture is 2 by 1 at level 2.
    const auto atLevel = [level](uint64_t size) { return uint32_t(std::max<uint64_t>(size >> level, 1)); };
    return {atLevel(texture->width),
            atLevel(texture->height),
            atLevel(texture->depth),
            uint32_t(texture->arrayLength),
            uint32_t(texture->mipmapLevelCount),
            uint32_t(texture->sampleCount)};
}

Texel BoundResource::LoadTexel(const TexelAddress& address) const {
    return m_invocation->gpu.LoadTexel(m_descriptor.texture, address);
}

void BoundResource::StoreTexel(const TexelAddress& address, const Texel& texel) const {
    m_invocation->gpu.StoreTexel(m_descriptor.texture, address, texel);
}

uint64_t BoundResource::UpdateTexel(const TexelAddress& address, const AtomicUpdate& update) const {
    return m_invocation->gpu.AtomicTexel(m_descriptor.texture, address, update);
}

Texel BoundResource::Sample(const BoundResource& sampler, reference::SampleRequest request, IRScalarType type) const {
    // The sampler's bias is added to the level when the request names one, and to the request's
    // own bias otherwise.
    if (Has(*m_invocation, IRCompatibilityFlag::SamplerLODBias))
        (request.level ? *request.level : request.bias) += LevelOf(sampler.m_descriptor);
    if (Has(*m_invocation, IRCompatibilityFlag::TextureMinLODClamp))
        request.minLevel = LevelOf(m_descriptor);

    Texel texel = m_invocation->gpu.Sample(m_descriptor.texture, sampler.m_descriptor.address, request);
    // Integer results are left alone, since their bits may look like a NaN without being one.
    return type == IRScalarType::Float && Has(*m_invocation, IRCompatibilityFlag::SampleNaNToZero) ? WithoutNaN(texel)
                                                                                                   : texel;
}

} // namespace converter
