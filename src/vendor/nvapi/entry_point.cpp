/*
 * Hands a program the address of a function by its id. Static registration objects first fill a
 * map from names to addresses; a query then turns the id into a name through a table, special ids
 * first, and the name into an address through the map. Initialisation publishes the DXGI factory
 * in an atomic pointer, which other threads may then read.
 */
#include "vendor/nvapi/nvapi.h"

#include "boundary/export.h"
#include "boundary/hash_map.h"
#include "boundary/log.h"
#include "dxgi/factory.h"
#include "vendor/nvapi/interface_table.h"

namespace nvapi {
namespace {

// Ids that programs ask for although they are not published.
constexpr InterfaceRow kSpecialIDs[] = {
    {"NvAPI_CallStart", 0x33C7358C}, {"NvAPI_CallReturn", 0x593E8644}, {"NvAPI_Dummy", 0x64B43A6A},
    {"NvAPI_Dummy", 0xE9B009B9},     {"NvAPI_Dummy", 0xF3148C42},
};

// Filled while the library loads and only read afterwards.
HashMap<std::string, void*>& entryPointsBackingStore() {
    // Built on first use, because registrations run from static objects in several source files,
    // whose order of construction is not fixed. It is not deleted, so lookups still work while
    // static objects are being destroyed.
    static auto* const entryPoints = new HashMap<std::string, void*>;
    return *entryPoints;
}

void* FindFunction(std::span<const InterfaceRow> table, uint32_t id) {
    const auto row = std::ranges::find(table, id, &InterfaceRow::id);
    // Null has two causes: the id is not in the table, or its name has no function registered.
    if (row == table.end())
        return nullptr;
    const auto& entryPoints = entryPointsBackingStore();
    const auto found = entryPoints.find(std::string(row->name));
    return found == entryPoints.end() ? nullptr : found->second;
}

std::atomic<DXGIFactory*> g_factory = nullptr;

// The factory is made once and lives until the process ends.
void initialize() {
    // The release store pairs with the acquire load in factory(), so a thread that sees the
    // pointer also sees the finished factory.
    g_factory.store(&DXGIFactory::Instance(), std::memory_order_release);
}

} // namespace

DXGIFactory* factory() {
    return g_factory.load(std::memory_order_acquire);
}

EntryPointRegistration::EntryPointRegistration(std::string name, void* implementation) {
    entryPointsBackingStore().try_emplace(std::move(name), implementation);
}

NVAPI_FUNCTION(NvAPI_Initialize) {
    initialize();
    return NVAPI_OK;
}

NVAPI_FUNCTION(NvAPI_GetErrorMessage, NvAPI_Status, char* text) {
    return AnswerText(text, "[VLM Unknown NVAPI error]");
}

NVAPI_CONSTANT(NvAPI_Unload, NVAPI_OK);
NVAPI_CONSTANT(NvAPI_CallStart, NVAPI_OK);
NVAPI_CONSTANT(NvAPI_CallReturn, NVAPI_OK);
NVAPI_CONSTANT(NvAPI_Dummy, NVAPI_ERROR);

} // namespace nvapi

extern "C" VLM_EXPORT void* WINAPI nvapi_QueryInterface(uint32_t id) {
    void* special = nvapi::FindFunction(nvapi::kSpecialIDs, id);
    return special ? special : nvapi::FindFunction(nvapi::nvapi_interface_table, id);
}

extern "C" VLM_EXPORT void* WINAPI nvapi_Direct_GetMethod(uint64_t method) {
    VLM_UNSUPPORTED("Unknown Direct_GetMethod: 0x%llx", static_cast<unsigned long long>(method));
    return nullptr;
}
