#pragma once

// Super sampling on the stream-recording Direct3D 12 list and the Direct3D 11 context: each evaluation appends one
// temporal-scaling record, with a framework scaler and temporaries cached per set of pixel formats. The scalers take
// input up to the output size, so a change of render size needs no new one.

#include "boundary/hash_map.h"
#include "vendor/ngx/capabilities.h"
#include "vendor/ngx/feature.h"
#include "zirelfx/effects.h"

#include <memory>

namespace ngx {

// What an evaluation of super sampling reads of its block, alike on both paths. An absent resource is null; the
// exposure is read only for HDR input, and the reactive mask only where the scalers take one.
template <class Resource>
struct SuperSamplingFrame {
    Resource *color = nullptr, *output = nullptr, *depth = nullptr, *motion = nullptr, *exposure = nullptr,
             *reactive = nullptr;
    ZRLFXVector jitter, motionVectorScale;
    ZRLFXSize content; // 0 where the program gives none
    int32_t reset = 0;
    float preExposure = 1;
    ZRLFXOffset colorOffset, depthOffset, motionOffset, reactiveOffset, outputOffset;

    // The content size, with the render size of creation for a dimension given as 0 or not at all.
    ZRLFXSize ContentOr(ZRLFXSize renderSize) const {
        return {content.width ? content.width : renderSize.width, content.height ? content.height : renderSize.height};
    }
};

// Null when one of the four required keys is absent.
template <class Resource>
std::optional<SuperSamplingFrame<Resource>> ReadSuperSamplingFrame(const NVSDK_NGX_Parameter&, bool hdr,
                                                                   bool autoExposure);

class TemporalSuperSampler final : public Feature {
public:
    // What creation reads once.
    struct Settings {
        ScaleBounds scale{1, 1};
        bool hdr = false, autoExposure = false;
        ZRLFXSize renderSize, outputSize;
        bool depthInverted = false, outputResolutionMotionVectors = false, outputSubrects = false,
             jitteredMotionVectors = false;
    };

    TemporalSuperSampler(ZRLDevice&, const Settings&);

    // Null when the device has no temporal scaler or the block lacks a size.
    static std::unique_ptr<TemporalSuperSampler> Create(ZRLDevice&, const NVSDK_NGX_Parameter&);
    static std::unique_ptr<TemporalSuperSampler> Create(D3D12GraphicsCommandListZRL&, const NVSDK_NGX_Parameter&);
    static std::unique_ptr<TemporalSuperSampler> Create(D3D11DeviceContext&, const NVSDK_NGX_Parameter&);

    static std::optional<OptimalSettings> GetOptimalSettings(uint32_t width, uint32_t height, uint32_t quality);

    NVSDK_NGX_Result Evaluate(D3D12GraphicsCommandListZRL&, const NVSDK_NGX_Parameter&, void*) const override;
    NVSDK_NGX_Result Evaluate(D3D11DeviceContext&, const NVSDK_NGX_Parameter&, void*) const override;

private:
    enum Input { Color, Depth, Motion, Output, Reactive, kInputCount };

    struct Key {
        std::array<ZRLPixelFormat, kInputCount> formats; // the reactive mask's is invalid when there is none
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key&) const;
    };

    struct State {
        std::array<Ref<ZRLTexture>, kInputCount> temporaries;
        Ref<ZRLFXTemporalScaler> scaler;
    };

    // Whether the scaler takes a kind of motion vector itself, once the first scaler has been made.
    enum class Handling : uint8_t { Undecided, Configured, Unavailable };

    template <class Target>
    NVSDK_NGX_Result EvaluateOn(Target&, const NVSDK_NGX_Parameter&, void* callback) const;
    const State& EnsureTemporalScaler(const Key&) const;

    const Ref<ZRLDevice> m_device;
    const Settings m_settings;
    mutable ZRLFXVector m_lastJitter;
    mutable const ZRLFXTemporalScaler* m_lastScaler = nullptr;
    mutable Handling m_outputResolutionHandling = Handling::Undecided, m_jitteredHandling = Handling::Undecided;
    mutable HashMap<Key, State, KeyHash> m_cache;
};

} // namespace ngx
