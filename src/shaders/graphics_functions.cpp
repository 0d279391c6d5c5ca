// Which function of each converted library a graphics pipeline runs, and in which of the GPU's stages.

#include "shaders/graphics_pipeline_state.h"

#include "boundary/log.h"
#include "converter/compiler.h"
#include "core/device.h"
#include "shaders/pipeline_creation.h"
#include "shaders/pipeline_stages_cache.h"
#include "shaders/stage_result.h"

namespace {

// Loads a stage's library and all the functions in it, to be picked by name or by type. The
// constants are applied as the functions are extracted, so they must be complete before this is
// built.
struct StageFunctions {
    StageFunctions(VLMDevice* device, const VLMStageResult& stage, const ZRLFunctionConstantValues& constants = {})
        : library(stage.GetAndRetainLibrary(*device->GetZirelDevice())),
          functions(ExtractDXILFunctions(device, library.Get(), false, &stage.reflection, constants)) {}

    Ref<ZRLFunction> Named(std::string_view name) const { return Find(name, &ZRLFunction::name); }
    Ref<ZRLFunction> OfType(ZRLFunctionType type) const { return Find(type, &ZRLFunction::functionType); }

    // The first match wins, and the result is null when there is none.
    Ref<ZRLFunction> Find(const auto& value, auto property) const {
        const auto found = std::ranges::find(functions, value, property);
        return found != functions.end() ? *found : nullptr;
    }

    // Declared before the functions, as members are initialised in this order and the functions
    // are extracted from the library.
    Ref<ZRLLibrary> library;
    std::vector<Ref<ZRLFunction>> functions;
};

std::string_view DomainPassThroughName(IRTessellatorOutputPrimitive primitive) {
    switch (primitive) {
    case IRTessellatorOutputPrimitive::Point: return kIRDomainPointPassthrough;
    case IRTessellatorOutputPrimitive::Line: return kIRDomainLinePassthrough;
    // Winding makes no difference to the choice of function.
    case IRTessellatorOutputPrimitive::TriangleCW:
    case IRTessellatorOutputPrimitive::TriangleCCW: return kIRDomainTrianglePassthrough;
    default: return {};
    }
}

std::string_view VertexPassThroughName(ZRLPrimitiveTopologyClass topology) {
    switch (topology) {
    case ZRLPrimitiveTopologyClass::Point: return kIRVertexPointPassthrough;
    case ZRLPrimitiveTopologyClass::Line: return kIRVertexLinePassthrough;
    case ZRLPrimitiveTopologyClass::Triangle: return kIRVertexTrianglePassthrough;
    default: return {};
    }
}

} // namespace

// An absent stage counts as success, so one chain serves every kind of pipeline. The emulation
// sizes must be settled first, since they are passed to the functions as constants. After a
// failure some of the functions may already be set.
bool VLMGraphicsPipelineState::LoadFunctions() {
    // The geometry function comes after the domain pass-through, whose place as the mesh function it takes.
    return LoadFirstFunction(m_stages->fragment, m_functions.fragment) && LoadTessellationFunctions() &&
           LoadFirstFunction(m_stages->mesh, m_functions.mesh) &&
           LoadFirstFunction(m_stages->amplification, m_functions.object) && LoadVertexFunctions() &&
           LoadGeometryFunction() && LoadFirstFunction(m_stages->stageIn, m_functions.stageIn) &&
           LoadFirstFunction(m_stages->streamOut, m_functions.streamOut);
}

// Takes the first function in the library and keeps the library with it. The slot is left as it
// was when the stage is absent or its library yields no function.
bool VLMGraphicsPipelineState::LoadFirstFunction(const VLMStageResult* stage, LibraryFunction& slot,
                                                 const ZRLFunctionConstantValues& constants) const {
    if (!stage)
        return true;
    const StageFunctions loaded(m_device, *stage, constants);
    if (loaded.functions.empty())
        return false;
    slot = {loaded.functions.front(), loaded.library};
    return true;
}

bool VLMGraphicsPipelineState::LoadFirstFunction(const VLMStageResult* stage, Ref<ZRLFunction>& slot,
                                                 const ZRLFunctionConstantValues& constants) const {
    // Starts from the slot's present value, so that an absent stage does not clear it. The mesh
    // slot relies on this: it may already hold the domain pass-through when the mesh stage, absent
    // in such a pipeline, is loaded.
    LibraryFunction loaded{.function = slot};
    const bool succeeded = LoadFirstFunction(stage, loaded, constants);
    slot = loaded.function;
    return succeeded;
}

bool VLMGraphicsPipelineState::LoadTessellationFunctions() {
    if (!m_stages->hull || !m_stages->domain)
        return true;

    ZRLFunctionConstantValues constants;
    constants.setConstantValue(int32_t(m_static.vertexOutputSize), kIRVertexOutputSizeConstant);
    // The factor that the sizing settled on, which may be a half or less of what the hull shader
    // declares. A larger one here could produce more vertices than the patch count allows for.
    constants.setConstantValue(m_static.tessellationSizing.factor, kIRMaxTessellationFactorConstant);
    const StageFunctions hull(m_device, *m_stages->hull, constants);
    if (hull.functions.empty())
        return false;
    m_functions.hull = hull.functions[0];
    m_functions.tessellator = hull.functions[1];

    const StageFunctions domain(m_device, *m_stages->domain);
    m_functions.domain = domain.Named(kIRDomainFunction);
    // Stands as the mesh function unless LoadGeometryFunction replaces it.
    m_functions.mesh = domain.Named(DomainPassThroughName(m_static.tessellationSizing.outputPrimitive));
    return !domain.functions.empty();
}

bool VLMGraphicsPipelineState::LoadVertexFunctions() {
    if (!m_stages->vertex)
        return true;
    const StageFunctions vertex(m_device, *m_stages->vertex);
    if (vertex.functions.empty())
        return false;

    const bool forced = VLMDevice::IsForceMeshShadersEnabled();
    // A real vertex stage is used only when nothing needs the mesh path. In all other cases the
    // vertex shader runs as the object function, and m_functions.vertex is not set.
    if (!m_static.tessellation && !m_static.geometryEmulation && !m_static.streamOutput && !forced) {
        m_functions.vertex = {vertex.OfType(ZRLFunctionType::Vertex), vertex.library};
        return true;
    }

    m_functions.object = vertex.OfType(ZRLFunctionType::Object);
    if (!m_functions.object) {
        VLM_ERROR("Failed to create an object function from vertex shader.");
        return false;
    }
    // Stream output with no geometry function needs another function to carry the vertices on, and
    // it is chosen by the pipeline's topology. When mesh shaders are forced it is looked up
    // whatever the other stages are.
    if (forced || (m_static.streamOutput && !m_static.geometryEmulation))
        m_functions.vertexPassThrough = vertex.Named(VertexPassThroughName(m_static.topologyClass));
    return true;
}

bool VLMGraphicsPipelineState::LoadGeometryFunction() {
    if (!m_stages->GeometryNeedsEmulation())
        return true;

    ZRLFunctionConstantValues constants;
    // Set only for a geometry function whose reflection asks for it.
    if (m_stages->geometry->reflection.needsVertexOutputSizeConstant)
        constants.setConstantValue(int32_t(m_static.vertexOutputSize), kIRVertexOutputSizeConstant);
    // Goes into the mesh slot, over any domain pass-through put there earlier.
    return LoadFirstFunction(m_stages->geometry, m_functions.mesh, constants);
}
