#pragma once

// The NGX parameter block: a store of typed values under byte-string keys, through which a program and the features
// exchange settings, resources and results. Programs call it only through its virtual table, which must match theirs
// slot for slot, in the Windows convention. Every operation holds the block's own lock, so any thread may call.
//
// Get converts what is stored to the type asked for; pointers count as 64-bit integers. A stored pointer is never
// followed or counted.

#include "boundary/hash_map.h"
#include "vendor/ngx/ngx.h"

#include <mutex>
#include <string>
#include <string_view>
#include <variant>

class NVSDK_NGX_Parameter {
public:
    enum InitialContents : uint32_t { Empty = 0, Prepopulated = 1 };

    explicit NVSDK_NGX_Parameter(InitialContents);

    // A null name stores nothing; a null name or output reads nothing and fails.
    virtual void WINAPI Set(const char* name, void* value);
    virtual void WINAPI Set(const char* name, ID3D12Resource* value);
    virtual void WINAPI Set(const char* name, ID3D11Resource* value);
    virtual void WINAPI Set(const char* name, int value);
    virtual void WINAPI Set(const char* name, unsigned int value);
    virtual void WINAPI Set(const char* name, double value);
    virtual void WINAPI Set(const char* name, float value);
    virtual void WINAPI Set(const char* name, unsigned long long value);
    virtual NVSDK_NGX_Result WINAPI Get(const char* name, void** value) const;
    virtual NVSDK_NGX_Result WINAPI Get(const char* name, ID3D12Resource** value) const;
    virtual NVSDK_NGX_Result WINAPI Get(const char* name, ID3D11Resource** value) const;
    virtual NVSDK_NGX_Result WINAPI Get(const char* name, int* value) const;
    virtual NVSDK_NGX_Result WINAPI Get(const char* name, unsigned int* value) const;
    virtual NVSDK_NGX_Result WINAPI Get(const char* name, double* value) const;
    virtual NVSDK_NGX_Result WINAPI Get(const char* name, float* value) const;
    virtual NVSDK_NGX_Result WINAPI Get(const char* name, unsigned long long* value) const;
    virtual void WINAPI Reset();
    // Last, so that the two destructor slots follow Reset as they do in a program's table. Blocks are destroyed by
    // the entry points, never through these slots.
    virtual ~NVSDK_NGX_Parameter();

    // Fills a block with what the machine offers; see capabilities.cpp.
    void Prepopulate();

    // Whether the key is present; its value goes to `value` when it is.
    template <class T>
    bool TryGet(const char* name, T* value) const {
        return NVSDK_NGX_SUCCEED(Get(name, value));
    }

    // The value, or `fallback` when the key is absent.
    template <class T>
    T GetOr(const char* name, T fallback) const {
        T value = fallback;
        Get(name, &value);
        return value;
    }

private:
    using Value = std::variant<uint64_t, float, double, uint32_t, int32_t, ID3D11Resource*, ID3D12Resource*, void*>;

    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    };

    void Store(const char* name, Value);
    template <class T>
    NVSDK_NGX_Result Load(const char* name, T* value) const;

    mutable std::mutex m_mutex;
    HashMap<std::string, Value, KeyHash, std::equal_to<>> m_values;
};
