#pragma once

// The attachments and visibility results of one render pass.
//
// A tiling GPU loads and stores them around all of the pass's draws. So they count as one access by the fragment
// stage, which every wait of the pass protects and every fence that the pass updates covers.

#include "reference/gpu/execution.h"

namespace reference::gpu {

class Attachment {
public:
    Attachment(const ZRLRenderPassAttachmentDescriptor&, ZRLBlitOption plane, const ZRLClearColor&);

    const TextureView& View() const { return *m_view; }
    const TexelLayout& Layout() const { return m_layout; }
    bool IsValid() const { return m_box && m_depthPlane < m_box->extent[2] && !m_layout.IsCompressed(); }
    const UInt3& Extent() const { return m_box->extent; }

    // Uses at most so many layers.
    void LimitLayers(uint64_t count);

    // Null in a layer that the texture lacks, or in a page that is not mapped.
    std::byte* At(uint32_t x, uint32_t y, uint32_t layer, uint32_t sample) const {
        if (layer >= m_layers)
            return nullptr;
        const uint64_t offset = m_isVolume ? m_box->surface->BlockOffset(0, x, y, m_depthPlane + layer)
                                           : m_box->surface->BlockOffset(m_box->slice + layer, x, y, 0);
        return m_storage.At(offset + sample * m_layout.bytes);
    }
    void NoteWritten() { m_written = true; }

    void Load();
    void Store(Execution&, Accesses&) const;

private:
    Box LayerBox(uint32_t layer) const;
    void Resolve(Execution&, Accesses&) const;
    Texel ResolvePixel(uint32_t x, uint32_t y, uint32_t layer) const;

    const std::shared_ptr<const TextureView> m_view, m_resolveView;
    const Allocation& m_storage;
    const ZRLBlitOption m_plane;
    const TexelLayout& m_layout;
    const std::optional<Box> m_box;
    const bool m_isVolume;
    const uint32_t m_depthPlane;
    const uint64_t m_resolveLevel, m_resolveSlice;
    const ZRLLoadAction m_loadAction;
    const bool m_resolves;
    const Texel m_clearValue;
    uint32_t m_layers = 0;
    bool m_written = false;
};

class RenderTargets {
public:
    explicit RenderTargets(const ZRLRenderPassDescriptor&);

    void Load(Execution&);
    void Store(Execution&);

    // A query that is selected gets its result when the pass ends, even if nothing is drawn.
    void SelectQuery(Execution&, ZRLVisibilityResultMode, uint64_t offset);
    void CountVisibleSamples(uint32_t count) {
        if (m_query)
            m_query->samples += count;
    }

    std::array<std::optional<Attachment>, kZRLMaxColorAttachments> colors;
    std::optional<Attachment> depth, stencil;
    uint32_t width, height, layers;
    uint32_t sampleCount = 0; // 0 without attachments: the pipeline then says how many
    std::vector<ZRLSamplePosition> samplePositions;

private:
    struct Query {
        uint64_t samples = 0;
        bool isBoolean = false;
    };

    void ForEachAttachment(auto visit);
    void Admit(std::optional<Attachment>&);
    void StoreQueries(Accesses&) const;

    const char* m_flaw = nullptr;
    std::shared_ptr<Allocation> m_visibilityBuffer;
    const bool m_accumulates;
    std::map<uint64_t, Query> m_queries; // by offset
    Query* m_query = nullptr;
};

} // namespace reference::gpu
