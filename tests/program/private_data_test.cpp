// What a program reads back of the data it attached to objects of DXGI, Direct3D 11 and Direct3D 12: every object
// answers alike, by Direct3D's contract: null data asks for the size, and a short buffer is told the size it needs and
// given nothing.

#include <windows.h>

#include <d3d11.h>
#include <d3d12.h>
#include <dxgi1_6.h>

#include "host/host.h"
#include "support/gpu_fixture.h"

#include <gmock/gmock.h>

#include <array>
#include <functional>
#include <string>

namespace {

constexpr GUID kKey{0x7a11, 0x5eed, 0x0001, {1, 2, 3, 4, 5, 6, 7, 8}};
// The view is 21 bytes long; the literal's terminating null is neither counted nor stored.
constexpr std::string_view kName = "a name of twenty-two.";
// No character of kName has this value, so a byte that was written can be told from one that was
// not.
constexpr uint8_t kUntouched = 0xAB;

// Lives on the stack of a test, so Release only counts and never deletes; the count can still be
// read after the last reference is gone. It starts at 1 for the test itself.
struct Counted : IUnknown {
    ULONG references = 1;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
};

// The three private-data methods, whichever interface declares them.
struct Store {
    std::string name;
    // The three closures hold a bare pointer and no reference, so a Store is usable only while the
    // fixture owns the object.
    std::function<HRESULT(REFGUID, UINT, const void*)> set;
    std::function<HRESULT(REFGUID, const IUnknown*)> setInterface;
    std::function<HRESULT(REFGUID, UINT*, void*)> get;
};

// A template, because the DXGI, Direct3D 11 and Direct3D 12 interfaces declare these methods
// separately and share no base that has them.
template <class Object>
Store StoreOf(std::string name, Object* object) {
    return {std::move(name),
            [object](REFGUID guid, UINT size, const void* data) { return object->SetPrivateData(guid, size, data); },
            [object](REFGUID guid, const IUnknown* iface) { return object->SetPrivateDataInterface(guid, iface); },
            [object](REFGUID guid, UINT* size, void* data) { return object->GetPrivateData(guid, size, data); }};
}

template <class Object>
struct Released {
    void operator()(Object* object) const { object->Release(); }
};
// Takes over the reference that a creating call returned and adds none; reset with a raw pointer
// is therefore the whole transfer.
template <class Object>
using Owned = std::unique_ptr<Object, Released<Object>>;

class PrivateData : public GpuFixture {
protected:
    PrivateData() {
        Host::Install();
        IDXGIFactory4* factory = nullptr;
        // EXPECT rather than ASSERT: the ASSERT macros return from the function, which a
        // constructor does not allow.
        EXPECT_EQ(CreateDXGIFactory2(0, IID_PPV_ARGS(&factory)), S_OK);
        m_factory.reset(factory);
        IDXGIAdapter1* adapter = nullptr;
        EXPECT_EQ(factory->EnumAdapters1(0, &adapter), S_OK);
        m_adapter.reset(adapter);
        IDXGIOutput* output = nullptr;
        EXPECT_EQ(adapter->EnumOutputs(0, &output), S_OK);
        m_output.reset(output);

        ID3D11Device* device11 = nullptr;
        // Direct3D 11 requires the UNKNOWN driver type when an adapter is passed; HARDWARE goes
        // only with a null adapter.
        EXPECT_EQ(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                    &device11, nullptr, nullptr),
                  S_OK);
        m_device11.reset(device11);
        const D3D11_BUFFER_DESC bufferDesc{64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER};
        ID3D11Buffer* buffer11 = nullptr;
        EXPECT_EQ(device11->CreateBuffer(&bufferDesc, nullptr, &buffer11), S_OK);
        m_buffer11.reset(buffer11);
        IDXGIResource* face = nullptr;
        EXPECT_EQ(buffer11->QueryInterface(IID_PPV_ARGS(&face)), S_OK);
        m_face.reset(face);

        ID3D12Device* device12 = nullptr;
        EXPECT_EQ(D3D12CreateDevice(adapter, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device12)), S_OK);
        m_device12.reset(device12);
        ID3D12Fence* fence12 = nullptr;
        EXPECT_EQ(device12->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence12)), S_OK);
        m_fence12.reset(fence12);
    }

    std::vector<Store> Stores() const {
        return {StoreOf("IDXGIFactory", m_factory.get()),  StoreOf("IDXGIAdapter", m_adapter.get()),
                StoreOf("ID3D11Device", m_device11.get()), StoreOf("ID3D11Buffer", m_buffer11.get()),
                StoreOf("ID3D12Device", m_device12.get()), StoreOf("ID3D12Fence", m_fence12.get())};
    }

private:
    // Members are destroyed from the last to the first, so the fence and buffer are released
    // before their devices, and the factory goes last.
    Owned<IDXGIFactory4> m_factory;
    Owned<IDXGIAdapter1> m_adapter;
    Owned<IDXGIOutput> m_output;
    Owned<ID3D11Device> m_device11;
    Owned<ID3D11Buffer> m_buffer11;
    Owned<IDXGIResource> m_face;
    Owned<ID3D12Device> m_device12;
    Owned<ID3D12Fence> m_fence12;
};

// A program that asks for the size first and then reads the whole entry; one whose buffer is too short learns the size
// and keeps its buffer as it was.
TEST_F(PrivateData, BytesAreReadWholeOrNotAtAll) {
    const UINT entry = UINT(kName.size());
    const struct {
        const char* what;
        UINT capacity;
        bool nullData;
        HRESULT result;
        // Whether the name must be in the buffer afterwards; otherwise the buffer must still hold
        // only the filler.
        bool copied;
    } kCases[] = {
        {"size query", 0, true, S_OK, false},
        {"size query with a capacity", 64, true, S_OK, false},
        {"exact buffer", entry, false, S_OK, true},
        {"larger buffer", entry + 10, false, S_OK, true},
        {"buffer one byte short", entry - 1, false, DXGI_ERROR_MORE_DATA, false},
        {"empty buffer", 0, false, DXGI_ERROR_MORE_DATA, false},
    };
    for (const Store& store : Stores()) {
        ASSERT_EQ(store.set(kKey, entry, kName.data()), S_OK) << store.name;
        for (const auto& given : kCases) {
            SCOPED_TRACE(store.name + ", " + given.what);
            // The largest capacity given with a real buffer is 21 + 10 = 31, so 64 bytes leave
            // room to look behind the entry.
            std::array<uint8_t, 64> buffer;
            buffer.fill(kUntouched);
            // The size goes in as the capacity and comes out as the entry's length, so it is set
            // anew for each case.
            UINT size = given.capacity;
            EXPECT_EQ(store.get(kKey, &size, given.nullData ? nullptr : buffer.data()), given.result);
            EXPECT_EQ(size, entry);
            const std::string read(reinterpret_cast<const char*>(buffer.data()), entry);
            EXPECT_EQ(read, given.copied ? std::string(kName) : std::string(entry, char(kUntouched)));
            // With the larger buffer the capacity would allow a write here, yet only the 21 bytes
            // of the entry may change.
            EXPECT_EQ(buffer[entry], kUntouched) << "written beyond the entry";
        }
    }
}

// An entry of no bytes is found and is 0 long; a key never set and a missing size pointer are refused.
TEST_F(PrivateData, EmptyEntriesAreFoundAndMissingOnesRefused) {
    constexpr GUID kNeverSet{0x7a11, 0x5eed, 0x0001, {1, 2, 3, 4, 5, 6, 7, 9}};
    for (const Store& store : Stores()) {
        SCOPED_TRACE(store.name);
        uint8_t byte = kUntouched;
        UINT size = 8;
        // Null data of 0 bytes stores an entry that can be found again; it does not make the key
        // unknown.
        EXPECT_EQ(store.set(kKey, 0, nullptr), S_OK);
        EXPECT_EQ(store.get(kKey, &size, &byte), S_OK);
        EXPECT_EQ(std::pair(size, byte), std::pair(0u, kUntouched));
        size = 8;
        EXPECT_EQ(store.get(kKey, &size, nullptr), S_OK);
        EXPECT_EQ(size, 0u);

        size = 8;
        EXPECT_EQ(store.get(kNeverSet, &size, &byte), E_INVALIDARG);
        EXPECT_EQ(store.get(kKey, nullptr, &byte), E_INVALIDARG);
        // Still the 8 set above: neither refusal may touch the size.
        EXPECT_EQ(size, 8u);
    }
}

// An interface is handed out with a reference only when the buffer takes the whole pointer.
TEST_F(PrivateData, InterfacesAreHandedOutWholeWithAReference) {
    const struct {
        const char* what;
        UINT capacity;
        bool nullData;
        HRESULT result;
        bool handedOut;
    } kCases[] = {
        {"size query", 0, true, S_OK, false},
        {"exact buffer", sizeof(IUnknown*), false, S_OK, true},
        {"larger buffer", 2 * sizeof(IUnknown*), false, S_OK, true},
        {"short buffer", sizeof(IUnknown*) - 4, false, DXGI_ERROR_MORE_DATA, false},
    };
    for (const Store& store : Stores()) {
        Counted object;
        ASSERT_EQ(store.setInterface(kKey, &object), S_OK) << store.name;
        // One reference is the test's and one the store's.
        EXPECT_EQ(object.references, 2u) << store.name;
        for (const auto& given : kCases) {
            SCOPED_TRACE(store.name + ", " + given.what);
            // The second slot stays null even when the capacity covers both pointers.
            std::array<IUnknown*, 2> read{};
            UINT size = given.capacity;
            const ULONG before = object.references;
            EXPECT_EQ(store.get(kKey, &size, given.nullData ? nullptr : read.data()), given.result);
            EXPECT_EQ(size, sizeof(IUnknown*));
            EXPECT_EQ(read[0], given.handedOut ? &object : nullptr);
            EXPECT_EQ(read[1], nullptr);
            EXPECT_EQ(object.references, before + (given.handedOut ? 1 : 0));
            // Gives back the reference that came with the pointer, so that each case starts from
            // the same count.
            if (given.handedOut)
                read[0]->Release();
        }
        // Overwriting the key makes the store drop its reference, 2 back to 1. It must happen
        // before the end of this round, when the object on the stack is gone and a kept pointer
        // would dangle.
        ASSERT_EQ(store.set(kKey, 0, nullptr), S_OK);
        EXPECT_EQ(object.references, 1u) << store.name;
    }
}

} // namespace
