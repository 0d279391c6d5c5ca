#pragma once

// Recorded Direct3D 11 work. A list of the immediate context has an allocator, holds records for the encoder and stays
// in the context's ring. A list of a deferred context has none, holds the records of deferred_commands.h, and passes
// from the device's pool to the context, to the program and back to the pool.

#include "d3d11/device_child.h"
#include "encoding/command_list_zrl.h"

class D3D11CommandList final : public D3D11Object<D3D11CommandList, D3D11DeviceChild, ID3D11CommandList>,
                               public VLMCommandListZRL {
public:
    D3D11CommandList(D3D11Device&, VLMCommandAllocator*);

    ULONG STDMETHODCALLTYPE Release() override;

    void Reset(VLMCommandAllocator*) override;

    // Holds an object that a record names until the list is reset.
    void RetainResource(VLMUnknown* object) {
        if (object)
            m_retained.emplace_back(object);
    }
    void ReleaseResources() { m_retained.clear(); }

    // The immediate context's submission that the list was last a part of.
    uint64_t LastUse() const { return m_lastUse; }
    void Stamp(uint64_t submission) { m_lastUse = submission; }

    UINT GetContextFlags() const { return 0; }

private:
    uint64_t m_lastUse = 0;
    std::vector<InternalRef<VLMUnknown>> m_retained;
};
