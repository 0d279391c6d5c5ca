#include "d3d11/d3d11_fixture.h"

#include "encoding/encode_table.h"
#include "support/shaders.h"

#include <atomic>
#include <numeric>

namespace {

using hlsl::float4;
using reference::GpuEvent;

// Draws as a program sets them up. The fixture keeps what the state that it binds is made of.
class Draws : public D3D11Test {
protected:
    // Draws of a full-screen triangle that shade a 1 × 1 target with `shader`, which writes `view` at u1.
    void ShadeOnePixelWith(ID3D11PixelShader* shader, ID3D11UnorderedAccessView* view) {
        m_texture = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, D3D11_BIND_RENDER_TARGET));
        m_target = CreateRTV(m_texture.Get());
        m_fullScreen = CreateShader(&ID3D11Device::CreateVertexShader, shaders::kFullScreenVS.DXBC());
        ID3D11RenderTargetView* const targets[] = {m_target.Get()};
        const D3D11_VIEWPORT viewport{0, 0, 1, 1, 0, 1};
        Context()->OMSetRenderTargetsAndUnorderedAccessViews(1, targets, nullptr, 1, 1, &view, nullptr);
        Context()->RSSetViewports(1, &viewport);
        Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        Context()->VSSetShader(m_fullScreen.Get(), nullptr, 0);
        Context()->PSSetShader(shader, nullptr, 0);
    }

    // Draws of points placed by the vertex buffer, each of the value in the constant buffer, into a row of `width`
    // pixels of `target`.
    void DrawPointsOfConstantValueInto(ID3D11Texture2D* target, UINT width) {
        const D3D11_INPUT_ELEMENT_DESC element{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT};
        const auto vs = shaders::kPositionVS.DXBC();
        m_layout =
            Create<ID3D11InputLayout>(&ID3D11Device::CreateInputLayout, &element, 1u, vs.data(), SIZE_T(vs.size()));
        m_vertexShader = CreateShader(&ID3D11Device::CreateVertexShader, vs);
        m_pixelShader = CreateShader(&ID3D11Device::CreatePixelShader, shaders::kConstantColorPS.DXBC());
        m_target = CreateRTV(target);
        ID3D11RenderTargetView* const targets[] = {m_target.Get()};
        const D3D11_VIEWPORT viewport{0, 0, FLOAT(width), 1, 0, 1};
        Context()->IASetInputLayout(m_layout.Get());
        Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
        Context()->VSSetShader(m_vertexShader.Get(), nullptr, 0);
        Context()->PSSetShader(m_pixelShader.Get(), nullptr, 0);
        Context()->OMSetRenderTargets(1, targets, nullptr);
        Context()->RSSetViewports(1, &viewport);
    }

private:
    AppRef<ID3D11Texture2D> m_texture;
    AppRef<ID3D11RenderTargetView> m_target;
    AppRef<ID3D11InputLayout> m_layout;
    AppRef<ID3D11VertexShader> m_fullScreen, m_vertexShader;
    AppRef<ID3D11PixelShader> m_pixelShader;
};

INSTANTIATE_D3D11_TEST_SUITE(Draws);

// One pixel a draw: a point placed by the vertex buffer, of the value in the constant buffer.
TEST_P(Draws, EachOfAThousandDrawsSeesTheBuffersThatWereMappedForIt) {
    constexpr UINT kDraws = 1000;
    const auto target = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_FLOAT, kDraws, 1, D3D11_BIND_RENDER_TARGET));
    const auto vertices = CreateBuffer(DynamicBufferDesc11(16, D3D11_BIND_VERTEX_BUFFER));
    const auto constants = CreateBuffer(DynamicBufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER));
    const auto small = CreateBuffer(BufferDesc11(16)), other = CreateBuffer(BufferDesc11(16));
    DrawPointsOfConstantValueInto(target.Get(), kDraws);
    ID3D11DeviceContext* const context = Context();
    const UINT stride = 16, offset = 0;
    ID3D11Buffer* const vertexBuffers[] = {vertices.Get()};
    ID3D11Buffer* const constantBuffers[] = {constants.Get()};
    context->IASetVertexBuffers(0, 1, vertexBuffers, &stride, &offset);
    context->PSSetConstantBuffers(0, 1, constantBuffers);

    WaitForIdle();
    reference::TakeGpuLog();
    for (UINT i = 0; i < kDraws; ++i) {
        D3D11_MAPPED_SUBRESOURCE mapped;
        ASSERT_OK(context->Map(vertices.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
        *static_cast<float4*>(mapped.pData) = {(i + 0.5f) * 2 / kDraws - 1, 0, 0, 1};
        context->Unmap(vertices.Get(), 0);
        ASSERT_OK(context->Map(constants.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
        *static_cast<float4*>(mapped.pData) = {float(i), 0, 0, 0};
        context->Unmap(constants.Get(), 0);
        context->Draw(1, 0);
        // Copies between the draws let the context submit by itself once its list is long.
        if (i % 50 == 49)
            context->CopyResource(other.Get(), small.Get());
    }
    std::vector<float> expected(kDraws);
    std::iota(expected.begin(), expected.end(), 0.0f);
    EXPECT_EQ(ReadBack<float>(target.Get()), expected);
    // One commit is the read-back's; any other is the context's own.
    EXPECT_GE(Count(reference::TakeGpuLog(), GpuEvent::Commit), 2u);
}

// Draws of unchanged state that change one binding at a time: each sees the binding that it was given. Each state is
// drawn with a few times, as a program draws many objects with one state.
TEST_P(Draws, EachDrawSeesTheBindingThatChangedSinceTheLast) {
    const auto target = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_FLOAT, 3, 1, D3D11_BIND_RENDER_TARGET));
    const auto pointAt = [&](int pixel) {
        const float4 position{(pixel + 0.5f) * 2 / 3 - 1, 0, 0, 1};
        return CreateBuffer(BufferDesc11(16, D3D11_BIND_VERTEX_BUFFER), &position);
    };
    const auto valueOf = [&](float value) {
        const float4 constant{value, 0, 0, 0};
        return CreateBuffer(BufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER), &constant);
    };
    const auto firstPixel = pointAt(0), secondPixel = pointAt(1);
    const auto one = valueOf(1), two = valueOf(2);
    DrawPointsOfConstantValueInto(target.Get(), 3);
    ID3D11DeviceContext* const context = Context();
    const auto drawWith = [&](ID3D11Buffer* vertices, ID3D11Buffer* constants) {
        const UINT stride = 16, offset = 0;
        context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
        context->PSSetConstantBuffers(0, 1, &constants);
        for (int draw = 0; draw < 4; ++draw)
            context->Draw(1, 0);
    };
    drawWith(firstPixel.Get(), one.Get());
    drawWith(secondPixel.Get(), one.Get());
    drawWith(secondPixel.Get(), two.Get());
    EXPECT_EQ(ReadBack<float>(target.Get()), (std::vector<float>{1, 2, 0}));
}

// Adds one to u1[0], which a later draw must not do before this one has.
const hlsl::Shader kIncrementPS = hlsl::PixelShader("d3d11.incrementPS", [](hlsl::RWStructuredBuffer<uint, 1> count) {
    count[0] = count[0] + 1;
    return hlsl::float4(1, 0, 0, 1);
});

// Draws that write one unordered-access view are each ordered after the one before, however alike they are, and also
// when a buffer was mapped between them, which moves it but changes none of their accesses. Without the barriers the
// GPU reports their race. Most programs are spared these barriers; this one asks for them.
TEST_P(Draws, EachOfRepeatedDrawsThatWriteOneViewWaitsForTheLast) {
    constexpr int kDraws = 4;
    setenv("VLM_IGNORE_D3D11_RENDER_BARRIERS", "0", 1);
    Device();
    unsetenv("VLM_IGNORE_D3D11_RENDER_BARRIERS");
    const auto counts = CreateBuffer(BufferDesc11(4, D3D11_BIND_UNORDERED_ACCESS, 4));
    const auto countsView = CreateUAV(counts.Get());
    const auto constants = CreateBuffer(DynamicBufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER));
    const auto increment = CreateShader(&ID3D11Device::CreatePixelShader, kIncrementPS.DXBC());
    ShadeOnePixelWith(increment.Get(), countsView.Get());
    ID3D11Buffer* const constantBuffers[] = {constants.Get()};
    Context()->PSSetConstantBuffers(0, 1, constantBuffers);

    for (const bool remap : {false, true}) {
        SCOPED_TRACE(remap ? "a buffer mapped before each draw" : "nothing changed between the draws");
        WaitForIdle();
        reference::TakeGpuLog();
        for (int draw = 0; draw < kDraws; ++draw) {
            D3D11_MAPPED_SUBRESOURCE mapped;
            if (remap) {
                ASSERT_OK(Context()->Map(constants.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
                Context()->Unmap(constants.Get(), 0);
            }
            Context()->Draw(3, 0);
        }
        WaitForIdle();

        std::vector<GpuEvent> order;
        for (const reference::GpuLogEntry& entry : reference::TakeGpuLog())
            if (entry.event == GpuEvent::Draw || entry.event == GpuEvent::WaitForFence)
                order.push_back(entry.event);
        // The GPU orders the fragment stages of two draws by splitting their pass.
        EXPECT_EQ(order, (std::vector{GpuEvent::Draw, GpuEvent::WaitForFence, GpuEvent::Draw, GpuEvent::WaitForFence,
                                      GpuEvent::Draw, GpuEvent::WaitForFence, GpuEvent::Draw}));
    }
    EXPECT_EQ(ReadBack(counts.Get()), std::vector<uint32_t>{2 * kDraws});
}

// A copy between alike draws orders itself against them, and the draws after it are what a later reader of their
// target must wait for.
TEST_P(Draws, AReaderOfATargetWaitsForTheDrawsAfterACopyOfIt) {
    const UINT bind = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    const auto texture = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32G32B32A32_FLOAT, 2, 2, bind));
    const auto copied = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32G32B32A32_FLOAT, 2, 2));
    const auto read = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32G32B32A32_FLOAT, 2, 2, D3D11_BIND_UNORDERED_ACCESS));
    const auto target = CreateRTV(texture.Get());
    const auto textureView = CreateSRV(texture.Get());
    const auto readView = CreateUAV(read.Get());
    const auto fullScreen = CreateShader(&ID3D11Device::CreateVertexShader, shaders::kFullScreenVS.DXBC());
    const auto green = CreateShader(&ID3D11Device::CreatePixelShader, shaders::kGreenPS.DXBC());
    const auto copy = CreateShader(&ID3D11Device::CreateComputeShader, shaders::kCopyTextureCS.DXBC());
    ID3D11RenderTargetView* const targets[] = {target.Get()};
    const D3D11_VIEWPORT viewport{0, 0, 2, 2, 0, 1};
    Context()->OMSetRenderTargets(1, targets, nullptr);
    Context()->RSSetViewports(1, &viewport);
    Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    Context()->VSSetShader(fullScreen.Get(), nullptr, 0);
    Context()->PSSetShader(green.Get(), nullptr, 0);
    ID3D11ShaderResourceView* const views[] = {textureView.Get()};
    ID3D11UnorderedAccessView* const unordered[] = {readView.Get()};
    Context()->CSSetShaderResources(0, 1, views);
    Context()->CSSetUnorderedAccessViews(0, 1, unordered, nullptr);
    Context()->CSSetShader(copy.Get(), nullptr, 0);

    for (int draw = 0; draw < 3; ++draw)
        Context()->Draw(3, 0);
    Context()->CopyResource(copied.Get(), texture.Get());
    for (int draw = 0; draw < 3; ++draw)
        Context()->Draw(3, 0);
    Context()->Dispatch(2, 2, 1);
    const std::vector<float4> expected(4, float4(0, 1, 0, 1));
    EXPECT_EQ(ReadBack<float4>(read.Get()), expected);
    EXPECT_EQ(ReadBack<float4>(copied.Get()), expected);
}

// Reading what a dispatch wrote needs one barrier; reading it once more needs none.
TEST_P(Draws, ABufferThatIsReadAfterItWasWrittenIsOrderedOnce) {
    constexpr UINT kCount = 4;
    const UINT bind = D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE;
    const auto written = CreateBuffer(BufferDesc11(4 * kCount, bind, 4));
    const auto firstCopy = CreateBuffer(BufferDesc11(4 * kCount, bind, 4));
    const auto secondCopy = CreateBuffer(BufferDesc11(4 * kCount, bind, 4));
    const UINT base[4] = {10};
    const auto constants = CreateBuffer(BufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER), base);
    const auto writtenUAV = CreateUAV(written.Get());
    const auto writtenSRV = CreateSRV(written.Get());
    const auto firstUAV = CreateUAV(firstCopy.Get()), secondUAV = CreateUAV(secondCopy.Get());
    const auto fill = CreateShader(&ID3D11Device::CreateComputeShader, shaders::kFillCS.DXBC());
    const auto copy = CreateShader(&ID3D11Device::CreateComputeShader, shaders::kCopyCS.DXBC());
    ID3D11DeviceContext* const context = Context();
    const auto dispatchInto = [&](ID3D11UnorderedAccessView* out) {
        context->CSSetUnorderedAccessViews(0, 1, &out, nullptr);
        context->Dispatch(kCount, 1, 1);
    };

    WaitForIdle();
    reference::TakeGpuLog();
    ID3D11Buffer* const buffers[] = {constants.Get()};
    context->CSSetConstantBuffers(0, 1, buffers);
    context->CSSetShader(fill.Get(), nullptr, 0);
    dispatchInto(writtenUAV.Get());
    ID3D11UnorderedAccessView* const none[] = {nullptr};
    context->CSSetUnorderedAccessViews(0, 1, none, nullptr);
    ID3D11ShaderResourceView* const views[] = {writtenSRV.Get()};
    context->CSSetShaderResources(0, 1, views);
    context->CSSetShader(copy.Get(), nullptr, 0);
    dispatchInto(firstUAV.Get());
    dispatchInto(secondUAV.Get());
    WaitForIdle();

    std::vector<GpuEvent> order;
    for (const reference::GpuLogEntry& entry : reference::TakeGpuLog())
        if (entry.event == GpuEvent::Dispatch || entry.event == GpuEvent::PassBarrier)
            order.push_back(entry.event);
    EXPECT_EQ(order, (std::vector{GpuEvent::Dispatch, GpuEvent::PassBarrier, GpuEvent::Dispatch, GpuEvent::Dispatch}));
    const std::vector<uint32_t> expected{10, 11, 12, 13};
    EXPECT_EQ(ReadBack(firstCopy.Get()), expected);
    EXPECT_EQ(ReadBack(secondCopy.Get()), expected);
}

// Bound as a target too, a texture is taken from the shader stages at the draw: they read zero, and the getter says
// so afterwards.
TEST_P(Draws, ATextureBoundAsTargetIsNoLongerAShaderResource) {
    const auto both = CreateTexture(
        Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 2, 2, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE));
    const auto result = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 2, 2, D3D11_BIND_RENDER_TARGET));
    const auto bothTarget = CreateRTV(both.Get()), resultTarget = CreateRTV(result.Get());
    const auto bothView = CreateSRV(both.Get());
    const FLOAT white[] = {1, 1, 1, 1};
    Context()->ClearRenderTargetView(bothTarget.Get(), white);

    const D3D11_SAMPLER_DESC samplerDesc{D3D11_FILTER_MIN_MAG_MIP_POINT, D3D11_TEXTURE_ADDRESS_CLAMP,
                                         D3D11_TEXTURE_ADDRESS_CLAMP, D3D11_TEXTURE_ADDRESS_CLAMP};
    const auto sampler = Create<ID3D11SamplerState>(&ID3D11Device::CreateSamplerState, &samplerDesc);
    const auto fullScreen = CreateShader(&ID3D11Device::CreateVertexShader, shaders::kFullScreenVS.DXBC());
    const auto sample = CreateShader(&ID3D11Device::CreatePixelShader, shaders::kTexturePS.DXBC());
    ID3D11SamplerState* const samplers[] = {sampler.Get()};
    ID3D11ShaderResourceView* const views[] = {bothView.Get()};
    ID3D11RenderTargetView* const targets[] = {resultTarget.Get(), bothTarget.Get()};
    const D3D11_VIEWPORT viewport{0, 0, 2, 2, 0, 1};
    Context()->PSSetSamplers(0, 1, samplers);
    Context()->PSSetShaderResources(0, 1, views);
    Context()->OMSetRenderTargets(2, targets, nullptr);
    Context()->VSSetShader(fullScreen.Get(), nullptr, 0);
    Context()->PSSetShader(sample.Get(), nullptr, 0);
    Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    Context()->RSSetViewports(1, &viewport);
    Context()->Draw(3, 0);

    AppRef<ID3D11ShaderResourceView> bound;
    Context()->PSGetShaderResources(0, 1, bound.Put());
    EXPECT_EQ(bound.Get(), nullptr);
    EXPECT_EQ(ReadBack(result.Get()), std::vector<uint32_t>(4, 0));
}

// A depth-stencil view that only reads a plane leaves a shader resource view of that plane bound through the draw;
// one that writes the plane takes it away, as from a colour target.
TEST_P(Draws, AReadOnlyDepthStencilViewLeavesTheViewsOfThePlanesThatItDoesNotWriteBound) {
    constexpr DXGI_FORMAT kDepthPlane = DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
                          kStencilPlane = DXGI_FORMAT_X24_TYPELESS_G8_UINT;
    struct Case {
        UINT flags;
        DXGI_FORMAT plane;
        bool staysBound;
    };
    constexpr Case kCases[] = {
        {D3D11_DSV_READ_ONLY_DEPTH, kDepthPlane, true},
        {D3D11_DSV_READ_ONLY_DEPTH, kStencilPlane, false},
        {D3D11_DSV_READ_ONLY_STENCIL, kDepthPlane, false},
        {D3D11_DSV_READ_ONLY_STENCIL, kStencilPlane, true},
        {D3D11_DSV_READ_ONLY_DEPTH | D3D11_DSV_READ_ONLY_STENCIL, kDepthPlane, true},
        {D3D11_DSV_READ_ONLY_DEPTH | D3D11_DSV_READ_ONLY_STENCIL, kStencilPlane, true},
        {0, kDepthPlane, false},
    };
    const auto depth = CreateTexture(
        Texture2DDesc11(DXGI_FORMAT_R24G8_TYPELESS, 2, 2, D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE));
    const auto colour = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 2, 2, D3D11_BIND_RENDER_TARGET));
    const auto target = CreateRTV(colour.Get());
    const auto fullScreen = CreateShader(&ID3D11Device::CreateVertexShader, shaders::kFullScreenVS.DXBC());
    const auto sample = CreateShader(&ID3D11Device::CreatePixelShader, shaders::kTexturePS.DXBC());
    const D3D11_VIEWPORT viewport{0, 0, 2, 2, 0, 1};
    Context()->VSSetShader(fullScreen.Get(), nullptr, 0);
    Context()->PSSetShader(sample.Get(), nullptr, 0);
    Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    Context()->RSSetViewports(1, &viewport);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", view of " << c.plane);
        const D3D11_DEPTH_STENCIL_VIEW_DESC dsvDesc{DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_DSV_DIMENSION_TEXTURE2D,
                                                    c.flags};
        const auto depthStencil = CreateDSV(depth.Get(), &dsvDesc);
        const D3D11_SHADER_RESOURCE_VIEW_DESC srvDesc{c.plane, D3D11_SRV_DIMENSION_TEXTURE2D, {.Texture2D = {0, 1}}};
        const auto plane = CreateSRV(depth.Get(), &srvDesc);
        ID3D11ShaderResourceView* const views[] = {plane.Get()};
        ID3D11RenderTargetView* const targets[] = {target.Get()};
        Context()->PSSetShaderResources(0, 1, views);
        Context()->OMSetRenderTargets(1, targets, depthStencil.Get());
        Context()->Draw(3, 0);

        AppRef<ID3D11ShaderResourceView> bound;
        Context()->PSGetShaderResources(0, 1, bound.Put());
        EXPECT_EQ(bound.Get() == plane.Get(), c.staysBound);
        Context()->OMSetRenderTargets(0, nullptr, nullptr);
    }
}

// Slots and counts past the tables are left out, and getters give nothing for them.
TEST_P(Draws, SlotsPastTheEndOfATableAreIgnored) {
    const auto buffer = CreateBuffer(BufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER));
    ID3D11Buffer* const many[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT + 4] = {
        buffer.Get(), buffer.Get(), buffer.Get(), buffer.Get(), buffer.Get(), buffer.Get(),
        buffer.Get(), buffer.Get(), buffer.Get(), buffer.Get(), buffer.Get(), buffer.Get(),
        buffer.Get(), buffer.Get(), buffer.Get(), buffer.Get(), buffer.Get(), buffer.Get()};
    Context()->VSSetConstantBuffers(12, 6, many);
    Context()->PSSetConstantBuffers(40, 2, many);
    std::array<ID3D11Buffer*, 8> got;
    got.fill(reinterpret_cast<ID3D11Buffer*>(1));
    Context()->VSGetConstantBuffers(10, 8, got.data());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], i == 2 || i == 3 ? buffer.Get() : nullptr) << "slot " << 10 + i;
        if (got[i] && got[i] != reinterpret_cast<ID3D11Buffer*>(1))
            got[i]->Release();
    }

    D3D11_VIEWPORT viewports[20]{};
    Context()->RSSetViewports(20, viewports);
    D3D11_RECT rects[20]{};
    Context()->RSSetScissorRects(20, rects);
    UINT count = 20;
    Context()->RSGetViewports(&count, viewports);
    EXPECT_LE(count, UINT(D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE));

    const auto texture = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 2, 2, D3D11_BIND_RENDER_TARGET));
    const auto target = CreateRTV(texture.Get());
    std::vector<ID3D11RenderTargetView*> targets(12, target.Get());
    Context()->OMSetRenderTargets(12, targets.data(), nullptr);
    std::array<ID3D11RenderTargetView*, 8> gotTargets{};
    Context()->OMGetRenderTargets(8, gotTargets.data(), nullptr);
    for (ID3D11RenderTargetView* view : gotTargets)
        if (view)
            view->Release();
}

// Whatever the caller's count, a getter writes no class instance into an array that it says has no room.
TEST_P(Draws, AShaderGetterWritesNoInstanceIntoAnArrayWithoutRoom) {
    const auto shader = CreateShader(&ID3D11Device::CreateVertexShader, shaders::kPositionVS.DXBC());
    Context()->VSSetShader(shader.Get(), nullptr, 0);
    AppRef<ID3D11VertexShader> got;
    ID3D11ClassInstance* guard = reinterpret_cast<ID3D11ClassInstance*>(0x1234);
    UINT count = 0;
    Context()->VSGetShader(got.Put(), &guard, &count);
    EXPECT_EQ(got.Get(), shader.Get());
    EXPECT_EQ(guard, reinterpret_cast<ID3D11ClassInstance*>(0x1234));
}

// Without a compute shader there is nothing to run: not the one that ran before.
TEST_P(Draws, ADispatchWithoutAComputeShaderRunsNothing) {
    const auto counter = CreateBuffer(BufferDesc11(4, D3D11_BIND_UNORDERED_ACCESS, 4));
    const auto view = CreateUAV(counter.Get());
    const auto count = CreateShader(&ID3D11Device::CreateComputeShader, shaders::kCountCS.DXBC());
    ID3D11UnorderedAccessView* const views[] = {view.Get()};
    Context()->CSSetUnorderedAccessViews(0, 1, views, nullptr);
    Context()->CSSetShader(count.Get(), nullptr, 0);
    Context()->Dispatch(3, 1, 1);
    Context()->CSSetShader(nullptr, nullptr, 0);
    Context()->Dispatch(5, 1, 1);
    EXPECT_EQ(ReadBack(counter.Get()), std::vector<uint32_t>{3});
}

// Registers with gaps between them, declared out of their order; what each slot gave the shader is written out.
const hlsl::Shader kBindingsCS = hlsl::ComputeShader(
    "d3d11.bindingsCS", {1, 1, 1},
    [](hlsl::Buffer<uint, 7> absent, hlsl::RWStructuredBuffer<uint, 1> out, hlsl::SamplerState<3> sampler,
       hlsl::ConstantBuffer<uint, 2> window, hlsl::Texture2D<float, 1> texture, hlsl::Buffer<uint, 5> typed) {
        out[0] = window;
        out[1] = typed[0];
        out[2] = hlsl::asuint(texture.SampleLevel(sampler, hlsl::float2(1.25f, 0.5f), 0));
        out[3] = absent[0];
    });

// The constant buffer is seen from its first constant on, the typed view from its first element although that is not
// aligned, the empty sampler slot clamps, and the empty view reads zero.
TEST_P(Draws, AComputeShaderSeesEachOfItsSparseBindings) {
    std::vector<uint32_t> constants(128);
    constants[64] = 0xC0FFEE;
    const auto constantBuffer = CreateBuffer(BufferDesc11(512, D3D11_BIND_CONSTANT_BUFFER), constants.data());
    const uint32_t elements[] = {10, 11, 12, 13, 14, 15, 16, 17};
    const auto typedBuffer = CreateBuffer(BufferDesc11(sizeof elements, D3D11_BIND_SHADER_RESOURCE), elements);
    const D3D11_SHADER_RESOURCE_VIEW_DESC typedDesc{
        .Format = DXGI_FORMAT_R32_UINT, .ViewDimension = D3D11_SRV_DIMENSION_BUFFER, .Buffer = {{3}, {4}}};
    const auto typedView = CreateSRV(typedBuffer.Get(), &typedDesc);
    const float texels[] = {0, 1};
    const D3D11_SUBRESOURCE_DATA data{texels, 8};
    const auto texture = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_FLOAT, 2, 1, D3D11_BIND_SHADER_RESOURCE), &data);
    const auto textureView = CreateSRV(texture.Get());
    const auto out = CreateBuffer(BufferDesc11(16, D3D11_BIND_UNORDERED_ACCESS, 4));
    const auto outView = CreateUAV(out.Get());
    const auto shader = CreateShader(&ID3D11Device::CreateComputeShader, kBindingsCS.DXBC());

    ID3D11Buffer* const buffers[] = {constantBuffer.Get()};
    const UINT first = 16, count = 16;
    ID3D11ShaderResourceView* const textures[] = {textureView.Get()};
    ID3D11ShaderResourceView* const typed[] = {typedView.Get()};
    ID3D11UnorderedAccessView* const outputs[] = {outView.Get()};
    Context()->CSSetConstantBuffers1(2, 1, buffers, &first, &count);
    Context()->CSSetShaderResources(1, 1, textures);
    Context()->CSSetShaderResources(5, 1, typed);
    Context()->CSSetUnorderedAccessViews(1, 1, outputs, nullptr);
    Context()->CSSetShader(shader.Get(), nullptr, 0);
    Context()->Dispatch(1, 1, 1);
    EXPECT_EQ(ReadBack(out.Get()), (std::vector<uint32_t>{0xC0FFEE, 13, std::bit_cast<uint32_t>(1.0f), 0}));
}

// Offsets past the end of a vertex or stream-output buffer leave the shader nothing to reach, and a view of a buffer
// made without the bind flag for it is used without hazard tracking. None of it reaches outside a resource.
TEST_P(Draws, BindingsPastTheirBuffersOrWithoutTheirBindFlagStayInside) {
    const auto target = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_FLOAT, 2, 1, D3D11_BIND_RENDER_TARGET));
    const auto targetView = CreateRTV(target.Get());
    const auto vertices = CreateBuffer(BufferDesc11(16, D3D11_BIND_VERTEX_BUFFER));
    const D3D11_INPUT_ELEMENT_DESC element{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT};
    const auto vs = shaders::kPositionVS.DXBC();
    const auto layout =
        Create<ID3D11InputLayout>(&ID3D11Device::CreateInputLayout, &element, 1u, vs.data(), SIZE_T(vs.size()));
    const auto vertexShader = CreateShader(&ID3D11Device::CreateVertexShader, vs);
    const auto pixelShader = CreateShader(&ID3D11Device::CreatePixelShader, shaders::kRedPS.DXBC());
    ID3D11Buffer* const vertexBuffers[] = {vertices.Get()};
    ID3D11RenderTargetView* const targets[] = {targetView.Get()};
    const UINT stride = 16, offset = 64;
    const D3D11_VIEWPORT viewport{0, 0, 2, 1, 0, 1};
    Context()->IASetVertexBuffers(0, 1, vertexBuffers, &stride, &offset);
    Context()->IASetInputLayout(layout.Get());
    Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    Context()->VSSetShader(vertexShader.Get(), nullptr, 0);
    Context()->PSSetShader(pixelShader.Get(), nullptr, 0);
    Context()->OMSetRenderTargets(1, targets, nullptr);
    Context()->RSSetViewports(1, &viewport);
    Context()->Draw(1, 0);

    // Views are not checked against bind flags: this buffer was made for nothing but copies.
    const auto plain = CreateBuffer(BufferDesc11(16, 0, 4));
    const auto view = CreateUAV(plain.Get());
    const auto count = CreateShader(&ID3D11Device::CreateComputeShader, shaders::kCountCS.DXBC());
    ID3D11UnorderedAccessView* const views[] = {view.Get()};
    Context()->CSSetUnorderedAccessViews(0, 1, views, nullptr);
    Context()->CSSetShader(count.Get(), nullptr, 0);
    Context()->Dispatch(2, 1, 1);
    Context()->Dispatch(3, 1, 1);
    EXPECT_EQ(ReadBack(plain.Get())[0], 5u);
    WaitForIdle();
    EXPECT_THAT(TakeReportKinds(), testing::IsEmpty());
}

// Appends its thread's index to u0.
const hlsl::Shader kAppendIndexCS = hlsl::ComputeShader(
    "d3d11.appendIndexCS", {1, 1, 1},
    [](hlsl::SV_DispatchThreadID id, hlsl::AppendStructuredBuffer<uint, 0> out) { out.Append(id.x); });

// Counts the pixels that it shades in u1[0].
const hlsl::Shader kCountPixelsPS =
    hlsl::PixelShader("d3d11.countPixelsPS", [](hlsl::RWStructuredBuffer<uint, 1> count) {
        hlsl::InterlockedAdd(count[0], 1);
        return hlsl::float4(1, 0, 0, 1);
    });

// The appended count becomes the instance count of an indirect draw of one pixel per instance. The second round runs
// after an update has moved the buffer to a new instance and the initial count has moved its counter to one as well.
TEST_P(Draws, AnAppendedCountDrivesAnIndirectDrawAfterBufferAndCounterMove) {
    const auto appended = CreateBuffer(BufferDesc11(4 * 8, D3D11_BIND_UNORDERED_ACCESS, 4));
    const D3D11_UNORDERED_ACCESS_VIEW_DESC appendDesc{.Format = DXGI_FORMAT_UNKNOWN,
                                                      .ViewDimension = D3D11_UAV_DIMENSION_BUFFER,
                                                      .Buffer = {0, 8, D3D11_BUFFER_UAV_FLAG_APPEND}};
    const auto appendView = CreateUAV(appended.Get(), &appendDesc);
    const uint32_t arguments[] = {3, 0, 0, 0};
    auto argumentsDesc = BufferDesc11(sizeof arguments);
    argumentsDesc.MiscFlags = D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS;
    const auto argumentBuffer = CreateBuffer(argumentsDesc, arguments);
    const auto pixels = CreateBuffer(BufferDesc11(4, D3D11_BIND_UNORDERED_ACCESS, 4));
    const auto pixelsView = CreateUAV(pixels.Get());
    const auto append = CreateShader(&ID3D11Device::CreateComputeShader, kAppendIndexCS.DXBC());
    const auto count = CreateShader(&ID3D11Device::CreatePixelShader, kCountPixelsPS.DXBC());

    ShadeOnePixelWith(count.Get(), pixelsView.Get());
    Context()->CSSetShader(append.Get(), nullptr, 0);
    const auto round = [&](UINT threads) {
        ID3D11UnorderedAccessView* const views[] = {appendView.Get()};
        const UINT zero = 0;
        Context()->CSSetUnorderedAccessViews(0, 1, views, &zero);
        Context()->Dispatch(threads, 1, 1);
        Context()->CopyStructureCount(argumentBuffer.Get(), 4, appendView.Get());
        Context()->DrawInstancedIndirect(argumentBuffer.Get(), 0);
    };
    round(3);
    EXPECT_EQ(ReadBack(pixels.Get()), std::vector<uint32_t>{3});

    const std::vector<uint32_t> marked(8, 0xEE);
    Context()->UpdateSubresource(appended.Get(), 0, nullptr, marked.data(), 0, 0);
    round(2);
    EXPECT_EQ(ReadBack(pixels.Get()), std::vector<uint32_t>{5});
    EXPECT_EQ(ReadBack(appended.Get()), (std::vector<uint32_t>{0, 1, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
}

// Another pipeline than kCountCS's, of the same work.
const hlsl::Shader kCountAgainCS =
    hlsl::ComputeShader("d3d11.countAgainCS", {1, 1, 1},
                        [](hlsl::RWStructuredBuffer<uint, 0> count) { hlsl::InterlockedAdd(count[0], 1); });

// A dispatch whose pipeline the GPU refuses, with or without saying why, runs nothing, and the context reads no
// reflection that is not there.
TEST_P(Draws, WorkWithARefusedPipelineRunsNothing) {
    for (const std::string error : {"Refused", ""}) {
        SCOPED_TRACE(error);
        const auto counter = CreateBuffer(BufferDesc11(4, D3D11_BIND_UNORDERED_ACCESS, 4));
        const auto view = CreateUAV(counter.Get());
        const auto refused = CreateShader(&ID3D11Device::CreateComputeShader,
                                          error.empty() ? kCountAgainCS.DXBC() : shaders::kCountCS.DXBC());
        ID3D11UnorderedAccessView* const views[] = {view.Get()};
        Context()->CSSetUnorderedAccessViews(0, 1, views, nullptr);
        reference::FailNextPipelines(1, error);
        Context()->CSSetShader(refused.Get(), nullptr, 0);
        Context()->Dispatch(4, 1, 1);
        WaitForIdle();
        EXPECT_EQ(ReadBack(counter.Get()), std::vector<uint32_t>{0});
    }
}

// Counts the render-target records that reach the encoder, in whichever list they were written.
class RenderTargetRecords {
public:
    RenderTargetRecords() : m_slot(EncodeCommandMap[size_t(VLMCommandType::OMSetRenderTargets)]) {
        s_original = m_slot;
        s_count = 0;
        m_slot = [](void* target, const CommandHeader& record) {
            ++s_count;
            s_original(target, record);
        };
    }
    ~RenderTargetRecords() { m_slot = s_original; }

    size_t Count() const { return s_count; }

private:
    EncodeFunction& m_slot;
    static inline EncodeFunction s_original;
    static inline std::atomic<size_t> s_count;
};

// Each list that draws into targets is told them once, whether the list was submitted on its own or by the program.
TEST_P(Draws, EachListWritesItsRenderTargetsOnce) {
    constexpr UINT kRed = 0xff0000ff, kGreen = 0xff00ff00;
    const auto fullScreen = CreateShader(&ID3D11Device::CreateVertexShader, shaders::kFullScreenVS.DXBC());
    const auto red = CreateShader(&ID3D11Device::CreatePixelShader, shaders::kRedPS.DXBC());
    const auto green = CreateShader(&ID3D11Device::CreatePixelShader, shaders::kGreenPS.DXBC());
    const D3D11_VIEWPORT viewport{0, 0, 1, 1, 0, 1};
    ID3D11DeviceContext* const context = Context();
    context->RSSetViewports(1, &viewport);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(fullScreen.Get(), nullptr, 0);

    struct Target {
        AppRef<ID3D11Texture2D> texture;
        AppRef<ID3D11RenderTargetView> view;
    };
    const auto makeTarget = [&] {
        Target target{CreateTexture(Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, D3D11_BIND_RENDER_TARGET))};
        target.view = CreateRTV(target.texture.Get());
        return target;
    };
    const auto drawInto = [&](const Target& target, ID3D11PixelShader* shader, int draws) {
        ID3D11RenderTargetView* const views[] = {target.view.Get()};
        context->OMSetRenderTargets(1, views, nullptr);
        context->PSSetShader(shader, nullptr, 0);
        for (int draw = 0; draw < draws; ++draw)
            context->Draw(3, 0);
    };

    const struct {
        const char* what;
        int firstDraws;
        bool flushBetween, sameTarget;
    } cases[] = {
        // The list is long, so binding other targets submits it as they are written.
        {"submitted by the change of targets", 600, false, false},
        {"submitted with other targets bound", 1, true, false},
        {"submitted with the same targets", 1, true, true},
    };
    context->Draw(3, 0);
    WaitForIdle();
    for (const auto& [what, firstDraws, flushBetween, sameTarget] : cases) {
        SCOPED_TRACE(what);
        const Target first = makeTarget(), second = sameTarget ? first : makeTarget();
        WaitForIdle();

        const RenderTargetRecords records;
        drawInto(first, red.Get(), firstDraws);
        if (flushBetween) {
            ID3D11RenderTargetView* const views[] = {second.view.Get()};
            context->OMSetRenderTargets(1, views, nullptr);
            context->Flush();
        }
        drawInto(second, green.Get(), 1);
        WaitForIdle();
        EXPECT_EQ(records.Count(), 2u);
        if (!sameTarget) {
            EXPECT_EQ(ReadBack(first.texture.Get()), std::vector{kRed});
        }
        EXPECT_EQ(ReadBack(second.texture.Get()), std::vector{kGreen});
    }
}

} // namespace
