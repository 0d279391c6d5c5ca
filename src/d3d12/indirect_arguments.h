#pragma once

#include "d3d12/root_signature.h"

#include <vector>

// What one command of an ExecuteIndirect argument buffer consists of: state arguments, then the action that draws or
// dispatches. The base of the command signatures of both paths; it never changes once made.
class D3D12IndirectArguments {
public:
    static bool IsValid(const D3D12_COMMAND_SIGNATURE_DESC*, const D3D12RootSignature*);

    uint32_t ByteStride() const { return m_byteStride; }
    std::span<const D3D12_INDIRECT_ARGUMENT_DESC> Arguments() const { return m_arguments; }
    D3D12RootSignature* RootSignature() const { return m_rootSignature.Get(); }

    D3D12_INDIRECT_ARGUMENT_TYPE Action() const { return m_arguments.back().Type; }
    bool IsGraphics() const { return Action() != D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH && !IsRays(); }
    bool IsRays() const { return Action() == D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH_RAYS; }
    bool IsIndexed() const { return Action() == D3D12_INDIRECT_ARGUMENT_TYPE_DRAW_INDEXED; }
    bool IsMesh() const { return Action() == D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH_MESH; }

    // Bit n is set when there is an argument of type n.
    uint32_t TypeMask() const { return m_typeMask; }
    bool HasIndexBuffer() const { return m_typeMask & 1u << D3D12_INDIRECT_ARGUMENT_TYPE_INDEX_BUFFER_VIEW; }
    bool HasVertexBuffers() const { return !m_vertexBufferSlots.empty(); }
    bool HasRootArguments() const { return !m_rootArgumentRanges.empty(); }

    // The size of the state arguments, and so the offset of the action's within a command.
    uint32_t StateBytes() const { return m_stateBytes; }

    // What the commands overwrite, in argument order: bytes of the root-argument block, and vertex-buffer slots.
    struct RootRange {
        uint32_t offset, size;
    };
    std::span<const RootRange> RootArgumentRanges() const { return m_rootArgumentRanges; }
    std::span<const uint32_t> VertexBufferSlots() const { return m_vertexBufferSlots; }

protected:
    // The description must be valid.
    D3D12IndirectArguments(const D3D12_COMMAND_SIGNATURE_DESC&, D3D12RootSignature*);

    // Nothing for an argument that sets no root parameter.
    std::optional<RootRange> RootRangeOf(const D3D12_INDIRECT_ARGUMENT_DESC&) const;

private:
    uint32_t m_byteStride;
    uint32_t m_typeMask = 0;
    uint32_t m_stateBytes = 0;
    std::vector<D3D12_INDIRECT_ARGUMENT_DESC> m_arguments;
    InternalRef<D3D12RootSignature> m_rootSignature;
    std::vector<RootRange> m_rootArgumentRanges;
    std::vector<uint32_t> m_vertexBufferSlots;
};
