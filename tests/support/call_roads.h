#pragma once

// Sends a class's calls through its unpack table, as the Windows side does when it cannot call directly: a table of
// entries that pack their arguments is installed with _SetVTable. Include the class's interfaces.h as well.

#include "boundary/tables/call_tables.h"

enum class CallRoad { Direct, Unpack };

namespace packing {

using UnpackFunction = int32_t (*)(void*);

template <class Result, class... Args>
Result PackAndCall(void* unpack, void* self, Args... args) {
    using Params = tables::RecordOf<Result, Args...>;
    alignas(8) std::byte record[Params::kSize];
    Params::template Write<0>(record, self);
    [&]<size_t... kArgs>(std::index_sequence<kArgs...>) {
        (Params::template Write<kArgs + 1>(record, args), ...);
    }(std::index_sequence_for<Args...>());
    reinterpret_cast<UnpackFunction>(unpack)(record);
    if constexpr (!std::is_void_v<Result>)
        return Params::template Read<sizeof...(Args) + 1>(record);
}

template <auto kGetUnpackTable, size_t kSlot, class Member>
struct Entry;

template <auto kGetUnpackTable, size_t kSlot, class Interface, class Result, class... Args>
struct Entry<kGetUnpackTable, kSlot, Result (STDMETHODCALLTYPE Interface::* const)(Args...)> {
    static Result STDMETHODCALLTYPE Call(void* self, Args... args) {
        return PackAndCall<Result, Args...>(kGetUnpackTable()[kSlot], self, args...);
    }
};

template <auto kGetUnpackTable, size_t kSlot, class Interface, class Result, class... Args>
    requires std::is_class_v<Result>
struct Entry<kGetUnpackTable, kSlot, Result* (STDMETHODCALLTYPE Interface::* const)(Result*, Args...)> {
    static Result* STDMETHODCALLTYPE Call(void* self, Result* result, Args... args) {
        *result = PackAndCall<Result, Args...>(kGetUnpackTable()[kSlot], self, args...);
        return result;
    }
};

template <auto kGetUnpackTable, class... Methods>
CallTable Table(tables::MethodList<Methods...>) {
    return []<size_t... kSlots>(std::index_sequence<kSlots...>) {
        static void* const table[] = {
            reinterpret_cast<void*>(&Entry<kGetUnpackTable, kSlots, decltype(Methods::kMember)>::Call)...};
        return table;
    }(std::index_sequence_for<Methods...>());
}

} // namespace packing

// At namespace scope: declares the four exports of a class.
#define DECLARE_TABLE_EXPORTS(Class)                                                                                   \
    extern "C" CallTable Class##_GetVTable();                                                                          \
    extern "C" void Class##_SetVTable(CallTable);                                                                      \
    extern "C" uint32_t Class##_GetVTableSize();                                                                       \
    extern "C" CallTable Class##_GetUnpackTable()

// Objects of the class that are made from now on are called through its unpack table.
#define ROUTE_THROUGH_UNPACK_TABLE(Class, Interface)                                                                   \
    Class##_SetVTable(packing::Table<&Class##_GetUnpackTable>(tables::MethodsOf<Interface>::List()))
