/*
 * Stores a block's values in a locked map and converts them when they are read. The Set overloads
 * go through Store, which keeps a value in the type it was given; the Get overloads go through
 * Load, which visits the stored variant with Convert for the type asked for. The lock covers one
 * call, so a group of reads is not one atomic step.
 */
#include "vendor/ngx/parameter.h"

#include <cmath>
#include <limits>

namespace {

// A floating value for an integer of type T: cut toward zero, and held to T's range. NaN reads as zero.
template <class T>
T Clamped(double value) {
    // The bounds are tested before the cast, since C++ leaves the cast of an out-of-range floating
    // value to an integer undefined. For uint32_t, -1.0 gives 0, 3.9 gives 3 and 5e9 gives
    // 4294967295.
    if (std::isnan(value) || value <= double(std::numeric_limits<T>::lowest()))
        return std::isnan(value) ? T{} : std::numeric_limits<T>::lowest();
    // The maximum of uint64_t rounds up to 2^64 as a double, which the type cannot hold, so the
    // comparison must include equality.
    if (value >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(value);
}

template <class To>
struct Convert {
    To operator()(std::floating_point auto value) const {
        if constexpr (std::is_floating_point_v<To>)
            return To(value);
        else if constexpr (std::is_pointer_v<To>)
            return reinterpret_cast<To>(Clamped<uint64_t>(value));
        else
            return Clamped<To>(value);
    }
    // Integers wrap instead of being clamped: a stored int32_t of -1 reads as 4294967295 through
    // an unsigned int.
    To operator()(std::integral auto value) const {
        if constexpr (std::is_pointer_v<To>)
            return reinterpret_cast<To>(uintptr_t(value));
        else
            return To(value);
    }
    template <class Pointer>
        requires std::is_pointer_v<Pointer>
    To operator()(Pointer value) const {
        // A pointer read as a 32-bit integer keeps its low 32 bits only.
        if constexpr (std::is_pointer_v<To>)
            return reinterpret_cast<To>(value);
        else if constexpr (std::is_floating_point_v<To>)
            return To(reinterpret_cast<intptr_t>(value));
        else
            return To(reinterpret_cast<uintptr_t>(value));
    }
};

} // namespace

NVSDK_NGX_Parameter::NVSDK_NGX_Parameter(InitialContents contents) {
    if (contents == Prepopulated)
        Prepopulate();
}

NVSDK_NGX_Parameter::~NVSDK_NGX_Parameter() = default;

// The lookup takes a string_view, so overwriting a key builds no std::string; only a new key
// copies its name. The last value set replaces both the old value and its type.
void NVSDK_NGX_Parameter::Store(const char* name, Value value) {
    if (!name)
        return;
    std::scoped_lock lock(m_mutex);
    if (auto found = m_values.find(std::string_view(name)); found != m_values.end())
        found.value() = value;
    else
        m_values.emplace(name, value);
}

// On failure the output is left untouched, which GetOr relies on to return its fallback.
template <class T>
NVSDK_NGX_Result NVSDK_NGX_Parameter::Load(const char* name, T* value) const {
    if (!name || !value)
        return NVSDK_NGX_Result_Fail;
    std::scoped_lock lock(m_mutex);
    const auto found = m_values.find(std::string_view(name));
    if (found == m_values.end())
        return NVSDK_NGX_Result_Fail;
    *value = std::visit(Convert<T>(), found->second);
    return NVSDK_NGX_Result_Success;
}

void NVSDK_NGX_Parameter::Set(const char* name, void* value) {
    Store(name, value);
}
void NVSDK_NGX_Parameter::Set(const char* name, ID3D12Resource* value) {
    Store(name, value);
}
void NVSDK_NGX_Parameter::Set(const char* name, ID3D11Resource* value) {
    Store(name, value);
}
// The fixed-width casts in the integer overloads name the variant's alternative exactly.
void NVSDK_NGX_Parameter::Set(const char* name, int value) {
    Store(name, int32_t(value));
}
void NVSDK_NGX_Parameter::Set(const char* name, unsigned int value) {
    Store(name, uint32_t(value));
}
void NVSDK_NGX_Parameter::Set(const char* name, double value) {
    Store(name, value);
}
void NVSDK_NGX_Parameter::Set(const char* name, float value) {
    Store(name, value);
}
void NVSDK_NGX_Parameter::Set(const char* name, unsigned long long value) {
    Store(name, uint64_t(value));
}

NVSDK_NGX_Result NVSDK_NGX_Parameter::Get(const char* name, void** value) const {
    return Load(name, value);
}
NVSDK_NGX_Result NVSDK_NGX_Parameter::Get(const char* name, ID3D12Resource** value) const {
    return Load(name, value);
}
NVSDK_NGX_Result NVSDK_NGX_Parameter::Get(const char* name, ID3D11Resource** value) const {
    return Load(name, value);
}
NVSDK_NGX_Result NVSDK_NGX_Parameter::Get(const char* name, int* value) const {
    return Load(name, value);
}
NVSDK_NGX_Result NVSDK_NGX_Parameter::Get(const char* name, unsigned int* value) const {
    return Load(name, value);
}
NVSDK_NGX_Result NVSDK_NGX_Parameter::Get(const char* name, double* value) const {
    return Load(name, value);
}
NVSDK_NGX_Result NVSDK_NGX_Parameter::Get(const char* name, float* value) const {
    return Load(name, value);
}
NVSDK_NGX_Result NVSDK_NGX_Parameter::Get(const char* name, unsigned long long* value) const {
    return Load(name, value);
}

// Contents put in by Prepopulate go as well and are not filled in again.
void NVSDK_NGX_Parameter::Reset() {
    std::scoped_lock lock(m_mutex);
    m_values.clear();
}
