/*
 * Turns a replay plan's decisions into calls on the platform's encoders. A derived Begin opens a
 * platform encoder if the planned encoder starts one and otherwise goes on in the one already
 * held, and then the base Begin encodes the waits. End updates the fences, adds the plan's
 * trailing barrier after the last encoder, and closes the platform encoder only where the plan
 * ends a group. The members of a group must therefore begin and end in the plan's order, since
 * they share the held platform encoder and the state left in it.
 */
#include "Submodules/JRL/runtime/jrl_replay_encoders.h"

namespace jrl {
namespace {

constexpr auto kVisibility = ZRL4VisibilityOption::Device;

// An attachment without a texture leaves its descriptor untouched. StartPass relies on that,
// because it resets the attachments after each use and so an absent one stays at its default.
void Describe(ZRLRenderPassAttachmentDescriptor& descriptor, const JROAttachment& attachment) {
    if (!attachment.texture)
        return;
    descriptor.texture = attachment.texture;
    descriptor.depthPlane = attachment.depthPlane;
    descriptor.loadAction = attachment.loadAction;
    // Memoryless textures have no backing memory to store to. Everything else is stored, since the
    // plan does not tell here whether a later pass loads it.
    descriptor.storeAction = attachment.texture->storageMode() == ZRLStorageMode::Memoryless ? ZRLStoreAction::DontCare
                                                                                             : ZRLStoreAction::Store;
}

} // namespace

// The buffer capacity equals the size of m_buffers, so a slot that SetBuffer mirrors also exists
// in the table.
ArgumentTable::ArgumentTable(ZRLDevice& device)
    : m_table(device.newArgumentTableWithDescriptor({.maxBufferBindCount = JRLMaxBufferBindingCount,
                                                     .maxTextureBindCount = kZRLMaxTextureBindings,
                                                     .maxSamplerStateBindCount = kZRLMaxSamplerBindings})) {}

// A pass with mesh pipelines may also hold ordinary vertex draws, so both starting stages are
// named.
ZRLStages ReplayEncoder::FirstStages() const {
    if (m_type != JRLEncoderType::Render)
        return PlatformStages(StagesOf(m_type));
    return m_planned->usesMeshPipelines ? ZRLStage::Vertex | ZRLStage::Object : ZRLStage::Vertex;
}

// Orders the encoder's later commands behind its earlier ones. With mesh pipelines, Vertex and
// Mesh work finishes before Vertex and Object work starts. Without them, a render encoder waits
// from Vertex to Vertex, and other types from all their stages to the same stages.
void ReplayEncoder::InlineBarrier() const {
    const ZRLStages before = FirstStages();
    const ZRLStages after = before.Has(ZRLStage::Object) ? ZRLStage::Vertex | ZRLStage::Mesh : before;
    m_platform->barrierAfterEncoderStages(after, before, kVisibility);
}

void ReplayEncoder::BarrierAfterQueue(JRLStages producers, JRLStages consumers) const {
    if (producers)
        m_platform->barrierAfterQueueStages(PlatformStages(producers), PlatformStages(consumers), kVisibility);
}

void ReplayEncoder::BarrierBeforeQueue(JRLStages producers, JRLStages consumers) const {
    if (producers)
        m_platform->barrierAfterStages(PlatformStages(producers), PlatformStages(consumers), kVisibility);
}

// The derived Begin must have set m_platform by now. The two pointers come first because the fence
// and barrier helpers, and later End, read them.
void ReplayEncoder::Begin(const ReplayPlan& plan, const ReplayPlan::Encoder& planned) {
    m_plan = &plan;
    m_planned = &planned;
    if (planned.barrierToPrevious)
        WaitForEarlierMembers();
    EncodeFences(FenceOperation::Wait);
    BarrierAfterQueue(planned.beforeFirstStage.needed, StagesOf(m_type));
    BarrierAfterQueue(planned.beforeFragment.needed, JRLStage::Fragment);
    // Only the first encoder in the plan's order waits for earlier submissions. End does the
    // counterpart for the last one.
    if (&planned == plan.First())
        BarrierAfterQueue(plan.CrossSubmissionBarrier().producers, plan.CrossSubmissionBarrier().consumers);
}

// A queue barrier does not wait for its own platform encoder, yet later encoders count on it having waited.
void ReplayEncoder::WaitForEarlierMembers() const {
    InlineBarrier();
    JRLStages awaited = m_planned->beforeFirstStage.needed | m_planned->beforeFragment.needed;
    for (StageIndex stage : EachStage(StagesOf(m_type)))
        awaited |= m_planned->record->backwardBarriers[stage].recorded;
    // Only the first stage is passed on, because an earlier member's fragments cannot be awaited
    // inside the same pass. If a render member awaits both its first stage and fragments, the
    // fragment part drops out here.
    BarrierBeforeQueue(awaited & StageAt(FirstStageOf(m_type)), StagesOf(m_type));
}

// Fence updates and the trailing barrier need an open platform encoder, so they precede
// endEncoding. A member that does not end the group leaves m_platform set for the next one.
void ReplayEncoder::End() {
    EncodeFences(FenceOperation::Update);
    if (!m_plan->Next(*m_planned))
        BarrierBeforeQueue(m_plan->TrailingBarrier().producers, m_plan->TrailingBarrier().consumers);
    if (m_planned->endsEncoder) {
        m_platform->endEncoding();
        m_platform.Reset();
    }
}

// A use updates the fence of its own access. A read waits for the write fence, and a write for both.
void ReplayEncoder::EncodeFences(FenceOperation operation) {
    const auto add = [&](JRLSubresourceID id, JRLAccess access, StageIndex stage) {
        const uint32_t fence = JRLContext::FenceIndex(id, access);
        // An empty stage set means that the fence is not listed yet, so each fence enters the list
        // once, however many subresources share it.
        if (!m_fenceStages[fence])
            m_fences.push_back(fence);
        m_fenceStages[fence] |= StageAt(stage);
    };
    for (const auto& [key, tracked] : m_planned->record->tracker) {
        const bool waits = operation == FenceOperation::Wait;
        add(tracked.id, waits ? JRLAccess::Write : key.use.access, key.stage);
        if (waits && key.use.access == JRLAccess::Write)
            add(tracked.id, JRLAccess::Read, key.stage);
    }
    for (uint32_t fence : m_fences) {
        // Taking the stages also empties the entry. The next call depends on this, since a
        // leftover stage would keep its fence off the list.
        const ZRLStages stages = PlatformStages(std::exchange(m_fenceStages[fence], {}));
        if (operation == FenceOperation::Wait)
            m_platform->waitForFence(m_context.Fence(fence), stages);
        else
            m_platform->updateFence(m_context.Fence(fence), stages);
    }
    m_fences.clear();
}

RenderEncoder::RenderEncoder(const JRLContext& context) : ReplayEncoder(context, JRLEncoderType::Render) {
    for (BindPointIndex point = 0; point < kRenderBindPointCount; ++point)
        m_tables.emplace_back(context.Device());
    m_descriptor.visibilityResultType = ZRLVisibilityResultType::Accumulate;
    m_descriptor.visibilityResultBuffer = context.VisibilityBuffer();
}

void RenderEncoder::Begin(ZRL4CommandBuffer& commandBuffer, const ReplayPlan& plan,
                          const ReplayPlan::Encoder& planned) {
    if (planned.startsEncoder)
        StartPass(commandBuffer, plan.AttachmentsOf(planned), planned);
    else
        ContinuePass(planned);
    // Cleared only after ContinuePass has read it. The other way round, a query left active by the
    // previous member would go on counting.
    countsVisibility = false;
    ReplayEncoder::Begin(plan, planned);
}

// The attachments are those of the whole group and may exceed the head's own. Area, samples and
// tile size can come from the head alone, because only passes that agree on them are merged.
void RenderEncoder::StartPass(ZRL4CommandBuffer& commandBuffer, const RenderAttachments& attachments,
                              const ReplayPlan::Encoder& head) {
    for (uint32_t index = 0; index < attachments.colorCount; ++index) {
        Describe(m_descriptor.colorAttachments[index], attachments.colors[index]);
        m_descriptor.colorAttachments[index].clearColor = attachments.colors[index].clearColor;
    }
    Describe(m_descriptor.depthAttachment, attachments.depth);
    m_descriptor.depthAttachment.clearDepth = attachments.depth.clearDepth;
    Describe(m_descriptor.stencilAttachment, attachments.stencil);
    m_descriptor.stencilAttachment.clearStencil = attachments.stencil.clearStencil;

    const JRLBeginRenderRangeCommand& pass = head.Pass();
    m_renderArea = pass.renderArea;
    m_descriptor.renderTargetWidth = pass.renderArea.width;
    m_descriptor.renderTargetHeight = pass.renderArea.height;
    m_descriptor.renderTargetArrayLength = attachments.LayerCount();
    m_descriptor.defaultRasterSampleCount = pass.sampleCount;
    m_descriptor.samplePositions.assign(pass.SamplePositions().begin(), pass.SamplePositions().end());
    m_descriptor.tileWidth = pass.tileSize.width;
    m_descriptor.tileHeight = pass.tileSize.height;
    m_descriptor.supportColorAttachmentMapping = head.supportsColorAttachmentMapping;
    m_platform = commandBuffer.renderCommandEncoderWithDescriptor(m_descriptor);

    // The descriptor outlives the pass, and must keep no texture alive.
    m_descriptor.colorAttachments = {};
    m_descriptor.depthAttachment = {};
    m_descriptor.stencilAttachment = {};
    for (BindPointIndex point = 0; point < kRenderBindPointCount; ++point)
        (*this)->setArgumentTable(m_tables[point].Get(), jrl_library::kBindPointStages[point]);
}

void RenderEncoder::ContinuePass(const ReplayPlan::Encoder& planned) {
    // The head gets no map, as the merged attachments begin with its own colours in their own
    // order.
    if (planned.supportsColorAttachmentMapping)
        (*this)->setColorAttachmentMap({planned.mapping});
    // An encoder is recorded as if it began with no query active.
    if (countsVisibility)
        (*this)->setVisibilityResultMode(ZRLVisibilityResultMode::Disabled, 0);
}

ZRLScissorRect RenderEncoder::Clamp(const ZRLScissorRect& rect) const {
    // Limiting the origin first keeps the subtractions below from wrapping. In an area 100 wide, x
    // 80 with width 50 gives width 20, and x 120 becomes x 100 with width 0.
    const uint64_t x = std::min<uint64_t>(rect.x, m_renderArea.width);
    const uint64_t y = std::min<uint64_t>(rect.y, m_renderArea.height);
    return {x, y, std::min(rect.width, m_renderArea.width - x), std::min(rect.height, m_renderArea.height - y)};
}

void NonRenderEncoder::Begin(ZRL4CommandBuffer& commandBuffer, const ReplayPlan& plan,
                             const ReplayPlan::Encoder& planned) {
    if (planned.startsEncoder)
        m_platform = commandBuffer.computeCommandEncoder();
    ReplayEncoder::Begin(plan, planned);
}

void ComputeEncoder::Begin(ZRL4CommandBuffer& commandBuffer, const ReplayPlan& plan,
                           const ReplayPlan::Encoder& planned) {
    NonRenderEncoder::Begin(commandBuffer, plan, planned);
    // A new platform encoder has no table bound, while a continued one still has this table from
    // its head.
    if (planned.startsEncoder)
        (*this)->setArgumentTable(table.Get());
}

} // namespace jrl
