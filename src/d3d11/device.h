/*
 * Declares the device as one object with several roles: the COM interface that programs call, the
 * core device beneath it and the source of presents for DXGI. For a draw or dispatch, the
 * immediate context looks up a pipeline by its key and, on a miss, creates it from a full
 * description. Deferred contexts draw their command lists from a pool with its own lock. State and
 * pipeline caches sit behind pointers to types that are only declared here, which keeps their
 * contents out of this header.
 */
#pragma once

// The device that programs get from D3D11CreateDevice. Its interface methods may be called from any thread.
//
// The device, its two contexts and its cached states hold one another, so a device lives until the process ends.

#include "boundary/external_interface.h"
#include "boundary/private_data.h"
#include "core/device.h"
#include "dxgi/device.h"
#include "dxgi/front_end.h"

#include <d3d11_4.h>

class D3D11CommandList;
class D3D11DeviceContext;
class D3D11ResourceInitialiser;
class VLMComputePipelineState;
class VLMGraphicsPipelineState;
struct VLMComputePipelineStateDesc;
struct VLMDepthStencilDesc;
struct VLMGraphicsPipelineStateDesc;

// The pointer that programs hold comes from GetInterface and is not the address of this object, so
// code that receives an ID3D11Device must convert it through AsInterface and not by a cast.
class D3D11Device final : public VLMExternalInterface<D3D11Device, ID3D11Device5>,
                          public VLMDevice,
                          public DXGIPresentSource,
                          public PrivateDataOwner {
public:
    // In a key, in place of the identifier of a state that is not bound.
    static constexpr uint32_t kNoState = UINT32_MAX;

    // Hashed and compared as bytes. Shaders are named by D3D11Shader::Hash, formats are DXGI's.
    struct GraphicsPipelineKey {
        // The widest fields come first so that no padding falls between members: 5 x 8 = 40 bytes
        // of shaders, 3 x 4 = 12 of state, 8 of formats and 4 of single bytes make 64. A stage
        // without a shader keeps 0.
        uint64_t vertexShader = 0, hullShader = 0, geometryShader = 0, domainShader = 0, pixelShader = 0;
        // In sampleMask, UINT32_MAX means that every sample is written; in the two fields beside
        // it the same bits are kNoState.
        uint32_t blendState = kNoState, sampleMask = UINT32_MAX, inputLayout = kNoState;
        // One byte holds formats up to 255. Unused slots have to stay 0, since a leftover value
        // would make keys for the same pipeline differ.
        std::array<uint8_t, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> renderTargetFormats{};
        uint8_t renderTargetCount = 0, depthStencilFormat = 0;
        // Seven bits reach 127. Six would end at 63, one short of the patch list with 32 control
        // points, which is 64.
        uint8_t topology : 7 = 0;
        // A strip is cut by index 0xFFFF with 16-bit indices and by 0xFFFFFFFF with 32-bit ones,
        // so the index width tells two otherwise equal pipelines apart.
        uint8_t cutsAt32BitIndices : 1 = false; // a strip drawn with 32-bit indices
        // One sample is the value for a target without multisampling, so the default is 1 and not
        // 0.
        uint8_t sampleCount : 7 = 1;
        uint8_t streamOutput : 1 = false;
    };

    struct ComputePipelineKey {
        // Has no default, so whoever makes a key has to name a shader.
        uint64_t shader;
    };

    struct DepthStencilStateKey {
        // The fields take 4 + 2 + 2 = 8 bytes, the size of the uint64_t that keys
        // PipelineCaches::depthStencil. The view is part of the key, so one state bound with views
        // of two formats has two entries.
        uint32_t state = kNoState;
        uint16_t format = DXGI_FORMAT_UNKNOWN; // of the view, as are the flags
        uint16_t viewFlags = 0;
    };

    D3D11Device(DXGIAdapter&, D3D_FEATURE_LEVEL, UINT flags);
    ~D3D11Device() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    void* AsInterface(REFGUID id) override;

    // Dereferences without a test, so it is only for a device whose construction succeeded.
    D3D11DeviceContext& ImmediateContext() const { return *m_immediateContext; }

    // For the immediate context, under its lock. A Get gives null on a miss. What is made lives as long as the device.
    VLMGraphicsPipelineState* GetPipeline(const GraphicsPipelineKey&) const;
    VLMGraphicsPipelineState* CreatePipeline(const GraphicsPipelineKey&, const VLMGraphicsPipelineStateDesc&);
    VLMComputePipelineState* GetPipeline(ComputePipelineKey) const;
    VLMComputePipelineState* CreatePipeline(ComputePipelineKey, const VLMComputePipelineStateDesc&);
    ZRLDepthStencilState* GetDepthStencilState(DepthStencilStateKey) const;
    ZRLDepthStencilState* CreateDepthStencilState(DepthStencilStateKey, const VLMDepthStencilDesc&);

    // The pool of the lists that deferred contexts record into, for any thread. A list is empty when it is taken, and
    // comes back when it has lost its last application reference.
    AppRef<D3D11CommandList> GetCommandList();
    // Takes an internal reference by value, so that the pool can keep the list alive when no
    // application reference is left.
    void ReturnCommandList(InternalRef<D3D11CommandList>);

    InternalRef<VLMResource> CreateResource(const VLMHeapDesc&, const VLMResourceDesc&, bool internal) override;
    void* CreateDXGIResource(VLMResource&) override;
    InitialisationFence FlushResourceInitialisation() override;

    DXGISwapchainAPI PresentAPI() const override { return DXGISwapchainAPI::D3D11; }
    VLMDevice& PresentDevice() override { return *this; }
    VLMCommandQueue* PresentQueue() override;
    void DiscardBackBuffer(VLMResource&, uint64_t completedSubmission) override;

    // The result of the query is dropped here. D3D11CreateDevice relies on that: it passes its
    // context argument on even when it is null, and the overload below answers E_POINTER without
    // writing.
    void GetImmediateContext(ID3D11DeviceContext** context) { QueryImmediateContext(context); }
    void GetImmediateContext1(ID3D11DeviceContext1** context) { QueryImmediateContext(context); }
    void GetImmediateContext2(ID3D11DeviceContext2** context) { QueryImmediateContext(context); }
    void GetImmediateContext3(ID3D11DeviceContext3** context) { QueryImmediateContext(context); }
    // The flags argument of these four is ignored. The type of the output pointer picks the
    // interface that is asked for.
    HRESULT CreateDeferredContext(UINT, ID3D11DeviceContext** context) { return NewDeferredContext(context); }
    HRESULT CreateDeferredContext1(UINT, ID3D11DeviceContext1** context) { return NewDeferredContext(context); }
    HRESULT CreateDeferredContext2(UINT, ID3D11DeviceContext2** context) { return NewDeferredContext(context); }
    HRESULT CreateDeferredContext3(UINT, ID3D11DeviceContext3** context) { return NewDeferredContext(context); }

    // The level that D3D11CreateDevice settled on: a program that lists 11_0 and 12_0 is told
    // 12_0, and one that lists nothing is told 11_0.
    D3D_FEATURE_LEVEL GetFeatureLevel() const { return m_featureLevel; }
    UINT GetCreationFlags() const { return m_creationFlags; }
    // The device never reports itself removed, so a program that polls this has no cue to rebuild
    // it.
    HRESULT GetDeviceRemovedReason() const { return S_OK; }
    UINT GetExceptionMode() const { return m_exceptionMode; }
    HRESULT SetExceptionMode(UINT flags);

    HRESULT CreateBuffer(const D3D11_BUFFER_DESC*, const D3D11_SUBRESOURCE_DATA*, ID3D11Buffer**);
    HRESULT CreateTexture1D(const D3D11_TEXTURE1D_DESC*, const D3D11_SUBRESOURCE_DATA*, ID3D11Texture1D**);
    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC*, const D3D11_SUBRESOURCE_DATA*, ID3D11Texture2D**);
    HRESULT CreateTexture2D1(const D3D11_TEXTURE2D_DESC1*, const D3D11_SUBRESOURCE_DATA*, ID3D11Texture2D1**);
    HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC*, const D3D11_SUBRESOURCE_DATA*, ID3D11Texture3D**);
    HRESULT CreateTexture3D1(const D3D11_TEXTURE3D_DESC1*, const D3D11_SUBRESOURCE_DATA*, ID3D11Texture3D1**);
    void WriteToSubresource(ID3D11Resource*, UINT subresource, const D3D11_BOX*, const void* source, UINT rowPitch,
                            UINT depthPitch);
    void ReadFromSubresource(void* destination, UINT rowPitch, UINT depthPitch, ID3D11Resource*, UINT subresource,
                             const D3D11_BOX*);

    HRESULT CreateShaderResourceView(ID3D11Resource*, const D3D11_SHADER_RESOURCE_VIEW_DESC*,
                                     ID3D11ShaderResourceView**);
    HRESULT CreateUnorderedAccessView(ID3D11Resource*, const D3D11_UNORDERED_ACCESS_VIEW_DESC*,
                                      ID3D11UnorderedAccessView**);
    HRESULT CreateRenderTargetView(ID3D11Resource*, const D3D11_RENDER_TARGET_VIEW_DESC*, ID3D11RenderTargetView**);
    HRESULT CreateDepthStencilView(ID3D11Resource*, const D3D11_DEPTH_STENCIL_VIEW_DESC*, ID3D11DepthStencilView**);

    // Only the newest form of a description has a cache, D3D11_BLEND_DESC1 here and
    // D3D11_RASTERIZER_DESC2 for rasterizer states, so an older form has to be widened before it
    // can be looked up.
    HRESULT CreateBlendState(const D3D11_BLEND_DESC*, ID3D11BlendState**);
    HRESULT CreateBlendState1(const D3D11_BLEND_DESC1*, ID3D11BlendState1**);
    HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC*, ID3D11RasterizerState**);
    HRESULT CreateRasterizerState1(const D3D11_RASTERIZER_DESC1*, ID3D11RasterizerState1**);
    HRESULT CreateRasterizerState2(const D3D11_RASTERIZER_DESC2*, ID3D11RasterizerState2**);
    HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC*, ID3D11DepthStencilState**);
    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC*, ID3D11SamplerState**);
    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC*, UINT count, const void*, SIZE_T, ID3D11InputLayout**);

    HRESULT CreateVertexShader(const void* bytecode, SIZE_T, ID3D11ClassLinkage*, ID3D11VertexShader**);
    HRESULT CreateHullShader(const void* bytecode, SIZE_T, ID3D11ClassLinkage*, ID3D11HullShader**);
    HRESULT CreateDomainShader(const void* bytecode, SIZE_T, ID3D11ClassLinkage*, ID3D11DomainShader**);
    HRESULT CreateGeometryShader(const void* bytecode, SIZE_T, ID3D11ClassLinkage*, ID3D11GeometryShader**);
    HRESULT CreatePixelShader(const void* bytecode, SIZE_T, ID3D11ClassLinkage*, ID3D11PixelShader**);
    HRESULT CreateComputeShader(const void* bytecode, SIZE_T, ID3D11ClassLinkage*, ID3D11ComputeShader**);
    HRESULT CreateGeometryShaderWithStreamOutput(const void* bytecode, SIZE_T, const D3D11_SO_DECLARATION_ENTRY*,
                                                 UINT entryCount, const UINT* strides, UINT strideCount,
                                                 UINT rasterizedStream, ID3D11ClassLinkage*, ID3D11GeometryShader**);
    HRESULT CreateClassLinkage(ID3D11ClassLinkage**);

    HRESULT CreateQuery(const D3D11_QUERY_DESC*, ID3D11Query**);
    HRESULT CreateQuery1(const D3D11_QUERY_DESC1*, ID3D11Query1**);
    HRESULT CreatePredicate(const D3D11_QUERY_DESC*, ID3D11Predicate**);
    HRESULT CreateFence(UINT64 initialValue, D3D11_FENCE_FLAG, REFIID id, void** fence);

    HRESULT CheckFeatureSupport(D3D11_FEATURE, void* data, UINT size);
    HRESULT CheckFormatSupport(DXGI_FORMAT, UINT* support);
    HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT, UINT sampleCount, UINT* levels);
    HRESULT CheckMultisampleQualityLevels1(DXGI_FORMAT, UINT sampleCount, UINT flags, UINT* levels);

    HRESULT CreateCounter(const D3D11_COUNTER_DESC*, ID3D11Counter**);
    void CheckCounterInfo(D3D11_COUNTER_INFO*);
    HRESULT CheckCounter(const D3D11_COUNTER_DESC*, D3D11_COUNTER_TYPE*, UINT*, LPSTR, UINT*, LPSTR, UINT*, LPSTR,
                         UINT*);
    HRESULT OpenSharedResource(HANDLE, REFIID, void**);
    HRESULT OpenSharedResource1(HANDLE, REFIID, void**);
    HRESULT OpenSharedResourceByName(LPCWSTR, DWORD, REFIID, void**);
    HRESULT OpenSharedFence(HANDLE, REFIID, void**);
    HRESULT CreateDeviceContextState(UINT, const D3D_FEATURE_LEVEL*, UINT, UINT, REFIID, D3D_FEATURE_LEVEL*,
                                     ID3DDeviceContextState**);
    void GetResourceTiling(ID3D11Resource*, UINT*, D3D11_PACKED_MIP_DESC*, D3D11_TILE_SHAPE*, UINT*, UINT,
                           D3D11_SUBRESOURCE_TILING*);
    HRESULT CreateShaderResourceView1(ID3D11Resource*, const D3D11_SHADER_RESOURCE_VIEW_DESC1*,
                                      ID3D11ShaderResourceView1**);
    HRESULT CreateUnorderedAccessView1(ID3D11Resource*, const D3D11_UNORDERED_ACCESS_VIEW_DESC1*,
                                       ID3D11UnorderedAccessView1**);
    HRESULT CreateRenderTargetView1(ID3D11Resource*, const D3D11_RENDER_TARGET_VIEW_DESC1*, ID3D11RenderTargetView1**);
    HRESULT RegisterDeviceRemovedEvent(HANDLE, DWORD*);
    void UnregisterDeviceRemoved(DWORD);

private:
    // Both are defined in device_caches.h. The destructor is defined in device.cpp, which includes
    // that header, because a unique_ptr cannot destroy an incomplete type.
    struct StateCaches;
    struct PipelineCaches;

    // Takes the identifier from the pointer's own type, so a getter cannot ask for one interface
    // and store it in a pointer to another.
    template <class Context>
    void QueryImmediateContext(Context** context) {
        // Two arguments select the REFIID overload, so this is no recursion.
        QueryImmediateContext(__uuidof(Context), reinterpret_cast<void**>(context));
    }
    template <class Context>
    HRESULT NewDeferredContext(Context** context) {
        return NewDeferredContext(__uuidof(Context), reinterpret_cast<void**>(context));
    }
    HRESULT QueryImmediateContext(REFIID, void** context);
    HRESULT NewDeferredContext(REFIID, void** context);

    const D3D_FEATURE_LEVEL m_featureLevel;
    const UINT m_creationFlags;
    // Atomic because the getter and the setter may run on different threads and neither takes a
    // lock.
    std::atomic<UINT> m_exceptionMode = 0;

    // StateCaches carries a lock, since states may be created from any thread. PipelineCaches has
    // none and relies on the immediate context's lock.
    const std::unique_ptr<StateCaches> m_states;
    const std::unique_ptr<PipelineCaches> m_pipelines;

    // A heap, with the list that was used longest ago on top.
    UnfairLock m_poolLock;
    // The top list decides for all: with last uses 5, 8 and 9, the 5 is on top, and while
    // submission 5 is unfinished none of the three is free. A list's last use must not change
    // while it is in the heap, or the order breaks.
    std::vector<InternalRef<D3D11CommandList>> m_commandListPool;

    // Held by value, so it lives exactly as long as the device. AsInterface passes the DXGI device
    // identifiers to it.
    DXGIDevice m_dxgiDevice;
    AppRef<D3D11DeviceContext> m_immediateContext;
    std::unique_ptr<D3D11ResourceInitialiser> m_initialiser;
};
// Keys are hashed and compared as bytes, so padding would let equal keys differ. A size equal to
// the sum of the fields proves that there is none; a new field has to keep it so.
static_assert(sizeof(D3D11Device::GraphicsPipelineKey) == 64);
