#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <utility>

// Holds one reference on an object that counts its own. `Count` says which kind: it has static Retain and Release.
template <class T, class Count>
class IntrusivePtr {
public:
    constexpr IntrusivePtr() = default;
    constexpr IntrusivePtr(std::nullptr_t) {}
    IntrusivePtr(T* object) : m_object(object) {
        if (m_object)
            Count::Retain(m_object);
    }
    IntrusivePtr(const IntrusivePtr& other) : IntrusivePtr(other.m_object) {}
    IntrusivePtr(IntrusivePtr&& other) noexcept : m_object(other.Detach()) {}

    template <class U, class OtherCount>
        requires std::convertible_to<U*, T*>
    IntrusivePtr(const IntrusivePtr<U, OtherCount>& other) : IntrusivePtr(other.Get()) {}

    template <class U>
        requires std::convertible_to<U*, T*>
    IntrusivePtr(IntrusivePtr<U, Count>&& other) noexcept : m_object(other.Detach()) {}

    ~IntrusivePtr() {
        if (m_object)
            Count::Release(m_object);
    }

    IntrusivePtr& operator=(IntrusivePtr other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }

    // Takes over a reference that the caller owns.
    static IntrusivePtr Adopt(T* object) {
        IntrusivePtr result;
        result.m_object = object;
        return result;
    }

    // Hands the reference to the caller.
    [[nodiscard]] T* Detach() { return std::exchange(m_object, nullptr); }

    void Reset() { *this = nullptr; }

    // Empties the pointer and gives its address, for a call that stores an owned reference through it.
    T** Put() {
        Reset();
        return &m_object;
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    friend bool operator==(const IntrusivePtr& a, const IntrusivePtr& b) { return a.m_object == b.m_object; }
    friend bool operator==(const IntrusivePtr& a, const T* b) { return a.m_object == b; }
    friend bool operator==(const IntrusivePtr& a, std::nullptr_t) { return !a.m_object; }

private:
    T* m_object = nullptr;
};

template <class T, class Count>
struct std::hash<IntrusivePtr<T, Count>> {
    size_t operator()(const IntrusivePtr<T, Count>& pointer) const { return std::hash<T*>()(pointer.Get()); }
};
