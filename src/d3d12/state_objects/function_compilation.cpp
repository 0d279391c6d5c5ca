// How a state object turns its exports into GPU functions and gives each its shader identifier.

#include "boundary/log.h"
#include "core/resource.h"
#include "d3d12/device.h"
#include "d3d12/state_objects/state_object.h"
#include "shaders/pipeline_creation.h"

using namespace StateObjectBuilder;

namespace {

// What the converter must allow for when shaders that are not known yet may call these, or be called by them.
constexpr uint64_t kAnyClosestHitShader = 0x7FFFFFFF, kAnyMissShader = 0x7FFF, kAnyCallableShader = 0x703F;
// With all bits set, no use by an any-hit or intersection shader is ruled out.
constexpr uint64_t kAnyIntersectionShader = ~uint64_t{0};

// A shader that traces rays has to pass on what the shaders that it may reach use of these.
constexpr uint64_t kTracesRays = 0x20, kInheritedThroughRays = 0x7020;

// Being constexpr, these need switches whose values are known at compile time. They are the same
// for every state object, and StageOptions hands them to each compilation.
constexpr IRDebugRTArguments kDebugArguments{
    .feedback = D3D12Device::FeedbackRT,
    .feedin = D3D12Device::FeedinRT,
    .forceOpaqueIntersections = D3D12Device::ForceOpaqueIntersections,
    .enable16BitRayGenDimensions = D3D12Device::Enable16BitRayGenDimensions,
    .enableTraceRay = D3D12Device::EnableTraceRay,
    .skipIntersectionAnyHit = D3D12Device::SkipIntersectionAnyHit,
    .skipClosestHit = D3D12Device::SkipClosestHit,
    .skipMiss = D3D12Device::SkipMiss,
};

// A missing shader gives 0, which changes nothing when the caller combines the results with OR. A
// given export must be a function, since AsFunction is dereferenced unchecked.
RTInfoFromShaders gatherInfoRTShaders(const Export* shader, const ResolvedFunctionAssociations& associations) {
    RTInfoFromShaders info = 0;
    if (shader) {
        const Function& function = *shader->AsFunction();
        // The function refers to its library weakly, so something else, such as the model's list
        // of subobjects, must keep the library alive during the scan.
        const VLMShaderBytecode& library = function.container.lock()->shader;
        // Searches by the name of the function in its library, not by the export name, so a
        // renamed export is still found.
        DXIL2ZIR({library.data, library.size, ShaderBytecodeKind::DXIL}, {})
            .gatherInfoRTShaders(D3D12ToVLMRootSignature(associations.Global()).layout,
                                 D3D12ToVLMRootSignature(associations.Local()).layout, function.name.c_str(), &info);
    }
    return info;
}

// In a shader identifier, 0 takes the place of a function that the export does not have.
uint32_t IndexOf(const std::shared_ptr<D3D12StateObjectCompiledFunction>& record) {
    return record ? record->index : 0;
}

// Follows the record to its local root signature and on to the sampler buffer. The address is 0 as
// soon as one of these links is missing.
ZRLGPUAddress StaticSamplersOf(const std::shared_ptr<D3D12StateObjectCompiledFunction>& record) {
    const D3D12RootSignature* local = record ? record->localRootSignature.Get() : nullptr;
    VLMResource* table = local ? local->StaticSamplerBuffer() : nullptr;
    return table ? table->GetCurrentEntry().gpuAddress : 0;
}

// Both records of a hit group were compiled with the same associations, so either one leads to the
// same local root signature. The combined record serves when the group has no closest-hit shader.
// A miss or callable shader gets 0 for its samplers.
ShaderIdentifier IdentifierOf(const Export& entry, const Export::Compiled& compiled) {
    const auto& main = compiled.compiledFunction;
    const auto& combined = compiled.compiledAnyHitIntersection;
    const bool hasSamplers = entry.AsHitGroup() || entry.IsRayGeneration();
    return {.intersectionFunction = IndexOf(combined),
            .function = IndexOf(main),
            .staticSamplers = hasSamplers ? StaticSamplersOf(main ? main : combined) : 0};
}

} // namespace

// Must run before the compilations, because StageOptions copies m_shared into the options of each
// one.
void D3D12StateObject::FillShaderInformationMasks() {
    IRSharedRTArguments& masks = m_shared;
    // In these cases shaders from outside the export table can take part, so scanning the table
    // would not give the full picture. The widest masks are used instead.
    if (m_model->allowStateObjectAdditions || !m_model->IsRaytracingPipeline() || m_model->includesExistingCollection) {
        masks.closestHitMask = kAnyClosestHitShader;
        masks.missMask = kAnyMissShader;
        masks.callableMask = kAnyCallableShader;
        masks.anyHitMask = kAnyIntersectionShader;
        return;
    }

    // Combines with OR what the shaders of a kind use, so one mask covers every shader of that
    // kind. Ray generation shaders match none of the branches and add nothing.
    for (const auto& [name, entry] : m_model->exports) {
        const Associations associations = entry->ResolveAssociations();
        if (const HitGroup* group = entry->AsHitGroup()) {
            masks.closestHitMask |= gatherInfoRTShaders(group->closestHitExport(), associations);
            masks.anyHitMask |= gatherInfoRTShaders(group->anyHitExport(), associations) |
                                gatherInfoRTShaders(group->intersectionExport(), associations);
        } else if (entry->IsFunctionOfKind(DXILShaderKind::Miss)) {
            masks.missMask |= gatherInfoRTShaders(entry.get(), associations);
        } else if (entry->IsFunctionOfKind(DXILShaderKind::Callable)) {
            masks.callableMask |= gatherInfoRTShaders(entry.get(), associations);
        }
    }
    // Suppose closest-hit has 0x20 and miss has 0x1000. The inherited bits are 0x1020, so
    // closest-hit becomes 0x1020, while miss does not trace rays and stays 0x1000. They are
    // computed once before the loop, so the order of the two masks does not matter.
    const uint64_t inherited = (masks.closestHitMask | masks.missMask | masks.anyHitMask) & kInheritedThroughRays;
    for (uint64_t* mask : {&masks.closestHitMask, &masks.missMask}) {
        if (*mask & kTracesRays)
            *mask |= inherited;
    }
}

// Works on a copy of the shared arguments, so settings for one function do not leak into the next.
RaytracingStageOptions D3D12StateObject::StageOptions(bool procedural, RayGenMode mode) const {
    RaytracingStageOptions options{procedural, m_shared, kDebugArguments};
    // OwnPipelines gives not visible but with tables, LinkedIndirection gives both, and
    // BinaryIndirection gives visible without tables.
    options.shared.rayGenerationIsVisible = mode != RayGenMode::OwnPipelines;
    options.shared.usesFunctionTables = mode != RayGenMode::BinaryIndirection;
    options.shared.intersectionFunctionConfig = D3D12Device::IFConfig;
    options.shared.enableDSA = D3D12Device::EnableDSA;
    return options;
}

// Each name must be a key of the export table, since at() throws on an unknown one. The result
// lists the functions that this object did not have before; the first export that fails ends the
// run with nullopt.
std::optional<D3D12StateObject::Functions>
D3D12StateObject::CompileNewResolvedExports(std::span<const std::string> names, bool compileToBinary) {
    Functions newFunctions;
    for (const std::string& name : names) {
        Export& entry = *m_model->exports.at(name);
        // Resolved here once, so that both functions of a hit group are compiled with the same
        // associations.
        const Associations associations = entry.ResolveAssociations();
        const bool toBinary = entry.binaryCompile(compileToBinary, m_model->rayGenMode);
        const bool succeeded = entry.UpdateCompiledResults([&](Export::Compiled& compiled) {
            // An identifier means that the export is already compiled, perhaps for a collection
            // that shares it. Compilation is then skipped, but its functions are still added to
            // this object below.
            if (!compiled.shaderIdentifier && !CompileExport(entry, associations, toBinary, compiled))
                return false;
            for (const CompiledFunction& record : {compiled.compiledAnyHitIntersection, compiled.compiledFunction}) {
                if (record)
                    addFunction(*record, newFunctions);
            }
            return true;
        });
        if (!succeeded) {
            VLM_ERROR("Export '%s' cannot be compiled", name.c_str());
            return std::nullopt;
        }
    }
    return newFunctions;
}

// All or nothing: an export that a collection shares may be tried again by the next pipeline, with other associations.
bool D3D12StateObject::CompileExport(const Export& entry, const Associations& associations, bool compileToBinary,
                                     Export::Compiled& results) const {
    // Results gather in a local value and reach the caller's at the very end, so a failure halfway
    // leaves the caller's untouched.
    Export::Compiled compiled;
    const HitGroup* group = entry.AsHitGroup();
    // Any-hit and intersection shaders become one function together. A hit group with neither
    // skips this step.
    if (group && (group->anyHitExport() || group->intersectionExport())) {
        compiled.compiledAnyHitIntersection =
            CreateCombinedAnyHitIntersectionFunction(*group, associations, compileToBinary, false);
        if (!compiled.compiledAnyHitIntersection)
            return false;
    }
    // For a hit group this is its closest-hit shader, which may be missing; the block is then
    // skipped and the group still succeeds. Any other export is compiled itself.
    if (const Export* main = group ? group->closestHitExport() : &entry) {
        compiled.compiledFunction =
            CreateFunction(*main, associations, compileToBinary, group && group->IsProcedural());
        if (!compiled.compiledFunction)
            return false;
    }
    // Comes last because it needs the indices of both functions. Its presence is also what marks
    // the export as compiled for CompileNewResolvedExports.
    compiled.shaderIdentifier = std::make_shared<ShaderIdentifier>(IdentifierOf(entry, compiled));
    results = std::move(compiled);
    return true;
}

// The function's name decides: a function that was added before, for instance through another
// export, is not reported as new again.
void D3D12StateObject::addFunction(const D3D12StateObjectCompiledFunction& record, Functions& newFunctions) {
    if (m_functions.try_emplace(record.function->name(), record.function).second)
        newFunctions.push_back(record.function);
}

D3D12StateObject::CompiledFunction D3D12StateObject::CreateFunction(const Export& shader,
                                                                    const Associations& associations,
                                                                    bool compileToBinary, bool procedural) const {
    const RayGenMode mode = m_model->rayGenMode;
    const bool isKernel = shader.IsRayGeneration() && mode == RayGenMode::OwnPipelines;
    // Kernels and table functions are numbered separately. The number is taken before compiling,
    // so a failure leaves a gap: if 8 goes to a shader that fails, the next one gets 9.
    const uint32_t index = ++(isKernel ? s_globalRayGenCounter : s_globalVFTCounter);
    const CompiledFunction record =
        Compile(std::array{shader.AsFunction()}, associations, StageOptions(procedural, mode), compileToBinary);
    if (record)
        record->index = index;
    return record;
}

D3D12StateObject::CompiledFunction
D3D12StateObject::CreateCombinedAnyHitIntersectionFunction(const HitGroup& group, const Associations& associations,
                                                           bool compileToBinary, bool single) const {
    // At least one of the two must exist, which CompileExport checks beforehand, because Compile
    // reads the first element. With both present, any-hit comes first and its library is the one
    // used.
    std::vector<const Function*> shaders;
    for (const Export* shader : {group.anyHitExport(), group.intersectionExport()}) {
        if (shader)
            shaders.push_back(shader->AsFunction());
    }
    // Uses LinkedIndirection whatever mode the model has, so these functions are compiled with
    // function tables and a visible ray generation function.
    RaytracingStageOptions options = StageOptions(group.IsProcedural(), RayGenMode::LinkedIndirection);
    options.shared.singleFunction = single;
    const CompiledFunction record = Compile(shaders, associations, options, compileToBinary);
    // Without this part of the reflection it is unknown which kind of function came out, so the
    // result counts as a failure.
    const auto* intersection = record ? record->reflection.Get<IRIntersectionInfo>() : nullptr;
    if (!intersection)
        return nullptr;

    record->hasAnyHit = group.anyHitExport() != nullptr;
    record->hasIntersection = group.intersectionExport() != nullptr;
    // A function that is not an intersection function takes a number from the same counter as the
    // table functions of CreateFunction. An intersection function in binary form uses the resource
    // ID of its handle instead, and the record keeps that handle. If it is not compiled to binary,
    // the index keeps its initial value.
    if (!intersection->isIntersectionFunction) {
        record->index = ++s_globalVFTCounter;
    } else if (compileToBinary) {
        record->handle = OwningDevice().GetZirelDevice()->functionHandleWithFunction(*record->function);
        if (!record->handle)
            return nullptr;
        record->index = static_cast<uint32_t>(record->handle->gpuResourceID());
    }
    return record;
}

// Shaders that are compiled together all come from the library of the first.
D3D12StateObject::CompiledFunction D3D12StateObject::Compile(std::span<const Function* const> shaders,
                                                             const Associations& associations,
                                                             const RaytracingStageOptions& options,
                                                             bool compileToBinary) const {
    std::vector<std::string> names;
    for (const Function* shader : shaders)
        names.push_back(shader->name);
    // Needs at least one shader and a library that is still alive. A null result is passed on to
    // ExtractFunction, which answers null for it.
    const VLMStageResult* result = OwningDevice().GetCompiler().StageCache().CompileRTFunction(
        shaders.front()->container.lock()->shader, D3D12ToVLMRootSignature(associations.Global()),
        D3D12ToVLMRootSignature(associations.Local()), names, options);
    Ref<ZRLFunction> function = ExtractFunction(result, compileToBinary, result ? &result->reflection : nullptr);
    if (!function)
        return nullptr;
    // The result can be read here because a function exists only if the result did. The local root
    // signature is kept for StaticSamplersOf, which takes the sampler address from it.
    return std::make_shared<D3D12StateObjectCompiledFunction>(
        D3D12StateObjectCompiledFunction{std::move(function), result->reflection, associations.Local()});
}

// The wrapper belongs to no particular shader, so it takes no associations and asks for no
// reflection. The mode of the model has to be chosen before this call.
Ref<ZRLFunction> D3D12StateObject::CreateIntersectionWrapperFunction(bool compileToBinary, bool procedural) const {
    VLMStageCache& cache = OwningDevice().GetCompiler().StageCache();
    return ExtractFunction(cache.CompileIntersectionWrapperFunction(StageOptions(procedural, m_model->rayGenMode)),
                           compileToBinary, nullptr);
}

Ref<ZRLFunction> D3D12StateObject::ExtractFunction(const VLMStageResult* result, bool compileToBinary,
                                                   const IRShaderReflection* reflection) const {
    if (!result)
        return nullptr;
    D3D12Device& device = OwningDevice();
    // Held in a local reference so that the library lives until its functions have been extracted.
    const Ref<ZRLLibrary> library = result->GetAndRetainLibrary(*device.GetZirelDevice());
    const Functions functions = ExtractDXILFunctions(&device, library.Get(), compileToBinary, reflection);
    // Callers expect a single function, so the first one is taken; a library that yields none
    // gives null.
    return functions.empty() ? nullptr : functions.front();
}
