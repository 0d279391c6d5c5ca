#pragma once

// Frame generation on the JRL-backed Direct3D 12 list: each evaluation hands one interpolation to the list's JRO
// command list, whose interpolator keeps the effects and the frame before.

#include "Submodules/JRL/loader/jro_scalers.h"
#include "vendor/ngx/feature.h"
#include "zirelfx/effects.h"

#include <memory>

namespace ngx {

class FrameGeneratorJRL final : public Feature {
public:
    FrameGeneratorJRL(Ref<JROFrameInterpolator>, ZRLFXSize);
    ~FrameGeneratorJRL() override;

    // Null when the block lacks a size, or gives an empty one, or the layer makes no interpolator.
    static std::unique_ptr<FrameGeneratorJRL> Create(D3D12GraphicsCommandListJRL&, const NVSDK_NGX_Parameter&);

    NVSDK_NGX_Result Evaluate(D3D12GraphicsCommandListJRL&, const NVSDK_NGX_Parameter&, void*) const override;

private:
    const Ref<JROFrameInterpolator> m_interpolator;
    const ZRLFXSize m_size;
};

} // namespace ngx
