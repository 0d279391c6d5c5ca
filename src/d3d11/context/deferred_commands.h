/*
 * Defines the records that calls on a deferred context turn into, each tagged with its command
 * type through CommandOf. A record with a fixed amount of data keeps all of it in its fields. One
 * that declares an Element is followed in the list by an array of that type, whose length the
 * recorder gives when it appends the record. Recorders pass the fields by position, so the order
 * of declaration has to match the order of arguments at the Append calls. Commands of the same
 * shape share one template and differ only in the tag, which still makes them distinct types.
 */
#pragma once

// The records of a deferred context. Each carries the arguments of one call, which the immediate context repeats when
// the list is executed. The list holds every object that its records name.

#include "boundary/arithmetic.h"
#include "d3d11/context/footprint.h"
#include "encoding/command_header.h"
#include "shaders/pipeline_state.h"

#include <array>

class D3D11Shader;

namespace D3D11 {

using Type = VLMCommandType;

struct DeferredSetShaderCommand : CommandOf<Type::DeferredSetShader> {
    D3DShaderStage stage;
    // One class serves the shaders of all stages, so `stage` has to say where it is bound.
    D3D11Shader* shader;
};

// These two have an element for each slot of the range.
template <Type type, class Slot>
struct SlotRangeCommand : CommandOf<type> {
    using Element = Slot;
    // Element i belongs to slot `firstSlot + i`: a change of slots 3 to 5 is stored as first 3,
    // count 3 and three elements.
    uint32_t firstSlot, count;
};

template <Type type, class Slot>
struct StageSlotRangeCommand : CommandOf<type> {
    using Element = Slot;
    uint32_t firstSlot, count;
    // Comes after the range because RecordSlots passes its extra fields last.
    D3DShaderStage stage;
};

// Filled from the binding table after the new buffers are assigned, not straight from the caller's
// arrays.
struct ConstantBufferSlot {
    ID3D11Buffer* buffer;
    UINT firstConstant, constantCount;
};

struct UnorderedAccessSlot {
    ID3D11UnorderedAccessView* view;
    // kKeepCounter where the call gave no counts, which leaves the counter of the view as it is.
    UINT initialCount;
};

struct VertexBufferSlot {
    ID3D11Buffer* buffer;
    UINT stride, offset;
};

using DeferredSetConstantBuffersCommand = StageSlotRangeCommand<Type::DeferredSetConstantBuffers, ConstantBufferSlot>;
using DeferredSetShaderResourcesCommand =
    StageSlotRangeCommand<Type::DeferredSetShaderResources, ID3D11ShaderResourceView*>;
using DeferredSetSamplersCommand = StageSlotRangeCommand<Type::DeferredSetSamplers, ID3D11SamplerState*>;
using DeferredCSSetUnorderedAccessViewsCommand =
    SlotRangeCommand<Type::DeferredCSSetUnorderedAccessViews, UnorderedAccessSlot>;
using DeferredOMSetUnorderedAccessViewsCommand =
    SlotRangeCommand<Type::DeferredOMSetUnorderedAccessViews, UnorderedAccessSlot>;
using DeferredIASetVertexBuffersCommand = SlotRangeCommand<Type::DeferredIASetVertexBuffers, VertexBufferSlot>;

struct DeferredIASetInputLayoutCommand : CommandOf<Type::DeferredIASetInputLayout> {
    ID3D11InputLayout* layout;
};

struct DeferredIASetIndexBufferCommand : CommandOf<Type::DeferredIASetIndexBuffer> {
    ID3D11Buffer* buffer;
    DXGI_FORMAT format;
    UINT offset;
};

struct DeferredIASetPrimitiveTopologyCommand : CommandOf<Type::DeferredIASetPrimitiveTopology> {
    D3D11_PRIMITIVE_TOPOLOGY topology;
};

struct DeferredRSSetStateCommand : CommandOf<Type::DeferredRSSetState> {
    ID3D11RasterizerState* state;
};

struct DeferredRSSetViewportsCommand : CommandOf<Type::DeferredRSSetViewports> {
    using Element = D3D11_VIEWPORT;
    uint32_t count;
};

struct DeferredRSSetScissorRectsCommand : CommandOf<Type::DeferredRSSetScissorRects> {
    using Element = D3D11_RECT;
    uint32_t count;
};

struct DeferredOMSetRenderTargetsCommand : CommandOf<Type::DeferredOMSetRenderTargets> {
    using Element = ID3D11RenderTargetView*;
    ID3D11DepthStencilView* depthStencil;
    uint32_t count;
};

struct DeferredOMSetBlendStateCommand : CommandOf<Type::DeferredOMSetBlendState> {
    ID3D11BlendState* state;
    // A copy, since the application's array need only live as long as the call.
    std::array<float, 4> factor;
    UINT sampleMask;
};

struct DeferredOMSetDepthStencilStateCommand : CommandOf<Type::DeferredOMSetDepthStencilState> {
    ID3D11DepthStencilState* state;
    UINT stencilReference;
};

struct DeferredOMSetDepthBoundsCommand : CommandOf<Type::DeferredOMSetDepthBounds> {
    bool enable;
    float minimum, maximum;
};

struct DeferredSOSetTargetsCommand : CommandOf<Type::DeferredSOSetTargets> {
    // Only the first `count` entries of both arrays are filled from the call; with a count of 2
    // these are entries 0 and 1.
    uint32_t count;
    std::array<ID3D11Buffer*, D3D11_SO_BUFFER_SLOT_COUNT> buffers;
    std::array<UINT, D3D11_SO_BUFFER_SLOT_COUNT> offsets;
};

struct DeferredSetPredicationCommand : CommandOf<Type::DeferredSetPredication> {
    // Null when the call removes the predicate.
    ID3D11Predicate* predicate;
    BOOL value;
};

// The two overlap records have no fields: their type and their place among the draws and
// dispatches say everything.
struct DeferredBeginUAVOverlapCommand : CommandOf<Type::DeferredBeginUAVOverlap> {};
struct DeferredEndUAVOverlapCommand : CommandOf<Type::DeferredEndUAVOverlap> {};

struct DeferredDrawInstancedCommand : CommandOf<Type::DeferredDrawInstanced> {
    UINT vertexCount, instanceCount, startVertex, startInstance;
};

struct DeferredDrawIndexedInstancedCommand : CommandOf<Type::DeferredDrawIndexedInstanced> {
    UINT indexCount, instanceCount, startIndex;
    // Signed, unlike its neighbours, because it is added to each index and may move it down.
    INT baseVertex;
    UINT startInstance;
};

struct DeferredDispatchCommand : CommandOf<Type::DeferredDispatch> {
    UINT x, y, z;
};

template <Type type>
struct IndirectCommand : CommandOf<type> {
    // The counts stay in this buffer and are not known while recording, so the record keeps only
    // where to find them.
    ID3D11Buffer* arguments;
    UINT offset;
};
using DeferredDrawInstancedIndirectCommand = IndirectCommand<Type::DeferredDrawInstancedIndirect>;
using DeferredDrawIndexedInstancedIndirectCommand = IndirectCommand<Type::DeferredDrawIndexedInstancedIndirect>;
using DeferredDispatchIndirectCommand = IndirectCommand<Type::DeferredDispatchIndirect>;

template <Type type, class View, class Component>
struct ClearCommand : CommandOf<type> {
    View* view;
    std::array<Component, 4> values;
};
using DeferredClearRenderTargetViewCommand =
    ClearCommand<Type::DeferredClearRenderTargetView, ID3D11RenderTargetView, float>;
using DeferredClearUnorderedAccessViewUintCommand =
    ClearCommand<Type::DeferredClearUnorderedAccessViewUint, ID3D11UnorderedAccessView, UINT>;
using DeferredClearUnorderedAccessViewFloatCommand =
    ClearCommand<Type::DeferredClearUnorderedAccessViewFloat, ID3D11UnorderedAccessView, float>;

struct DeferredClearDepthStencilViewCommand : CommandOf<Type::DeferredClearDepthStencilView> {
    ID3D11DepthStencilView* view;
    UINT flags;
    float depth;
    UINT8 stencil;
};

// The data follows, and is itself the memory that the application was given to write.
struct DeferredMapCommand : CommandOf<Type::DeferredMap> {
    using Element = std::byte;

    // Programs count on this of a mapping, and fill it with aligned vector stores.
    static constexpr uintptr_t kDataAlignment = 16;
    // The most that rounding up can skip when the record ends on a multiple of kAlignment. Were
    // that 8, an address could be 8 short of the next multiple of 16, and 16 - 8 = 8. The recorder
    // reserves this much on top of the size of the data.
    static constexpr size_t kMaxPadding = kDataAlignment - kAlignment;

    // Rounds the address just past the record up to a multiple of 16: 0x1008 becomes 0x1010, and
    // 0x1010 stays. The result depends on where the record lies, so a copy of the record elsewhere
    // would not find the data.
    std::byte* Data() const {
        return reinterpret_cast<std::byte*>(AlignUp(reinterpret_cast<uintptr_t>(this + 1), kDataAlignment));
    }

    ID3D11Resource* resource;
    UINT subresource;
    // Holds the pitches that the application was told to write with, so the data can be read back
    // in the same layout.
    ResourceFootprint footprint;
};

struct DeferredUnmapCommand : CommandOf<Type::DeferredUnmap> {
    ID3D11Resource* resource;
    UINT subresource;
};

// A box that may be absent, held by value because the caller's pointer cannot be kept. The flag
// keeps a null pointer, which means the whole subresource, apart from a box that is given but all
// zero.
struct OptionalBox {
    static OptionalBox Of(const D3D11_BOX* box) { return {box ? *box : D3D11_BOX{}, box != nullptr}; }
    // Points into this object, so it must not outlive the record.
    const D3D11_BOX* Get() const { return given ? &box : nullptr; }

    D3D11_BOX box;
    bool given;
};

struct DeferredUpdateSubresourceCommand : CommandOf<Type::DeferredUpdateSubresource> {
    using Element = std::byte;
    ID3D11Resource* resource;
    UINT subresource;
    OptionalBox box;
    // The pitches are those of the computed footprint, which describe the bytes that follow.
    UINT rowPitch, depthPitch, copyFlags;
    // The number of bytes that follow, equal to the size of the footprint.
    uint32_t count;
};

struct DeferredCopySubresourceRegionCommand : CommandOf<Type::DeferredCopySubresourceRegion> {
    ID3D11Resource* destination;
    UINT destinationSubresource, x, y, z;
    ID3D11Resource* source;
    UINT sourceSubresource;
    OptionalBox box;
};

struct DeferredCopyResourceCommand : CommandOf<Type::DeferredCopyResource> {
    ID3D11Resource *destination, *source;
};

struct DeferredCopyStructureCountCommand : CommandOf<Type::DeferredCopyStructureCount> {
    ID3D11Buffer* destination;
    UINT offset;
    ID3D11UnorderedAccessView* view;
};

struct DeferredGenerateMipsCommand : CommandOf<Type::DeferredGenerateMips> {
    ID3D11ShaderResourceView* view;
};

struct DeferredResolveSubresourceCommand : CommandOf<Type::DeferredResolveSubresource> {
    ID3D11Resource* destination;
    UINT destinationSubresource;
    ID3D11Resource* source;
    UINT sourceSubresource;
    DXGI_FORMAT format;
};

template <Type type>
struct QueryCommand : CommandOf<type> {
    // The common base interface, so one record type fits queries and predicates alike.
    ID3D11Asynchronous* query;
};
using DeferredBeginCommand = QueryCommand<Type::DeferredBegin>;
using DeferredEndCommand = QueryCommand<Type::DeferredEnd>;

template <Type type>
struct FenceCommand : CommandOf<type> {
    ID3D11Fence* fence;
    UINT64 value;
};
using DeferredSignalCommand = FenceCommand<Type::DeferredSignal>;
using DeferredWaitCommand = FenceCommand<Type::DeferredWait>;

} // namespace D3D11
