#pragma once

// What a vertex shader sees of each vertex element format, written from Direct3D's meaning of the formats: the bytes
// of one element and the four components that reach the shader. Direct3D 11 and 12 draw the same rows.

#include "reference/converter/hlsl.h"

#include <dxgiformat.h>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace vertex_input {

using namespace hlsl;

// Each element lies in a stride of its own, as large as the largest format.
inline constexpr uint32_t kElementStride = 16;

// How the shader reads the components.
enum class Reads { Floats, Unsigned, Signed };

struct FormatRow {
    DXGI_FORMAT format;
    const char* name;
    std::vector<uint8_t> bytes;
    Reads reads;
    std::array<double, 4> components; // those that the format lacks are (0, 0, 0, 1)
};

inline std::vector<uint8_t> LittleEndian(std::initializer_list<uint64_t> values, size_t size) {
    std::vector<uint8_t> bytes;
    for (uint64_t value : values)
        for (size_t i = 0; i < size; ++i)
            bytes.push_back(uint8_t(value >> (8 * i)));
    return bytes;
}
inline std::vector<uint8_t> Bytes8(std::initializer_list<uint64_t> values) {
    return LittleEndian(values, 1);
}
inline std::vector<uint8_t> Bytes16(std::initializer_list<uint64_t> values) {
    return LittleEndian(values, 2);
}
inline std::vector<uint8_t> Bytes32(std::initializer_list<uint64_t> values) {
    return LittleEndian(values, 4);
}
inline std::vector<uint8_t> FloatBytes(std::initializer_list<float> values) {
    std::vector<uint8_t> bytes;
    for (float value : values)
        for (uint8_t byte : Bytes32({std::bit_cast<uint32_t>(value)}))
            bytes.push_back(byte);
    return bytes;
}

// R10G10B10A2: red in the low bits.
constexpr uint64_t Pack1010102(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | g << 10 | uint64_t(b) << 20 | uint64_t(a) << 30;
}

// R11G11B10_FLOAT: 1.5 (exponent 15, mantissa 32 of 64), 2.0 (exponent 16) and 0.5 (exponent 14, 5-bit mantissa).
inline constexpr uint64_t kSmallFloats = (15u << 6 | 32u) | (16u << 6) << 11 | uint64_t(14u << 5) << 22;

inline const std::vector<FormatRow>& FormatRows() {
    using enum Reads;
    static const std::vector<FormatRow> rows = {
#define FORMAT(name) DXGI_FORMAT_##name, #name
        {FORMAT(R32G32B32A32_FLOAT), FloatBytes({1.5f, -2, 0.25f, 8}), Floats, {1.5, -2, 0.25, 8}},
        {FORMAT(R32G32B32A32_UINT),
         Bytes32({1, 0xFFFFFFFF, 7, 0x80000000}),
         Unsigned,
         {1, 4294967295., 7, 2147483648.}},
        {FORMAT(R32G32B32A32_SINT),
         Bytes32({0xFFFFFFFF, 2, 0xFFFFFFFD, 0x80000000}),
         Signed,
         {-1, 2, -3, -2147483648.}},
        {FORMAT(R32G32B32_FLOAT), FloatBytes({3, -0.5f, 16}), Floats, {3, -0.5, 16, 1}},
        {FORMAT(R32G32B32_UINT), Bytes32({5, 6, 0xFFFFFFFE}), Unsigned, {5, 6, 4294967294., 1}},
        {FORMAT(R32G32B32_SINT), Bytes32({0xFFFFFFFB, 6, 0xFFFFFFF9}), Signed, {-5, 6, -7, 1}},
        {FORMAT(R16G16B16A16_FLOAT), Bytes16({0x3C00, 0xC000, 0x3400, 0x7BFF}), Floats, {1, -2, 0.25, 65504}},
        {FORMAT(R16G16B16A16_UNORM),
         Bytes16({0, 0xFFFF, 0x8000, 0x4000}),
         Floats,
         {0, 1, 32768 / 65535., 16384 / 65535.}},
        {FORMAT(R16G16B16A16_UINT), Bytes16({1, 0xFFFF, 0x8000, 3}), Unsigned, {1, 65535, 32768, 3}},
        // The most negative value reads as -1, as the one above it does.
        {FORMAT(R16G16B16A16_SNORM), Bytes16({0x7FFF, 0x8000, 0x8001, 0x4000}), Floats, {1, -1, -1, 16384 / 32767.}},
        {FORMAT(R16G16B16A16_SINT), Bytes16({0xFFFF, 0x7FFF, 0x8000, 5}), Signed, {-1, 32767, -32768, 5}},
        {FORMAT(R32G32_FLOAT), FloatBytes({-1.25f, 100}), Floats, {-1.25, 100, 0, 1}},
        {FORMAT(R32G32_UINT), Bytes32({9, 0xFFFFFFFF}), Unsigned, {9, 4294967295., 0, 1}},
        {FORMAT(R32G32_SINT), Bytes32({0xFFFFFFF7, 10}), Signed, {-9, 10, 0, 1}},
        {FORMAT(R10G10B10A2_UNORM), Bytes32({Pack1010102(1023, 0, 512, 1)}), Floats, {1, 0, 512 / 1023., 1 / 3.}},
        {FORMAT(R10G10B10A2_UINT), Bytes32({Pack1010102(1023, 1, 512, 2)}), Unsigned, {1023, 1, 512, 2}},
        {FORMAT(R11G11B10_FLOAT), Bytes32({kSmallFloats}), Floats, {1.5, 2, 0.5, 1}},
        {FORMAT(R8G8B8A8_UNORM), Bytes8({0xFF, 0, 0x80, 0x33}), Floats, {1, 0, 128 / 255., 0.2}},
        {FORMAT(R8G8B8A8_UINT), Bytes8({0xFF, 1, 0x80, 7}), Unsigned, {255, 1, 128, 7}},
        {FORMAT(R8G8B8A8_SNORM), Bytes8({0x7F, 0x81, 0x80, 0x40}), Floats, {1, -1, -1, 64 / 127.}},
        {FORMAT(R8G8B8A8_SINT), Bytes8({0xFF, 0x7F, 0x80, 3}), Signed, {-1, 127, -128, 3}},
        {FORMAT(R16G16_FLOAT), Bytes16({0xBC00, 0x3800}), Floats, {-1, 0.5, 0, 1}},
        {FORMAT(R16G16_UNORM), Bytes16({0xFFFF, 1}), Floats, {1, 1 / 65535., 0, 1}},
        {FORMAT(R16G16_UINT), Bytes16({0xFFFF, 2}), Unsigned, {65535, 2, 0, 1}},
        {FORMAT(R16G16_SNORM), Bytes16({0xC000, 0x7FFF}), Floats, {-16384 / 32767., 1, 0, 1}},
        {FORMAT(R16G16_SINT), Bytes16({0x8000, 7}), Signed, {-32768, 7, 0, 1}},
        {FORMAT(R32_FLOAT), FloatBytes({-3.5f}), Floats, {-3.5, 0, 0, 1}},
        {FORMAT(R32_UINT), Bytes32({0xDEADBEEF}), Unsigned, {3735928559., 0, 0, 1}},
        {FORMAT(R32_SINT), Bytes32({0xFFFE1DC0}), Signed, {-123456, 0, 0, 1}},
        {FORMAT(R8G8_UNORM), Bytes8({0, 0x66}), Floats, {0, 0.4, 0, 1}},
        {FORMAT(R8G8_UINT), Bytes8({200, 3}), Unsigned, {200, 3, 0, 1}},
        {FORMAT(R8G8_SNORM), Bytes8({0x81, 0x20}), Floats, {-1, 32 / 127., 0, 1}},
        {FORMAT(R8G8_SINT), Bytes8({0xFE, 5}), Signed, {-2, 5, 0, 1}},
        {FORMAT(R16_FLOAT), Bytes16({0x4200}), Floats, {3, 0, 0, 1}},
        {FORMAT(R16_UNORM), Bytes16({0x8000}), Floats, {32768 / 65535., 0, 0, 1}},
        {FORMAT(R16_UINT), Bytes16({0xBEEF}), Unsigned, {48879, 0, 0, 1}},
        {FORMAT(R16_SNORM), Bytes16({0x8001}), Floats, {-1, 0, 0, 1}},
        {FORMAT(R16_SINT), Bytes16({0xFFFE}), Signed, {-2, 0, 0, 1}},
        {FORMAT(R8_UNORM), Bytes8({0x33}), Floats, {0.2, 0, 0, 1}},
        {FORMAT(R8_UINT), Bytes8({0xAB}), Unsigned, {171, 0, 0, 1}},
        {FORMAT(R8_SNORM), Bytes8({0xC0}), Floats, {-64 / 127., 0, 0, 1}},
        {FORMAT(R8_SINT), Bytes8({0x80}), Signed, {-128, 0, 0, 1}},
        // Blue in the first byte.
        {FORMAT(B8G8R8A8_UNORM), Bytes8({0x33, 0x66, 0x99, 0xFF}), Floats, {0.6, 0.4, 0.2, 1}},
#undef FORMAT
    };
    return rows;
}

// Vertex k of one buffer is row k's element.
inline std::vector<uint8_t> FormatRowVertices() {
    std::vector<uint8_t> vertices(FormatRows().size() * kElementStride);
    for (size_t row = 0; row < FormatRows().size(); ++row)
        std::ranges::copy(FormatRows()[row].bytes, vertices.begin() + row * kElementStride);
    return vertices;
}

inline float4 CentreOfPixelInRow(uint x, uint width) {
    return float4((x + 0.5f) * 2 / width - 1, 0, 0.5f, 1);
}

// The vertex lands in the middle of the viewport, with its element's bits as they are. Each row is drawn into a
// viewport of one pixel.
inline const Shader kElementBitsVS =
    VertexShader("vertexInput.elementBitsVS", [](In<uint4, "ELEMENT"> element, Out<uint4, "ELEMENT"> out) {
        out = element;
        return float4(0, 0, 0.5f, 1);
    });
inline const Shader kElementBitsPS =
    PixelShader("vertexInput.elementBitsPS", [](In<uint4, "ELEMENT"> element) { return element; });

// Compares the four components that a shader saw, as the row reads them.
inline testing::AssertionResult SawComponents(const FormatRow& row, std::span<const uint32_t, 4> bits) {
    for (size_t i = 0; i < 4; ++i) {
        double seen = 0;
        switch (row.reads) {
        case Reads::Floats: seen = std::bit_cast<float>(bits[i]); break;
        case Reads::Unsigned: seen = bits[i]; break;
        case Reads::Signed: seen = int32_t(bits[i]); break;
        }
        const double tolerance = row.reads == Reads::Floats ? 1e-6 : 0;
        if (!(std::abs(seen - row.components[i]) <= tolerance)) {
            std::ostringstream read;
            read << seen << " (bits 0x" << std::hex << bits[i] << ")";
            return testing::AssertionFailure()
                   << row.name << " component " << i << " read as " << read.str() << ", not " << row.components[i];
        }
    }
    return testing::AssertionSuccess();
}

// An element as both front ends describe it.
struct Element {
    const char* semantic;
    uint32_t semanticIndex;
    DXGI_FORMAT format;
    uint32_t slot;
    uint32_t offset; // or kAppendAligned
    bool perInstance;
    uint32_t stepRate;
};
inline constexpr uint32_t kAppendAligned = 0xFFFFFFFF;

// Elements in four slots, of either class and three step rates, at explicit and appended offsets. A slot's appended
// element follows the one before it in the same slot, whatever the elements of other slots between them.
inline const std::vector<Element> kShapeElements = {
    {"FIRST", 0, DXGI_FORMAT_R16G16_UINT, 0, 0, false, 0},
    {"EVERY", 0, DXGI_FORMAT_R32G32_UINT, 2, kAppendAligned, true, 1}, // at 0, up to 8
    {"SECOND", 0, DXGI_FORMAT_R32_UINT, 0, kAppendAligned, false, 0},  // at 4
    {"THIRD", 0, DXGI_FORMAT_R32_UINT, 0, 12, false, 0},               // after a gap
    {"PAIR", 0, DXGI_FORMAT_R32_UINT, 3, 4, true, 2},
    {"ALWAYS", 0, DXGI_FORMAT_R32_UINT, 5, 0, true, 0},
};

// The buffers of the slots above: their contents, stride and the offset at which they are bound. Slots 1 and 4 are
// empty. Words that no element should read hold kUnread.
struct SlotBuffer {
    uint32_t slot;
    std::vector<uint32_t> words;
    uint32_t stride, offset;
};
inline constexpr uint32_t kUnread = 0xBAD;
inline constexpr uint32_t kShapeEntries = 12;

inline std::vector<SlotBuffer> ShapeBuffers() {
    // Slot 2's stride is larger than its element.
    std::vector<SlotBuffer> buffers{{0, {}, 16, 16}, {2, {}, 12, 0}, {3, {}, 8, 8}, {5, {}, 4, 0}};
    for (uint32_t e = 0; e < kShapeEntries; ++e) {
        const auto add = [&](size_t buffer, std::initializer_list<uint32_t> words) {
            buffers[buffer].words.insert(buffers[buffer].words.end(), words);
        };
        add(0, {(200 + e) << 16 | (100 + e), 300 + e, kUnread, 400 + e});
        add(1, {1000 + e, kUnread, kUnread});
        add(2, {kUnread, 2000 + e});
        // The first two are alike, so that an element of step rate 0 reads the same whether it counts the draw's
        // first instance or not.
        add(3, {e == 1 ? 3000 : 3000 + e});
    }
    return buffers;
}

// Draws of `vertices` × `instances` from the given starts. Vertex v of instance i reads entry v + 1 of slot 0, and
// lands in pixel i × 8 + that entry of a row of kShapeRow pixels, so that draws of other vertices meet nowhere.
struct ShapeDraw {
    uint32_t vertices, instances, firstVertex, firstInstance;
};
inline constexpr uint32_t kShapeRow = 32;
inline constexpr ShapeDraw kShapeDraws[] = {{3, 4, 0, 0}, {2, 4, 4, 1}};

inline const Shader kShapeVS =
    VertexShader("vertexInput.shapeVS",
                 [](SV_InstanceID instance, In<uint2, "FIRST"> first, In<uint, "SECOND"> second,
                    In<uint, "THIRD"> third, In<uint, "EVERY"> every, In<uint, "PAIR"> pair, In<uint, "ALWAYS"> always,
                    Out<uint4, "VERTEX"> perVertex, Out<uint4, "INSTANCE"> perInstance) {
                     perVertex = uint4(first.x, first.y, second, third);
                     perInstance = uint4(every, pair, always, instance);
                     return CentreOfPixelInRow(instance * 8 + (first.x - 100) % 8, kShapeRow);
                 });
inline const Shader kShapePS =
    PixelShader("vertexInput.shapePS",
                [](In<uint4, "VERTEX"> perVertex, In<uint4, "INSTANCE"> perInstance, Out<uint4, "SV_Target1"> second) {
                    second = perInstance;
                    return uint4(perVertex);
                });

// The two targets' pixels, as Direct3D reads the elements.
inline std::array<std::vector<uint32_t>, 2> ExpectedShapeTargets() {
    std::array<std::vector<uint32_t>, 2> targets;
    for (auto& target : targets)
        target.assign(kShapeRow * 4, 0);
    for (const ShapeDraw& draw : kShapeDraws) {
        for (uint32_t instance = 0; instance < draw.instances; ++instance) {
            for (uint32_t vertex = draw.firstVertex; vertex < draw.firstVertex + draw.vertices; ++vertex) {
                const uint32_t entry = vertex + 1; // slot 0 is bound one stride in
                const uint32_t pixel = instance * 8 + entry;
                const std::array<uint32_t, 4> perVertex{100 + entry, 200 + entry, 300 + entry, 400 + entry};
                const std::array<uint32_t, 4> perInstance{1000 + draw.firstInstance + instance,
                                                          2000 + 1 + draw.firstInstance + instance / 2, 3000, instance};
                std::ranges::copy(perVertex, targets[0].begin() + pixel * 4);
                std::ranges::copy(perInstance, targets[1].begin() + pixel * 4);
            }
        }
    }
    return targets;
}

// Elements A0, A1 and B0, that the shader gives back as its first three components. Of the vertices drawn, vertex 5
// of instance 2 lands in the middle of the viewport.
inline const Shader kThreeElementsVS =
    VertexShader("vertexInput.threeElementsVS", [](SV_InstanceID instance, In<uint, "A"> a0, In<uint, "A1"> a1,
                                                   In<uint, "B"> b0, Out<uint4, "ELEMENT"> out) {
        out = uint4(a0, a1, b0, 0);
        return instance == 2 ? float4(0, 0, 0.5f, 1) : float4(2, 2, 0.5f, 1);
    });
inline constexpr ShapeDraw kThreeElementsDraw{1, 3, 5, 0};

// Slot 0 holds 1000 + w in word w, slot 1 2000 + w; four words to a vertex.
inline constexpr uint32_t kThreeElementsStride = 16;
inline std::vector<uint32_t> ThreeElementsSlot(uint32_t slot) {
    std::vector<uint32_t> words(64);
    for (uint32_t w = 0; w < words.size(); ++w)
        words[w] = 1000 * (slot + 1) + w;
    return words;
}

// Slot 0 bound again before each draw of kThreeElementsDraw with the layout {kA0, kA1, kB0}, each binding differing
// from the one before it in one field: the offset into slot 0's buffer, the stride, or the bytes that the view holds
// from its offset (0: to the buffer's end, which is all that Direct3D 11 binds). Elements past the view read as 0.
struct RebindCase {
    const char* change;
    uint32_t offset, stride, bytes;
    std::array<uint32_t, 3> seen;
};
inline constexpr RebindCase kRebindCases[] = {
    {"first binding", 0, 16, 0, {1020, 1021, 1022}},
    {"stride", 0, 8, 0, {1010, 1011, 1012}},
    {"stride again", 0, 16, 0, {1020, 1021, 1022}},
    {"offset", 4, 16, 0, {1021, 1022, 1023}},
    {"bytes", 4, 16, 84, {1021, 0, 0}}, // vertex 5 begins at byte 80
};

struct LayoutCase {
    const char* change;
    std::array<Element, 3> elements;
    std::array<uint32_t, 3> seen;
};

inline constexpr Element kA0{"A", 0, DXGI_FORMAT_R32_UINT, 0, 0, false, 0};
inline constexpr Element kA1{"A", 1, DXGI_FORMAT_R32_UINT, 0, 4, false, 0};
inline constexpr Element kB0{"B", 0, DXGI_FORMAT_R32_UINT, 0, 8, false, 0};

template <class Change>
constexpr Element With(Element element, Change change) {
    change(element);
    return element;
}

// Each case differs from the one before it, or from the first, in one field of one or two elements.
inline const LayoutCase kLayoutCases[] = {
    {"nothing", {kA0, kA1, kB0}, {1020, 1021, 1022}},
    {"semantic names",
     {With(kA0, [](Element& e) { e.semantic = "B"; }), kA1, With(kB0, [](Element& e) { e.semantic = "A"; })},
     {1022, 1021, 1020}},
    {"semantic indices",
     {With(kA0, [](Element& e) { e.semanticIndex = 1; }), With(kA1, [](Element& e) { e.semanticIndex = 0; }), kB0},
     {1021, 1020, 1022}},
    {"format",
     {kA0, kA1, With(kB0, [](Element& e) { e.format = DXGI_FORMAT_R8G8B8A8_UINT; })},
     {1020, 1021, 1022 & 0xFF}},
    {"input slot", {kA0, kA1, With(kB0, [](Element& e) { e.slot = 1; })}, {1020, 1021, 2022}},
    {"offset", {kA0, kA1, With(kB0, [](Element& e) { e.offset = 12; })}, {1020, 1021, 1023}},
    {"offset appended", {kA0, kA1, With(kB0, [](Element& e) { e.offset = kAppendAligned; })}, {1020, 1021, 1022}},
    {"class", {kA0, kA1, With(kB0, [](Element& e) { e.perInstance = true; })}, {1020, 1021, 1002}},
    {"step rate 1",
     {kA0, kA1,
      With(kB0,
           [](Element& e) {
               e.perInstance = true;
               e.stepRate = 1;
           })},
     {1020, 1021, 1010}},
    {"step rate 2",
     {kA0, kA1,
      With(kB0,
           [](Element& e) {
               e.perInstance = true;
               e.stepRate = 2;
           })},
     {1020, 1021, 1006}},
};

} // namespace vertex_input
