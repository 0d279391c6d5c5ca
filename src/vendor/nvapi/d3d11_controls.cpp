// NvAPI's Direct3D 11 controls, which the vendor entries carry out. They answer success whatever the object.

#include "vendor/d3d11_extensions.h"
#include "vendor/nvapi/nvapi.h"

namespace nvapi {

NVAPI_FUNCTION(NvAPI_D3D11_BeginUAVOverlap, IUnknown* object) {
    VLM_D3D11DeviceContext_BeginUAVOverlap(object);
    return NVAPI_OK;
}

NVAPI_FUNCTION(NvAPI_D3D11_EndUAVOverlap, IUnknown* object) {
    VLM_D3D11DeviceContext_EndUAVOverlap(object);
    return NVAPI_OK;
}

NVAPI_FUNCTION(NvAPI_D3D11_SetDepthBoundsTest, IUnknown* object, uint32_t enable, float minDepth, float maxDepth) {
    VLM_D3D11DeviceContext_SetDepthBoundsTest(object, enable != 0, minDepth, maxDepth);
    return NVAPI_OK;
}

} // namespace nvapi
