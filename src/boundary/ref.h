#pragma once

// The two ways to hold a COM object.

#include "boundary/unknown.h"
#include "os/intrusive_ptr.h"

struct InternalCount {
    static void Retain(VLMUnknown* object) { object->AddInternalRef(); }
    static void Release(VLMUnknown* object) { object->ReleaseInternal(); }
};

struct ApplicationCount {
    static void Retain(auto* object) { object->AddRef(); }
    static void Release(auto* object) { object->Release(); }
};

// A hold of the library's own, which the application's count does not show.
template <class T>
using InternalRef = IntrusivePtr<T, InternalCount>;

// An application reference, on one of our classes or on an interface.
template <class T>
using AppRef = IntrusivePtr<T, ApplicationCount>;

// A new object with its creation reference.
template <class T, class... Args>
AppRef<T> MakeAppRef(Args&&... args) {
    return AppRef<T>::Adopt(new T(std::forward<Args>(args)...));
}

// A new object that only the library holds.
template <class T, class... Args>
InternalRef<T> MakeInternalRef(Args&&... args) {
    return MakeAppRef<T>(std::forward<Args>(args)...);
}

// Asks any object, ours or not, for an interface or for one of our classes.
template <class T>
AppRef<T> QueryAs(IUnknown* object) {
    void* result = nullptr;
    if (!object || FAILED(object->QueryInterface(__uuidof(T), &result)))
        return nullptr;
    return AppRef<T>::Adopt(static_cast<T*>(result));
}
