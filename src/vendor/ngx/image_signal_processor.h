#pragma once

// Spatial scaling of one frame on the stream-recording Direct3D 12 list and the Direct3D 11 context: each evaluation
// appends one spatial-scaling record, with a framework scaler and a colour temporary cached per pair of pixel formats.
// The scalers take input up to the output size, so any rectangle that fits needs no new one.
//
// No entry point makes this feature; once one is made, the evaluate and release entries serve it like any other.

#include "boundary/hash_map.h"
#include "vendor/ngx/capabilities.h"
#include "vendor/ngx/feature.h"
#include "zirelfx/effects.h"

#include <memory>

namespace ngx {

class ImageSignalProcessor final : public Feature {
public:
    ImageSignalProcessor(ZRLDevice&, ZRLFXSize outputSize);

    // Null when the device has no spatial scaler or the block lacks a size.
    static std::unique_ptr<ImageSignalProcessor> Create(ZRLDevice&, const NVSDK_NGX_Parameter&);
    static std::unique_ptr<ImageSignalProcessor> Create(D3D12GraphicsCommandListZRL&, const NVSDK_NGX_Parameter&);
    static std::unique_ptr<ImageSignalProcessor> Create(D3D11DeviceContext&, const NVSDK_NGX_Parameter&);

    static OptimalSettings GetOptimalSettings(uint32_t width, uint32_t height, uint32_t quality);

    NVSDK_NGX_Result Evaluate(D3D12GraphicsCommandListZRL&, const NVSDK_NGX_Parameter&, void*) const override;
    NVSDK_NGX_Result Evaluate(D3D11DeviceContext&, const NVSDK_NGX_Parameter&, void*) const override;

private:
    struct Key {
        ZRLPixelFormat color, output;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const { return CombineHash(uint64_t(key.color), uint64_t(key.output)); }
    };

    // Both, or neither while the framework or the GPU declines.
    struct State {
        Ref<ZRLTexture> colorTemporary;
        Ref<ZRLFXSpatialScaler> scaler;
    };

    template <class Target>
    NVSDK_NGX_Result EvaluateOn(Target&, const NVSDK_NGX_Parameter&, void* callback) const;
    const State& EnsureSpatialScaler(const Key&) const;

    const Ref<ZRLDevice> m_device;
    const ZRLFXSize m_outputSize;
    mutable HashMap<Key, State, KeyHash> m_cache;
};

} // namespace ngx
