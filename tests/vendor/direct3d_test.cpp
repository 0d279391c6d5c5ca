/*
 * Checks that the vendor's creation entries for Direct3D 12 and 11 yield what the plain calls
 * would, that they turn bad input into the vendor's error codes, and that the memory query follows
 * the GPU's budget. Objects made through the entries are put to use or compared with plainly made
 * ones. Out values are set beforehand to something the call should change or should leave alone,
 * so a missing or stray write shows up. The parameterised Direct3D 12 suite covers work that is
 * submitted, and the unparameterised one covers refusals and the budget's limits.
 */
#include "d3d11/d3d11_fixture.h"
#include "d3d12/d3d12_fixture.h"
#include "nvapi_fixture.h"

#include "zirel/device.h"

namespace {

using nvapi::VersionWord;
using testing::ElementsAre;

using CreateHeapFunction = NvAPI_Status(ID3D12Device*, const D3D12_HEAP_DESC*, REFIID, void**);
using CreateHeap2Function = NvAPI_Status(ID3D12Device*, const D3D12_HEAP_DESC*, const void*, REFIID, void**);
using CreateCommittedResource = NvAPI_Status(ID3D12Device*, const D3D12_HEAP_PROPERTIES*, D3D12_HEAP_FLAGS,
                                             const D3D12_RESOURCE_DESC*, D3D12_RESOURCE_STATES,
                                             const D3D12_CLEAR_VALUE*, const void*, REFIID, void**, bool*);
using QueryCpuVisibleVidmem = NvAPI_Status(IUnknown*, uint64_t*, uint64_t*);
using CreateRasterizerState = NvAPI_Status(ID3D11Device*, const void*, ID3D11RasterizerState**);

constexpr D3D12_HEAP_PROPERTIES kDefaultHeap{.Type = D3D12_HEAP_TYPE_DEFAULT};
// Exactly 64 KiB, the default placement alignment, which the alignment of 0 selects. The flag
// limits the heap to buffers.
constexpr D3D12_HEAP_DESC kBufferHeap{1 << 16, kDefaultHeap, 0, D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS};

// Makes a committed buffer in a default heap through the vendor's entry, with zeroed vendor
// parameters. A null supported pointer is passed on as it is, so callers that don't need the
// answer can leave it out.
NvAPI_Status CreateBuffer(ID3D12Device* device, const D3D12_RESOURCE_DESC& desc, AppRef<ID3D12Resource>& buffer,
                          bool* supported = nullptr) {
    const std::array<std::byte, 64> vendorParameters{};
    return NvAPI<CreateCommittedResource>("NvAPI_D3D12_CreateCommittedResource")(
        device, &kDefaultHeap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr,
        vendorParameters.data(), IID_ID3D12Resource, reinterpret_cast<void**>(buffer.Put()), supported);
}

class Direct3D12Forwards : public D3D12Test {};
INSTANTIATE_D3D12_TEST_SUITE(Direct3D12Forwards);

TEST_P(Direct3D12Forwards, AHeapAndACommittedResourceCarryBytesThroughACopy) {
    AppRef<ID3D12Heap> heap, heap2;
    ASSERT_EQ(NvAPI<CreateHeapFunction>("NvAPI_D3D12_CreateHeap")(Device(), &kBufferHeap, IID_ID3D12Heap,
                                                                  reinterpret_cast<void**>(heap.Put())),
              NVAPI_OK);
    const std::array<std::byte, 32> vendorParameters{};
    ASSERT_EQ(NvAPI<CreateHeap2Function>("NvAPI_D3D12_CreateHeap2")(Device(), &kBufferHeap, vendorParameters.data(),
                                                                    IID_ID3D12Heap,
                                                                    reinterpret_cast<void**>(heap2.Put())),
              NVAPI_OK);
    // The second heap is checked by its size alone; the copy below uses only the first.
    EXPECT_EQ(heap2->GetDesc().SizeInBytes, kBufferHeap.SizeInBytes);

    // Starts as true so that the false expected below can only have been written by the call.
    bool supported = true;
    AppRef<ID3D12Resource> destination;
    ASSERT_EQ(CreateBuffer(Device(), BufferDesc(16), destination, &supported), NVAPI_OK);
    EXPECT_FALSE(supported) << "the vendor's parameters are not acted on";

    // The source is placed in the heap from the vendor's entry and the destination is the vendor's
    // committed resource, so one copy exercises both.
    const auto source = CreatePlacedResource(heap.Get(), 0, BufferDesc(16));
    Upload(source.Get(), std::array{1u, 2u, 3u, 4u});
    List()->CopyResource(destination.Get(), source.Get());
    Submit();
    EXPECT_THAT(ReadBack(destination.Get()), ElementsAre(1, 2, 3, 4));
}

class Direct3D12Refusals : public D3D12Fixture {};

TEST_F(Direct3D12Refusals, BadDescriptionsAndStrangeDevicesAreErrors) {
    AppRef<ID3D12Heap> heap;
    D3D12_HEAP_DESC empty = kBufferHeap;
    // A heap of no bytes is an invalid description, which the entry has to report as NVAPI_ERROR
    // with the out pointer left null.
    empty.SizeInBytes = 0;
    const auto createHeap = NvAPI<CreateHeapFunction>("NvAPI_D3D12_CreateHeap");
    EXPECT_EQ(createHeap(Device(), &empty, IID_ID3D12Heap, reinterpret_cast<void**>(heap.Put())), NVAPI_ERROR);
    EXPECT_FALSE(heap);
    AppRef<ID3D12Resource> buffer;
    EXPECT_EQ(CreateBuffer(Device(), BufferDesc(0), buffer), NVAPI_ERROR);
    EXPECT_FALSE(buffer);

    // Null devices are refused, and ones that are not Direct3D 12 devices create nothing.
    AppRef<ID3D11Device> d3d11;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                d3d11.Put(), nullptr, nullptr),
              S_OK);
    // Poses as a Direct3D 12 device. The two interfaces share only the IUnknown slots at the start
    // of their tables, so nothing else may be called through this pointer.
    auto* const stranger = reinterpret_cast<ID3D12Device*>(d3d11.Get());
    bool supported = true;
    // Null gives NVAPI_INVALID_ARGUMENT while a foreign device gives NVAPI_ERROR, and in neither
    // case is the supported flag written.
    EXPECT_EQ(CreateBuffer(nullptr, BufferDesc(16), buffer, &supported), NVAPI_INVALID_ARGUMENT);
    EXPECT_TRUE(supported) << "nothing is written";
    EXPECT_EQ(CreateBuffer(stranger, BufferDesc(16), buffer, &supported), NVAPI_ERROR);
    EXPECT_TRUE(supported) << "nor for another device";
    EXPECT_EQ(createHeap(nullptr, &kBufferHeap, IID_ID3D12Heap, reinterpret_cast<void**>(heap.Put())),
              NVAPI_INVALID_ARGUMENT);
    EXPECT_EQ(createHeap(stranger, &kBufferHeap, IID_ID3D12Heap, reinterpret_cast<void**>(heap.Put())), NVAPI_ERROR);
    EXPECT_FALSE(heap);

    // Without an out pointer the plain calls only validate and answer S_FALSE, which counts as success for a
    // committed resource alone.
    const D3D12_RESOURCE_DESC desc = BufferDesc(16);
    // The vendor parameters and the supported pointer are null here too, and the call still
    // succeeds.
    EXPECT_EQ(NvAPI<CreateCommittedResource>("NvAPI_D3D12_CreateCommittedResource")(
                  Device(), &kDefaultHeap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr, nullptr,
                  IID_ID3D12Resource, nullptr, nullptr),
              NVAPI_OK);
    EXPECT_EQ(createHeap(Device(), &kBufferHeap, IID_ID3D12Heap, nullptr), NVAPI_ERROR);
    EXPECT_EQ(
        NvAPI<CreateHeap2Function>("NvAPI_D3D12_CreateHeap2")(Device(), &kBufferHeap, nullptr, IID_ID3D12Heap, nullptr),
        NVAPI_ERROR);

    // Another device is told of fixed sizes, and a null device of nothing.
    uint64_t total = 0, available = 0;
    const auto query = NvAPI<QueryCpuVisibleVidmem>("NvAPI_D3D12_QueryCpuVisibleVidmem");
    // Each of these two calls leaves out one result, so either pointer may be null. The fixed
    // sizes are 10 GiB in total (10 * 2^30) and 9 GiB available.
    EXPECT_EQ(query(d3d11.Get(), &total, nullptr), NVAPI_OK);
    EXPECT_EQ(total, 10'737'418'240u);
    EXPECT_EQ(query(d3d11.Get(), nullptr, &available), NVAPI_OK);
    EXPECT_EQ(available, 9'663'676'416u);
    EXPECT_EQ(query(nullptr, &total, &available), NVAPI_ERROR);

    using SetOptions = NvAPI_Status(IUnknown*, const std::byte*);
    // An eight-byte structure whose first word carries its version and size. Version 1 is
    // accepted.
    auto options = Versioned<8>(VersionWord(1, 8));
    const auto setOptions = NvAPI<SetOptions>("NvAPI_D3D12_SetCreatePipelineStateOptions");
    EXPECT_EQ(setOptions(Device(), options.data()), NVAPI_OK);
    // Only the version changes, to 2, and the size stays at 8, so the refusal is down to the
    // version alone. A null structure gets the same status.
    Put(options, 0, VersionWord(2, 8));
    EXPECT_EQ(setOptions(Device(), options.data()), NVAPI_INCOMPATIBLE_STRUCT_VERSION);
    EXPECT_EQ(setOptions(Device(), nullptr), NVAPI_INCOMPATIBLE_STRUCT_VERSION);
}

// The budget is the GPU's, and what is allocated beyond it leaves nothing rather than a wrapped amount.
TEST_F(Direct3D12Refusals, AvailableMemoryFallsWithAllocationAndStopsAtNothing) {
    const auto query = NvAPI<QueryCpuVisibleVidmem>("NvAPI_D3D12_QueryCpuVisibleVidmem");
    const Ref<ZRLDevice> gpu = ZRLCopyAllDevices().at(0);
    uint64_t total = 0, before = 0, after = 0;
    ASSERT_EQ(query(Device(), &total, &before), NVAPI_OK);
    EXPECT_EQ(total, gpu->recommendedMaxWorkingSetSize());

    constexpr uint64_t kAllocation = 64 << 20;
    // Allocated straight from the GPU's device rather than through Direct3D 12, so the query has
    // to count what the whole device has allocated.
    const Ref<ZRLBuffer> some = gpu->newBufferWithLength(kAllocation, {});
    ASSERT_EQ(query(Device(), &total, &after), NVAPI_OK);
    // At most, not equal, because the allocation may take up more than the 64 MiB asked for.
    EXPECT_LE(after, before - kAllocation);

    // Never touched, so these cost no memory.
    std::vector<Ref<ZRLBuffer>> tooMuch;
    // The comparison includes equality, so the buffers together always exceed the total. With a
    // total of 10 and a maximum length of 4, the loop runs at 0, 4 and 8 and allocates 12.
    for (uint64_t allocated = 0; allocated <= total; allocated += gpu->maxBufferLength()) {
        // The vector keeps every buffer alive until the query below; dropping them sooner would
        // give the memory back.
        tooMuch.push_back(gpu->newBufferWithLength(gpu->maxBufferLength(), {}));
        ASSERT_TRUE(tooMuch.back());
    }
    ASSERT_EQ(query(Device(), &total, &after), NVAPI_OK);
    // More is allocated than the total, so an unsigned subtraction without a floor would give a
    // huge number here.
    EXPECT_EQ(after, 0u);
}

// A program that lets go of a resource between two submissions has its memory back when it next asks.
TEST_P(Direct3D12Forwards, AvailableMemoryComesBackBeforeTheNextSubmission) {
    const auto query = NvAPI<QueryCpuVisibleVidmem>("NvAPI_D3D12_QueryCpuVisibleVidmem");
    constexpr UINT64 kSize = 32 << 20;
    AppRef<ID3D12Resource> buffer = CreateUAVBuffer(kSize);
    // Puts the buffer to use in a submission before it is let go. The copy reads 1024 bytes from
    // the 16 MiB mark and writes them at the start, so the ranges don't overlap.
    List()->CopyBufferRegion(buffer.Get(), 0, buffer.Get(), kSize / 2, 1024);
    Submit();

    uint64_t total = 0, held = 0, after = 0;
    ASSERT_EQ(query(Device(), &total, &held), NVAPI_OK);
    // Gives up the test's reference. Nothing is submitted between this and the query, so the query
    // itself has to see the memory as free.
    buffer = nullptr;
    ASSERT_EQ(query(Device(), &total, &after), NVAPI_OK);
    // At least, not equal, since other memory may come back along with the buffer's 32 MiB.
    EXPECT_GE(after, held + kSize);
}

// The plain description has to stay the first member: the entry gets the address of the whole
// structure and reads the plain one from its start.
struct RasterizerDescEx {
    D3D11_RASTERIZER_DESC plain;
    std::array<uint32_t, 16> vendor; // the vendor's members, which are not acted on
};

class Direct3D11Forwards : public D3D11Fixture {};

TEST_F(Direct3D11Forwards, ExtendedRasterizerStatesAreThePlainOnes) {
    // Front culling, the depth bias of -3 and the disabled depth clip all differ from Direct3D
    // 11's defaults, so a state that fell back on those would not match.
    RasterizerDescEx desc{.plain = {.FillMode = D3D11_FILL_SOLID,
                                    .CullMode = D3D11_CULL_FRONT,
                                    .FrontCounterClockwise = TRUE,
                                    .DepthBias = -3,
                                    .DepthBiasClamp = 0.5f,
                                    .SlopeScaledDepthBias = 2.0f,
                                    .DepthClipEnable = FALSE,
                                    .ScissorEnable = TRUE,
                                    .MultisampleEnable = FALSE,
                                    .AntialiasedLineEnable = TRUE}};
    // The vendor's members hold junk for the first state and zeros for the second. Both must yield
    // the same state, which shows that these members are ignored.
    desc.vendor.fill(0x12345678);
    const auto create = NvAPI<CreateRasterizerState>("NvAPI_D3D11_CreateRasterizerState");
    AppRef<ID3D11RasterizerState> first, second, plain;
    ASSERT_EQ(create(Device(), &desc, first.Put()), NVAPI_OK);
    desc.vendor.fill(0);
    ASSERT_EQ(create(Device(), &desc, second.Put()), NVAPI_OK);
    ASSERT_EQ(Device()->CreateRasterizerState(&desc.plain, plain.Put()), S_OK);
    // Direct3D 11 hands back the same object for equal state descriptions, so comparing pointers
    // is enough.
    EXPECT_EQ(first.Get(), plain.Get());
    EXPECT_EQ(second.Get(), plain.Get());

    D3D11_RASTERIZER_DESC made{};
    first->GetDesc(&made);
    // The description is ten members of four bytes each with no padding between them, so its bytes
    // can be compared directly.
    EXPECT_EQ(std::memcmp(&made, &desc.plain, sizeof made), 0);

    AppRef<ID3D11RasterizerState> none;
    // Each of the three pointers is null in turn while the other two are valid.
    EXPECT_EQ(create(nullptr, &desc, none.Put()), NVAPI_INVALID_ARGUMENT);
    EXPECT_EQ(create(Device(), nullptr, none.Put()), NVAPI_INVALID_ARGUMENT);
    EXPECT_EQ(create(Device(), &desc, nullptr), NVAPI_INVALID_ARGUMENT);
    EXPECT_FALSE(none);
}

TEST_F(Direct3D11Forwards, DevicesAreMadeByThePlainEntry) {
    PrepareProcess();
    using CreateDevice = NvAPI_Status(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT,
                                      UINT, ID3D11Device**, D3D_FEATURE_LEVEL*, ID3D11DeviceContext**, void*);
    const auto create = NvAPI<CreateDevice>("NvAPI_D3D11_CreateDevice");
    AppRef<ID3D11Device> device;
    AppRef<ID3D11DeviceContext> context;
    D3D_FEATURE_LEVEL level{};
    std::array<std::byte, 8> vendorLevel;
    // Filled with a known value so that any byte the entry writes to the vendor's level can be
    // found afterwards.
    vendorLevel.fill(kUntouched);
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1};
    ASSERT_EQ(create(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 1, D3D11_SDK_VERSION, device.Put(), &level,
                     context.Put(), vendorLevel.data()),
              NVAPI_OK);
    EXPECT_TRUE(device);
    EXPECT_TRUE(context);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_1);
    EXPECT_THAT(ChangedBytes(vendorLevel), testing::IsEmpty());

    HostWindow& window = Host::Instance().windows.Create(8, 4);
    // The flip model needs at least two buffers and no multisampling. The size matches that of the
    // window.
    const DXGI_SWAP_CHAIN_DESC swapChainDesc{.BufferDesc = {8, 4, {}, DXGI_FORMAT_R8G8B8A8_UNORM},
                                             .SampleDesc = {1, 0},
                                             .BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT,
                                             .BufferCount = 2,
                                             .OutputWindow = window.Handle(),
                                             .Windowed = TRUE,
                                             .SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD};
    using CreateWithSwapChain = NvAPI_Status(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*,
                                             UINT, UINT, const DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**, ID3D11Device**,
                                             D3D_FEATURE_LEVEL*, ID3D11DeviceContext**, void*);
    AppRef<IDXGISwapChain> swapChain;
    AppRef<ID3D11Device> withSwapChain;
    // Passes no list of feature levels and asks for neither the chosen level nor the context, so
    // these results can be left out.
    ASSERT_EQ(NvAPI<CreateWithSwapChain>("NvAPI_D3D11_CreateDeviceAndSwapChain")(
                  nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, &swapChainDesc,
                  swapChain.Put(), withSwapChain.Put(), nullptr, nullptr, vendorLevel.data()),
              NVAPI_OK);
    EXPECT_TRUE(swapChain);
    EXPECT_TRUE(withSwapChain);
    EXPECT_THAT(ChangedBytes(vendorLevel), testing::IsEmpty());

    AppRef<ID3D11Device> refused;
    // The software driver type is refused, and the failure has to leave the device pointer null.
    EXPECT_EQ(create(nullptr, D3D_DRIVER_TYPE_WARP, nullptr, 0, levels, 1, D3D11_SDK_VERSION, refused.Put(), nullptr,
                     nullptr, nullptr),
              NVAPI_ERROR);
    EXPECT_FALSE(refused);
}

} // namespace
