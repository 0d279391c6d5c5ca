#pragma once

#include "boundary/external_interface.h"
#include "boundary/host_services.h"

// Our object of the given class behind a pointer that a vendor entry point has received, or null.
//
// A host that makes the calls on Windows-side objects also unwraps the pointers that it passes in. Under any other the
// pointer may be a tool's wrapper, which only QueryInterface sees through.
template <class Class>
AppRef<Class> FindOwnObject(IUnknown* pointer) {
    return TAVIOSInterface::IUnknownIface ? AppRef<Class>(As<Class>(pointer)) : QueryAs<Class>(pointer);
}
