#pragma once

#include "boundary/class_ids.h"

#include <windows.h>

#include <atomic>

struct ID3DDestructionNotifier;
class VLMDestructionNotifier;

// The virtual base of every COM object. It counts the application's references and the library's own holds apart, and
// deletes the object when both are gone. A new object has one application reference. Usable from any thread.
class VLMUnknown {
public:
    VLMUnknown() = default;
    VLMUnknown(const VLMUnknown&) = delete;
    VLMUnknown& operator=(const VLMUnknown&) = delete;
    virtual ~VLMUnknown();

    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object);

    // What answers an interface or class identifier, or null. Adds no reference.
    virtual void* AsInterface(REFGUID id);

    virtual ULONG STDMETHODCALLTYPE AddRef() {
        return static_cast<ULONG>(m_references.fetch_add(kApplicationUnit, std::memory_order_relaxed)) + 1;
    }
    virtual ULONG STDMETHODCALLTYPE Release() {
        if (m_notifier.load(std::memory_order_acquire)) [[unlikely]]
            return ReleaseAndNotify();
        const uint64_t remaining =
            m_references.fetch_sub(kApplicationUnit, std::memory_order_acq_rel) - kApplicationUnit;
        return remaining == 0 ? Destroy() : static_cast<ULONG>(remaining);
    }

    // For InternalRef.
    void AddInternalRef() { m_references.fetch_add(kInternalUnit, std::memory_order_relaxed); }
    void ReleaseInternal() {
        if (m_references.fetch_sub(kInternalUnit, std::memory_order_acq_rel) == kInternalUnit)
            Destroy();
    }

    // For tables that list objects without holding them: fails once the object has begun to die.
    bool TryAddInternalRef();

    ULONG ApplicationReferences() const { return static_cast<ULONG>(m_references.load(std::memory_order_acquire)); }
    ULONG AllReferences() const { return static_cast<ULONG>(m_references.load(std::memory_order_acquire) >> 32); }

    HRESULT ConstructionResult() const { return m_constructionResult; }

    template <class Class>
    Class* As() {
        return static_cast<Class*>(AsInterface(__uuidof(Class)));
    }

    void FireDestructionCallbacks();

    // Null while the host has switched notifiers off. Adds no reference.
    ID3DDestructionNotifier* GetDestructionNotifierInterface();

protected:
    // Where a constructor that fails leaves its code for the creating entry point.
    HRESULT m_constructionResult = S_OK;

private:
    // The high half counts all references, the low half the application's.
    static constexpr uint64_t kInternalUnit = uint64_t{1} << 32;
    static constexpr uint64_t kApplicationUnit = kInternalUnit + 1;

    // In the Windows convention and out of line, so that Release saves no registers on their account.
    ULONG STDMETHODCALLTYPE ReleaseAndNotify();
    ULONG STDMETHODCALLTYPE Destroy();

    std::atomic<uint64_t> m_references = kApplicationUnit;
    std::atomic<VLMDestructionNotifier*> m_notifier = nullptr;
};

// Whether an identifier is that of one of the given interfaces or classes.
template <class... Types>
bool IsOneOf(REFGUID id) {
    return ((id == __uuidof(Types)) || ...);
}
