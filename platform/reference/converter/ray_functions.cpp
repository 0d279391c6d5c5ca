/*
 * Turns ray-tracing shaders into GPU functions and carries out the calls between them. Ray
 * generation starts with a RayState at depth 0, and TraceRay hands the ray to a RaySearch, which
 * visits candidates, runs any-hit and intersection shaders, and finally calls closest-hit or miss
 * through the shader tables. Intersection shaders come back into the running search through
 * ReportHit. Each shader call works on its own RayState, but the payload span in it refers to the
 * caller's bytes, which is how results travel back.
 */
#include "reference/converter/ray_functions.h"

#include "reference/converter/ray_state.h"
#include "reference/kernels/ray_generation.h"
#include "zirel/acceleration_structure_helpers.h"

#include <algorithm>
#include <cstring>

namespace converter {

using reference::LinkedFunction;
using reference::RayCandidate;
using reference::RayVerdict;
using reference::ShaderContext;

namespace {

// What hit groups are converted to, as either kind of function.
struct HitGroupShaders {
    // Null when the group has no shader of that kind, which callers treat as nothing to run.
    const ConvertedShader* Find(DXILShaderKind kind) const {
        const auto found =
            std::ranges::find(combined.shaders, kind, [](auto& shader) { return shader.definition->kind; });
        return found == combined.shaders.end() ? nullptr : &*found;
    }

    CombinedShaders combined;
};

// The Kind base decides how the function can be linked, while the HitGroupShaders base is what
// ShadersOf looks for. Hit groups are thus found the same way whether they were made as
// intersection or as visible functions.
template <class Kind>
struct HitGroupFunction final : Kind, HitGroupShaders {
    explicit HitGroupFunction(const CombinedShaders& combined) : HitGroupShaders{combined} {}
};

// The arguments are kept as the address just behind the identifier and are not copied. A default
// record has no arguments.
struct ShaderRecord {
    ShaderIdentifier identifier;
    ZRLGPUAddress arguments = 0;
};

ShaderRecord LoadRecord(ShaderContext& gpu, ZRLGPUAddress address) {
    return {gpu.Load<ShaderIdentifier>(address), address + sizeof(ShaderIdentifier)};
}

// A table that was not given is full of records without shaders.
ShaderRecord LoadRecord(ShaderContext& gpu, const ShaderTable& table, uint64_t index) {
    if (table.address == 0)
        return {};
    // Only the identifier has to fit, as the local arguments are read later by address. With a
    // stride of 64 and a size of 128, index 2 would start at the end and is reported. A stride of
    // 0 makes all indices share the first record.
    if (index * table.stride + sizeof(ShaderIdentifier) <= table.size)
        return LoadRecord(gpu, table.address + index * table.stride);
    gpu.Fail("Record " + std::to_string(index) + " lies outside its shader table");
    return {};
}

// Binds what belongs to the record, its static samplers and local arguments, so the same shader
// can run with different records.
void Run(ShaderContext& gpu, const ConvertedShader& shader, const ShaderRecord& record, RayState& state) {
    state.localStaticSamplers = record.identifier.staticSamplers;
    Invocation invocation{.gpu = gpu, .shader = shader, .localRootArguments = record.arguments, .rays = &state};
    shader.definition->main.body(invocation);
}

// Takes the state by value, so what the called shader changes in it stays there, apart from the
// bytes behind the payload span.
void CallThroughTable(ShaderContext& gpu, DXILShaderKind kind, const ShaderRecord& record, RayState state) {
    // A record without a function is legitimate and means that no shader is called; the payload
    // stays as it was.
    if (record.identifier.function == 0)
        return;
    const LinkedFunction* entry =
        gpu.TableFunction(state.dispatch.visibleFunctionTable, static_cast<uint32_t>(record.identifier.function));
    const auto* function = entry ? entry->As<ExportedFunction>() : nullptr;
    // The kind is checked because closest-hit, miss and callable functions all sit in one visible
    // function table, so an index alone does not show that the record fits.
    if (function && function->shader->definition->kind == kind)
        Run(gpu, *function->shader, record, state);
    else
        gpu.Fail("A shader record names no shader of its table's kind in the pipeline");
}

// The state refers to the dispatch arguments instead of copying them, so they must outlive the
// launch and all rays traced within it.
void LaunchRay(ShaderContext& gpu, const ConvertedShader& shader, const RayDispatchArguments& dispatch,
               const reference::UInt3& rayIndex) {
    RayState state{dispatch, rayIndex};
    Run(gpu, shader, LoadRecord(gpu, dispatch.description.rayGenerationRecord), state);
}

struct VisibleRayGeneration final : reference::RayGenerationFunction {
    explicit VisibleRayGeneration(SharedShader shader) : shader(std::move(shader)) {}

    void Launch(ShaderContext& gpu, const RayDispatchArguments& dispatch,
                const reference::UInt3& index) const override {
        LaunchRay(gpu, *shader, dispatch, index);
    }

    SharedShader shader;
};

// Forcing opaque is tested first and wins if both force flags are set.
bool IsOpaque(const RayCandidate& candidate, uint32_t flags) {
    return (flags & RAY_FLAG_FORCE_OPAQUE) || (candidate.opaque && !(flags & RAY_FLAG_FORCE_NON_OPAQUE));
}

// Collects the flags that would remove this candidate, then tests whether the ray has any of them.
// An opaque front-facing triangle with culling enabled collects 0x40, 0x100 and 0x20, so flags of
// 0x10 keep it and 0x20 drops it.
bool IsCulled(const RayCandidate& candidate, uint32_t flags) {
    uint32_t cullers = IsOpaque(candidate, flags) ? RAY_FLAG_CULL_OPAQUE : RAY_FLAG_CULL_NON_OPAQUE;
    cullers |= candidate.isTriangle ? RAY_FLAG_SKIP_TRIANGLES : RAY_FLAG_SKIP_PROCEDURAL_PRIMITIVES;
    if (candidate.isTriangle && !candidate.cullingDisabled)
        cullers |= candidate.frontFacing ? RAY_FLAG_CULL_FRONT_FACING_TRIANGLES : RAY_FLAG_CULL_BACK_FACING_TRIANGLES;
    return flags & cullers;
}

// The barycentrics go to the start of the attributes, where a hit shader reads them; the remaining
// bytes stay zero.
RayHit TriangleHit(const RayCandidate& triangle) {
    RayHit hit{triangle, triangle.distance,
               triangle.frontFacing ? HIT_KIND_TRIANGLE_FRONT_FACE : HIT_KIND_TRIANGLE_BACK_FACE};
    std::memcpy(hit.attributes.data(), triangle.barycentrics.data(), sizeof triangle.barycentrics);
    return hit;
}

// The head of a structure's header. The sizes behind it may be written while rays are traced.
struct StructureHead {
    ZRLResourceID resourceID = 0;
    ZRLGPUAddress instanceContributions = 0;
};
// The head is loaded as one block, so it must end exactly where the sizes begin.
static_assert(sizeof(StructureHead) == offsetof(AccelerationStructureGPUHeader, currentSize));

StructureHead LoadHeader(ShaderContext& gpu, ZRLGPUAddress address) {
    return address ? gpu.Load<StructureHead>(address) : StructureHead{};
}

} // namespace

// One call of TraceRay.
class RaySearch {
public:
    // The new depth is one more than the caller's, so shaders called for this ray see the level
    // they run at. Pipeline flags are merged in once here, and all later tests use the merged
    // value.
    RaySearch(const Invocation& caller, const TraceRequest& request, std::span<std::byte> payload)
        : m_gpu(caller.gpu),
          m_options(caller.shader.options.rays),
          m_header(LoadHeader(m_gpu, request.accelerationStructure)),
          m_flags(request.flags | m_options.pipelineFlags),
          m_state{caller.rays->dispatch, caller.rays->rayIndex, caller.rays->depth + 1, 0, payload, request} {}

    void Trace() {
        const TraceRequest& request = m_state.request;
        m_gpu.TraverseRay(m_header.resourceID, request.ray, [this](const RayCandidate& each) { return Visit(each); });
        // The miss shader sees the ray's maximum distance, and the flag that skips closest-hit
        // does not affect it. The closest hit's record is looked up again, because m_record
        // belongs to the primitive visited last.
        if (!m_closest)
            CallThroughTable(m_gpu, DXILShaderKind::Miss,
                             LoadRecord(m_gpu, m_state.dispatch.description.missShaders, request.missIndex),
                             StateAt({.distance = request.ray.maxDistance}));
        else if (!(m_flags & RAY_FLAG_SKIP_CLOSEST_HIT_SHADER))
            CallThroughTable(m_gpu, DXILShaderKind::ClosestHit, HitGroupOf(m_closest->primitive), StateAt(*m_closest));
    }

    // Of the primitive that is being visited. Tells whether the hit stands.
    bool Offer(const RayHit& hit) {
        // Written as a negated range test so that a NaN distance is refused too. Both ends are
        // inclusive: with a closest hit at 5, a hit at 7 is refused, while another at 5 replaces
        // it.
        if (m_ended || !(hit.distance >= m_state.request.ray.minDistance && hit.distance <= Extent()))
            return false;
        // A fresh copy, whose verdict starts as Accept, so a hit stands unless an any-hit shader
        // says otherwise.
        RayState state = StateAt(hit);
        const ConvertedShader* anyHit = m_shaders ? m_shaders->Find(DXILShaderKind::AnyHit) : nullptr;
        if (anyHit && !IsOpaque(hit.primitive, m_flags))
            Run(m_gpu, *anyHit, m_record, state);
        // Returns before the search's state is touched, so an ignored hit neither shortens the ray
        // nor ends the search.
        if (state.verdict == AnyHitVerdict::Ignore)
            return false;
        m_closest = hit;
        m_ended =
            state.verdict == AnyHitVerdict::AcceptAndEndSearch || (m_flags & RAY_FLAG_ACCEPT_FIRST_HIT_AND_END_SEARCH);
        return true;
    }

private:
    // The far end of what can still be hit; it shrinks with each accepted hit.
    float Extent() const { return m_closest ? m_closest->distance : m_state.request.ray.maxDistance; }

    RayState StateAt(const RayHit& hit) const {
        RayState state = m_state;
        state.hit = hit;
        return state;
    }

    // Handles one candidate from the traversal. The shaders and record are set before a hit is
    // offered, because Offer uses both for the any-hit call.
    RayVerdict Visit(const RayCandidate& candidate) {
        if (IsCulled(candidate, m_flags))
            return {};
        // An opaque triangle needs no shader, so the table lookup is spared. Procedural primitives
        // need it even when opaque, since their intersection shader is what finds the hit.
        m_shaders = candidate.isTriangle && IsOpaque(candidate, m_flags) ? nullptr : FindShaders(candidate);
        if (candidate.isTriangle) {
            Offer(TriangleHit(candidate));
        } else if (const auto* intersection = m_shaders ? m_shaders->Find(DXILShaderKind::Intersection) : nullptr) {
            // The current extent goes in as the hit distance, so that the shader knows how far
            // hits still count. The search pointer is what lets ReportHit reach Offer.
            RayState state = StateAt({candidate, Extent()});
            state.search = this;
            Run(m_gpu, *intersection, m_record, state);
        }
        // Hands back the closest distance so far, even if this candidate added nothing, and
        // whether to stop.
        return {m_closest ? std::optional(m_closest->distance) : std::nullopt, m_ended};
    }

    // For a contribution of 4, a ray offset of 1, a stride of 2 and geometry 3, the record is 4 +
    // 1 + 2 * 3 = 11. The sum is taken in 64 bits so that large values do not wrap round to a
    // valid record.
    ShaderRecord HitGroupOf(const RayCandidate& primitive, uint32_t instanceContribution) {
        const TraceRequest& request = m_state.request;
        return LoadRecord(m_gpu, m_state.dispatch.description.hitGroups,
                          uint64_t{instanceContribution} + request.hitGroupOffset +
                              uint64_t{request.geometryStride} * primitive.geometryIndex);
    }

    // The contributions are an array of 32-bit values with one per instance, so instance 3 reads
    // at byte 12.
    ShaderRecord HitGroupOf(const RayCandidate& primitive) {
        const ZRLGPUAddress contribution = m_header.instanceContributions + primitive.instanceIndex * sizeof(uint32_t);
        return HitGroupOf(primitive, m_gpu.Load<uint32_t>(contribution));
    }

    // Null when the primitive's hit group has neither an any-hit nor an intersection shader.
    const HitGroupShaders* FindShaders(const RayCandidate& candidate) {
        // With handles, the function table offset already counts the geometry index, which
        // HitGroupOf adds again and which is therefore subtracted. Offset 7 for geometry 2 gives
        // contribution 5, and with a stride of 1 and no ray offset that is record 7.
        if (!m_options.intersectsThroughHandles)
            return FindThroughTables(candidate);

        // Traversal then finds the record by itself, from the offsets that the structures were built with.
        m_record = HitGroupOf(candidate, candidate.functionTableOffset - candidate.geometryIndex);
        const uint64_t handle = m_record.identifier.intersectionFunction;
        return handle ? ShadersOf(m_gpu.HandleFunction(handle)) : nullptr;
    }

    // The slot in the intersection function table says how to proceed. An opaque-triangle function
    // means no shader, a wrapper sends the lookup on to the visible function table, and anything
    // else must be the hit group's function itself. An empty slot is a fault for triangles, while
    // a procedural primitive is merely passed over.
    const HitGroupShaders* FindThroughTables(const RayCandidate& candidate) {
        const RayDispatchArguments& dispatch = m_state.dispatch;
        const LinkedFunction* slot =
            m_gpu.TableFunction(dispatch.intersectionFunctionTable, candidate.functionTableOffset);
        if (!slot && candidate.isTriangle)
            m_gpu.Fail("The intersection function table has nothing for triangles");
        if (!slot || slot->As<reference::OpaqueTriangleFunction>())
            return nullptr;

        m_record = HitGroupOf(candidate);
        const auto index = static_cast<uint32_t>(m_record.identifier.intersectionFunction);
        // Index 0 marks a hit group without such shaders, so it must not be looked up as a
        // function.
        if (index == 0)
            return nullptr;
        const auto* wrapper = slot->As<IntersectionWrapperFunction>();
        // The two flags are opposites when wrapper and geometry agree, so equal values mean a
        // mismatch.
        if (wrapper && wrapper->procedural == candidate.isTriangle)
            m_gpu.Fail("The intersection wrapper is for the other kind of geometry");
        return ShadersOf(wrapper ? m_gpu.TableFunction(dispatch.visibleFunctionTable, index) : slot);
    }

    const HitGroupShaders* ShadersOf(const LinkedFunction* function) {
        const auto* shaders = function ? function->As<HitGroupShaders>() : nullptr;
        if (!shaders)
            m_gpu.Fail("A hit group's record names no any-hit or intersection shader of the pipeline");
        return shaders;
    }

    // The members are initialised in this order, which the constructor relies on: the header is
    // loaded through m_gpu, and the flags read m_options.
    ShaderContext& m_gpu;
    const RayOptions& m_options;
    const StructureHead m_header;
    const uint32_t m_flags;
    const RayState m_state;

    std::optional<RayHit> m_closest;
    bool m_ended = false;

    // Of the primitive that is being visited.
    const HitGroupShaders* m_shaders = nullptr;
    // Set together with m_shaders; Offer and Visit pass it along when they run one of those
    // shaders.
    ShaderRecord m_record;
};

// The depth checked is the caller's, before the new ray is counted: 0 in ray generation and 1 in a
// shader called for its ray.
void TraceRay(Invocation& caller, const TraceRequest& request, std::span<std::byte> payload) {
    if (caller.CheckIndex(caller.rays->depth, caller.shader.options.rays.maxRecursionDepth, "recursion level"))
        RaySearch(caller, request, payload).Trace();
}

// The parameter takes the payload's place, and the depth is passed on unchanged because no ray is
// traced.
void CallShader(Invocation& caller, uint32_t index, std::span<std::byte> parameter) {
    const RayState& rays = *caller.rays;
    CallThroughTable(caller.gpu, DXILShaderKind::Callable,
                     LoadRecord(caller.gpu, rays.dispatch.description.callableShaders, index),
                     {rays.dispatch, rays.rayIndex, rays.depth, 0, parameter});
}

// May be called from an intersection shader only, since no other state has a search. The primitive
// comes from the state that Visit prepared.
bool ReportHit(Invocation& caller, float distance, uint32_t kind, std::span<const std::byte> attributes) {
    RayState& rays = *caller.rays;
    if (attributes.size() > caller.shader.options.rays.maxAttributeSize) {
        caller.gpu.Fail("Shader '" + caller.shader.definition->name +
                        "' reports larger attributes than are configured");
        return false;
    }
    RayHit hit{rays.hit.primitive, distance, kind};
    // The attribute array holds 32 bytes, so the configured maximum checked above must not exceed
    // that.
    std::ranges::copy(attributes, hit.attributes.begin());
    if (!rays.search->Offer(hit))
        return false;
    // Shortens the extent that the intersection shader sees, for further reports in the same run.
    // A refused hit leaves it alone.
    rays.hit.distance = distance;
    return true;
}

std::optional<RayHit> TraceRayInline(Invocation& caller, const TraceRequest& request) {
    std::optional<RayHit> closest;
    const auto visit = [&](const RayCandidate& candidate) -> RayVerdict {
        if (IsCulled(candidate, request.flags | RAY_FLAG_SKIP_PROCEDURAL_PRIMITIVES))
            return {};
        // Replaces the previous hit without comparing distances, relying on the traversal to offer
        // nothing beyond the distance returned for the last one.
        closest = TriangleHit(candidate);
        return {candidate.distance, (request.flags & RAY_FLAG_ACCEPT_FIRST_HIT_AND_END_SEARCH) != 0};
    };
    caller.gpu.TraverseRay(LoadHeader(caller.gpu, request.accelerationStructure).resourceID, request.ray, visit);
    return closest;
}

// Ray generation becomes either a kernel, with the grid position as ray index, or a visible
// function that is launched with an index. The other kinds become exported functions that records
// name. All forms share ownership of the shader, so it lives as long as its function.
reference::FunctionDefinition RayFunctionOf(const SharedShader& shader) {
    const std::string& name = shader->entryName;
    if (shader->definition->kind != DXILShaderKind::RayGeneration)
        return {name, std::make_shared<ExportedFunction>(shader)};
    if (shader->options.rays.rayGenerationIsVisible)
        return {name, std::make_shared<VisibleRayGeneration>(shader)};
    return {name, reference::KernelFunction([shader](ShaderContext& gpu, const reference::ThreadInput& thread) {
                LaunchRay(gpu, *shader, gpu.Argument<RayDispatchArguments>(kRayArgumentsIndex), thread.positionInGrid);
            })};
}

// Needs at least one shader in the group; the first one's options settle the form for all.
reference::FunctionDefinition RayFunctionOf(const CombinedShaders& combined) {
    const ConvertedShader& first = combined.shaders.front();
    if (first.options.rays.MakesIntersectionFunctions())
        return {first.entryName, std::make_shared<HitGroupFunction<reference::IntersectionFunction>>(combined)};
    return {first.entryName, std::make_shared<HitGroupFunction<reference::VisibleFunction>>(combined)};
}

} // namespace converter
