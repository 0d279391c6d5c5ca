#pragma once

#include "boundary/external_interface.h"
#include "os/lock.h"

#include <d3d11_4.h>
#include <d3dcommon.h>

#include <thread>

// The lock of an immediate context, and the interface through which a program switches it on and holds it across
// calls. It is a member of the context. It counts the program's references apart, and each of them holds the context.
class D3D11Multithread final : public VLMExternalInterface<D3D11Multithread, ID3D11Multithread> {
public:
    // The context lock, for the length of a call. While protection is off it costs one load.
    class Scope {
    public:
        explicit Scope(D3D11Multithread& multithread)
            : m_locked(multithread.GetMultithreadProtected() ? &multithread : nullptr) {
            if (m_locked) [[unlikely]]
                m_locked->Lock();
        }
        Scope(const Scope&) = delete;
        ~Scope() {
            if (m_locked) [[unlikely]]
                m_locked->Leave();
        }

    private:
        D3D11Multithread* const m_locked;
    };

    explicit D3D11Multithread(VLMUnknown& owner) : m_owner(owner) {}

    // Whether programs are given the interface at all, and the two identifiers by which they ask for it.
    static bool Enabled();
    static bool IsMultithreadID(REFIID id) { return IsOneOf<ID3D11Multithread>(id) || id == IID_ID3D10Multithread; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    void* AsInterface(REFGUID id) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    void Enter();

    // Releases once if this thread holds the lock, whatever has become of the protection meanwhile.
    void Leave();

    BOOL SetMultithreadProtected(BOOL protect);
    BOOL GetMultithreadProtected() const { return m_protected.load(std::memory_order_relaxed); }

private:
    bool IsHeldByThisThread() const { return m_holder.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    void Lock();

    VLMUnknown& m_owner;
    std::atomic<bool> m_protected = false;
    std::atomic<ULONG> m_count = 1; // the first is the context's

    UnfairLock m_lock;
    std::atomic<std::thread::id> m_holder;
    uint32_t m_depth = 0;
};
