#pragma once

// Ray reconstruction on the stream-recording Direct3D 12 list and the Direct3D 11 context: each evaluation appends one
// denoised-scaling record, with a framework scaler and staging textures cached per set of formats and input size.

#include "boundary/hash_map.h"
#include "vendor/ngx/capabilities.h"
#include "vendor/ngx/feature.h"
#include "zirelfx/effects.h"

#include <memory>

namespace ngx {

class Denoiser final : public Feature {
public:
    // What creation reads once.
    struct Settings {
        bool hdr = false, autoExposure = false;
        ZRLFXSize inputSize, outputSize;
        bool depthInverted = false, outputSubrects = false, outputResolutionMotionVectors = false,
             jitteredMotionVectors = false;
        int32_t roughnessMode = 0; // 1: roughness lies in the normals' alpha
        uint32_t useHardwareDepth = 0;
    };

    Denoiser(ZRLDevice&, const Settings&);

    // Null when the device has no denoised scaler or the block lacks a size.
    static std::unique_ptr<Denoiser> Create(ZRLDevice&, const NVSDK_NGX_Parameter&);
    static std::unique_ptr<Denoiser> Create(D3D12GraphicsCommandListZRL&, const NVSDK_NGX_Parameter&);
    static std::unique_ptr<Denoiser> Create(D3D11DeviceContext&, const NVSDK_NGX_Parameter&);

    static std::optional<OptimalSettings> GetOptimalSettings(uint32_t width, uint32_t height, uint32_t quality);

    NVSDK_NGX_Result Evaluate(D3D12GraphicsCommandListZRL&, const NVSDK_NGX_Parameter&, void*) const override;
    NVSDK_NGX_Result Evaluate(D3D11DeviceContext&, const NVSDK_NGX_Parameter&, void*) const override;

    // The inputs, in the order of the key.
    enum Input {
        Color,
        Depth,
        Motion,
        DiffuseAlbedo,
        SpecularAlbedo,
        Normal,
        Roughness,
        SpecularHitDistance,
        DenoiseStrengthMask,
        TransparencyOverlay,
        Output,
        ReactiveMask,
        kInputCount
    };

private:
    struct Key {
        std::array<ZRLPixelFormat, kInputCount> formats; // invalid for an absent input
        ZRLFXSize inputSize;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key&) const;
    };

    struct State {
        std::array<Ref<ZRLTexture>, kInputCount> temporaries;
        Ref<ZRLTexture> temporaryRoughness; // the normals temporary's alpha, for packed roughness
        Ref<ZRLFXTemporalDenoisedScaler> scaler;
    };

    template <class Target>
    NVSDK_NGX_Result EvaluateOn(Target&, const NVSDK_NGX_Parameter&, void* callback) const;
    const State& EnsureDenoiser(const Key&) const;
    // The view that reads the alpha of these normals as roughness. Null when it cannot be made.
    const Ref<ZRLTexture>& RoughnessOf(const Ref<ZRLTexture>& normals) const;

    const Ref<ZRLDevice> m_device;
    const Settings m_settings;
    mutable ZRLFXVector m_lastJitter;
    mutable const ZRLFXTemporalDenoisedScaler* m_lastScaler = nullptr;
    mutable HashMap<Key, State, KeyHash> m_cache;
    // Kept while the program gives the same normals, so that a steady frame makes no view. The normals are held, so
    // that another texture cannot come to stand at their address.
    mutable Ref<ZRLTexture> m_roughnessNormals, m_roughness;
};

// What an evaluation of ray reconstruction names in the block, on any kind of target, by Denoiser::Input. The
// denoise-strength mask is never named, and the reactive mask only as reactiveMaskMode says.
template <class Resource>
struct DenoiserFrame {
    std::array<Resource*, Denoiser::kInputCount> resources{};
    std::array<ZRLFXOffset, Denoiser::kInputCount> offsets{};
    Resource* exposure = nullptr; // only for HDR input
    ZRLFXVector jitter, motionVectorScale;
    int32_t reset = 0;
    float preExposure = 1;
    ZRLFXMatrix worldToView, viewToClip;
};

// Empty when one of the four required keys is absent.
template <class Resource>
std::optional<DenoiserFrame<Resource>> ReadDenoiserFrame(const NVSDK_NGX_Parameter&, bool hdr, bool autoExposure);

} // namespace ngx
