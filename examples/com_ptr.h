#pragma once

// What the examples hold Direct3D and DXGI objects by: one reference, given back when the holder goes.

#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

template <class Interface>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(ComPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~ComPtr() { Reset(); }

    Interface* Get() const { return m_object; }
    Interface* operator->() const { return m_object; }
    explicit operator bool() const { return m_object; }

    // For a call that hands out an object.
    Interface** Put() {
        Reset();
        return &m_object;
    }

    void Reset() {
        if (m_object)
            std::exchange(m_object, nullptr)->Release();
    }

private:
    Interface* m_object = nullptr;
};

// Ends the program's work with the call's name, for whoever catches it.
inline void Check(HRESULT result, const char* call) {
    if (result >= 0)
        return;
    char code[11];
    std::snprintf(code, sizeof code, "0x%08X", uint32_t(result));
    throw std::runtime_error(std::string(call) + " failed with " + code);
}
