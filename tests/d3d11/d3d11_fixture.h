#pragma once

// The base of the Direct3D 11 tests. A scenario is written once, as a TEST_P of a suite made with D3D11_TEST_SUITE, and
// runs through both call roads.
//
// The device is made on first use, so a test may begin by choosing a profile or an executable name. A helper that
// cannot do its job ends the test.

#include "boundary/ref.h"
#include "support/gpu_fixture.h"

#include <d3d11_4.h>

#include <gmock/gmock.h>

#include <cstring>
#include <functional>

#define EXPECT_OK(call) EXPECT_EQ((call), S_OK)
#define ASSERT_OK(call) ASSERT_EQ((call), S_OK)

struct D3D11Variant {
    bool unpacked = false; // call through the unpack tables
};
void PrintTo(const D3D11Variant&, std::ostream*);

constexpr D3D11_BUFFER_DESC BufferDesc11(UINT size, UINT bindFlags = 0, UINT structureStride = 0) {
    return {size,
            D3D11_USAGE_DEFAULT,
            bindFlags,
            0,
            structureStride ? UINT(D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) : 0u,
            structureStride};
}

constexpr D3D11_BUFFER_DESC DynamicBufferDesc11(UINT size, UINT bindFlags = 0) {
    return {size, D3D11_USAGE_DYNAMIC, bindFlags, D3D11_CPU_ACCESS_WRITE};
}

constexpr D3D11_TEXTURE2D_DESC Texture2DDesc11(DXGI_FORMAT format, UINT width, UINT height, UINT bindFlags = 0,
                                               UINT mips = 1, UINT arraySize = 1, UINT samples = 1) {
    return {width, height, mips, arraySize, format, {samples, 0}, D3D11_USAGE_DEFAULT, bindFlags};
}

constexpr D3D11_TEXTURE3D_DESC Texture3DDesc11(DXGI_FORMAT format, UINT width, UINT height, UINT depth,
                                               UINT bindFlags = 0, UINT mips = 1) {
    return {width, height, depth, mips, format, D3D11_USAGE_DEFAULT, bindFlags};
}

// The same resource, for the CPU to read and write.
template <class Desc>
constexpr Desc Staging(Desc desc) {
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = desc.MiscFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE;
    return desc;
}

// A Map with D3D11_MAP_FLAG_DO_NOT_WAIT of what the GPU is still busy with. One that waits for the GPU in place of
// answering fails the test within seconds, not by the test's time limit: `letTheGpuGo` then lets the GPU on, so that
// the Map returns.
HRESULT MapWithoutWaiting(ID3D11DeviceContext*, ID3D11Resource*, D3D11_MAP, D3D11_MAPPED_SUBRESOURCE*,
                          const std::function<void()>& letTheGpuGo);

// For a TEST_F that the road makes no difference to.
class HostWindow;

class D3D11Fixture : public GpuFixture {
public:
    ID3D11Device5* Device();
    ID3D11DeviceContext4* Context(); // the immediate one

    // Submits what has been recorded and waits for it.
    void WaitForIdle();

    // Makes the object that a creating method gives, whose last argument is left out here:
    //     auto state = Create<ID3D11BlendState>(&ID3D11Device::CreateBlendState, &desc);
    template <class Interface, class Method, class... Args>
    AppRef<Interface> Create(Method method, Args... args) {
        AppRef<Interface> object;
        Require((Device()->*method)(args..., object.Put()), testing::internal::GetTypeName<Interface>());
        return object;
    }

    AppRef<ID3D11Buffer> CreateBuffer(const D3D11_BUFFER_DESC&, const void* initialData = nullptr);
    AppRef<ID3D11Texture2D> CreateTexture(const D3D11_TEXTURE2D_DESC&, const D3D11_SUBRESOURCE_DATA* = nullptr);
    AppRef<ID3D11Texture3D> CreateTexture(const D3D11_TEXTURE3D_DESC&, const D3D11_SUBRESOURCE_DATA* = nullptr);

    AppRef<ID3D11ShaderResourceView> CreateSRV(ID3D11Resource*, const D3D11_SHADER_RESOURCE_VIEW_DESC* = nullptr);
    AppRef<ID3D11UnorderedAccessView> CreateUAV(ID3D11Resource*, const D3D11_UNORDERED_ACCESS_VIEW_DESC* = nullptr);
    AppRef<ID3D11RenderTargetView> CreateRTV(ID3D11Resource*, const D3D11_RENDER_TARGET_VIEW_DESC* = nullptr);
    AppRef<ID3D11DepthStencilView> CreateDSV(ID3D11Resource*, const D3D11_DEPTH_STENCIL_VIEW_DESC* = nullptr);

    // CreateShader(&ID3D11Device::CreatePixelShader, shaders::kTexturePS.DXBC())
    template <class Interface, class Bytes>
    AppRef<Interface> CreateShader(HRESULT (STDMETHODCALLTYPE ID3D11Device::*method)(const void*, SIZE_T,
                                                                                     ID3D11ClassLinkage*, Interface**),
                                   const Bytes& bytecode) {
        return Create<Interface>(method, bytecode.data(), bytecode.size(), nullptr);
    }

    AppRef<ID3D11Query> CreateQuery(D3D11_QUERY);
    AppRef<ID3D11Fence> CreateFence(UINT64 initialValue = 0);
    AppRef<ID3D11DeviceContext4> CreateDeferredContext();

    // Copies the resource to a staging one and maps that. The rows of a texture's subresource come one after another,
    // without padding.
    template <class Element = uint32_t>
    std::vector<Element> ReadBack(ID3D11Resource* resource, UINT subresource = 0) {
        return ValuesOf<Element>(ReadBackBytes(resource, subresource));
    }

protected:
    explicit D3D11Fixture(D3D11Variant = {});
    ~D3D11Fixture() override;

    // What D3D11CreateDevice needs beforehand, for a test that calls it itself.
    void PrepareProcess();

    // Makes the device that such a test has created the fixture's.
    void UseDevice(ID3D11Device*);

    // Makes the fixture's device with a swap chain of two RGBA8 buffers of the window's size that present into it,
    // after PrepareProcess, as a program that makes both at once does.
    AppRef<IDXGISwapChain> CreateDeviceAndSwapChain(HostWindow&);

private:
    static void Require(HRESULT, const std::string& what);

    std::vector<std::byte> ReadBackBytes(ID3D11Resource*, UINT subresource);

    const D3D11Variant m_variant;
    AppRef<ID3D11Device5> m_device;
    AppRef<ID3D11DeviceContext4> m_context;
};

class D3D11Test : public testing::WithParamInterface<D3D11Variant>, public D3D11Fixture {
protected:
    D3D11Test() : D3D11Fixture(GetParam()) {}
};

// For a suite with a fixture of its own, derived from D3D11Test.
#define INSTANTIATE_D3D11_TEST_SUITE(Suite)                                                                            \
    INSTANTIATE_TEST_SUITE_P(, Suite, testing::Values(D3D11Variant{false}, D3D11Variant{true}),                        \
                             testing::PrintToStringParamName())

#define D3D11_TEST_SUITE(Suite)                                                                                        \
    using Suite = D3D11Test;                                                                                           \
    INSTANTIATE_D3D11_TEST_SUITE(Suite)
