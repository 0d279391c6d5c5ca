#include "boundary/hookable_table.h"

#include "boundary/host_services.h"

#include <dlfcn.h>

#include <new>

namespace {

struct [[gnu::packed]] JumpStub {
    uint8_t moveToRax[2] = {0x48, 0xB8};
    void* target;
    uint8_t jumpToRax[2] = {0xFF, 0xE0};
    uint8_t noOperation[4] = {0x0F, 0x1F, 0x40, 0x00};
};
static_assert(sizeof(JumpStub) == 16);

const void* ImageOf(const void* address) {
    Dl_info info;
    return dladdr(address, &info) ? info.dli_fbase : nullptr;
}

bool IsInThisLibrary(const void* address) {
    static const void* const library = ImageOf(reinterpret_cast<const void*>(&ImageOf));
    return ImageOf(address) == library;
}

template <class T>
T* AllocateInHost(TAVIAllocationsInterface& host, const char* name, size_t count) {
    const uint64_t size = count * sizeof(T);
    return static_cast<T*>(host.Version() >= 2 ? host.AllocateNamed(name, size) : host.Allocate(size));
}

} // namespace

CallTable CreateHookableVTable(const char* name, CallTable table, unsigned long count) {
    TAVIAllocationsInterface* host = TAVIOSInterface::Allocations;
    if (!table || !IsInThisLibrary(table[0]) || !host)
        return table;

    auto* copy = AllocateInHost<void*>(*host, name, count);
    auto* stubs = AllocateInHost<JumpStub>(*host, name, count);
    if (!copy || !stubs)
        return table;

    for (size_t slot = 0; slot < count; ++slot)
        copy[slot] = new (&stubs[slot]) JumpStub{.target = table[slot]};
    host->MakeExecutable(stubs, count * sizeof(JumpStub));
    return copy;
}
