#pragma once

// Stages and encoder types as indices, and walking the bits of a mask.

#include "Submodules/JRL/common/jrl_types.h"

#include <algorithm>

namespace jrl {

// The positions of a word's set bits, lowest first.
class EachBit {
public:
    constexpr explicit EachBit(uint64_t bits) : m_bits(bits) {}
    template <class E>
    constexpr explicit EachBit(Flags<E> flags) : m_bits(flags.ToBits()) {}

    constexpr EachBit begin() const { return *this; }
    constexpr EachBit end() const { return EachBit(0); }
    constexpr uint32_t operator*() const { return std::countr_zero(m_bits); }
    constexpr void operator++() { m_bits &= m_bits - 1; }
    bool operator==(const EachBit&) const = default;

private:
    uint64_t m_bits;
};

// The position of a JRLStage's bit.
using StageIndex = uint32_t;
inline constexpr StageIndex kVertexStage = 0, kFragmentStage = 1, kComputeStage = 2, kBlitStage = 3;
inline constexpr uint32_t kStageCount = 5;

template <class T>
using PerStage = std::array<T, kStageCount>;

constexpr JRLStages StageAt(StageIndex stage) {
    return JRLStages::FromBits(1 << stage);
}

// Callers' masks may hold bits that name no stage.
constexpr EachBit EachStage(JRLStages stages) {
    return EachBit(stages & JRLStage::All);
}

constexpr ZRLStages PlatformStages(JRLStages stages) {
    constexpr PerStage<ZRLStages> kTranslation{ZRLStage::Vertex | ZRLStage::Object | ZRLStage::Mesh,
                                               ZRLStage::Fragment | ZRLStage::Tile, ZRLStage::Dispatch, ZRLStage::Blit,
                                               ZRLStage::AccelerationStructure};
    ZRLStages result;
    for (StageIndex stage : EachStage(stages))
        result |= kTranslation[stage];
    return result;
}

enum class JRLEncoderType : uint8_t { Render, Compute, Blit, AccelerationStructure };

inline constexpr std::array kEncoderTypes{JRLEncoderType::Render, JRLEncoderType::Compute, JRLEncoderType::Blit,
                                          JRLEncoderType::AccelerationStructure};

template <class T>
struct PerEncoderType : std::array<T, kEncoderTypes.size()> {
    constexpr T& operator[](JRLEncoderType type) { return this->data()[static_cast<size_t>(type)]; }
    constexpr const T& operator[](JRLEncoderType type) const { return this->data()[static_cast<size_t>(type)]; }
};

// The stage that an encoder's commands start in.
constexpr StageIndex FirstStageOf(JRLEncoderType type) {
    return type == JRLEncoderType::Render ? kVertexStage : static_cast<StageIndex>(type) + 1;
}

constexpr JRLStages StagesOf(JRLEncoderType type) {
    return type == JRLEncoderType::Render ? JRLStage::Render : StageAt(FirstStageOf(type));
}

constexpr JRLEncoderType EncoderTypeOf(StageIndex stage) {
    return stage == kVertexStage ? JRLEncoderType::Render : static_cast<JRLEncoderType>(stage - 1);
}

// An encoder's place in its list, in the order in which the encoders were begun.
using EncoderIndex = uint32_t;
inline constexpr EncoderIndex kNoEncoder = 0xFFFFFFFF;

// Any encoder is later than none.
constexpr EncoderIndex Later(EncoderIndex a, EncoderIndex b) {
    return std::max(a + 1, b + 1) - 1;
}

constexpr void Raise(EncoderIndex& index, EncoderIndex to) {
    index = Later(index, to);
}

using StageEncoders = PerStage<EncoderIndex>;
inline constexpr StageEncoders kNoStageEncoders{kNoEncoder, kNoEncoder, kNoEncoder, kNoEncoder, kNoEncoder};

// Work to wait for: some stages, each up to an encoder. kNoEncoder stands for work before the list.
struct StageBarrierSlot {
    JRLStages stages;
    StageEncoders encoders = kNoStageEncoders;

    void Add(StageIndex stage, EncoderIndex encoder) {
        stages |= StageAt(stage);
        Raise(encoders[stage], encoder);
    }

    void Add(JRLStages added, const StageEncoders& from) {
        for (StageIndex stage : EachStage(added))
            Add(stage, from[stage]);
    }

    JRLStages StagesBeforeList() const {
        JRLStages result;
        for (StageIndex stage : EachStage(stages))
            result.Set(StageAt(stage), encoders[stage] == kNoEncoder);
        return result;
    }
};

} // namespace jrl
