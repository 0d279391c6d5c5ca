// Written as a Windows program would be: the Direct3D and DXGI headers, IID_PPV_ARGS and methods that return
// structures by value. It runs under no host, under the least host that the library must work with (events and
// monitors, each of its first version), and under a full one.

#include <windows.h>

#include <d3d11.h>
#include <d3d12.h>
#include <d3dcompiler.h>
#include <dxgi1_6.h>

#include "host/host.h"
#include "support/gpu_fixture.h"

#include <gmock/gmock.h>

namespace {

// The values index the names in HostName, so both must keep the same order.
enum class HostKind { None, EventsAndMonitors, Full };

constexpr UINT kSize = 4;
constexpr FLOAT kClearColor[4] = {1.0f, 0.2f, 0.0f, 1.0f};
// Green is 0.2 x 255 = 51 = 0x33. Red is the lowest byte in memory, so the word reads alpha FF,
// blue 00, green 33, red FF.
constexpr uint32_t kClearPixel = 0xFF0033FF; // R8G8B8A8_UNORM, read as a little-endian word

class Program : public GpuFixture, public testing::WithParamInterface<HostKind> {
protected:
    Program() {
        // With no host installed, the tests of this kind must not use the host's events or
        // windows.
        if (GetParam() == HostKind::None)
            return;
        Host& host = Host::Instance();
        if (GetParam() == HostKind::EventsAndMonitors) {
            // The services are cut down before Install, so the library meets the small host from
            // the start.
            host.version = host.events.version = host.monitors.version = host.windows.version = 1;
            host.registry.offered = false;
        }
        Host::Install();
    }

    // An operation that is newer than its service has nothing in its place in a real host of that version.
    void TearDown() override { EXPECT_EQ(Host::Instance().CallsBeyondVersion(), 0u); }

    bool HasHost() const { return GetParam() != HostKind::None; }

    // Waits for the fence as a program does: on an event of the host's where there is one.
    void WaitFor(ID3D12Fence* fence, UINT64 value) {
        if (!HasHost()) {
            // With a null event the call itself blocks until the fence reaches the value. An
            // ASSERT that fails here leaves only this helper, not the test that called it.
            ASSERT_EQ(fence->SetEventOnCompletion(value, nullptr), S_OK);
            return;
        }
        HostEvents& events = Host::Instance().events;
        const HANDLE event = events.CreateEvent();
        ASSERT_EQ(fence->SetEventOnCompletion(value, event), S_OK);
        // The limit of 30 seconds turns a signal that never comes into a failure instead of a
        // hang.
        EXPECT_TRUE(events.Wait(event, 30'000));
        events.CloseHandle(event);
    }
};

// A name is kept as it was given, and data that is not there is refused.
template <class Object>
void ExpectPrivateDataKept(Object* object) {
    EXPECT_EQ(object->SetPrivateData(WKPDID_D3DDebugObjectName, 6, "target"), S_OK);
    // Besides being refused, this call must leave the earlier entry alone, which the read below
    // shows.
    EXPECT_EQ(object->SetPrivateData(WKPDID_D3DDebugObjectName, 4, nullptr), E_INVALIDARG);
    char name[8] = {};
    UINT size = sizeof name;
    EXPECT_EQ(object->GetPrivateData(WKPDID_D3DDebugObjectName, &size, name), S_OK);
    // Six bytes were stored without a terminator, so the string is built from the returned size,
    // which has gone from 8 to 6.
    EXPECT_EQ(std::string(name, size), "target");
}

std::string HostName(const testing::TestParamInfo<HostKind>& info) {
    constexpr const char* kNames[] = {"WithoutHost", "WithEventsAndMonitorsOnly", "WithFullHost"};
    return kNames[size_t(info.param)];
}
// The prefix is left empty, so the tests are listed under the plain suite name and end in the name
// of their host.
INSTANTIATE_TEST_SUITE_P(, Program, testing::Values(HostKind::None, HostKind::EventsAndMonitors, HostKind::Full),
                         HostName);

TEST_P(Program, ClearsATextureWithDirect3D12AndReadsItBack) {
    IDXGIFactory4* factory = nullptr;
    ASSERT_EQ(CreateDXGIFactory2(0, IID_PPV_ARGS(&factory)), S_OK);
    IDXGIAdapter1* adapter = nullptr;
    ASSERT_EQ(factory->EnumAdapters1(0, &adapter), S_OK);
    DXGI_ADAPTER_DESC1 adapterDesc{};
    ASSERT_EQ(adapter->GetDesc1(&adapterDesc), S_OK);
    // The first adapter must be a hardware one.
    EXPECT_EQ(adapterDesc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE, 0u);

    ID3D12Device* device = nullptr;
    ASSERT_EQ(D3D12CreateDevice(adapter, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)), S_OK);
    const LUID luid = device->GetAdapterLuid();
    // LUID has no comparison of its own, so both halves are compared as a pair.
    EXPECT_EQ(std::pair(luid.LowPart, luid.HighPart),
              std::pair(adapterDesc.AdapterLuid.LowPart, adapterDesc.AdapterLuid.HighPart));

    D3D12_COMMAND_QUEUE_DESC queueDesc = {};
    queueDesc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    ID3D12CommandQueue* queue = nullptr;
    ASSERT_EQ(device->CreateCommandQueue(&queueDesc, IID_PPV_ARGS(&queue)), S_OK);
    ID3D12CommandAllocator* allocator = nullptr;
    ASSERT_EQ(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator)), S_OK);
    ID3D12GraphicsCommandList* list = nullptr;
    ASSERT_EQ(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator, nullptr, IID_PPV_ARGS(&list)),
              S_OK);

    D3D12_DESCRIPTOR_HEAP_DESC heapDesc = {};
    // Two descriptors, of which the second is used, so that the step between handles is part of
    // the test.
    heapDesc.NumDescriptors = 2;
    heapDesc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
    ID3D12DescriptorHeap* heap = nullptr;
    ASSERT_EQ(device->CreateDescriptorHeap(&heapDesc, IID_PPV_ARGS(&heap)), S_OK);
    D3D12_CPU_DESCRIPTOR_HANDLE rtv = heap->GetCPUDescriptorHandleForHeapStart();
    rtv.ptr += device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);

    D3D12_HEAP_PROPERTIES defaultHeap = {};
    defaultHeap.Type = D3D12_HEAP_TYPE_DEFAULT;
    D3D12_RESOURCE_DESC textureDesc = {};
    textureDesc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    textureDesc.Width = kSize;
    textureDesc.Height = kSize;
    textureDesc.DepthOrArraySize = 1;
    textureDesc.MipLevels = 1;
    textureDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    textureDesc.SampleDesc.Count = 1;
    textureDesc.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    ID3D12Resource* texture = nullptr;
    // The texture starts as a render target, so the clear needs no barrier before it.
    ASSERT_EQ(device->CreateCommittedResource(&defaultHeap, D3D12_HEAP_FLAG_NONE, &textureDesc,
                                              D3D12_RESOURCE_STATE_RENDER_TARGET, nullptr, IID_PPV_ARGS(&texture)),
              S_OK);
    EXPECT_EQ(texture->GetDesc().Width, kSize);
    // A null description takes the format and the single mip level from the texture.
    device->CreateRenderTargetView(texture, nullptr, rtv);
    ExpectPrivateDataKept(texture);

    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = {};
    UINT64 readbackSize = 0;
    // Rows in a buffer start at multiples of 256 bytes. A row here has 4 x 4 = 16 bytes, so the
    // four rows need 3 x 256 + 16 = 784 bytes and not 64.
    device->GetCopyableFootprints(&textureDesc, 0, 1, 0, &footprint, nullptr, nullptr, &readbackSize);
    D3D12_HEAP_PROPERTIES readbackHeap = {};
    readbackHeap.Type = D3D12_HEAP_TYPE_READBACK;
    D3D12_RESOURCE_DESC bufferDesc = {};
    bufferDesc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    bufferDesc.Width = readbackSize;
    // A buffer is described as one row of bytes: every extent but the width is 1, the format stays
    // unknown and the layout is row-major.
    bufferDesc.Height = bufferDesc.DepthOrArraySize = bufferDesc.MipLevels = 1;
    bufferDesc.SampleDesc.Count = 1;
    bufferDesc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    ID3D12Resource* readback = nullptr;
    ASSERT_EQ(device->CreateCommittedResource(&readbackHeap, D3D12_HEAP_FLAG_NONE, &bufferDesc,
                                              D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_PPV_ARGS(&readback)),
              S_OK);

    // From here to Close the work is only recorded; nothing runs before ExecuteCommandLists.
    list->ClearRenderTargetView(rtv, kClearColor, 0, nullptr);
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = texture;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    // The state before must be the one the texture was created in, and the copy below may read it
    // only in the state after.
    barrier.Transition.StateBefore = D3D12_RESOURCE_STATE_RENDER_TARGET;
    barrier.Transition.StateAfter = D3D12_RESOURCE_STATE_COPY_SOURCE;
    list->ResourceBarrier(1, &barrier);
    D3D12_TEXTURE_COPY_LOCATION from = {}, to = {};
    // The subresource index is left at 0, the texture's only one.
    from.pResource = texture;
    from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    to.pResource = readback;
    to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    to.PlacedFootprint = footprint;
    list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    // Recording methods return nothing, so a mistake made while recording is first reported here.
    // A list must be closed before it is executed.
    ASSERT_EQ(list->Close(), S_OK);
    ID3D12CommandList* lists[] = {list};
    queue->ExecuteCommandLists(1, lists);

    ID3D12Fence* fence = nullptr;
    ASSERT_EQ(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence)), S_OK);
    // Signalled on the same queue after the list, so the fence reaches 1 only when the copy is
    // done.
    ASSERT_EQ(queue->Signal(fence, 1), S_OK);
    WaitFor(fence, 1);
    // Checked here as well, since a failed assertion inside WaitFor does not end this test.
    EXPECT_EQ(fence->GetCompletedValue(), 1u);

    void* mapped = nullptr;
    ASSERT_EQ(readback->Map(0, nullptr, &mapped), S_OK);
    for (UINT row = 0; row < kSize; ++row) {
        // Steps by the footprint's pitch; stepping by the 16 bytes of a row would read the padding
        // after the first row.
        const auto* pixels = reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(mapped) + footprint.Offset +
                                                               row * footprint.Footprint.RowPitch);
        EXPECT_THAT(std::vector(pixels, pixels + kSize), testing::Each(kClearPixel)) << "row " << row;
    }
    // An empty range says that the processor wrote nothing to the memory.
    D3D12_RANGE written = {0, 0};
    readback->Unmap(0, &written);

    // What was made from the device goes before it, and the adapter and factory go last.
    for (IUnknown* object : std::initializer_list<IUnknown*>{fence, readback, texture, heap, list, allocator, queue,
                                                             device, adapter, factory})
        object->Release();
}

TEST_P(Program, ClearsATextureWithDirect3D11AndReadsItBack) {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    D3D_FEATURE_LEVEL level{};
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    // A null adapter with the HARDWARE type selects the default one. The levels are tried in
    // order, so getting 11_1 means that the first was accepted.
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels,
                                ARRAYSIZE(levels), D3D11_SDK_VERSION, &device, &level, &context),
              S_OK);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_1);

    D3D11_TEXTURE2D_DESC desc = {};
    desc.Width = desc.Height = kSize;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    ID3D11Texture2D* texture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(texture, nullptr, &view), S_OK);
    ExpectPrivateDataKept(texture);

    // The description is reused: a staging texture allows no bind flags and needs read access to
    // be mapped, while size and format must stay equal for CopyResource.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Texture2D* staging = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, nullptr, &staging), S_OK);

    context->ClearRenderTargetView(view, kClearColor);
    context->CopyResource(staging, texture);
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    // Without the flag not to wait, Map returns once the copy has finished, so no fence is needed
    // as in the Direct3D 12 test.
    ASSERT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    for (UINT row = 0; row < kSize; ++row) {
        // The driver chooses the pitch, which may be larger than the 16 bytes of a row.
        const auto* pixels =
            reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(mapped.pData) + row * mapped.RowPitch);
        EXPECT_THAT(std::vector(pixels, pixels + kSize), testing::Each(kClearPixel)) << "row " << row;
    }
    context->Unmap(staging, 0);

    IDXGIDevice* dxgiDevice = nullptr;
    ASSERT_EQ(device->QueryInterface(IID_PPV_ARGS(&dxgiDevice)), S_OK);
    IDXGIAdapter* adapter = nullptr;
    // GetAdapter hands out a reference, which the loop below releases with the others.
    EXPECT_EQ(dxgiDevice->GetAdapter(&adapter), S_OK);

    for (IUnknown* object :
         std::initializer_list<IUnknown*>{adapter, dxgiDevice, staging, view, texture, context, device})
        object->Release();
}

// Without a host there are no windows.
using ProgramWithHost = Program;
// The alias names the same fixture but gives a second suite, which can be instantiated without the
// kind that has no host.
INSTANTIATE_TEST_SUITE_P(, ProgramWithHost, testing::Values(HostKind::EventsAndMonitors, HostKind::Full), HostName);

TEST_P(ProgramWithHost, PresentsWithDirect3D11IntoTheHostsWindow) {
    // Only a reference to the host's window, so the test does not destroy it.
    HostWindow& window = Host::Instance().windows.Create(kSize, kSize);

    DXGI_SWAP_CHAIN_DESC desc = {};
    // The flip model needs at least two buffers.
    desc.BufferCount = 2;
    desc.BufferDesc.Width = desc.BufferDesc.Height = kSize;
    desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.OutputWindow = window.Handle();
    desc.SampleDesc.Count = 1;
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    IDXGISwapChain* swapChain = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ASSERT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                            D3D11_SDK_VERSION, &desc, &swapChain, &device, nullptr, &context),
              S_OK);

    ID3D11Texture2D* backBuffer = nullptr;
    // In Direct3D 11, buffer 0 of a flip-model swap chain is the one to draw into.
    ASSERT_EQ(swapChain->GetBuffer(0, IID_PPV_ARGS(&backBuffer)), S_OK);
    ID3D11RenderTargetView* view = nullptr;
    ASSERT_EQ(device->CreateRenderTargetView(backBuffer, nullptr, &view), S_OK);
    context->ClearRenderTargetView(view, kClearColor);
    ASSERT_EQ(swapChain->Present(1, 0), S_OK);

    const std::vector<HostFrame> frames = window.WaitForFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    // Read from what reached the window and not from the back buffer, so the whole way of a
    // presented frame is covered. The bytes are those of kClearPixel in memory order.
    EXPECT_EQ(frames[0].Pixel(1, 1), (HostFrame::RGBA8{0xFF, 0x33, 0x00, 0xFF}));

    for (IUnknown* object : std::initializer_list<IUnknown*>{view, backBuffer, context, device, swapChain})
        object->Release();
}

} // namespace
