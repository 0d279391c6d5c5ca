// The lists that deferred contexts record into, kept for the sake of their memory.

#include "d3d11/context/command_list.h"
#include "d3d11/context/immediate_context.h"
#include "d3d11/device.h"

#include <algorithm>

namespace {

constexpr uint64_t kSubmissionsUntilStale = 8;

bool UsedLater(const InternalRef<D3D11CommandList>& a, const InternalRef<D3D11CommandList>& b) {
    return a->LastUse() > b->LastUse();
}

} // namespace

AppRef<D3D11CommandList> D3D11Device::GetCommandList() {
    auto& pool = m_commandListPool;
    std::unique_lock lock(m_poolLock);
    if (pool.empty()) {
        lock.unlock();
        return MakeAppRef<D3D11CommandList>(*this, nullptr);
    }

    std::ranges::pop_heap(pool, UsedLater);
    AppRef<D3D11CommandList> list = pool.back();
    pool.pop_back();

    // Taking from the end leaves the rest a heap.
    const uint64_t now = m_immediateContext->NextSubmissionID();
    while (!pool.empty() && pool.back()->LastUse() + kSubmissionsUntilStale < now)
        pool.pop_back();
    return list;
}

// Emptied outside the lock: what the list lets go of may be another list.
void D3D11Device::ReturnCommandList(InternalRef<D3D11CommandList> list) {
    list->Reset(nullptr);
    std::scoped_lock lock(m_poolLock);
    m_commandListPool.push_back(std::move(list));
    std::ranges::push_heap(m_commandListPool, UsedLater);
}
