/*
 * Drives the vendor entry points for Direct3D 11 and checks their effect on the pixels of a
 * four-pixel row, on a buffer's contents or on the GPU's hazard reports. The depth-bounds tests
 * first lay a known depth under each pixel, then draw red over the row, so the pixels that turn
 * red show which stored depths passed. The multi-draw test draws one quad per column instead, so
 * the red columns show which argument records were read. Calls go through the device, its DXGI
 * face, the immediate context or a deferred one, whose work shows only after its command list is
 * executed.
 */
#include "d3d11/d3d11_fixture.h"
#include "nvapi_fixture.h"
#include "support/shaders.h"
#include "vendor/d3d11_extensions.h"

#include <d3d12.h>

#include <functional>
#include <future>
#include <numeric>

using namespace std::chrono_literals;

namespace {

using testing::ElementsAre;

constexpr UINT kWidth = 4;
// Texels of R8G8B8A8_UNORM as little-endian words: red is the lowest byte and alpha the highest,
// so opaque red reads as 0xFF0000FF.
constexpr uint32_t kRed = 0xFF0000FF, kBlack = 0xFF000000;
// Alpha is 1 so that a cleared pixel reads back as exactly kBlack.
constexpr FLOAT kBlackColor[4] = {0, 0, 0, 1};

// Sixteen bytes, which must go on matching the R32G32B32A32_FLOAT element of the input layout and
// the stride given with the vertex buffers.
struct Vertex {
    float x, y, z, w;
};

// Two triangles over column `column` of the target, at the depth given.
void AddQuad(std::vector<Vertex>& vertices, UINT column, float depth) {
    // The row spans clip space from -1 to 1, so each of the four columns is 0.5 wide: column 1
    // runs from -0.5 to 0.
    const float left = -1 + 2.0f * column / kWidth, right = left + 2.0f / kWidth;
    // Both triangles wind clockwise, which the default rasterizer state takes as front-facing;
    // reversing either would have it culled. With w at 1, the depth passes through the perspective
    // divide unchanged.
    for (const auto& [x, y] :
         {std::pair(left, -1.f), {left, 1.f}, {right, 1.f}, {left, -1.f}, {right, 1.f}, {right, -1.f}})
        vertices.push_back({x, y, depth, 1});
}

// Takes any COM object, since the tests pass devices, DXGI faces, contexts and unrelated objects
// through the same entry.
NvAPI_Status SetDepthBoundsTest(IUnknown* object, uint32_t enable, float minimum, float maximum) {
    return NvAPI<NvAPI_Status(IUnknown*, uint32_t, float, float)>("NvAPI_D3D11_SetDepthBoundsTest")(object, enable,
                                                                                                    minimum, maximum);
}

// A row of four pixels, whose depths are 0.1, 0.3, 0.6 and 0.9 from left to right.
class VendorEntries : public D3D11Fixture {
protected:
    void SetUp() override {
        target = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, kWidth, 1, D3D11_BIND_RENDER_TARGET));
        depth = CreateTexture(Texture2DDesc11(DXGI_FORMAT_D32_FLOAT, kWidth, 1, D3D11_BIND_DEPTH_STENCIL));
        rtv = CreateRTV(target.Get());
        dsv = CreateDSV(depth.Get());
        fullScreen = CreateShader(&ID3D11Device::CreateVertexShader, shaders::kFullScreenVS.DXBC());
        positions = CreateShader(&ID3D11Device::CreateVertexShader, shaders::kPositionVS.DXBC());
        red = CreateShader(&ID3D11Device::CreatePixelShader, shaders::kRedPS.DXBC());
        green = CreateShader(&ID3D11Device::CreatePixelShader, shaders::kGreenPS.DXBC());
        const D3D11_INPUT_ELEMENT_DESC element{
            "POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
        // The input layout is checked against the input signature in this bytecode, so it has to
        // come from the shader that the layout is used with.
        const hlsl::Bytecode bytecode = shaders::kPositionVS.DXBC();
        ASSERT_OK(Device()->CreateInputLayout(&element, 1, bytecode.data(), bytecode.size(), layout.Put()));

        // With ALWAYS, each quad's depth is stored whatever the buffer held before, which matters
        // because the depth buffer is never cleared here.
        D3D11_DEPTH_STENCIL_DESC written{
            .DepthEnable = TRUE, .DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL, .DepthFunc = D3D11_COMPARISON_ALWAYS};
        writesDepth = Create<ID3D11DepthStencilState>(&ID3D11Device::CreateDepthStencilState, &written);
        // Turning depth off stops depth writes as well as the test, so the depths laid down by
        // PrepareDepths survive any number of DrawRed calls.
        D3D11_DEPTH_STENCIL_DESC untested{.DepthEnable = FALSE};
        ignoresDepth = Create<ID3D11DepthStencilState>(&ID3D11Device::CreateDepthStencilState, &untested);
    }

    // Lays down the depths, with the test off, and clears the target.
    void PrepareDepths() {
        std::vector<Vertex> vertices;
        for (const auto& [column, value] : {std::pair(0u, 0.1f), {1u, 0.3f}, {2u, 0.6f}, {3u, 0.9f}})
            AddQuad(vertices, column, value);
        const auto buffer = CreateBuffer(BufferDesc11(UINT(vertices.size() * sizeof(Vertex)), D3D11_BIND_VERTEX_BUFFER),
                                         vertices.data());
        ID3D11DeviceContext* const context = Context();
        Bind(context, green.Get(), writesDepth.Get());
        context->IASetInputLayout(layout.Get());
        const UINT stride = sizeof(Vertex), offset = 0;
        ID3D11Buffer* const buffers[] = {buffer.Get()};
        context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
        context->VSSetShader(positions.Get(), nullptr, 0);
        context->Draw(UINT(vertices.size()), 0);
        // Only the colour is cleared: the green goes and the depths stay. From here on, a pixel is
        // red if a later draw reached it and black if not.
        context->ClearRenderTargetView(rtv.Get(), kBlackColor);
    }

    // Sets the state that the draws share. The input layout, the vertex shader and any vertex
    // buffers are left to the caller. A deferred context starts from default state, so it needs
    // all of this too.
    void Bind(ID3D11DeviceContext* context, ID3D11PixelShader* pixels, ID3D11DepthStencilState* state) {
        ID3D11RenderTargetView* const targets[] = {rtv.Get()};
        context->OMSetRenderTargets(1, targets, dsv.Get());
        // The depth range of 0 to 1 stores each vertex's depth as it was given.
        const D3D11_VIEWPORT viewport{0, 0, kWidth, 1, 0, 1};
        context->RSSetViewports(1, &viewport);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->PSSetShader(pixels, nullptr, 0);
        context->OMSetDepthStencilState(state, 0);
    }

    // Red over the whole row, with only the depth-bounds test.
    void DrawRed(ID3D11DeviceContext* context) {
        Bind(context, red.Get(), ignoresDepth.Get());
        // The full-screen shader takes no vertex data, so three vertices are drawn without an
        // input layout.
        context->IASetInputLayout(nullptr);
        context->VSSetShader(fullScreen.Get(), nullptr, 0);
        context->Draw(3, 0);
    }

    // Returns the four texels from left to right, once the GPU has finished the work submitted so
    // far.
    std::vector<uint32_t> Row() {
        WaitForIdle();
        return ReadBack(target.Get());
    }

    AppRef<ID3D11Texture2D> target, depth;
    AppRef<ID3D11RenderTargetView> rtv;
    AppRef<ID3D11DepthStencilView> dsv;
    AppRef<ID3D11VertexShader> fullScreen, positions;
    AppRef<ID3D11PixelShader> red, green;
    AppRef<ID3D11InputLayout> layout;
    AppRef<ID3D11DepthStencilState> writesDepth, ignoresDepth;
};

TEST_F(VendorEntries, DepthBoundsSetThroughTheDeviceOrItsDXGIFaceMaskThePixelsOutside) {
    PrepareDepths();
    const AppRef<IDXGIDevice> dxgi = QueryAs<IDXGIDevice>(Device());
    for (IUnknown* const object : {static_cast<IUnknown*>(Device()), static_cast<IUnknown*>(dxgi.Get())}) {
        // An enable value of 2 checks that any nonzero value turns the test on, not just 1. The
        // test compares the depth already stored: 0.3 and 0.6 lie within 0.2 to 0.7, while 0.1 and
        // 0.9 do not.
        EXPECT_EQ(SetDepthBoundsTest(object, 2, 0.2f, 0.7f), NVAPI_OK);
        DrawRed(Context());
        EXPECT_THAT(Row(), ElementsAre(kBlack, kRed, kRed, kBlack));
        // Without this clear, the red of the first pass would still be there in the second.
        Context()->ClearRenderTargetView(rtv.Get(), kBlackColor);
    }

    // The bounds stay the same, so only the enable value can account for the outer pixels turning
    // red.
    EXPECT_EQ(SetDepthBoundsTest(Device(), 0, 0.2f, 0.7f), NVAPI_OK);
    DrawRed(Context());
    EXPECT_THAT(Row(), ElementsAre(kRed, kRed, kRed, kRed)) << "the test is off";
}

TEST_F(VendorEntries, DepthBoundsOfADeferredContextAreReplayed) {
    PrepareDepths();
    const auto deferred = CreateDeferredContext();
    // Recorded on the deferred context. Of the stored depths, only 0.6 and 0.9 lie within 0.5 to
    // 1.0, so the two pixels on the right are expected.
    EXPECT_EQ(SetDepthBoundsTest(deferred.Get(), 1, 0.5f, 1.0f), NVAPI_OK);
    DrawRed(deferred.Get());
    AppRef<ID3D11CommandList> list;
    ASSERT_OK(deferred->FinishCommandList(FALSE, list.Put()));
    EXPECT_THAT(Row(), ElementsAre(kBlack, kBlack, kBlack, kBlack)) << "nothing is drawn before the list runs";
    Context()->ExecuteCommandList(list.Get(), FALSE);
    EXPECT_THAT(Row(), ElementsAre(kBlack, kBlack, kRed, kRed));
}

// The arguments of a draw lie 24 bytes apart from byte 16 on, wider than the 20 that they take, and each draws one
// quad.
TEST_F(VendorEntries, MultiDrawsDrawEachOfTheirIndirectDraws) {
    std::vector<Vertex> vertices;
    // Column 3 gets no quad, so it stays black unless a draw goes astray.
    for (UINT column = 0; column < 3; ++column)
        AddQuad(vertices, column, 0.5f);
    std::vector<uint16_t> indices(vertices.size());
    // Each index equals its own position, so the start index of a draw alone selects its quad.
    std::iota(indices.begin(), indices.end(), uint16_t{0});
    // Four words of lead-in make up the 16-byte offset, and three records of six words follow. The
    // filler would turn up as absurd counts or offsets if the wrong offset or stride were used.
    std::vector<uint32_t> arguments(4 + 18, 0xCDCDCDCD);
    for (uint32_t draw = 0; draw < 3; ++draw) {
        // In order: index count, instance count, start index, base vertex and start instance. Draw
        // 1 starts at index 6 and its record at word 10, which is byte 40.
        const uint32_t indexed[] = {6, 1, 6 * draw, 0, 0};
        std::ranges::copy(indexed, arguments.begin() + 4 + 6 * draw);
    }

    const auto vertexBuffer =
        CreateBuffer(BufferDesc11(UINT(vertices.size() * sizeof(Vertex)), D3D11_BIND_VERTEX_BUFFER), vertices.data());
    const auto indexBuffer =
        CreateBuffer(BufferDesc11(UINT(indices.size() * 2), D3D11_BIND_INDEX_BUFFER), indices.data());
    D3D11_BUFFER_DESC argumentsDesc = BufferDesc11(UINT(arguments.size() * 4));
    // Direct3D 11 accepts a buffer as the source of indirect arguments only with this flag.
    argumentsDesc.MiscFlags = D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS;
    const auto argumentBuffer = CreateBuffer(argumentsDesc, arguments.data());
    const auto deferred = CreateDeferredContext();

    const auto bindQuads = [&](ID3D11DeviceContext* context) {
        // The clear goes to the immediate context even when a deferred one is being bound, so it
        // runs before the recorded draws are executed.
        Context()->ClearRenderTargetView(rtv.Get(), kBlackColor);
        Bind(context, red.Get(), ignoresDepth.Get());
        context->IASetInputLayout(layout.Get());
        const UINT stride = sizeof(Vertex), offset = 0;
        ID3D11Buffer* const buffers[] = {vertexBuffer.Get()};
        context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
        context->IASetIndexBuffer(indexBuffer.Get(), DXGI_FORMAT_R16_UINT, 0);
        context->VSSetShader(positions.Get(), nullptr, 0);
    };
    for (ID3D11DeviceContext* const context :
         {static_cast<ID3D11DeviceContext*>(Context()), static_cast<ID3D11DeviceContext*>(deferred.Get())}) {
        SCOPED_TRACE(context == Context() ? "immediate" : "deferred");
        bindQuads(context);
        VLM_D3D11DeviceContext_MultiDrawIndexedInstancedIndirect(context, 3, argumentBuffer.Get(), 16, 24);
        if (context != Context()) {
            AppRef<ID3D11CommandList> list;
            ASSERT_OK(deferred->FinishCommandList(FALSE, list.Put()));
            // Passing FALSE leaves the immediate context in its default state, which is why
            // bindQuads has to run again before the draws below.
            Context()->ExecuteCommandList(list.Get(), FALSE);
        }
        EXPECT_THAT(Row(), ElementsAre(kRed, kRed, kRed, kBlack));
    }

    // Through the device, and with nothing to draw.
    bindQuads(Context());
    // Byte 40 is 16 + 24, the second record, so only column 1 turns red. The count of 0 on the
    // next line must draw nothing, or column 0 would be red as well.
    VLM_D3D11DeviceContext_MultiDrawIndexedInstancedIndirect(Device(), 1, argumentBuffer.Get(), 40, 24);
    VLM_D3D11DeviceContext_MultiDrawIndexedInstancedIndirect(Device(), 0, argumentBuffer.Get(), 16, 24);
    EXPECT_THAT(Row(), ElementsAre(kBlack, kRed, kBlack, kBlack));
}

// Without a barrier between them, the second dispatch's writes race the first's, and the GPU reports it.
TEST_F(VendorEntries, UAVOverlapLetsDispatchesWriteWithoutABarrier) {
    const auto shader = CreateShader(&ID3D11Device::CreateComputeShader, shaders::kFillCS.DXBC());
    // Sixty-four bytes in elements of four make sixteen elements, one for each group of the
    // dispatches below.
    const auto buffer = CreateBuffer(BufferDesc11(64, D3D11_BIND_UNORDERED_ACCESS, 4));
    const auto uav = CreateUAV(buffer.Get());
    const std::array<uint32_t, 4> first{5};
    const auto constants = CreateBuffer(BufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER), first.data());
    ID3D11DeviceContext* const context = Context();
    context->CSSetShader(shader.Get(), nullptr, 0);
    ID3D11UnorderedAccessView* const views[] = {uav.Get()};
    context->CSSetUnorderedAccessViews(0, 1, views, nullptr);
    ID3D11Buffer* const buffers[] = {constants.Get()};
    context->CSSetConstantBuffers(0, 1, buffers);
    // The reports must be used up by each call, as the last run expects none after the middle one
    // has met a hazard.
    const auto dispatchTwice = [&] {
        context->Dispatch(16, 1, 1);
        context->Dispatch(16, 1, 1);
        WaitForIdle();
        return TakeReportKinds();
    };

    EXPECT_THAT(dispatchTwice(), testing::IsEmpty());
    // Overlap is begun through the device and ended through the context, so both have to lead to
    // the same state.
    EXPECT_EQ(NvAPI<NvAPI_Status(IUnknown*)>("NvAPI_D3D11_BeginUAVOverlap")(Device()), NVAPI_OK);
    EXPECT_THAT(dispatchTwice(), testing::Contains(reference::ReportKind::Hazard));
    EXPECT_EQ(NvAPI<NvAPI_Status(IUnknown*)>("NvAPI_D3D11_EndUAVOverlap")(Context()), NVAPI_OK);
    EXPECT_THAT(dispatchTwice(), testing::IsEmpty());
    // Element i holds 5 + i. Both dispatches write the same values, so the contents come out the
    // same even where the writes raced.
    EXPECT_THAT(ReadBack(buffer.Get()), ElementsAre(5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20));
}

// With multithread protection on, the controls change the immediate context only while they hold its lock.
TEST_F(VendorEntries, ControlsWaitForAThreadThatHoldsTheContext) {
    const auto multithread = QueryAs<ID3D11Multithread>(Context());
    if (!multithread)
        GTEST_SKIP() << "this program is not given ID3D11Multithread";
    multithread->SetMultithreadProtected(TRUE);
    const struct {
        const char* name;
        std::function<void()> call;
    } controls[] = {
        {"BeginUAVOverlap", [&] { NvAPI<NvAPI_Status(IUnknown*)>("NvAPI_D3D11_BeginUAVOverlap")(Device()); }},
        {"EndUAVOverlap", [&] { NvAPI<NvAPI_Status(IUnknown*)>("NvAPI_D3D11_EndUAVOverlap")(Device()); }},
        {"SetDepthBoundsTest", [&] { SetDepthBoundsTest(Device(), 1, 0.25f, 0.75f); }},
    };
    for (const auto& [name, call] : controls) {
        SCOPED_TRACE(name);
        multithread->Enter();
        // The async policy forces a new thread. A deferred launch would run the call on this
        // thread, inside wait_for's caller, and never show a wait.
        auto called = std::async(std::launch::async, call);
        // This has to stay an EXPECT. An ASSERT would return with the lock still held, and the
        // future's destructor would then wait for ever on the blocked call.
        EXPECT_EQ(called.wait_for(20ms), std::future_status::timeout);
        multithread->Leave();
        EXPECT_EQ(called.wait_for(5s), std::future_status::ready);
    }
    multithread->SetMultithreadProtected(FALSE);
}

TEST_F(VendorEntries, OtherObjectsAreLeftAlone) {
    AppRef<ID3D12Device> d3d12;
    ASSERT_OK(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(d3d12.Put())));
    // A Direct3D 12 device, a Direct3D 11 object that is neither device nor context, and null.
    for (IUnknown* const object :
         {static_cast<IUnknown*>(d3d12.Get()), static_cast<IUnknown*>(target.Get()), static_cast<IUnknown*>(nullptr)}) {
        EXPECT_FALSE(GetD3D11DeviceContext(object));
        EXPECT_EQ(NvAPI<NvAPI_Status(IUnknown*)>("NvAPI_D3D11_BeginUAVOverlap")(object), NVAPI_OK);
        EXPECT_EQ(NvAPI<NvAPI_Status(IUnknown*)>("NvAPI_D3D11_EndUAVOverlap")(object), NVAPI_OK);
        EXPECT_EQ(SetDepthBoundsTest(object, 1, 0, 1), NVAPI_OK);
        // Three draws are asked for with a null argument buffer, so the call has to give up on the
        // object before it uses the buffer.
        VLM_D3D11DeviceContext_MultiDrawInstancedIndirect(object, 3, nullptr, 0, 16);
    }
    EXPECT_EQ(GetD3D11DeviceContext(Device()), static_cast<ID3D11DeviceContext*>(Context()));
    EXPECT_EQ(GetD3D11DeviceContext(Context()), static_cast<ID3D11DeviceContext*>(Context()));

    // Pointing the variable at itself makes it non-null, so the check for null below proves that
    // the failing call cleared it.
    void* extension = &extension;
    EXPECT_EQ(AmdDxExtCreate11(Device(), &extension), E_FAIL);
    EXPECT_EQ(extension, nullptr);
    EXPECT_EQ(AmdDxExtCreate11(Device(), nullptr), E_FAIL);
}

} // namespace
