/*
 * Sets up Direct3D 11 for a test and reads its results back. The device is made the first time
 * Device or Context is called, or handed over through UseDevice, and both roads fill the same
 * device and context members that the helpers then use. Process setup, with its optional routing
 * through the unpack tables, has to come before device creation. The creation helpers end in
 * Require, which turns an unexpected result into an exception. Reading back copies the resource
 * into a staging twin, maps it, and strips the padding between rows.
 */
#include "d3d11/d3d11_fixture.h"

#include "boundary/arithmetic.h"
#include "boundary/tables/d3d11/interfaces.h"
#include "core/format_table.h"
#include "host/host.h"
#include "support/call_roads.h"

#include <future>
#include <thread>

// clang-format off
#define D3D11_CLASSES(X) \
    X(D3D11Device, ID3D11Device5) \
    X(D3D11Multithread, ID3D11Multithread) \
    X(D3D11DeviceContext, ID3D11DeviceContext4) \
    X(D3D11DeferredDeviceContext, ID3D11DeviceContext4) \
    X(D3D11CommandList, ID3D11CommandList) \
    X(D3DUserDefinedAnnotation, ID3DUserDefinedAnnotation) \
    X(D3D11Buffer, ID3D11Buffer) \
    X(D3D11Texture1D, ID3D11Texture1D) \
    X(D3D11Texture2D, ID3D11Texture2D1) \
    X(D3D11Texture3D, ID3D11Texture3D1) \
    X(D3D11ShaderResourceView, ID3D11ShaderResourceView) \
    X(D3D11UnorderedAccessView, ID3D11UnorderedAccessView) \
    X(D3D11RenderTargetView, ID3D11RenderTargetView) \
    X(D3D11DepthStencilView, ID3D11DepthStencilView) \
    X(D3D11BlendState, ID3D11BlendState1) \
    X(D3D11RasterizerState, ID3D11RasterizerState2) \
    X(D3D11DepthStencilState, ID3D11DepthStencilState) \
    X(D3D11SamplerState, ID3D11SamplerState) \
    X(D3D11InputLayout, ID3D11InputLayout) \
    X(D3D11Shader, ID3D11VertexShader) \
    X(D3D11ClassLinkage, ID3D11ClassLinkage) \
    X(D3D11Query, ID3D11Query1) \
    X(D3D11Fence, ID3D11Fence)

// The class list passes pairs, so both macros take two parameters, though a declaration needs the
// class alone. DECLARE expands at namespace scope and ROUTE inside a function body.
#define DECLARE(Class, Interface) DECLARE_TABLE_EXPORTS(Class);
#define ROUTE(Class, Interface) ROUTE_THROUGH_UNPACK_TABLE(Class, Interface);

D3D11_CLASSES(DECLARE)

static void RouteThroughUnpackTables() {
    D3D11_CLASSES(ROUTE)
}
// clang-format on

namespace {

// A staging resource like another, and the size of its first subresource.
struct StagingCopy {
    // Owned here, so the twin lives as long as the struct, which ReadBackBytes keeps until after
    // Unmap.
    AppRef<ID3D11Resource> resource;
    DXGI_FORMAT format;
    // In texels of the top mip level, or in bytes for a buffer. A dimension that the resource
    // lacks is 1, so the read loops need no special cases. The mip count turns a subresource index
    // into a mip level.
    UINT width, height, depth, mips;
};

// Keeps size, format, mip count and array size, which CopyResource needs to match, and replaces
// usage and flags through Staging.
template <class Desc, class Interface>
Desc DescOf(const AppRef<Interface>& resource) {
    Desc desc;
    resource->GetDesc(&desc);
    return Staging(desc);
}

// Finds the resource's kind by querying for one interface after another; a null answer moves on to
// the next.
StagingCopy MakeStagingCopy(D3D11Fixture& test, ID3D11Resource* resource) {
    if (const auto buffer = QueryAs<ID3D11Buffer>(resource)) {
        const auto desc = DescOf<D3D11_BUFFER_DESC>(buffer);
        // R8_UINT has one byte per texel, so a buffer of 256 bytes reads back as a single row of
        // 256 texels.
        return {test.CreateBuffer(desc), DXGI_FORMAT_R8_UINT, desc.ByteWidth, 1, 1, 1};
    }
    if (const auto texture = QueryAs<ID3D11Texture1D>(resource)) {
        const auto desc = DescOf<D3D11_TEXTURE1D_DESC>(texture);
        return {test.Create<ID3D11Texture1D>(&ID3D11Device::CreateTexture1D, &desc, nullptr),
                desc.Format,
                desc.Width,
                1,
                1,
                desc.MipLevels};
    }
    if (const auto texture = QueryAs<ID3D11Texture2D>(resource)) {
        const auto desc = DescOf<D3D11_TEXTURE2D_DESC>(texture);
        return {test.CreateTexture(desc), desc.Format, desc.Width, desc.Height, 1, desc.MipLevels};
    }
    // What was none of the three kinds above is taken for a 3D texture without a further check, so
    // the resource must be one of these four kinds.
    const auto desc = DescOf<D3D11_TEXTURE3D_DESC>(QueryAs<ID3D11Texture3D>(resource));
    return {test.CreateTexture(desc), desc.Format, desc.Width, desc.Height, desc.Depth, desc.MipLevels};
}

} // namespace

void PrintTo(const D3D11Variant& variant, std::ostream* out) {
    *out << (variant.unpacked ? "Unpacked" : "Direct");
}

D3D11Fixture::D3D11Fixture(D3D11Variant variant) : m_variant(variant) {}

// What is still only recorded is validated too.
D3D11Fixture::~D3D11Fixture() {
    // Without a context there is nothing to wait for, and WaitForIdle would make a device through
    // Context() just to wait on it. A test that has already failed skips the wait.
    if (m_context && !HasFailure())
        WaitForIdle();
}

// Compares with S_OK and not with FAILED, so a success code such as S_FALSE throws too.
void D3D11Fixture::Require(HRESULT result, const std::string& what) {
    if (result != S_OK)
        throw std::runtime_error((testing::Message() << what << " failed with 0x" << std::hex << result).GetString());
}

void D3D11Fixture::PrepareProcess() {
    Host::Install();
    if (m_variant.unpacked)
        RouteThroughUnpackTables();
}

// Sets device and context together; Context() relies on one never being set without the other. The
// context must be this device's immediate one, which is why it is fetched from the device and not
// passed in.
void D3D11Fixture::UseDevice(ID3D11Device* device) {
    AppRef<ID3D11DeviceContext> context;
    device->GetImmediateContext(context.Put());
    m_device = QueryAs<ID3D11Device5>(device);
    m_context = QueryAs<ID3D11DeviceContext4>(context.Get());
}

AppRef<IDXGISwapChain> D3D11Fixture::CreateDeviceAndSwapChain(HostWindow& window) {
    const auto [width, height] = window.ClientSize();
    // A flip-model swap chain needs at least two buffers and a sample count of one, so these
    // values cannot be lowered or raised independently of SwapEffect.
    const DXGI_SWAP_CHAIN_DESC desc{.BufferDesc = {width, height, {}, DXGI_FORMAT_R8G8B8A8_UNORM},
                                    .SampleDesc = {1, 0},
                                    .BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT,
                                    .BufferCount = 2,
                                    .OutputWindow = window.Handle(),
                                    .Windowed = TRUE,
                                    .SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD};
    AppRef<IDXGISwapChain> swapChain;
    AppRef<ID3D11Device> device;
    Require(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                          &desc, swapChain.Put(), device.Put(), nullptr, nullptr),
            "D3D11CreateDeviceAndSwapChain");
    // From here on Device() finds this device and makes no second one.
    UseDevice(device.Get());
    return swapChain;
}

ID3D11Device5* D3D11Fixture::Device() {
    if (!m_device) {
        // Must precede the creation call, so that the device is made with the host installed and
        // the chosen road in place.
        PrepareProcess();
        AppRef<ID3D11Device> device;
        Require(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                  device.Put(), nullptr, nullptr),
                "D3D11CreateDevice");
        UseDevice(device.Get());
    }
    return m_device.Get();
}

ID3D11DeviceContext4* D3D11Fixture::Context() {
    // Called for its effect: it fills m_context if no device exists yet.
    Device();
    return m_context.Get();
}

// An event query is signalled once the GPU has finished what came before its End.
void D3D11Fixture::WaitForIdle() {
    const AppRef<ID3D11Query> event = CreateQuery(D3D11_QUERY_EVENT);
    Context()->End(event.Get());
    // With flags of 0, GetData may flush the context, so work that is still only recorded gets
    // submitted; with D3D11_ASYNC_GETDATA_DONOTFLUSH this loop might never end. Just S_FALSE keeps
    // it going, so an error code ends it as well.
    while (Context()->GetData(event.Get(), nullptr, 0, 0) == S_FALSE)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

AppRef<ID3D11Buffer> D3D11Fixture::CreateBuffer(const D3D11_BUFFER_DESC& desc, const void* initialData) {
    // Sets pSysMem alone, as the pitches have no meaning for a buffer. Without initial data the
    // call gets a null pointer, not a structure whose pSysMem is null.
    const D3D11_SUBRESOURCE_DATA data{initialData};
    return Create<ID3D11Buffer>(&ID3D11Device::CreateBuffer, &desc, initialData ? &data : nullptr);
}

AppRef<ID3D11Texture2D> D3D11Fixture::CreateTexture(const D3D11_TEXTURE2D_DESC& desc,
                                                    const D3D11_SUBRESOURCE_DATA* data) {
    return Create<ID3D11Texture2D>(&ID3D11Device::CreateTexture2D, &desc, data);
}

AppRef<ID3D11Texture3D> D3D11Fixture::CreateTexture(const D3D11_TEXTURE3D_DESC& desc,
                                                    const D3D11_SUBRESOURCE_DATA* data) {
    return Create<ID3D11Texture3D>(&ID3D11Device::CreateTexture3D, &desc, data);
}

// For this and the other view helpers, a null description leaves Direct3D to derive the view from
// the resource's own format and dimensions.
AppRef<ID3D11ShaderResourceView> D3D11Fixture::CreateSRV(ID3D11Resource* resource,
                                                         const D3D11_SHADER_RESOURCE_VIEW_DESC* desc) {
    return Create<ID3D11ShaderResourceView>(&ID3D11Device::CreateShaderResourceView, resource, desc);
}

AppRef<ID3D11UnorderedAccessView> D3D11Fixture::CreateUAV(ID3D11Resource* resource,
                                                          const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc) {
    return Create<ID3D11UnorderedAccessView>(&ID3D11Device::CreateUnorderedAccessView, resource, desc);
}

AppRef<ID3D11RenderTargetView> D3D11Fixture::CreateRTV(ID3D11Resource* resource,
                                                       const D3D11_RENDER_TARGET_VIEW_DESC* desc) {
    return Create<ID3D11RenderTargetView>(&ID3D11Device::CreateRenderTargetView, resource, desc);
}

AppRef<ID3D11DepthStencilView> D3D11Fixture::CreateDSV(ID3D11Resource* resource,
                                                       const D3D11_DEPTH_STENCIL_VIEW_DESC* desc) {
    return Create<ID3D11DepthStencilView>(&ID3D11Device::CreateDepthStencilView, resource, desc);
}

AppRef<ID3D11Query> D3D11Fixture::CreateQuery(D3D11_QUERY type) {
    const D3D11_QUERY_DESC desc{type};
    return Create<ID3D11Query>(&ID3D11Device::CreateQuery, &desc);
}

AppRef<ID3D11Fence> D3D11Fixture::CreateFence(UINT64 initialValue) {
    AppRef<ID3D11Fence> fence;
    // Does not go through Create, which appends one typed out-pointer; CreateFence takes an
    // interface ID and a void pointer instead.
    Require(Device()->CreateFence(initialValue, D3D11_FENCE_FLAG_NONE, IID_PPV_ARGS(fence.Put())), "CreateFence");
    return fence;
}

AppRef<ID3D11DeviceContext4> D3D11Fixture::CreateDeferredContext() {
    // The creating method gives the base interface, so the newer one is queried from it. The
    // temporary reference lives until the end of the statement, long enough for the query.
    return QueryAs<ID3D11DeviceContext4>(Create<ID3D11DeviceContext>(&ID3D11Device::CreateDeferredContext, 0u).Get());
}

std::vector<std::byte> D3D11Fixture::ReadBackBytes(ID3D11Resource* resource, UINT subresource) {
    const StagingCopy copy = MakeStagingCopy(*this, resource);
    // Copies the whole resource, so the same subresource index is valid in the twin. A staging
    // texture cannot be multisampled, so such a target has to be resolved before it is read back.
    Context()->CopyResource(copy.resource.Get(), resource);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Without the do-not-wait flag, Map blocks until the copy is done, so no WaitForIdle is needed
    // here.
    Require(Context()->Map(copy.resource.Get(), subresource, D3D11_MAP_READ, 0, &mapped), "Map");

    const DXGIInfo& format = dxgi_info[copy.format];
    // The remainder binds tighter than the shift and gives the mip level. With 3 mips, subresource
    // 4 is level 1 of the second array slice, so a width of 16 becomes 8. The lower bound of 1
    // keeps small levels from vanishing.
    const auto atLevel = [&](UINT size) { return std::max(size >> subresource % copy.mips, 1u); };
    const UINT blockWidth = format.IsCompressed() ? format.blockWidth : 1;
    const UINT blockHeight = format.IsCompressed() ? format.blockHeight : 1;
    // Compressed formats are counted in blocks, rounded up: a width of 10 with blocks of 4 gives 3
    // blocks, and a level one texel wide still takes a whole block.
    const UINT rowBytes = DivideRoundingUp(atLevel(copy.width), blockWidth) * format.BytesPerElement();
    std::vector<std::byte> bytes;
    for (UINT z = 0; z < atLevel(copy.depth); ++z) {
        for (UINT y = 0; y < DivideRoundingUp(atLevel(copy.height), blockHeight); ++y) {
            // Steps by the mapped pitches, which may exceed the row's size, but copies just
            // rowBytes, so the result is packed.
            const auto* row = static_cast<const std::byte*>(mapped.pData) + z * mapped.DepthPitch + y * mapped.RowPitch;
            bytes.insert(bytes.end(), row, row + rowBytes);
        }
    }
    Context()->Unmap(copy.resource.Get(), subresource);
    return bytes;
}

HRESULT MapWithoutWaiting(ID3D11DeviceContext* context, ID3D11Resource* resource, D3D11_MAP type,
                          D3D11_MAPPED_SUBRESOURCE* mapped, const std::function<void()>& letTheGpuGo) {
    // Map runs on its own thread so that this one can time it. The lambda captures by reference,
    // which holds because get() below waits for the thread before this function returns.
    std::future<HRESULT> answer = std::async(
        std::launch::async, [&] { return context->Map(resource, 0, type, D3D11_MAP_FLAG_DO_NOT_WAIT, mapped); });
    if (answer.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
        ADD_FAILURE() << "Map waited for the GPU though it was told not to";
        // Runs while Map is still blocked on the other thread. Without it, get() would block for
        // as long as the GPU is held.
        letTheGpuGo();
    }
    return answer.get();
}
