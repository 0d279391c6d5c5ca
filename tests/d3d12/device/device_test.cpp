/*
 * Checks how a device is created and shared, what its child objects hold, which optional
 * interfaces and methods it answers, and what it reports for feature queries. The process has one
 * device: creation calls, the fixture's Device() and the SDK's device factory are all expected to
 * give the same pointer. Tests that depend on the host's LUID, the program's path or the machine's
 * profile set these before they first ask for the device. Creation tests that call
 * D3D12CreateDevice themselves run PrepareProcess first.
 */
#include "d3d12/d3d12_fixture.h"

#include "core/device.h"
#include "host/host.h"
#include "reference/os/control.h"
#include "support/captured_log.h"

#include <dxgi1_6.h>

namespace {

// A non-null marker for output pointers. It is not to be dereferenced; a null in its place shows
// that the failing call cleared the output.
void* const kUntouched = reinterpret_cast<void*>(1);

D3D12_TEST_SUITE(DeviceTest);
using DeviceCreationTest = D3D12Fixture;
using FeatureTest = D3D12Fixture;

// An adapter of somebody else's DXGI. It may offer the host's adapter interface, whose seventh method gives the LUID.
class ForeignAdapter final : public IUnknown {
public:
    explicit ForeignAdapter(bool ofHost) : m_ofHost(ofHost) {}

    // Grants the adapter interface alone, and only if it plays the host's adapter. Other requests,
    // even for IUnknown, are refused with a null pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        *object = m_ofHost && id == __uuidof(IDXCoreAdapter) ? this : nullptr;
        return *object ? (AddRef(), S_OK) : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    // Never deletes, since the tests keep the adapter on the stack. The count just shows whether
    // the device gave back what it took.
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    // These fill the virtual table after the three methods of IUnknown, so that Seventh is really
    // the seventh entry. Their order and number must not change, because the caller finds the
    // method by position.
    virtual void STDMETHODCALLTYPE Fourth() {}
    virtual void STDMETHODCALLTYPE Fifth() {}
    virtual void STDMETHODCALLTYPE Sixth() {}
    // Notes whether the request was for property 0 with room for a LUID, and then fails. Creation
    // therefore has to cope with an adapter that offers the interface but gives no LUID.
    virtual HRESULT STDMETHODCALLTYPE Seventh(uint32_t property, size_t size, void*) {
        askedForLuid = property == 0 && size == sizeof(LUID);
        return E_FAIL;
    }

    // Starts at 1 for the test's own reference, so 1 is also the value expected after creation.
    ULONG references = 1;
    bool askedForLuid = false;

private:
    bool m_ofHost;
};

TEST_F(DeviceCreationTest, ChecksTheLevelFirstAndThenTheInterface) {
    PrepareProcess();
    void* object = kUntouched;
    // Too low a level is refused even without an output pointer.
    EXPECT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_10_1, IID_ID3D12Device, nullptr), E_INVALIDARG);
    EXPECT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_1_0_CORE, IID_ID3D12Device, &object), E_INVALIDARG);
    // With an acceptable level, a null output pointer only asks whether a device could be made,
    // and the answer is S_FALSE, not S_OK.
    EXPECT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_2, IID_ID3D12Device, nullptr), S_FALSE);
    // The level passes here, so the wrong interface decides the result, and the output is cleared.
    EXPECT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_ID3D12Fence, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    // The device outlives the program's last reference.
    AppRef<IUnknown> first;
    ASSERT_OK(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(first.Put())));
    // Detach gives up the reference without releasing it, so the explicit Release below is the
    // last one and can show its count of 0.
    IUnknown* const address = first.Detach();
    EXPECT_EQ(address->Release(), 0u);
    EXPECT_EQ(Device(), address);
}

TEST_F(DeviceCreationTest, TakesAdaptersThatAreNotOurs) {
    PrepareProcess();
    // The first adapter offers nothing; the second offers the host's interface, but its LUID query
    // fails. Creation must succeed with both.
    for (const bool ofHost : {false, true}) {
        ForeignAdapter adapter(ofHost);
        AppRef<ID3D12Device> device;
        EXPECT_OK(D3D12CreateDevice(&adapter, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(device.Put())));
        EXPECT_EQ(adapter.askedForLuid, ofHost);
        // Any references that creation took on the adapter have been released again.
        EXPECT_EQ(adapter.references, 1u);
    }
}

TEST_P(DeviceTest, HasItsAdaptersLuidAndTheChosenPath) {
    // Set before the device is first used. The negative high part shows that the sign survives the
    // trip through the device and DXGI.
    Host::Instance().adapter.luid = LUID{0x1234, -7};
    LUID luid;
    // The LUID is returned through the caller's pointer, and the same pointer is the return value.
    EXPECT_EQ(Device()->GetAdapterLuid(&luid), &luid);

    AppRef<IDXGIFactory4> factory;
    AppRef<IDXGIAdapter> adapter;
    DXGI_ADAPTER_DESC desc;
    ASSERT_OK(CreateDXGIFactory2(0, IID_PPV_ARGS(factory.Put())));
    ASSERT_OK(factory->EnumAdapters(0, adapter.Put()));
    ASSERT_OK(adapter->GetDesc(&desc));
    EXPECT_EQ(luid.LowPart, desc.AdapterLuid.LowPart);
    EXPECT_EQ(luid.HighPart, -7);

    AppRef<ID3D12Device> again;
    ASSERT_OK(D3D12CreateDevice(adapter.Get(), D3D_FEATURE_LEVEL_12_1, IID_PPV_ARGS(again.Put())));
    EXPECT_EQ(again.Get(), Device());
    // The cast is to a reference, so a device of another type throws instead of giving null.
    EXPECT_EQ(dynamic_cast<VLMDevice&>(*QueryAs<IZRLD3DDevice>(Device())).isJRLEnabled(), UsesJRL());
}

TEST_P(DeviceTest, ChildrenHoldTheDeviceAndKeepTheirNames) {
    // Reads the reference count without changing it: AddRef raises it, and Release returns the
    // value after lowering it again.
    const auto references = [this] { return Device()->AddRef(), Device()->Release(); };
    const ULONG before = references();
    const D3D12_QUERY_HEAP_DESC queries{D3D12_QUERY_HEAP_TYPE_OCCLUSION, 4};
    {
        const AppRef<ID3D12DeviceChild> children[] = {
            CreateQueue(),
            CreateFence(),
            CreateHeap(1, D3D12_HEAP_TYPE_UPLOAD),
            CreateResource(BufferDesc(16)),
            CreateResource(Texture2DDesc(DXGI_FORMAT_R8_UNORM, 4, 4)),
            CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 1).heap,
            CreateRootSignature({}, {StaticSampler(0)}),
            Create<ID3D12QueryHeap>(&ID3D12Device::CreateQueryHeap, &queries),
            Create<ID3D12CommandAllocator>(&ID3D12Device::CreateCommandAllocator, D3D12_COMMAND_LIST_TYPE_VIDEO_ENCODE),
            Create<ID3D12PipelineLibrary1>(&ID3D12Device1::CreatePipelineLibrary, nullptr, 0)};
        // Each of the ten children holds exactly one reference to the device, whatever its type.
        EXPECT_EQ(references(), before + std::size(children));

        for (const AppRef<ID3D12DeviceChild>& child : children) {
            AppRef<ID3D12Device14> device;
            EXPECT_OK(child->GetDevice(IID_PPV_ARGS(device.Put())));
            EXPECT_EQ(device.Get(), Device());
            // Asking a child for IUnknown gives the very pointer the test already has, as COM
            // needs for comparing identities.
            EXPECT_EQ(QueryAs<IUnknown>(child.Get()).Get(), child.Get());
            EXPECT_TRUE(QueryAs<ID3DDestructionNotifier>(child.Get()));

            std::u16string name(8, u'\0');
            // The size is in bytes: 16 for the 8 characters of room. The call sets it to the
            // name's own length, 6 bytes for "a b", so halving it gives the characters to compare.
            UINT size = 16;
            // A null name is accepted too.
            EXPECT_OK(child->SetName(nullptr));
            EXPECT_OK(child->SetName(u"a b"));
            EXPECT_OK(child->GetPrivateData(WKPDID_D3DDebugObjectNameW, &size, name.data()));
            EXPECT_EQ(name.substr(0, size / 2), u"a b");
        }
    }
    // The children are gone at the end of the block, and so are their references.
    EXPECT_EQ(references(), before);
}

TEST_P(DeviceTest, DebugAndSDKInterfaces) {
    ID3D12Device* const device = Device();
    void* object = kUntouched;
    EXPECT_EQ(D3D12GetDebugInterface(IID_ID3D12Debug, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(D3D12GetInterface(CLSID_D3D12Debug, IID_ID3D12Debug, &object), E_NOINTERFACE);

    const auto debug = QueryAs<ID3D12DebugDevice2>(device);
    ASSERT_TRUE(debug);
    EXPECT_OK(debug->ReportLiveDeviceObjects(D3D12_RLDO_DETAIL));
    // Each query makes a new debug object. The first is still held here, so the two cannot share
    // an address by reuse.
    EXPECT_NE(QueryAs<ID3D12DebugDevice2>(device), debug);
    // Support for the second version does not bring the first with it, so each interface has to be
    // asked for by its own ID.
    EXPECT_FALSE(QueryAs<ID3D12DebugDevice1>(device));

    AppRef<ID3D12SDKConfiguration1> configuration;
    AppRef<ID3D12DeviceFactory> factory;
    AppRef<ID3D12Device> made;
    ASSERT_OK(D3D12GetInterface(CLSID_D3D12SDKConfiguration, IID_PPV_ARGS(configuration.Put())));
    EXPECT_EQ(configuration->CreateDeviceFactory(614, "", IID_IUnknown, &object), E_NOINTERFACE);
    ASSERT_OK(configuration->CreateDeviceFactory(614, "", IID_PPV_ARGS(factory.Put())));
    // The factory stores the flag and returns it, but the flag has no effect on creation: the
    // device made below is still the one that the process already has.
    EXPECT_OK(factory->SetFlags(D3D12_DEVICE_FACTORY_FLAG_DISALLOW_STORING_NEW_DEVICE_AS_SINGLETON));
    EXPECT_EQ(factory->GetFlags(), D3D12_DEVICE_FACTORY_FLAG_DISALLOW_STORING_NEW_DEVICE_AS_SINGLETON);
    ASSERT_OK(factory->CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(made.Put())));
    EXPECT_EQ(made.Get(), device);
}

TEST_P(DeviceTest, UnsupportedMethodsReportOnceAndDoTheirLittle) {
    const CapturedLog log;
    const AppRef<ID3D12Fence> fence = CreateFence();
    HANDLE shared = nullptr;
    UINT metaCommands = 9;
    // Two calls, so that the log can show one report for both. The fence must have reached the
    // value as soon as the call returns, because nothing else would signal it.
    for (const UINT64 value : {3, 4}) {
        EXPECT_OK(Device()->EnqueueMakeResident(D3D12_RESIDENCY_FLAG_NONE, 0, nullptr, fence.Get(), value));
        EXPECT_EQ(fence->GetCompletedValue(), value);
    }
    EXPECT_EQ(log.Count("Unsupported: ID3D12Device3::EnqueueMakeResident"), 1u);
    // Without a fence there is nothing to signal, so the call is refused.
    EXPECT_EQ(Device()->EnqueueMakeResident(D3D12_RESIDENCY_FLAG_NONE, 0, nullptr, nullptr, 1), E_INVALIDARG);
    EXPECT_OK(Device()->CreateSharedHandle(fence.Get(), nullptr, 0, nullptr, &shared));
    // The shared handle is simply the object's own pointer.
    EXPECT_EQ(shared, fence.Get());
    EXPECT_EQ(Device()->EnumerateMetaCommands(&metaCommands, nullptr), DXGI_ERROR_UNSUPPORTED);
    // The call fails but still sets the count to zero, so a caller that ignores the result finds
    // no commands.
    EXPECT_EQ(metaCommands, 0u);
    EXPECT_EQ(Device()->OpenExistingHeapFromAddress(&shared, IID_ID3D12Heap, &shared), E_NOTIMPL);
}

TEST_F(DeviceCreationTest, OneProgramGetsAStandInForAnExistingHeap) {
    reference::SetExecutablePath("/games/Starfield.exe");
    const auto heap = Create<ID3D12Heap>(&ID3D12Device3::OpenExistingHeapFromAddress, nullptr);
    D3D12_HEAP_DESC desc;
    // GetDesc fills desc and returns its address; the two checks after it read the same desc. The
    // size is 4 MiB.
    EXPECT_EQ(heap->GetDesc(&desc)->SizeInBytes, 4u << 20);
    EXPECT_EQ(desc.Properties.Type, D3D12_HEAP_TYPE_READBACK);
    EXPECT_EQ(desc.Properties.VisibleNodeMask, 1u);
}

// As 32-bit words.
struct FeatureCase {
    // The number of the D3D12_FEATURE value. The question gives the first words of the caller's
    // structure before the call, and the answer all its words afterwards, including inputs that
    // are left as they were.
    UINT feature;
    std::vector<UINT> answer;
    std::vector<UINT> question = {};
    HRESULT result = S_OK;
};

// Fills the words that a question leaves out. In an answer it marks a word that the call must not
// touch.
constexpr UINT kUnwritten = 0xEEEEEEEE;

TEST_F(FeatureTest, EachIsAnsweredAtExactlyItsSize) {
    // Some queries lower the request: feature 7, the shader model, answers 0x69 with 0x68 but
    // leaves 0x60 alone. Refused queries differ too: feature 1 for node 1 leaves its outputs
    // untouched, whereas feature 4 with zero samples sets its last word to 0. Feature 2 passes a
    // count of zero with a junk pointer, which must be refused without following it.
    const FeatureCase cases[] = {
        {0, {0, 1, 2, 2, 3, 1, 1, 1, 0, 64, 0, 0, 0, 1, 2}},
        {1, {0, 0, 0, 0}, {0}},
        {1, {1, kUnwritten, kUnwritten, kUnwritten}, {1}, E_INVALIDARG},
        {2, {0, kUnwritten, kUnwritten, kUnwritten, kUnwritten, kUnwritten}, {0}, E_INVALIDARG},
        {3, {DXGI_FORMAT_UNKNOWN, 1, 0}, {DXGI_FORMAT_UNKNOWN}},
        {3, {DXGI_FORMAT_NV12, 0, 0}, {DXGI_FORMAT_NV12}},
        {3, {500, 0, 0}, {500}},
        {3, {DXGI_FORMAT_R8G8B8A8_UNORM, 0x3ECD3FF, 0x1C0}, {DXGI_FORMAT_R8G8B8A8_UNORM}},
        {3, {DXGI_FORMAT_R32_UINT, 0x3E051FF, 0x1FF}, {DXGI_FORMAT_R32_UINT}},
        {3, {DXGI_FORMAT_D32_FLOAT, 0x5E515FF, 0x40}, {DXGI_FORMAT_D32_FLOAT}},
        {4, {28, 4, 0, 1}, {28, 4, 0}},
        {4, {28, 3, 0, 0}, {28, 3, 0}},
        {4, {0, 2, 0, 0}, {0, 2, 0}},
        {4, {28, 0, 0, 0}, {28, 0, 0}, E_FAIL},
        {4, {116, 1, 0, 0}, {116, 1, 0}, E_FAIL},
        {5, {DXGI_FORMAT_NV12, 2}, {DXGI_FORMAT_NV12, 9}},
        {5, {DXGI_FORMAT_P010, 0}, {DXGI_FORMAT_P010, 9}, E_INVALIDARG},
        {6, {64, 64}},
        {7, {0x68}, {0x69}},
        {7, {0x60}, {0x60}},
        {7, {0x50}, {0x50}, E_INVALIDARG},
        {8, {1, 32, 32, 1024, 1, 1}},
        {10, {kUnwritten, 0}},
        {12, {2}, {2}},
        {12, {3}, {3}, E_INVALIDARG},
        {16, {kUnwritten, 0, 0, 0, 0}},
        {18, {1, 1}},
        {19, {0x1E}},
        {20, {kUnwritten, kUnwritten, 1}},
        {21, {0, 1, 13, 2, 1}},
        {22, {0}},
        {23, {1, 2, 1}},
        {27, {0, 2, 11}},
        {30, {0, 0, 0, 0, 1}},
        {31, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, E_INVALIDARG},
        {32, {10, 0}},
        {33, {kUnwritten, 0}},
        {34, {kUnwritten, 0, 0, 0}},
        {36, {0}},
        {37, {1, 1, 1, 1, 0, 0}},
        {39, {0, 0}},
        {40, {1}},
        {41, {UINT32_MAX, 1, 0}},
        {42, {1, 1, 0, 0, 0, 0}},
        {43, {0, 0, 0}},
        {44, {0, 0}},
        {45, {0, 1}},
        {46, {0, 0}},
        {47, {0}},
        {48, {0, 0, 1, 0, 0, 0, 2048, 2048, 1000000, 0}},
        {49, {0, 0}},
        {50, {1}},
        {51, {28, 3, 1, 0, 0, 0, 0, 1}, {28, 3, 1, 0, 0, 0, 0}},
        {52, {0}},
        {53, {0, 10, 1, 1}},
    };
    for (const FeatureCase& test : cases) {
        SCOPED_TRACE(test.feature);
        const auto feature = static_cast<D3D12_FEATURE>(test.feature);
        const auto size = static_cast<UINT>(test.answer.size() * sizeof(UINT));
        std::vector<UINT> question = test.question, answer = test.answer;
        // One word more than the structure needs. It guards the end, and it keeps the oversized
        // query below within the buffer.
        question.resize(answer.size() + 1, kUnwritten);
        answer.push_back(kUnwritten);

        std::vector<UINT> data = question;
        // The size must match exactly. For feature 6, whose answer has two words, 4 and 12 bytes
        // are refused without a write and 8 are accepted.
        EXPECT_EQ(Device()->CheckFeatureSupport(feature, data.data(), size - 4), E_INVALIDARG);
        EXPECT_EQ(Device()->CheckFeatureSupport(feature, data.data(), size + 4), E_INVALIDARG);
        EXPECT_EQ(data, question);
        EXPECT_EQ(Device()->CheckFeatureSupport(feature, data.data(), size), test.result);
        EXPECT_EQ(data, answer);
    }

    // The levels are not in order, so the answer must be the highest supported one and not the
    // last in the list.
    const D3D_FEATURE_LEVEL requested[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_12_1, D3D_FEATURE_LEVEL_12_0};
    D3D12_FEATURE_DATA_FEATURE_LEVELS levels{3, requested};
    EXPECT_OK(Device()->CheckFeatureSupport(D3D12_FEATURE_FEATURE_LEVELS, &levels, sizeof levels));
    EXPECT_EQ(levels.MaxSupportedFeatureLevel, D3D_FEATURE_LEVEL_12_1);

    const CapturedLog log;
    for (const D3D12_FEATURE unanswered : {D3D12_FEATURE_SERIALIZATION, D3D12_FEATURE_DISPLAYABLE})
        EXPECT_EQ(Device()->CheckFeatureSupport(unanswered, &levels, 8), E_INVALIDARG);
    // Two different unanswered queries give one message, and it names the first of them, 24.
    EXPECT_EQ(log.Count("unhandled support query"), 1u);
    EXPECT_TRUE(log.Contains("Unsupported: CheckFeatureSupport, unhandled support query 24"));
}

TEST_F(FeatureTest, AnOlderMachineHasNoTilesOrRaysAndStandsInForReservedResources) {
    // The profile is set before the device is first used, as its answers depend on the machine.
    reference::SetProfile({.os = {14, 2, 0}, .gpuFamily = 1008});
    const CapturedLog log;
    D3D12_FEATURE_DATA_D3D12_OPTIONS options;
    D3D12_FEATURE_DATA_D3D12_OPTIONS5 options5;
    D3D12_FEATURE_DATA_D3D12_OPTIONS11 options11;
    ASSERT_OK(Device()->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS, &options, sizeof options));
    ASSERT_OK(Device()->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS5, &options5, sizeof options5));
    ASSERT_OK(Device()->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS11, &options11, sizeof options11));
    EXPECT_EQ(options.TiledResourcesTier, D3D12_TILED_RESOURCES_TIER_NOT_SUPPORTED);
    EXPECT_EQ(options5.RaytracingTier, D3D12_RAYTRACING_TIER_NOT_SUPPORTED);
    EXPECT_FALSE(options11.AtomicInt64OnDescriptorHeapResourceSupported);

    // Reserved resources can still be created without tile support, and the log is expected to
    // mention both kinds.
    const auto buffer = CreateReservedResource(BufferDesc(100));
    const auto texture = CreateReservedResource(ReservedTextureDesc(DXGI_FORMAT_R8G8B8A8_UNORM, 512, 256, 4));
    D3D12_PACKED_MIP_INFO packed;
    UINT tiles = 0;
    Device()->GetResourceTiling(texture.Get(), &tiles, &packed, nullptr, nullptr, 0, nullptr);
    // A tile covers 128 by 128 texels at 4 bytes each. Level 0 takes 4 * 2 tiles and level 1, at
    // 256 by 128, takes 2; levels 2 and 3 are smaller than a tile and share one packed tile, which
    // makes 11.
    EXPECT_EQ(tiles, 4 * 2 + 2 + 1u);
    EXPECT_EQ(packed.NumPackedMips, 2);
    // Even this nearly empty call must be accepted and leave its message in the log.
    Queue()->UpdateTileMappings(buffer.Get(), 1, nullptr, nullptr, nullptr, 1, nullptr, nullptr, nullptr, {});
    for (const char* text : {"Sparse Buffers", "Sparse 2D textures", "ID3D12CommandQueue::UpdateTileMappings"})
        EXPECT_TRUE(log.Contains(text)) << text;
}

} // namespace
