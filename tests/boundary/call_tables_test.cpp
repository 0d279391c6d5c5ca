#include "probe.h"

#include "boundary/hookable_table.h"
#include "boundary/tables/common/interfaces.h"
#include "boundary/tables/d3d11/interfaces.h"
#include "boundary/tables/d3d12/interfaces.h"
#include "boundary/tables/dxgi/interfaces.h"
#include "host/host.h"
#include "support/raw_record.h"

#include <d3dcompiler.h>
#include <gmock/gmock.h>

VLM_CALL_TABLES(Probe);
DECLARE_TABLE_EXPORTS(D3D12Blob);

namespace {

using testing::ElementsAre;

CallTable TableOf(void* pointer) {
    return *static_cast<CallTable*>(pointer);
}

constexpr GUID kID{40, 2, 0, {0, 0, 0, 0, 0, 0, 0, 5}};
constexpr UINT kOne = 1;

TEST(CallTables, AwkwardSignaturesArriveThroughTheWindowsConvention) {
    const auto object = MakeAppRef<Probe>();
    IProbe* probe = object->GetInterface();
    EXPECT_EQ(reinterpret_cast<std::byte*>(probe) - reinterpret_cast<std::byte*>(object.Get()), 16);

    EXPECT_EQ(probe->Mixed(1, kID, 0.5f, 3), 1230.5f);
    EXPECT_EQ(probe->Eleven(1, 2, 3, 4, 5, 6, 7, 8, 9, 0, &kOne), 12345678901u);
    EXPECT_EQ(probe->ByValue(100, kID), 145u);

    // Even a result that would fit a register goes through the caller's storage.
    Words2 words2;
    Words5 words5;
    Words8 words8;
    EXPECT_EQ(reinterpret_cast<Words2*(WINAPI*)(void*, Words2*)>(TableOf(probe)[5])(probe, &words2), &words2);
    EXPECT_EQ(words2.value, 0x1122334455667788u);
    EXPECT_THAT(probe->Get20(&words5, 9)->values, ElementsAre(9, 2, 3, 4, 5));
    EXPECT_THAT(probe->Get32(&words8, 9)->values, ElementsAre(9, 2, 3, 4));
}

TEST(CallTables, RecordsHaveNaturalAlignment) {
    const auto object = MakeAppRef<Probe>();
    IProbe* probe = object->GetInterface();
    const CallTable table = Probe_GetUnpackTable();

    RawRecord(probe).Put(8, uint8_t{1}).Put(16, &kID).Put(24, 0.5f).Put(28, uint8_t{3}).Expect(table, 3, 32, 1230.5f);
    RawRecord(probe)
        .Put(8, 1u)
        .Put(16, 2ul)
        .Put(24, 3u)
        .Put(28, 4.f)
        .Put(32, 5u)
        .Put(36, uint16_t{6})
        .Put(38, uint8_t{7})
        .Put(40, 8ul)
        .Put(48, 9.f)
        .Put(52, 0u)
        .Put(56, &kOne)
        .Expect(table, 4, 64, 12345678901ul);
    RawRecord(probe).Expect(table, 5, 8, Words2{0x1122334455667788});
    RawRecord(probe).Put(8, 9u).Expect(table, 6, 12, Words5{{9, 2, 3, 4, 5}});
    RawRecord(probe).Put(8, 9u).Expect(table, 7, 16, Words8{{9, 2, 3, 4}});
    RawRecord(probe).Put(8, 100u).Put(12, kID).Expect(table, 8, 28, 145u);
    RawRecord(probe).Put(8, 1u).Expect(table, 9, 8, 1u);
}

template <class... Methods>
void ExpectDeclaredOrder(tables::MethodList<Methods...>, size_t slots) {
    const std::vector<size_t> declared{SlotOf(Methods::kMember)...};
    ASSERT_EQ(declared.size(), slots);
    for (size_t slot = 0; slot < slots; ++slot)
        EXPECT_EQ(declared[slot], slot);
}

template <class... Interfaces>
void ExpectDeclaredOrderOf() {
    // The first virtual function of a subclass takes the slot after the interface's last.
    const auto check = []<class Interface>(Interface*) {
        struct Extended : Interface {
            virtual void Next() = 0;
        };
        SCOPED_TRACE(typeid(Interface).name());
        const auto next = &Extended::Next;
        ExpectDeclaredOrder(typename tables::MethodsOf<Interface>::List(), SlotOf(next));
    };
    (check(static_cast<Interfaces*>(nullptr)), ...);
}

TEST(CallTables, MethodListsAreWholeAndInTheOrderOfTheDeclarations) {
    ExpectDeclaredOrderOf<
        ID3D10Blob, ID3DDestructionNotifier, ID3D11Device5, ID3D11Multithread, ID3D11ClassLinkage, ID3D11DeviceContext4,
        ID3DUserDefinedAnnotation, ID3D11CommandList, ID3D11Texture1D, ID3D11Texture2D1, ID3D11Texture3D1, ID3D11Buffer,
        ID3D11BlendState1, ID3D11DepthStencilState, ID3D11RasterizerState2, ID3D11SamplerState, ID3D11InputLayout,
        ID3D11VertexShader, ID3D11Query1, ID3D11Fence, ID3D11ShaderResourceView1, ID3D11RenderTargetView1,
        ID3D11DepthStencilView, ID3D11UnorderedAccessView1, ID3D12Device14, ID3D12DebugDevice2, ID3D12DeviceFactory,
        ID3D12SDKConfiguration1, ID3D12GraphicsCommandList10, ID3D12CommandQueue, ID3D12CommandAllocator,
        ID3D12CommandSignature, ID3D12QueryHeap, ID3D12Resource2, ID3D12Heap1, ID3D12DescriptorHeap, ID3D12Fence1,
        ID3D12PipelineState, ID3D12PipelineLibrary1, ID3D12RootSignature, ID3D12RootSignatureDeserializer,
        ID3D12VersionedRootSignatureDeserializer, ID3D12StateObject, ID3D12StateObjectProperties1,
        ID3D12WorkGraphProperties, IDXGIFactory7, IDXGIAdapter4, IDXGIOutput6, IDXGISwapChain4, IDXGIDevice4,
        IDXGIResource>();
}

TEST(Blob, AnswersByBothRoads) {
    ID3D10Blob* blob = nullptr;
    ASSERT_EQ(D3D10CreateBlob(100, &blob), S_OK);
    ASSERT_EQ(blob->GetBufferSize(), 100u);
    std::memset(blob->GetBufferPointer(), 7, 100);

    const CallTable table = D3D12Blob_GetUnpackTable();
    RawRecord(blob).Expect(table, 3, 8, blob->GetBufferPointer());
    RawRecord(blob).Expect(table, 4, 8, SIZE_T{100});
    const auto* bytes = static_cast<const uint8_t*>(blob->GetBufferPointer());
    EXPECT_EQ(std::count(bytes, bytes + 100, 7), 100);
    RawRecord(blob).Expect(table, 1, 8, ULONG{2});
    EXPECT_EQ(blob->Release(), 1u);

    void* other = blob;
    EXPECT_EQ(blob->QueryInterface(__uuidof(D3D12Blob), &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(blob->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(QueryAs<IUnknown>(blob), blob);
    EXPECT_EQ(blob->Release(), 0u);
}

TEST(Blob, RefusesWhatItCannotMake) {
    ID3D10Blob* blob = nullptr;
    EXPECT_EQ(D3D10CreateBlob(1, nullptr), E_INVALIDARG);
    EXPECT_EQ(D3D10CreateBlob(~SIZE_T{0}, &blob), E_OUTOFMEMORY);
    EXPECT_EQ(blob, nullptr);
}

TEST(Blob, KeepsTheTableThatWasCurrentWhenItWasMade) {
    AppRef<ID3D10Blob> before, after;
    const CallTable direct = D3D12Blob_GetVTable();
    D3D10CreateBlob(0, before.Put());
    ROUTE_THROUGH_UNPACK_TABLE(D3D12Blob, ID3D10Blob);
    D3D10CreateBlob(3, after.Put());

    EXPECT_NE(D3D12Blob_GetVTable(), direct);
    EXPECT_EQ(TableOf(before.Get()), direct);
    EXPECT_EQ(TableOf(after.Get()), D3D12Blob_GetVTable());
    EXPECT_EQ(after->GetBufferSize(), 3u);
}

UINT WINAPI Hook(void*, UINT, GUID) {
    return 777;
}

TEST(HookableTable, CanBePatchedWithoutTouchingTheLibrarys) {
    Host& host = Host::Install();
    const auto plain = MakeAppRef<Probe>();
    const CallTable copy = CreateHookableVTable("dxgi", Probe_GetVTable(), Probe_GetVTableSize());
    EXPECT_THAT(host.allocations.journal.Lines(), ElementsAre("dxgi 80", "dxgi 160"));
    Probe_SetVTable(copy);
    const auto hooked = MakeAppRef<Probe>();

    EXPECT_EQ(hooked->GetInterface()->Eleven(1, 2, 3, 4, 5, 6, 7, 8, 9, 0, &kOne), 12345678901u);
    const_cast<void**>(copy)[8] = reinterpret_cast<void*>(&Hook);
    EXPECT_EQ(hooked->GetInterface()->ByValue(100, kID), 777u);
    EXPECT_EQ(plain->GetInterface()->ByValue(100, kID), 145u);

    // Its stubs lie outside the library, which makes the copy a foreign table.
    EXPECT_EQ(CreateHookableVTable("dxgi", copy, 10), copy);
}

TEST(HookableTable, IsTheTableItselfWhenNoCopyCanBeMade) {
    const CallTable table = Probe_GetVTable();
    EXPECT_EQ(CreateHookableVTable("dxgi", table, 10), table);

    Host& host = Host::Install();
    EXPECT_EQ(CreateHookableVTable("dxgi", nullptr, 10), nullptr);
    host.allocations.version = 1;
    host.allocations.exhausted = true;
    EXPECT_EQ(CreateHookableVTable("dxgi", table, 10), table);
    EXPECT_THAT(host.allocations.journal.Lines(), ElementsAre(" 80", " 160"));
}

} // namespace
