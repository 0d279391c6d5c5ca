#pragma once

// The root arguments of one kind of pipeline. They are written straight into memory that the GPU reads, so a block that
// a draw or dispatch has used is never written again: the next write moves to a copy.

#include "d3d12/root_signature.h"
#include "encoding/command_list.h"

#include <algorithm>
#include <cstring>

enum class PipelineKind : uint8_t { Graphics, Compute };

class RootArgumentBlock {
public:
    // Null while none is set.
    const D3D12RootSignature* Signature() const { return m_signature; }
    const TransientAllocation& Memory() const { return m_memory; }
    uint32_t Size() const { return m_size; }

    bool IsUsed() const { return m_used; }
    void MarkUsed() { m_used = true; }

    // The caller moves the arguments to a block of the new signature's size.
    void SetSignature(const D3D12RootSignature* signature) { m_signature = signature; }

    // What the old block has room for stays, even under another signature.
    void Move(VLMCommandList& list) {
        const uint32_t size = m_signature->ArgSize();
        if (size) {
            const std::byte* previous = m_memory.cpuAddress;
            const uint32_t kept = std::min(size, m_size);
            m_memory = list.AllocateTransientMemory(size);
            std::copy_n(previous, kept, m_memory.cpuAddress);
            std::fill(m_memory.cpuAddress + kept, m_memory.cpuAddress + size, std::byte{0});
        }
        if (const auto offset = m_signature->StaticSamplerOffset()) {
            const uint64_t table = m_signature->StaticSamplerTableAddress();
            std::memcpy(m_memory.cpuAddress + *offset, &table, sizeof table);
        }
        m_size = size;
        m_used = false;
    }

    // Where those bytes of a parameter lie in the block. Nothing unless the signature has them.
    std::optional<uint32_t> Locate(UINT parameter, uint64_t offset, uint64_t size) const {
        const ABLayoutEntry* entry = m_signature ? m_signature->Parameter(parameter) : nullptr;
        if (!entry || offset + size > entry->size || entry->offset + offset + size > m_size) [[unlikely]]
            return std::nullopt;
        return uint32_t(entry->offset + offset);
    }

private:
    const D3D12RootSignature* m_signature = nullptr;
    TransientAllocation m_memory;
    uint32_t m_size = 0;
    bool m_used = true;
};
