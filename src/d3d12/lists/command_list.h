#pragma once

// What the lists of both paths do alike: the calls that come down to other calls, and the reading of those whose
// arguments take some sorting out.

#include "Submodules/JRL/common/jrl_types.h"
#include "d3d12/lists/call_arguments.h"
#include "d3d12/lists/graphics_command_list.h"
#include "d3d12/lists/root_arguments.h"

#include <vector>

class D3D12IndirectArguments;
class D3D12PipelineState;

class D3D12CommandList : public D3D12GraphicsCommandList {
public:
    D3D12_COMMAND_LIST_TYPE GetType() const final { return m_type; }

    void ExecuteBundle(ID3D12GraphicsCommandList*) final;
    void CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* destination, UINT x, UINT y, UINT z,
                           const D3D12_TEXTURE_COPY_LOCATION* source, const D3D12_BOX*) final;
    void CopyTiles(ID3D12Resource* tiled, const D3D12_TILED_RESOURCE_COORDINATE*, const D3D12_TILE_REGION_SIZE*,
                   ID3D12Resource* buffer, UINT64 bufferOffset, D3D12_TILE_COPY_FLAGS) final;
    void ClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE, ID3D12Resource*,
                                      const UINT values[4], UINT rectCount, const D3D12_RECT*) final;
    void ClearUnorderedAccessViewFloat(D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE, ID3D12Resource*,
                                       const FLOAT values[4], UINT rectCount, const D3D12_RECT*) final;
    void DiscardResource(ID3D12Resource*, const D3D12_DISCARD_REGION*) final {}
    void BeginRenderPass(UINT targetCount, const D3D12_RENDER_PASS_RENDER_TARGET_DESC*,
                         const D3D12_RENDER_PASS_DEPTH_STENCIL_DESC*, D3D12_RENDER_PASS_FLAGS) final;
    void EndRenderPass() final;

protected:
    struct TextureCopy {
        VLMTexture& destination;
        UINT destinationSubresource;
        UINT x, y, z;
        VLMTexture& source;
        UINT sourceSubresource;
        const D3D12_BOX* box; // not empty
    };

    struct FootprintCopy {
        VLMTexture& texture;
        UINT subresource;
        ZRLBuffer& buffer;
        const D3D12_PLACED_SUBRESOURCE_FOOTPRINT& footprint;
        bool toTexture;
        UINT x, y, z;         // in the destination
        const D3D12_BOX* box; // in the source; not empty
    };

    struct UnorderedAccessClear {
        const ABEntry& view;
        VLMResource& resource;
        std::array<uint32_t, 4> values;
        bool isUint;
        std::span<const D3D12_RECT> rects;
    };

    struct IndirectCall {
        ZRLGPUAddress ArgumentAddress() const { return argumentBuffer->gpuAddress() + argumentOffset; }
        ZRLGPUAddress CountAddress() const { return countBuffer ? countBuffer->gpuAddress() + countOffset : 0; }

        UINT maxCommandCount;
        ZRLBuffer* argumentBuffer;
        uint64_t argumentOffset;
        ZRLBuffer* countBuffer; // may be null
        uint64_t countOffset;
    };

    explicit D3D12CommandList(D3D12_COMMAND_LIST_TYPE type) : m_type(type) {}

    virtual void CopyTextureToTextureRegion(const TextureCopy&) = 0;
    virtual void CopyBufferTextureRegion(const FootprintCopy&) = 0;
    // Of the whole subresource, whatever the position and the box.
    virtual void CopyD24BufferTextureRegion(const FootprintCopy&) = 0;
    virtual void ReportUntileableCopy(D3D12_RESOURCE_DIMENSION) = 0;
    virtual void ClearUnorderedAccessViewImpl(const UnorderedAccessClear&) = 0;

    // A resolve that has no samples to combine. Does nothing where it would read what it writes.
    void ResolveByCopy(ID3D12Resource* destination, UINT destinationSubresource, UINT x, UINT y, ID3D12Resource* source,
                       UINT sourceSubresource, const D3D12_RECT& clampedRect);

    // Nothing when the call would reach outside its buffers or the root-argument block.
    std::optional<IndirectCall> CheckIndirectCall(const D3D12IndirectArguments*, UINT maxCommandCount,
                                                  ID3D12Resource* argumentBuffer, UINT64 argumentOffset,
                                                  ID3D12Resource* countBuffer, UINT64 countOffset);

    // A format that is none, or typeless, is a recording error. The GPU resolves in no format that it cannot view.
    bool AcceptsResolveFormat(DXGI_FORMAT);

    // Between planes of one kind, or from depth into colour. A format that names only the other plane of a
    // depth-stencil texture is a recording error.
    bool AcceptsResolvePlanes(DXGI_FORMAT, JRLTexturePlanes source, JRLTexturePlanes destination);

    // The strictest of the modes. An unknown one is a recording error.
    D3D12_WRITEBUFFERIMMEDIATE_MODE CheckImmediateModes(std::span<const D3D12_WRITEBUFFERIMMEDIATE_MODE>);

    RootArgumentBlock& Root(PipelineKind kind) { return m_rootArguments[size_t(kind)]; }
    void ForgetRootArguments() { m_rootArguments = {}; }
    void ForgetRenderPass() { m_endingResolves.clear(); }

    HRESULT m_recordingError = S_OK; // what Close returns

private:
    struct EndingResolve {
        ID3D12Resource *destination, *source;
        D3D12_RESOURCE_STATES sourceState;
        DXGI_FORMAT format;
        D3D12_RESOLVE_MODE mode;
        D3D12_RENDER_PASS_ENDING_ACCESS_RESOLVE_SUBRESOURCE_PARAMETERS where;
    };

    void ClearUnorderedAccessView(D3D12_CPU_DESCRIPTOR_HANDLE, ID3D12Resource*, const void* values, bool isUint,
                                  std::span<const D3D12_RECT>);
    void CopyTextureTiles(ID3D12Resource* tiled, const D3D12_TILED_RESOURCE_COORDINATE&, const D3D12_TILE_REGION_SIZE&,
                          ID3D12Resource* buffer, UINT64 bufferOffset, bool toTexture);
    void BeginDepthStencilAccess(const D3D12_RENDER_PASS_DEPTH_STENCIL_DESC&);
    void ScheduleResolves(const D3D12_RENDER_PASS_ENDING_ACCESS&, D3D12_RESOURCE_STATES sourceState);
    void Transition(ID3D12Resource*, UINT subresource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after);

    const D3D12_COMMAND_LIST_TYPE m_type;
    std::array<RootArgumentBlock, 2> m_rootArguments;
    std::vector<EndingResolve> m_endingResolves;
};
