#pragma once

// What a context hands out as ID3DUserDefinedAnnotation. Annotations are accepted and have no effect.

#include "boundary/external_interface.h"

#include <d3d11_4.h>

class D3DUserDefinedAnnotation final
    : public VLMExternalInterface<D3DUserDefinedAnnotation, ID3DUserDefinedAnnotation> {
public:
    explicit D3DUserDefinedAnnotation(VLMUnknown* context) : m_context(context) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override;
    void* AsInterface(REFGUID) override;

    INT BeginEvent(LPCWSTR) { return kNotListening; }
    INT EndEvent() { return kNotListening; }
    void SetMarker(LPCWSTR) {}
    BOOL GetStatus() { return FALSE; }

private:
    static constexpr INT kNotListening = -1;

    const InternalRef<VLMUnknown> m_context;
};
