/*
 * Implements interface lookup, lifetime and destruction callbacks for COM objects. One 64-bit
 * counter holds application and internal references together. The last application release fires
 * the callbacks, and internal references can keep the object alive beyond that.
 */
#include "boundary/unknown.h"

#include "boundary/destruction_notifier.h"
#include "boundary/host_services.h"

#include <memory>

VLMUnknown::~VLMUnknown() {
    // Takes ownership, so the notifier is freed on return, whether or not it fires.
    const std::unique_ptr<VLMDestructionNotifier> notifier(m_notifier.load(std::memory_order_acquire));
    if (!notifier)
        return;
    TAVIInstanceInterface* host = VLMDestructionNotifier::CallbackHost();
    if (!host || !host->CallbacksSuppressed())
        notifier->Fire();
}

HRESULT STDMETHODCALLTYPE VLMUnknown::QueryInterface(REFIID id, void** object) {
    if (!object)
        return E_POINTER;
    *object = AsInterface(id);
    // On failure the caller's pointer is already null and no reference is added.
    if (!*object)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

void* VLMUnknown::AsInterface(REFGUID id) {
    return IsOneOf<VLMUnknown>(id) ? this : nullptr;
}

bool VLMUnknown::TryAddInternalRef() {
    uint64_t references = m_references.load(std::memory_order_relaxed);
    // A count of zero is final and is not raised again. A failed exchange reloads the count and
    // retries.
    while (references != 0 && !m_references.compare_exchange_weak(references, references + kInternalUnit)) {
    }
    return references != 0;
}

ULONG STDMETHODCALLTYPE VLMUnknown::ReleaseAndNotify() {
    // The application's reference turns into an internal one, which keeps the object while the callbacks run.
    const auto previous =
        static_cast<ULONG>(m_references.fetch_sub(kApplicationUnit - kInternalUnit, std::memory_order_acq_rel));
    // The cast keeps the application's part of the counter: 3 returns 2, and 1 means its last
    // reference is gone.
    if (previous == 1)
        FireDestructionCallbacks();
    ReleaseInternal();
    return previous - 1;
}

ULONG STDMETHODCALLTYPE VLMUnknown::Destroy() {
    delete this;
    return 0;
}

void VLMUnknown::FireDestructionCallbacks() {
    if (VLMDestructionNotifier* notifier = m_notifier.load(std::memory_order_acquire))
        notifier->Fire();
}

ID3DDestructionNotifier* VLMUnknown::GetDestructionNotifierInterface() {
    if (!VLMDestructionNotifier::ExternalVTable)
        return nullptr;
    VLMDestructionNotifier* installed = m_notifier.load(std::memory_order_acquire);
    if (!installed) {
        auto notifier = std::make_unique<VLMDestructionNotifier>(*this);
        // If another thread wins, installed receives its notifier and ours is freed. The exchange
        // must be the strong form, as a spurious failure would leave installed null for the
        // return.
        if (m_notifier.compare_exchange_strong(installed, notifier.get(), std::memory_order_acq_rel))
            installed = notifier.release();
    }
    return installed->GetInterface();
}
