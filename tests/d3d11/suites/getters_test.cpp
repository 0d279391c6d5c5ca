/*
 * Checks Direct3D 11 and DXGI getters in two ways: by the reference count of the object handed
 * out, and by the values that come back. For the counts, a test keeps its own reference to an
 * expected object and lists it in a table beside a call of the getter. One shared helper runs the
 * table and compares the count before the call, after it and after the release. The table borrows
 * its objects, so the test must hold them, and keep them bound where a getter reads context state,
 * until the helper returns. The value test sets state on the immediate context and reads it back
 * with no draw between.
 */
#include "d3d11/d3d11_fixture.h"

#include "host/host.h"
#include "support/shaders.h"

#include <dxgi1_6.h>

#include <functional>
#include <span>

namespace {

D3D11_TEST_SUITE(Getters);

// Reads the count without changing it, since COM gives no direct way to ask: an object with 2
// references goes to 3, and the release returns 2. The number means something only while nothing
// else takes or drops a reference to the object.
ULONG References(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// One row of a table. The pointer and whatever the function captures are borrowed from the test,
// so a row must not outlive the test's locals.
struct Getter {
    const char* name;
    IUnknown* expected; // the object that the getter hands out
    // Gives the caller a reference that it must release, or null if the getter wrote nothing.
    std::function<IUnknown*()> get;
};

// Handles one getter at a time and releases what it got before the next one starts, so several
// rows may expect the same object, as the device rows do, without disturbing each other's counts.
void ExpectEachHandsOutAReference(std::span<const Getter> getters) {
    for (const Getter& given : getters) {
        SCOPED_TRACE(given.name);
        const ULONG before = References(given.expected);
        IUnknown* const handedOut = given.get();
        // A null here would be dereferenced below. The assertion leaves this function alone, so
        // the remaining getters are skipped but the calling test still goes on to unbind its
        // state.
        ASSERT_NE(handedOut, nullptr);
        // COM promises one IUnknown pointer per object, while pointers to its other interfaces may
        // differ, so identity is compared through IUnknown. The references that the two queries
        // take end with this statement, before the next count is read.
        EXPECT_EQ(QueryAs<IUnknown>(handedOut).Get(), QueryAs<IUnknown>(given.expected).Get());
        EXPECT_EQ(References(given.expected), before + 1);
        handedOut->Release();
        EXPECT_EQ(References(given.expected), before);
    }
}

// Every interface that Direct3D 11 or DXGI hands out through a getter carries a reference of its own, which the
// program releases: the object's count rises by one, and the release brings it back.
TEST_P(Getters, EachHandsOutAReferenceOfItsOwn) {
    const auto texture = CreateTexture(
        Texture2DDesc11(DXGI_FORMAT_R32_FLOAT, 4, 4,
                        D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS));
    const auto depth = CreateTexture(Texture2DDesc11(DXGI_FORMAT_D32_FLOAT, 4, 4, D3D11_BIND_DEPTH_STENCIL));
    const auto constants = CreateBuffer(BufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER));
    const auto target = CreateRTV(texture.Get());
    const auto resourceView = CreateSRV(texture.Get());
    const auto unordered = CreateUAV(texture.Get());
    const auto depthView = CreateDSV(depth.Get());
    // A zeroed description leaves blending off. Nothing is drawn in this test, so the state only
    // has to exist and be bound.
    const D3D11_BLEND_DESC blendDesc{};
    const auto blend = Create<ID3D11BlendState>(&ID3D11Device::CreateBlendState, &blendDesc);
    const D3D11_QUERY_DESC predicateDesc{D3D11_QUERY_OCCLUSION_PREDICATE};
    const auto predicate = Create<ID3D11Predicate>(&ID3D11Device::CreatePredicate, &predicateDesc);
    const auto pixelShader = CreateShader(&ID3D11Device::CreatePixelShader, shaders::kConstantColorPS.DXBC());
    const auto deferred = CreateDeferredContext();
    const auto dxgiDevice = QueryAs<IDXGIDevice>(Device());
    const auto dxgiResource = QueryAs<IDXGIResource>(texture.Get());
    // The adapter and the factory are held through the whole test, because the DXGI rows of the
    // table compare identity and count with these very objects.
    AppRef<IDXGIAdapter> adapter;
    ASSERT_OK(dxgiDevice->GetAdapter(adapter.Put()));
    AppRef<IDXGIFactory> factory;
    ASSERT_OK(adapter->GetParent(IID_PPV_ARGS(factory.Put())));

    ID3D11DeviceContext* const context = Context();
    ID3D11RenderTargetView* const targets[] = {target.Get()};
    ID3D11ShaderResourceView* const resourceViews[] = {resourceView.Get()};
    ID3D11Buffer* const buffers[] = {constants.Get()};
    context->OMSetRenderTargets(1, targets, depthView.Get());
    context->PSSetShaderResources(0, 1, resourceViews);
    context->VSSetConstantBuffers(0, 1, buffers);
    // A null factor stands for 1 in all four channels, and the mask of all ones keeps every
    // sample.
    context->OMSetBlendState(blend.Get(), nullptr, ~0u);
    context->PSSetShader(pixelShader.Get(), nullptr, 0);
    context->SetPredication(predicate.Get(), TRUE);

    // The reference that GetDevice adds travels with the returned pointer and is released by the
    // helper. Since the pointer starts as null, a getter that writes nothing is reported there
    // instead of passing on a stray value.
    const auto device = [](ID3D11DeviceChild* child) {
        ID3D11Device* out = nullptr;
        child->GetDevice(&out);
        return static_cast<IUnknown*>(out);
    };
    // The four kinds of view derive from ID3D11View, so one lambda serves their rows. Ownership
    // passes on as it does for the device.
    const auto resource = [](ID3D11View* view) {
        ID3D11Resource* out = nullptr;
        view->GetResource(&out);
        return static_cast<IUnknown*>(out);
    };
    // The lambdas capture the locals above by reference and run only inside the helper call below.
    // The rows that read the context depend on the bindings made above still being in place then.
    const Getter kGetters[] = {
        {"ID3D11Buffer::GetDevice", Device(), [&] { return device(constants.Get()); }},
        {"ID3D11RenderTargetView::GetDevice", Device(), [&] { return device(target.Get()); }},
        {"ID3D11BlendState::GetDevice", Device(), [&] { return device(blend.Get()); }},
        {"ID3D11Predicate::GetDevice", Device(), [&] { return device(predicate.Get()); }},
        {"ID3D11PixelShader::GetDevice", Device(), [&] { return device(pixelShader.Get()); }},
        {"ID3D11DeviceContext::GetDevice", Device(), [&] { return device(context); }},
        {"deferred ID3D11DeviceContext::GetDevice", Device(), [&] { return device(deferred.Get()); }},
        {"ID3D11RenderTargetView::GetResource", texture.Get(), [&] { return resource(target.Get()); }},
        {"ID3D11ShaderResourceView::GetResource", texture.Get(), [&] { return resource(resourceView.Get()); }},
        {"ID3D11UnorderedAccessView::GetResource", texture.Get(), [&] { return resource(unordered.Get()); }},
        {"ID3D11DepthStencilView::GetResource", depth.Get(), [&] { return resource(depthView.Get()); }},
        {"ID3D11Device::GetImmediateContext", context,
         [&] {
             ID3D11DeviceContext* out = nullptr;
             Device()->GetImmediateContext(&out);
             return out;
         }},
        {"OMGetRenderTargets, target", target.Get(),
         [&] {
             ID3D11RenderTargetView* out = nullptr;
             // Asks for the colour target alone. A null depth pointer means that no second
             // reference is handed out, which nobody would release.
             context->OMGetRenderTargets(1, &out, nullptr);
             return out;
         }},
        {"OMGetRenderTargets, depth", depthView.Get(),
         [&] {
             ID3D11DepthStencilView* out = nullptr;
             // The reverse of the row before: a count of zero with a null array leaves the depth
             // view as the one object returned.
             context->OMGetRenderTargets(0, nullptr, &out);
             return out;
         }},
        {"PSGetShaderResources", resourceView.Get(),
         [&] {
             ID3D11ShaderResourceView* out = nullptr;
             context->PSGetShaderResources(0, 1, &out);
             return out;
         }},
        {"VSGetConstantBuffers", constants.Get(),
         [&] {
             ID3D11Buffer* out = nullptr;
             context->VSGetConstantBuffers(0, 1, &out);
             return out;
         }},
        {"OMGetBlendState", blend.Get(),
         [&] {
             ID3D11BlendState* out = nullptr;
             // The factor and the sample mask are optional outputs, and the value test reads
             // those.
             context->OMGetBlendState(&out, nullptr, nullptr);
             return out;
         }},
        {"PSGetShader", pixelShader.Get(),
         [&] {
             ID3D11PixelShader* out = nullptr;
             // With no array and no count for class instances, the shader is the only object that
             // carries a reference out.
             context->PSGetShader(&out, nullptr, nullptr);
             return out;
         }},
        {"GetPredication", predicate.Get(),
         [&] {
             ID3D11Predicate* out = nullptr;
             context->GetPredication(&out, nullptr);
             return out;
         }},
        {"IDXGIDevice::GetAdapter", adapter.Get(),
         [&] {
             IDXGIAdapter* out = nullptr;
             // The result code is not looked at, because a failed call leaves the pointer null and
             // the helper's assertion reports that.
             dxgiDevice->GetAdapter(&out);
             return out;
         }},
        {"IDXGIDevice::GetParent", adapter.Get(),
         [&] {
             // The call writes an IDXGIAdapter pointer through void**. The interface derives from
             // IUnknown by single inheritance, so both share one address and the cast back from
             // void* is valid.
             void* out = nullptr;
             // A DXGI device's parent is its adapter, so this row expects the same object as the
             // GetAdapter row.
             dxgiDevice->GetParent(IID_IDXGIAdapter, &out);
             return static_cast<IUnknown*>(out);
         }},
        {"IDXGIAdapter::GetParent", factory.Get(),
         [&] {
             void* out = nullptr;
             adapter->GetParent(IID_IDXGIFactory, &out);
             return static_cast<IUnknown*>(out);
         }},
        {"IDXGIResource::GetDevice", Device(),
         [&] {
             void* out = nullptr;
             // The texture's DXGI side is asked for the Direct3D interface, so the answer has to
             // be the same device that ID3D11DeviceChild::GetDevice gives.
             dxgiResource->GetDevice(IID_ID3D11Device, &out);
             return static_cast<IUnknown*>(out);
         }},
    };
    ExpectEachHandsOutAReference(kGetters);
    // Leaves nothing of this test bound on the context, and no predicate that could suppress later
    // work.
    context->SetPredication(nullptr, FALSE);
    context->ClearState();
}

// What the input assembler, the output merger and the predicate were given, each getter gives back.
TEST_P(Getters, EachGivesBackTheValuesThatItsSetterWasGiven) {
    const auto indices = CreateBuffer(BufferDesc11(64, D3D11_BIND_INDEX_BUFFER));
    const auto vertices = CreateBuffer(BufferDesc11(64, D3D11_BIND_VERTEX_BUFFER));
    const D3D11_BLEND_DESC blendDesc{};
    const auto blend = Create<ID3D11BlendState>(&ID3D11Device::CreateBlendState, &blendDesc);
    const D3D11_DEPTH_STENCIL_DESC depthStencilDesc{.StencilEnable = TRUE};
    const auto depthStencil =
        Create<ID3D11DepthStencilState>(&ID3D11Device::CreateDepthStencilState, &depthStencilDesc);
    const D3D11_QUERY_DESC predicateDesc{D3D11_QUERY_OCCLUSION_PREDICATE};
    const auto predicate = Create<ID3D11Predicate>(&ID3D11Device::CreatePredicate, &predicateDesc);

    ID3D11DeviceContext* const context = Context();
    // One buffer serves both slots, so the slots differ in stride and offset alone, and those are
    // the values compared below.
    ID3D11Buffer* const streams[] = {vertices.Get(), vertices.Get()};
    // Four different numbers, so that a swap of slots, or of stride and offset, shows in the
    // result.
    const UINT strides[] = {12, 20}, offsets[] = {4, 8};
    const FLOAT factor[] = {0.25f, 0.5f, 0.75f, 1};
    // The offset is in bytes and a multiple of the four-byte index size: 12 skips three indices.
    context->IASetIndexBuffer(indices.Get(), DXGI_FORMAT_R32_UINT, 12);
    // Starts at slot 3, so slot 3 gets stride 12 and offset 4, and slot 4 gets 20 and 8. A setter
    // or getter that ignored the start slot on its own would not give these pairs back.
    context->IASetVertexBuffers(3, 2, streams, strides, offsets);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ);
    context->OMSetBlendState(blend.Get(), factor, 0x5);
    // Stencil references have eight bits, which 0x5a fits.
    context->OMSetDepthStencilState(depthStencil.Get(), 0x5a);
    context->SetPredication(predicate.Get(), TRUE);

    AppRef<ID3D11Buffer> indexBuffer;
    DXGI_FORMAT indexFormat{};
    UINT indexOffset = 0;
    context->IAGetIndexBuffer(indexBuffer.Put(), &indexFormat, &indexOffset);
    // The tuples put buffer, format and offset in one comparison, so a failure prints all three
    // together.
    EXPECT_EQ(std::tuple(indexBuffer.Get(), indexFormat, indexOffset),
              std::tuple(indices.Get(), DXGI_FORMAT_R32_UINT, 12u));
    UINT gotStrides[2] = {}, gotOffsets[2] = {};
    // The null array asks for strides and offsets without the buffers, so there are no references
    // to release.
    context->IAGetVertexBuffers(3, 2, nullptr, gotStrides, gotOffsets);
    EXPECT_THAT(gotStrides, testing::ElementsAre(12, 20));
    EXPECT_THAT(gotOffsets, testing::ElementsAre(4, 8));
    D3D11_PRIMITIVE_TOPOLOGY topology{};
    context->IAGetPrimitiveTopology(&topology);
    EXPECT_EQ(topology, D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ);

    AppRef<ID3D11BlendState> gotBlend;
    // The four factors are exact in binary floating point, which allows plain equality after the
    // round trip.
    FLOAT gotFactor[4] = {};
    UINT sampleMask = 0;
    context->OMGetBlendState(gotBlend.Put(), gotFactor, &sampleMask);
    EXPECT_THAT(gotFactor, testing::ElementsAre(0.25f, 0.5f, 0.75f, 1));
    EXPECT_EQ(sampleMask, 0x5u);
    AppRef<ID3D11DepthStencilState> gotDepthStencil;
    UINT reference = 0;
    context->OMGetDepthStencilState(gotDepthStencil.Put(), &reference);
    EXPECT_EQ(reference, 0x5au);
    AppRef<ID3D11Predicate> gotPredicate;
    // Starts as the opposite of what was set, so TRUE can only have come from the getter.
    BOOL value = FALSE;
    context->GetPredication(gotPredicate.Put(), &value);
    EXPECT_EQ(value, TRUE);
    context->SetPredication(nullptr, FALSE);
    context->ClearState();
}

// A swap chain's buffers, device, factory and output, each with a reference of its own.
TEST_P(Getters, ASwapChainHandsOutAReferenceWithEachObject) {
    PrepareProcess();
    HostWindow& window = Host::Instance().windows.Create(4, 2);
    // The GetDevice row below expects the fixture's own Device(), so this swap chain has to belong
    // to that device.
    const AppRef<IDXGISwapChain> swapChain = CreateDeviceAndSwapChain(window);
    AppRef<ID3D11Texture2D> backBuffer;
    ASSERT_OK(swapChain->GetBuffer(0, IID_PPV_ARGS(backBuffer.Put())));
    AppRef<IDXGIFactory> factory;
    ASSERT_OK(swapChain->GetParent(IID_PPV_ARGS(factory.Put())));
    // As with the buffer and the factory, this reference keeps the object alive while the table
    // asks for it again and expects the same one.
    AppRef<IDXGIOutput> output;
    ASSERT_OK(swapChain->GetContainingOutput(output.Put()));

    // Turns a call that writes through void** into the function that a table row needs. The call
    // is captured by value, because the parameter is gone once this lambda returns, while the swap
    // chain inside it is still captured by reference.
    const auto asked = [](auto call) {
        return [call] {
            void* out = nullptr;
            call(&out);
            return static_cast<IUnknown*>(out);
        };
    };
    // GetContainingOutput has no interface identifier and takes a typed pointer, hence the cast in
    // its row; the other three name the interface they want.
    const Getter kGetters[] = {
        {"GetBuffer", backBuffer.Get(), asked([&](void** out) { swapChain->GetBuffer(0, IID_ID3D11Texture2D, out); })},
        {"GetDevice", Device(), asked([&](void** out) { swapChain->GetDevice(IID_ID3D11Device, out); })},
        {"GetParent", factory.Get(), asked([&](void** out) { swapChain->GetParent(IID_IDXGIFactory, out); })},
        {"GetContainingOutput", output.Get(),
         asked([&](void** out) { swapChain->GetContainingOutput(reinterpret_cast<IDXGIOutput**>(out)); })},
    };
    ExpectEachHandsOutAReference(kGetters);
}

} // namespace
