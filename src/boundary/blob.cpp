/*
 * Answers interface queries for the library's blobs and creates the writable ones. D3D10CreateBlob
 * allocates a D3D10Blob, whose constructor records a failed allocation for HandOut to return.
 */
#include "boundary/blob.h"

#include "boundary/export.h"

#include <d3dcompiler.h>

#include <cstdlib>
#include <memory>
#include <new>

void* D3D12Blob::AsInterface(REFGUID id) {
    if (IsOneOf<IUnknown, ID3D10Blob>(id))
        return GetInterface();
    if (IsOneOf<D3D12Blob>(id))
        return this;
    return VLMUnknown::AsInterface(id);
}

// A buffer for the application to fill. The host may give it a table of its own through the static below.
class D3D10Blob;
template <>
VLM_EXPORT CallTable VLMExternalInterface<D3D10Blob, ID3D10Blob>::ExternalVTable = nullptr;

class D3D10Blob final : public D3D12Blob {
public:
    // At least 1 byte is requested, since malloc(0) may return null, which would pass for a
    // failure. The reported size stays 0.
    explicit D3D10Blob(SIZE_T size) : m_size(size), m_buffer(std::malloc(size ? size : 1), &std::free) {
        // The base has already installed D3D12Blob's table, which stays unless the host has set
        // this one.
        if (CallTable table = VLMExternalInterface<D3D10Blob, ID3D10Blob>::ExternalVTable)
            SetExternalTable(table);
        if (!m_buffer)
            m_constructionResult = E_OUTOFMEMORY;
    }

    // Withholds the D3D12Blob identifier, whose holders have bytes that never change.
    void* AsInterface(REFGUID id) override { return IsOneOf<D3D12Blob>(id) ? nullptr : D3D12Blob::AsInterface(id); }
    void* GetBufferPointer() override { return m_buffer.get(); }
    SIZE_T GetBufferSize() override { return m_size; }

private:
    SIZE_T m_size;
    std::unique_ptr<void, void (*)(void*)> m_buffer;
};

extern "C" VLM_EXPORT HRESULT WINAPI D3D10CreateBlob(SIZE_T size, ID3D10Blob** blob) {
    if (!blob)
        return E_INVALIDARG;
    *blob = nullptr;
    const auto created = AppRef<D3D10Blob>::Adopt(new (std::nothrow) D3D10Blob(size));
    return created ? HandOut(created, IID_PPV_ARGS(blob)) : E_OUTOFMEMORY;
}
