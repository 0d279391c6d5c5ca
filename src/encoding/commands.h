#pragma once

// The records that the front ends write and the encoder reads. Those that only make sense to a higher layer (ray
// tracing, work graphs, upscaling, bundles, deferred contexts) are declared there, in the same way.

#include "core/descriptor_heap.h"
#include "encoding/command_header.h"
#include "encoding/transient_memory.h"
#include "shaders/pipeline_state.h"
#include "zirel/helper_arguments.h"

#include <d3d12.h>

class VLMBuffer;
class VLMComputePipelineState;
class VLMGraphicsPipelineState;
class VLMQueryHeap;
class ZRLDepthStencilState;
struct PackedCommandSignature;

inline constexpr VLMAttachmentDescriptor kNoAttachment{nullptr, DXGI_FORMAT_UNKNOWN, 0, 1, 0};

struct EmptyCommand : CommandOf<VLMCommandType::Empty> {};
struct BreadcrumbCommand : CommandOf<VLMCommandType::Breadcrumb> {};

struct RSSetViewportsCommand : CommandOf<VLMCommandType::RSSetViewports> {
    using Element = D3D12_VIEWPORT;
    uint32_t count;
};

struct RSSetScissorRectsCommand : CommandOf<VLMCommandType::RSSetScissorRects> {
    using Element = RECT;
    uint32_t count;
};

struct OMSetStencilRefCommand : CommandOf<VLMCommandType::OMSetStencilRef> {
    uint32_t reference;
};

struct OMSetBlendFactorCommand : CommandOf<VLMCommandType::OMSetBlendFactor> {
    std::array<float, 4> factors;
};

struct OMSetDepthBoundsCommand : CommandOf<VLMCommandType::OMSetDepthBounds> {
    float minimum, maximum;
};

// An active occlusion query goes on counting.
struct ClearStateCommand : CommandOf<VLMCommandType::ClearState> {
    VLMPipelineState* pipeline; // set afterwards; may be null
    bool keepTargets;
};

struct OMSetRenderTargetsCommand : CommandOf<VLMCommandType::OMSetRenderTargets> {
    using Element = VLMAttachmentDescriptor;

    // Filled in when a query begins later, so that the pass is opened with its buffer and need not be split.
    VLMQueryHeap* queryHeap;
    uint32_t queryIndex;
    uint64_t previousOffset; // for the writer's own use
    VLMAttachmentDescriptor depthStencil;
    bool hasDepthStencil;
    uint32_t count;
};

// Without elements, the targets stay as they are.
struct SOSetTargetsCommand
    : CommandOf<VLMCommandType::SOSetTargets, EncoderType::Render, EncoderType::Compute, EncoderType::Blit> {
    struct Element {
        ZRLBuffer* buffer; // null unbinds
        uint32_t offset, size;
        ZRLBuffer* filledSizeBuffer; // counts the bytes written from `offset` on
        uint32_t filledSizeOffset;
        bool resetFilledSize;
    };
    uint32_t firstSlot, count;
};

struct IASetPrimitiveTopologyCommand : CommandOf<VLMCommandType::IASetPrimitiveTopology> {
    D3D_PRIMITIVE_TOPOLOGY topology;
};

struct IASetIndexBufferCommand : CommandOf<VLMCommandType::IASetIndexBuffer> {
    ZRLBuffer* buffer;     // null unbinds
    ZRLGPUAddress address; // of the first index
    DXGI_FORMAT format;
    uint64_t offset; // of the first index
};

struct IASetVertexBuffersCommand : CommandOf<VLMCommandType::IASetVertexBuffers> {
    using Element = VertexBufferEntry;
    uint32_t firstSlot, count;
};

struct SetGraphicsPipelineStateCommand : CommandOf<VLMCommandType::SetGraphicsPipelineState> {
    VLMGraphicsPipelineState* pipeline; // may be null
    bool rebind;                        // the stages' arguments depend on the pipeline
};

struct SetComputePipelineStateCommand : CommandOf<VLMCommandType::SetComputePipelineState> {
    VLMComputePipelineState* pipeline;
    bool rebind;
};

// The clears take rectangles as their elements. Without any they clear the whole view.
struct ClearRenderTargetViewCommand : CommandOf<VLMCommandType::ClearRenderTargetView, EncoderType::Render> {
    using Element = RECT;
    VLMAttachmentDescriptor target; // a slice count of 0 runs to the last plane of a 3D texture
    std::array<float, 4> color;
    uint32_t count;
};

struct ClearDepthStencilViewCommand : CommandOf<VLMCommandType::ClearDepthStencilView, EncoderType::Render> {
    using Element = RECT;
    VLMAttachmentDescriptor target;
    bool clearDepth, clearStencil;
    float depth;
    uint8_t stencil;
    uint32_t count;
};

// For a buffer only the left and right of a rectangle count, in elements.
struct ClearUnorderedAccessViewCommand : CommandOf<VLMCommandType::ClearUnorderedAccessView, EncoderType::Render,
                                                   EncoderType::Compute, EncoderType::Blit> {
    using Element = RECT;
    ABEntry view;
    VLMResource* resource;
    ZRLBuffer* buffer; // a buffer's instance at the time of recording
    std::array<uint32_t, 4> values;
    bool isUint; // the values are floats otherwise
    uint32_t count;
};

struct CopyBufferRegionCommand : CommandOf<VLMCommandType::CopyBufferRegion, EncoderType::Blit> {
    ZRLBuffer* destination;
    uint64_t destinationOffset;
    ZRLBuffer* source;
    uint64_t sourceOffset;
    uint64_t size; // cut to what both buffers hold
};

struct CopyTextureRegionCommand : CommandOf<VLMCommandType::CopyTextureRegion, EncoderType::Blit> {
    ZRLTexture* destination;
    uint32_t destinationSubresource;
    const VLMResourceDesc* destinationDesc;
    uint32_t x, y, z;
    ZRLTexture* source;
    uint32_t sourceSubresource; // Subresource::kAll copies the whole resource
    const VLMResourceDesc* sourceDesc;
    VLMBox box;
    bool hasBox;
    bool addressesPlanes; // depth and stencil are separate subresources, as in Direct3D 12
};

struct CopyBufferTextureRegionCommand : CommandOf<VLMCommandType::CopyBufferTextureRegion, EncoderType::Blit> {
    ZRLTexture* texture;
    ZRLBuffer* buffer;
    bool toTexture;
    uint32_t x, y, z; // in the destination, be it the texture or the footprint
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint;
    VLMBox box; // in the source
    bool hasBox;
    uint32_t subresource;
};

// Copies a whole subresource of 24-bit depth, which the GPU holds as floats and cannot blit.
struct CopyD24BufferTextureCommand
    : CommandOf<VLMCommandType::CopyD24BufferTexture, EncoderType::Render, EncoderType::Compute> {
    ZRLTexture* texture;
    ZRLBuffer* buffer;
    bool toTexture;
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint;
    uint32_t subresource;
};

struct FillTextureCommand : CommandOf<VLMCommandType::FillTexture, EncoderType::Blit> {
    ZRLTexture* texture;
    DXGI_FORMAT format;
    std::array<float, 4> color; // the first value fills all four channels
};

struct FillBufferCommand : CommandOf<VLMCommandType::FillBuffer, EncoderType::Blit> {
    ZRLBuffer* buffer;
    uint8_t value;
};

struct ResolveSubresourceCommand : CommandOf<VLMCommandType::ResolveSubresource, EncoderType::Render> {
    ZRLTexture* destination;
    uint32_t destinationSubresource;
    ZRLTexture* source;
    uint32_t sourceSubresource;
    DXGI_FORMAT format;
};

// These three and the patch record are written by VLMCommandListZRL itself.
struct DrawInstancedCommand : CommandOf<VLMCommandType::DrawInstanced, EncoderType::Render> {
    ZRLDrawPrimitivesIndirectArguments arguments;
};
static_assert(sizeof(DrawInstancedCommand) == 24);

struct DrawIndexedInstancedCommand : CommandOf<VLMCommandType::DrawIndexedInstanced, EncoderType::Render> {
    ZRLDrawIndexedPrimitivesIndirectArguments arguments;
};

struct DispatchCommand : CommandOf<VLMCommandType::Dispatch, EncoderType::Compute> {
    ZRLDispatchThreadgroupsIndirectArguments arguments;
};

// Stands before the predicated work that it serves, and gains an entry for each piece of it.
struct PatchIndirectCommandsCommand : CommandOf<VLMCommandType::PatchIndirectCommands> {
    uint32_t capacity, used;
    TransientAllocation entries;     // helper::PatchEntry
    TransientAllocation predication; // PredicationParameters
    bool dispatches;
};

template <VLMCommandType type, EncoderType pass>
struct IndirectCommandOf : CommandOf<type, pass> {
    ZRLBuffer* buffer;
    uint64_t offset;
};
using DrawInstancedIndirectCommand = IndirectCommandOf<VLMCommandType::DrawInstancedIndirect, EncoderType::Render>;
using DrawIndexedInstancedIndirectCommand =
    IndirectCommandOf<VLMCommandType::DrawIndexedInstancedIndirect, EncoderType::Render>;
using DispatchIndirectCommand = IndirectCommandOf<VLMCommandType::DispatchIndirect, EncoderType::Compute>;

// The writer of either query record also calls VLMCommandListZRL::MarkHasQueries.
struct OcclusionQueryCommand : CommandOf<VLMCommandType::OcclusionQuery> {
    VLMQueryHeap* heap;
    uint32_t index;
    D3D12_QUERY_TYPE type;
    bool begin;
    bool resume; // the query was active when the submission before ended, and keeps what it had counted
};

struct ResolveOcclusionQueryCommand : CommandOf<VLMCommandType::ResolveOcclusionQuery, EncoderType::Compute> {
    VLMQueryHeap* heap;
    uint32_t first, count;
    D3D12_QUERY_TYPE type;
    ZRLBuffer* destination; // null leaves the results in the heap
    uint64_t destinationOffset;
};

struct TransitionBarrierCommand : CommandOf<VLMCommandType::TransitionBarrier> {
    VLMResourceType resourceType;
    Subresource subresource;
    ResourceState before, after;
    uint64_t position; // the earlier access's offset in this list, or kNoOffset for everything so far
};

struct InternalBarrierCommand : CommandOf<VLMCommandType::InternalBarrier> {
    StageTypes before, after;
};

// What the encoder applies of a rasterizer state. The default is that of Direct3D.
struct RasterizerValues {
    ZRLCullMode cullMode = ZRLCullMode::Back;
    ZRLTriangleFillMode fillMode = ZRLTriangleFillMode::Fill;
    ZRLDepthClipMode depthClipMode = ZRLDepthClipMode::Clip;
    ZRLWinding winding = ZRLWinding::Clockwise;
    int32_t depthBias = 0;
    float slopeScaledDepthBias = 0, depthBiasClamp = 0;

    // From any version of a Direct3D rasterizer description.
    template <class Desc>
    static RasterizerValues From(const Desc& desc) {
        return {int(desc.CullMode) == D3D12_CULL_MODE_NONE    ? ZRLCullMode::None
                : int(desc.CullMode) == D3D12_CULL_MODE_FRONT ? ZRLCullMode::Front
                                                              : ZRLCullMode::Back,
                int(desc.FillMode) == D3D12_FILL_MODE_WIREFRAME ? ZRLTriangleFillMode::Lines
                                                                : ZRLTriangleFillMode::Fill,
                desc.DepthClipEnable ? ZRLDepthClipMode::Clip : ZRLDepthClipMode::Clamp,
                desc.FrontCounterClockwise ? ZRLWinding::CounterClockwise : ZRLWinding::Clockwise,
                int32_t(desc.DepthBias),
                desc.SlopeScaledDepthBias,
                desc.DepthBiasClamp};
    }
};

namespace D3D12 {

struct SetDescriptorHeapsCommand : CommandOf<VLMCommandType::SetDescriptorHeaps> {
    VLMDescriptorHeap *resources, *samplers; // either may be null
};

// A root-argument block, with what the encoder needs of its root signature. Without a buffer there is none.
struct RootArguments {
    ZRLBuffer* buffer;
    uint64_t offset;
    uint32_t size;
    D3D12_ROOT_SIGNATURE_FLAGS flags;
};

struct SetGraphicsRootSignatureCommand : CommandOf<VLMCommandType::SetGraphicsRootSignature> {
    RootArguments arguments;
};

struct SetComputeRootSignatureCommand : CommandOf<VLMCommandType::SetComputeRootSignature> {
    RootArguments arguments;
};

struct ResourceBarrierCommand : CommandOf<VLMCommandType::ResourceBarrier> {
    using Element = D3D12_RESOURCE_BARRIER;
    uint32_t count;
};

struct ResolveSubresourceRegionCommand : CommandOf<VLMCommandType::ResolveSubresourceRegion, EncoderType::Render> {
    ZRLTexture* destination;
    uint32_t destinationSubresource, x, y;
    ZRLTexture* source;
    uint32_t sourceSubresource;
    RECT sourceRect; // cut to the source
    DXGI_FORMAT format;
    D3D12_RESOLVE_MODE mode;
};

struct DispatchMeshCommand : CommandOf<VLMCommandType::DispatchMesh, EncoderType::Render> {
    uint32_t x, y, z;
};

// Has samplesPerPixel × pixels elements.
struct SetSamplePositionsCommand : CommandOf<VLMCommandType::SetSamplePositions> {
    using Element = D3D12_SAMPLE_POSITION;
    uint32_t samplesPerPixel, pixels;
};

struct WriteBufferImmediateCommand : CommandOf<VLMCommandType::WriteBufferImmediate, EncoderType::Blit> {
    using Element = D3D12_WRITEBUFFERIMMEDIATE_PARAMETER;
    uint32_t count;
    D3D12_WRITEBUFFERIMMEDIATE_MODE mode;
};

enum class ExecuteIndirectFlag : uint32_t {
    Counted = 1, // there is a count buffer or a predicate
    RootArguments = 2,
    VertexBuffers = 4,
    IndexBuffer = 8, // only with an indirect command buffer
    Emulated = 0x10, // see VLMGraphicsPipelineState
};
PK_FLAGS(ExecuteIndirectFlag);

// Converts the arguments of the whole chain whose head follows it. See VLMCommandListZRL::AllocateExecuteIndirect.
struct ExecuteIndirectSetupCommand
    : CommandOf<VLMCommandType::ExecuteIndirectSetup, EncoderType::Render, EncoderType::Compute> {};

struct ExecuteIndirectCommand : CommandOf<VLMCommandType::ExecuteIndirect, EncoderType::Render, EncoderType::Compute> {
    // Whether the GPU can take the application's arguments as they are.
    bool IsPlain() const { return !flags && !usesICB; }

    Flags<ExecuteIndirectFlag> flags;
    bool usesICB;
    VLMPipelineState* pipeline; // the one that is set
    const PackedCommandSignature* signature;
    uint32_t maxCommandCount;
    ZRLGPUAddress predication; // from VLMCommandListZRL::GetPredicationParams
    ZRLBuffer* argumentBuffer;
    uint64_t argumentOffset;
    ZRLBuffer* countBuffer; // may be null
    uint64_t countOffset;
};

// Dispatches rays for each of `count` descriptions that lie `stride` bytes apart, or for as many of them as the count
// buffer holds, and for none of them under a failing predicate. Decoded by the raytracing layer, which the
// execute-indirect replay hands its ray commands to as well. A predicated DispatchRays is one of these too.
struct DispatchRaysExecuteIndirectCommand
    : CommandOf<VLMCommandType::DispatchRaysExecuteIndirect, EncoderType::Compute> {
    uint32_t count, stride;
    ZRLBuffer* buffer;
    uint64_t offset;        // of the first description
    ZRLBuffer* countBuffer; // may be null
    uint64_t countOffset;
    ZRLGPUAddress predication = 0; // from VLMCommandListZRL::GetPredicationParams; 0 without a predicate
};
static_assert(sizeof(DispatchRaysExecuteIndirectCommand) == 56);

} // namespace D3D12

namespace D3D11 {

struct SetStageArgumentsCommand : CommandOf<VLMCommandType::SetStageArguments> {
    D3DShaderStage stage;
    ZRLBuffer* buffer; // holds the stage's ABEntry table
    uint64_t offset;
};

// Has an element for each slot of the mask, lowest first.
struct SetVertexBuffersCommand : CommandOf<VLMCommandType::SetVertexBuffers> {
    using Element = VertexBufferEntry;
    uint32_t slotMask;
};

struct RSSetStateCommand : CommandOf<VLMCommandType::RSSetState> {
    RasterizerValues values;
};

struct OMSetDepthStencilStateCommand : CommandOf<VLMCommandType::OMSetDepthStencilState> {
    ZRLDepthStencilState* state;
    bool depthBoundsTest;
};

struct UpdateSubresourceCommand : CommandOf<VLMCommandType::UpdateSubresource, EncoderType::Blit> {
    ZRLResource* destination;
    uint32_t subresource;
    VLMResourceType destinationType;
    VLMBox box;
    bool hasBox;
    ZRLBuffer* source;
    uint64_t sourceOffset;
    uint32_t rowPitch, depthPitch;
};

struct GenerateMipsCommand : CommandOf<VLMCommandType::GenerateMips, EncoderType::Blit> {
    ZRLTexture* texture;
};

} // namespace D3D11
