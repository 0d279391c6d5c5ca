#pragma once

// Spatial scaling of one frame on the JRL-backed Direct3D 12 list: each evaluation hands one spatial scale to the
// list's JRO command list, whose scaler keeps the effects and the intermediate textures. The layer moves a rectangle
// away from the origin through them, and writes the result at the rectangle's offset of the output.
//
// No entry point makes this feature; once one is made, the evaluate and release entries serve it like any other.

#include "Submodules/JRL/loader/jro_scalers.h"
#include "vendor/ngx/feature.h"
#include "zirelfx/effects.h"

#include <memory>

namespace ngx {

class ImageSignalProcessorJRL final : public Feature {
public:
    ImageSignalProcessorJRL(Ref<JROSpatialScaler>, ZRLFXSize renderSize, ZRLFXSize outputSize);
    ~ImageSignalProcessorJRL() override;

    // Null when the block lacks a size or the layer makes no scaler.
    static std::unique_ptr<ImageSignalProcessorJRL> Create(D3D12GraphicsCommandListJRL&, const NVSDK_NGX_Parameter&);

    NVSDK_NGX_Result Evaluate(D3D12GraphicsCommandListJRL&, const NVSDK_NGX_Parameter&, void*) const override;

private:
    const Ref<JROSpatialScaler> m_scaler;
    const ZRLFXSize m_renderSize, m_outputSize;
};

} // namespace ngx
