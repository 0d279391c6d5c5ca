// Presents, and the pacing that keeps a program from running too far ahead of the GPU.

#include "dxgi/swap_chain.h"

#include "boundary/diagnostics.h"
#include "boundary/log.h"
#include "core/device.h"
#include "core/resource.h"
#include "dxgi/output.h"
#include "dxgi/write_out.h"
#include "encoding/command_queue.h"

#include <algorithm>

namespace {

// A newer host wants its handles touched only from its own side, where it runs callbacks in order.
void CallWithHandle(void (*function)(void*), HANDLE handle) {
    if (HostOffers(TAVIOSInterface::Event, 3))
        TAVIOSInterface::Event->RunCallback(function, /*wait=*/false, &handle, sizeof handle);
    else
        function(&handle);
}

void ReleaseOnce(void* handle) {
    TAVIOSInterface::Event->ReleaseSemaphore(*static_cast<HANDLE*>(handle), 1);
}

void Close(void* handle) {
    TAVIOSInterface::Event->CloseSemaphore(*static_cast<HANDLE*>(handle));
}

// Nothing for a full present.
std::optional<std::span<const RECT>> DirtyRects(const DXGI_PRESENT_PARAMETERS* parameters) {
    if (!parameters || parameters->DirtyRectsCount == 0 || !parameters->pDirtyRects)
        return std::nullopt;
    return std::span(parameters->pDirtyRects, parameters->DirtyRectsCount);
}

std::vector<RECT> ClipTo(const RECT& bounds, std::span<const RECT> rects) {
    std::vector<RECT> clipped;
    for (const RECT& rect : rects) {
        const RECT part{std::max(rect.left, bounds.left), std::max(rect.top, bounds.top),
                        std::min(rect.right, bounds.right), std::min(rect.bottom, bounds.bottom)};
        if (part.left < part.right && part.top < part.bottom)
            clipped.push_back(part);
    }
    return clipped;
}

} // namespace

// What one present keeps alive until the queue is done with it. A GPU texture alone would not keep its memory.
struct DXGISwapChain::Frame : PKObject {
    InternalRef<DXGISwapChain> swapChain;
    std::shared_ptr<DispatchSemaphore> semaphore; // the swap chain may have another by the time the frame completes
    InternalRef<VLMResource> backBuffer, stagingBuffer, seedBuffer;
};

void DXGISwapChain::StartFramePacing() {
    const bool waitable = m_desc.Flags & DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT;
    if (waitable && TAVIOSInterface::Event)
        m_latencyObject = TAVIOSInterface::Event->CreateSemaphore(1, m_desc.BufferCount);
    m_maximumFrameLatency = waitable ? 1 : std::clamp(m_device->GetFrameLatency(), 1u, m_desc.BufferCount);
    m_frameSemaphore = std::make_shared<DispatchSemaphore>(m_maximumFrameLatency);
}

void DXGISwapChain::StopFramePacing() {
    if (m_latencyObject)
        CallWithHandle(Close, m_latencyObject);
}

void DXGISwapChain::CompleteFrame(DispatchSemaphore& semaphore) const {
    if (m_latencyObject)
        CallWithHandle(ReleaseOnce, m_latencyObject);
    semaphore.signal();
}

HRESULT DXGISwapChain::SetMaximumFrameLatency(UINT frames) {
    std::scoped_lock lock(m_lock);
    if (frames == 0 || frames > m_desc.BufferCount || !m_latencyObject)
        return DXGI_ERROR_INVALID_CALL;
    if (const UINT previous = m_maximumFrameLatency.exchange(frames); frames > previous) {
        TAVIOSInterface::Event->ReleaseSemaphore(m_latencyObject, frames - previous);
        m_frameSemaphore = std::make_shared<DispatchSemaphore>(frames);
    }
    return S_OK;
}

HRESULT DXGISwapChain::GetMaximumFrameLatency(UINT* frames) {
    return WriteOut(frames, m_maximumFrameLatency.load());
}

HANDLE DXGISwapChain::GetFrameLatencyWaitableObject() {
    if (!m_latencyObject)
        return nullptr;
    if (HostOffers(TAVIOSInterface::Event, 2))
        return TAVIOSInterface::Event->ExportHandle(m_latencyObject);
    VLM_UNSUPPORTED("GetFrameLatencyWaitableObject does not support CloseHandle");
    return m_latencyObject;
}

HRESULT DXGISwapChain::GetFrameStatistics(DXGI_FRAME_STATISTICS* statistics) {
    const UINT frames = totalFramesPresented.load(std::memory_order_relaxed);
    return WriteOut(statistics, {.PresentCount = frames, .PresentRefreshCount = frames, .SyncRefreshCount = frames});
}

HRESULT DXGISwapChain::GetLastPresentCount(UINT* count) {
    return WriteOut(count, static_cast<UINT>(m_presentCount.load(std::memory_order_relaxed)));
}

HRESULT DXGISwapChain::Present1(UINT syncInterval, UINT flags, const DXGI_PRESENT_PARAMETERS* parameters) {
    if (flags & DXGI_PRESENT_TEST)
        return S_OK;
    if (parameters && (parameters->pScrollRect || parameters->pScrollOffset))
        VLM_UNSUPPORTED("Present with scroll rect");

    // Another thread may let the swap chain go while this one waits.
    const InternalRef<DXGISwapChain> self(this);
    std::scoped_lock lock(m_lock);
    m_queue->PrepareForPresent();

    static const bool noWindow = getEnvBoolPublic("VLM_NO_WINDOW", false);
    if (noWindow)
        PresentWithoutWindow();
    else
        PresentToWindow(syncInterval, parameters);

    totalFramesPresented.fetch_add(1, std::memory_order_relaxed);
    m_presentCount.fetch_add(1, std::memory_order_relaxed);
    return S_OK;
}

void DXGISwapChain::PresentWithoutWindow() {
    m_frameSemaphore->wait();
    m_queue->WaitUntilDrained();
    CompleteFrame(*m_frameSemaphore);
}

void DXGISwapChain::PresentToWindow(UINT syncInterval, const DXGI_PRESENT_PARAMETERS* parameters) {
    const auto frame = MakeRef<Frame>();
    frame->swapChain = this;
    frame->semaphore = m_frameSemaphore;
    frame->backBuffer = m_backBuffers[m_currentIndex];

    VLMPresentRequest request{
        .backBuffer = frame->backBuffer->GetCurrentEntry().Texture(),
        .getDrawable = [this, frame] { return Ref<LYZirelDrawable>::Adopt(m_window->NextDrawable(m_windowHandle)); },
        .completion = [this, frame](ZRLCommandBuffer*) { CompleteFrame(*frame->semaphore); },
        .afterPresent = [this, frame] { UpdateHUD(); },
        .minimumDuration = MinimumDuration(syncInterval),
    };
    RouteThroughStaging(request, *frame, parameters);
    m_shownBuffer = frame->backBuffer.Get();
    m_shownTexture = request.backBuffer;
    m_queue->Present(std::move(request));

    if (m_window->Version() >= 2)
        m_window->AfterPresent(m_windowHandle);
    AdvanceBackBuffer();
    m_frameSemaphore->wait();
}

double DXGISwapChain::MinimumDuration(UINT syncInterval) const {
    static const auto frameRateCap = static_cast<uint32_t>(getEnvUint64Public("VLM_MAX_FPS", 0));
    if (frameRateCap != 0)
        return 1.0 / frameRateCap;
    return double(syncInterval) / (m_output ? m_output->RefreshRateOrAssumed() : DXGIOutput::kAssumedRefreshRate);
}

// A drawable keeps nothing of earlier frames, so once a program presents in part, the whole image is kept up in the
// staging buffer and shown from there. If that buffer cannot be made, the back buffer is shown whole.
void DXGISwapChain::RouteThroughStaging(VLMPresentRequest& request, Frame& frame,
                                        const DXGI_PRESENT_PARAMETERS* parameters) {
    const std::optional<std::span<const RECT>> dirtyRects = DirtyRects(parameters);
    if (dirtyRects && !m_stagingBuffer && (m_stagingBuffer = CreateBackBuffer(m_desc))) {
        // Left for the next submission, its initialisation would wipe the image.
        m_queue->FlushResourceInitializationAndWait();
        frame.seedBuffer = m_shownBuffer;
        request.seed = m_shownTexture ? m_shownTexture : request.backBuffer;
    }
    if (!m_stagingBuffer)
        return;

    const RECT whole{0, 0, static_cast<LONG>(m_desc.Width), static_cast<LONG>(m_desc.Height)};
    frame.stagingBuffer = m_stagingBuffer;
    request.persistentTexture = m_stagingBuffer->GetCurrentEntry().Texture();
    request.dirtyRects = ClipTo(whole, dirtyRects.value_or(std::span(&whole, 1)));
}

// A Direct3D 11 program always draws into buffer 0, which gets fresh storage while the GPU still reads the old.
void DXGISwapChain::AdvanceBackBuffer() {
    if (m_api == DXGISwapchainAPI::D3D12)
        m_currentIndex = (m_currentIndex + 1) % m_backBuffers.size();
    else
        m_source.DiscardBackBuffer(*m_backBuffers[m_currentIndex], m_queue->CompletedSubmissionID());
}
