/*
 * Creates fences on top of the core fence and waits on several of them. Such a wait checks its
 * arrays, then puts a handler on each fence; the handlers share a countdown that runs one action.
 * With an event the action sets it and the call returns without waiting; with none the call blocks
 * on a semaphore.
 */
#include "d3d12/fence.h"

#include "boundary/log.h"
#include "core/host_event.h"
#include "d3d12/device.h"
#include "os/dispatch.h"

#include <algorithm>

namespace {

// Shared by the handlers of one wait on several fences. It runs its action when enough of them have been called.
class FenceCountdown {
public:
    FenceCountdown(UINT needed, Block<void()> action) : m_needed(needed), m_action(std::move(action)) {}

    void Arrive() {
        // Equality, not "at least", makes the action run once: with 1 needed of 3 fences, the
        // arrivals give 1, 2 and 3, and only the first matches.
        if (m_arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == m_needed)
            m_action();
    }

private:
    const UINT m_needed;
    const Block<void()> m_action;
    std::atomic<UINT> m_arrived = 0;
};

void WhenFencesComplete(std::span<ID3D12Fence* const> fences, const UINT64* values, UINT needed, Block<void()> action) {
    // With no fences no handler would ever arrive, so the action runs here.
    if (fences.empty())
        return action();
    const auto countdown = std::make_shared<FenceCountdown>(needed, std::move(action));
    for (ID3D12Fence* fence : fences)
        As<D3D12Fence>(fence)->AddHandler(*values++, [countdown](ZRLSharedEvent*, uint64_t) { countdown->Arrive(); });
}

} // namespace

D3D12Fence::D3D12Fence(D3D12Device& device, uint64_t initialValue)
    : D3D12ChildObject(device), VLMFence(&device, initialValue) {}

D3D12_FENCE_FLAGS D3D12Fence::GetCreationFlags() {
    VLM_UNSUPPORTED("ID3D12Fence1::GetCreationFlags");
    return D3D12_FENCE_FLAG_NONE;
}

HRESULT D3D12Device::CreateFence(UINT64 initialValue, D3D12_FENCE_FLAGS, REFIID id, void** fence) {
    return fence ? CreateObject<D3D12Fence>(id, fence, *this, initialValue) : E_FAIL;
}

HRESULT D3D12Device::SetEventOnMultipleFenceCompletion(ID3D12Fence* const* fenceArray, const UINT64* values, UINT count,
                                                       D3D12_MULTIPLE_FENCE_WAIT_FLAGS flags, HANDLE event) {
    if (count != 0 && (!fenceArray || !values))
        return E_INVALIDARG;
    const std::span fences(fenceArray, count);
    // This comes before any handler is added, so a bad element leaves none behind, and
    // WhenFencesComplete can use its casts unchecked.
    if (!std::ranges::all_of(fences, ::As<D3D12Fence>))
        return E_INVALIDARG;

    const UINT needed = flags == D3D12_MULTIPLE_FENCE_WAIT_FLAG_ANY ? 1 : count;
    if (event) {
        WhenFencesComplete(fences, values, needed, [event = HostEvent(event)]() mutable { event.Set(); });
        return S_OK;
    }
    // Shared, because the handlers of slower fences can keep the countdown and its action after
    // this call has returned.
    const auto completed = std::make_shared<DispatchSemaphore>();
    WhenFencesComplete(fences, values, needed, [completed] { completed->signal(); });
    completed->wait();
    return S_OK;
}
