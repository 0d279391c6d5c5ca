/*
 * Records the calls made on a D3D12 bundle into a stream of command records and plays them into a
 * graphics command list later. A call copies the CPU data behind its pointers into the stream with
 * Keep or KeepBytes, then Record appends a command that holds the copies' addresses and the plain
 * arguments. Reset binds an allocator and starts the stream anew, Close lets the allocator go, and
 * Replay does nothing until then. m_records and m_boundAllocator carry this state between calls.
 * Calls that bundles do not take leave nothing in the stream.
 */
#include "d3d12/lists/bundle.h"

#include "boundary/log.h"
#include "d3d12/command_allocator.h"
#include "d3d12/device.h"
#include "d3d12/lists/bundle_commands.h"
#include "d3d12/lists/call_arguments.h"
#include "encoding/command_list_zrl.h"
#include "encoding/encode_table.h"

#include <algorithm>

using namespace D3D12;

// With an allocator the bundle opens at once, through the same Reset that applications call.
// Without one it has nothing bound until a later Reset.
D3D12CommandBundle::D3D12CommandBundle(D3D12Device& device, D3D12CommandAllocator* allocator)
    : D3D12ChildObject(device),
      m_records(MakeInternalRef<VLMCommandListZRL>(&device, VLMCommandList::Type::Bundle, nullptr)) {
    if (allocator)
        Reset(allocator->GetInterface(), nullptr);
}

// Closing here releases an allocator that is still bound, which would otherwise stay tied to
// records that are going away.
D3D12CommandBundle::~D3D12CommandBundle() {
    Close();
}

HRESULT D3D12CommandBundle::Close() {
    // The member is cleared before Unbind runs, so a second Close finds nothing to release and
    // succeeds as well. Reset and the destructor rely on that, as they call Close whether or not
    // the bundle is open.
    if (m_boundAllocator)
        std::exchange(m_boundAllocator, nullptr)->Unbind(m_records.Get());
    return S_OK;
}

HRESULT D3D12CommandBundle::Reset(ID3D12CommandAllocator* allocatorInterface, ID3D12PipelineState* initialState) {
    D3D12CommandAllocator* allocator = D3D12CommandAllocator::FromInterface(allocatorInterface);
    // The new allocator is bound before anything old is given up. If it is null or refuses, the
    // call returns before Close and before the stream is reset.
    if (!allocator || !allocator->Bind(m_records.Get()))
        return E_INVALIDARG;

    // Must come before the assignment below: Close unbinds whatever m_boundAllocator holds, and
    // would release the new allocator instead of the old one.
    Close();
    m_boundAllocator = allocator;
    m_records->Reset(allocator);
    // Recorded like any other call, so the initial pipeline becomes the first command of the
    // stream, and replaying sets it before the rest. This has to follow the reset of the stream.
    if (initialState)
        SetPipelineState(initialState);
    return S_OK;
}

// Encodes the records in the order they were made. It is const and clears nothing, so a closed
// bundle can be replayed more than once.
void D3D12CommandBundle::Replay(D3D12GraphicsCommandList& list) const {
    // A bound allocator means that the bundle is still open and its stream unfinished.
    if (m_boundAllocator)
        return;
    for (const CommandHeader& record : m_records->Stream()) {
        // Data records share the stream with the commands but hold only what Keep copied. The
        // commands reach them through pointers, so they are passed over here.
        if (record.Type() != BundledData::kType)
            EncodeCommand(list, record);
    }
}

// The arguments brace-initialise the command's own argument structure, so their order and types
// must match its fields. Any Keep in a caller's argument list has finished before this body runs,
// which puts the data in the stream ahead of the command that points to it.
template <class Command, class... Arguments>
void D3D12CommandBundle::Record(Arguments... arguments) {
    EnterDecoders<Command::Encode>();
    m_records->Append<Command>(decltype(Command::arguments){arguments...});
}

// Copies an array into a data record and returns the address of the copy, since D3D12 lets the
// caller reuse its memory as soon as the call returns. The copy is writable, which lets callers
// redirect nested pointers in it. Null stays null, so an omitted optional argument is still
// omitted on replay. The copy is flat: pointers inside the elements keep their old targets.
template <class T>
T* D3D12CommandBundle::Keep(const T* values, size_t count) {
    // The bytes are copied with memcpy and used in place, so the type must allow that and must not
    // need stricter alignment than the records have.
    static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= CommandHeader::kAlignment);
    if (!values)
        return nullptr;
    // For the four floats of a blend factor this is 4 * 4 = 16 bytes. A count of zero with a
    // non-null pointer still makes a data record, an empty one.
    const size_t size = count * sizeof(T);
    return static_cast<T*>(
        std::memcpy(Elements(m_records->AllocateCommand<BundledData>(size), size).data(), values, size));
}

void D3D12CommandBundle::KeepResolveParameters(D3D12_RENDER_PASS_ENDING_ACCESS& access) {
    // The resolve parameters share a union with those of other access types, so the pointer may be
    // read only when the type says Resolve. The access passed in must belong to a kept copy,
    // because its pointer is overwritten.
    if (access.Type == D3D12_RENDER_PASS_ENDING_ACCESS_TYPE_RESOLVE)
        access.Resolve.pSubresourceParameters =
            Keep(access.Resolve.pSubresourceParameters, access.Resolve.SubresourceCount);
}

// Copies in two steps: first the descriptions, then the resolve parameters that their ending
// accesses point to. Depth and stencil have separate ending accesses, and each may have parameters
// of its own.
void D3D12CommandBundle::BeginRenderPass(UINT targetCount, const D3D12_RENDER_PASS_RENDER_TARGET_DESC* givenTargets,
                                         const D3D12_RENDER_PASS_DEPTH_STENCIL_DESC* givenDepthStencil,
                                         D3D12_RENDER_PASS_FLAGS flags) {
    // The lowered count is used for the copy, the loop and the recorded command, so all three
    // agree.
    targetCount = std::min(targetCount, kMaxRenderTargets);
    auto* targets = Keep(givenTargets, targetCount);
    for (auto& target : Given(targets, targetCount))
        KeepResolveParameters(target.EndingAccess);

    auto* depthStencil = Keep(givenDepthStencil);
    if (depthStencil) {
        KeepResolveParameters(depthStencil->DepthEndingAccess);
        KeepResolveParameters(depthStencil->StencilEndingAccess);
    }
    Record<BundledBeginRenderPassCommand>(targetCount, targets, depthStencil, flags);
}

// The instances of a top level lie in GPU memory, and need no copy.
void D3D12CommandBundle::KeepGeometries(D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& inputs) {
    // The geometry pointers share a union with the GPU address of the instances, so following them
    // for another type would treat that address as a CPU pointer.
    if (inputs.Type != D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL)
        return;
    if (inputs.DescsLayout == D3D12_ELEMENTS_LAYOUT_ARRAY) {
        inputs.pGeometryDescs = Keep(inputs.pGeometryDescs, inputs.NumDescs);
        return;
    }
    // This layout has two levels, an array of pointers and the geometries behind them. Three
    // geometries make four data records, one for the pointers and three for the descriptions,
    // where the plain array layout makes one.
    auto* geometries = Keep(inputs.ppGeometryDescs, inputs.NumDescs);
    // Each copied pointer is redirected to its own copied geometry. Only the bundle's array
    // changes, not the caller's.
    for (auto& geometry : Given(geometries, inputs.NumDescs))
        geometry = Keep(geometry);
    inputs.ppGeometryDescs = geometries;
}

void D3D12CommandBundle::BuildRaytracingAccelerationStructure(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC* given, UINT postbuildCount,
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC* postbuild) {
    // The copy comes first because KeepGeometries rewrites the geometry pointers in place, and the
    // caller's description must stay as it was.
    auto* desc = Keep(given);
    if (desc)
        KeepGeometries(desc->Inputs);
    Record<BundledBuildRaytracingAccelerationStructureCommand>(desc, postbuildCount, Keep(postbuild, postbuildCount));
}

// The recorded pointer is the one KeepBytes returns, so the caller's event data need not outlive
// the call.
void D3D12CommandBundle::BeginEvent(UINT metadata, const void* data, UINT size) {
    Record<BundledBeginEventCommand>(metadata, KeepBytes(data, size), size);
}

void D3D12CommandBundle::SetMarker(UINT metadata, const void* data, UINT size) {
    Record<BundledSetMarkerCommand>(metadata, KeepBytes(data, size), size);
}

void D3D12CommandBundle::EndEvent() {
    Record<BundledEndEventCommand>();
}

void D3D12CommandBundle::ClearState(ID3D12PipelineState* pipeline) {
    Record<BundledClearStateCommand>(pipeline);
}

void D3D12CommandBundle::SetPipelineState(ID3D12PipelineState* pipeline) {
    Record<BundledSetPipelineStateCommand>(pipeline);
}

// The count is recorded as given, but at most kMaxDescriptorHeaps pointers are copied. Whatever
// reads the command must apply the same limit to stay within the copy.
void D3D12CommandBundle::SetDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const* heaps) {
    Record<BundledSetDescriptorHeapsCommand>(count, Keep(heaps, std::min(count, kMaxDescriptorHeaps)));
}

void D3D12CommandBundle::IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) {
    Record<BundledIASetPrimitiveTopologyCommand>(topology);
}

void D3D12CommandBundle::IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view) {
    Record<BundledIASetIndexBufferCommand>(Keep(view));
}

// SlotsThatFit bounds the copy by the first slot as well as the count, while the command carries
// both as given. Code that replays it has to derive the same bound.
void D3D12CommandBundle::IASetVertexBuffers(UINT firstSlot, UINT count, const D3D12_VERTEX_BUFFER_VIEW* views) {
    Record<BundledIASetVertexBuffersCommand>(firstSlot, count,
                                             Keep(views, SlotsThatFit(firstSlot, count, kMaxVertexBuffers)));
}

void D3D12CommandBundle::SOSetTargets(UINT firstSlot, UINT count, const D3D12_STREAM_OUTPUT_BUFFER_VIEW* views) {
    Record<BundledSOSetTargetsCommand>(firstSlot, count,
                                       Keep(views, SlotsThatFit(firstSlot, count, kMaxStreamOutputTargets)));
}

// As with descriptor heaps, the copy is limited and the recorded count is not. Scissor rectangles
// share the kMaxViewports limit.
void D3D12CommandBundle::RSSetViewports(UINT count, const D3D12_VIEWPORT* viewports) {
    Record<BundledRSSetViewportsCommand>(count, Keep(viewports, std::min(count, kMaxViewports)));
}

void D3D12CommandBundle::RSSetScissorRects(UINT count, const D3D12_RECT* rects) {
    Record<BundledRSSetScissorRectsCommand>(count, Keep(rects, std::min(count, kMaxViewports)));
}

// The combiners are optional. When given, the array has a fixed length and both entries are
// copied.
void D3D12CommandBundle::RSSetShadingRate(D3D12_SHADING_RATE rate, const D3D12_SHADING_RATE_COMBINER* combiners) {
    Record<BundledRSSetShadingRateCommand>(rate, Keep(combiners, D3D12_RS_SET_SHADING_RATE_COMBINER_COUNT));
}

void D3D12CommandBundle::RSSetShadingRateImage(ID3D12Resource* image) {
    Record<BundledRSSetShadingRateImageCommand>(image);
}

void D3D12CommandBundle::OMSetRenderTargets(UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE* targets, BOOL singleRange,
                                            const D3D12_CPU_DESCRIPTOR_HANDLE* depthStencil) {
    // With singleRange the caller passes one handle that starts a contiguous range, so only that
    // one may be read. A count of 4 then copies one handle but still records 4; without
    // singleRange it copies four.
    Record<BundledOMSetRenderTargetsCommand>(count, Keep(targets, std::min(count, singleRange ? 1 : kMaxRenderTargets)),
                                             singleRange, Keep(depthStencil));
}

void D3D12CommandBundle::OMSetBlendFactor(const FLOAT factors[4]) {
    Record<BundledOMSetBlendFactorCommand>(Keep(factors, 4));
}

void D3D12CommandBundle::OMSetStencilRef(UINT reference) {
    Record<BundledOMSetStencilRefCommand>(reference);
}

void D3D12CommandBundle::OMSetDepthBounds(FLOAT minimum, FLOAT maximum) {
    Record<BundledOMSetDepthBoundsCommand>(minimum, maximum);
}

void D3D12CommandBundle::SetSamplePositions(UINT samplesPerPixel, UINT pixels, D3D12_SAMPLE_POSITION* positions) {
    // The product is taken in 64 bits because two 32-bit counts can wrap: 65536 * 65536 would come
    // to 0 in 32 bits and copy nothing. The result is then held to kMaxSamplePositions.
    Record<BundledSetSamplePositionsCommand>(
        samplesPerPixel, pixels,
        Keep(positions, std::min(uint64_t{samplesPerPixel} * pixels, uint64_t{kMaxSamplePositions})));
}

void D3D12CommandBundle::SetViewInstanceMask(UINT mask) {
    Record<BundledSetViewInstanceMaskCommand>(mask);
}

void D3D12CommandBundle::SetPredication(ID3D12Resource* buffer, UINT64 offset, D3D12_PREDICATION_OP operation) {
    Record<BundledSetPredicationCommand>(buffer, offset, operation);
}

void D3D12CommandBundle::SetProtectedResourceSession(ID3D12ProtectedResourceSession* session) {
    Record<BundledSetProtectedResourceSessionCommand>(session);
}

void D3D12CommandBundle::SetGraphicsRootSignature(ID3D12RootSignature* signature) {
    Record<BundledSetGraphicsRootSignatureCommand>(signature);
}

void D3D12CommandBundle::SetGraphicsRootDescriptorTable(UINT parameter, D3D12_GPU_DESCRIPTOR_HANDLE table) {
    Record<BundledSetGraphicsRootDescriptorTableCommand>(parameter, table);
}

// The value travels inside the command, so unlike the plural form this needs no data record.
void D3D12CommandBundle::SetGraphicsRoot32BitConstant(UINT parameter, UINT value, UINT firstWord) {
    Record<BundledSetGraphicsRoot32BitConstantCommand>(parameter, value, firstWord);
}

void D3D12CommandBundle::SetGraphicsRoot32BitConstants(UINT parameter, UINT count, const void* values, UINT firstWord) {
    // A count above the root signature limit of 64 words drops the whole call, and nothing is
    // recorded. The largest accepted count copies 64 * 4 = 256 bytes.
    if (count <= D3D12_MAX_ROOT_COST)
        Record<BundledSetGraphicsRoot32BitConstantsCommand>(parameter, count, KeepBytes(values, count * sizeof(UINT)),
                                                            firstWord);
}

void D3D12CommandBundle::SetGraphicsRootConstantBufferView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS address) {
    Record<BundledSetGraphicsRootConstantBufferViewCommand>(parameter, address);
}

void D3D12CommandBundle::SetGraphicsRootShaderResourceView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS address) {
    Record<BundledSetGraphicsRootShaderResourceViewCommand>(parameter, address);
}

void D3D12CommandBundle::SetGraphicsRootUnorderedAccessView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS address) {
    Record<BundledSetGraphicsRootUnorderedAccessViewCommand>(parameter, address);
}

void D3D12CommandBundle::SetComputeRootSignature(ID3D12RootSignature* signature) {
    Record<BundledSetComputeRootSignatureCommand>(signature);
}

void D3D12CommandBundle::SetComputeRootDescriptorTable(UINT parameter, D3D12_GPU_DESCRIPTOR_HANDLE table) {
    Record<BundledSetComputeRootDescriptorTableCommand>(parameter, table);
}

void D3D12CommandBundle::SetComputeRoot32BitConstant(UINT parameter, UINT value, UINT firstWord) {
    Record<BundledSetComputeRoot32BitConstantCommand>(parameter, value, firstWord);
}

void D3D12CommandBundle::SetComputeRoot32BitConstants(UINT parameter, UINT count, const void* values, UINT firstWord) {
    // The limit matches the graphics version: 64 words are recorded, 65 are ignored without an
    // error.
    if (count <= D3D12_MAX_ROOT_COST)
        Record<BundledSetComputeRoot32BitConstantsCommand>(parameter, count, KeepBytes(values, count * sizeof(UINT)),
                                                           firstWord);
}

void D3D12CommandBundle::SetComputeRootConstantBufferView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS address) {
    Record<BundledSetComputeRootConstantBufferViewCommand>(parameter, address);
}

void D3D12CommandBundle::SetComputeRootShaderResourceView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS address) {
    Record<BundledSetComputeRootShaderResourceViewCommand>(parameter, address);
}

void D3D12CommandBundle::SetComputeRootUnorderedAccessView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS address) {
    Record<BundledSetComputeRootUnorderedAccessViewCommand>(parameter, address);
}

void D3D12CommandBundle::DrawInstanced(UINT vertexCount, UINT instanceCount, UINT firstVertex, UINT firstInstance) {
    Record<BundledDrawInstancedCommand>(vertexCount, instanceCount, firstVertex, firstInstance);
}

void D3D12CommandBundle::DrawIndexedInstanced(UINT indexCount, UINT instanceCount, UINT firstIndex, INT baseVertex,
                                              UINT firstInstance) {
    Record<BundledDrawIndexedInstancedCommand>(indexCount, instanceCount, firstIndex, baseVertex, firstInstance);
}

void D3D12CommandBundle::Dispatch(UINT x, UINT y, UINT z) {
    Record<BundledDispatchCommand>(x, y, z);
}

void D3D12CommandBundle::DispatchMesh(UINT x, UINT y, UINT z) {
    Record<BundledDispatchMeshCommand>(x, y, z);
}

// The arguments and the optional count stay in GPU buffers. Only the buffers and offsets are
// recorded, so no contents are captured here.
void D3D12CommandBundle::ExecuteIndirect(ID3D12CommandSignature* signature, UINT maxCommandCount,
                                         ID3D12Resource* argumentBuffer, UINT64 argumentOffset,
                                         ID3D12Resource* countBuffer, UINT64 countOffset) {
    Record<BundledExecuteIndirectCommand>(signature, maxCommandCount, argumentBuffer, argumentOffset, countBuffer,
                                          countOffset);
}

void D3D12CommandBundle::CopyBufferRegion(ID3D12Resource* destination, UINT64 destinationOffset, ID3D12Resource* source,
                                          UINT64 sourceOffset, UINT64 size) {
    Record<BundledCopyBufferRegionCommand>(destination, destinationOffset, source, sourceOffset, size);
}

void D3D12CommandBundle::CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* destination, UINT x, UINT y, UINT z,
                                           const D3D12_TEXTURE_COPY_LOCATION* source, const D3D12_BOX* box) {
    // C++ leaves the order of these three copies open, so their data records may lie in any order.
    // That does not matter, as each pointer is recorded separately. A null box stays null and
    // keeps its meaning of the whole source.
    Record<BundledCopyTextureRegionCommand>(Keep(destination), x, y, z, Keep(source), Keep(box));
}

void D3D12CommandBundle::CopyResource(ID3D12Resource* destination, ID3D12Resource* source) {
    Record<BundledCopyResourceCommand>(destination, source);
}

void D3D12CommandBundle::CopyTiles(ID3D12Resource* tiled, const D3D12_TILED_RESOURCE_COORDINATE* start,
                                   const D3D12_TILE_REGION_SIZE* size, ID3D12Resource* buffer, UINT64 bufferOffset,
                                   D3D12_TILE_COPY_FLAGS flags) {
    Record<BundledCopyTilesCommand>(tiled, Keep(start), Keep(size), buffer, bufferOffset, flags);
}

void D3D12CommandBundle::AtomicCopyBufferUINT(ID3D12Resource* destination, UINT64 destinationOffset,
                                              ID3D12Resource* source, UINT64 sourceOffset, UINT count,
                                              ID3D12Resource* const* dependents,
                                              const D3D12_SUBRESOURCE_RANGE_UINT64* ranges) {
    // Both arrays must hold count entries, as the count is not limited here. The dependent
    // resources are copied as pointers, not as contents.
    Record<BundledAtomicCopyBufferUINTCommand>(destination, destinationOffset, source, sourceOffset, count,
                                               Keep(dependents, count), Keep(ranges, count));
}

void D3D12CommandBundle::AtomicCopyBufferUINT64(ID3D12Resource* destination, UINT64 destinationOffset,
                                                ID3D12Resource* source, UINT64 sourceOffset, UINT count,
                                                ID3D12Resource* const* dependents,
                                                const D3D12_SUBRESOURCE_RANGE_UINT64* ranges) {
    Record<BundledAtomicCopyBufferUINT64Command>(destination, destinationOffset, source, sourceOffset, count,
                                                 Keep(dependents, count), Keep(ranges, count));
}

void D3D12CommandBundle::WriteBufferImmediate(UINT count, const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER* writes,
                                              const D3D12_WRITEBUFFERIMMEDIATE_MODE* modes) {
    // The modes are optional: null is recorded as null, which keeps it distinct from an array of
    // explicit modes.
    Record<BundledWriteBufferImmediateCommand>(count, Keep(writes, count), Keep(modes, count));
}

void D3D12CommandBundle::ResolveSubresource(ID3D12Resource* destination, UINT destinationSubresource,
                                            ID3D12Resource* source, UINT sourceSubresource, DXGI_FORMAT format) {
    Record<BundledResolveSubresourceCommand>(destination, destinationSubresource, source, sourceSubresource, format);
}

// A null rectangle is passed on as null, so a resolve of the whole subresource stays one on
// replay.
void D3D12CommandBundle::ResolveSubresourceRegion(ID3D12Resource* destination, UINT destinationSubresource, UINT x,
                                                  UINT y, ID3D12Resource* source, UINT sourceSubresource,
                                                  D3D12_RECT* rect, DXGI_FORMAT format, D3D12_RESOLVE_MODE mode) {
    Record<BundledResolveSubresourceRegionCommand>(destination, destinationSubresource, x, y, source, sourceSubresource,
                                                   Keep(rect), format, mode);
}

void D3D12CommandBundle::ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE view, const FLOAT color[4], UINT rectCount,
                                               const D3D12_RECT* rects) {
    // The color always has four floats, so its length is fixed, while the rectangles follow
    // rectCount without a limit. No rectangles and a null pointer make no data record for them.
    Record<BundledClearRenderTargetViewCommand>(view, Keep(color, 4), rectCount, Keep(rects, rectCount));
}

void D3D12CommandBundle::ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE view, D3D12_CLEAR_FLAGS flags, FLOAT depth,
                                               UINT8 stencil, UINT rectCount, const D3D12_RECT* rects) {
    Record<BundledClearDepthStencilViewCommand>(view, flags, depth, stencil, rectCount, Keep(rects, rectCount));
}

void D3D12CommandBundle::ClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE gpuView,
                                                      D3D12_CPU_DESCRIPTOR_HANDLE view, ID3D12Resource* resource,
                                                      const UINT values[4], UINT rectCount, const D3D12_RECT* rects) {
    // Four values are copied whatever the format of the view, as the parameter's array type is a
    // plain pointer and carries no length.
    Record<BundledClearUnorderedAccessViewUintCommand>(gpuView, view, resource, Keep(values, 4), rectCount,
                                                       Keep(rects, rectCount));
}

void D3D12CommandBundle::ClearUnorderedAccessViewFloat(D3D12_GPU_DESCRIPTOR_HANDLE gpuView,
                                                       D3D12_CPU_DESCRIPTOR_HANDLE view, ID3D12Resource* resource,
                                                       const FLOAT values[4], UINT rectCount, const D3D12_RECT* rects) {
    Record<BundledClearUnorderedAccessViewFloatCommand>(gpuView, view, resource, Keep(values, 4), rectCount,
                                                        Keep(rects, rectCount));
}

void D3D12CommandBundle::DiscardResource(ID3D12Resource* resource, const D3D12_DISCARD_REGION* region) {
    Record<BundledDiscardResourceCommand>(resource, Keep(region));
}

void D3D12CommandBundle::EndRenderPass() {
    Record<BundledEndRenderPassCommand>();
}

void D3D12CommandBundle::BeginQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT index) {
    Record<BundledBeginQueryCommand>(heap, type, index);
}

void D3D12CommandBundle::EndQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT index) {
    Record<BundledEndQueryCommand>(heap, type, index);
}

void D3D12CommandBundle::ResolveQueryData(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT first, UINT count,
                                          ID3D12Resource* destination, UINT64 destinationOffset) {
    Record<BundledResolveQueryDataCommand>(heap, type, first, count, destination, destinationOffset);
}

void D3D12CommandBundle::ResourceBarrier(UINT count, const D3D12_RESOURCE_BARRIER* barriers) {
    // Legacy barriers hold their resource pointers and subresources inline, so one flat copy of
    // the array is enough.
    Record<BundledResourceBarrierCommand>(count, Keep(barriers, count));
}

void D3D12CommandBundle::InitializeMetaCommand(ID3D12MetaCommand* command, const void* parameters, SIZE_T size) {
    // With a size of zero the pointer is replaced by null, so an address given without data never
    // reaches KeepBytes.
    Record<BundledInitializeMetaCommandCommand>(command, KeepBytes(size ? parameters : nullptr, size), size);
}

void D3D12CommandBundle::ExecuteMetaCommand(ID3D12MetaCommand* command, const void* parameters, SIZE_T size) {
    Record<BundledExecuteMetaCommandCommand>(command, KeepBytes(size ? parameters : nullptr, size), size);
}

void D3D12CommandBundle::EmitRaytracingAccelerationStructurePostbuildInfo(
    const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC* desc, UINT sourceCount,
    const D3D12_GPU_VIRTUAL_ADDRESS* sources) {
    // The sources are GPU addresses of 8 bytes each, so three of them take 24 bytes. The
    // structures they name stay where they are.
    Record<BundledEmitRaytracingAccelerationStructurePostbuildInfoCommand>(Keep(desc), sourceCount,
                                                                           Keep(sources, sourceCount));
}

void D3D12CommandBundle::CopyRaytracingAccelerationStructure(D3D12_GPU_VIRTUAL_ADDRESS destination,
                                                             D3D12_GPU_VIRTUAL_ADDRESS source,
                                                             D3D12_RAYTRACING_ACCELERATION_STRUCTURE_COPY_MODE mode) {
    Record<BundledCopyRaytracingAccelerationStructureCommand>(destination, source, mode);
}

void D3D12CommandBundle::SetPipelineState1(ID3D12StateObject* stateObject) {
    Record<BundledSetPipelineState1Command>(stateObject);
}

void D3D12CommandBundle::DispatchRays(const D3D12_DISPATCH_RAYS_DESC* desc) {
    // The shader tables are described by GPU addresses and sizes, so a flat copy of the
    // description is complete.
    Record<BundledDispatchRaysCommand>(Keep(desc));
}

// D3D12 does not let a bundle run another bundle. The call is ignored without a report, unlike the
// unsupported calls below.
void D3D12CommandBundle::ExecuteBundle(ID3D12GraphicsCommandList*) {}

// Enhanced barriers come as groups that point to further arrays, so a flat Keep would not be
// enough to record them. The legacy ResourceBarrier is recorded.
void D3D12CommandBundle::Barrier(UINT32, const D3D12_BARRIER_GROUP*) {
    VLM_UNSUPPORTED("D3D12CommandBundle::Barrier - Not supported in bundles");
}

// Nothing is recorded, so replaying leaves the list's stencil references as other commands set
// them. OMSetStencilRef is the form that bundles do record.
void D3D12CommandBundle::OMSetFrontAndBackStencilRef(UINT, UINT) {
    VLM_UNSUPPORTED("D3D12CommandBundle::OMSetFrontAndBackStencilRef - Not supported in bundles");
}

void D3D12CommandBundle::RSSetDepthBias(FLOAT, FLOAT, FLOAT) {
    VLM_UNSUPPORTED("D3D12CommandBundle::RSSetDepthBias - Not supported in bundles");
}

void D3D12CommandBundle::IASetIndexBufferStripCutValue(D3D12_INDEX_BUFFER_STRIP_CUT_VALUE) {
    VLM_UNSUPPORTED("D3D12CommandBundle::IASetIndexBufferStripCutValue - Not supported in bundles");
}

void D3D12CommandBundle::SetProgram(const D3D12_SET_PROGRAM_DESC*) {
    VLM_UNSUPPORTED("D3D12CommandBundle::SetProgram - Not supported in bundles");
}

// Nothing is appended to the stream. The CPU inputs of such a description point to records of
// their own, which a flat copy would not capture.
void D3D12CommandBundle::DispatchGraph(const D3D12_DISPATCH_GRAPH_DESC*) {
    VLM_UNSUPPORTED("D3D12CommandBundle::DispatchGraph - Not supported in bundles");
}
