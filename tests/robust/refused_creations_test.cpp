// Creations that fail, for the GPU's refusal of memory or for their arguments: the program's variable comes back null
// with the error, and never keeps what it held before the call.

#include "d3d11/d3d11_fixture.h"
#include "d3d12/d3d12_fixture.h"
#include "host/host.h"

#include <d3d11_4.h>
#include <dxgi1_4.h>

#include <functional>

namespace {

// One creating call. It writes what it creates through the pointer it is given.
struct Creation {
    const char* name;
    std::function<HRESULT(void** made)> create;
};

// What the program's variable holds before the call.
void* Stale() {
    // The mark is a non-null address that no creation returns. It points at an int, so it may be
    // compared but never used as an object.
    static int stale;
    return &stale;
}

// Drops the reference that a creation gave. The mark is left out because Release on it would read
// an int as a COM object.
void Forget(void* made) {
    if (made && made != Stale())
        static_cast<IUnknown*>(made)->Release();
}

// Refuses the first allocation of the creation, then the second, and so on, until one creation needs fewer than the
// skipped ones. Gives how many of the refusals made the creation fail.
uint32_t RefuseEachAllocationOf(const Creation& creation) {
    constexpr uint32_t kEnoughAllocations = 200;
    uint32_t failed = 0;
    // If a creation makes three allocations, skips 0, 1 and 2 refuse the first, the second and the
    // third. Skip 3 leaves its refusal unused, so the creation succeeds and the loop returns, with
    // 3 if each refusal made it fail.
    for (uint32_t skip = 0; skip < kEnoughAllocations; ++skip) {
        SCOPED_TRACE(std::string(creation.name) + ", allocation " + std::to_string(skip) + " refused");
        // Marked anew in each round, so that a null after the call can only have been written by
        // that call.
        void* made = Stale();
        reference::FailNextAllocations(1, skip);
        const HRESULT result = creation.create(&made);
        // Read before ResetGpuControls, so that it tells what this creation left unused.
        const bool allRefusalsUsed = reference::AllocationsLeftToRefuse() == 0;
        reference::ResetGpuControls();
        if (FAILED(result)) {
            // A creation may also succeed although an allocation was refused. That round isn't
            // counted, and the loop goes on to the next allocation.
            ++failed;
            EXPECT_EQ(result, E_OUTOFMEMORY);
            EXPECT_EQ(made, nullptr) << "a failed creation left the program's variable as it was";
        }
        Forget(made);
        // A refusal left over means that the creation asked for at most `skip` allocations, so a
        // higher skip would reach none either.
        if (!allRefusalsUsed)
            return failed;
    }
    // Reached only when all 200 rounds used up their refusal.
    ADD_FAILURE() << creation.name << " allocates without end";
    return failed;
}

// At least one refusal has to make each creation fail. Without that demand, a creation whose
// allocations the refusals never reach would pass without testing anything.
void ExpectEachRefusedAllocationGivesNull(const std::vector<Creation>& creations) {
    for (const Creation& creation : creations)
        EXPECT_GT(RefuseEachAllocationOf(creation), 0u) << creation.name << " was refused nothing";
}

// No refusal is armed here, so the arguments alone must bring about the exact error that the table
// gives.
void ExpectEachFailsWithNull(const std::vector<std::pair<Creation, HRESULT>>& creations) {
    for (const auto& [creation, failure] : creations) {
        void* made = Stale();
        EXPECT_EQ(creation.create(&made), failure) << creation.name;
        EXPECT_EQ(made, nullptr) << creation.name << " left the program's variable as it was";
        Forget(made);
    }
}

// The flip model takes at least two buffers and no multisampling. Other values would make the
// creation fail for its arguments, not for the refused memory.
DXGI_SWAP_CHAIN_DESC1 SwapChainDesc() {
    return {.Width = 8,
            .Height = 8,
            .Format = DXGI_FORMAT_R8G8B8A8_UNORM,
            .SampleDesc = {1, 0},
            .BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT,
            .BufferCount = 2,
            .SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD};
}

// The description of the older creation, which names its window.
DXGI_SWAP_CHAIN_DESC LegacySwapChainDesc(HWND window) {
    return {.BufferDesc = {8, 8, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM},
            .SampleDesc = {1, 0},
            .BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT,
            .BufferCount = 2,
            .OutputWindow = window,
            .Windowed = TRUE,
            .SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD};
}

// Holds the factory and the 8 by 8 window that the swap chain creations share. The window comes
// from the host and is held by reference only.
class RefusedCreations : public D3D12Test {
protected:
    void SetUp() override { ASSERT_OK(CreateDXGIFactory2(0, IID_PPV_ARGS(m_factory.Put()))); }

    // The lambda copies `desc`, though it is passed by reference, so a temporary description may
    // be given. `device` is copied as a bare pointer, and `this` is captured for the factory and
    // the window, so the device and the fixture must outlive the Creation.
    Creation SwapChainOf(IUnknown* device, const DXGI_SWAP_CHAIN_DESC1& desc) {
        return {"CreateSwapChainForHwnd", [=, this](void** made) {
                    return m_factory->CreateSwapChainForHwnd(device, m_window.Handle(), &desc, nullptr, nullptr,
                                                             reinterpret_cast<IDXGISwapChain1**>(made));
                }};
    }

    AppRef<IDXGIFactory4> m_factory;
    HostWindow& m_window = Host::Instance().windows.Create(8, 8);
};
INSTANTIATE_D3D12_TEST_SUITE(RefusedCreations);

TEST_P(RefusedCreations, ARefusedAllocationGivesNull) {
    ID3D12Device14* device = Device();
    ExpectEachRefusedAllocationGivesNull({
        {"CreateCommittedResource",
         [=](void** made) {
             const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT};
             const D3D12_RESOURCE_DESC desc = BufferDesc(4096);
             return device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON,
                                                    nullptr, __uuidof(ID3D12Resource), made);
         }},
        {"CreateHeap",
         [=](void** made) {
             const D3D12_HEAP_DESC desc{1 << 16, {D3D12_HEAP_TYPE_DEFAULT}};
             return device->CreateHeap(&desc, __uuidof(ID3D12Heap), made);
         }},
        {"CreateDescriptorHeap",
         [=](void** made) {
             const D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 16,
                                                   D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE};
             return device->CreateDescriptorHeap(&desc, __uuidof(ID3D12DescriptorHeap), made);
         }},
        SwapChainOf(Queue(), SwapChainDesc()),
    });
    // Refused memory isn't a misuse by the program, so the rounds above may leave no report.
    EXPECT_THAT(TakeReportKinds(), testing::IsEmpty());
}

TEST_P(RefusedCreations, ARefusedDescriptionGivesNull) {
    ID3D12Device14* device = Device();
    DXGI_SWAP_CHAIN_DESC1 tooManyBuffers = SwapChainDesc();
    // The limit is 16, so this asks for 17, the smallest count above it.
    tooManyBuffers.BufferCount = DXGI_MAX_SWAP_CHAIN_BUFFERS + 1;
    // A Direct3D 12 swap chain is created on a command queue. Two rows hand over the device
    // instead, one for each creating call, and expect E_FAIL. The rows that lack a window or a
    // description pass the queue, so that only the missing argument can be at fault.
    ExpectEachFailsWithNull({
        {{"CreateCommandList1",
          [=](void** made) {
              return device->CreateCommandList1(0, D3D12_COMMAND_LIST_TYPE_VIDEO_DECODE, D3D12_COMMAND_LIST_FLAG_NONE,
                                                __uuidof(ID3D12GraphicsCommandList), made);
          }},
         E_NOTIMPL},
        {SwapChainOf(Queue(), tooManyBuffers), DXGI_ERROR_INVALID_CALL},
        {SwapChainOf(device, SwapChainDesc()), E_FAIL},
        {{"CreateSwapChainForHwnd without a window",
          [=, this](void** made) {
              const DXGI_SWAP_CHAIN_DESC1 desc = SwapChainDesc();
              return m_factory->CreateSwapChainForHwnd(Queue(), nullptr, &desc, nullptr, nullptr,
                                                       reinterpret_cast<IDXGISwapChain1**>(made));
          }},
         E_NOTIMPL},
        {{"CreateSwapChain",
          [=, this](void** made) {
              // Not const, because CreateSwapChain takes a pointer to a mutable description.
              DXGI_SWAP_CHAIN_DESC desc = LegacySwapChainDesc(m_window.Handle());
              return m_factory->CreateSwapChain(device, &desc, reinterpret_cast<IDXGISwapChain**>(made));
          }},
         E_FAIL},
        {{"CreateSwapChain without a description",
          [=, this](void** made) {
              return m_factory->CreateSwapChain(Queue(), nullptr, reinterpret_cast<IDXGISwapChain**>(made));
          }},
         E_FAIL},
    });
}

class RefusedCreations11 : public D3D11Test {
protected:
    void SetUp() override { ASSERT_OK(CreateDXGIFactory2(0, IID_PPV_ARGS(m_factory.Put()))); }

    AppRef<IDXGIFactory2> m_factory;
    HostWindow& m_window = Host::Instance().windows.Create(8, 8);
};
INSTANTIATE_D3D11_TEST_SUITE(RefusedCreations11);

// D3D11CreateDevice gives the device through `made` and the immediate context beside it; both are null after a failure.
HRESULT CreateDevice11(D3D_DRIVER_TYPE driverType, void** made) {
    // A second output, marked like the first. Creation passes on only one pointer, so the context
    // has to be checked here.
    ID3D11DeviceContext* context = reinterpret_cast<ID3D11DeviceContext*>(Stale());
    const HRESULT result = D3D11CreateDevice(nullptr, driverType, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                             reinterpret_cast<ID3D11Device**>(made), nullptr, &context);
    if (FAILED(result)) {
        EXPECT_EQ(context, nullptr) << "a failed D3D11CreateDevice left the context as it was";
    }
    // Releases the context of a successful creation, which the caller never sees. The device stays
    // in `made` for the caller's own Forget.
    Forget(context);
    return result;
}

TEST_P(RefusedCreations11, ARefusedAllocationGivesNull) {
    ID3D11Device5* device = Device();
    ExpectEachRefusedAllocationGivesNull({
        {"CreateBuffer",
         [=](void** made) {
             const D3D11_BUFFER_DESC desc = BufferDesc11(4096, D3D11_BIND_UNORDERED_ACCESS, 4);
             return device->CreateBuffer(&desc, nullptr, reinterpret_cast<ID3D11Buffer**>(made));
         }},
        {"CreateTexture2D",
         [=](void** made) {
             const D3D11_TEXTURE2D_DESC desc =
                 Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 16, 16, D3D11_BIND_SHADER_RESOURCE);
             return device->CreateTexture2D(&desc, nullptr, reinterpret_cast<ID3D11Texture2D**>(made));
         }},
        {"CreateSwapChainForHwnd",
         [=, this](void** made) {
             const DXGI_SWAP_CHAIN_DESC1 desc = SwapChainDesc();
             // A success drops two references, one here and the other in Forget after `create`
             // returns, so the pointer in `*made` must outlast this Release.
             const HRESULT result = m_factory->CreateSwapChainForHwnd(
                 device, m_window.Handle(), &desc, nullptr, nullptr, reinterpret_cast<IDXGISwapChain1**>(made));
             // The reference that a Direct3D 11 swap chain keeps of its creation, which the library never drops.
             if (SUCCEEDED(result))
                 static_cast<IUnknown*>(*made)->Release();
             return result;
         }},
        {"D3D11CreateDevice", [](void** made) { return CreateDevice11(D3D_DRIVER_TYPE_HARDWARE, made); }},
    });
    EXPECT_THAT(TakeReportKinds(), testing::IsEmpty());
}

TEST_P(RefusedCreations11, ARefusedDescriptionGivesNull) {
    ExpectEachFailsWithNull({
        {{"D3D11CreateDevice", [](void** made) { return CreateDevice11(D3D_DRIVER_TYPE_REFERENCE, made); }},
         E_INVALIDARG},
        {{"D3D11CreateDeviceAndSwapChain",
          [this](void** made) {
              const DXGI_SWAP_CHAIN_DESC desc = LegacySwapChainDesc(m_window.Handle());
              return D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_REFERENCE, nullptr, 0, nullptr, 0,
                                                   D3D11_SDK_VERSION, &desc, reinterpret_cast<IDXGISwapChain**>(made),
                                                   nullptr, nullptr, nullptr);
          }},
         E_INVALIDARG},
    });
}

// Only a failure clears: a call that succeeds without a place for the device makes none, and leaves the places of the
// context and the swap chain as the program gave them.
TEST_P(RefusedCreations11, ACallWithoutADeviceLeavesTheOtherPlacesAlone) {
    auto* context = reinterpret_cast<ID3D11DeviceContext*>(Stale());
    // Starts at zero, so the check below proves that the call wrote the level although it made no
    // device.
    D3D_FEATURE_LEVEL level{};
    // Compared with S_OK exactly: another success code, such as S_FALSE, would fail here too.
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, nullptr,
                                &level, &context),
              S_OK);
    // No list of levels was passed, so the highest of the default list is expected.
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
    EXPECT_EQ(context, Stale());

    auto* swapChain = reinterpret_cast<IDXGISwapChain*>(Stale());
    const DXGI_SWAP_CHAIN_DESC desc = LegacySwapChainDesc(m_window.Handle());
    EXPECT_EQ(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                            D3D11_SDK_VERSION, &desc, &swapChain, nullptr, nullptr, &context),
              S_OK);
    EXPECT_EQ(swapChain, Stale());
    EXPECT_EQ(context, Stale());
}

} // namespace
