#pragma once

#include "core/buffer.h"
#include "d3d11/resource.h"

// Every buffer lies in memory that the CPU can see. When the GPU refuses it, the construction result is E_OUTOFMEMORY.
class D3D11Buffer final : public D3D11Object<D3D11Buffer, D3D11ResourceBase<VLMBuffer>, ID3D11Buffer, ID3D11Resource> {
public:
    static constexpr UINT kStreamOutCounterSize = 16;

    D3D11Buffer(D3D11Device&, const D3D11_BUFFER_DESC&, const D3D11_SUBRESOURCE_DATA* initialData);
    ~D3D11Buffer() override;

    const D3D11_BUFFER_DESC& Desc() const { return m_description; }
    ZRLBuffer* GetZirelBuffer() const { return Storage().Current().Buffer(); }
    UINT BytesFrom(uint64_t offset) const { return offset < Desc().ByteWidth ? UINT(Desc().ByteWidth - offset) : 0; }

    // Where the GPU keeps how much has been streamed out. Null without the stream-output bind flag.
    D3D11Buffer* GetStreamOutCounterBuffer() const { return m_streamOutCounter.Get(); }

    // Where streaming out last began, and so what the counter counts from. For the immediate context.
    UINT StreamOutOffset() const { return m_streamOutOffset; }
    void SetStreamOutOffset(UINT offset) { m_streamOutOffset = offset; }

    Entry CreateResourceInstance() override;

    void GetDesc(D3D11_BUFFER_DESC* desc) const { WriteDescription(desc, m_description); }

private:
    const D3D11_BUFFER_DESC m_description;
    InternalRef<D3D11Buffer> m_streamOutCounter;
    UINT m_streamOutOffset = 0;
};
