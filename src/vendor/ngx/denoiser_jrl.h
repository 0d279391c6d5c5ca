#pragma once

// Ray reconstruction on the JRL-backed Direct3D 12 list: each evaluation hands one denoised scale to the list's JRO
// command list, whose scaler, made once for the input size of creation, keeps the effects and intermediates.

#include "Submodules/JRL/loader/jro_scalers.h"
#include "vendor/ngx/feature.h"

#include "zirelfx/effects.h"

#include <memory>

namespace ngx {

class DenoiserJRL final : public Feature {
public:
    DenoiserJRL(Ref<JROTemporalDenoisedScaler>, bool hdr, bool autoExposure);
    ~DenoiserJRL() override;

    // Null when the block lacks a size or the layer makes no scaler.
    static std::unique_ptr<DenoiserJRL> Create(D3D12GraphicsCommandListJRL&, const NVSDK_NGX_Parameter&);

    NVSDK_NGX_Result Evaluate(D3D12GraphicsCommandListJRL&, const NVSDK_NGX_Parameter&, void*) const override;

private:
    const Ref<JROTemporalDenoisedScaler> m_scaler;
    const bool m_hdr, m_autoExposure;
};

} // namespace ngx
