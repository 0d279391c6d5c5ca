/*
 * Records the calls of a render encoder, of either generation, as commands that later draw into
 * shared render targets. Pipeline and raster settings go into a versioned state; a draw takes a
 * snapshot of it together with the bindings of each draw stage, and its command carries both, so
 * later setters leave it alone. The common template does this work and asks the final classes for
 * the bindings, which come from direct slots in the older generation and from argument tables in
 * the newer. Loading the attachments is the first command of a pass and storing them is the last,
 * with the draws between.
 */
#include "reference/gpu/compute.h"
#include "reference/gpu/draws.h"
#include "reference/gpu/encoders.h"

namespace reference::gpu {
namespace {

LoggedAttachment ToLog(const ZRLRenderPassAttachmentDescriptor& attachment) {
    if (!attachment.texture)
        return {};
    return {attachment.texture.Get(), attachment.resolveTexture.Get(), attachment.loadAction, attachment.storeAction};
}

// The first index is 0 because the address in indices is already where the draw begins. The base
// vertex keeps its sign, as it may be negative.
DrawCall IndexedCall(ZRLPrimitiveType primitive, const IndexBuffer& indices, uint64_t count, uint64_t instanceCount,
                     int64_t baseVertex, uint64_t baseInstance) {
    return {primitive,          indices, 0, uint32_t(count), uint32_t(instanceCount), uint32_t(baseInstance),
            int32_t(baseVertex)};
}

// What both generations share. Base is the stack of templates that ends in Encoder, and supplies
// m_pass; the derived class supplies CurrentBindings.
template <class Base>
class RenderCommands : public Base {
public:
    using Base::drawPrimitives;
    using Base::executeCommandsInBuffer;

    static constexpr bool kNewerGeneration = std::derived_from<Base, ZRL4RenderCommandEncoder>;

    RenderCommands(std::shared_ptr<Recording> recording, Generation generation, const ZRLRenderPassDescriptor& pass)
        : Base(PassRecorder(std::move(recording), generation,
                            {GpuEvent::RenderPass, "renderCommandEncoderWithDescriptor"}, "render")),
          m_targets(std::make_shared<RenderTargets>(pass)) {
        // Nothing has been logged since the opening call, so this is its entry.
        if (GpuLogEntry* entry = m_pass.Logged()) {
            std::ranges::transform(pass.colorAttachments, entry->colors.begin(), ToLog);
            entry->depth = ToLog(pass.depthAttachment);
            entry->stencil = ToLog(pass.stencilAttachment);
            entry->size = {m_targets->width, m_targets->height, m_targets->layers};
        }
        // Add itself does not check for execution, so this return is what keeps the load out of a
        // pass that will not run.
        if (!m_pass.Executes())
            return;
        for (const ZRLRenderPassAttachmentDescriptor& color : pass.colorAttachments)
            NameTextures(color);
        NameTextures(pass.depthAttachment);
        NameTextures(pass.stencilAttachment);
        // Called for residency alone; the address is dropped, and a missing buffer is fine.
        m_pass.Name(pass.visibilityResultBuffer.Get(), 0);
        // Must stay the first command, since draws need the loaded contents. It shares the
        // targets, so they outlive the encoder if need be.
        m_pass.Add([targets = m_targets](Execution& execution) { targets->Load(execution); });
    }

    void endEncoding() override {
        // Moves the targets into the final command, so m_targets is null afterwards. Draws after
        // this are refused by Accept before State would copy it, and a repeated end is reported
        // and its command dropped.
        m_pass.End(this->label(), {"the attachments", [targets = std::move(m_targets)](Execution& execution) {
                                       targets->Store(execution);
                                   }});
    }

    void setRenderPipelineState(ZRLRenderPipelineState* pipeline) override {
        m_state.Edit().pipeline = static_cast<RenderPipeline*>(pipeline);
    }
    void setDepthStencilState(ZRLDepthStencilState* state) override {
        m_state.Edit().depthStencil = static_cast<DepthStencilState*>(state);
    }
    void setCullMode(ZRLCullMode mode) override { m_state.Edit().cullMode = mode; }
    void setTriangleFillMode(ZRLTriangleFillMode mode) override { m_state.Edit().fillMode = mode; }
    void setFrontFacingWinding(ZRLWinding winding) override { m_state.Edit().frontFace = winding; }
    void setDepthClipMode(ZRLDepthClipMode mode) override { m_state.Edit().depthClipMode = mode; }
    void setDepthBias(float bias, float slopeScale, float clamp) override {
        RenderState& state = m_state.Edit();
        state.depthBias = bias;
        state.depthSlopeScale = slopeScale;
        state.depthBiasClamp = clamp;
    }
    void setDepthTestMinBound(float minBound, float maxBound) override {
        m_state.Edit().minDepthBound = minBound;
        m_state.Edit().maxDepthBound = maxBound;
    }
    void setViewports(std::span<const ZRLViewport> viewports) override {
        // A count, not an index, is checked here, hence the 1 added: with a limit of 16, 16
        // viewports pass as 16 < 17, and 17 are refused. A refused call keeps the earlier
        // viewports; an empty span clears them.
        if (RequireIndex("setViewports", uint32_t(viewports.size()), kZRLMaxViewports + 1))
            m_state.Edit().viewports.assign(viewports.begin(), viewports.end());
    }
    void setScissorRects(std::span<const ZRLScissorRect> rects) override {
        if (RequireIndex("setScissorRects", uint32_t(rects.size()), kZRLMaxViewports + 1))
            m_state.Edit().scissors.assign(rects.begin(), rects.end());
    }
    void setStencilFrontReferenceValue(uint32_t front, uint32_t back) override {
        m_state.Edit().frontStencilReference = front;
        m_state.Edit().backStencilReference = back;
    }
    void setBlendColorRed(float red, float green, float blue, float alpha) override {
        m_state.Edit().blendColor = {red, green, blue, alpha};
    }
    void setObjectThreadgroupMemoryLength(uint64_t length, uint32_t index) override {
        if (RequireIndex("setObjectThreadgroupMemoryLength", index, kZRLMaxBufferBindings))
            SetGrowing(m_state.Edit().objectThreadgroupLengths, index, length);
    }

    // A command rather than a part of the state, because the query is selected in the targets,
    // which the draws share. Its place among the commands decides which draws it covers. The call
    // is not logged.
    void setVisibilityResultMode(ZRLVisibilityResultMode mode, uint64_t offset) override {
        if (m_pass.AcceptUnlogged("setVisibilityResultMode"))
            m_pass.Add(
                [=, targets = m_targets](Execution& execution) { targets->SelectQuery(execution, mode, offset); });
    }

    void drawPrimitives(ZRLPrimitiveType primitive, uint64_t vertexStart, uint64_t vertexCount, uint64_t instanceCount,
                        uint64_t baseInstance) override {
        RecordDraw("drawPrimitives", DrawCall{primitive,
                                              {},
                                              uint32_t(vertexStart),
                                              uint32_t(vertexCount),
                                              uint32_t(instanceCount),
                                              uint32_t(baseInstance)});
    }

    void drawMeshThreadgroups(ZRLSize threadgroups, ZRLSize objectThreads, ZRLSize meshThreads) override {
        const MeshCall call{ToUInt3(threadgroups), ToUInt3(objectThreads), ToUInt3(meshThreads)};
        if (Accept({.event = GpuEvent::Draw, .call = "drawMeshThreadgroups", .size = threadgroups}))
            m_pass.Add([state = State(), call](Execution& execution) { Draw(execution, state, call); });
    }

    void executeCommandsInBuffer(ZRLIndirectCommandBuffer* buffer, ZRLRange range) override {
        RecordCommands(buffer, range);
    }

protected:
    using Base::m_pass;

    // The index is a position in kDrawStages. Derived classes fill their arrays by IndexOf(stage),
    // so the two orders must agree.
    virtual std::shared_ptr<const Bindings> CurrentBindings(size_t stageIndex) = 0;

    // Takes the note by value to fill in the current pipeline, whose label the log then shows. A
    // null pipeline is let through here; ToEntry leaves its label empty.
    bool Accept(Note note) {
        const ZRLRenderPipelineState* pipeline = m_state->pipeline.Get();
        note.object = note.labelled = pipeline;
        return m_pass.Accept(note);
    }

    // State is called only once the draw is accepted, and at record time, not in the command, so
    // the command sees the settings as they were at the call.
    void RecordDraw(const char* name, const DrawCall& call) {
        if (Accept({.event = GpuEvent::Draw, .call = name, .value = call.count}))
            m_pass.Add([state = State(), call](Execution& execution) { Draw(execution, state, call); });
    }

    // The arguments are read when the command runs, so values that earlier commands wrote to that
    // memory count. Until then call holds only what the arguments do not supply, such as the
    // primitive and the indices. Serves both DrawCall and MeshCall.
    void RecordIndirectDraw(const char* name, const auto& call, ZRLGPUAddress arguments) {
        if (Accept({GpuEvent::Draw, name}))
            m_pass.Add([state = State(), call, arguments](Execution& execution) {
                Draw(execution, state, WithArguments(execution, call, arguments));
            });
    }

    void RecordIndirectMeshDraw(ZRLGPUAddress arguments, ZRLSize objectThreads, ZRLSize meshThreads) {
        RecordIndirectDraw("drawMeshThreadgroupsWithIndirectBuffer",
                           MeshCall{{}, ToUInt3(objectThreads), ToUInt3(meshThreads)}, arguments);
    }

    // The range is either given outright or as the address of one; Resolve settles it while the
    // command runs, so a range written by earlier work is seen.
    void RecordCommands(ZRLIndirectCommandBuffer* buffer, CommandRange range) {
        constexpr const char* kCall = "executeCommandsInBuffer";
        // The null check must come first, because the command's capture dereferences the buffer.
        if (Require(kCall, {buffer}) && Accept({GpuEvent::ExecuteCommands, kCall}))
            m_pass.Add([state = State(), commands = m_pass.Name(*buffer), range](Execution& execution) {
                // The last argument is true for the newer generation without asking; the older one
                // asks DrawsMeshesFromCommandBuffers when the command runs.
                ExecuteDraws(execution, state, *commands, Resolve(execution, Stage::Geometry, range),
                             kNewerGeneration || DrawsMeshesFromCommandBuffers());
            });
    }

    Versioned<RenderState> m_state;

private:
    void NameTextures(const ZRLRenderPassAttachmentDescriptor& attachment) {
        m_pass.Declare(attachment.texture.Get());
        m_pass.Declare(attachment.resolveTexture.Get());
    }

    DrawState State() {
        DrawState state{m_targets, m_state.Snapshot()};
        for (size_t i = 0; i < kDrawStages.size(); ++i)
            state.bindings[i] = CurrentBindings(i);
        return state;
    }

    std::shared_ptr<RenderTargets> m_targets;
};

// Binds resources to each stage directly and names them to the pass, which makes them resident for
// it. The using declarations keep the inherited overloads visible beside those declared here.
class RenderEncoder final : public RenderCommands<Encoder<ZRLRenderCommandEncoder>> {
public:
    using RenderCommands::drawPrimitives;
    using RenderCommands::executeCommandsInBuffer;
    using RenderCommands::RenderCommands;

    void setBuffer(ZRLStage stage, ZRLBuffer* buffer, uint64_t offset, uint32_t index) override {
        if (DirectBindings* bindings = BindingsOf(stage))
            bindings->SetBuffer(m_pass, buffer, offset, index);
    }
    void setBufferOffset(ZRLStage stage, uint64_t offset, uint32_t index) override {
        if (DirectBindings* bindings = BindingsOf(stage))
            bindings->SetBufferOffset(offset, index);
    }
    void setBytes(ZRLStage stage, const void* bytes, uint64_t length, uint32_t index) override {
        if (DirectBindings* bindings = BindingsOf(stage))
            bindings->SetBytes(m_pass, bytes, length, index);
    }
    void setFragmentTexture(ZRLTexture* texture, uint32_t index) override {
        m_bindings[IndexOf(ZRLStage::Fragment)].SetTexture(m_pass, texture, index);
    }

    void drawPrimitives(ZRLPrimitiveType primitive, ZRLBuffer* arguments, uint64_t offset) override {
        RecordIndirectDraw("drawPrimitives", DrawCall{primitive}, m_pass.Name(arguments, offset));
    }
    void drawIndexedPrimitives(ZRLPrimitiveType primitive, uint64_t count, ZRLIndexType type, ZRLBuffer* indices,
                               uint64_t offset, uint64_t instanceCount, int64_t baseVertex,
                               uint64_t baseInstance) override {
        RecordDraw("drawIndexedPrimitives", IndexedCall(primitive, NameIndices(type, indices, offset), count,
                                                        instanceCount, baseVertex, baseInstance));
    }
    void drawIndexedPrimitives(ZRLPrimitiveType primitive, ZRLIndexType type, ZRLBuffer* indices, uint64_t offset,
                               ZRLBuffer* arguments, uint64_t argumentOffset) override {
        RecordIndirectDraw("drawIndexedPrimitives", DrawCall{primitive, NameIndices(type, indices, offset)},
                           m_pass.Name(arguments, argumentOffset));
    }
    void drawMeshThreadgroupsWithIndirectBuffer(ZRLBuffer* arguments, uint64_t offset, ZRLSize objectThreads,
                                                ZRLSize meshThreads) override {
        RecordIndirectMeshDraw(m_pass.Name(arguments, offset), objectThreads, meshThreads);
    }
    void executeCommandsInBuffer(ZRLIndirectCommandBuffer* buffer, ZRLBuffer* range, uint64_t offset) override {
        RecordCommands(buffer, m_pass.Name(range, offset));
    }

    // Passes on the caller's scope, where the newer generation's barriers cover buffers and
    // textures alike.
    void memoryBarrierWithScope(Flags<ZRLBarrierScope> scope, ZRLStages after, ZRLStages before) override {
        m_pass.PassBarrier("memoryBarrierWithScope", after, before, scope);
    }
    void updateFence(ZRLFence* fence, ZRLStages after) override { m_pass.UpdateFence(fence, after); }
    void waitForFence(ZRLFence* fence, ZRLStages before) override { m_pass.WaitForFence(fence, before); }
    // Usage and stages are ignored: the resource becomes resident for the whole pass, even for
    // draws recorded earlier.
    void useResource(ZRLResource* resource, Flags<ZRLResourceUsage>, ZRLStages) override { m_pass.Declare(resource); }
    void useHeap(ZRLHeap* heap, ZRLStages) override { m_pass.Declare(heap); }

private:
    std::shared_ptr<const Bindings> CurrentBindings(size_t stageIndex) override {
        return m_bindings[stageIndex].Snapshot();
    }

    // Null, after a report, for a stage that has no slot in m_bindings, so the setters skip their
    // work.
    DirectBindings* BindingsOf(ZRLStage stage) {
        if (const size_t index = IndexOf(stage); index < m_bindings.size())
            return &m_bindings[index];
        ReportMisuse("a render encoder", "this stage has no bindings");
        return nullptr;
    }

    // The length is what remains after the offset: 1000 bytes from offset 256 leave 744. Capping
    // the offset at the length gives 0 for an offset of 1200 instead of wrapping below zero.
    // Without a buffer, both address and length are 0.
    IndexBuffer NameIndices(ZRLIndexType type, ZRLBuffer* buffer, uint64_t offset) {
        const uint64_t length = buffer ? buffer->length() : 0;
        return {type, m_pass.Name(buffer, offset), length - std::min(offset, length)};
    }

    std::array<DirectBindings, kDrawStages.size()> m_bindings;
};

// Works with GPU addresses, so draws have no buffer to name, and bindings come from an argument
// table for each stage.
class NewerRenderEncoder final : public RenderCommands<NewerBarriers<Encoder<ZRL4RenderCommandEncoder>>> {
public:
    using RenderCommands::drawPrimitives;
    using RenderCommands::executeCommandsInBuffer;
    using RenderCommands::RenderCommands;

    void setArgumentTable(ZRL4ArgumentTable* table, ZRLStages stages) override {
        // Stages that are not mentioned keep their table, and one table may serve several.
        for (const ZRLStage stage : kDrawStages) {
            if (stages.Has(stage))
                m_tables[IndexOf(stage)] = static_cast<ArgumentTable*>(table);
        }
    }
    void setColorAttachmentMap(const ZRLLogicalToPhysicalColorAttachmentMap& map) override {
        m_state.Edit().colorMap = map;
    }

    // These two serve tile functions, of which the interface makes no pipelines.
    void setThreadgroupMemoryLength(uint64_t, uint64_t, uint32_t) override {}
    void dispatchThreadsPerTile(ZRLSize threads) override {
        // Logged like a draw, but the command only reports, when the pass reaches it.
        if (Accept({.event = GpuEvent::Draw, .call = "dispatchThreadsPerTile", .size = threads}))
            m_pass.Add([](Execution& execution) { execution.Report(ReportKind::Misuse, "there is no tile pipeline"); });
    }

    void drawPrimitives(ZRLPrimitiveType primitive, ZRLGPUAddress arguments) override {
        RecordIndirectDraw("drawPrimitives", DrawCall{primitive}, arguments);
    }
    void drawIndexedPrimitives(ZRLPrimitiveType primitive, uint64_t count, ZRLIndexType type, ZRLGPUAddress indices,
                               uint64_t length, uint64_t instanceCount, int64_t baseVertex,
                               uint64_t baseInstance) override {
        RecordDraw("drawIndexedPrimitives",
                   IndexedCall(primitive, {type, indices, length}, count, instanceCount, baseVertex, baseInstance));
    }
    void drawIndexedPrimitives(ZRLPrimitiveType primitive, ZRLIndexType type, ZRLGPUAddress indices, uint64_t length,
                               ZRLGPUAddress arguments) override {
        RecordIndirectDraw("drawIndexedPrimitives", DrawCall{primitive, IndexBuffer{type, indices, length}}, arguments);
    }
    void drawMeshThreadgroupsWithIndirectBuffer(ZRLGPUAddress arguments, ZRLSize objectThreads,
                                                ZRLSize meshThreads) override {
        RecordIndirectMeshDraw(arguments, objectThreads, meshThreads);
    }
    void executeCommandsInBuffer(ZRLIndirectCommandBuffer* buffer, ZRLGPUAddress range) override {
        RecordCommands(buffer, range);
    }

private:
    // Asked anew for each draw, since a table's contents can change between draws without a call
    // on this encoder.
    std::shared_ptr<const Bindings> CurrentBindings(size_t stageIndex) override {
        return ArgumentTable::SnapshotOf(m_tables[stageIndex]);
    }

    std::array<Ref<ArgumentTable>, kDrawStages.size()> m_tables;
};

} // namespace

Ref<ZRLRenderCommandEncoder> OpenRenderPass(std::shared_ptr<Recording> recording, const ZRLRenderPassDescriptor& pass) {
    return MakeRef<RenderEncoder>(std::move(recording), Generation::Older, pass);
}

// With Newer, Name adds nothing to the pass, so the attachments named by the constructor do not
// become resident through it.
Ref<ZRL4RenderCommandEncoder> OpenNewerRenderPass(std::shared_ptr<Recording> recording,
                                                  const ZRL4RenderPassDescriptor& pass) {
    return MakeRef<NewerRenderEncoder>(std::move(recording), Generation::Newer, pass);
}

} // namespace reference::gpu
