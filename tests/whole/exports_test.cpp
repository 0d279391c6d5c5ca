// What a host finds in libvelmora.so. The library is loaded by its path, as the compatibility layer loads it, and its
// dynamic symbol table is read from the file, so that every table it exports is checked, named here or not.

#include <windows.h>

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using CallTable = void**;

// Every class with call tables of its own, and its slot count.
struct ClassTables {
    const char* name;
    // Counted in pointers, not bytes, and compared with what the class's _GetVTableSize returns.
    uint32_t slots;
};

constexpr ClassTables kClasses[] = {
    {"VLMDestructionNotifier", 5},
    {"D3D12Blob", 5},
    {"DXGIFactory", 32},
    {"DXGIAdapter", 19},
    {"DXGIOutput", 29},
    {"DXGISwapChain", 41},
    {"DXGIDevice", 20},
    {"DXGIResource", 12},
    {"D3D12Device", 83},
    {"D3D12DebugDevice", 8},
    {"D3D12DeviceFactory", 10},
    {"D3D12SDKConfiguration1", 6},
    {"D3D12GraphicsCommandListZRL", 86},
    {"D3D12GraphicsCommandListJRL", 86},
    {"D3D12CommandBundle", 80},
    {"D3D12CommandQueue", 19},
    {"D3D12CommandAllocator", 9},
    {"D3D12CommandSignature", 8},
    {"D3D12CommandSignatureJRL", 8},
    {"D3D12QueryHeap", 8},
    {"D3D12QueryHeapJRL", 8},
    {"D3D12Buffer", 17},
    {"D3D12Texture", 17},
    {"D3D12AccelerationStructure", 17},
    {"D3D12Heap", 10},
    {"D3D12DescriptorHeap", 11},
    {"D3D12Fence", 12},
    {"D3D12PipelineState", 9},
    {"D3D12PipelineLibrary", 14},
    {"D3D12RootSignature", 8},
    {"D3D12RootSignatureDeserializer", 4},
    {"D3D12VersionedRootSignatureDeserializer", 5},
    {"D3D12StateObject", 8},
    {"D3D12StateObjectProperties", 7},
    {"D3D12ExecutableBaseStateObject", 8},
    {"D3D12ExecutableBaseStateObjectProperties", 8},
    {"D3D12WorkGraphProperties", 16},
    {"D3D11Device", 69},
    {"D3D11Multithread", 7},
    {"D3D11ClassLinkage", 9},
    {"D3D11DeviceContext", 149},
    {"D3DUserDefinedAnnotation", 7},
    {"D3D11DeferredDeviceContext", 149},
    {"D3D11CommandList", 8},
    {"D3D11Texture1D", 11},
    {"D3D11Texture2D", 12},
    {"D3D11Texture3D", 12},
    {"D3D11Buffer", 11},
    {"D3D11BlendState", 9},
    {"D3D11DepthStencilState", 8},
    {"D3D11RasterizerState", 10},
    {"D3D11SamplerState", 8},
    {"D3D11InputLayout", 7},
    {"D3D11Shader", 7},
    {"D3D11Query", 10},
    {"D3D11Fence", 10},
    {"D3D11ShaderResourceView", 9},
    {"D3D11RenderTargetView", 9},
    {"D3D11DepthStencilView", 9},
    {"D3D11UnorderedAccessView", 9},
};
// Adding or removing a row means changing this count too, so a row lost by accident stops the
// build.
static_assert(std::size(kClasses) == 60);

// Names that export only a _GetVTable: that of another class, or a fixed value for a class that no object has.
struct Alias {
    const char* name;
    const char* of; // null: answers kNoTable
};
// A reinterpret_cast can't stand in a constant expression, hence const and not constexpr. The
// value is only compared; no slot is read through it.
const auto kNoTable = reinterpret_cast<CallTable>(uintptr_t{0xDEADBEEF});

// A name belongs here or in kClasses, not in both: the tests demand all four table exports of a
// class, and forbid an alias three of them.
constexpr Alias kAliases[] = {
    {"D3D12ShaderBlob", "D3D12Blob"},
    {"D3D12RootSignatureBlob", "D3D12Blob"},
    {"D3D12RaytracingStateObject", "D3D12StateObject"},
    {"D3D12CollectionObject", "D3D12StateObject"},
    {"D3D12GraphicsCommandList", "D3D12GraphicsCommandListZRL"},
    {"D3D12GraphicsPipelineState", "D3D12PipelineState"},
    {"D3D12ComputePipelineState", "D3D12PipelineState"},
    {"D3D11EventQuery", "D3D11Query"},
    {"D3D11OcclusionQuery", "D3D11Query"},
    {"D3D11TimestampQuery", "D3D11Query"},
    {"D3D11TimestampDisjointQuery", "D3D11Query"},
    {"D3D11PipelineStatisticsQuery", "D3D11Query"},
    {"D3D11VertexShader", "D3D11Shader"},
    {"D3D12DeviceDownLevel", nullptr},
    {"D3D12DeviceChild", nullptr},
    {"D3D11Texture", nullptr},
};
static_assert(std::size(kAliases) == 16);

constexpr const char* kEntryPoints[] = {
    // The host
    "TAVI_Initialize", "JROCreateContext", "PKStringFromLPCWSTR", "VelmoraVersionString", "VelmoraVersionNumber",
    // DXGI
    "CreateDXGIFactory", "CreateDXGIFactory1", "CreateDXGIFactory2", "DXGIDeclareAdapterRemovalSupport",
    "GetDXGISwapChainTotalFramesPresented",
    // Direct3D 12
    "D3D12CreateDevice", "D3D12GetDebugInterface", "D3D12GetInterface", "D3D12EnableExperimentalFeatures",
    "D3D12SerializeRootSignature", "D3D12SerializeVersionedRootSignature", "D3D12CreateRootSignatureDeserializer",
    "D3D12CreateVersionedRootSignatureDeserializer", "D3D12Debug_StartCapture", "D3D12Debug_StopCapture",
    // Direct3D 11 and the shader compiler
    "D3D11CreateDevice", "D3D11CreateDeviceAndSwapChain", "D3DCompile", "D3DCompileFromFile", "D3D10CreateBlob",
    // Vendor interfaces
    "nvapi_QueryInterface", "nvapi_Direct_GetMethod", "AmdDxExtCreate11", "VLM_D3D11DeviceContext_SetDepthBoundsTest",
    "VLM_D3D11DeviceContext_BeginUAVOverlap", "VLM_D3D11DeviceContext_EndUAVOverlap",
    "VLM_D3D11DeviceContext_MultiDrawInstancedIndirect", "VLM_D3D11DeviceContext_MultiDrawIndexedInstancedIndirect"};

// Each of these follows NVSDK_NGX_D3D11_ and NVSDK_NGX_D3D12_.
constexpr const char* kNGXEntryPoints[] = {"Init",
                                           "Init_Ext",
                                           "Init_ProjectID",
                                           "Shutdown",
                                           "Shutdown1",
                                           "GetParameters",
                                           "AllocateParameters",
                                           "GetCapabilityParameters",
                                           "DestroyParameters",
                                           "GetScratchBufferSize",
                                           "CreateFeature",
                                           "EvaluateFeature",
                                           "ReleaseFeature",
                                           "GetFeatureRequirements"};

// What the tools, the debug layers' test harnesses and the host reach by name besides the entry points.
constexpr const char* kToolExports[] = {"D3DFrameStart",
                                        "D3DFrameStop",
                                        "IsInitPhase",
                                        "D3DSetRemapOffsets",
                                        "GetStorage",
                                        "D3D12Debug_StartTest",
                                        "D3D12Debug_FinishTest",
                                        "D3D12Debug_StartSubTest",
                                        "D3D12Debug_FinishSubTest",
                                        "D3D12Debug_LogErrorLineFile",
                                        "D3D11Debug_StartTest",
                                        "D3D11Debug_FinishTest",
                                        "D3D11Debug_StartSubTest",
                                        "D3D11Debug_FinishSubTest",
                                        "D3D11Debug_LogErrorLineFile"};

// Exported under their C++ names, given here as they read demangled, up to their parameter list.
constexpr const char* kCppExports[] = {"TAVIOSInterface::Instance",
                                       "TAVIOSInterface::Event",
                                       "TAVIOSInterface::Monitor",
                                       "TAVIOSInterface::Adapter",
                                       "TAVIOSInterface::Registry",
                                       "TAVIOSInterface::Paths",
                                       "TAVIOSInterface::Allocations",
                                       "TAVIOSInterface::Libraries",
                                       "TAVIOSInterface::IUnknownIface",
                                       "VLMExternalInterface<D3D10Blob, ID3D10Blob>::ExternalVTable",
                                       "get_backtrace",
                                       "IsDebuggerPresent",
                                       "IsZRLDebugObject",
                                       "VLMWaitForDebugger",
                                       "wstringFromChar16",
                                       "wstringFromLPCWSTR",
                                       "Char16StringFromWString",
                                       "Char16StringFromChar32String",
                                       "ST::GetVertex",
                                       "ST::GetVertexREV"};

// The identifier constants, by the form of their names.
struct Identifiers {
    std::string_view prefix, suffix;
    size_t count;
};
// The counts are exact, so a new constant of one of these forms needs its count raised. Prefix and
// suffix are matched against the demangled name.
constexpr Identifiers kIdentifiers[] = {{"IID_", "", 155}, {"vlm_uuid<", ">::uuid", 37}, {"__GUID_", "", 39}};

std::string Demangled(const std::string& name) {
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, so it must go back through free and not delete.
    // The return below copies the text into a string before the buffer is freed.
    const std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status),
                                                           &std::free);
    // A plain C name such as D3D11CreateDevice is no mangled name, so the status is nonzero and
    // the name comes back unchanged.
    return status == 0 ? text.get() : name;
}

// Joins two views of the library: the loader's, for calling functions and locating code, and the
// file's symbol table, for listing names that dlsym could only confirm one at a time. The
// constructor fills both, and after that the object is only read.
class Library {
public:
    // RTLD_NOW resolves the library's undefined functions at load, so a missing one fails here and
    // not at a later call.
    Library() : m_handle(dlopen(VELMORA_LIBRARY, RTLD_NOW)) {
        // A failed load is recorded without ending construction. Find then returns null for every
        // name, while the names are still read from the file.
        if (!m_handle)
            ADD_FAILURE() << dlerror();
        // A separate void function, because the ASSERT macros return from the function they stand
        // in. A failed one ends the reading, and the constructor goes on with the names gathered
        // so far.
        ReadExportedNames();
        Dl_info info{};
        // dladdr needs some address inside the library to give its load base, and this entry point
        // serves as that address. If none is found, m_code stays empty and Contains answers false
        // for everything, so the table tests fail instead of passing unchecked.
        if (m_handle && dladdr(Find<void>("TAVI_Initialize"), &info))
            FindCode(info.dli_fbase);
    }

    // T is a function type for something to be called, or void when only presence matters. Null
    // means not loaded or not found. dlsym also searches the library's dependencies, whereas
    // Exports looks only at names this file defines, so the two can differ.
    template <class T>
    T* Find(const std::string& name) const {
        return m_handle ? reinterpret_cast<T*>(dlsym(m_handle, name.c_str())) : nullptr;
    }

    bool Exports(const std::string& name) const { return m_names.contains(name); }
    const std::set<std::string>& Names() const { return m_names; }

    // The exported names as C++ reads them; a C name stands as it is.
    std::vector<std::string> DemangledNames() const {
        std::vector<std::string> names;
        std::ranges::transform(m_names, std::back_inserter(names), Demangled);
        return names;
    }

    // Whether the code at this address is the library's own.
    bool Contains(const void* address) const {
        // Ranges are half-open: one from 0x1000 to 0x1500 holds 0x14ff but not 0x1500. A null
        // address lies in no range, so an empty slot counts as foreign.
        const auto at = reinterpret_cast<uintptr_t>(address);
        return std::ranges::any_of(m_code, [at](auto range) { return range.first <= at && at < range.second; });
    }

private:
    // The executable segments of the loaded object that starts at `base`.
    void FindCode(const void* base) {
        // dl_iterate_phdr takes a plain function pointer and one void pointer. The lambda
        // therefore can't capture, and its input and output travel in this struct.
        struct Search {
            uintptr_t base;
            std::vector<std::pair<uintptr_t, uintptr_t>>* code;
        } search{reinterpret_cast<uintptr_t>(base), &m_code};
        dl_iterate_phdr(
            [](dl_phdr_info* object, size_t, void* data) {
                auto& [base, code] = *static_cast<Search*>(data);
                // dlpi_addr is the load bias. It equals the base from dladdr when the first
                // segment has virtual address 0, as is usual for a shared library. Returning 0
                // moves on to the next object; the 1 below ends the walk.
                if (object->dlpi_addr != base)
                    return 0;
                for (const ElfW(Phdr) & segment : std::span(object->dlpi_phdr, object->dlpi_phnum)) {
                    // Segment addresses are relative to the bias: base 0x7f0000000000 with p_vaddr
                    // 0x1000 and p_memsz 0x500 gives 0x7f0000001000 up to 0x7f0000001500. Segments
                    // without PF_X are left out, so a slot that points at data is not taken for
                    // code.
                    if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X))
                        code->emplace_back(base + segment.p_vaddr, base + segment.p_vaddr + segment.p_memsz);
                }
                return 1;
            },
            &search);
    }

    // The defined names of the dynamic symbol table.
    void ReadExportedNames() {
        // Opening at the end makes tellg give the file's size, and seekg then rewinds for the
        // read. A file that can't be opened gives an empty image, which the first size check
        // reports.
        std::ifstream file(VELMORA_LIBRARY, std::ios::binary | std::ios::ate);
        std::vector<char> image(file ? size_t(file.tellg()) : 0);
        file.seekg(0).read(image.data(), std::streamsize(image.size()));
        ASSERT_GE(image.size(), sizeof(Elf64_Ehdr));
        Elf64_Ehdr header;
        // Headers and symbols are copied out of the byte buffer instead of being read through a
        // cast pointer, which avoids relying on its alignment. Each copy comes after a check that
        // the bytes lie within the image.
        std::memcpy(&header, image.data(), sizeof header);
        ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
        ASSERT_LE(header.e_shoff + header.e_shnum * sizeof(Elf64_Shdr), image.size());
        std::vector<Elf64_Shdr> sections(header.e_shnum);
        std::memcpy(sections.data(), image.data() + header.e_shoff, sections.size() * sizeof(Elf64_Shdr));
        for (const Elf64_Shdr& section : sections) {
            if (section.sh_type != SHT_DYNSYM)
                continue;
            // For a dynamic symbol section, sh_link is the index of the section holding its names.
            // It is checked before it is used as an index.
            ASSERT_LT(section.sh_link, sections.size());
            const Elf64_Shdr& strings = sections[section.sh_link];
            ASSERT_LE(section.sh_offset + section.sh_size, image.size());
            ASSERT_LE(strings.sh_offset + strings.sh_size, image.size());
            // An Elf64_Sym takes 24 bytes, so a section of 72 bytes is read at offsets 0, 24 and
            // 48. The condition leaves out an incomplete entry at the end.
            for (size_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size; offset += sizeof(Elf64_Sym)) {
                Elf64_Sym symbol;
                std::memcpy(&symbol, image.data() + section.sh_offset + offset, sizeof symbol);
                // Undefined symbols are the library's imports, not its exports. A name offset of 0
                // means no name, as in the table's first entry. The name is read up to its
                // terminating zero, and the set merges repeats.
                if (symbol.st_shndx != SHN_UNDEF && symbol.st_name && symbol.st_name < strings.sh_size)
                    m_names.emplace(image.data() + strings.sh_offset + symbol.st_name);
            }
        }
    }

    // Stays open for the life of the process, because function pointers from Find and the ranges
    // in m_code are valid only while the library is loaded.
    void* m_handle;
    std::vector<std::pair<uintptr_t, uintptr_t>> m_code; // the library's executable segments
    // Names as the symbol table spells them, so C++ ones are still mangled.
    std::set<std::string> m_names;
};

// Loaded on first use and shared by all tests in the process. Load failures are therefore reported
// in whichever test asks first, and a table replaced in one test stays replaced for the others
// until it is put back.
const Library& Velmora() {
    static const Library library;
    return library;
}

// Calls the getter anew each time, so the result follows an earlier _SetVTable. It works for
// classes and aliases alike, and gives null when no getter is found.
CallTable CurrentTable(const std::string& name) {
    auto* getTable = Velmora().Find<CallTable()>(name + "_GetVTable");
    return getTable ? getTable() : nullptr;
}

const ClassTables* FindClass(std::string_view name) {
    // The projected name is compared with a string_view, so characters are compared and not
    // pointers.
    const auto* found = std::ranges::find(kClasses, name, &ClassTables::name);
    return found == std::end(kClasses) ? nullptr : found;
}

// The classes whose tables the library exports, found by their _GetVTableSize.
std::vector<std::string> ExportedClasses() {
    constexpr std::string_view kSuffix = "_GetVTableSize";
    std::vector<std::string> classes;
    for (const std::string& name : Velmora().Names()) {
        // Aliases have no _GetVTableSize and so drop out here. D3D12Blob_GetVTableSize has 23
        // characters, and cutting the 14 of the suffix leaves D3D12Blob.
        if (name.ends_with(kSuffix))
            classes.push_back(name.substr(0, name.size() - kSuffix.size()));
    }
    return classes;
}

void ExpectWholeTable(const std::string& name, const char* form, CallTable table, uint32_t slots) {
    // A table has no end marker, so the caller's slot count must not exceed its real length. This
    // assertion leaves only this function, and the caller goes on to its next check; the loop
    // below reports each bad slot separately.
    ASSERT_TRUE(table) << name << ": no " << form << " table";
    for (uint32_t slot = 0; slot < slots; ++slot)
        EXPECT_TRUE(Velmora().Contains(table[slot])) << name << " " << form << " slot " << slot;
}

TEST(Exports, EveryClassHasItsFourTableExports) {
    for (const auto& [name, slots] : kClasses) {
        for (const char* suffix : {"_GetVTable", "_SetVTable", "_GetVTableSize", "_GetUnpackTable"})
            EXPECT_TRUE(Velmora().Exports(std::string(name) + suffix)) << name << suffix;
    }
}

// Driven by what the library exports, so that a table added later is checked as well.
TEST(Exports, EveryExportedTableIsWholeAndOfItsSize) {
    const std::vector<std::string> classes = ExportedClasses();
    // Without this, a library that yields no names would pass, since the loop below would have
    // nothing to check.
    EXPECT_FALSE(classes.empty());
    for (const std::string& name : classes) {
        SCOPED_TRACE(name);
        // Null for a class that kClasses lacks. That is a failure in itself, but its tables are
        // still checked, using the size the library reports.
        const ClassTables* known = FindClass(name);
        EXPECT_TRUE(known) << "a table of a class that no interface presents";
        auto* getSize = Velmora().Find<uint32_t()>(name + "_GetVTableSize");
        auto* getUnpack = Velmora().Find<CallTable()>(name + "_GetUnpackTable");
        // Guards the calls below against null function pointers. The first class that lacks one of
        // these exports ends the whole test, leaving later classes unchecked.
        ASSERT_TRUE(getSize && getUnpack && Velmora().Exports(name + "_SetVTable"));
        const uint32_t slots = getSize();
        if (known) {
            EXPECT_EQ(slots, known->slots);
        }
        ExpectWholeTable(name, "direct", CurrentTable(name), slots);
        ExpectWholeTable(name, "unpack", getUnpack(), slots);
        // The two forms must be separate tables. The slot checks alone would also pass if both
        // getters returned the same one.
        EXPECT_NE(CurrentTable(name), getUnpack());
    }
}

TEST(Exports, SettingATableIsSeenByItsGetter) {
    // Serves only as a recognisable address. Nothing may be called through it while it is
    // installed, as its single slot is null.
    void* replacement[1] = {};
    for (const auto& [name, slots] : kClasses) {
        auto* setTable = Velmora().Find<void(CallTable)>(std::string(name) + "_SetVTable");
        if (!setTable)
            continue; // reported above
        const CallTable original = CurrentTable(name);
        setTable(replacement);
        EXPECT_EQ(CurrentTable(name), replacement) << name;
        // Must be put back before anything else uses the class: the library is shared, and a later
        // slot check would read up to 149 entries from a one-element array.
        setTable(original);
    }
}

TEST(Exports, AliasesAnswerTheTableOfTheirClass) {
    void* replacement[1] = {};
    for (const auto& [name, of] : kAliases) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Velmora().Exports(std::string(name) + "_GetVTable"));
        // An alias with its own setter or size could drift from its class. A _GetVTableSize would
        // also make ExportedClasses treat it as a class.
        for (const char* suffix : {"_SetVTable", "_GetVTableSize", "_GetUnpackTable"})
            EXPECT_FALSE(Velmora().Exports(std::string(name) + suffix)) << suffix;
        // With no class behind the name there is no setter to exercise, so the fixed value is the
        // whole check.
        if (!of) {
            EXPECT_EQ(CurrentTable(name), kNoTable);
            continue;
        }
        const CallTable original = CurrentTable(of);
        // Two null results would compare equal below, so the class's own table has to exist first.
        ASSERT_TRUE(original);
        EXPECT_EQ(CurrentTable(name), original);
        // An alias reads its class's current table, not the one that was current when the library loaded.
        auto* setTable = Velmora().Find<void(CallTable)>(std::string(of) + "_SetVTable");
        ASSERT_TRUE(setTable);
        setTable(replacement);
        // The table was set through the class and is read through the alias. A getter that
        // returned a pointer saved earlier would pass the comparison above but fail here.
        EXPECT_EQ(CurrentTable(name), replacement);
        setTable(original);
    }
}

TEST(Exports, NoOtherNameAnswersATable) {
    // The reverse of the tests above: they go from the lists to the exports, this one from the
    // exports to the lists, so a new getter must be added to kClasses or kAliases.
    std::set<std::string> expected;
    for (const auto& [name, slots] : kClasses)
        expected.insert(name);
    for (const auto& [name, of] : kAliases)
        expected.insert(name);
    constexpr std::string_view kSuffix = "_GetVTable";
    for (const std::string& name : Velmora().Names()) {
        // Names ending in _GetVTableSize don't match, since the suffix has to close the name.
        if (name.ends_with(kSuffix)) {
            EXPECT_TRUE(expected.contains(name.substr(0, name.size() - kSuffix.size()))) << name;
        }
    }
}

TEST(Exports, EveryEntryPointIsExported) {
    std::vector<std::string> entryPoints(std::begin(kEntryPoints), std::end(kEntryPoints));
    // Each of the 14 names is tried with both prefixes, which adds 28 entries such as
    // NVSDK_NGX_D3D11_Init.
    for (const char* api : {"NVSDK_NGX_D3D11_", "NVSDK_NGX_D3D12_"}) {
        for (const char* name : kNGXEntryPoints)
            entryPoints.push_back(std::string(api) + name);
    }
    for (const std::string& name : entryPoints) {
        EXPECT_TRUE(Velmora().Find<void>(name)) << name;
    }
}

TEST(Exports, ToolsAndHostsFindWhatTheyCallByName) {
    for (const char* name : kToolExports) {
        EXPECT_TRUE(Velmora().Find<void>(name)) << name;
    }
    const std::vector<std::string> names = Velmora().DemangledNames();
    for (const std::string_view name : kCppExports) {
        const bool found = std::ranges::any_of(names, [name](std::string_view exported) {
            // After the name must come its end, as for a variable, a parameter list, or a
            // bracketed ABI tag such as [abi:cxx11]. So ST::GetVertex is not satisfied by
            // ST::GetVertexREV, where the next character is R. The length is compared first, which
            // keeps the index within the text.
            return exported.starts_with(name) &&
                   (exported.size() == name.size() || exported[name.size()] == '(' || exported[name.size()] == '[');
        });
        EXPECT_TRUE(found) << name;
    }
}

TEST(Exports, EveryIdentifierConstantIsExported) {
    const std::vector<std::string> names = Velmora().DemangledNames();
    for (const auto& [prefix, suffix, count] : kIdentifiers) {
        // Equality catches additions as well as losses: a 156th name beginning with IID_ fails
        // just as a missing one does. The names are counted after demangling, because the vlm_uuid
        // form exists only there.
        EXPECT_EQ(std::ranges::count_if(
                      names, [&](std::string_view name) { return name.starts_with(prefix) && name.ends_with(suffix); }),
                  count)
            << prefix << suffix;
    }
}

} // namespace
