#pragma once

// Makes the two call tables of a class from the method list of its interface. Slot i of the direct table is a function
// in the Windows convention; slot i of the unpack table takes the same call as one parameter record. Both end in the
// class's method of that slot's name.

#include "boundary/export.h"
#include "boundary/external_interface.h"

#include <array>
#include <bit>
#include <tuple>

namespace tables {

template <class... Methods>
struct MethodList {
    template <class... More>
    using With = MethodList<Methods..., More...>;
};

// Specialised by VLM_INTERFACE. `List` has a type for each slot, with the interface's member and a way to call its
// namesake on any class.
template <class Interface>
struct MethodsOf;

// The member that is in the table. A method that returns a structure also has a by-value overload, which is not.
template <class Member>
constexpr auto SlotOverload(Member member) {
    return member;
}
template <class Interface, class Result, class... Args>
constexpr auto SlotOverload(Result* (STDMETHODCALLTYPE Interface::*member)(Result*, Args...)) {
    return member;
}

// A parameter record: the interface pointer, the arguments and the result, each at its natural alignment.
template <class... Fields>
class Record {
    template <class T>
    using Stored = std::conditional_t<std::is_reference_v<T>, std::remove_reference_t<T>*, T>;

    static constexpr auto kOffsets = [] {
        std::array<size_t, sizeof...(Fields)> offsets{};
        size_t index = 0, end = 0;
        const auto place = [&](size_t size, size_t alignment) {
            offsets[index] = (end + alignment - 1) / alignment * alignment;
            end = offsets[index++] + size;
        };
        (place(sizeof(Stored<Fields>), alignof(Stored<Fields>)), ...);
        return offsets;
    }();

public:
    template <size_t kIndex>
    using Field = std::tuple_element_t<kIndex, std::tuple<Fields...>>;

    static constexpr size_t kSize = kOffsets.back() + sizeof(Stored<Field<sizeof...(Fields) - 1>>);

    template <size_t kIndex>
    static Field<kIndex> Read(const void* record) {
        Stored<Field<kIndex>> value;
        std::memcpy(&value, static_cast<const std::byte*>(record) + kOffsets[kIndex], sizeof value);
        if constexpr (std::is_reference_v<Field<kIndex>>)
            return *value;
        else
            return value;
    }

    template <size_t kIndex>
    static void Write(void* record, const Field<kIndex>& value) {
        std::byte* const field = static_cast<std::byte*>(record) + kOffsets[kIndex];
        if constexpr (std::is_reference_v<Field<kIndex>>)
            Record<const void*>::Write<0>(field, &value);
        else
            std::memcpy(field, &value, sizeof value);
    }
};

template <class Result, class... Args>
using RecordOf = std::conditional_t<std::is_void_v<Result>, Record<void*, Args...>, Record<void*, Args..., Result>>;

template <class Impl, class Method, class Result, class... Args>
struct Forwarder {
    static Result Call(void* self, Args... args) { return Method::Call(Impl::ObjectBehind(self), args...); }

    static int32_t Unpack(void* record) {
        using Params = RecordOf<Result, Args...>;
        const auto call = [record]<size_t... kArgs>(std::index_sequence<kArgs...>) {
            return Call(Params::template Read<0>(record), Params::template Read<kArgs + 1>(record)...);
        };
        if constexpr (std::is_void_v<Result>)
            call(std::index_sequence_for<Args...>());
        else
            Params::template Write<sizeof...(Args) + 1>(record, call(std::index_sequence_for<Args...>()));
        return 0;
    }
};

template <class Impl, class Method, class Member = std::remove_const_t<decltype(Method::kMember)>>
struct Slot;

template <class Impl, class Method, class Interface, class Result, class... Args>
struct Slot<Impl, Method, Result (STDMETHODCALLTYPE Interface::*)(Args...)> : Forwarder<Impl, Method, Result, Args...> {
    static Result STDMETHODCALLTYPE Direct(void* self, Args... args) { return Slot::Call(self, args...); }
};

// A method that returns a structure: the caller passes the storage, which has no field in the record.
template <class Impl, class Method, class Interface, class Result, class... Args>
    requires std::is_class_v<Result>
struct Slot<Impl, Method, Result* (STDMETHODCALLTYPE Interface::*)(Result*, Args...)>
    : Forwarder<Impl, Method, Result, Args...> {
    static Result* STDMETHODCALLTYPE Direct(void* self, Result* result, Args... args) {
        *result = Slot::Call(self, args...);
        return result;
    }
};

template <class Impl, class List = typename MethodsOf<typename Impl::Interface>::List>
struct CallTables;

template <class Impl, class... Methods>
struct CallTables<Impl, MethodList<Methods...>> {
    static constexpr uint32_t kSize = sizeof...(Methods);
    static inline void* const DirectVTable[kSize] = {reinterpret_cast<void*>(&Slot<Impl, Methods>::Direct)...};
    static inline void* const unixcall_table[kSize] = {reinterpret_cast<void*>(&Slot<Impl, Methods>::Unpack)...};
};

} // namespace tables

template <class Impl, class Iface>
CallTable VLMExternalInterface<Impl, Iface>::ExternalVTable = tables::CallTables<Impl>::DirectVTable;

#define VLM_METHOD_WITH_MEMBER(Name, member)                                                                           \
    struct Name {                                                                                                      \
        static constexpr auto kMember = member;                                                                        \
        template <class Self, class... Args>                                                                           \
        static decltype(auto) Call(Self& self, Args&... args) {                                                        \
            return self.Name(args...);                                                                                 \
        }                                                                                                              \
    };
#define VLM_METHOD(Name) VLM_METHOD_WITH_MEMBER(Name, tables::SlotOverload(&Interface::Name))

// Applies VLM_METHOD to up to 170 names.
#define VLM_PARENTHESES ()
#define VLM_RESCAN4(...) __VA_ARGS__
#define VLM_RESCAN3(...) VLM_RESCAN4(VLM_RESCAN4(VLM_RESCAN4(VLM_RESCAN4(__VA_ARGS__))))
#define VLM_RESCAN2(...) VLM_RESCAN3(VLM_RESCAN3(VLM_RESCAN3(VLM_RESCAN3(__VA_ARGS__))))
#define VLM_RESCAN1(...) VLM_RESCAN2(VLM_RESCAN2(VLM_RESCAN2(VLM_RESCAN2(__VA_ARGS__))))
#define VLM_RESCAN(...) VLM_RESCAN1(VLM_RESCAN1(__VA_ARGS__))
#define VLM_EACH_METHOD(Name, ...) VLM_METHOD(Name) __VA_OPT__(VLM_NEXT_METHOD VLM_PARENTHESES(__VA_ARGS__))
#define VLM_NEXT_METHOD() VLM_EACH_METHOD

// The method list of an interface: its parent's, and then the names given.
#define VLM_INTERFACE(Iface, Parent, ...)                                                                              \
    template <>                                                                                                        \
    struct tables::MethodsOf<Iface> {                                                                                  \
        using Interface = Iface;                                                                                       \
        __VA_OPT__(VLM_RESCAN(VLM_EACH_METHOD(__VA_ARGS__)))                                                           \
        using List = MethodsOf<Parent>::List::With<__VA_ARGS__>;                                                       \
    }

template <>
struct tables::MethodsOf<IUnknown> {
    using Interface = IUnknown;
    using QueryInterfaceMember = HRESULT (STDMETHODCALLTYPE IUnknown::*)(REFIID, void**);
    VLM_METHOD_WITH_MEMBER(QueryInterface, static_cast<QueryInterfaceMember>(&IUnknown::QueryInterface))
    VLM_METHOD(AddRef)
    VLM_METHOD(Release)
    using List = MethodList<QueryInterface, AddRef, Release>;
};

// Both tables of a class and its four exports.
#define VLM_CALL_TABLES(Impl)                                                                                          \
    template CallTable VLMExternalInterface<Impl, Impl::Interface>::ExternalVTable;                                    \
    extern "C" VLM_EXPORT CallTable Impl##_GetVTable() {                                                               \
        return Impl::ExternalVTable;                                                                                   \
    }                                                                                                                  \
    extern "C" VLM_EXPORT void Impl##_SetVTable(CallTable table) {                                                     \
        Impl::ExternalVTable = table;                                                                                  \
    }                                                                                                                  \
    extern "C" VLM_EXPORT uint32_t Impl##_GetVTableSize() {                                                            \
        return tables::CallTables<Impl>::kSize;                                                                        \
    }                                                                                                                  \
    extern "C" VLM_EXPORT CallTable Impl##_GetUnpackTable() {                                                          \
        return tables::CallTables<Impl>::unixcall_table;                                                               \
    }                                                                                                                  \
    static_assert(std::is_base_of_v<VLMUnknown, Impl>)

// The one export of a name that shares the table of another class.
#define VLM_CALL_TABLE_ALIAS(Name, Impl)                                                                               \
    extern "C" VLM_EXPORT CallTable Name##_GetVTable() {                                                               \
        return Impl::ExternalVTable;                                                                                   \
    }                                                                                                                  \
    static_assert(std::is_base_of_v<VLMUnknown, Impl>)
