/*
 * Supplies the fallback for each kind of target: log that evaluation is not implemented, record
 * nothing and return failure, so that a derived class overrides Evaluate for just the targets that
 * it can serve.
 */
#include "vendor/ngx/feature.h"

#include "boundary/log.h"

namespace ngx {

NVSDK_NGX_Result Feature::Evaluate(D3D12GraphicsCommandListZRL&, const NVSDK_NGX_Parameter&, void*) const {
    VLM_UNSUPPORTED("Function not implemented: %s", "Evaluate_block_invoke");
    return NVSDK_NGX_Result_Fail;
}

NVSDK_NGX_Result Feature::Evaluate(D3D12GraphicsCommandListJRL&, const NVSDK_NGX_Parameter&, void*) const {
    VLM_UNSUPPORTED("Function not implemented: %s", "Evaluate_block_invoke");
    return NVSDK_NGX_Result_Fail;
}

NVSDK_NGX_Result Feature::Evaluate(D3D11DeviceContext&, const NVSDK_NGX_Parameter&, void*) const {
    VLM_UNSUPPORTED("Function not implemented: %s", "Evaluate_block_invoke");
    return NVSDK_NGX_Result_Fail;
}

} // namespace ngx
