/*
 * Resolves a vertex input layout once into a list of fetches, then replays that list for each
 * vertex to fill the shader's input registers. Create pairs layout elements with shader inputs by
 * semantic and fixes format and offset, so that Run has only addresses to work out and texels to
 * decode. IsSound tests a fetch list against the limits of the registers, the slots and the format
 * table. The buffers come from the table bound at kVertexBuffers, and whatever lies outside that
 * table or a buffer decodes from zero bytes.
 */
#include "reference/converter/stage_in.h"

#include "reference/converter/converted_shader.h"

#include <algorithm>
#include <dxgiformat.h>

namespace converter {
namespace {

constexpr uint32_t kVertexBufferSlots = 32;

using enum ZRLVertexFormat;

// Serves both as the map for VertexFormatOf and as the list of formats that IsSound accepts, so a
// new row takes effect in both.
constexpr std::pair<DXGI_FORMAT, StageInFunction::Format> kVertexFormats[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, Float4},
    {DXGI_FORMAT_R32G32B32A32_UINT, UInt4},
    {DXGI_FORMAT_R32G32B32A32_SINT, Int4},
    {DXGI_FORMAT_R32G32B32_FLOAT, Float3},
    {DXGI_FORMAT_R32G32B32_UINT, UInt3},
    {DXGI_FORMAT_R32G32B32_SINT, Int3},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, Half4},
    {DXGI_FORMAT_R16G16B16A16_UNORM, UShort4Normalized},
    {DXGI_FORMAT_R16G16B16A16_UINT, UShort4},
    {DXGI_FORMAT_R16G16B16A16_SNORM, Short4Normalized},
    {DXGI_FORMAT_R16G16B16A16_SINT, Short4},
    {DXGI_FORMAT_R32G32_FLOAT, Float2},
    {DXGI_FORMAT_R32G32_UINT, UInt2},
    {DXGI_FORMAT_R32G32_SINT, Int2},
    {DXGI_FORMAT_R10G10B10A2_UNORM, UInt1010102Normalized},
    {DXGI_FORMAT_R11G11B10_FLOAT, FloatRG11B10},
    {DXGI_FORMAT_R8G8B8A8_UNORM, UChar4Normalized},
    {DXGI_FORMAT_R8G8B8A8_UINT, UChar4},
    {DXGI_FORMAT_R8G8B8A8_SNORM, Char4Normalized},
    {DXGI_FORMAT_R8G8B8A8_SINT, Char4},
    {DXGI_FORMAT_R16G16_FLOAT, Half2},
    {DXGI_FORMAT_R16G16_UNORM, UShort2Normalized},
    {DXGI_FORMAT_R16G16_UINT, UShort2},
    {DXGI_FORMAT_R16G16_SNORM, Short2Normalized},
    {DXGI_FORMAT_R16G16_SINT, Short2},
    {DXGI_FORMAT_R32_FLOAT, Float},
    {DXGI_FORMAT_R32_UINT, UInt},
    {DXGI_FORMAT_R32_SINT, Int},
    {DXGI_FORMAT_R8G8_UNORM, UChar2Normalized},
    {DXGI_FORMAT_R8G8_UINT, UChar2},
    {DXGI_FORMAT_R8G8_SNORM, Char2Normalized},
    {DXGI_FORMAT_R8G8_SINT, Char2},
    {DXGI_FORMAT_R16_FLOAT, Half},
    {DXGI_FORMAT_R16_UNORM, UShortNormalized},
    {DXGI_FORMAT_R16_UINT, UShort},
    {DXGI_FORMAT_R16_SNORM, ShortNormalized},
    {DXGI_FORMAT_R16_SINT, Short},
    {DXGI_FORMAT_R8_UNORM, UCharNormalized},
    {DXGI_FORMAT_R8_UINT, UChar},
    {DXGI_FORMAT_R8_SNORM, CharNormalized},
    {DXGI_FORMAT_R8_SINT, Char},
    {DXGI_FORMAT_R9G9B9E5_SHAREDEXP, FloatRGB9E5},
    {DXGI_FORMAT_B8G8R8A8_UNORM, UChar4Normalized_BGRA},
    {DXGI_FORMAT_R10G10B10A2_UINT, ZRLPixelFormat::RGB10A2Uint},
    {DXGI_FORMAT_B5G6R5_UNORM, ZRLPixelFormat::B5G6R5Unorm},
    {DXGI_FORMAT_B5G5R5A1_UNORM, ZRLPixelFormat::BGR5A1Unorm},
};

std::optional<StageInFunction::Format> VertexFormatOf(uint32_t format) {
    for (const auto& [dxgi, vertex] : kVertexFormats)
        if (dxgi == format)
            return vertex;
    return std::nullopt;
}

// The lambda returns a pointer because its deduced return type would drop a reference and copy the
// layout.
const reference::TexelLayout& LayoutOf(const StageInFunction::Format& format) {
    return *std::visit([](auto known) { return &reference::LayoutOf(known); }, format);
}

// Only the steps since the base instance are divided, not the base itself. With baseInstance 10,
// instanceID 15 and stepRate 2 the index is 10 + 5 / 2 = 12. The 64-bit result keeps the later
// product with the stride from wrapping at 32 bits.
uint64_t ElementIndex(const StageInFunction::Fetch& fetch, const reference::VertexInput& vertex) {
    if (!fetch.perInstance)
        return vertex.vertexID;
    return uint64_t(vertex.baseInstance) +
           (fetch.stepRate ? (vertex.instanceID - vertex.baseInstance) / fetch.stepRate : 0);
}

} // namespace

std::optional<StageInFunction> StageInFunction::Create(const IRVertexInfo& vertex, const VLMInputLayoutDesc& layout) {
    if (layout.elementCount > VLMInputLayoutDesc::kMaxElements)
        return std::nullopt;

    StageInFunction function;
    // One running end for each slot, since elements of different slots may alternate in the
    // layout.
    std::array<uint32_t, kVertexBufferSlots> endOfPrevious{};
    for (uint32_t i = 0; i < layout.elementCount; ++i) {
        const VLMInputElementDesc& element = layout.elements[i];
        // These tests come before the slot indexes endOfPrevious and before the name is joined to
        // a string. A skipped element does not move the end of its slot.
        if (element.format == DXGI_FORMAT_UNKNOWN || element.inputSlot >= kVertexBufferSlots ||
            !layout.semanticNames[i])
            continue;
        const std::optional format = VertexFormatOf(element.format);
        if (!format)
            return std::nullopt;

        // Appended elements are aligned to their size, but to no more than 4 bytes. After a 1-byte
        // element, a 2-byte one goes to (1 + 1) / 2 * 2 = 2 and a 12-byte one to (1 + 3) / 4 * 4 =
        // 4.
        const uint32_t size = LayoutOf(*format).bytes, alignment = std::min(size, 4u);
        uint32_t& end = endOfPrevious[element.inputSlot];
        const uint32_t offset = element.alignedByteOffset == VLMInputElementDesc::kAppendAligned
                                    ? (end + alignment - 1) / alignment * alignment
                                    : element.alignedByteOffset;
        // Moves on even when no shader input uses the element, because later appended elements
        // still lie behind it.
        end = offset + size;

        // Name and index are joined before hashing, so TEXCOORD with index 1 meets an input called
        // TEXCOORD1. The search goes on after a match, so one element can feed several inputs.
        const uint64_t key = SemanticKey(layout.semanticNames[i] + std::to_string(element.semanticIndex));
        for (const IRVertexAttribute& input : vertex.inputs)
            if (SemanticKey(input.name) == key)
                function.fetches.push_back({input.attributeIndex, *format, element.inputSlot, offset,
                                            element.inputSlotClass == VLMInputClass::PerInstance,
                                            element.instanceDataStepRate});
    }
    return function;
}

// Variant equality compares the alternative as well as the value, so a pixel format does not pass
// for a vertex format of the same number. Offsets are left to Run, which compares them with the
// buffer's size.
bool StageInFunction::IsSound() const {
    return std::ranges::all_of(fetches, [](const Fetch& fetch) {
        return fetch.input < Signature::kMaxElements && fetch.slot < kVertexBufferSlots &&
               std::ranges::any_of(kVertexFormats, [&](const auto& row) { return row.second == fetch.format; });
    });
}

void StageInFunction::Run(reference::ShaderContext& gpu, const reference::VertexInput& vertex,
                          Registers& inputs) const {
    // Counts whole entries. A slot past the last one gets an empty entry, whose null address keeps
    // Run from reading.
    const uint64_t boundSlots = gpu.Buffer(binding::kVertexBuffers).size / sizeof(VertexBufferEntry);
    for (const Fetch& fetch : fetches) {
        const auto buffer = fetch.slot < boundSlots
                                ? gpu.Argument<VertexBufferEntry>(binding::kVertexBuffers, fetch.slot)
                                : VertexBufferEntry{};
        const reference::TexelLayout& layout = LayoutOf(fetch.format);
        const uint64_t offset = ElementIndex(fetch, vertex) * buffer.stride + fetch.offset;

        // An element is read whole or not at all: 12 bytes at offset 96 of a 100-byte buffer would
        // end at 108, so the zeros stay and are decoded.
        std::array<std::byte, sizeof(Texel)> bytes{};
        if (buffer.address && offset + layout.bytes <= buffer.size)
            gpu.Read(buffer.address + offset, bytes.data(), layout.bytes);
        inputs[fetch.input] = reference::DecodeTexel(layout, bytes.data());
    }
}

} // namespace converter
