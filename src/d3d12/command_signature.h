#pragma once

#include "d3d12/indirect_arguments.h"
#include "encoding/packed_command_signature.h"

// The command signature of the direct path.
class D3D12CommandSignature final
    : public D3D12ChildObject<D3D12CommandSignature, ID3D12CommandSignature, ID3D12Pageable>,
      public D3D12IndirectArguments {
public:
    D3D12CommandSignature(D3D12Device&, const D3D12_COMMAND_SIGNATURE_DESC&, D3D12RootSignature*);

    // What a record hands to the encoder.
    const PackedCommandSignature& Packed() const { return m_packed; }

private:
    void Pack(const D3D12_INDIRECT_ARGUMENT_DESC&);

    PackedCommandSignature m_packed;
};
