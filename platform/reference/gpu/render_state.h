#pragma once

#include "reference/gpu/bindings.h"
#include "reference/gpu/pipelines.h"
#include "zirel/commands4.h"

namespace reference::gpu {

// What a render encoder has set, but for its bindings.
struct RenderState {
    Ref<RenderPipeline> pipeline;
    Ref<DepthStencilState> depthStencil;
    ZRLCullMode cullMode{};
    ZRLTriangleFillMode fillMode{};
    ZRLWinding frontFace{};
    ZRLDepthClipMode depthClipMode{};
    float depthBias = 0, depthSlopeScale = 0, depthBiasClamp = 0;
    float minDepthBound = 0, maxDepthBound = 1;
    uint32_t frontStencilReference = 0, backStencilReference = 0;
    Float4 blendColor{};
    std::vector<ZRLViewport> viewports; // none: the whole target
    std::vector<ZRLScissorRect> scissors;
    ZRLLogicalToPhysicalColorAttachmentMap colorMap;
    ThreadgroupLengths objectThreadgroupLengths;

    // The attachment that a colour output of the pipeline goes to. It may be none of the pass's.
    uint32_t PhysicalColor(uint32_t logical) const {
        const bool maps = pipeline->Raster().colorAttachmentMappingState == ZRLColorAttachmentMappingState::Inherited;
        return maps ? colorMap.physicalIndex[logical] : logical;
    }
};

} // namespace reference::gpu
