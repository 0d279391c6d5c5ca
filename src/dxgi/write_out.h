#pragma once

#include <windows.h>

// The whole of a getter that answers through a pointer.
template <class T>
HRESULT WriteOut(T* out, const std::type_identity_t<T>& value) {
    if (!out)
        return E_INVALIDARG;
    *out = value;
    return S_OK;
}
