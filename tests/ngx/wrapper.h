#pragma once

#include <windows.h>

// What a tool may put between a program and the library: an object of its own that forwards QueryInterface, or none.
class Wrapper final : public IUnknown {
public:
    explicit Wrapper(IUnknown* wrapped) : m_wrapped(wrapped) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!m_wrapped) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return m_wrapped->QueryInterface(id, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    template <class Interface>
    Interface* As() {
        return reinterpret_cast<Interface*>(static_cast<IUnknown*>(this));
    }

private:
    IUnknown* m_wrapped;
};
