#pragma once

// The immediate context, which is also the device's command queue. Setters keep what they are given and mark it dirty;
// a draw or dispatch writes what is dirty into the current list, with the barriers that it needs against earlier work
// in that list; and the list is submitted when the program waits for something in it, or has grown long.
//
// Whatever is bound counts as used by the list being recorded, and an object that is unbound is held until that list
// has completed. One thread calls at a time, unless the program switches multithread protection on.

#include "core/query_heap.h"
#include "d3d11/context/command_list.h"
#include "d3d11/context/context_base.h"
#include "d3d11/device.h"
#include "d3d11/multithread.h"
#include "encoding/command_queue.h"

struct ResourceFootprint;

namespace D3D11 {

constexpr ResourceState ReadBy(StageTypes stages) {
    return {stages, ResourceAccess::Shader, AccessDirection::Read};
}
constexpr ResourceState WrittenBy(StageTypes stages) {
    return {stages, ResourceAccess::Shader, AccessDirection::Write};
}

// Of depth-stencil views as well. Only a barrier tells the two apart.
inline constexpr ResourceState kAttachmentWrite{StageType::Fragment, ResourceAccess::RenderTarget,
                                                AccessDirection::Write};

} // namespace D3D11

class D3D11DeviceContext final : public D3D11ContextBase<D3D11DeviceContext>, public VLMCommandQueue {
public:
    static constexpr char kNameSuffix[] = "";

    D3D11DeviceContext(D3D11Device&, bool collectStatistics);
    ~D3D11DeviceContext() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;

    // The context lock, if multithread protection is on.
    D3D11Multithread::Scope Lock() { return D3D11Multithread::Scope(m_multithread); }

    // These are called under the lock.
    void SetShader(D3DShaderStage, D3D11Shader*);
    void SetConstantBuffers(D3DShaderStage, UINT first, UINT count, ID3D11Buffer* const*, const UINT* firstConstants,
                            const UINT* constantCounts);
    void SetShaderResources(D3DShaderStage, UINT first, UINT count, ID3D11ShaderResourceView* const*);
    void SetUnorderedAccessViews(D3DShaderStage, UINT first, UINT count, ID3D11UnorderedAccessView* const*,
                                 const UINT* initialCounts);
    void SetSamplers(D3DShaderStage, UINT first, UINT count, ID3D11SamplerState* const*);
    void ExecuteCommandList(bool wait);

    // The rest take it.
    void PrepareForPresent() override { Flush(); }
    void BeginUAVOverlap() override;
    void EndUAVOverlap() override;
    void SetDepthBoundsTest(bool enable, float minDepth, float maxDepth) override;

    void FillTexture(VLMTexture*, const float color[4]);

    // For a vendor extension's record, which synchronises with all work around it: runs record(list, use) under the
    // lock on the list being recorded, where use(resource) counts a resource that the record names as used by it.
    template <class Record>
    auto RecordExtensionWork(Record&& record) {
        const auto lock = Lock();
        const auto use = [this](D3D11Resource& resource) {
            Use(resource);
            ForgetAccesses(resource);
        };
        auto result = record(static_cast<VLMCommandListZRL&>(*m_list), use);
        CountOperation(EncoderType::Compute | EncoderType::Blit);
        return result;
    }
    void BeginOcclusionQuery(VLMQueryHeap*, D3D12_QUERY_TYPE);
    void EndOcclusionQuery(VLMQueryHeap*, D3D12_QUERY_TYPE);
    void ResolveOcclusionQuery(VLMQueryHeap*, D3D12_QUERY_TYPE);

    void ClearState();
    void CSSetUnorderedAccessViews(UINT first, UINT count, ID3D11UnorderedAccessView* const*,
                                   const UINT* initialCounts);
    void IASetInputLayout(ID3D11InputLayout*);
    void IASetVertexBuffers(UINT first, UINT count, ID3D11Buffer* const*, const UINT* strides, const UINT* offsets);
    void IASetIndexBuffer(ID3D11Buffer*, DXGI_FORMAT, UINT offset);
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY);
    void SOSetTargets(UINT count, ID3D11Buffer* const*, const UINT* offsets);
    void RSSetState(ID3D11RasterizerState*);
    void RSSetViewports(UINT count, const D3D11_VIEWPORT*);
    void RSSetScissorRects(UINT count, const D3D11_RECT*);
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const*, ID3D11DepthStencilView*);
    void OMGetRenderTargets(UINT count, ID3D11RenderTargetView**, ID3D11DepthStencilView**);
    void OMSetRenderTargetsAndUnorderedAccessViews(UINT targetCount, ID3D11RenderTargetView* const*,
                                                   ID3D11DepthStencilView*, UINT first, UINT count,
                                                   ID3D11UnorderedAccessView* const*, const UINT* initialCounts);
    void OMSetBlendState(ID3D11BlendState*, const FLOAT factor[4], UINT sampleMask);
    void OMSetDepthStencilState(ID3D11DepthStencilState*, UINT stencilReference);
    void SetHardwareProtectionState(BOOL enable);

    void DrawInstanced(UINT vertexCount, UINT instanceCount, UINT startVertex, UINT startInstance);
    void DrawIndexedInstanced(UINT indexCount, UINT instanceCount, UINT startIndex, INT baseVertex, UINT startInstance);
    void DrawInstancedIndirect(ID3D11Buffer* arguments, UINT offset);
    void DrawIndexedInstancedIndirect(ID3D11Buffer* arguments, UINT offset);
    void Dispatch(UINT x, UINT y, UINT z);
    void DispatchIndirect(ID3D11Buffer* arguments, UINT offset);

    HRESULT Map(ID3D11Resource*, UINT subresource, D3D11_MAP, UINT flags, D3D11_MAPPED_SUBRESOURCE*);
    void Unmap(ID3D11Resource*, UINT subresource);
    void UpdateSubresource1(ID3D11Resource*, UINT subresource, const D3D11_BOX*, const void* data, UINT rowPitch,
                            UINT depthPitch, UINT copyFlags);

    void CopyResource(ID3D11Resource* destination, ID3D11Resource* source);
    void CopySubresourceRegion(ID3D11Resource* destination, UINT destinationSubresource, UINT x, UINT y, UINT z,
                               ID3D11Resource* source, UINT sourceSubresource, const D3D11_BOX*);
    void CopyStructureCount(ID3D11Buffer* destination, UINT offset, ID3D11UnorderedAccessView*);
    void ResolveSubresource(ID3D11Resource* destination, UINT destinationSubresource, ID3D11Resource* source,
                            UINT sourceSubresource, DXGI_FORMAT);
    void GenerateMips(ID3D11ShaderResourceView*);

    void ClearRenderTargetView(ID3D11RenderTargetView*, const FLOAT color[4]);
    void ClearDepthStencilView(ID3D11DepthStencilView*, UINT flags, FLOAT depth, UINT8 stencil);
    void ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView*, const UINT values[4]);
    void ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView*, const FLOAT values[4]);
    void ClearView(ID3D11View*, const FLOAT color[4], const D3D11_RECT*, UINT rectCount);

    void Begin(ID3D11Asynchronous*);
    void End(ID3D11Asynchronous*);
    HRESULT GetData(ID3D11Asynchronous*, void* data, UINT size, UINT flags);
    void SetPredication(ID3D11Predicate*, BOOL value);

    void Flush();
    void Flush1(D3D11_CONTEXT_TYPE, HANDLE event);
    using VLMCommandQueue::Signal;
    using VLMCommandQueue::Wait;
    HRESULT Signal(ID3D11Fence*, UINT64 value);
    HRESULT Wait(ID3D11Fence*, UINT64 value);
    void ExecuteCommandList(ID3D11CommandList*, BOOL restoreState);
    HRESULT FinishCommandList(BOOL, ID3D11CommandList**);

    D3D11_DEVICE_CONTEXT_TYPE GetType() const { return D3D11_DEVICE_CONTEXT_IMMEDIATE; }

private:
    using HazardTracker = D3D11ResourceStorage::HazardTracker;

    // A list with this many operations is submitted where a pass ends anyway.
    static constexpr uint32_t kOperationsPerList = 513;

    enum class Dirty : uint16_t {
        GraphicsPipeline = 1 << 0,
        ComputePipeline = 1 << 1,
        DepthStencil = 1 << 2,
        ViewportScissor = 1 << 3,
        IndexBuffer = 1 << 4,
        RenderTargets = 1 << 5,             // they have been set, perhaps to what they were
        ForceRenderTargets = 1 << 6,        // the list has yet to draw, so they are written even if they are the same
        RenderTargetRecordMissing = 1 << 7, // ClearState has unbound them and left the pass open
        GraphicsBindings = 1 << 8,          // a table of the vertex buffers or of a stage other than compute was set
        Instances = 1 << 9,                 // a resource has moved to another instance
    };

    enum class RTVDSVPushMode { Normal, Forced };

    // What has been written of a table of bindings.
    template <class Table>
    struct WrittenSlots {
        // Those of the candidates whose resource has moved to another instance since it was last looked at.
        typename Table::Mask TakeMoved(const Table&, typename Table::Mask candidates);

        typename Table::Mask dirty;
        std::array<uint64_t, Table::kSize> generations{};
    };

    struct StageArguments {
        TransientAllocation table; // the latest; empty when the shader has none in this list yet
        WrittenSlots<ConstantBufferTable> constantBuffers;
        WrittenSlots<ShaderResourceTable> shaderResources;
        WrittenSlots<UnorderedAccessTable> unorderedAccessViews;
        SamplerTable::Mask dirtySamplers;
        ShaderResourceTable::Mask rotating, hazardTracked;
    };

    // The targets that the list's records name.
    struct PushedTargets {
        std::span<const InternalRef<D3D11RenderTargetView>> Colors() const { return {colors.data(), count}; }

        // The colour views in the order of their slots, then the depth-stencil view.
        template <class Visitor>
        void ForEach(Visitor&& visit) const {
            for (const InternalRef<D3D11RenderTargetView>& view : Colors()) {
                if (view)
                    visit(*view);
            }
            if (depthStencil)
                visit(*depthStencil);
        }

        uint32_t count = 0;
        std::array<InternalRef<D3D11RenderTargetView>, RenderTargetTable::kSize> colors;
        InternalRef<D3D11DepthStencilView> depthStencil;
    };

    enum class TargetChange { None, DepthStencilFlags, Attachments };

    // One use of a hazard-tracked resource by the draw or dispatch being recorded.
    struct ResourceAccess {
        bool operator==(const ResourceAccess&) const = default;

        D3D11Resource* resource;
        D3D11SubresourceDesc subresources;
        ResourceState state;
    };

    // The accesses that the bound state gives a draw, as the last draw that pushed the state gathered them. A draw
    // that changed no tracker leaves them settled: until a tracker changes, or the list is submitted, a draw of
    // the same accesses needs no barrier and moves only the trackers' positions on.
    struct DrawAccesses {
        // Takes those of a draw that pushed the state. The same accesses stay settled.
        void Keep(std::span<const ResourceAccess>);
        bool AreSettled(uint64_t submission) const;
        // Around the barriers and the merge of a draw that has just these accesses.
        void NoteTrackers();
        void SettleIfUnchanged(uint64_t submission);
        void Repeat(uint64_t position) const;

        struct Noted {
            HazardTracker* tracker;
            uint64_t changes;
            HazardTracker::Class kind;
        };

        std::vector<ResourceAccess> accesses;
        std::vector<Noted> trackers; // of each access, in order
        uint64_t settledIn = 0;      // the submission, or 0
    };

    struct OcclusionState {
        InternalRef<VLMQueryHeap> heap; // of the active query
        D3D12_QUERY_TYPE type{};
        bool hasDrawn = false; // from then on the list is not cut of the context's own accord
    };

    struct DepthBounds {
        bool enabled = false;
        float minimum = 0, maximum = 1;
    };

    std::unique_ptr<VLMCommandEncoder> CreateEncoderInstance() override;
    static void EnterDeferredDecoders();

    void Reset();
    void Retain(VLMUnknown* object) {
        if (object)
            RetainResourceForCurrentCommandBuffer(object);
    }
    void Stamp(D3D11Resource& resource) { resource.Storage().Stamp(NextSubmissionID()); }
    void Stamp(D3D11View&);
    // Notes where in the submissions the query now stands, so that GetData knows what to flush, and has the list hold
    // it. Null for no query.
    D3D11Query* StampQuery(ID3D11Asynchronous*);
    void Use(D3D11Resource&);
    auto Rebinding();
    void NoteBindingChange(D3DShaderStage, bool changed);
    template <class Object>
    bool Replace(AppRef<Object>& bound, Object* object);

    D3D11CommandList* GetNextCommandList();
    void BeginCommandList();
    void ForgetPushedState();
    void CarryBindings();
    void CarryFixedFunctionState();
    void CarryQueries();
    void CarryRenderTargets();
    void SubmitIfDue(EncoderType nextPass);
    void CountOperation(EncoderTypes pass);

    void WriteRasterizerState();
    void WriteStreamOutputTargets(uint32_t count, StreamOutputTable::Mask restarted);
    void WritePredication();

    void PushRenderState();
    void PushDrawState();
    void PushComputeState();
    void PushGraphicsPipeline();
    void PushComputePipeline();
    void PushDepthStencilState();
    void PushGraphicsBindings();
    void PushVertexBuffers();
    void PushIndexBuffer();
    void PushStreamOutput();
    void PushViewports();
    D3D11Device::GraphicsPipelineKey GetCurrentPipelineKey() const;
    VLMStripCutValue CurrentStripCut() const; // of the bound topology, index size and stream output
    VLMGraphicsPipelineStateDesc GetCurrentGraphicsPipelineDesc() const;
    template <class Command, class Arguments>
    void RecordIndirect(D3D11Buffer*, UINT offset);

    void PushRTVDSVState(RTVDSVPushMode);
    TargetChange CompareRenderTargets() const;
    void WriteRenderTargets();

    void PushBindings(D3DShaderStage, const IRShaderReflection&, const VLMPipelineState::BindingSlots&);
    ShaderResourceTable::Mask PrepareShaderResources(D3DShaderStage, ShaderResourceTable::Mask used);
    UnorderedAccessTable::Mask PrepareUnorderedAccessViews(D3DShaderStage, UnorderedAccessTable::Mask used);
    ABEntry* AllocateStageArguments(D3DShaderStage, uint32_t entryCount);
    void CheckSRVsHazards(D3DShaderStage, ShaderResourceTable::Mask candidates);
    bool IsRenderedTo(const D3D11View&) const;

    void AddBufferAccess(D3D11Buffer& buffer, uint32_t begin, uint32_t end, ResourceState state) {
        AddAccess(buffer, D3D11SubresourceDesc::OfBuffer(begin, end), state);
    }
    void AddAccess(D3D11Resource& resource, const D3D11SubresourceDesc& subresources, ResourceState state) {
        if (!m_accessesKnown && resource.Storage().Tracker())
            m_accesses.push_back({&resource, subresources, state});
    }
    void EmitBarriers(StageType side);
    void EmitBarriers(const ResourceAccess&, StageType side, Flags<HazardTracker::Class> conflicting);
    bool MaySkipBarrier(ResourceState before, ResourceState after) const;
    void WriteBarriers(const ResourceAccess&, ResourceState before, const HazardTracker::Usage& earlier);
    void MergeUsedResources();
    static void ForgetAccesses(D3D11Resource&);

    HRESULT MapResource(D3D11Resource&, UINT subresource, D3D11_MAP, UINT flags, D3D11_MAPPED_SUBRESOURCE&);
    void UpdateThroughMap(D3D11Resource& buffer, uint32_t offset, std::span<const std::byte>, UINT copyFlags);
    void UpdateThroughCopy(D3D11Resource&, UINT subresource, const D3D11_BOX*, const void* data,
                           const ResourceFootprint&);
    void FinishCopy(D3D11Resource& destination, D3D11Resource& source, EncoderTypes pass);
    void FlushWritesToStagingResource(const D3D11Resource&);

    void ClearColor(D3D11RenderTargetView&, const FLOAT color[4], std::span<const D3D11_RECT>);
    void ClearUnorderedAccess(D3D11UnorderedAccessView&, const void* values, bool isUint, std::span<const D3D11_RECT>);
    void NoteAttachmentClear(D3D11View&, Flags<FormatAspect> untouched);

    D3D11Multithread m_multithread{*this};
    std::vector<InternalRef<D3D11CommandList>> m_ring; // each is free once its last use has completed
    D3D11CommandList* m_list = nullptr;

    Flags<Dirty> m_dirty;
    uint32_t m_operationCount = 0;
    EncoderTypes m_lastPass;
    bool m_stagingWritePending = false;
    bool m_renderTargetsSet = true; // since the last draw, so that any shader resource may have become one
    bool m_streamOutputActive = false;
    bool m_uavOverlap = false;

    VLMGraphicsPipelineState* m_graphicsPipeline = nullptr;
    VLMComputePipelineState* m_computePipeline = nullptr;
    PushedTargets m_pushedTargets;
    uint64_t m_lastTargetsRecord = kNoOffset; // none once other work than rendering has followed it
    std::vector<ResourceAccess> m_accesses;
    DrawAccesses m_drawAccesses;
    // What the push has made of the draw's accesses, for the merge that follows the draw.
    enum class DrawHazards : uint8_t { Other, Noted, Settled } m_drawHazards = DrawHazards::Other;
    // While a push only follows resources to their new instances: its accesses are those that m_drawAccesses keeps.
    bool m_accessesKnown = false;

    WrittenSlots<VertexBufferTable> m_vertexBuffers;
    WrittenSlots<StreamOutputTable> m_streamOutput;
    uint64_t m_indexBufferGeneration = 0;
    OcclusionState m_occlusion;
    DepthBounds m_depthBounds;
    PerStage<StageArguments> m_arguments;

    D3D11Bindings m_savedBindings; // empty except while a deferred context's list is executed
};

template <class Table>
typename Table::Mask D3D11DeviceContext::WrittenSlots<Table>::TakeMoved(const Table& table,
                                                                        typename Table::Mask candidates) {
    typename Table::Mask moved;
    for (uint32_t slot : candidates) {
        uint64_t generation = table[slot]->Storage().Generation();
        if constexpr (std::is_same_v<Table, UnorderedAccessTable>) {
            if (const D3D11Buffer* counter = table[slot]->CounterBuffer())
                generation += counter->Storage().Generation();
        }
        if (std::exchange(generations[slot], generation) != generation)
            moved.Set(slot);
    }
    return moved;
}
