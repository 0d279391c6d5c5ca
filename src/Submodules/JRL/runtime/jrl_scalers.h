#pragma once

// The layer's scaler objects: each keeps the settings that it was made with and the framework's effects that it has
// made for them, one for each combination of texture formats that an encode has brought. One recording thread uses a
// scaler at a time; a scaler outlives the replays of every list that recorded it.

#include "boundary/hash_map.h"
#include "zirelfx/effects.h"

namespace jrl {

class JRLContext;

struct JRLTemporalScalerCreationDesc {
    uint32_t outputWidth, outputHeight;
    bool autoExposureEnabled, outputResolutionMotionVectorsEnabled, jitteredMotionVectorsEnabled, depthReversed;
};

// The textures are not retained.
struct JRLTemporalScalerEncodeDesc {
    ZRLTexture *color, *depth, *motion, *output, *exposure, *reactiveMask;
    uint32_t inputContentWidth, inputContentHeight;
    ZRLFXOffset colorOffset, depthOffset, motionOffset, reactiveMaskOffset, outputOffset;
    float preExposure;
    ZRLFXVector jitterOffset, motionVectorScale;
    uint32_t reset; // the low byte counts
};

class JRLTemporalScaler {
public:
    struct Ensured {
        ZRL4FXTemporalScaler* scaler; // null when the framework declined
        bool changed;                 // another effect than the one handed out before
    };

    JRLTemporalScaler(const JRLContext&, const JRLTemporalScalerCreationDesc&);

    Ensured ensureTemporalScaler(const JRLTemporalScalerEncodeDesc&);
    const JRLTemporalScalerCreationDesc& Creation() const { return m_creation; }

private:
    struct Key {
        std::array<ZRLPixelFormat, 5> formats; // colour, depth, motion, output, reactive mask (invalid for none)
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key&) const;
    };

    const JRLContext& m_context;
    const JRLTemporalScalerCreationDesc m_creation;
    ZRL4FXTemporalScaler* m_current = nullptr;
    HashMap<Key, Ref<ZRL4FXTemporalScaler>, KeyHash> m_cache;
};

} // namespace jrl
