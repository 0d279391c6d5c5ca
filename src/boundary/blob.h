#pragma once

#include "boundary/external_interface.h"

#include <d3dcommon.h>

// Bytes that the library hands to the application. They never change; this base has none. One call table serves every
// subclass, and each lives with the code that fills it.
class D3D12Blob : public VLMExternalInterface<D3D12Blob, ID3D10Blob> {
public:
    void* AsInterface(REFGUID id) override;

    virtual void* GetBufferPointer() { return nullptr; }
    virtual SIZE_T GetBufferSize() { return 0; }
};
