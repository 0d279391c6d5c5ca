#pragma once

// Copies between CPU memory and one subresource of a texture in shared storage. The memory is laid out as Direct3D
// has the format, also where the GPU holds it otherwise.

#include "core/format_table.h"
#include "core/resource.h"

struct MemoryLayout {
    uint64_t rowPitch, depthPitch;
};

class TextureTransfer {
public:
    TextureTransfer(VLMDevice&, ZRLTexture&, const VLMResourceDesc&, uint32_t level, uint32_t slice);

    // The level in texels, and that rounded up to whole blocks.
    ZRLSize Extent() const { return m_extent; }
    ZRLSize AlignedExtent() const { return AlignToBlocks(m_extent); }
    ZRLSize AlignToBlocks(ZRLSize) const;

    uint64_t RowBytes() const;
    uint64_t RowCount(uint64_t height) const;
    bool IsInSharedStorage() const { return m_texture.storageMode() == ZRLStorageMode::Shared; }

    // Depth and stencil come interleaved from ReadAll and go so to WriteAll. The GPU does that, and the call waits.
    bool InterleavesDepthAndStencil() const;
    HRESULT ReadAll(void* destination, MemoryLayout, const VLMResource::MapQueue*) const;
    void WriteAll(const void* source, MemoryLayout) const;

    HRESULT Read(const ZRLRegion&, void* destination, MemoryLayout) const;
    HRESULT Write(const ZRLRegion&, const void* source, MemoryLayout) const;

private:
    HRESULT ReadDepthStencil(void* destination, MemoryLayout, const VLMResource::MapQueue*) const;
    void WriteDepthStencil(const void* source, MemoryLayout) const;

    VLMDevice& m_device;
    ZRLTexture& m_texture;
    const DXGI_FORMAT m_format;
    const DXGIInfo& m_info;
    const uint32_t m_level, m_slice;
    const ZRLSize m_extent;
};
