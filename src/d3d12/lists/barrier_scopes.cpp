/*
 * Works out which pipeline stages, kinds of access and direction a D3D12 barrier stands for, from
 * the sync, access and layout of enhanced barriers or from legacy resource states. Constant tables
 * hold one flag per row, and the functions join every row whose flag is set. StagesOfSync and
 * Accesses serve both the direct path, which returns a ResourceState, and the JRL path, which
 * returns a JRLBarrierScope. The paths differ on empty results: the direct one widens them to all
 * stages and common access, while the JRL one may return no stages. Legacy states have a table of
 * their own, split by texture and buffer. Nothing is kept between calls.
 */
#include "d3d12/lists/barrier_scopes.h"

#include <algorithm>

namespace {

struct SyncRow {
    UINT sync;
    StageTypes stages;
    // Left unset, the row counts for textures and buffers alike. StagesOfSync ignores this filter
    // when it gets no type, so the direct path, which passes none, takes such rows for any
    // resource.
    std::optional<VLMResourceType> onlyFor; // on the JRL path, and for global barriers
};

constexpr StageTypes kNonPixelStages = StageType::Vertex | StageType::Compute;
constexpr auto kTexture = VLMResourceType::Texture, kBuffer = VLMResourceType::Buffer;

// D3D12_BARRIER_SYNC_ALL is a flag of its own and not the union of the others, so it needs its own
// row. The same goes for the broad shading flags, whose stages overlap those of the narrower rows;
// joining them twice does no harm.
constexpr SyncRow kSyncRows[] = {
    {D3D12_BARRIER_SYNC_ALL, kAllStages},
    {D3D12_BARRIER_SYNC_DRAW, kRenderStages},
    {D3D12_BARRIER_SYNC_INDEX_INPUT, StageType::Vertex, kBuffer},
    {D3D12_BARRIER_SYNC_VERTEX_SHADING, StageType::Vertex},
    {D3D12_BARRIER_SYNC_PIXEL_SHADING, StageType::Fragment},
    {D3D12_BARRIER_SYNC_DEPTH_STENCIL, StageType::Fragment, kTexture},
    {D3D12_BARRIER_SYNC_RENDER_TARGET, StageType::Fragment, kTexture},
    {D3D12_BARRIER_SYNC_COMPUTE_SHADING, StageType::Compute},
    {D3D12_BARRIER_SYNC_RAYTRACING, StageType::Compute | StageType::AccelerationStructure},
    {D3D12_BARRIER_SYNC_COPY, StageType::Blit},
    {D3D12_BARRIER_SYNC_RESOLVE, StageType::Fragment | StageType::Blit, kTexture},
    {D3D12_BARRIER_SYNC_EXECUTE_INDIRECT, kNonPixelStages, kBuffer},
    {D3D12_BARRIER_SYNC_ALL_SHADING, kShaderStages},
    {D3D12_BARRIER_SYNC_NON_PIXEL_SHADING, kNonPixelStages},
    {D3D12_BARRIER_SYNC_CLEAR_UNORDERED_ACCESS_VIEW, kShaderStages},
    {D3D12_BARRIER_SYNC_EMIT_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO, StageType::AccelerationStructure},
    {D3D12_BARRIER_SYNC_BUILD_RAYTRACING_ACCELERATION_STRUCTURE, StageType::AccelerationStructure},
    {D3D12_BARRIER_SYNC_COPY_RAYTRACING_ACCELERATION_STRUCTURE, StageType::AccelerationStructure},
};

struct AccessRow {
    UINT access;
    Flags<ResourceAccess> accesses;
    JRLSemantic semantic;
    // Rows that leave this out are reads. One writing row among those matched is enough to make
    // the whole access a write.
    bool writes = false;
};

constexpr auto kStructureAccess = ResourceAccess::AccelerationStructure | ResourceAccess::Shader;

constexpr AccessRow kAccessRows[] = {
    {D3D12_BARRIER_ACCESS_VERTEX_BUFFER, ResourceAccess::VertexOrConstantBuffer, JRLSemantic::VertexInput},
    {D3D12_BARRIER_ACCESS_CONSTANT_BUFFER, ResourceAccess::VertexOrConstantBuffer, JRLSemantic::Constant},
    {D3D12_BARRIER_ACCESS_INDEX_BUFFER, ResourceAccess::IndexBuffer, JRLSemantic::VertexInput},
    {D3D12_BARRIER_ACCESS_RENDER_TARGET, ResourceAccess::RenderTarget, JRLSemantic::Attachment, true},
    {D3D12_BARRIER_ACCESS_UNORDERED_ACCESS, ResourceAccess::Shader, JRLSemantic::ShaderResource, true},
    {D3D12_BARRIER_ACCESS_DEPTH_STENCIL_WRITE, ResourceAccess::DepthStencil, JRLSemantic::Attachment, true},
    {D3D12_BARRIER_ACCESS_DEPTH_STENCIL_READ, ResourceAccess::DepthStencil, JRLSemantic::Attachment},
    {D3D12_BARRIER_ACCESS_SHADER_RESOURCE, ResourceAccess::Shader, JRLSemantic::ShaderResource},
    {D3D12_BARRIER_ACCESS_STREAM_OUTPUT, ResourceAccess::StreamOutput, JRLSemantic::ShaderResource, true},
    {D3D12_BARRIER_ACCESS_INDIRECT_ARGUMENT, ResourceAccess::IndirectArgument, JRLSemantic::IndirectArgument},
    {D3D12_BARRIER_ACCESS_COPY_DEST, ResourceAccess::Copy, JRLSemantic::Copy, true},
    {D3D12_BARRIER_ACCESS_COPY_SOURCE, ResourceAccess::Copy, JRLSemantic::Copy},
    {D3D12_BARRIER_ACCESS_RESOLVE_DEST, ResourceAccess::Resolve, JRLSemantic::Attachment, true},
    {D3D12_BARRIER_ACCESS_RESOLVE_SOURCE, ResourceAccess::Resolve | ResourceAccess::Shader, JRLSemantic::Attachment},
    {D3D12_BARRIER_ACCESS_RAYTRACING_ACCELERATION_STRUCTURE_READ, kStructureAccess, JRLSemantic::AccelerationStructure},
    {D3D12_BARRIER_ACCESS_RAYTRACING_ACCELERATION_STRUCTURE_WRITE, kStructureAccess, JRLSemantic::AccelerationStructure,
     true},
    {D3D12_BARRIER_ACCESS_SHADING_RATE_SOURCE, ResourceAccess::ShadingRate, JRLSemantic::ShaderResource},
};

// A layout missing from this list counts as a write on the direct path, so leaving out a read-only
// layout costs extra synchronisation, while listing a writable one would hide a write.
constexpr D3D12_BARRIER_LAYOUT kReadOnlyLayouts[] = {
    D3D12_BARRIER_LAYOUT_GENERIC_READ,
    D3D12_BARRIER_LAYOUT_DEPTH_STENCIL_READ,
    D3D12_BARRIER_LAYOUT_SHADER_RESOURCE,
    D3D12_BARRIER_LAYOUT_COPY_SOURCE,
    D3D12_BARRIER_LAYOUT_RESOLVE_SOURCE,
    D3D12_BARRIER_LAYOUT_SHADING_RATE_SOURCE,
    D3D12_BARRIER_LAYOUT_DIRECT_QUEUE_GENERIC_READ,
    D3D12_BARRIER_LAYOUT_DIRECT_QUEUE_SHADER_RESOURCE,
    D3D12_BARRIER_LAYOUT_DIRECT_QUEUE_COPY_SOURCE,
    D3D12_BARRIER_LAYOUT_COMPUTE_QUEUE_GENERIC_READ,
    D3D12_BARRIER_LAYOUT_COMPUTE_QUEUE_SHADER_RESOURCE,
    D3D12_BARRIER_LAYOUT_COMPUTE_QUEUE_COPY_SOURCE,
};

// A state means nothing to a type of resource for which its row has no stages.
struct StateRow {
    UINT state;
    JRLStages textureStages, bufferStages;
    JRLSemantics semantic;
    // Read unless the row says otherwise, so a row for a writable state has to name Write.
    JRLAccess access = JRLAccess::Read;
};

constexpr JRLStages kJROShaders = JRLStage::Render | JRLStage::Compute;
constexpr JRLStages kJRONonPixel = JRLStage::Vertex | JRLStage::Compute;
constexpr JRLStages kJROResolve = JRLStage::Fragment | JRLStage::Blit;
constexpr JRLStages kJROBuilds = JRLStage::AccelerationStructure;

// Each row's state is a single bit, which lets combined states pick up several rows. COMMON is
// zero and could match none, so D3D12ResourceStateToJROBarrierScope deals with it before the
// lookup.
constexpr StateRow kD3D12ResourceStateScopeTable[] = {
    {D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER,
     {},
     kJROShaders,
     JRLSemantic::VertexInput | JRLSemantic::Constant},
    {D3D12_RESOURCE_STATE_INDEX_BUFFER, {}, JRLStage::Vertex | kJROBuilds, JRLSemantic::VertexInput},
    {D3D12_RESOURCE_STATE_RENDER_TARGET, JRLStage::Fragment, {}, JRLSemantic::Attachment, JRLAccess::Write},
    {D3D12_RESOURCE_STATE_UNORDERED_ACCESS, kJROShaders, kJROShaders | kJROBuilds, JRLSemantic::ShaderResource,
     JRLAccess::Write},
    {D3D12_RESOURCE_STATE_DEPTH_WRITE, JRLStage::Fragment, {}, JRLSemantic::Attachment, JRLAccess::Write},
    {D3D12_RESOURCE_STATE_DEPTH_READ, JRLStage::Fragment, {}, JRLSemantic::Attachment},
    {D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE, kJRONonPixel, kJRONonPixel | kJROBuilds,
     JRLSemantic::ShaderResource},
    {D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, JRLStage::Fragment, JRLStage::Fragment, JRLSemantic::ShaderResource},
    {D3D12_RESOURCE_STATE_STREAM_OUT, {}, JRLStage::Vertex, JRLSemantic::ShaderResource, JRLAccess::Write},
    {D3D12_RESOURCE_STATE_INDIRECT_ARGUMENT, {}, kJRONonPixel, JRLSemantic::IndirectArgument},
    {D3D12_RESOURCE_STATE_COPY_DEST, JRLStage::Blit, JRLStage::Blit, JRLSemantic::Copy, JRLAccess::Write},
    {D3D12_RESOURCE_STATE_COPY_SOURCE, JRLStage::Blit, JRLStage::Blit, JRLSemantic::Copy},
    {D3D12_RESOURCE_STATE_RESOLVE_DEST, kJROResolve, {}, JRLSemantic::Attachment | JRLSemantic::Copy, JRLAccess::Write},
    {D3D12_RESOURCE_STATE_RESOLVE_SOURCE, kJROResolve, {}, JRLSemantic::Attachment | JRLSemantic::Copy},
    {D3D12_RESOURCE_STATE_SHADING_RATE_SOURCE, JRLStage::Fragment, {}, JRLSemantic::ShaderResource},
};

// Joins the stages of all the sync flags that apply: COPY with COMPUTE_SHADING gives Blit and
// Compute. INDEX_INPUT gives Vertex for a buffer or with no type, but nothing for a texture. NONE
// gives an empty set, which the callers have to interpret.
StageTypes StagesOfSync(D3D12_BARRIER_SYNC sync, std::optional<VLMResourceType> type) {
    StageTypes stages;
    for (const SyncRow& row : kSyncRows) {
        if ((sync & row.sync) && (!type || !row.onlyFor || type == row.onlyFor))
            stages |= row.stages;
    }
    return stages;
}

// The rows of all the accesses, as one.
struct Accesses {
    // COMMON is zero, so no row can match it and the write has to be set up front. It leaves
    // accesses and semantics empty, and each path puts its own broad value in their place.
    explicit Accesses(D3D12_BARRIER_ACCESS access) : writes(access == D3D12_BARRIER_ACCESS_COMMON) {
        for (const AccessRow& row : kAccessRows) {
            if (access & row.access) {
                accesses |= row.accesses;
                semantics |= row.semantic;
                writes |= row.writes;
            }
        }
    }

    Flags<ResourceAccess> accesses;
    JRLSemantics semantics;
    bool writes;
};

} // namespace

// Reads need both a reading access and a layout from kReadOnlyLayouts. COMPUTE_SHADING with
// SHADER_RESOURCE access is a Compute read in the SHADER_RESOURCE layout, but a write in the
// COMMON layout.
ResourceState resourceStateFromSyncAccessAndLayout(D3D12_BARRIER_SYNC sync, D3D12_BARRIER_ACCESS access,
                                                   std::optional<D3D12_BARRIER_LAYOUT> layout) {
    const StageTypes stages = StagesOfSync(sync, std::nullopt);
    const Accesses use(access);
    const bool writes = use.writes || (layout && std::ranges::count(kReadOnlyLayouts, *layout) == 0);
    // Empty sets widen to everything, so a barrier whose flags match no row still synchronises all
    // stages instead of none.
    return {stages ? stages : kAllStages, use.accesses ? use.accesses : ResourceAccess::Common,
            writes ? AccessDirection::Write : AccessDirection::Read};
}

// Reports a write, since an unknown use may be one. Any type other than Texture gets the buffer
// uses.
ResourceState AnyUseOf(VLMResourceType type) {
    using enum ResourceAccess;
    constexpr auto kTextureUses = Shader | RenderTarget | DepthStencil | Copy | Resolve | ShadingRate;
    constexpr auto kBufferUses = Shader | VertexOrConstantBuffer | IndexBuffer | Copy | IndirectArgument |
                                 StreamOutput | ShadingRate | AccelerationStructure;
    return {kAllStages, type == kTexture ? kTextureUses : kBufferUses, AccessDirection::Write};
}

JRLBarrierScope JROScopeFromSyncAndAccess(std::optional<VLMResourceType> type, D3D12_BARRIER_SYNC sync,
                                          D3D12_BARRIER_ACCESS access) {
    // The stage bits cross from one enum to the other unchanged below, so a stage must have the
    // same bit in both. This compares the full masks.
    static_assert(kAllStages.ToBits() == JRLStages(JRLStage::All).ToBits(), "Both paths number their stages alike");
    // A split half names no stages on its side and yields an empty set, which is not widened to
    // all stages as it is on the direct path.
    const StageTypes stages = sync & D3D12_BARRIER_SYNC_SPLIT ? StageTypes() : StagesOfSync(sync, type);
    const Accesses use(access);
    return {JRLStages::FromBits(stages.ToBits()),
            access == D3D12_BARRIER_ACCESS_COMMON ? JRLSemantic::All : use.semantics,
            use.writes ? JRLAccess::Write : JRLAccess::Read};
}

// Merges the rows of all the set states. DEPTH_READ with PIXEL_SHADER_RESOURCE gives a texture the
// Fragment stage with Attachment and ShaderResource semantics, as a read; a buffer gets only
// ShaderResource, because DEPTH_READ has no buffer stages.
JRLBarrierScope D3D12ResourceStateToJROBarrierScope(VLMResourceType type, D3D12_RESOURCE_STATES states) {
    if (states == D3D12_RESOURCE_STATE_COMMON)
        return {JRLStage::All, JRLSemantic::All, JRLAccess::Write};

    JRLBarrierScope scope;
    for (const StateRow& row : kD3D12ResourceStateScopeTable) {
        const JRLStages stages = type == kTexture ? row.textureStages : row.bufferStages;
        // Rows without stages for this type are skipped whole, or their semantic and access would
        // leak into the scope. The maximum lets a single writing state decide the access, which
        // relies on Write ordering above Read.
        if ((states & row.state) && stages)
            scope = {scope.stages | stages, scope.semantic | row.semantic, std::max(scope.access, row.access)};
    }
    return scope;
}
