/*
 * Loads the built library with dlopen and looks its symbols up by name, as a program that links to
 * it would find them. Export does each lookup and CurrentTable calls a class's table getter
 * through it. The tests check exported constants, names that must stay hidden, a table the host
 * can replace, and the registered vendor functions.
 */
#include <d3d12.h>
#include <d3dcompiler.h>

#include "../vendor/registered_functions.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

template <class T>
T* Export(const std::string& name) {
    // Each T has a static handle of its own, but dlopen gives the same library for the same path,
    // so the addresses agree. Nothing closes it, so they stay valid.
    static void* const library = dlopen(VELMORA_LIBRARY, RTLD_NOW);
    EXPECT_TRUE(library) << dlerror();
    return library ? reinterpret_cast<T*>(dlsym(library, name.c_str())) : nullptr;
}

void** CurrentTable(const std::string& name) {
    auto* getTable = Export<void**()>(name + "_GetVTable");
    EXPECT_TRUE(getTable) << name;
    return getTable ? getTable() : nullptr;
}

TEST(Exports, ConstantsHaveTheirPublishedValues) {
    EXPECT_STREQ(Export<char>("VelmoraVersionString"), "@(#)PROGRAM:Velmora  PROJECT:Velmora-4.0b3\n");
    EXPECT_EQ(*Export<double>("VelmoraVersionNumber"), 4.0);
    EXPECT_EQ(*Export<GUID>("IID_ID3D12Device14"), __uuidof(ID3D12Device14));
    // This is the mangled name of vlm_uuid<ID3D12Resource>::uuid; dlsym takes a symbol as it was
    // linked.
    EXPECT_EQ(*Export<GUID>("_ZN8vlm_uuidI14ID3D12ResourceE4uuidE"), IID_ID3D12Resource);
    EXPECT_EQ(Export<GUID>("IID_ID3D10Multithread")->Data1, 0x03af3cb4u);
    EXPECT_EQ(*Export<GUID>("__GUID_6ddd0b82_550f_487e_94fe_4473fe0ca95d"),
              (GUID{0x6ddd0b82, 0x550f, 0x487e, {0x94, 0xfe, 0x44, 0x73, 0xfe, 0x0c, 0xa9, 0x5d}}));
    for (const char* name : {"D3D12DeviceDownLevel", "D3D12DeviceChild", "D3D11Texture"})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(CurrentTable(name)), 0xDEADBEEF);
}

TEST(Exports, InternalsStayInside) {
    for (const char* name : {"_Z13VLMPrintErrorPKcz", "_ZN10VLMUnknownD1Ev", "IID_ID3D11BlendState1"})
        EXPECT_FALSE(Export<void>(name)) << name;
}

TEST(Exports, HostMayGiveApplicationBlobsATableOfTheirOwn) {
    void** const libraryTable = CurrentTable("D3D12Blob");
    // Five entries are the whole blob interface: three of IUnknown, then the buffer's pointer and
    // size. The copy behaves like the library's table but has another address, which shows which
    // one the new blob got.
    std::vector<void*> hostTable(libraryTable, libraryTable + 5);
    *Export<void**>("_ZN20VLMExternalInterfaceI9D3D10Blob10ID3D10BlobE14ExternalVTableE") = hostTable.data();

    ID3D10Blob* blob = nullptr;
    ASSERT_EQ(Export<decltype(D3D10CreateBlob)>("D3D10CreateBlob")(7, &blob), S_OK);
    EXPECT_EQ(*reinterpret_cast<void***>(blob), hostTable.data());
    EXPECT_EQ(blob->GetBufferSize(), 7u);
    EXPECT_EQ(blob->Release(), 0u);
}

// Static registrations must survive the link into the library.
TEST(Exports, EveryNvAPIFunctionIsRegistered) {
    auto* query = Export<void* WINAPI(uint32_t)>("nvapi_QueryInterface");
    ASSERT_TRUE(query);
    // The query gives null for an id that nobody registered, so a registration dropped by the
    // linker fails here with its name.
    for (const auto& [name, id] : kRegisteredFunctions)
        EXPECT_TRUE(query(id)) << name;
    for (const char* name : {"nvapi_Direct_GetMethod", "AmdDxExtCreate11", "VLM_D3D11DeviceContext_BeginUAVOverlap",
                             "VLM_D3D11DeviceContext_EndUAVOverlap", "VLM_D3D11DeviceContext_SetDepthBoundsTest",
                             "VLM_D3D11DeviceContext_MultiDrawInstancedIndirect",
                             "VLM_D3D11DeviceContext_MultiDrawIndexedInstancedIndirect"})
        EXPECT_TRUE(Export<void>(name)) << name;
}

} // namespace
