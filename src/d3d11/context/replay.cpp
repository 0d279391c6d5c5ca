// A deferred context's list is never submitted. The immediate context repeats each recorded call on itself.

#include "d3d11/context/deferred_commands.h"
#include "d3d11/context/immediate_context.h"
#include "encoding/encode_table.h"

namespace {

using namespace D3D11;
using Context = D3D11DeviceContext;

// This and the functions below go through the context's ordinary methods, so a replayed call takes
// the same path as one that the program makes directly.
void EncodeDeferredSetShader(Context& context, const DeferredSetShaderCommand& call) {
    context.SetShader(call.stage, call.shader);
}

void EncodeDeferredSetConstantBuffers(Context& context, const DeferredSetConstantBuffersCommand& call) {
    // The record keeps the three values of a slot side by side, while the method wants three
    // parallel arrays, so the slots are bound one at a time. A first slot of 2 with three entries
    // binds slots 2, 3 and 4.
    for (uint32_t slot = call.firstSlot; const ConstantBufferSlot& entry : Elements(call))
        context.SetConstantBuffers(call.stage, slot++, 1, &entry.buffer, &entry.firstConstant, &entry.constantCount);
}

void EncodeDeferredSetShaderResources(Context& context, const DeferredSetShaderResourcesCommand& call) {
    // The views lie in the record as a plain array, the form that the method takes, so one call
    // binds the whole range.
    context.SetShaderResources(call.stage, call.firstSlot, call.count, Elements(call).data());
}

void EncodeDeferredSetSamplers(Context& context, const DeferredSetSamplersCommand& call) {
    context.SetSamplers(call.stage, call.firstSlot, call.count, Elements(call).data());
}

void EncodeDeferredCSSetUnorderedAccessViews(Context& context, const DeferredCSSetUnorderedAccessViewsCommand& call) {
    // Each slot passes its own initial count. In Direct3D a count of -1 keeps the hidden counter
    // of the view as it is.
    for (uint32_t slot = call.firstSlot; const UnorderedAccessSlot& entry : Elements(call))
        context.CSSetUnorderedAccessViews(slot++, 1, &entry.view, &entry.initialCount);
}

void EncodeDeferredOMSetUnorderedAccessViews(Context& context, const DeferredOMSetUnorderedAccessViewsCommand& call) {
    // The keep value makes the null arguments mean that the targets stay, not that they are
    // unbound. Render targets set by an earlier record therefore survive this one.
    for (uint32_t slot = call.firstSlot; const UnorderedAccessSlot& entry : Elements(call))
        context.OMSetRenderTargetsAndUnorderedAccessViews(D3D11_KEEP_RENDER_TARGETS_AND_DEPTH_STENCIL, nullptr, nullptr,
                                                          slot++, 1, &entry.view, &entry.initialCount);
}

void EncodeDeferredIASetVertexBuffers(Context& context, const DeferredIASetVertexBuffersCommand& call) {
    // Buffer, stride and offset are stored together for a slot, so this too goes slot by slot.
    for (uint32_t slot = call.firstSlot; const VertexBufferSlot& entry : Elements(call))
        context.IASetVertexBuffers(slot++, 1, &entry.buffer, &entry.stride, &entry.offset);
}

void EncodeDeferredIASetInputLayout(Context& context, const DeferredIASetInputLayoutCommand& call) {
    context.IASetInputLayout(call.layout);
}

void EncodeDeferredIASetIndexBuffer(Context& context, const DeferredIASetIndexBufferCommand& call) {
    context.IASetIndexBuffer(call.buffer, call.format, call.offset);
}

void EncodeDeferredIASetPrimitiveTopology(Context& context, const DeferredIASetPrimitiveTopologyCommand& call) {
    context.IASetPrimitiveTopology(call.topology);
}

void EncodeDeferredRSSetState(Context& context, const DeferredRSSetStateCommand& call) {
    context.RSSetState(call.state);
}

void EncodeDeferredRSSetViewports(Context& context, const DeferredRSSetViewportsCommand& call) {
    context.RSSetViewports(call.count, Elements(call).data());
}

void EncodeDeferredRSSetScissorRects(Context& context, const DeferredRSSetScissorRectsCommand& call) {
    context.RSSetScissorRects(call.count, Elements(call).data());
}

void EncodeDeferredOMSetRenderTargets(Context& context, const DeferredOMSetRenderTargetsCommand& call) {
    // A count of 0 with no depth-stencil view replays the usual way to unbind the targets.
    context.OMSetRenderTargets(call.count, Elements(call).data(), call.depthStencil);
}

void EncodeDeferredOMSetBlendState(Context& context, const DeferredOMSetBlendStateCommand& call) {
    // The blend factor lives in the record itself, so the pointer stays good for the length of the
    // call.
    context.OMSetBlendState(call.state, call.factor.data(), call.sampleMask);
}

void EncodeDeferredOMSetDepthStencilState(Context& context, const DeferredOMSetDepthStencilStateCommand& call) {
    context.OMSetDepthStencilState(call.state, call.stencilReference);
}

void EncodeDeferredOMSetDepthBounds(Context& context, const DeferredOMSetDepthBoundsCommand& call) {
    // The range takes effect only while a depth-stencil state is bound, as PushDepthStencilState
    // turns the test off without one.
    context.SetDepthBoundsTest(call.enable, call.minimum, call.maximum);
}

void EncodeDeferredSOSetTargets(Context& context, const DeferredSOSetTargetsCommand& call) {
    // Direct3D reads an offset of -1 as a request to append after the data streamed out before, so
    // offsets must be passed on unchanged.
    context.SOSetTargets(call.count, call.buffers.data(), call.offsets.data());
}

void EncodeDeferredSetPredication(Context& context, const DeferredSetPredicationCommand& call) {
    // If the predicate ended earlier in this same list, EncodeDeferredEnd has already stamped it
    // with the current submission, unless the list was submitted in between, and SetPredication
    // adds its barrier from that stamp.
    context.SetPredication(call.predicate, call.value);
}

void EncodeDeferredBeginUAVOverlap(Context& context, const DeferredBeginUAVOverlapCommand&) {
    context.BeginUAVOverlap();
}

void EncodeDeferredEndUAVOverlap(Context& context, const DeferredEndUAVOverlapCommand&) {
    context.EndUAVOverlap();
}

void EncodeDeferredDrawInstanced(Context& context, const DeferredDrawInstancedCommand& call) {
    context.DrawInstanced(call.vertexCount, call.instanceCount, call.startVertex, call.startInstance);
}

void EncodeDeferredDrawIndexedInstanced(Context& context, const DeferredDrawIndexedInstancedCommand& call) {
    context.DrawIndexedInstanced(call.indexCount, call.instanceCount, call.startIndex, call.baseVertex,
                                 call.startInstance);
}

void EncodeDeferredDispatch(Context& context, const DeferredDispatchCommand& call) {
    context.Dispatch(call.x, call.y, call.z);
}

void EncodeDeferredDrawInstancedIndirect(Context& context, const DeferredDrawInstancedIndirectCommand& call) {
    // The GPU takes the draw arguments from the buffer when it runs the draw, so what earlier
    // records wrote into that buffer counts, not what it held during recording.
    context.DrawInstancedIndirect(call.arguments, call.offset);
}

void EncodeDeferredDrawIndexedInstancedIndirect(Context& context,
                                                const DeferredDrawIndexedInstancedIndirectCommand& call) {
    context.DrawIndexedInstancedIndirect(call.arguments, call.offset);
}

void EncodeDeferredDispatchIndirect(Context& context, const DeferredDispatchIndirectCommand& call) {
    context.DispatchIndirect(call.arguments, call.offset);
}

void EncodeDeferredClearRenderTargetView(Context& context, const DeferredClearRenderTargetViewCommand& call) {
    context.ClearRenderTargetView(call.view, call.values.data());
}

void EncodeDeferredClearDepthStencilView(Context& context, const DeferredClearDepthStencilViewCommand& call) {
    context.ClearDepthStencilView(call.view, call.flags, call.depth, call.stencil);
}

void EncodeDeferredClearUnorderedAccessViewUint(Context& context,
                                                const DeferredClearUnorderedAccessViewUintCommand& call) {
    context.ClearUnorderedAccessViewUint(call.view, call.values.data());
}

void EncodeDeferredClearUnorderedAccessViewFloat(Context& context,
                                                 const DeferredClearUnorderedAccessViewFloatCommand& call) {
    context.ClearUnorderedAccessViewFloat(call.view, call.values.data());
}

// The data has in it what later no-overwrite maps in the list wrote.
void EncodeDeferredMap(Context& context, const DeferredMapCommand& call) {
    // Starts zeroed, so pData is null unless Map fills it in. If the map fails, the copy is left
    // out and the replay goes on with the next record.
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Discarding gives the resource fresh contents on each replay, so running a list twice does
    // not write over data that the GPU still reads for the first run. The old contents are lost,
    // so the record has to supply whatever later draws read.
    if (SUCCEEDED(context.Map(call.resource, call.subresource, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) && mapped.pData)
        CopyToMapping(mapped, call.Data(), call.footprint);
}

void EncodeDeferredUnmap(Context& context, const DeferredUnmapCommand& call) {
    // EncodeDeferredMap leaves the mapping open, and this record closes it at the place where the
    // program did.
    context.Unmap(call.resource, call.subresource);
}

void EncodeDeferredUpdateSubresource(Context& context, const DeferredUpdateSubresourceCommand& call) {
    // The bytes follow the command in the record, so the pitches must describe that copy: with a
    // row pitch of 256, the fourth row starts at byte 768. A null box means the whole subresource
    // in Direct3D, so a call recorded without a box has to pass null here.
    context.UpdateSubresource1(call.resource, call.subresource, call.box.Get(), Elements(call).data(), call.rowPitch,
                               call.depthPitch, call.copyFlags);
}

void EncodeDeferredCopySubresourceRegion(Context& context, const DeferredCopySubresourceRegionCommand& call) {
    // The source is read as the earlier records left it, so copies must keep their place among the
    // draws and updates.
    context.CopySubresourceRegion(call.destination, call.destinationSubresource, call.x, call.y, call.z, call.source,
                                  call.sourceSubresource, call.box.Get());
}

void EncodeDeferredCopyResource(Context& context, const DeferredCopyResourceCommand& call) {
    context.CopyResource(call.destination, call.source);
}

void EncodeDeferredCopyStructureCount(Context& context, const DeferredCopyStructureCountCommand& call) {
    // Copies the hidden counter as it stands at this point of the replay, since its value is not
    // known while the list is recorded.
    context.CopyStructureCount(call.destination, call.offset, call.view);
}

void EncodeDeferredGenerateMips(Context& context, const DeferredGenerateMipsCommand& call) {
    context.GenerateMips(call.view);
}

void EncodeDeferredResolveSubresource(Context& context, const DeferredResolveSubresourceCommand& call) {
    context.ResolveSubresource(call.destination, call.destinationSubresource, call.source, call.sourceSubresource,
                               call.format);
}

void EncodeDeferredBegin(Context& context, const DeferredBeginCommand& call) {
    // The query is stamped here, during the replay, with the submission that the immediate context
    // is building. Recording alone gives it no place that GetData could wait for.
    context.Begin(call.query);
}

void EncodeDeferredEnd(Context& context, const DeferredEndCommand& call) {
    context.End(call.query);
}

void EncodeDeferredSignal(Context& context, const DeferredSignalCommand& call) {
    // Has to stay in stream order, or the fence could reach its value before the work recorded
    // ahead of it is done.
    context.Signal(call.fence, call.value);
}

void EncodeDeferredWait(Context& context, const DeferredWaitCommand& call) {
    context.Wait(call.fence, call.value);
}

} // namespace

// Makes the functions above known to EncodeCommand and has to run before the first list is
// replayed. A new kind of deferred record needs its function added to this list as well.
void D3D11DeviceContext::EnterDeferredDecoders() {
    EnterDecoders<EncodeDeferredSetShader, EncodeDeferredSetConstantBuffers, EncodeDeferredSetShaderResources,
                  EncodeDeferredSetSamplers, EncodeDeferredCSSetUnorderedAccessViews,
                  EncodeDeferredOMSetUnorderedAccessViews, EncodeDeferredIASetVertexBuffers,
                  EncodeDeferredIASetInputLayout, EncodeDeferredIASetIndexBuffer, EncodeDeferredIASetPrimitiveTopology,
                  EncodeDeferredRSSetState, EncodeDeferredRSSetViewports, EncodeDeferredRSSetScissorRects,
                  EncodeDeferredOMSetRenderTargets, EncodeDeferredOMSetBlendState, EncodeDeferredOMSetDepthStencilState,
                  EncodeDeferredOMSetDepthBounds, EncodeDeferredSOSetTargets, EncodeDeferredSetPredication,
                  EncodeDeferredBeginUAVOverlap, EncodeDeferredEndUAVOverlap, EncodeDeferredDrawInstanced,
                  EncodeDeferredDrawIndexedInstanced, EncodeDeferredDispatch, EncodeDeferredDrawInstancedIndirect,
                  EncodeDeferredDrawIndexedInstancedIndirect, EncodeDeferredDispatchIndirect,
                  EncodeDeferredClearRenderTargetView, EncodeDeferredClearDepthStencilView,
                  EncodeDeferredClearUnorderedAccessViewUint, EncodeDeferredClearUnorderedAccessViewFloat,
                  EncodeDeferredMap, EncodeDeferredUnmap, EncodeDeferredUpdateSubresource,
                  EncodeDeferredCopySubresourceRegion, EncodeDeferredCopyResource, EncodeDeferredCopyStructureCount,
                  EncodeDeferredGenerateMips, EncodeDeferredResolveSubresource, EncodeDeferredBegin, EncodeDeferredEnd,
                  EncodeDeferredSignal, EncodeDeferredWait>();
}

void D3D11DeviceContext::ExecuteCommandList(ID3D11CommandList* pointer, BOOL restoreState) {
    // Held for the whole replay, so calls from other threads cannot fall between two records.
    // Replayed methods such as Begin and OMSetRenderTargets lock again, so the lock must allow
    // nesting on one thread.
    const auto lock = Lock();
    D3D11CommandList* const list = D3D11CommandList::FromInterface(pointer);
    if (!list)
        return;

    // Copied before ClearState, which would otherwise leave nothing to restore.
    if (restoreState)
        m_savedBindings = m_bindings;
    // A command list inherits no state from the context in Direct3D, so the replay starts from the
    // defaults.
    ClearState();

    // Records run in the order of recording and are only read, so the same list can be executed
    // again.
    for (const CommandHeader& record : list->Stream())
        EncodeCommand(*this, record);
    // Asked for after the loop, since a replayed call may submit the open list on its way. If 7
    // was the next submission at the start and one was sent during the replay, the stamp is 8,
    // which covers the last records too.
    list->Stamp(NextSubmissionID());

    // Drops what the list bound, in both cases: without restoreState the program finds the default
    // state afterwards, and with it the saved bindings go onto a clean context.
    ClearState();
    if (restoreState) {
        Rebind(m_savedBindings);
        // The saved copy holds references, so it is emptied; otherwise objects that the program
        // has since released would live on until the next restore.
        m_savedBindings = D3D11Bindings::Default();
    }
}
