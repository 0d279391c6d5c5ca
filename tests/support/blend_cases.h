#pragma once

// What blending, write masks and logic operations make of known colours, as Direct3D defines them. Direct3D 11 and 12
// number their factors, operations, masks and logic operations alike, so one table serves both front ends; the values
// are named here by Direct3D 12's names.
//
// A pixel shader writes a source colour and a second source colour (for the SRC1 factors) over a destination colour
// that a clear has left in a floating-point target. All the numbers are short binary fractions, so every product and
// sum below is exact.

#include "reference/converter/hlsl.h"

#include <d3d12.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace blend {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;

    bool operator==(const Rgba&) const = default;
    const float* data() const { return &r; }

    friend constexpr Rgba operator*(Rgba x, Rgba y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }
    friend constexpr Rgba operator+(Rgba x, Rgba y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a}; }
    friend constexpr Rgba operator-(Rgba x, Rgba y) { return {x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a}; }
    friend std::ostream& operator<<(std::ostream& out, const Rgba& c) {
        return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
    }
};
static_assert(sizeof(Rgba) == 16);

constexpr Rgba Splat(float value) {
    return {value, value, value, value};
}
constexpr Rgba WithAlpha(Rgba color, float alpha) {
    color.a = alpha;
    return color;
}
constexpr Rgba Min(Rgba x, Rgba y) {
    return {std::min(x.r, y.r), std::min(x.g, y.g), std::min(x.b, y.b), std::min(x.a, y.a)};
}
constexpr Rgba Max(Rgba x, Rgba y) {
    return {std::max(x.r, y.r), std::max(x.g, y.g), std::max(x.b, y.b), std::max(x.a, y.a)};
}

inline constexpr Rgba kOne = Splat(1);
inline constexpr Rgba kSource{0.75f, 0.5f, 0.25f, 0.875f};
inline constexpr Rgba kSecondSource{0.3125f, 0.8125f, 0.5625f, 0.6875f};
inline constexpr Rgba kDestination{0.125f, 0.375f, 0.625f, 0.25f};
inline constexpr Rgba kBlendFactor{0.0625f, 0.4375f, 0.9375f, 0.1875f};

// The two colours of the pixel shader, in its constant buffer b0.
struct Sources {
    Rgba first = kSource, second = kSecondSource;
};

// SV_Target0 and SV_Target1 from b0.
inline const hlsl::Shader kSourcesPS = hlsl::PixelShader(
    "blend.sourcesPS", [](hlsl::ConstantBuffer<Sources, 0> sources, hlsl::Out<hlsl::float4, "SV_Target1"> second) {
        const Sources& given = sources;
        second = hlsl::float4(given.second.r, given.second.g, given.second.b, given.second.a);
        return hlsl::float4(given.first.r, given.first.g, given.first.b, given.first.a);
    });

// The first source colour into three targets.
inline const hlsl::Shader kThreeTargetsPS = hlsl::PixelShader(
    "blend.threeTargetsPS", [](hlsl::ConstantBuffer<Sources, 0> sources, hlsl::Out<hlsl::float4, "SV_Target1"> second,
                               hlsl::Out<hlsl::float4, "SV_Target2"> third) {
        const Rgba& c = static_cast<const Sources&>(sources).first;
        const hlsl::float4 color(c.r, c.g, c.b, c.a);
        second = color;
        third = color;
        return color;
    });

// The number in b0, for an integer target.
inline const hlsl::Shader kNumberPS =
    hlsl::PixelShader("blend.numberPS", [](hlsl::ConstantBuffer<hlsl::uint, 0> number) { return hlsl::uint(number); });

// What a factor stands for, with the source, second source, destination and blend factor above: the colour channels
// are what it gives in a colour slot, the alpha what it gives in an alpha slot. Factors that end in _COLOR may not
// stand in an alpha slot.
struct FactorMeaning {
    D3D12_BLEND factor;
    Rgba value;
    bool inAlphaSlot = true;
};

inline constexpr float kSaturatedAlpha = std::min(kSource.a, 1 - kDestination.a);

inline constexpr FactorMeaning kFactorMeanings[] = {
    {D3D12_BLEND_ZERO, Splat(0)},
    {D3D12_BLEND_ONE, Splat(1)},
    {D3D12_BLEND_SRC_COLOR, kSource, false},
    {D3D12_BLEND_INV_SRC_COLOR, kOne - kSource, false},
    {D3D12_BLEND_SRC_ALPHA, Splat(kSource.a)},
    {D3D12_BLEND_INV_SRC_ALPHA, Splat(1 - kSource.a)},
    {D3D12_BLEND_DEST_ALPHA, Splat(kDestination.a)},
    {D3D12_BLEND_INV_DEST_ALPHA, Splat(1 - kDestination.a)},
    {D3D12_BLEND_DEST_COLOR, kDestination, false},
    {D3D12_BLEND_INV_DEST_COLOR, kOne - kDestination, false},
    {D3D12_BLEND_SRC_ALPHA_SAT, WithAlpha(Splat(kSaturatedAlpha), 1)},
    {D3D12_BLEND_BLEND_FACTOR, kBlendFactor},
    {D3D12_BLEND_INV_BLEND_FACTOR, kOne - kBlendFactor},
    {D3D12_BLEND_SRC1_COLOR, kSecondSource, false},
    {D3D12_BLEND_INV_SRC1_COLOR, kOne - kSecondSource, false},
    {D3D12_BLEND_SRC1_ALPHA, Splat(kSecondSource.a)},
    {D3D12_BLEND_INV_SRC1_ALPHA, Splat(1 - kSecondSource.a)},
};

// Where a factor is tried: multiplying the source or the destination, of the colour or of the alpha. The other three
// slots are set so that the channels that the factor does not touch show the source or the destination unchanged, and
// a slot mistaken for another shows.
enum class Slot { SourceColor, DestinationColor, SourceAlpha, DestinationAlpha };
inline constexpr Slot kSlots[] = {Slot::SourceColor, Slot::DestinationColor, Slot::SourceAlpha, Slot::DestinationAlpha};

struct SlotCase {
    D3D12_RENDER_TARGET_BLEND_DESC desc;
    Rgba expected;
};

inline constexpr D3D12_RENDER_TARGET_BLEND_DESC BlendOn(D3D12_BLEND source, D3D12_BLEND destination, D3D12_BLEND_OP op,
                                                        D3D12_BLEND sourceAlpha, D3D12_BLEND destinationAlpha,
                                                        D3D12_BLEND_OP alphaOp,
                                                        UINT8 mask = D3D12_COLOR_WRITE_ENABLE_ALL) {
    return {TRUE, FALSE, source, destination, op, sourceAlpha, destinationAlpha, alphaOp, D3D12_LOGIC_OP_NOOP, mask};
}

inline SlotCase InSlot(const FactorMeaning& meaning, Slot slot) {
    using enum Slot;
    constexpr auto kAdd = D3D12_BLEND_OP_ADD;
    constexpr auto kZero = D3D12_BLEND_ZERO, kOneFactor = D3D12_BLEND_ONE;
    const D3D12_BLEND x = meaning.factor;
    const Rgba& f = meaning.value;
    switch (slot) {
    case SourceColor: return {BlendOn(x, kZero, kAdd, kZero, kOneFactor, kAdd), WithAlpha(kSource * f, kDestination.a)};
    case DestinationColor:
        return {BlendOn(kZero, x, kAdd, kOneFactor, kZero, kAdd), WithAlpha(kDestination * f, kSource.a)};
    case SourceAlpha: return {BlendOn(kOneFactor, kZero, kAdd, x, kZero, kAdd), WithAlpha(kSource, kSource.a * f.a)};
    case DestinationAlpha:
        return {BlendOn(kZero, kOneFactor, kAdd, kZero, x, kAdd), WithAlpha(kDestination, kDestination.a * f.a)};
    }
    return {};
}

// Whole equations: every operation, for colour and alpha apart, and a write mask over blending.
struct Equation {
    const char* name;
    D3D12_RENDER_TARGET_BLEND_DESC desc;
    Rgba expected;
    Rgba source = kSource;
};

// A source whose alpha lies below 1 - destination alpha, where SRC_ALPHA_SAT takes the source's.
inline constexpr Rgba kTranslucentSource{0.5f, 0.25f, 1, 0.5f};

inline const Equation kEquations[] = {
    {"over",
     BlendOn(D3D12_BLEND_SRC_ALPHA, D3D12_BLEND_INV_SRC_ALPHA, D3D12_BLEND_OP_ADD, D3D12_BLEND_ONE,
             D3D12_BLEND_INV_SRC_ALPHA, D3D12_BLEND_OP_ADD),
     WithAlpha(kSource* Splat(kSource.a) + kDestination * Splat(1 - kSource.a),
               kSource.a + kDestination.a * (1 - kSource.a))},
    {"subtract, alpha max",
     BlendOn(D3D12_BLEND_ONE, D3D12_BLEND_ONE, D3D12_BLEND_OP_SUBTRACT, D3D12_BLEND_ONE, D3D12_BLEND_ONE,
             D3D12_BLEND_OP_MAX),
     WithAlpha(kSource - kDestination, std::max(kSource.a, kDestination.a))},
    {"reverse subtract, alpha min",
     BlendOn(D3D12_BLEND_ONE, D3D12_BLEND_ONE, D3D12_BLEND_OP_REV_SUBTRACT, D3D12_BLEND_ONE, D3D12_BLEND_ONE,
             D3D12_BLEND_OP_MIN),
     WithAlpha(kDestination - kSource, std::min(kSource.a, kDestination.a))},
    // Min and max take no factors.
    {"min, alpha add",
     BlendOn(D3D12_BLEND_SRC_ALPHA, D3D12_BLEND_DEST_COLOR, D3D12_BLEND_OP_MIN, D3D12_BLEND_ONE, D3D12_BLEND_ONE,
             D3D12_BLEND_OP_ADD),
     WithAlpha(Min(kSource, kDestination), kSource.a + kDestination.a)},
    {"max, alpha subtract",
     BlendOn(D3D12_BLEND_BLEND_FACTOR, D3D12_BLEND_ZERO, D3D12_BLEND_OP_MAX, D3D12_BLEND_ONE, D3D12_BLEND_ONE,
             D3D12_BLEND_OP_SUBTRACT),
     WithAlpha(Max(kSource, kDestination), kSource.a - kDestination.a)},
    {"add, alpha reverse subtract",
     BlendOn(D3D12_BLEND_ONE, D3D12_BLEND_ZERO, D3D12_BLEND_OP_ADD, D3D12_BLEND_ONE, D3D12_BLEND_ONE,
             D3D12_BLEND_OP_REV_SUBTRACT),
     WithAlpha(kSource, kDestination.a - kSource.a)},
    {"alpha min and max take no factors",
     BlendOn(D3D12_BLEND_ONE, D3D12_BLEND_ZERO, D3D12_BLEND_OP_ADD, D3D12_BLEND_ZERO, D3D12_BLEND_INV_SRC_ALPHA,
             D3D12_BLEND_OP_MIN),
     WithAlpha(kSource, std::min(kSource.a, kDestination.a))},
    {"source alpha saturated below 1 - destination alpha",
     BlendOn(D3D12_BLEND_SRC_ALPHA_SAT, D3D12_BLEND_ZERO, D3D12_BLEND_OP_ADD, D3D12_BLEND_SRC_ALPHA_SAT,
             D3D12_BLEND_ZERO, D3D12_BLEND_OP_ADD),
     kTranslucentSource* WithAlpha(Splat(kTranslucentSource.a), 1), kTranslucentSource},
    {"a write mask over blending",
     BlendOn(D3D12_BLEND_ONE, D3D12_BLEND_ONE, D3D12_BLEND_OP_ADD, D3D12_BLEND_ONE, D3D12_BLEND_ONE, D3D12_BLEND_OP_ADD,
             D3D12_COLOR_WRITE_ENABLE_GREEN | D3D12_COLOR_WRITE_ENABLE_ALPHA),
     {kDestination.r, kSource.g + kDestination.g, kDestination.b, kSource.a + kDestination.a}},
};

// Without blending, the channels that the mask names take the source and the others keep the destination.
inline Rgba Masked(UINT8 mask) {
    return {mask & D3D12_COLOR_WRITE_ENABLE_RED ? kSource.r : kDestination.r,
            mask & D3D12_COLOR_WRITE_ENABLE_GREEN ? kSource.g : kDestination.g,
            mask & D3D12_COLOR_WRITE_ENABLE_BLUE ? kSource.b : kDestination.b,
            mask & D3D12_COLOR_WRITE_ENABLE_ALPHA ? kSource.a : kDestination.a};
}

// One draw of the tables of factors and equations: the first target's description, the source colour that the shader
// writes, what the row is called and the colour that it leaves.
struct BlendRow {
    D3D12_RENDER_TARGET_BLEND_DESC target;
    Rgba source;
    std::string name;
    Rgba expected;
};

inline const char* NameOf(Slot slot) {
    constexpr const char* kNames[] = {"source colour", "destination colour", "source alpha", "destination alpha"};
    return kNames[size_t(slot)];
}

// Every factor in every slot that may take it.
inline std::vector<BlendRow> FactorRows() {
    std::vector<BlendRow> rows;
    for (const FactorMeaning& meaning : kFactorMeanings) {
        for (Slot slot : kSlots) {
            const bool alpha = slot == Slot::SourceAlpha || slot == Slot::DestinationAlpha;
            if (alpha && !meaning.inAlphaSlot)
                continue;
            const SlotCase slotCase = InSlot(meaning, slot);
            rows.push_back({slotCase.desc, kSource, "factor " + std::to_string(meaning.factor) + " as " + NameOf(slot),
                            slotCase.expected});
        }
    }
    return rows;
}

// Every equation, then every write mask over a target that does not blend, whose factors and operations are of no
// account.
inline std::vector<BlendRow> EquationAndMaskRows() {
    std::vector<BlendRow> rows;
    for (const Equation& equation : kEquations)
        rows.push_back({equation.desc, equation.source, equation.name, equation.expected});
    for (UINT8 mask = 0; mask < 16; ++mask) {
        D3D12_RENDER_TARGET_BLEND_DESC off =
            BlendOn(D3D12_BLEND_DEST_COLOR, D3D12_BLEND_SRC_COLOR, D3D12_BLEND_OP_SUBTRACT, D3D12_BLEND_ZERO,
                    D3D12_BLEND_ONE, D3D12_BLEND_OP_MAX, mask);
        off.BlendEnable = FALSE;
        rows.push_back({off, kSource, "write mask " + std::to_string(mask), Masked(mask)});
    }
    return rows;
}

// Logic operations of a source 0b1100 over a destination 0b1010 in a 32-bit integer target: the low four bits are
// the operation's truth table.
inline constexpr UINT kLogicSource = 0xC, kLogicDestination = 0xA;

struct LogicCase {
    D3D12_LOGIC_OP op;
    UINT expected;
};

inline constexpr LogicCase kLogicCases[] = {
    {D3D12_LOGIC_OP_CLEAR, 0},
    {D3D12_LOGIC_OP_SET, 0xFFFFFFFF},
    {D3D12_LOGIC_OP_COPY, 0xC},
    {D3D12_LOGIC_OP_COPY_INVERTED, 0xFFFFFFF3},
    {D3D12_LOGIC_OP_NOOP, 0xA},
    {D3D12_LOGIC_OP_INVERT, 0xFFFFFFF5},
    {D3D12_LOGIC_OP_AND, 0x8},
    {D3D12_LOGIC_OP_NAND, 0xFFFFFFF7},
    {D3D12_LOGIC_OP_OR, 0xE},
    {D3D12_LOGIC_OP_NOR, 0xFFFFFFF1},
    {D3D12_LOGIC_OP_XOR, 0x6},
    {D3D12_LOGIC_OP_EQUIV, 0xFFFFFFF9},
    {D3D12_LOGIC_OP_AND_REVERSE, 0x4},
    {D3D12_LOGIC_OP_AND_INVERTED, 0x2},
    {D3D12_LOGIC_OP_OR_REVERSE, 0xFFFFFFFD},
    {D3D12_LOGIC_OP_OR_INVERTED, 0xFFFFFFFB},
};

// What else a blend state does to such a target: integers are never blended, whatever the state asks, and a state
// that asks for a logic operation and blending at once draws nothing.
struct IntegerCase {
    const char* name;
    D3D12_RENDER_TARGET_BLEND_DESC desc;
    UINT expected;
};

inline std::vector<IntegerCase> IntegerTargetCases() {
    std::vector<IntegerCase> cases;
    for (const LogicCase& logic : kLogicCases)
        cases.push_back(
            {"a logic operation",
             {.LogicOpEnable = TRUE, .LogicOp = logic.op, .RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL},
             logic.expected});
    D3D12_RENDER_TARGET_BLEND_DESC add = BlendOn(D3D12_BLEND_ONE, D3D12_BLEND_ONE, D3D12_BLEND_OP_ADD, D3D12_BLEND_ONE,
                                                 D3D12_BLEND_ONE, D3D12_BLEND_OP_ADD);
    cases.push_back({"blending", add, kLogicSource});
    add.LogicOpEnable = TRUE;
    add.LogicOp = D3D12_LOGIC_OP_XOR;
    cases.push_back({"blending with a logic operation", add, kLogicDestination});
    return cases;
}

} // namespace blend
