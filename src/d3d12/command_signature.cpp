/*
 * Translates a Direct3D command signature into a packed form once, at creation, so that recording
 * can pass it to the encoder as it is. The constructor takes the sizes from the argument base
 * class and packs the arguments in their declared order. The device call checks the description
 * first, then chooses between this class and its JRL counterpart.
 */
#include "d3d12/command_signature.h"

#include "boundary/log.h"
#include "d3d12/command_signature_jrl.h"
#include "d3d12/device.h"

// The base classes are built before m_packed, so the stride, the state size and the kind can be
// asked of them here. Without a root signature the root argument size is zero.
D3D12CommandSignature::D3D12CommandSignature(D3D12Device& device, const D3D12_COMMAND_SIGNATURE_DESC& desc,
                                             D3D12RootSignature* rootSignature)
    : D3D12ChildObject(device),
      D3D12IndirectArguments(desc, rootSignature),
      m_packed{.byteStride = ByteStride(),
               .stateBytes = StateBytes(),
               .rootArgumentSize = rootSignature ? rootSignature->ArgSize() : 0,
               .isGraphics = IsGraphics()} {
    for (const D3D12_INDIRECT_ARGUMENT_DESC& argument : Arguments()) {
        if (static_cast<UINT>(argument.Type) <= D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH_MESH)
            Pack(argument);
        else if (argument.Type == D3D12_INDIRECT_ARGUMENT_TYPE_INCREMENTING_CONSTANT)
            VLM_UNSUPPORTED("Unsupported indirect argument type Incrementing Constant");
        else
            VLM_ERROR("Unknown D3D12_INDIRECT_ARGUMENT_TYPE: %u", static_cast<UINT>(argument.Type));
    }
}

void D3D12CommandSignature::Pack(const D3D12_INDIRECT_ARGUMENT_DESC& argument) {
    // The cast relies on both enumerations numbering their types alike.
    CommandArgumentDesc packed{static_cast<IndirectCommandType>(argument.Type)};
    // For a root argument the destination is an offset into the root arguments.
    if (const auto range = RootRangeOf(argument))
        packed.destination = static_cast<uint16_t>(range->offset);
    if (packed.type == IndirectCommandType::Constant)
        packed.constantCount = static_cast<uint8_t>(argument.Constant.Num32BitValuesToSet);
    // Here the same field holds the vertex buffer slot instead.
    if (packed.type == IndirectCommandType::VertexBufferView)
        packed.destination = static_cast<uint16_t>(argument.VertexBuffer.Slot);
    m_packed.packed.push_back(packed);
}

HRESULT D3D12Device::CreateCommandSignature(const D3D12_COMMAND_SIGNATURE_DESC* desc,
                                            ID3D12RootSignature* rootSignatureInterface, REFIID id, void** signature) {
    D3D12RootSignature* rootSignature = D3D12RootSignature::FromInterface(rootSignatureInterface);
    if (!D3D12IndirectArguments::IsValid(desc, rootSignature))
        return Refuse(signature);
    // A null output makes the call a mere check of the arguments: S_FALSE says they passed, and no
    // object is made.
    if (!signature)
        return S_FALSE;
    return isJRLEnabled() ? CreateObject<D3D12CommandSignatureJRL>(id, signature, *this, *desc, rootSignature)
                          : CreateObject<D3D12CommandSignature>(id, signature, *this, *desc, rootSignature);
}
