/*
 * Zeroes new heaps and textures by recording clears and fills into one command list for each call
 * of Initialise and running it on a private queue. With JRL enabled the fills go into a separate
 * blit command buffer, which is committed first and which the list waits for through m_blitted.
 * Each submission signals the next count on m_submitted; Outstanding compares the two to tell
 * others what to wait for, and ResetList uses the same answer to decide whether the allocator's
 * memory can be reused. The counters and the list are changed without a lock of their own, so
 * calls must not overlap.
 */
#include "d3d12/resource_initialiser.h"

#include "core/fence.h"
#include "core/format_table.h"
#include "core/heap.h"
#include "d3d12/device.h"
#include "d3d12/texture.h"

namespace {

constexpr FLOAT kZeroColor[4] = {};
constexpr UINT kZeroValues[4] = {};

// Lets a descriptor that lies in ordinary memory, such as a local variable, be passed where a
// handle is expected.
D3D12_CPU_DESCRIPTOR_HANDLE HandleOf(const void* descriptor) {
    return {reinterpret_cast<SIZE_T>(descriptor)};
}

// Which of the device's own attachment descriptors each kind of clear is written in.
enum OwnAttachment : size_t { kRenderTarget, kDepthStencil };

} // namespace

// Records the clears and fills of one submission. A list of the JRL path has no fills, so there they go in a blit pass
// that runs ahead of it.
class ResourceInitialiser::Batch {
public:
    // Null `blits` means that fills are recorded in the list itself. The batch owns none of the
    // three and must not outlive them.
    Batch(D3D12Device& device, D3D12GraphicsCommandList& list, ZRLBlitCommandEncoder* blits)
        : m_device(device), m_list(list), m_blits(blits) {}

    // What is not a heap is taken for a texture without a further check, so the caller must pass
    // nothing else.
    void Zero(VLMUnknown& object) {
        if (const VLMHeap* heap = object.As<VLMHeap>())
            Fill(heap->GetPlacementBuffer());
        else
            Zero(*object.As<D3D12Texture>());
    }

private:
    void Zero(D3D12Texture& texture) {
        const VLMResourceDesc& desc = texture.GetResourceDesc();
        const DXGIInfo& format = dxgi_info[desc.format];
        // A depth format is enough, even without the depth-stencil flag: such a texture is cleared
        // through a depth view instead of being filled.
        const bool depth = texture.IsDepthStencil() || format.Has(FormatFlagDepth);
        if (!depth && !desc.flags.Has(VLMResourceFlag::RenderTarget))
            return desc.flags.Has(VLMResourceFlag::UnorderedAccess) ? ClearUnorderedAccess(texture) : Fill(texture);

        // Attachment views cover one mip of one slice, so 3 mips and 6 slices take 18 clears. The
        // mip count must already be resolved, as 0 would clear nothing.
        for (UINT slice = 0; slice < desc.ArraySize(); ++slice) {
            for (UINT mip = 0; mip < desc.mipLevels; ++mip) {
                if (depth)
                    ClearDepthStencil(texture, format.depthStencilFormat, mip, slice);
                else
                    ClearRenderTarget(texture, format.typedFormat, mip, slice);
            }
        }
    }

    // A view takes its type from its texture, so the array form selects a slice of any texture but a volume.
    void ClearRenderTarget(D3D12Texture& texture, DXGI_FORMAT format, UINT mip, UINT slice) {
        D3D12_RENDER_TARGET_VIEW_DESC view{format, D3D12_RTV_DIMENSION_TEXTURE2DARRAY};
        view.Texture2DArray = {mip, slice, 1};
        if (texture.GetResourceDesc().Is3D()) {
            view.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE3D;
            // From depth slice 0, a size of UINT32_MAX stands for all the remaining ones, so one
            // clear covers the whole depth of the mip.
            view.Texture3D = {mip, 0, UINT32_MAX};
        }
        // The same descriptor is overwritten for each clear. That works because the list takes in
        // an attachment view while the clear is being recorded, not when it runs.
        const D3D12_CPU_DESCRIPTOR_HANDLE descriptor = m_device.OwnAttachment(kRenderTarget);
        m_device.CreateRenderTargetView(texture.GetInterface(), &view, descriptor);
        m_list.ClearRenderTargetView(descriptor, kZeroColor, 0, nullptr);
    }

    void ClearDepthStencil(D3D12Texture& texture, DXGI_FORMAT format, UINT mip, UINT slice) {
        D3D12_DEPTH_STENCIL_VIEW_DESC view{format, D3D12_DSV_DIMENSION_TEXTURE2DARRAY};
        view.Texture2DArray = {mip, slice, 1};
        const D3D12_CPU_DESCRIPTOR_HANDLE descriptor = m_device.OwnAttachment(kDepthStencil);
        m_device.CreateDepthStencilView(texture.GetInterface(), &view, descriptor);

        // Stencil is cleared only when the format has it: D32_FLOAT gets the depth flag alone,
        // D24_UNORM_S8_UINT both.
        D3D12_CLEAR_FLAGS planes = D3D12_CLEAR_FLAG_DEPTH;
        if (dxgi_info[format].Has(FormatFlagStencil))
            planes |= D3D12_CLEAR_FLAG_STENCIL;
        m_list.ClearDepthStencilView(descriptor, planes, 0, 0, 0, nullptr);
    }

    void ClearUnorderedAccess(D3D12Texture& texture) {
        // This descriptor is gone when the method returns, so the list has to read it during the
        // call. The GPU handle is left empty.
        ABEntry descriptor;
        ABEncoder::SetTexture(descriptor, texture.GetCurrentEntry().resourceID, 0);
        m_list.ClearUnorderedAccessViewUint({}, HandleOf(&descriptor), texture.GetInterface(), kZeroValues, 0, nullptr);
    }

    void Fill(D3D12Texture& texture) {
        if (m_blits)
            ZRLFillTexture(*m_blits, texture, kZeroColor);
        else
            m_list.FillTexture(texture, kZeroColor);
    }

    void Fill(ZRLBuffer* buffer) {
        if (m_blits)
            m_blits->fillBuffer(buffer, {0, buffer->length()}, 0);
        else
            m_list.FillBuffer(buffer, 0);
    }

    D3D12Device& m_device;
    D3D12GraphicsCommandList& m_list;
    ZRLBlitCommandEncoder* m_blits;
};

// Both fences start at 0 like the counters, so Outstanding reports nothing before the first
// submission.
ResourceInitialiser::ResourceInitialiser(D3D12Device& device)
    : m_device(device),
      m_queue(MakeInternalRef<D3D12CommandQueue>(device, D3D12_COMMAND_QUEUE_DESC{}, false, DeviceHold::Internal)),
      m_allocator(MakeInternalRef<D3D12CommandAllocator>(device, D3D12_COMMAND_LIST_TYPE_DIRECT, DeviceHold::Internal)),
      m_submitted(MakeInternalRef<VLMFence>(&device, 0)),
      m_blitted(MakeInternalRef<VLMFence>(&device, 0)) {}

ResourceInitialiser::~ResourceInitialiser() = default;

// Counts only rise, so waiting for the newest one covers the earlier submissions too. An empty
// result has a null fence, which ResetList tests for.
VLMDevice::InitialisationFence ResourceInitialiser::Outstanding() const {
    if (m_submitted->GetCompletedValue() == m_submissionCount)
        return {};
    return {m_submitted.Get(), m_submissionCount};
}

void ResourceInitialiser::Initialise(std::span<const InternalRef<VLMUnknown>> objects) {
    VLMCommandQueue& queue = *m_queue;
    // Has to come before the batch is built, because the first call creates the list here.
    ResetList();
    const Ref<ZRLCommandBuffer> blitCommands =
        m_device.isJRLEnabled() ? queue.GetZirelQueue().commandBuffer() : nullptr;
    const Ref<ZRLBlitCommandEncoder> blits = blitCommands ? blitCommands->blitCommandEncoder() : nullptr;

    Batch batch(m_device, *m_list, blits.Get());
    for (const InternalRef<VLMUnknown>& object : objects) {
        batch.Zero(*object);
        queue.RetainResourceForCurrentCommandBuffer(object.Get());
    }
    m_list->Close();
    if (blits) {
        blits->endEncoding();
        // The wait that this queues must stand ahead of ExecuteCommandLists, or the list could run
        // before the fills.
        SubmitBlits(*blitCommands);
    }

    VLMCommandList* recording = m_list->BackingList();
    queue.ExecuteCommandLists(1, &recording);
    // Signalled after the list, so the fence reaches the count once the zeroing is done; the first
    // call signals 1. An empty span still submits and signals.
    queue.Signal(m_submitted.Get(), ++m_submissionCount);
}

void ResourceInitialiser::ResetList() {
    if (!m_list)
        m_list = MakeD3D12GraphicsCommandList(m_device, D3D12_COMMAND_LIST_TYPE_DIRECT, nullptr, DeviceHold::Internal);

    // The GPU may still be reading what the last submission took from the allocator.
    if (!Outstanding().fence)
        m_allocator->Reset();
    // While the last submission is running, the list goes on recording into the same allocator,
    // whose memory is reclaimed at a later call that finds nothing outstanding.
    m_list->Reset(m_allocator->GetInterface(), nullptr);
}

// The list runs on the GPU queue of the newer generation, which only an event orders behind this one.
void ResourceInitialiser::SubmitBlits(ZRLCommandBuffer& commands) {
    // The signal has to be encoded before the commit, since a committed command buffer takes no
    // more commands. The wait then uses the same value, so it ends when these fills are done.
    const uint64_t value = ++m_blitCount;
    m_blitted->EncodeSignalZRL3(commands, m_blitted->PrepareSignal(value), value);
    m_device.CommitResidencySet();
    commands.commit();
    m_queue->VLMCommandQueue::Wait(m_blitted.Get(), value);
}
