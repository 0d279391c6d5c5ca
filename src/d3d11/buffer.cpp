/*
 * Gives a Direct3D 11 buffer its memory and first contents, and a counter if it can be a
 * stream-output target. D3D11Device::CreateBuffer turns down unusable arguments before the
 * constructor runs; later failures are told by the construction result.
 */
#include "d3d11/buffer.h"

#include "core/conversions.h"
#include "d3d11/device.h"

#include <cstring>

D3D11Buffer::D3D11Buffer(D3D11Device& device, const D3D11_BUFFER_DESC& desc, const D3D11_SUBRESOURCE_DATA* initialData)
    : D3D11Object(
          device, Access(desc), &device, VLMHeapType::Upload,
          VLMResourceDesc::Buffer(desc.ByteWidth, VLMTextureLayout::RowMajor, D3D11ToVLMResourceFlags(desc.BindFlags))),
      m_description(desc) {
    const ZRLResourceOptions options = VLMHeapTypeToZRLHeapResourceOptions(
        GetHeapType(), VLMHeapCPUCaching::Default, VLMDevice::GetDefaultHazardTrackingResourceOption(), false);
    // Without memory there is nothing to register or to fill, and `contents` must not be touched.
    if (!Adopt(CreateBuffer(&device, desc.ByteWidth, options, 0, false)))
        return;
    Register();

    // A block of the allocator may have had another owner.
    if (initialData)
        std::memcpy(GetCurrentEntry().contents, initialData->pSysMem, desc.ByteWidth);
    else if (VLMDevice::UseInternalHeaps)
        std::memset(GetCurrentEntry().contents, 0, desc.ByteWidth);

    // The counter is a buffer of the same class, but has no bind flags, so it makes no counter of
    // its own. Its failure becomes that of the whole buffer.
    if (desc.BindFlags & D3D11_BIND_STREAM_OUTPUT) {
        m_streamOutCounter = MakeInternalRef<D3D11Buffer>(device, D3D11_BUFFER_DESC{kStreamOutCounterSize}, nullptr);
        m_constructionResult = m_streamOutCounter->ConstructionResult();
    }
}

D3D11Buffer::~D3D11Buffer() {
    Unregister();
}

// A buffer that is discarded once is discarded often, so its further instances are always sub-allocated.
VLMResource::Entry D3D11Buffer::CreateResourceInstance() {
    return CreateBuffer(&GetCoreDevice(), m_description.ByteWidth, GetZirelBuffer()->resourceOptions(), 0, true);
}

HRESULT D3D11Device::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initialData,
                                  ID3D11Buffer** buffer) {
    // The constructor copies ByteWidth bytes from pSysMem without a check of its own.
    if (!desc || desc->ByteWidth == 0 || (initialData && !initialData->pSysMem))
        return RefuseChild(buffer);
    return CreateChild<D3D11Buffer>(buffer, *this, *desc, initialData);
}
