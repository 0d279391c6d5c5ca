/*
 * Declares the library's implementation of ID3D12Device14, through which a program makes its other
 * Direct3D 12 objects, describes resources and writes descriptors. The inline numbered variants
 * drop or default the arguments that change nothing here and forward to one shared form, so that a
 * change to how resources are made has one place to go. Descriptors are written through CPU
 * handles, which lead back either to an entry, to a registered heap or to a run of attachment
 * descriptors. Threads share the sampler cache, the heap registry, the attachment descriptors and
 * a generation counter. The static switches of the base must be set before other threads read
 * them.
 */
#pragma once

#include "core/device.h"
#include "d3d12/descriptor_heap.h"
#include "d3d12/descriptor_heap_registry.h"
#include "d3d12/device_child.h"
#include "d3d12/device_switches.h"
#include "d3d12/samplers.h"

#include <array>
#include <atomic>
#include <optional>
#include <span>

// Only declared here, which is enough for the unique_ptr member. Code that destroys that pointer
// needs the whole type, so the constructor and the destructor of the device belong in a source
// file that includes it.
class ResourceInitialiser;

// The one Direct3D 12 device of the process, which is never destroyed. Any thread may call it. A creating method is
// defined beside the class that it makes.
class D3D12Device final : public VLMExternalInterface<D3D12Device, ID3D12Device14>,
                          public VLMDevice,
                          public D3D12DeviceSwitches,
                          public D3D12Object {
public:
    // SetSwitches is protected in D3D12DeviceSwitches, so it is reached through this class. The
    // switches are plain statics without a lock: they have to be written before the device is
    // handed to a second thread.
    explicit D3D12Device(DXGIAdapter&);
    ~D3D12Device() override;

    // GetDevice of a device child ends here with the program's own id, so an interface that this
    // method refuses cannot be had from a child either.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    void* AsInterface(REFGUID id) override;

    // The third argument says whether a buffer can be found by its GPU addresses.
    InternalRef<VLMResource> CreateResource(const VLMHeapDesc&, const VLMResourceDesc&, bool listAddress) override;
    InternalRef<VLMResource> CreateBufferForHeap(VLMHeap*) override;
    void* CreateDXGIResource(VLMResource&) override;
    InitialisationFence FlushResourceInitialisation() override;

    static bool ShaderValidationIsEnabled();
    // Static, as it reads a static setting: code that has no device at hand can ask, and the
    // answer does not depend on a particular structure.
    static bool AccelerationStructuresAreCPUAccessible() { return ForceCPUInit; }

    // The device itself.
    UINT GetNodeCount() const { return 1; }
    LUID GetAdapterLuid() const;
    // A constant, so not even a call to RemoveDevice shows here. A program that polls this after a
    // failed call is told that the device is still there.
    HRESULT GetDeviceRemovedReason() const { return S_OK; }
    // The size must be exactly that of the structure which belongs to the feature. Several of the
    // structures are read as well as written, so the caller fills in its question, such as a
    // format or a node, before the call.
    HRESULT CheckFeatureSupport(D3D12_FEATURE, void* data, UINT size);

    // Queues, lists and what they use.
    HRESULT CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC*, REFIID, void** queue);
    // The first id names the creator of the queue, which is dropped. The second one is the
    // interface wanted, and mixing up the two would hand out the queue under the wrong id.
    HRESULT CreateCommandQueue1(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID, REFIID id, void** queue) {
        return CreateCommandQueue(desc, id, queue);
    }
    HRESULT CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE, REFIID, void** allocator);
    HRESULT CreateCommandList(UINT nodeMask, D3D12_COMMAND_LIST_TYPE, ID3D12CommandAllocator*, ID3D12PipelineState*,
                              REFIID, void** list);
    // Takes neither an allocator nor a pipeline: in Direct3D 12 a list made this way starts
    // closed, and gets both when it is first reset. CreateCommandList gives a list that is already
    // recording.
    HRESULT CreateCommandList1(UINT nodeMask, D3D12_COMMAND_LIST_TYPE, D3D12_COMMAND_LIST_FLAGS, REFIID, void** list);
    HRESULT CreateCommandSignature(const D3D12_COMMAND_SIGNATURE_DESC*, ID3D12RootSignature*, REFIID, void** signature);
    HRESULT CreateQueryHeap(const D3D12_QUERY_HEAP_DESC*, REFIID, void** heap);
    HRESULT CreateFence(UINT64 initialValue, D3D12_FENCE_FLAGS, REFIID, void** fence);
    HRESULT SetEventOnMultipleFenceCompletion(ID3D12Fence* const*, const UINT64* values, UINT count,
                                              D3D12_MULTIPLE_FENCE_WAIT_FLAGS, HANDLE event);

    // Heaps.
    HRESULT CreateHeap(const D3D12_HEAP_DESC*, REFIID, void** heap);
    // The protected session is ignored, in keeping with CheckFeatureSupport, which reports no
    // support for such sessions. The heap is the same as one from CreateHeap.
    HRESULT CreateHeap1(const D3D12_HEAP_DESC* desc, ID3D12ProtectedResourceSession*, REFIID id, void** heap) {
        return CreateHeap(desc, id, heap);
    }
    HRESULT OpenExistingHeapFromAddress(const void* address, REFIID, void** heap);
    D3D12_HEAP_PROPERTIES GetCustomHeapProperties(UINT nodeMask, D3D12_HEAP_TYPE);

    // Committed resources.
    HRESULT CreateCommittedResourceCore(const D3D12_HEAP_PROPERTIES*, D3D12_HEAP_FLAGS, const D3D12_RESOURCE_DESC*,
                                        D3D12_RESOURCE_STATES, const D3D12_CLEAR_VALUE*, REFIID, void** resource,
                                        UINT castableCount = 0, const DXGI_FORMAT* castableFormats = nullptr);
    // The core takes the castable formats as its last two arguments, and their defaults, a count
    // of 0 with a null list, mean none. The two belong together: a count above 0 needs a list of
    // that length. This form has no way to name such formats, so it leaves both at their defaults.
    HRESULT CreateCommittedResource(const D3D12_HEAP_PROPERTIES* properties, D3D12_HEAP_FLAGS flags,
                                    const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES state,
                                    const D3D12_CLEAR_VALUE* clearValue, REFIID id, void** resource) {
        return CreateCommittedResourceCore(properties, flags, desc, state, clearValue, id, resource);
    }
    // Differs from the form above only in the session, which is dropped.
    HRESULT CreateCommittedResource1(const D3D12_HEAP_PROPERTIES* properties, D3D12_HEAP_FLAGS flags,
                                     const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES state,
                                     const D3D12_CLEAR_VALUE* clearValue, ID3D12ProtectedResourceSession*, REFIID id,
                                     void** resource) {
        return CreateCommittedResourceCore(properties, flags, desc, state, clearValue, id, resource);
    }
    // D3D12_RESOURCE_DESC1 is another type than the core's D3D12_RESOURCE_DESC, with a sampler
    // feedback region added at its end. That is why this form cannot pass its argument straight on
    // as the two inline ones do.
    HRESULT CreateCommittedResource2(const D3D12_HEAP_PROPERTIES*, D3D12_HEAP_FLAGS, const D3D12_RESOURCE_DESC1*,
                                     D3D12_RESOURCE_STATES, const D3D12_CLEAR_VALUE*, ID3D12ProtectedResourceSession*,
                                     REFIID, void** resource);
    // Starts the resource in a barrier layout, where the older forms name a resource state. The
    // two enumerations have different values for the same use, so a layout must be translated and
    // never just cast before it reaches code that expects a state.
    HRESULT CreateCommittedResource3(const D3D12_HEAP_PROPERTIES*, D3D12_HEAP_FLAGS, const D3D12_RESOURCE_DESC1*,
                                     D3D12_BARRIER_LAYOUT, const D3D12_CLEAR_VALUE*, ID3D12ProtectedResourceSession*,
                                     UINT32 castableCount, const DXGI_FORMAT* castableFormats, REFIID, void** resource);

    // Placed resources.
    HRESULT CreatePlacedResourceCore(ID3D12Heap*, UINT64 offset, const D3D12_RESOURCE_DESC*, D3D12_RESOURCE_STATES,
                                     const D3D12_CLEAR_VALUE*, REFIID, void** resource, UINT castableCount = 0,
                                     const DXGI_FORMAT* castableFormats = nullptr);
    // The offset counts bytes from the start of the heap. A program gets fitting offsets and sizes
    // from the allocation queries below, so those and the placement must agree on size and
    // alignment, or neighbouring resources would overlap.
    HRESULT CreatePlacedResource(ID3D12Heap* heap, UINT64 offset, const D3D12_RESOURCE_DESC* desc,
                                 D3D12_RESOURCE_STATES state, const D3D12_CLEAR_VALUE* clearValue, REFIID id,
                                 void** resource) {
        return CreatePlacedResourceCore(heap, offset, desc, state, clearValue, id, resource);
    }
    HRESULT CreatePlacedResource1(ID3D12Heap*, UINT64 offset, const D3D12_RESOURCE_DESC1*, D3D12_RESOURCE_STATES,
                                  const D3D12_CLEAR_VALUE*, REFIID, void** resource);
    // Combines a layout in place of a state with a list of castable formats. A resource with such
    // formats should be measured by GetResourceAllocationInfo3, the one query that is told of
    // them.
    HRESULT CreatePlacedResource2(ID3D12Heap*, UINT64 offset, const D3D12_RESOURCE_DESC1*, D3D12_BARRIER_LAYOUT,
                                  const D3D12_CLEAR_VALUE*, UINT32 castableCount, const DXGI_FORMAT* castableFormats,
                                  REFIID, void** resource);

    // Reserved resources.
    HRESULT CreateReservedResourceCore(const D3D12_RESOURCE_DESC*, D3D12_RESOURCE_STATES, const D3D12_CLEAR_VALUE*,
                                       REFIID, void** resource, UINT castableCount = 0,
                                       const DXGI_FORMAT* castableFormats = nullptr);
    // A reserved resource has no heap argument, since its memory is mapped later, tile by tile.
    // Whether a program may count on this at all is told by the tier in tiledSupport.
    HRESULT CreateReservedResource(const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES state,
                                   const D3D12_CLEAR_VALUE* clearValue, REFIID id, void** resource) {
        return CreateReservedResourceCore(desc, state, clearValue, id, resource);
    }
    HRESULT CreateReservedResource1(const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES state,
                                    const D3D12_CLEAR_VALUE* clearValue, ID3D12ProtectedResourceSession*, REFIID id,
                                    void** resource) {
        return CreateReservedResourceCore(desc, state, clearValue, id, resource);
    }
    HRESULT CreateReservedResource2(const D3D12_RESOURCE_DESC*, D3D12_BARRIER_LAYOUT, const D3D12_CLEAR_VALUE*,
                                    ID3D12ProtectedResourceSession*, UINT32 castableCount,
                                    const DXGI_FORMAT* castableFormats, REFIID, void** resource);

    // Sizes and layouts.
    D3D12_RESOURCE_ALLOCATION_INFO GetResourceAllocationInfo(UINT visibleMask, UINT count,
                                                             const D3D12_RESOURCE_DESC* descs) {
        // The null says that the caller wants only the total and not where each resource would
        // lie, so the shared form has to accept a missing output array.
        return GetResourceAllocationInfo1(visibleMask, count, descs, nullptr);
    }
    D3D12_RESOURCE_ALLOCATION_INFO GetResourceAllocationInfo1(UINT visibleMask, UINT count, const D3D12_RESOURCE_DESC*,
                                                              D3D12_RESOURCE_ALLOCATION_INFO1*);
    D3D12_RESOURCE_ALLOCATION_INFO GetResourceAllocationInfo2(UINT visibleMask, UINT count,
                                                              const D3D12_RESOURCE_DESC1* descs,
                                                              D3D12_RESOURCE_ALLOCATION_INFO1* placements) {
        // Both castable arrays are null here, which stands for no castable formats on any of the
        // resources. The form that is called must therefore test the arrays themselves before it
        // looks up the entry of a resource.
        return GetResourceAllocationInfo3(visibleMask, count, descs, nullptr, nullptr, placements);
    }
    D3D12_RESOURCE_ALLOCATION_INFO GetResourceAllocationInfo3(UINT visibleMask, UINT count, const D3D12_RESOURCE_DESC1*,
                                                              const UINT32* castableCounts,
                                                              const DXGI_FORMAT* const* castableFormats,
                                                              D3D12_RESOURCE_ALLOCATION_INFO1*);
    void GetCopyableFootprints(const D3D12_RESOURCE_DESC*, UINT firstSubresource, UINT subresourceCount,
                               UINT64 baseOffset, D3D12_PLACED_SUBRESOURCE_FOOTPRINT*, UINT* rowCounts,
                               UINT64* rowSizes, UINT64* totalBytes);
    void GetCopyableFootprints1(const D3D12_RESOURCE_DESC1*, UINT firstSubresource, UINT subresourceCount,
                                UINT64 baseOffset, D3D12_PLACED_SUBRESOURCE_FOOTPRINT*, UINT* rowCounts,
                                UINT64* rowSizes, UINT64* totalBytes);
    // The tiling count is read and written: by the rules of Direct3D 12 it holds the room in the
    // last array on entry, and the number of entries filled in on return.
    void GetResourceTiling(ID3D12Resource*, UINT* tileCount, D3D12_PACKED_MIP_INFO*, D3D12_TILE_SHAPE*,
                           UINT* tilingCount, UINT firstSubresource, D3D12_SUBRESOURCE_TILING*);

    // Descriptors.
    HRESULT CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC*, REFIID, void** heap);
    // Programs step from one descriptor to the next by this size, so it must equal the real
    // spacing of the entries in a heap of that type. Descriptor 3 lies at the heap's start plus 3
    // times this value.
    UINT GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE type) const { return DescriptorSize(type); }
    void CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE handle) {
        // A handle that leads to no entry is passed over in silence, as the method has no result
        // to report with. A null description is valid and makes a null view: address 0 and size 0
        // are written, which also clears what the entry held before.
        if (ABEntry* entry = DescriptorAt<ABEntry>(handle))
            ABEncoder::SetBuffer(*entry, desc ? desc->BufferLocation : 0, desc ? desc->SizeInBytes : 0);
    }
    void CreateShaderResourceView(ID3D12Resource*, const D3D12_SHADER_RESOURCE_VIEW_DESC*, D3D12_CPU_DESCRIPTOR_HANDLE);
    void CreateUnorderedAccessView(ID3D12Resource*, ID3D12Resource* counter, const D3D12_UNORDERED_ACCESS_VIEW_DESC*,
                                   D3D12_CPU_DESCRIPTOR_HANDLE);
    void CreateRenderTargetView(ID3D12Resource*, const D3D12_RENDER_TARGET_VIEW_DESC*, D3D12_CPU_DESCRIPTOR_HANDLE);
    void CreateDepthStencilView(ID3D12Resource*, const D3D12_DEPTH_STENCIL_VIEW_DESC*, D3D12_CPU_DESCRIPTOR_HANDLE);
    void CreateSampler(const D3D12_SAMPLER_DESC*, D3D12_CPU_DESCRIPTOR_HANDLE);
    void CopyDescriptorsSimple(UINT count, D3D12_CPU_DESCRIPTOR_HANDLE destination, D3D12_CPU_DESCRIPTOR_HANDLE source,
                               D3D12_DESCRIPTOR_HEAP_TYPE);
    // By the rules of Direct3D 12 the two sides are matched by descriptor and not by range.
    // Destination ranges of 3 and 1 may take source ranges of 2 and 2: the third descriptor comes
    // from the start of the second source range. A null array of sizes means that each range holds
    // one descriptor.
    void CopyDescriptors(UINT destinationRangeCount, const D3D12_CPU_DESCRIPTOR_HANDLE* destinationStarts,
                         const UINT* destinationSizes, UINT sourceRangeCount,
                         const D3D12_CPU_DESCRIPTOR_HANDLE* sourceStarts, const UINT* sourceSizes,
                         D3D12_DESCRIPTOR_HEAP_TYPE);

    // Only the heaps that have a texture view pool are registered. For a handle of any other this gives null.
    DescriptorHeapRegistry& DescriptorHeaps() { return m_descriptorHeaps; }
    D3D12DescriptorHeap* GetDescriptorHeap(D3D12_CPU_DESCRIPTOR_HANDLE handle) const {
        // The handle itself carries the index of its heap, so this is a lookup by index and not a
        // search through address ranges. The result can be null and has to be tested, even for a
        // handle that is good for other uses.
        return m_descriptorHeaps.Find(VLMCPUDescriptorHandle{handle.ptr}.HeapIndex());
    }
    // The render-target or depth-stencil descriptors from the handle on, `count` at most, as far as its heap reaches.
    // None for a null handle, for one that lies in no heap of such views, as those of resource views and samplers
    // do, and for one between two descriptors. `heap` is where the last handle was found: a caller that passes the
    // same one each time finds a handle of that heap again without a search, until any such heap comes or goes.
    std::span<VLMAttachmentDescriptor> AttachmentsAt(D3D12_CPU_DESCRIPTOR_HANDLE, UINT count,
                                                     AttachmentHeapRange& heap) const;
    VLMAttachmentDescriptor* AttachmentAt(D3D12_CPU_DESCRIPTOR_HANDLE handle, AttachmentHeapRange& heap) const {
        // With a count of 1 the span holds one descriptor or none, so the empty case covers every
        // reason for which a handle is turned down. The explicit test gives a definite null, as
        // the data pointer of an empty span need not be null.
        const auto found = AttachmentsAt(handle, 1, heap);
        return found.empty() ? nullptr : found.data();
    }
    VLMAttachmentDescriptor* AttachmentAt(D3D12_CPU_DESCRIPTOR_HANDLE handle) const {
        // The range lives for this one call, so nothing found here helps the next lookup. Loops
        // over several handles should keep a range of their own and call the form above. Threads
        // must not share a range, because it is updated without a lock.
        AttachmentHeapRange heap;
        return AttachmentAt(handle, heap);
    }
    // Called by a heap of attachments as it is listed or unlisted.
    void AttachmentHeapsChanged() { m_attachmentHeapsGeneration.fetch_add(1, std::memory_order_release); }
    // Descriptors of the library's own, which AttachmentsAt reads as it reads those of a heap. Only the resource
    // initialiser writes them, under the initialisation lock.
    D3D12_CPU_DESCRIPTOR_HANDLE OwnAttachment(size_t index) {
        // The address of the element serves as the handle, just as the address of a descriptor in
        // a heap would. An index of 2 or more makes `at` throw std::out_of_range instead of giving
        // a handle to memory past the array.
        return {reinterpret_cast<SIZE_T>(&m_ownAttachments.at(index))};
    }

    // Root signatures and pipelines.
    HRESULT CreateRootSignature(UINT nodeMask, const void* blob, SIZE_T size, REFIID, void** rootSignature);
    HRESULT CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC*, REFIID, void** pipeline);
    HRESULT CreateComputePipelineState(const D3D12_COMPUTE_PIPELINE_STATE_DESC*, REFIID, void** pipeline);
    HRESULT CreatePipelineState(const D3D12_PIPELINE_STATE_STREAM_DESC*, REFIID, void** pipeline);
    HRESULT CreatePipelineLibrary(const void* blob, SIZE_T size, REFIID, void** library);

    // State objects and acceleration structures.
    HRESULT CreateStateObject(const D3D12_STATE_OBJECT_DESC*, REFIID, void** stateObject);
    HRESULT AddToStateObject(const D3D12_STATE_OBJECT_DESC* addition, ID3D12StateObject* base, REFIID,
                             void** stateObject);
    HRESULT CreateRootSignatureFromSubobjectInLibrary(UINT nodeMask, const void* library, SIZE_T size, LPCWSTR name,
                                                      REFIID, void** rootSignature);
    void GetRaytracingAccelerationStructurePrebuildInfo(const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS*,
                                                        D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO*);

    // Vertices and indices of geometry without primitives, which builds still bind.
    ZRLBuffer* RaytracingPlaceholder() const { return m_raytracingPlaceholder.Get(); }

    // Everything is always resident.
    HRESULT MakeResident(UINT, ID3D12Pageable* const*);
    // A program may let a queue wait until the fence reaches the value, so the fence matters even
    // though there is nothing to bring in.
    HRESULT EnqueueMakeResident(D3D12_RESIDENCY_FLAGS, UINT, ID3D12Pageable* const*, ID3D12Fence*, UINT64 value);
    HRESULT Evict(UINT, ID3D12Pageable* const*);
    // Reads none of its arguments: with nothing ever evicted, a priority has no effect to give.
    HRESULT SetResidencyPriority(UINT, ID3D12Pageable* const*, const D3D12_RESIDENCY_PRIORITY*) { return S_OK; }

    // These only report themselves, and give a fixed answer.
    HRESULT CreateSharedHandle(ID3D12DeviceChild*, const SECURITY_ATTRIBUTES*, DWORD, LPCWSTR, HANDLE*);
    HRESULT OpenSharedHandle(HANDLE, REFIID, void**);
    HRESULT OpenSharedHandleByName(LPCWSTR, DWORD, HANDLE*);
    HRESULT OpenExistingHeapFromFileMapping(HANDLE, REFIID, void**);
    HRESULT OpenExistingHeapFromAddress1(const void*, SIZE_T, REFIID, void**);
    HRESULT SetStablePowerState(BOOL);
    HRESULT CreateProtectedResourceSession(const D3D12_PROTECTED_RESOURCE_SESSION_DESC*, REFIID, void**);
    HRESULT CreateProtectedResourceSession1(const D3D12_PROTECTED_RESOURCE_SESSION_DESC1*, REFIID, void**);
    HRESULT CreateLifetimeTracker(ID3D12LifetimeOwner*, REFIID, void**);
    void RemoveDevice();
    HRESULT EnumerateMetaCommands(UINT* count, D3D12_META_COMMAND_DESC*);
    HRESULT EnumerateMetaCommandParameters(REFGUID, D3D12_META_COMMAND_PARAMETER_STAGE, UINT*, UINT*,
                                           D3D12_META_COMMAND_PARAMETER_DESC*);
    HRESULT CreateMetaCommand(REFGUID, UINT, const void*, SIZE_T, REFIID, void**);
    D3D12_DRIVER_MATCHING_IDENTIFIER_STATUS
    CheckDriverMatchingIdentifier(D3D12_SERIALIZED_DATA_TYPE, const D3D12_SERIALIZED_DATA_DRIVER_MATCHING_IDENTIFIER*);
    HRESULT SetBackgroundProcessingMode(D3D12_BACKGROUND_PROCESSING_MODE, D3D12_MEASUREMENTS_ACTION, HANDLE, BOOL*);
    HRESULT CreateShaderCacheSession(const D3D12_SHADER_CACHE_SESSION_DESC*, REFIID, void**);
    HRESULT ShaderCacheControl(D3D12_SHADER_CACHE_KIND_FLAGS, D3D12_SHADER_CACHE_CONTROL_FLAGS);
    void CreateSampler2(const D3D12_SAMPLER_DESC2*, D3D12_CPU_DESCRIPTOR_HANDLE);
    void CreateSamplerFeedbackUnorderedAccessView(ID3D12Resource*, ID3D12Resource*, D3D12_CPU_DESCRIPTOR_HANDLE);

private:
    // The space that one resource takes in a heap, a multiple of its alignment. Nothing when it can have none.
    void BuildNullAccelerationStructure();

    std::optional<D3D12_RESOURCE_ALLOCATION_INFO> AllocationOf(const D3D12_RESOURCE_DESC&, bool needsView) const;

    // One body for both kinds of description, D3D12_RESOURCE_DESC and D3D12_RESOURCE_DESC1, so
    // that the older and the newer queries cannot drift apart. The last three arguments may each
    // be null. It is only declared here, so its calls belong in the source file that defines it.
    template <class Desc>
    D3D12_RESOURCE_ALLOCATION_INFO
    GetResourceAllocationInfoCore(UINT count, const Desc*, D3D12_RESOURCE_ALLOCATION_INFO1*,
                                  const UINT32* castableCounts, const DXGI_FORMAT* const* castableFormats) const;

    SamplerCache m_samplers;
    DescriptorHeapRegistry m_descriptorHeaps;
    // Handles from OwnAttachment point straight at these elements, so they must never move. An
    // array inside the device keeps its place for the life of the process, where a growing
    // container could leave old handles dangling.
    std::array<VLMAttachmentDescriptor, 2> m_ownAttachments{};
    // Goes up by one whenever a heap of attachments is listed or unlisted, which makes remembered
    // ranges out of date. The increment has release order, so a reader that loads the new value
    // with acquire order also sees the writes made before it. Counting from 1 leaves 0 free as a
    // value that is never current.
    std::atomic<uint64_t> m_attachmentHeapsGeneration{1};
    std::unique_ptr<ResourceInitialiser> m_initialiser;
    // This reference keeps the buffer alive, as RaytracingPlaceholder hands out a bare pointer
    // that holds nothing.
    Ref<ZRLBuffer> m_raytracingPlaceholder;
};
