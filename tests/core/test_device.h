/*
 * Lets tests make GPU-backed buffers, textures and heaps through a device that runs without a
 * program above it. The device's New functions construct an object and hand it on only if its
 * construction result is a success, so the resource constructors record a failure there. A
 * resource registers itself once it has its GPU memory and unregisters in its destructor. Objects
 * that still wait to be zeroed collect in the device until FlushResourceInitialisation clears them
 * on the GPU.
 */
#pragma once

// The least that a front end must be: a device, a buffer and a texture with no Direct3D interface. For the tests and
// benchmarks of the layers below the front ends.

#include "core/address_lookup.h"
#include "core/buffer.h"
#include "core/conversions.h"
#include "core/device.h"
#include "core/heap.h"
#include "core/texture.h"

class TestBuffer final : public VLMBuffer {
public:
    TestBuffer(VLMDevice* device, VLMHeapType type, const VLMResourceDesc& desc) : VLMBuffer(device, type, desc) {
        const ZRLResourceOptions options =
            VLMHeapTypeToZRLHeapResourceOptions(type, {}, VLMDevice::GetDefaultHazardTrackingResourceOption(), false);
        Adopt(CreateBuffer(device, desc.width, options, desc.alignment, false));
    }

    TestBuffer(VLMDevice* device, VLMHeap* heap, uint64_t offset, const VLMResourceDesc& desc)
        : VLMBuffer(device, heap, desc, false) {
        Adopt(Entry(heap->NewBufferWithSize(desc.width, heap->GetResourceOptions(), offset)));
    }

    ~TestBuffer() override {
        // The address range is given back only if there is an entry, because Adopt reserves it
        // only then.
        Unregister();
        if (m_entry)
            VLMVirtualMemoryLookup::ReleaseEntry(this, m_entry.gpuAddress, VLMVirtualMemoryLookup::Type::Buffers);
    }

    Entry& GetCurrentEntry() override { return m_entry; }
    void IterateResources(const ResourceVisitor& visit) const override { visit(m_entry.resource.Get()); }

    ZRLBuffer* Gpu() const { return m_entry.Buffer(); }

    // The span points straight at the entry's memory, so it must not outlive the buffer. A
    // remainder smaller than T is left out; 64 bytes give 16 elements of uint32_t.
    template <class T = uint8_t>
    std::span<T> Contents() const {
        return {static_cast<T*>(m_entry.contents), GetResourceDesc().width / sizeof(T)};
    }

private:
    // Both constructors end here. An empty entry leaves the buffer unregistered and without a
    // reserved range, and sets the result that New turns into null.
    void Adopt(Entry entry) {
        m_entry = std::move(entry);
        if (!m_entry) {
            m_constructionResult = E_OUTOFMEMORY;
            return;
        }
        Register();
        VLMVirtualMemoryLookup::ReserveRange(this, m_entry.gpuAddress, GetResourceDesc().width,
                                             VLMVirtualMemoryLookup::Type::Buffers);
    }

    Entry m_entry;
};

class TestTexture final : public VLMTexture {
public:
    TestTexture(VLMDevice* device, const VLMHeapDesc& heap, const VLMResourceDesc& desc)
        : VLMTexture(device, heap.type, heap.cpuCaching, heap.flags, desc, false), m_entry(CreateTexture()) {
        Complete(0);
    }

    TestTexture(VLMDevice* device, VLMHeap* heap, uint64_t offset, const VLMResourceDesc& desc)
        : VLMTexture(device, heap, desc), m_entry(PlaceTexture(offset)) {
        Complete(offset);
    }

    ~TestTexture() override { Unregister(); }

    Entry& GetCurrentEntry() override { return m_entry; }
    // The chroma plane is a GPU texture of its own, so a two-plane texture gives two visits.
    void IterateResources(const ResourceVisitor& visit) const override {
        visit(m_entry.resource.Get());
        if (GetChromaPlane())
            visit(GetChromaPlane()->entry.resource.Get());
    }

    ZRLTexture* Gpu() const { return m_entry.Texture(); }

private:
    // The offset is the texture's place in its heap, or zero if it was not placed, and serves only
    // to put the chroma plane. That plane is not tried when the first entry is empty, and it comes
    // before Register and Finalize so that both find the texture whole.
    void Complete(uint64_t offset) {
        if (!m_entry || !CreateChromaPlane(offset)) {
            m_constructionResult = E_OUTOFMEMORY;
            return;
        }
        Register();
        Finalize();
    }

    Entry m_entry;
};

// A mipLevels of zero is passed on as it is and stands for the full chain; 256x256 then has nine
// levels.
constexpr VLMResourceDesc Texture2DDesc(DXGI_FORMAT format, uint32_t width, uint32_t height,
                                        Flags<VLMResourceFlag> flags = {}, uint16_t mipLevels = 1,
                                        uint16_t arraySize = 1) {
    return {.dimension = VLMResourceDimension::Texture2D,
            .width = width,
            .height = height,
            .depthOrArraySize = arraySize,
            .mipLevels = mipLevels,
            .format = format,
            .flags = flags};
}

// Make it with MakeAppRef, after setting the profile. With API::D3D12 on the newest profile it takes the JRL path,
// unless VLM_ZRL4 is "0". The New functions give null when the GPU refuses.
class TestDevice : public VLMDevice {
public:
    explicit TestDevice(API api = API::D3D11) : VLMDevice(ZRLCreateSystemDefaultDevice().Get(), nullptr, api) {}

    // Lets the device die with the test's last reference.
    ULONG STDMETHODCALLTYPE Release() override {
        // This must come before the count drops, since the base Release may destroy the device.
        if (ApplicationReferences() == 1)
            ReleaseHeldResources();
        return VLMUnknown::Release();
    }

    InternalRef<TestBuffer> NewBuffer(uint64_t size, VLMHeapType type = VLMHeapType::Upload,
                                      Flags<VLMResourceFlag> flags = {}) {
        return New<TestBuffer>(type, VLMResourceDesc::Buffer(size, VLMTextureLayout::RowMajor, flags));
    }

    InternalRef<TestTexture> NewTexture(const VLMResourceDesc& desc, VLMHeapType type = VLMHeapType::Upload) {
        return New<TestTexture>(VLMHeapDesc{.type = type}, desc);
    }

    InternalRef<VLMHeap> NewHeap(const VLMHeapDesc& desc) {
        InternalRef<VLMHeap> heap = New<VLMHeap>(desc, false);
        if (heap)
            heap->Finalize();
        return heap;
    }

    // An object whose constructor takes the device and then these arguments.
    template <class Object, class... Args>
    InternalRef<Object> New(const Args&... args) {
        // A constructor cannot return an error, so the object is asked for its result. On failure
        // the reference is dropped here and the object goes with it.
        InternalRef<Object> object = MakeInternalRef<Object>(this, args...);
        return SUCCEEDED(object->ConstructionResult()) ? object : nullptr;
    }

    // A buffer takes only the type from the heap description, while a texture takes its caching
    // and flags too. The last argument changes nothing here.
    InternalRef<VLMResource> CreateResource(const VLMHeapDesc& heap, const VLMResourceDesc& desc, bool) override {
        if (desc.dimension == VLMResourceDimension::Buffer)
            return New<TestBuffer>(heap.type, desc);
        return New<TestTexture>(heap, desc);
    }

    // Zeroes what is pending and waits for that, so it never gives a fence.
    InitialisationFence FlushResourceInitialisation() override {
        // Held until the GPU has finished, so a second caller that finds nothing pending still
        // returns only after the first one's zeroing is done.
        std::scoped_lock lock(InitialisationLock());
        // These references keep the objects alive while the GPU writes to them.
        const std::vector<InternalRef<VLMUnknown>> pending = TakePendingInitialisations();
        if (pending.empty())
            return {};

        const Ref<ZRLCommandQueue> queue = GetZirelDevice()->newCommandQueue();
        const Ref<ZRLCommandBuffer> commands = queue->commandBuffer();
        const Ref<ZRLBlitCommandEncoder> blit = commands->blitCommandEncoder();
        constexpr float kZero[4] = {};
        for (const InternalRef<VLMUnknown>& object : pending) {
            // A heap is cleared whole through its placement buffer. Anything else in the list must
            // be a texture, as the cast below does not check it.
            if (const VLMHeap* heap = object->As<VLMHeap>())
                blit->fillBuffer(heap->GetPlacementBuffer(), {0, heap->GetSize()}, 0);
            else
                ZRLFillTexture(*blit, static_cast<VLMTexture&>(*object->As<VLMResource>()), kZero);
        }
        blit->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        return {};
    }
};
