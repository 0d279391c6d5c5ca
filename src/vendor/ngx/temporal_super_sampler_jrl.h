#pragma once

// Super sampling on the JRL-backed Direct3D 12 list: each evaluation hands one temporal scale to the list's JRO command
// list, whose scaler keeps the effects and does the repositioning itself.

#include "Submodules/JRL/loader/jro_scalers.h"
#include "vendor/ngx/feature.h"

#include "zirelfx/effects.h"

#include <memory>

namespace ngx {

class TemporalSuperSamplerJRL final : public Feature {
public:
    TemporalSuperSamplerJRL(Ref<JROTemporalScaler>, ZRLFXSize renderSize, ZRLFXSize outputSize, bool hdr,
                            bool autoExposure);
    ~TemporalSuperSamplerJRL() override;

    // Null when the block lacks a size or the layer makes no scaler.
    static std::unique_ptr<TemporalSuperSamplerJRL> Create(D3D12GraphicsCommandListJRL&, const NVSDK_NGX_Parameter&);

    NVSDK_NGX_Result Evaluate(D3D12GraphicsCommandListJRL&, const NVSDK_NGX_Parameter&, void*) const override;

private:
    const Ref<JROTemporalScaler> m_scaler;
    const ZRLFXSize m_renderSize, m_outputSize;
    const bool m_hdr, m_autoExposure;
};

} // namespace ngx
