/*
 * Turns the exports of a raytracing state object into compute pipelines, either one for each
 * ray-generation shader or a single one behind an indirection kernel. CreatePipelines compiles the
 * intersection functions, gathers kernels and linked functions, and builds the pipelines in
 * parallel; each goes through SetPipeline, which makes its function tables under a lock. When all
 * are built, the ray-generation info buffer is written for indirect dispatches to read. An
 * addition works on a copy of the object and either extends its pipelines with binary functions or
 * builds them again. IFConfig decides whether intersection functions are reached through a table
 * or through handles in the shader identifiers.
 */
#include "d3d12/state_objects/raytracing_state_object.h"

#include "boundary/log.h"
#include "core/resource.h"
#include "d3d12/device.h"
#include "os/dispatch.h"
#include "shaders/pipeline_creation.h"

#include <algorithm>

using namespace StateObjectBuilder;

namespace {

constexpr bool functionGroupEnabled = true;

// Lets a shared_ptr manage an object that is counted by a Ref. Nothing is deleted: the last owner
// takes the object out of the residency set and then drops the reference, in that order, since the
// removal needs a live object. The device must outlive each pointer made this way.
template <class T>
struct FTDeleter {
    VLMDevice& device;
    Ref<T> object;

    void operator()(T*) {
        device.RemoveFromResidencySet(object.Get());
        // Dropped by hand because the deleter lives in the control block, which a weak_ptr can
        // keep after the last owner has gone.
        object.Reset();
    }
};

template <class T>
std::shared_ptr<T> Share(VLMDevice& device, const Ref<T>& object, bool needsResidency = true) {
    // A null object gives a null pointer without a deleter, so nothing is removed from the set
    // later.
    if (!object)
        return nullptr;
    if (needsResidency)
        device.AddToResidencySet(object.Get());
    return {object.Get(), FTDeleter<T>{device, object}};
}

// Runs build(0) to build(count - 1) side by side, all to their end, and tells whether each succeeded.
bool BuildAll(size_t count, auto build) {
    // Atomic because the builds run on several threads. It only ever goes from true to false, so
    // their order does not matter, and a count of 0 gives true.
    std::atomic<bool> succeeded = true;
    DispatchQueue::global().apply(count, [&](size_t index) {
        if (!build(index))
            succeeded = false;
    });
    return succeeded;
}

// Dereferences the function, so callers must rule out null first.
bool IsBinary(const Ref<ZRLFunction>& function) {
    return function->options().Has(ZRLFunctionOption::CompileToBinary);
}

// In a fixed order, so that the GPU's own cache finds the pipeline again.
void SortByName(std::vector<Ref<ZRLFunction>>& functions) {
    std::ranges::sort(functions, {}, &ZRLFunction::name);
    functions.erase(std::unique(functions.begin(), functions.end()), functions.end());
}

// Which call site can reach the export's main function. Null for a callable.
const char* GroupOf(const Export& entry) {
    if (entry.AsHitGroup())
        return "closestHit";
    if (entry.IsRayGeneration())
        return "rayGen";
    return entry.IsFunctionOfKind(DXILShaderKind::Miss) ? "miss" : nullptr;
}

} // namespace

D3D12RaytracingStateObject::D3D12RaytracingStateObject(D3D12Device& device, const D3D12_STATE_OBJECT_DESC& desc)
    : D3D12StateObject(device, desc) {
    // Failure is reported through m_constructionResult. Pipelines are attempted only when the base
    // class has accepted the description.
    if (m_constructionResult == S_OK && !CreatePipelines())
        m_constructionResult = E_INVALIDARG;
}

// The copy shares pipelines and tables with its source through shared pointers. When SetPipeline
// later replaces an entry in the copy, the source keeps its own.
D3D12RaytracingStateObject::D3D12RaytracingStateObject(const D3D12RaytracingStateObject& source)
    : VLMUnknown(),
      D3D12StateObject(source),
      m_intersections(source.m_intersections),
      m_rayGens(source.m_rayGens),
      m_rayGenInfoBuffer(source.m_rayGenInfoBuffer),
      m_replacedPipelines(source.m_replacedPipelines) {}

D3D12RaytracingStateObject::~D3D12RaytracingStateObject() = default;

D3D12RaytracingStateObject* D3D12RaytracingStateObject::From(const ID3D12StateObject* pointer) {
    D3D12StateObject* object = ::As<D3D12StateObject>(pointer);
    // State objects of other types pass the cast above as well, so the type must be tested before
    // the static_cast.
    const bool isPipeline = object && object->GetStateObjectType() == D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE;
    return isPipeline ? static_cast<D3D12RaytracingStateObject*>(object) : nullptr;
}

// Works on a copy, so a failed addition leaves this object as it was and the half-changed copy is
// released.
AppRef<D3D12RaytracingStateObject>
D3D12RaytracingStateObject::addToStateObject(const D3D12_STATE_OBJECT_DESC& desc) const {
    if (desc.Type != D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE || !Model()->allowStateObjectAdditions)
        return nullptr;
    auto copy = AppRef<D3D12RaytracingStateObject>::Adopt(new D3D12RaytracingStateObject(*this));
    return copy->addToStateObjectInternal(desc) ? copy : nullptr;
}

bool D3D12RaytracingStateObject::addToStateObjectInternal(const D3D12_STATE_OBJECT_DESC& desc) {
    // `added` collects the functions that are new. The two calls below append their intersection
    // functions to it, so they must run before the test for binaries and before ExtendPipelines.
    std::optional<Functions> added = TakeDescription(desc, true);
    if (!added || !CompileIntersectionFunctions(kTriangles, true, *added) ||
        !CompileIntersectionFunctions(kBoxes, true, *added))
        return false;
    // A ray-generation shader that a pipeline links, rather than calls, cannot be added to the pipelines as they are.
    const bool extends = D3D12Device::AddingBinaryFunctionsToPipelinesEnabled && std::ranges::all_of(*added, IsBinary);
    // The rebuild calls CompileIntersectionFunctions again, but finds the wrapper and the matching
    // single function already there and compiles nothing twice.
    return extends ? ExtendPipelines(*added) : CreatePipelines();
}

// Prepares the function that a pipeline calls for one kind of geometry: a wrapper that serves any
// hit group, or a single combined function when the hit groups all use the same one. Whatever it
// compiles is appended to `newFunctions`, so that an addition can link it.
bool D3D12RaytracingStateObject::CompileIntersectionFunctions(GeometryKind kind, bool compileToBinary,
                                                              Functions& newFunctions) {
    // With any other setting SetPipeline makes no intersection function table, so neither function
    // would be used.
    if (D3D12Device::IFConfig != 0)
        return true;

    const Export* firstGroup = nullptr;
    CompiledFunction first;
    bool allAlike = true;
    for (const auto& [name, entry] : Model()->exports) {
        const CompiledFunction combined = entry->CompiledResults().compiledAnyHitIntersection;
        // The null test must come first: only an export with a combined function is taken to be a
        // hit group, and AsHitGroup is dereferenced without a check.
        if (!combined || entry->AsHitGroup()->IsProcedural() != (kind == kBoxes))
            continue;
        if (!first)
            std::tie(firstGroup, first) = std::pair(entry.get(), combined);
        // Compares the functions rather than the exports, so two hit groups that share one
        // combined function still count as alike.
        allAlike &= FunctionOf(*combined) == FunctionOf(*first);
    }
    if (!first)
        return true;

    IntersectionFunctions& functions = m_intersections[kind];
    // Compiled once and then kept, also by the copies that additions make.
    if (!functions.wrapper) {
        functions.wrapper = CreateIntersectionWrapperFunction(compileToBinary, kind == kBoxes);
        if (!functions.wrapper)
            return false;
        newFunctions.push_back(functions.wrapper);
    }

    // The index also changes when an addition replaces the only hit group.
    if (!allAlike || !D3D12Device::AllowSingleAnyHitOptimisation) {
        // Keeps the wrapper and clears the rest. For instance, when a group with another function
        // joins two that were alike, the single function would be wrong for it.
        functions = {.wrapper = functions.wrapper};
    } else if (functions.singleIndex != first->index) {
        const CompiledFunction single = CreateCombinedAnyHitIntersectionFunction(
            *firstGroup->AsHitGroup(), firstGroup->ResolveAssociations(),
            firstGroup->binaryCompile(compileToBinary, RayGenMode::LinkedIndirection), true);
        if (!single)
            return false;
        functions.single = single->function;
        functions.singleIndex = first->index;
        newFunctions.push_back(functions.single);
    }
    return true;
}

std::vector<D3D12RaytracingStateObject::RayGenKernel> D3D12RaytracingStateObject::GatherKernels() const {
    // Index 0 is the key of the one entry in m_rayGens, whatever ray-generation shaders the
    // exports hold.
    if (!HasOwnPipelines())
        return {{0, OwningDevice().Helpers().Function(Helper::RaygenIndirection)}};

    std::vector<RayGenKernel> kernels;
    for (const auto& [name, entry] : Model()->exports) {
        if (entry->IsRayGeneration()) {
            const CompiledFunction record = entry->CompiledResults().compiledFunction;
            kernels.push_back({record->index, FunctionOf(*record)});
        }
    }
    return kernels;
}

// Collects all that a pipeline may call, split into binary functions and those to be linked in
// full. The result is the same for each pipeline of the object, so it is gathered once.
ZRLLinkedFunctions D3D12RaytracingStateObject::GatherLinkedFunctions() const {
    ZRLLinkedFunctions linked;
    const auto link = [&](const Ref<ZRLFunction>& function) {
        if (function)
            (IsBinary(function) ? linked.binaryFunctions : linked.functions).push_back(function);
    };
    for (const IntersectionFunctions& functions : m_intersections) {
        link(functions.wrapper);
        link(functions.single);
    }

    // A group promises that its members are all that a call site will ever reach.
    const bool usesGroups = functionGroupEnabled && !Model()->allowStateObjectAdditions &&
                            Model()->rayGenMode != RayGenMode::BinaryIndirection;
    for (const auto& [name, entry] : Model()->exports) {
        const Export::Compiled compiled = entry->CompiledResults();
        if (compiled.compiledAnyHitIntersection)
            link(FunctionOf(*compiled.compiledAnyHitIntersection));
        // With own pipelines a ray-generation shader is the kernel itself and is not linked.
        // Behind the indirection it is called like the others.
        if (!compiled.compiledFunction || (entry->IsRayGeneration() && HasOwnPipelines()))
            continue;
        ZRLFunction* const function = FunctionOf(*compiled.compiledFunction);
        link(function);
        if (const char* group = GroupOf(*entry); group && usesGroups)
            linked.groups[group].push_back(function);
    }

    // A group with a binary member is dropped whole. Leaving out only that member would break the
    // promise, as the call site could still reach it.
    std::erase_if(linked.groups, [](const auto& group) { return std::ranges::any_of(group.second, IsBinary); });
    for (auto& [name, members] : linked.groups)
        SortByName(members);
    // The sort also brings repeats together, which SortByName then removes: exports may share a
    // function, which is pushed once for each of them.
    SortByName(linked.functions);
    SortByName(linked.binaryFunctions);
    return linked;
}

ZRLComputePipelineDescriptor D3D12RaytracingStateObject::DescribePipelines() const {
    // The compute function is left for CreatePipelines to set. For a recursion depth of 2, the
    // call stack is 2 deep with own pipelines and 3 with the indirection. Only own pipelines are
    // run from indirect command buffers, so only they ask for that support.
    return {
        .linkedFunctions = GatherLinkedFunctions(),
        .maxTotalThreadsPerThreadgroup = kRayThreadsPerThreadgroup,
        // Behind the indirection the ray-generation shader is a call as well.
        .maxCallStackDepth = uint64_t{MaxTraceRecursionDepth()} + (HasOwnPipelines() ? 0 : 1),
        .threadGroupSizeIsMultipleOfThreadExecutionWidth = true,
        .supportIndirectCommandBuffers = HasOwnPipelines(),
        .supportAddingBinaryFunctions =
            Model()->allowStateObjectAdditions && D3D12Device::AddingBinaryFunctionsToPipelinesEnabled,
    };
}

bool D3D12RaytracingStateObject::CreatePipelines() {
    // Filled but not read here: GatherLinkedFunctions picks the same functions up from
    // m_intersections. That is why they must be compiled before DescribePipelines is called.
    Functions intersectionFunctions;
    if (!CompileIntersectionFunctions(kTriangles, false, intersectionFunctions) ||
        !CompileIntersectionFunctions(kBoxes, false, intersectionFunctions))
        return false;

    const std::vector<RayGenKernel> kernels = GatherKernels();
    const ZRLComputePipelineDescriptor common = DescribePipelines();
    const auto build = [&](size_t i) {
        // Each build changes its own copy, since the others read `common` at the same time.
        ZRLComputePipelineDescriptor descriptor = common;
        descriptor.computeFunction = kernels[i].function;
        PKError error;
        Ref<ZRLComputePipelineState> pipeline =
            CreateComputePipelineStateWithDescriptor(&OwningDevice(), descriptor, {}, &error);
        if (pipeline && !error)
            return SetPipeline(kernels[i].index, std::move(pipeline));
        logging::Error({"CreatePipelines", __LINE__}, "Cannot create pipeline state with error: %s",
                       error.description.c_str());
        return false;
    };
    // The info buffer reads each entry of m_rayGens, so it waits until all builds have ended well.
    return BuildAll(kernels.size(), build) && CreateRayGenInfoBuffer();
}

bool D3D12RaytracingStateObject::ExtendPipelines(const Functions& binaryFunctions) {
    // A snapshot, because SetPipeline changes m_rayGens while other builds are still running. The
    // copies also keep the old pipelines alive until they have been extended.
    const std::vector<std::pair<uint32_t, RTRayGen>> current(m_rayGens.begin(), m_rayGens.end());
    const auto extend = [&](size_t i) {
        const auto& [index, rayGen] = current[i];
        PKError error;
        Ref<ZRLComputePipelineState> pipeline =
            rayGen.pipeline->newComputePipelineStateWithAdditionalBinaryFunctions(binaryFunctions, &error);
        if (pipeline && !error)
            return SetPipeline(index, std::move(pipeline));
        logging::Error({"ExtendPipelines", __LINE__}, "Cannot create pipeline state with additional functions: %s",
                       error.description.c_str());
        return false;
    };
    return BuildAll(current.size(), extend) && CreateRayGenInfoBuffer();
}

// Stores a finished pipeline under its ray-generation index and makes the tables that belong to
// it. The parallel builds call this, so the lock covers the map, the ray query flag and the
// exports' shader identifiers.
bool D3D12RaytracingStateObject::SetPipeline(uint32_t index, Ref<ZRLComputePipelineState> pipeline) {
    D3D12Device& device = OwningDevice();
    std::scoped_lock lock(m_pipelineLock);
    RTRayGen& rayGen = m_rayGens[index];
    // Shader identifiers may hold handles taken from the old pipeline, and
    // UpdateIntersectionShaderHandles does not renew them. The old pipeline is therefore kept for
    // as long as this object or a copy exists.
    if (rayGen.pipeline && D3D12Device::IFConfig != 0)
        m_replacedPipelines.push_back(rayGen.pipeline);
    rayGen.pipeline = Share(device, pipeline, device.isJRLEnabled());

    if (D3D12Device::IFConfig == 0)
        return CreateFunctionTable(rayGen) && CreateIntersectionFunctionTable(rayGen);
    UpdateIntersectionShaderHandles(rayGen);
    return CreateFunctionTable(rayGen);
}

bool D3D12RaytracingStateObject::CreateFunctionTable(RTRayGen& rayGen) {
    std::vector<CompiledFunction> visible;
    uint32_t largestIndex = 0;
    for (const auto& [name, entry] : Model()->exports) {
        const Export::Compiled compiled = entry->CompiledResults();
        for (const CompiledFunction& record : {compiled.compiledFunction, compiled.compiledAnyHitIntersection}) {
            if (!record)
                continue;
            // Gathered from all exports, including those that do not go into the table, and never
            // cleared.
            m_usesRayQuery |= record->reflection.usesRayQuery;
            if (record->function->functionType() == ZRLFunctionType::Visible) {
                visible.push_back(record);
                largestIndex = std::max(largestIndex, record->index);
            }
        }
    }

    // Sized by the largest index, since the indices may have gaps: 1, 4 and 9 need 10 slots. With
    // no visible function there is still one slot.
    const Ref<ZRLVisibleFunctionTable> table =
        rayGen.pipeline->newVisibleFunctionTableWithDescriptor({.functionCount = uint64_t{largestIndex} + 1});
    if (!table)
        return false;
    // A function handle belongs to the pipeline it came from, which is why each pipeline has to
    // have a table of its own.
    for (const CompiledFunction& record : visible)
        table->setFunction(rayGen.pipeline->functionHandleWithFunction(*FunctionOf(*record)).Get(), record->index);
    rayGen.visibleFunctionTable = Share(OwningDevice(), table);
    return true;
}

// One slot for each kind of geometry. The single function goes in before the wrapper if there is
// one; with neither, triangles get the built-in opaque test and the box slot stays empty.
bool D3D12RaytracingStateObject::CreateIntersectionFunctionTable(RTRayGen& rayGen) {
    const Ref<ZRLIntersectionFunctionTable> table =
        rayGen.pipeline->newIntersectionFunctionTableWithDescriptor({.functionCount = kGeometryKindCount});
    if (!table)
        return false;
    for (const GeometryKind kind : {kTriangles, kBoxes}) {
        using enum ZRLIntersectionFunctionSignature;
        const IntersectionFunctions& functions = m_intersections[kind];
        if (const Ref<ZRLFunction>& function = functions.single ? functions.single : functions.wrapper)
            table->setFunction(rayGen.pipeline->functionHandleWithFunction(*function).Get(), kind);
        else if (kind == kTriangles)
            table->setOpaqueTriangleIntersectionFunctionWithSignature(Instancing | TriangleData | WorldSpaceData, kind);
    }
    rayGen.intersectionFunctionTable = Share(OwningDevice(), table);
    return true;
}

// What other state objects share with this one has its handle already.
void D3D12RaytracingStateObject::UpdateIntersectionShaderHandles(const RTRayGen& rayGen) {
    for (const auto& [name, entry] : Model()->exports) {
        entry->UpdateCompiledResults([&](Export::Compiled& compiled) {
            const CompiledFunction& combined = compiled.compiledAnyHitIntersection;
            // An identifier that already has a handle is left alone, so handles given out earlier
            // stay the same after an addition.
            if (!combined || compiled.shaderIdentifier->intersectionFunction != 0)
                return;
            // Zero means that no handle has been found yet. Exports that share the record find it
            // filled in after the first, and if this pipeline has no handle for the function, a
            // later call tries again.
            if (combined->index == 0) {
                if (const auto handle = rayGen.pipeline->functionHandleWithFunction(*FunctionOf(*combined)))
                    combined->index = static_cast<uint32_t>(handle->gpuResourceID());
            }
            compiled.shaderIdentifier->intersectionFunction = combined->index;
        });
    }
}

bool D3D12RaytracingStateObject::CreateRayGenInfoBuffer() {
    // The indirection has no use for the buffer, as its pipeline and tables are known to the CPU.
    // RayGenInfoAddress then returns 0.
    if (!HasOwnPipelines() || m_rayGens.empty())
        return true;
    m_rayGenInfoBuffer = OwningDevice().CreateInternalBuffer(m_rayGens.size() * sizeof(RayGenerationInfo), false);
    if (!m_rayGenInfoBuffer)
        return false;
    auto* info = static_cast<RayGenerationInfo*>(m_rayGenInfoBuffer->GetCurrentEntry().contents);
    // Entries are packed without gaps, so each carries its index: shaders with indices 2 and 7
    // fill just two entries. WriteIndirect passes the number of entries along with the address.
    for (const auto& [index, rayGen] : m_rayGens) {
        *info++ = {.index = index,
                   .pipeline = rayGen.pipeline->gpuResourceID(),
                   .visibleFunctionTable = rayGen.visibleFunctionTable->gpuResourceID(),
                   .intersectionFunctionTable = rayGen.IntersectionFunctionTableID()};
    }
    return true;
}

ZRLGPUAddress D3D12RaytracingStateObject::RayGenInfoAddress() const {
    return m_rayGenInfoBuffer ? m_rayGenInfoBuffer->GetCurrentEntry().gpuAddress : 0;
}
