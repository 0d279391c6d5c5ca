#include "d3d11/d3d11_fixture.h"

#include "support/process.h"
#include "support/shaders.h"

#include <dxgi1_6.h>
#include <gmock/gmock.h>

#include <functional>
#include <thread>

namespace {

D3D11_TEST_SUITE(Objects);

struct Refusal {
    const char* what;
    HRESULT expected;
    std::function<HRESULT(ID3D11Device5*, IUnknown**)> call; // which puts what it made, if anything, into the pointer
};

template <class Interface>
Interface** Into(IUnknown** out) {
    return reinterpret_cast<Interface**>(out);
}

// Each input is refused with the code that Direct3D gives, makes nothing and leaves the output null.
TEST_P(Objects, RefusedInputsMakeNothing) {
    Device();
    const auto buffer = CreateBuffer(BufferDesc11(64, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS));
    const auto array = CreateTexture(
        Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 1, 3));
    const auto video = CreateTexture(Texture2DDesc11(DXGI_FORMAT_NV12, 4, 4, D3D11_BIND_SHADER_RESOURCE));
    const auto vs = shaders::kPositionVS.DXBC();

    static const D3D11_SUBRESOURCE_DATA kNoMemory{};
    static const D3D11_SO_DECLARATION_ENTRY kPosition{0, "SV_Position", 0, 0, 4, 0};
    static const std::vector<D3D11_SO_DECLARATION_ENTRY> kTooManyEntries(32, kPosition);
    static const UINT kFiveStrides[] = {16, 16, 16, 16, 16};
    static const std::vector<D3D11_INPUT_ELEMENT_DESC> kElements(
        33, {"POSITION", 0, DXGI_FORMAT_R32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT});
    static const D3D11_INPUT_ELEMENT_DESC kUnnamed{nullptr, 0, DXGI_FORMAT_R32_FLOAT};

    const auto texture2D = [](UINT arraySize, DXGI_FORMAT format = DXGI_FORMAT_R8_UNORM) {
        return Texture2DDesc11(format, 4, 4, 0, 1, arraySize);
    };
    const auto refusedByGPU = [](auto call) {
        return [call](ID3D11Device5* device, IUnknown** out) {
            reference::FailNextAllocations(100);
            const HRESULT result = call(device, out);
            reference::ResetGpuControls();
            return result;
        };
    };
    const auto srv = [](ID3D11Resource* resource, D3D11_SHADER_RESOURCE_VIEW_DESC desc) {
        return [=](ID3D11Device5* device, IUnknown** out) {
            return device->CreateShaderResourceView(resource, &desc, Into<ID3D11ShaderResourceView>(out));
        };
    };
    const Refusal refusals[] = {
        {"2D with 65537 slices", E_INVALIDARG,
         [&](auto* device, auto** out) {
             const auto desc = texture2D(65537);
             return device->CreateTexture2D(&desc, nullptr, Into<ID3D11Texture2D>(out));
         }},
        {"3D 65537 deep", E_INVALIDARG,
         [&](auto* device, auto** out) {
             const auto desc = Texture3DDesc11(DXGI_FORMAT_R8_UNORM, 1, 1, 65537);
             return device->CreateTexture3D(&desc, nullptr, Into<ID3D11Texture3D>(out));
         }},
        {"texture with null pSysMem", E_INVALIDARG,
         [&](auto* device, auto** out) {
             const auto desc = texture2D(1);
             return device->CreateTexture2D(&desc, &kNoMemory, Into<ID3D11Texture2D>(out));
         }},
        {"buffer with null pSysMem", E_INVALIDARG,
         [&](auto* device, auto** out) {
             const auto desc = BufferDesc11(16);
             return device->CreateBuffer(&desc, &kNoMemory, Into<ID3D11Buffer>(out));
         }},
        {"texture without a GPU format", E_INVALIDARG,
         [&](auto* device, auto** out) {
             const auto desc = texture2D(1, DXGI_FORMAT_R1_UNORM);
             return device->CreateTexture2D(&desc, nullptr, Into<ID3D11Texture2D>(out));
         }},
        {"texture that the GPU refuses", E_OUTOFMEMORY, refusedByGPU([&](auto* device, auto** out) {
             const auto desc = texture2D(1);
             return device->CreateTexture2D(&desc, nullptr, Into<ID3D11Texture2D>(out));
         })},
        {"buffer that the GPU refuses", E_OUTOFMEMORY, refusedByGPU([&](auto* device, auto** out) {
             const auto desc = BufferDesc11(256);
             return device->CreateBuffer(&desc, nullptr, Into<ID3D11Buffer>(out));
         })},
        {"view of no resource", E_INVALIDARG,
         [](auto* device, auto** out) {
             return device->CreateShaderResourceView(nullptr, nullptr, Into<ID3D11ShaderResourceView>(out));
         }},
        {"render target of a buffer", E_INVALIDARG,
         [&](auto* device, auto** out) {
             return device->CreateRenderTargetView(buffer.Get(), nullptr, Into<ID3D11RenderTargetView>(out));
         }},
        {"depth view of a buffer", E_INVALIDARG,
         [&](auto* device, auto** out) {
             return device->CreateDepthStencilView(buffer.Get(), nullptr, Into<ID3D11DepthStencilView>(out));
         }},
        {"view of a plane the format has not", E_INVALIDARG,
         srv(video.Get(),
             {.Format = DXGI_FORMAT_R32_FLOAT, .ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D, .Texture2D = {0, 1}})},
        {"view from past the last slice", E_INVALIDARG,
         srv(array.Get(), {.Format = DXGI_FORMAT_R8G8B8A8_UNORM,
                           .ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY,
                           .Texture2DArray = {0, 1, 3, 1}})},
        {"view from past the last mip", E_INVALIDARG,
         srv(array.Get(), {.Format = DXGI_FORMAT_R8G8B8A8_UNORM,
                           .ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY,
                           .Texture2DArray = {1, UINT(-1), 0, 1}})},
        {"view from past a buffer's end", E_INVALIDARG,
         srv(buffer.Get(),
             {.Format = DXGI_FORMAT_R32_UINT, .ViewDimension = D3D11_SRV_DIMENSION_BUFFER, .Buffer = {{16}, {1}}})},
        {"view whose byte offset wraps", E_INVALIDARG,
         srv(buffer.Get(), {.Format = DXGI_FORMAT_R32G32B32A32_UINT,
                            .ViewDimension = D3D11_SRV_DIMENSION_BUFFER,
                            .Buffer = {{0x10000000}, {1}}})},
        {"null blend description", E_INVALIDARG,
         [](auto* device, auto** out) { return device->CreateBlendState(nullptr, Into<ID3D11BlendState>(out)); }},
        {"null sampler description", E_INVALIDARG,
         [](auto* device, auto** out) { return device->CreateSamplerState(nullptr, Into<ID3D11SamplerState>(out)); }},
        {"33 input elements", E_INVALIDARG,
         [&](auto* device, auto** out) {
             return device->CreateInputLayout(kElements.data(), 33, vs.data(), vs.size(), Into<ID3D11InputLayout>(out));
         }},
        {"null input elements", E_INVALIDARG,
         [&](auto* device, auto** out) {
             return device->CreateInputLayout(nullptr, 1, vs.data(), vs.size(), Into<ID3D11InputLayout>(out));
         }},
        {"unnamed input element", E_INVALIDARG,
         [&](auto* device, auto** out) {
             return device->CreateInputLayout(&kUnnamed, 1, vs.data(), vs.size(), Into<ID3D11InputLayout>(out));
         }},
        {"stream output of no bytecode", E_INVALIDARG,
         [](auto* device, auto** out) {
             return device->CreateGeometryShaderWithStreamOutput(nullptr, 0, &kPosition, 1, nullptr, 0, 0, nullptr,
                                                                 Into<ID3D11GeometryShader>(out));
         }},
        {"32 stream-output entries", E_INVALIDARG,
         [&](auto* device, auto** out) {
             return device->CreateGeometryShaderWithStreamOutput(vs.data(), vs.size(), kTooManyEntries.data(), 32,
                                                                 nullptr, 0, 0, nullptr,
                                                                 Into<ID3D11GeometryShader>(out));
         }},
        {"five stream-output strides", E_INVALIDARG,
         [&](auto* device, auto** out) {
             return device->CreateGeometryShaderWithStreamOutput(vs.data(), vs.size(), &kPosition, 1, kFiveStrides, 5,
                                                                 0, nullptr, Into<ID3D11GeometryShader>(out));
         }},
    };
    for (const Refusal& refusal : refusals) {
        IUnknown* made = nullptr;
        EXPECT_EQ(refusal.call(Device(), &made), refusal.expected) << refusal.what;
        EXPECT_EQ(made, nullptr) << refusal.what;
        if (made)
            made->Release();
    }
}

// 32 elements are allowed, and a stream-output entry without a name is a gap in the output.
TEST_P(Objects, TheLargestInputLayoutAndAStreamOutputGapAreAccepted) {
    std::vector<D3D11_INPUT_ELEMENT_DESC> elements(
        32, {"POSITION", 0, DXGI_FORMAT_R32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT});
    for (UINT i = 0; i < elements.size(); ++i)
        elements[i].SemanticIndex = i;
    const auto vs = shaders::kPositionVS.DXBC();
    EXPECT_TRUE(Create<ID3D11InputLayout>(&ID3D11Device::CreateInputLayout, elements.data(), UINT(elements.size()),
                                          vs.data(), SIZE_T(vs.size())));

    const D3D11_SO_DECLARATION_ENTRY entries[] = {{0, "SV_Position", 0, 0, 2, 0}, {0, nullptr, 0, 0, 2, 0}};
    const UINT stride = 16;
    EXPECT_TRUE(Create<ID3D11GeometryShader>(&ID3D11Device::CreateGeometryShaderWithStreamOutput, vs.data(),
                                             SIZE_T(vs.size()), entries, 2u, &stride, 1u, 0u,
                                             static_cast<ID3D11ClassLinkage*>(nullptr)));
}

TEST_P(Objects, AFeatureQueryTooSmallForItsStructureWritesNothing) {
    D3D11_FEATURE_DATA_D3D11_OPTIONS options;
    std::memset(&options, 0xAB, sizeof options);
    const auto before = std::bit_cast<std::array<std::byte, sizeof options>>(options);
    EXPECT_EQ(Device()->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS, &options, sizeof options - 1), E_INVALIDARG);
    EXPECT_EQ(std::bit_cast<decltype(before)>(options), before);
    EXPECT_OK(Device()->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS, &options, sizeof options));
}

// Both queries give what CheckFormatSupport gives; planar video and unknown formats are good for nothing. What each
// format is good for is tested with the formats.
TEST_P(Objects, FormatSupportIsAnsweredAlikeByEitherQuery) {
    const std::pair<UINT, bool> cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, true},
        {DXGI_FORMAT_D32_FLOAT, true},
        {DXGI_FORMAT_NV12, false},
        {DXGI_FORMAT_UNKNOWN, false},
        {500, false},
    };
    for (const auto& [format, offered] : cases) {
        SCOPED_TRACE(format);
        UINT support = 1;
        EXPECT_OK(Device()->CheckFormatSupport(DXGI_FORMAT(format), &support));
        EXPECT_EQ(support != 0, offered);
        D3D11_FEATURE_DATA_FORMAT_SUPPORT data{DXGI_FORMAT(format), 1};
        EXPECT_OK(Device()->CheckFeatureSupport(D3D11_FEATURE_FORMAT_SUPPORT, &data, sizeof data));
        EXPECT_EQ(data.OutFormatSupport, support);
        D3D11_FEATURE_DATA_FORMAT_SUPPORT2 data2{DXGI_FORMAT(format), 1};
        EXPECT_OK(Device()->CheckFeatureSupport(D3D11_FEATURE_FORMAT_SUPPORT2, &data2, sizeof data2));
        EXPECT_EQ(data2.OutFormatSupport2 != 0, offered);
    }
}

TEST_P(Objects, ADeviceMadeWithoutLevelsButACountIsOfTheFirstLevel) {
    PrepareProcess();
    AppRef<ID3D11Device> device;
    D3D_FEATURE_LEVEL level{};
    ASSERT_OK(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 3, D3D11_SDK_VERSION,
                                device.Put(), &level, nullptr));
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
    UseDevice(device.Get());
}

// Every thread is given the one state, which the device's cache holds.
TEST_P(Objects, EqualDescriptionsFromManyThreadsGiveOneState) {
    Device();
    const D3D11_SAMPLER_DESC desc{D3D11_FILTER_MIN_MAG_MIP_POINT,
                                  D3D11_TEXTURE_ADDRESS_WRAP,
                                  D3D11_TEXTURE_ADDRESS_WRAP,
                                  D3D11_TEXTURE_ADDRESS_WRAP,
                                  0.5f,
                                  1,
                                  D3D11_COMPARISON_NEVER,
                                  {},
                                  0,
                                  4};
    std::array<ID3D11SamplerState*, 8> states{};
    std::vector<std::jthread> threads;
    for (ID3D11SamplerState*& state : states)
        threads.emplace_back([&] { Device()->CreateSamplerState(&desc, &state); });
    threads.clear();
    for (ID3D11SamplerState* state : states) {
        EXPECT_EQ(state, states[0]);
        state->Release();
    }
}

// Each form of a description is written whole and no further.
TEST_P(Objects, DescriptionGettersWriteExactlyTheirSize) {
    D3D11_RASTERIZER_DESC2 rasterizerDesc{
        .FillMode = D3D11_FILL_SOLID, .CullMode = D3D11_CULL_BACK, .ForcedSampleCount = 1};
    const auto rasterizer = Create<ID3D11RasterizerState2>(&ID3D11Device3::CreateRasterizerState2, &rasterizerDesc);
    const auto texture = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R8_UNORM, 2, 2));
    const auto query = CreateQuery(D3D11_QUERY_EVENT);

    constexpr std::byte kGuard{0x5A};
    // The bytes up to the last one that the getter changed.
    const auto written = [&](size_t size, auto get) {
        std::vector<std::byte> bytes(size + 16, kGuard);
        get(bytes.data());
        const auto last = std::ranges::find_if(bytes.rbegin(), bytes.rend(), [&](std::byte b) { return b != kGuard; });
        return size_t(bytes.rend() - last);
    };
    const auto upTo = [](size_t size) { return testing::AllOf(testing::Le(size), testing::Gt(size - 8)); };
    EXPECT_THAT(written(sizeof(D3D11_RASTERIZER_DESC),
                        [&](void* p) { rasterizer->GetDesc(static_cast<D3D11_RASTERIZER_DESC*>(p)); }),
                upTo(sizeof(D3D11_RASTERIZER_DESC)));
    EXPECT_THAT(written(sizeof(D3D11_RASTERIZER_DESC1),
                        [&](void* p) { rasterizer->GetDesc1(static_cast<D3D11_RASTERIZER_DESC1*>(p)); }),
                upTo(sizeof(D3D11_RASTERIZER_DESC1)));
    EXPECT_THAT(written(sizeof(D3D11_TEXTURE2D_DESC),
                        [&](void* p) { texture->GetDesc(static_cast<D3D11_TEXTURE2D_DESC*>(p)); }),
                upTo(sizeof(D3D11_TEXTURE2D_DESC)));
    EXPECT_THAT(written(sizeof(D3D11_QUERY_DESC), [&](void* p) { query->GetDesc(static_cast<D3D11_QUERY_DESC*>(p)); }),
                upTo(sizeof(D3D11_QUERY_DESC)));
}

TEST_P(Objects, ABlendDescriptionReadsBackInTheOlderFormForEveryTarget) {
    D3D11_BLEND_DESC1 desc{.IndependentBlendEnable = TRUE};
    for (UINT i = 0; i < 8; ++i)
        desc.RenderTarget[i] = {.BlendEnable = i % 2 == 1,
                                .SrcBlend = D3D11_BLEND(D3D11_BLEND_ONE + i % 3),
                                .DestBlend = D3D11_BLEND_INV_SRC_ALPHA,
                                .BlendOp = D3D11_BLEND_OP(D3D11_BLEND_OP_ADD + i % 5),
                                .SrcBlendAlpha = D3D11_BLEND_ONE,
                                .DestBlendAlpha = D3D11_BLEND_ZERO,
                                .BlendOpAlpha = D3D11_BLEND_OP_MAX,
                                .RenderTargetWriteMask = UINT8(i + 1)};
    const auto state = Create<ID3D11BlendState1>(&ID3D11Device1::CreateBlendState1, &desc);
    D3D11_BLEND_DESC older;
    state->GetDesc(&older);
    EXPECT_EQ(older.IndependentBlendEnable, TRUE);
    for (UINT i = 0; i < 8; ++i) {
        const D3D11_RENDER_TARGET_BLEND_DESC& target = older.RenderTarget[i];
        const D3D11_RENDER_TARGET_BLEND_DESC1& given = desc.RenderTarget[i];
        EXPECT_EQ(target.BlendEnable, given.BlendEnable) << i;
        EXPECT_EQ(target.SrcBlend, given.SrcBlend) << i;
        EXPECT_EQ(target.DestBlend, given.DestBlend) << i;
        EXPECT_EQ(target.BlendOp, given.BlendOp) << i;
        EXPECT_EQ(target.SrcBlendAlpha, given.SrcBlendAlpha) << i;
        EXPECT_EQ(target.DestBlendAlpha, given.DestBlendAlpha) << i;
        EXPECT_EQ(target.BlendOpAlpha, given.BlendOpAlpha) << i;
        EXPECT_EQ(target.RenderTargetWriteMask, given.RenderTargetWriteMask) << i;
    }
}

// Dynamic linkage is not there: each creating method says so once, in its own name, and makes the shader all the same.
TEST_P(Objects, EachShaderCreationReportsAClassLinkageOnceInItsOwnName) {
    const ChildResult child = RunInChild([this] {
        const auto linkage = Create<ID3D11ClassLinkage>(&ID3D11Device::CreateClassLinkage);
        const auto vs = shaders::kPositionVS.DXBC();
        const auto gs = shaders::kInvertGS.DXBC();
        for (int call = 0; call < 2; ++call) {
            Create<ID3D11VertexShader>(&ID3D11Device::CreateVertexShader, vs.data(), vs.size(), linkage.Get());
            Create<ID3D11GeometryShader>(&ID3D11Device::CreateGeometryShader, gs.data(), gs.size(), linkage.Get());
            Create<ID3D11GeometryShader>(&ID3D11Device::CreateGeometryShaderWithStreamOutput, vs.data(),
                                         SIZE_T(vs.size()), nullptr, 0u, nullptr, 0u,
                                         UINT(D3D11_SO_NO_RASTERIZED_STREAM), linkage.Get());
        }
    });
    ASSERT_TRUE(child.Succeeded()) << child.output;
    for (const std::string method :
         {"CreateVertexShader", "CreateGeometryShader", "CreateGeometryShaderWithStreamOutput"}) {
        const std::string line = "\\[Velmora:LOG:[0-9A-F]+\\]\\[" + method +
                                 ":[0-9]+\\] Unsupported: ID3D11Device4::" + method + " with ID3D11ClassLinkage\n";
        EXPECT_THAT(child.output, testing::ContainsRegex(line)) << method;
        const std::string text = "ID3D11Device4::" + method + " with";
        size_t count = 0;
        for (size_t at = child.output.find(text); at != std::string::npos; at = child.output.find(text, at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << method;
    }
}

// A reference count as the program sees it.
ULONG CountOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// An annotation is an object of its own, which its IUnknown leads back to.
TEST_P(Objects, AnAnnotationAnswersIUnknownWithItself) {
    const auto deferred = CreateDeferredContext();
    for (ID3D11DeviceContext* context :
         {static_cast<ID3D11DeviceContext*>(Context()), static_cast<ID3D11DeviceContext*>(deferred.Get())}) {
        const auto annotation = QueryAs<ID3DUserDefinedAnnotation>(context);
        ASSERT_TRUE(annotation);
        const auto unknown = QueryAs<IUnknown>(annotation.Get());
        EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(annotation.Get()));
        EXPECT_EQ(QueryAs<ID3DUserDefinedAnnotation>(unknown.Get()), annotation);
        EXPECT_EQ(CountOf(annotation.Get()), 2u) << "the annotation's count, not its context's";
    }
}

TEST_P(Objects, RoundTripsThroughTheDXGIFacesLeaveEveryCountAsItWas) {
    const auto texture = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R8_UNORM, 2, 2));
    const ULONG device = CountOf(Device()), resource = CountOf(texture.Get());
    {
        const auto dxgiDevice = QueryAs<IDXGIDevice>(Device());
        ASSERT_TRUE(dxgiDevice);
        EXPECT_EQ(QueryAs<ID3D11Device>(dxgiDevice.Get()).Get(), static_cast<ID3D11Device*>(Device()));
        EXPECT_EQ(QueryAs<IUnknown>(dxgiDevice.Get()), QueryAs<IUnknown>(Device())) << "one object, one IUnknown";
        const auto dxgiResource = QueryAs<IDXGIResource>(texture.Get());
        ASSERT_TRUE(dxgiResource);
        EXPECT_EQ(QueryAs<ID3D11Texture2D>(dxgiResource.Get()).Get(), texture.Get());
        AppRef<ID3D11Device> parent;
        texture->GetDevice(parent.Put());
        EXPECT_EQ(parent.Get(), static_cast<ID3D11Device*>(Device()));
    }
    EXPECT_EQ(CountOf(Device()), device);
    EXPECT_EQ(CountOf(texture.Get()), resource);
}

} // namespace
