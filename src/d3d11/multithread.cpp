#include "d3d11/multithread.h"

#include "core/switches.h"

bool D3D11Multithread::Enabled() {
    return VLMSwitches::D3D11MultithreadingInterface;
}

HRESULT STDMETHODCALLTYPE D3D11Multithread::QueryInterface(REFIID id, void** object) {
    if (IsOneOf<ID3DDestructionNotifier>(id))
        return m_owner.QueryInterface(id, object);
    return VLMUnknown::QueryInterface(id, object);
}

void* D3D11Multithread::AsInterface(REFGUID id) {
    return IsOneOf<IUnknown>(id) || IsMultithreadID(id) ? GetInterface() : VLMUnknown::AsInterface(id);
}

ULONG STDMETHODCALLTYPE D3D11Multithread::AddRef() {
    m_owner.AddInternalRef();
    return m_count.fetch_add(1, std::memory_order_relaxed) + 1;
}

// A program that releases more than it took cannot take away the context's own reference.
ULONG STDMETHODCALLTYPE D3D11Multithread::Release() {
    ULONG count = m_count.load(std::memory_order_relaxed);
    while (count > 1 && !m_count.compare_exchange_weak(count, count - 1, std::memory_order_relaxed)) {
    }
    if (count > 1)
        m_owner.ReleaseInternal();
    return count - 1;
}

// A thread that holds the lock goes deeper even with protection off, since the matching Leave will come up.
void D3D11Multithread::Enter() {
    if (GetMultithreadProtected() || IsHeldByThisThread())
        Lock();
}

void D3D11Multithread::Lock() {
    if (!IsHeldByThisThread()) {
        m_lock.lock();
        m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    ++m_depth;
}

void D3D11Multithread::Leave() {
    if (!IsHeldByThisThread() || --m_depth != 0)
        return;
    m_holder.store({}, std::memory_order_relaxed);
    m_lock.unlock();
}

BOOL D3D11Multithread::SetMultithreadProtected(BOOL protect) {
    return m_protected.exchange(protect || VLMSwitches::D3D11MultithreadingForced);
}
