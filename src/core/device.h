#pragma once

// The GPU side of a device, under both front ends: the GPU itself, the helper library, the sub-allocator, residency
// and the caches that encoders share. Once it is constructed, any thread may call anything.

#include "boundary/ref.h"
#include "boundary/unknown.h"
#include "core/allocator.h"
#include "core/helper_library.h"
#include "core/latency_markers.h"
#include "core/resource_desc.h"
#include "core/statistics.h"
#include "core/switches.h"
#include "zirel/device.h"

#include <functional>
#include <memory>
#include <span>

class DXGIAdapter;
class JROContext;
class LYDeveloperHUDProperties;
class VLMCommandEncoder;
class VLMCompiler;
class VLMFence;
class VLMResource;
class VLMVisibilityPool;

// Each is the index of a boolean constant of the function that does the second step of an indirect execution.
enum class ExecuteIndirectOptions : uint8_t;

// How the host reaches the GPU behind a device.
class IZRLD3DDevice : public virtual VLMUnknown {
public:
    virtual uint32_t Version() { return 1; }
    virtual ZRLDevice* GetZirelDevice() const = 0;
};
VLM_DECLARE_UUID(IZRLD3DDevice, GUIDFromText("f7f3f435-e42b-4e66-a7d2-51b8e6309c4f"))

class VLMDevice : public virtual IZRLD3DDevice, public VLMSwitches {
public:
    enum class API : uint32_t { D3D11 = 1, D3D12 };

    enum class ResolveVariant : uint8_t { Color, Uint, Sint, DepthToColor, Depth, Stencil };

    struct DepthStencilStateKey {
        struct Face {
            ZRLCompareFunction compare = ZRLCompareFunction::Always;
            ZRLStencilOperation pass{}, depthFail{}, stencilFail{};

            bool operator==(const Face&) const = default;
        };

        bool depthWrite = false;
        ZRLCompareFunction depthCompare = ZRLCompareFunction::Always;
        uint8_t stencilReadMask = 0xFF, stencilWriteMask = 0xFF;
        Face front, back;

        bool operator==(const DepthStencilStateKey&) const = default;
    };

    struct ZRL4CmdPair {
        Ref<ZRL4CommandAllocator> allocator;
        Ref<ZRL4CommandBuffer> commandBuffer;
    };
    enum class CmdPairPool : uint8_t { Execute, Present, FlushEvent };

    // What a queue waits for before it may use new resources. With a null fence there is nothing to wait for.
    struct InitialisationFence {
        VLMFence* fence = nullptr;
        uint64_t value = 0;
    };

    struct TextureViewRecord {
        Ref<ZRLTexture> texture;
        DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    };

    struct NullAccelerationStructure {
        Ref<ZRLResource> structure;
        ZRLResourceID resourceID = 0;
        uint64_t size = 0, buildScratchSize = 0, refitScratchSize = 0;
    };

    // Lets the device hold an adapter, whose class lies above it, through the adapter's base.
    struct AdapterHold {
        AdapterHold(std::nullptr_t) {}
        template <std::same_as<DXGIAdapter> Adapter>
        AdapterHold(Adapter* object) : adapter(object), hold(object) {}

        DXGIAdapter* adapter = nullptr;
        InternalRef<VLMUnknown> hold;
    };

    static constexpr uint32_t kDefaultFrameLatency = 3;
    static constexpr uint32_t kVisibilitySlotCount = 32768;

    static inline VLMStatistics m_stats;

    // Set by EncoderStatsEnabled. The second is the same HUD, where it has the newer interface.
    static inline LYDeveloperHUDProperties* m_zirelHUD;
    static inline LYDeveloperHUDProperties* m_zirelHUD2;
    static bool EncoderStatsEnabled();

    // A committed resource of the front end's own class, or null when it cannot be made.
    virtual InternalRef<VLMResource> CreateResource(const VLMHeapDesc&, const VLMResourceDesc&, bool internal) = 0;

    // A buffer over the whole heap that does not hold it, where the front end has GPU addresses to look up.
    virtual InternalRef<VLMResource> CreateBufferForHeap(VLMHeap*);

    // A new IDXGIResource for the resource, with a reference for the caller.
    virtual void* CreateDXGIResource(VLMResource&) { return nullptr; }

    // Submits the first-use initialisation of what has been enqueued for it.
    virtual InitialisationFence FlushResourceInitialisation() = 0;

    ZRLDevice* GetZirelDevice() const final { return m_gpuDevice.Get(); }
    DXGIAdapter* GetDXGIAdapter() const { return m_adapter.adapter; }
    API GetAPI() const { return m_api; }
    VLMCompiler& GetCompiler() const { return m_compiler; }
    // The newer generation's pipeline compiler, made on first use and kept, or null where the GPU has none.
    ZRL4Compiler* GetZirel4Compiler(PKError* error = nullptr);
    VLMAllocator& GetAllocator() { return m_allocator; }
    nvapi::LatencyMarkers& GetLatencyMarkers() { return m_latencyMarkers; }

    bool isJRLEnabled() const { return bool(m_jrl); }
    bool presentOnZirel4() const { return m_presentOnZirel4; }
    bool useZRL4Compiler() const { return false; }
    JROContext* GetJROContext() const;

    uint32_t GetFrameLatency() const { return m_maximumFrameLatency; }
    void SetFrameLatency(uint32_t frames) { m_maximumFrameLatency = frames ? frames : kDefaultFrameLatency; }

    // The first device to ask fixes these for the process.
    bool supportSampleCount(uint32_t count) const;
    uint64_t GetTextureBufferSizeLimit() const;
    uint64_t GetComputeSetBytesSizeLimit() const;
    bool EnableRGB32TypedBuffersWA() const;
    static bool SupportFamily10Features(ZRLDevice&, VLMCompiler&);

    const VLMHelperLibrary& Helpers() const { return m_helpers; }
    ZRLLibrary* GetDeviceLibrary() const { return m_helpers.Library(); }
    ZRLBuffer* GetTessellationLookupTables() const { return m_tessellationTables.Get(); }
    ZRLSamplerState* GetDefaultSampler() const { return m_defaultSampler.Get(); }
    const NullAccelerationStructure& GetNullAccelerationStructure() const { return m_nullAccelerationStructure; }

    // One private byte, for where the GPU wants a buffer and the application gave none.
    ZRLBuffer* GetPlaceholderBuffer() const { return m_placeholderBuffer.Get(); }

    // States whose tests always pass.
    ZRLDepthStencilState* GetDepthWriteState() const { return m_depthWriteState; }
    ZRLDepthStencilState* GetStencilReplaceState() const { return m_stencilReplaceState; }
    ZRLDepthStencilState* GetDepthWriteStencilReplaceState() const { return m_depthWriteStencilReplaceState; }

    // These live as long as the device. One that cannot be built is null, and is tried again next time.
    ZRLDepthStencilState* GetOrCreateDepthStencilState(const DepthStencilStateKey&);
    ZRLRenderPipelineState* GetExecuteIndirectStep2RenderPipeline(std::span<const ExecuteIndirectOptions>);
    ZRLComputePipelineState* GetExecuteIndirectStep2ComputePipeline(std::span<const ExecuteIndirectOptions>);
    ZRLRenderPipelineState* GetResolveSubresourceRegionPipeline(ZRLPixelFormat, ResolveVariant);

    // A pair goes back once its command buffer has completed.
    ZRL4CmdPair AcquireFromPool(CmdPairPool);
    void ReturnToPool(CmdPairPool, ZRL4CmdPair);

    // The recording layer's visibility slot for an occlusion query. Only on the JRL path.
    uint32_t FetchVisibilitySlot(uint64_t queryKey);
    std::shared_ptr<VLMVisibilityPool> GetVisibilityPool();

    // The cached views by resource ID. An unknown ID gives a null texture.
    TextureViewRecord FindTextureView(ZRLResourceID) const;
    void AddTextureView(ZRLTexture*, DXGI_FORMAT);
    void RemoveTextureView(ZRLTexture*);

    // Upload memory that shaders may write.
    InternalRef<VLMResource> CreateInternalBuffer(uint64_t size, bool internal);
    Ref<ZRLBuffer> NewSparseBuffer(uint64_t size);

    // With residency sets these add to and remove from the device's set. Without, they keep the registries below.
    void RegisterResource(const VLMResource*);
    void UnregisterResource(const VLMResource*);
    void RegisterHeap(const VLMHeap*);
    void UnregisterHeap(const VLMHeap*);

    // These do nothing without residency sets. Additions and removals take effect with the next commit. The
    // unregistration of a resource or heap also marks the set as holding memory that nobody uses: that commit comes at
    // the next submission, or sooner, when anyone asks how much memory the GPU device holds.
    void AddToResidencySet(ZRLAllocation*);
    void RemoveFromResidencySet(ZRLAllocation*);
    void CommitResidencySet();

    // Commits the removals that the devices on `gpu` have left for their next submission, so that what `gpu` then
    // says it holds is what is in use. Whoever reads `currentAllocatedSize()` for a program calls this first. Any
    // thread.
    static void CommitReleasedMemory(const ZRLDevice& gpu);
    void AttachResidencySet(ZRLCommandQueue*, ZRL4CommandQueue* = nullptr);
    ZRLResidencySet* GetResidencySet() const { return m_residencySet.Get(); }

    // Without residency sets an encoder declares everything to each pass. From Lock to Unlock it also has registries
    // of its own, of what has been made since. Visitors run under the registry lock and must not call back.
    using ResourceVisitor = std::function<void(const VLMResource*)>;
    using HeapVisitor = std::function<void(const VLMHeap*)>;
    void LockRegistriesForCommandEncoder(const VLMCommandEncoder*);
    void UnlockRegistriesForCommandEncoder(const VLMCommandEncoder*);
    void ListGlobalResourceRegistry(const ResourceVisitor&) const;
    void ListGlobalHeapRegistry(const HeapVisitor&) const;
    void ListCommandEncoderResourceRegistry(const VLMCommandEncoder*, const ResourceVisitor&) const;
    void ListCommandEncoderHeapRegistry(const VLMCommandEncoder*, const HeapVisitor&) const;

    // Queues a texture or heap for the next flush to zero. The queue does not keep it: nothing can see the contents of
    // one that the application has let go of, so its memory goes back at once. Whatever enqueues an object cancels it
    // as the object dies. Cancel tells whether it was still waiting.
    void EnqueueResourceInitialisation(VLMUnknown*);
    bool CancelResourceInitialisation(VLMUnknown*);

protected:
    VLMDevice(ZRLDevice*, AdapterHold, API);
    ~VLMDevice() override;

    // The resources that the core keeps hold the device in turn. A front end whose device is to die with the
    // application's last reference lets go of them then.
    void ReleaseHeldResources();

    // The flush holds the lock throughout, and comes back to it on the same thread through its own submission.
    RecursiveUnfairLock& InitialisationLock() { return m_initialisationLock; }
    // Holds what it hands out, as far as it is still alive.
    std::vector<InternalRef<VLMUnknown>> TakePendingInitialisations();

    void SetNullAccelerationStructure(NullAccelerationStructure);

private:
    struct Caches;
    struct JRLPath;
    struct Registries;

    // Removes what `remove` takes out of the set, and leaves the commit pending.
    template <class Remove>
    void ReleaseFromResidencySet(Remove remove);
    void CommitResidencySetIfReleased();
    void EnterResidencyList();
    void LeaveResidencyList();

    void InitialiseSwitches();
    void ChooseRecordingPath();
    void CreateFixedObjects();

    const Ref<ZRLDevice> m_gpuDevice;
    const AdapterHold m_adapter;
    const API m_api;
    VLMCompiler& m_compiler;
    std::atomic<uint32_t> m_maximumFrameLatency = kDefaultFrameLatency;
    nvapi::LatencyMarkers m_latencyMarkers;

    // The allocator's heaps unregister themselves as they go, so it comes after these.
    const std::unique_ptr<Registries> m_registries;
    UnfairLock m_residencyLock;
    Ref<ZRLResidencySet> m_residencySet;
    bool m_residencyReleasePending = false; // under m_residencyLock
    const std::unique_ptr<Caches> m_caches;
    VLMAllocator m_allocator;

    RecursiveUnfairLock m_initialisationLock;
    std::vector<VLMUnknown*> m_pendingInitialisation;

    std::unique_ptr<JRLPath> m_jrl;
    bool m_presentOnZirel4 = false;
    UnfairLock m_zirel4CompilerLock;
    Ref<ZRL4Compiler> m_zirel4Compiler;

    VLMHelperLibrary m_helpers;
    Ref<ZRLBuffer> m_tessellationTables;
    Ref<ZRLBuffer> m_placeholderBuffer;
    Ref<ZRLSamplerState> m_defaultSampler;
    NullAccelerationStructure m_nullAccelerationStructure;
    ZRLDepthStencilState* m_depthWriteState = nullptr;
    ZRLDepthStencilState* m_stencilReplaceState = nullptr;
    ZRLDepthStencilState* m_depthWriteStencilReplaceState = nullptr;
};
