#pragma once

// Frame generation on the stream-recording Direct3D 12 list and the Direct3D 11 context: each evaluation appends one
// frame-interpolation record, with a framework interpolator, its staging textures and a distortion-field pipeline
// cached per input configuration, and a previous-colour texture of the feature's own.

#include "boundary/hash_map.h"
#include "vendor/ngx/feature.h"
#include "zirelfx/effects.h"

#include <memory>

class VLMDevice;

namespace ngx {

struct Vector3 {
    float x = 0, y = 0, z = 0;
};

// The view of a camera at `position` whose axes are the other three, which are used as they are.
ZRLFXMatrix worldToViewFromCameraVectors(Vector3 right, Vector3 up, Vector3 forward, Vector3 position);
// Older interpolators take a projection of conventional depth only in its reversed form.
bool needsReversedZClipWorkaround();
// Clip z becomes w − z.
ZRLFXMatrix reversedZClip(ZRLFXMatrix);

// The camera of "DLSSG.CameraViewToClip" and the camera vectors, or identities where the program gave none.
ZRLFXMatrices CameraMatricesOf(const NVSDK_NGX_Parameter&, bool depthInverted);

// Seconds between the two latest simulation starts that the program marked on the device, or a thirtieth.
float FrameDeltaTime(VLMDevice&);

// What an evaluation of frame generation reads of its block, alike on both paths. An absent optional resource is null.
template <class Resource>
struct FrameGenerationFrame {
    Resource *backbuffer = nullptr, *motion = nullptr, *depth = nullptr, *interpolated = nullptr, *real = nullptr,
             *hudless = nullptr, *distortion = nullptr;
    float nearPlane = 0, farPlane = 0, fieldOfView = 0, aspectRatio = 0;
    int32_t reset = 0, depthInverted = 0;
    ZRLFXVector motionVectorScale, jitter;
    ZRLFXOffset backbufferOffset, depthOffset, motionOffset, distortionOffset;
    ZRLFXSize depthSize, distortionSize; // the depth's region is the content
    ZRLFXMatrices camera;
    bool unsupportedEvaluation = false; // the program asks for what no interpolator does
};

// Null when one of the nine required keys is absent. Sizes that the program leaves out are the feature's.
template <class Resource>
std::optional<FrameGenerationFrame<Resource>> ReadFrameGenerationFrame(const NVSDK_NGX_Parameter&,
                                                                       ZRLFXSize featureSize);

class FrameGenerator final : public Feature {
public:
    FrameGenerator(ZRLDevice&, ZRLFXSize outputSize);

    // Null when the device has no interpolator or the block lacks a size, or gives an empty one.
    static std::unique_ptr<FrameGenerator> Create(ZRLDevice&, const NVSDK_NGX_Parameter&);
    static std::unique_ptr<FrameGenerator> Create(D3D12GraphicsCommandListZRL&, const NVSDK_NGX_Parameter&);
    static std::unique_ptr<FrameGenerator> Create(D3D11DeviceContext&, const NVSDK_NGX_Parameter&);

    NVSDK_NGX_Result Evaluate(D3D12GraphicsCommandListZRL&, const NVSDK_NGX_Parameter&, void*) const override;
    NVSDK_NGX_Result Evaluate(D3D11DeviceContext&, const NVSDK_NGX_Parameter&, void*) const override;

private:
    enum Staging { Color, Depth, Motion, Hudless, Output, RealOutput, kStagingCount };

    struct Key {
        ZRLPixelFormat color, hudless, output, realOutput, depth, motion;
        ZRLFXSize outputSize, inputSize;
        bool distortionDirect; // the field goes to the interpolator as it is
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key&) const;
    };

    struct State {
        std::array<Ref<ZRLTexture>, kStagingCount> temporaries;
        Ref<ZRLFXFrameInterpolator> interpolator;
        Ref<ZRLRenderPipelineState> distortionPipeline;
    };

    template <class Target>
    NVSDK_NGX_Result EvaluateOn(Target&, VLMDevice&, const NVSDK_NGX_Parameter&, void* callback) const;
    const State& EnsureFrameInterpolator(VLMDevice&, const Key&) const;
    // Null when it cannot be made. Sets `remade` when its contents are new.
    ZRLTexture* EnsurePreviousColorTexture(ZRLFXSize, bool& remade) const;

    const Ref<ZRLDevice> m_device;
    const ZRLFXSize m_size;
    mutable const ZRLFXFrameInterpolator* m_lastInterpolator = nullptr;
    mutable Ref<ZRLTexture> m_previousColor;
    mutable HashMap<Key, State, KeyHash> m_cache;
};

} // namespace ngx
