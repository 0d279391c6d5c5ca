#pragma once

// What happens to the samples of a fragment around its shader: the depth and stencil tests, blending and writing.

#include "reference/gpu/render_state.h"
#include "reference/gpu/render_targets.h"

namespace reference::gpu {

struct Fragment {
    uint32_t x, y, layer;
    uint32_t coverage; // one bit for each sample
    bool frontFacing;
    std::array<float, kMaxSamples> depths;
};

void ForEachSample(uint32_t coverage, auto visit) {
    for (; coverage != 0; coverage &= coverage - 1)
        visit(uint32_t(std::countr_zero(coverage)));
}

class OutputMerger {
public:
    OutputMerger(RenderTargets&, const RenderState&);

    // The samples that the shader's output leaves covered.
    uint32_t CoverageOf(const FragmentOutput&) const;

    // Updates depth, stencil and the visibility count, and uncovers the samples that fail.
    void Test(Fragment&, std::optional<uint32_t> stencilReference);

    void Write(const Fragment&, const FragmentOutput&);

private:
    struct ColorOutput {
        uint32_t index;
        const ZRLRenderPipelineColorAttachmentDescriptor* state;
        Attachment* attachment;
    };

    bool TestSample(const Fragment&, uint32_t sample, const ZRLStencilDescriptor&, uint8_t reference);
    void WriteSample(const ColorOutput&, const FragmentOutput&, std::byte* bytes) const;

    RenderTargets& m_targets;
    const RenderState& m_state;
    const ZRLRasterPipelineDescriptor& m_raster;
    const ZRLDepthStencilDescriptor& m_depthStencil;
    const bool m_testsBounds;
    std::vector<ColorOutput> m_colors;
};

} // namespace reference::gpu
