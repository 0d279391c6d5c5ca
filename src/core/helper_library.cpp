/*
 * Loads the built-in shader library from the bundle and makes each entry of core/helpers.def into
 * a function and, as its kind asks, a render or compute pipeline. Load finds the functions first
 * and builds the pipelines afterwards, because the quad kinds borrow a vertex function from
 * another slot. Whatever could not be made stays null, and ReportMissing logs it when an accessor
 * is asked for it.
 */
#include "core/helper_library.h"

#include "boundary/log.h"
#include "core/device.h"
#include "os/process.h"
#include "shaders/pipeline_creation.h"

namespace {

enum class PipelineKind {
    Function, // none: its users make their own
    Vertex,   // runs for its writes to memory, with rasterisation off
    Compute,
    IndirectCompute,  // may be dispatched from an indirect command buffer
    DepthQuad,        // a fragment function that exports depth
    DepthStencilQuad, // one that exports both
};

struct HelperInfo {
    const char* name;
    PipelineKind pipeline;
};

// Expanded from the same list as the Helper enum, so a helper's value is its index both here and
// in m_objects.
constexpr HelperInfo kHelpers[] = {
#define VLM_HELPER(name, pipeline) {#name, PipelineKind::pipeline},
#include "core/helpers.def"
#undef VLM_HELPER
};

Ref<ZRLRenderPipelineState> BuildQuadPipeline(VLMDevice& device, ZRLFunction* vertex, ZRLFunction* fragment,
                                              ZRLPixelFormat stencilFormat) {
    ZRLRenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = vertex;
    descriptor.fragmentFunction = fragment;
    descriptor.depthAttachmentPixelFormat = ZRLPixelFormat::Depth32Float_Stencil8;
    descriptor.stencilAttachmentPixelFormat = stencilFormat;
    descriptor.inputPrimitiveTopology = ZRLPrimitiveTopologyClass::Triangle;
    // Without its vertex function the pipeline stays null, even though the helper's own function
    // was found.
    return vertex ? CreateRenderPipelineStateWithDescriptor(&device, descriptor) : nullptr;
}

} // namespace

void VLMHelperLibrary::Load(VLMDevice& device) {
    PKError error;
    const std::string path = PKBundle::pathForResource("default", "zirellib").value_or("");
    m_library = device.GetZirelDevice()->newLibraryWithFile(path, &error);
    // Every slot then stays empty, so the accessors return null.
    if (!m_library) {
        VLM_NOTICE(Error, "Library error: %s", error.description.c_str());
        return;
    }

    for (size_t helper = 0; helper < m_objects.size(); ++helper)
        m_objects[helper].function = m_library->newFunctionWithName(kHelpers[helper].name);
    // This needs a pass of its own: a quad entry may stand in the list before the vertex function
    // that it borrows.
    for (size_t helper = 0; helper < m_objects.size(); ++helper) {
        if (m_objects[helper].function)
            BuildPipeline(device, Helper(helper));
    }
}

void VLMHelperLibrary::BuildPipeline(VLMDevice& device, Helper helper) {
    Objects& objects = m_objects[size_t(helper)];
    ZRLFunction* function = objects.function.Get();
    switch (kHelpers[size_t(helper)].pipeline) {
    case PipelineKind::Function: break;
    case PipelineKind::Vertex: {
        ZRLRenderPipelineDescriptor descriptor;
        descriptor.vertexFunction = function;
        // With rasterisation off no fragment stage runs, so the descriptor names neither a
        // fragment function nor attachment formats.
        descriptor.rasterizationEnabled = false;
        objects.render = CreateRenderPipelineStateWithDescriptor(&device, descriptor);
        break;
    }
    case PipelineKind::Compute: objects.compute = CreateComputePipelineStateWithFunction(&device, function); break;
    case PipelineKind::IndirectCompute:
        objects.compute = device.GetZirelDevice()->newComputePipelineStateWithDescriptor(
            {.computeFunction = function, .supportIndirectCommandBuffers = true});
        break;
    case PipelineKind::DepthQuad:
        objects.render =
            BuildQuadPipeline(device, Slot(Helper::vertPassthrough).function.Get(), function, ZRLPixelFormat::Invalid);
        break;
    case PipelineKind::DepthStencilQuad:
        objects.render = BuildQuadPipeline(device, Slot(Helper::simpleVS).function.Get(), function,
                                           ZRLPixelFormat::Depth32Float_Stencil8);
        break;
    }
}

void VLMHelperLibrary::ReportMissing(Helper helper) const {
    // The exchange lets just one thread log a helper, and only once. Its function and pipelines
    // share the flag.
    if (!Slot(helper).reported.exchange(true))
        VLM_ERROR("The helper %s is not available", kHelpers[size_t(helper)].name);
}
