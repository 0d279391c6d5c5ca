/*
 * Tests command lists: work is recorded on a deferred context, closed with FinishCommandList and
 * run by ExecuteCommandList on the immediate context, and the results are then read back and
 * compared. A scene that can be recorded on either kind of context shows that both give the same
 * bytes. The other tests look at what crosses the borders of a list: the bindings on either side
 * of it, the counters of append views, mapped memory, fence signals, and the order of lists
 * recorded on several threads. Nothing recorded on a deferred context reaches a resource until its
 * list is executed, so the reads come after that call.
 */
#include "d3d11/d3d11_fixture.h"

#include "core/capture.h"
#include "support/shaders.h"

#include <thread>

namespace {

using hlsl::float4;
using Words = std::vector<uint32_t>;

D3D11_TEST_SUITE(Deferred);

// A scene of draws, a dispatch, maps, updates and copies, which can be recorded on either kind of context. What it
// leaves in its outputs is all that the test looks at; everything else may be released as soon as it is recorded.
class Scene {
public:
    // The copy has the target's size and format, as CopyResource requires. The filled buffer is 16
    // bytes in structures of 4, which makes one element for each of the four groups that Record
    // dispatches.
    explicit Scene(D3D11Fixture& test) : m_test(test) {
        target = test.CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_FLOAT, 4, 4, D3D11_BIND_RENDER_TARGET));
        copy = test.CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_FLOAT, 4, 4));
        filled = test.CreateBuffer(BufferDesc11(16, D3D11_BIND_UNORDERED_ACCESS, 4));
        m_constants = test.CreateBuffer(DynamicBufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER));
        m_targetView = test.CreateRTV(target.Get());
        m_filledView = test.CreateUAV(filled.Get());
        m_vertexShader = test.CreateShader(&ID3D11Device::CreateVertexShader, shaders::kFullScreenVS.DXBC());
        m_pixelShader = test.CreateShader(&ID3D11Device::CreatePixelShader, shaders::kConstantColorPS.DXBC());
        m_fill = test.CreateShader(&ID3D11Device::CreateComputeShader, shaders::kFillCS.DXBC());
    }

    // Each step leaves its own mark in the outputs. The clear gives 1 everywhere, the draw puts 5
    // over the two left columns, and the update puts 8 and 9 over part of the bottom row, which
    // then reads 5, 5, 8, 9. The order matters: an earlier clear, or a later one, would wipe out
    // other marks, and the copy to the readable texture has to come last.
    void Record(ID3D11DeviceContext* context) {
        const FLOAT one[] = {1, 0, 0, 0};
        context->ClearRenderTargetView(m_targetView.Get(), one);
        SetConstant(context, 5.0f);
        ID3D11Buffer* const constants[] = {m_constants.Get()};
        ID3D11RenderTargetView* const targets[] = {m_targetView.Get()};
        // Two texels wide and four high, so the full-screen triangle reaches columns 0 and 1 and
        // the cleared 1 stays in columns 2 and 3.
        const D3D11_VIEWPORT left{0, 0, 2, 4, 0, 1};
        context->PSSetConstantBuffers(0, 1, constants);
        context->VSSetShader(m_vertexShader.Get(), nullptr, 0);
        context->PSSetShader(m_pixelShader.Get(), nullptr, 0);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->OMSetRenderTargets(1, targets, nullptr);
        context->RSSetViewports(1, &left);
        context->Draw(3, 0);

        const float row[] = {8, 9};
        // From (2, 3) up to but not including (4, 4): two texels in one row, which take the eight
        // bytes of the row above.
        const D3D11_BOX box{2, 3, 0, 4, 4, 1};
        context->UpdateSubresource(target.Get(), 0, &box, row, sizeof row, 0);

        // The same buffer is discarded a second time within one recording. The draw above must go
        // on reading 5, so each discard needs storage of its own until the work that uses it has
        // run.
        SetConstant(context, 20u);
        ID3D11UnorderedAccessView* const views[] = {m_filledView.Get()};
        context->CSSetConstantBuffers(0, 1, constants);
        context->CSSetUnorderedAccessViews(0, 1, views, nullptr);
        context->CSSetShader(m_fill.Get(), nullptr, 0);
        context->Dispatch(4, 1, 1);
        context->CopyResource(copy.Get(), target.Get());
    }

    // Drops what the recorded commands use but keeps the outputs, which Read still needs. Called
    // between recording and execution, it leaves the command list as the one that must keep these
    // objects alive.
    void Release() {
        m_constants = {}, m_targetView = {}, m_filledView = {}, m_vertexShader = {}, m_pixelShader = {}, m_fill = {};
    }

    // Compared as a whole and exactly, floats included. That works because the scene writes small
    // whole numbers, which a 32-bit float holds without rounding.
    struct Results {
        std::vector<float> copied;
        Words filled;
        bool operator==(const Results&) const = default;
    };
    Results Read() { return {m_test.ReadBack<float>(copy.Get()), m_test.ReadBack(filled.Get())}; }

    // These stay public and outlive Release, since tests read them after the list has run.
    AppRef<ID3D11Texture2D> target, copy;
    AppRef<ID3D11Buffer> filled;

private:
    // The value is stored with the bits of its own type, so the caller picks the type that the
    // shader reads: 5.0f for the pixel shader, 20u for the compute shader. It fills the first four
    // bytes; after a discard the other twelve are undefined.
    template <class Value>
    void SetConstant(ID3D11DeviceContext* context, Value value) {
        D3D11_MAPPED_SUBRESOURCE mapped;
        // A failed assertion returns from this function alone, so Record would carry on with its
        // next step.
        ASSERT_OK(context->Map(m_constants.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
        *static_cast<Value*>(mapped.pData) = value;
        context->Unmap(m_constants.Get(), 0);
    }

    // Held by reference, so a scene must not outlive the test that made it.
    D3D11Fixture& m_test;
    AppRef<ID3D11Buffer> m_constants;
    AppRef<ID3D11RenderTargetView> m_targetView;
    AppRef<ID3D11UnorderedAccessView> m_filledView;
    AppRef<ID3D11VertexShader> m_vertexShader;
    AppRef<ID3D11PixelShader> m_pixelShader;
    AppRef<ID3D11ComputeShader> m_fill;
};

// Closes what the context has recorded so far into a list; the context can then record the next
// one. With restore TRUE it keeps its bindings for that next list, with FALSE it goes back to the
// default state. The check is an EXPECT because an ASSERT cannot return from a function that gives
// back a value; on failure the caller gets whatever the list holder contains.
AppRef<ID3D11CommandList> Finish(ID3D11DeviceContext* context, BOOL restore = FALSE) {
    AppRef<ID3D11CommandList> list;
    EXPECT_OK(context->FinishCommandList(restore, list.Put()));
    return list;
}

TEST_P(Deferred, ASceneRecordedOnEitherContextGivesTheSameBytes) {
    Scene immediate(*this);
    immediate.Record(Context());
    const Scene::Results expected = immediate.Read();
    // The constant buffer takes 5 for the draw and 20 for the dispatch; the update writes the bottom right.
    EXPECT_EQ(expected.copied, (std::vector<float>{5, 5, 1, 1, 5, 5, 1, 1, 5, 5, 1, 1, 5, 5, 8, 9}));
    EXPECT_EQ(expected.filled, (Words{20, 21, 22, 23}));

    // A second scene with its own resources, so that its results cannot be left over from the
    // immediate recording.
    Scene deferred(*this);
    const auto context = CreateDeferredContext();
    deferred.Record(context.Get());
    const auto list = Finish(context.Get());
    // The list has to hold its own references to the views, shaders and constants, because the
    // scene's are gone before the first execution.
    deferred.Release();
    // Executing a list does not use it up. The second run gives the same result because the scene
    // begins by clearing its target and writes each element of the filled buffer afresh.
    for (int execution = 0; execution < 2; ++execution) {
        Context()->ExecuteCommandList(list.Get(), FALSE);
        EXPECT_EQ(deferred.Read(), expected) << "execution " << execution;
    }
}

// Executing a list starts from the default state, whatever the immediate context has bound.
TEST_P(Deferred, AListInheritsNoState) {
    Scene scene(*this);
    scene.Record(Context());
    WaitForIdle();
    const auto context = CreateDeferredContext();
    // Neither call has a shader, a target or a view bound on this context, so neither has anything
    // to write to, even though the immediate context still has the scene's bindings.
    context->Draw(3, 0);
    context->Dispatch(4, 1, 1);
    // The temporary that Finish returns lives until the end of the whole statement, so the list is
    // held throughout the call.
    Context()->ExecuteCommandList(Finish(context.Get()).Get(), TRUE);
    EXPECT_EQ(scene.Read().filled, (Words{20, 21, 22, 23}));
    EXPECT_EQ(scene.Read().copied[2], 1);
}

// Takes over a reference that the caller already owns, as the Get methods of a context hand out,
// without adding another. The pointer is written straight into the holder; a null pointer gives an
// empty one.
template <class Interface>
AppRef<Interface> Adopt(Interface* object) {
    AppRef<Interface> held;
    *held.Put() = object;
    return held;
}

// The immediate context gets back exactly what it had bound, and no more: slots that only the list bound are empty.
TEST_P(Deferred, ExecutionRestoresTheImmediateStateOrClearsIt) {
    const auto first = CreateBuffer(BufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER));
    const auto second = CreateBuffer(BufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER));
    const auto shader = CreateShader(&ID3D11Device::CreatePixelShader, shaders::kConstantColorPS.DXBC());
    const D3D11_VIEWPORT viewport{1, 2, 3, 4, 0, 1};
    // The slot differs between the two uses: 3 on the deferred context and 0 on the immediate one.
    // A binding found later therefore tells which of the two it came from. The shader and viewport
    // are the same in both.
    const auto bindOn = [&](ID3D11DeviceContext* context, ID3D11Buffer* buffer, UINT slot) {
        context->PSSetConstantBuffers(slot, 1, &buffer);
        context->PSSetShader(shader.Get(), nullptr, 0);
        context->RSSetViewports(1, &viewport);
    };
    const auto deferred = CreateDeferredContext();
    bindOn(deferred.Get(), second.Get(), 3);
    const auto list = Finish(deferred.Get());

    bindOn(Context(), first.Get(), 0);
    Context()->ExecuteCommandList(list.Get(), TRUE);
    // Slots 0 to 3 cover the immediate context's slot 0, the list's slot 3 and the two between
    // them that nobody bound.
    std::array<ID3D11Buffer*, 4> buffers{};
    Context()->PSGetConstantBuffers(0, 4, buffers.data());
    EXPECT_EQ(Adopt(buffers[0]).Get(), first.Get());
    EXPECT_EQ(Adopt(buffers[3]).Get(), nullptr);
    EXPECT_EQ(Adopt(buffers[1]).Get(), nullptr);
    EXPECT_EQ(Adopt(buffers[2]).Get(), nullptr);
    AppRef<ID3D11PixelShader> bound;
    Context()->PSGetShader(bound.Put(), nullptr, nullptr);
    EXPECT_EQ(bound.Get(), shader.Get());
    // The count goes in as the room in the array and comes back as the number of viewports bound.
    UINT count = 1;
    D3D11_VIEWPORT got{};
    Context()->RSGetViewports(&count, &got);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(got.TopLeftY, 2);

    // This time the immediate context's bindings are given up, so slot 0 must be empty as well as
    // the list's slot 3. The array can be filled again because Adopt took over the references from
    // the first query.
    Context()->ExecuteCommandList(list.Get(), FALSE);
    Context()->PSGetConstantBuffers(0, 4, buffers.data());
    for (ID3D11Buffer* buffer : buffers)
        EXPECT_EQ(Adopt(buffer).Get(), nullptr);
    Context()->PSGetShader(bound.Put(), nullptr, nullptr);
    EXPECT_EQ(bound.Get(), nullptr);
    // Set again before the call, since it is an input as well as an output. With the state cleared
    // it comes back as 0.
    count = 1;
    Context()->RSGetViewports(&count, &got);
    EXPECT_EQ(count, 0u);
}

// Counts the pixels that it shades in u1[0].
const hlsl::Shader kCountingPS = hlsl::PixelShader("d3d11.countingPS", [](hlsl::RWStructuredBuffer<uint, 1> count) {
    hlsl::InterlockedAdd(count[0], 1);
    return float4(1, 0, 0, 1);
});

// With TRUE the next list begins with what the context had bound, the unordered-access views of the pixel stage
// included; with FALSE it begins with nothing bound.
TEST_P(Deferred, FinishingCarriesTheBindingsIntoTheNextListOrDropsThem) {
    const auto texture = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 2, 2, D3D11_BIND_RENDER_TARGET));
    const auto target = CreateRTV(texture.Get());
    // One counter of four bytes. The test expects exactly 4 later, which relies on the new buffer
    // starting at zero.
    const auto counts = CreateBuffer(BufferDesc11(4, D3D11_BIND_UNORDERED_ACCESS, 4));
    const auto unordered = CreateUAV(counts.Get());
    const auto constants = CreateBuffer(BufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER));
    const auto vertexShader = CreateShader(&ID3D11Device::CreateVertexShader, shaders::kFullScreenVS.DXBC());
    const auto pixelShader = CreateShader(&ID3D11Device::CreatePixelShader, kCountingPS.DXBC());
    const auto deferred = CreateDeferredContext();
    ID3D11RenderTargetView* const targets[] = {target.Get()};
    ID3D11UnorderedAccessView* const views[] = {unordered.Get()};
    ID3D11Buffer* const buffers[] = {constants.Get()};
    const D3D11_VIEWPORT viewport{0, 0, 2, 2, 0, 1};
    // One render target in slot 0 and one unordered-access view from slot 1 on. In the pixel stage
    // the two kinds share their slot numbers, which is why the counting shader uses u1 and not u0.
    deferred->OMSetRenderTargetsAndUnorderedAccessViews(1, targets, nullptr, 1, 1, views, nullptr);
    deferred->VSSetConstantBuffers(2, 1, buffers);
    deferred->VSSetShader(vertexShader.Get(), nullptr, 0);
    deferred->PSSetShader(pixelShader.Get(), nullptr, 0);
    deferred->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    deferred->RSSetViewports(1, &viewport);

    // This list is finished but not executed. What the later draw uses can therefore come only
    // from the bindings that TRUE carried over, not from state that running this list left behind.
    const auto setUp = Finish(deferred.Get(), TRUE);
    AppRef<ID3D11RenderTargetView> gotTarget;
    AppRef<ID3D11UnorderedAccessView> gotView;
    deferred->OMGetRenderTargetsAndUnorderedAccessViews(1, gotTarget.Put(), nullptr, 1, 1, gotView.Put());
    EXPECT_EQ(gotTarget.Get(), target.Get());
    EXPECT_EQ(gotView.Get(), unordered.Get());
    AppRef<ID3D11Buffer> gotBuffer;
    deferred->VSGetConstantBuffers(2, 1, gotBuffer.Put());
    EXPECT_EQ(gotBuffer.Get(), constants.Get());

    // The list that follows draws with what it was given, although it binds nothing itself.
    deferred->Draw(3, 0);
    const auto draw = Finish(deferred.Get(), FALSE);
    Context()->ExecuteCommandList(draw.Get(), FALSE);
    // The viewport covers 2 × 2 texels and the triangle shades each once, which makes 4. Braces
    // give one word of value 4; the parentheses on the next line give four words, each opaque red
    // with red in the lowest byte.
    EXPECT_EQ(ReadBack(counts.Get()), Words{4});
    EXPECT_EQ(ReadBack(texture.Get()), Words(4, 0xFF0000FF));

    // The draw list was finished with FALSE, so the same queries that found the bindings before
    // now have to give null.
    deferred->OMGetRenderTargetsAndUnorderedAccessViews(1, gotTarget.Put(), nullptr, 1, 1, gotView.Put());
    EXPECT_EQ(gotTarget.Get(), nullptr);
    EXPECT_EQ(gotView.Get(), nullptr);
    deferred->VSGetConstantBuffers(2, 1, gotBuffer.Put());
    EXPECT_EQ(gotBuffer.Get(), nullptr);
}

// Appends its thread's index to u0.
const hlsl::Shader kAppendCS = hlsl::ComputeShader(
    "d3d11.appendCS", {1, 1, 1},
    [](hlsl::SV_DispatchThreadID id, hlsl::AppendStructuredBuffer<uint, 0> out) { out.Append(id.x); });

// Binding an append view with an initial count sets its counter, even when the view is bound already.
TEST_P(Deferred, AnInitialCountSetsTheCounterOnEitherContext) {
    // Room for 16 elements, far more than the five that are appended at most, so the counter is
    // not affected by the buffer's end.
    const auto buffer = CreateBuffer(BufferDesc11(4 * 16, D3D11_BIND_UNORDERED_ACCESS, 4));
    const D3D11_UNORDERED_ACCESS_VIEW_DESC desc{.Format = DXGI_FORMAT_UNKNOWN,
                                                .ViewDimension = D3D11_UAV_DIMENSION_BUFFER,
                                                .Buffer = {0, 16, D3D11_BUFFER_UAV_FLAG_APPEND}};
    const auto view = CreateUAV(buffer.Get(), &desc);
    const auto counts = CreateBuffer(BufferDesc11(8));
    const auto append = CreateShader(&ID3D11Device::CreateComputeShader, kAppendCS.DXBC());
    // The first bind sets the counter to 3 and two threads append, so 5 is copied to offset 0. The
    // second bind names the same view with a count of 0 and one thread appends, so 1 is copied to
    // offset 4. If binding an already bound view were skipped as redundant, the second number
    // would be 6.
    const auto record = [&](ID3D11DeviceContext* context) {
        ID3D11UnorderedAccessView* const views[] = {view.Get()};
        const UINT three = 3, zero = 0;
        context->CSSetShader(append.Get(), nullptr, 0);
        context->CSSetUnorderedAccessViews(0, 1, views, &three);
        context->Dispatch(2, 1, 1);
        context->CopyStructureCount(counts.Get(), 0, view.Get());
        context->CSSetUnorderedAccessViews(0, 1, views, &zero);
        context->Dispatch(1, 1, 1);
        context->CopyStructureCount(counts.Get(), 4, view.Get());
    };
    record(Context());
    EXPECT_EQ(ReadBack(counts.Get()), (Words{5, 1}));

    // Wipes the immediate run's 5 and 1, so that the next comparison can pass only through what
    // the list writes.
    const uint32_t zeros[2] = {};
    Context()->UpdateSubresource(counts.Get(), 0, nullptr, zeros, 0, 0);
    const auto deferred = CreateDeferredContext();
    record(deferred.Get());
    Context()->ExecuteCommandList(Finish(deferred.Get()).Get(), FALSE);
    EXPECT_EQ(ReadBack(counts.Get()), (Words{5, 1}));
}

// On a deferred context a dynamic buffer must be mapped with discard first in each list; after
// that, no-overwrite maps may add to the same memory. The data written this way belongs to the
// list and reaches the buffer when the list is executed.
TEST_P(Deferred, MapsAreDiscardFirstAndTravelWithTheList) {
    const auto buffer = CreateBuffer(DynamicBufferDesc11(16, D3D11_BIND_VERTEX_BUFFER));
    const auto copy = CreateBuffer(BufferDesc11(16));
    const auto deferred = CreateDeferredContext();
    D3D11_MAPPED_SUBRESOURCE mapped;
    // Filled with a pattern that is not zero, so the checks after the failed call show that Map
    // itself cleared the fields.
    std::memset(&mapped, 0xFF, sizeof mapped);
    EXPECT_EQ(deferred->Map(buffer.Get(), 0, D3D11_MAP_WRITE_NO_OVERWRITE, 0, &mapped),
              D3D11_ERROR_DEFERRED_CONTEXT_MAP_WITHOUT_INITIAL_DISCARD);
    EXPECT_EQ(mapped.pData, nullptr);
    EXPECT_EQ(mapped.RowPitch, 0u);
    // Only the two write modes for dynamic resources, discard and no-overwrite, are accepted here.
    // A plain write map is refused, and so is the flag not to wait, even together with a discard.
    EXPECT_EQ(deferred->Map(buffer.Get(), 0, D3D11_MAP_WRITE, 0, &mapped), E_INVALIDARG);
    EXPECT_EQ(deferred->Map(buffer.Get(), 0, D3D11_MAP_WRITE_DISCARD, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped),
              E_INVALIDARG);

    ASSERT_OK(deferred->Map(buffer.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
    EXPECT_EQ(mapped.RowPitch, 16u);
    static_cast<uint32_t*>(mapped.pData)[0] = 1;
    deferred->Unmap(buffer.Get(), 0);
    D3D11_MAPPED_SUBRESOURCE again;
    // Allowed now because this list has already discarded the buffer. It must give the same
    // address, so the 1 written before stays and the 2 goes in beside it.
    ASSERT_OK(deferred->Map(buffer.Get(), 0, D3D11_MAP_WRITE_NO_OVERWRITE, 0, &again));
    EXPECT_EQ(again.pData, mapped.pData);
    static_cast<uint32_t*>(again.pData)[1] = 2;
    deferred->Unmap(buffer.Get(), 0);
    deferred->CopyResource(copy.Get(), buffer.Get());
    const auto list = Finish(deferred.Get());

    // A new list forgets the discard of the last one.
    EXPECT_EQ(deferred->Map(buffer.Get(), 0, D3D11_MAP_WRITE_NO_OVERWRITE, 0, &mapped),
              D3D11_ERROR_DEFERRED_CONTEXT_MAP_WITHOUT_INITIAL_DISCARD);
    Context()->ExecuteCommandList(list.Get(), FALSE);
    // Just the first two words are compared, as the other two were never written after the
    // discard.
    const Words copied = ReadBack(copy.Get());
    EXPECT_EQ(copied[0], 1u);
    EXPECT_EQ(copied[1], 2u);
}

// The immediate map pads the rows of a 20-texel texture; the rows of the deferred map are put in place one by one.
TEST_P(Deferred, ADeferredTextureMapKeepsItsRowsApart) {
    D3DSetRemapOffsets();
    auto desc = Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, 20, 3, D3D11_BIND_SHADER_RESOURCE);
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    const auto texture = CreateTexture(desc);
    const auto deferred = CreateDeferredContext();
    D3D11_MAPPED_SUBRESOURCE mapped;
    ASSERT_OK(deferred->Map(texture.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
    Words expected(60);
    // Rows start RowPitch bytes apart in the mapped memory but lie packed in the expected words,
    // 20 to a row. The values tell rows apart: row 1 runs from 100 to 119 and row 2 from 200 to
    // 219, so a row put at the wrong pitch shows up at once.
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 20; ++x)
            static_cast<uint32_t*>(static_cast<void*>(static_cast<std::byte*>(mapped.pData) + y * mapped.RowPitch))[x] =
                expected[y * 20 + x] = y * 100 + x;
    deferred->Unmap(texture.Get(), 0);
    Context()->ExecuteCommandList(Finish(deferred.Get()).Get(), FALSE);
    EXPECT_EQ(ReadBack(texture.Get()), expected);
}

// Lists recorded at once on threads of their own run in the order in which they are executed.
TEST_P(Deferred, ListsRecordedOnManyThreadsRunInTheOrderOfExecution) {
    constexpr UINT kThreads = 8;
    const auto result = CreateBuffer(BufferDesc11(4 * kThreads, D3D11_BIND_UNORDERED_ACCESS, 4));
    const auto view = CreateUAV(result.Get());
    const auto fill = CreateShader(&ID3D11Device::CreateComputeShader, shaders::kFillCS.DXBC());
    std::vector<AppRef<ID3D11Buffer>> constants;
    for (UINT i = 0; i < kThreads; ++i) {
        // The first word is the thread's base, 10 apart, and the other three are zero. Eight
        // elements per list means that bases of neighbouring threads never give the same value.
        const UINT base[4] = {i * 10};
        constants.push_back(CreateBuffer(BufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER), base));
    }
    std::vector<AppRef<ID3D11DeviceContext4>> contexts;
    for (UINT i = 0; i < kThreads; ++i)
        contexts.push_back(CreateDeferredContext());
    // Sized before the threads start, so that each one writes to its own element and the vector is
    // never resized under them.
    std::vector<AppRef<ID3D11CommandList>> lists(kThreads);
    {
        // The threads are joined when this vector goes out of scope. The block has to close before
        // the lists are executed, or some might still be recording.
        std::vector<std::jthread> threads;
        for (UINT i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                ID3D11DeviceContext* const context = contexts[i].Get();
                ID3D11Buffer* const buffers[] = {constants[i].Get()};
                ID3D11UnorderedAccessView* const views[] = {view.Get()};
                context->CSSetShader(fill.Get(), nullptr, 0);
                context->CSSetConstantBuffers(0, 1, buffers);
                context->CSSetUnorderedAccessViews(0, 1, views, nullptr);
                // The rounds of one thread write the same values, so repeating them makes the
                // recording longer without changing the result.
                for (int round = 0; round < 50; ++round)
                    context->Dispatch(kThreads, 1, 1);
                context->FinishCommandList(FALSE, lists[i].Put());
            });
    }
    // Each list overwrites the whole buffer, so the last one executed is what remains.
    const UINT order[] = {3, 0, 7, 1, 6, 2, 5, 4};
    for (UINT i : order)
        Context()->ExecuteCommandList(lists[i].Get(), FALSE);
    Words expected(kThreads);
    for (UINT x = 0; x < kThreads; ++x)
        expected[x] = 40 + x;
    EXPECT_EQ(ReadBack(result.Get()), expected);
}

// A recorded Signal is reached once the work recorded before it has run.
TEST_P(Deferred, ARecordedSignalCoversTheWorkBeforeIt) {
    const uint32_t values[] = {7, 8, 9, 10};
    const auto source = CreateBuffer(BufferDesc11(sizeof values), values);
    const auto staging = CreateBuffer(Staging(BufferDesc11(sizeof values)));
    const auto fence = CreateFence();
    const auto deferred = CreateDeferredContext();
    deferred->CopyResource(staging.Get(), source.Get());
    ASSERT_OK(deferred->Signal(fence.Get(), 1));
    Context()->ExecuteCommandList(Finish(deferred.Get()).Get(), FALSE);
    // Hands the work to the GPU. Without it the commands could stay queued and the loop below
    // might wait for a signal that never comes.
    Context()->Flush();
    while (fence->GetCompletedValue() < 1)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    D3D11_MAPPED_SUBRESOURCE mapped;
    // With this flag Map fails instead of waiting if the copy is still under way. Its success
    // shows that the fence did not reach 1 before the copy had finished.
    ASSERT_OK(Context()->Map(staging.Get(), 0, D3D11_MAP_READ, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped));
    EXPECT_EQ(std::vector(static_cast<const uint32_t*>(mapped.pData), static_cast<const uint32_t*>(mapped.pData) + 4),
              std::vector(std::begin(values), std::end(values)));
    Context()->Unmap(staging.Get(), 0);
}

// A deferred context drops what lies outside its tables or its resources, as the immediate one does.
TEST_P(Deferred, SlotsAndUpdatesOutsideTheirRangesAreDropped) {
    const std::vector<uint32_t> initial{1, 2, 3, 4};
    const auto buffer = CreateBuffer(BufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER), initial.data());
    const auto deferred = CreateDeferredContext();
    std::vector<ID3D11Buffer*> many(20, buffer.Get());
    // A stage has 14 constant buffer slots, 0 to 13. Of the 20 buffers given from slot 10 on, the
    // first four fit and are expected to be bound; the rest are ignored.
    deferred->PSSetConstantBuffers(10, 20, many.data());
    D3D11_VIEWPORT viewports[20]{};
    deferred->RSSetViewports(20, viewports);
    const uint32_t values[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // Twelve bytes from offset 8 in a buffer of 16, so the last four lie outside. The whole update
    // must be dropped and not cut short, or the last two words would read 9.
    const D3D11_BOX pastTheEnd{8, 0, 0, 20, 1, 1};
    deferred->UpdateSubresource(buffer.Get(), 0, &pastTheEnd, values, 0, 0);
    // A buffer has one subresource, number 0, so an update of number 1 has no place to go.
    deferred->UpdateSubresource(buffer.Get(), 1, nullptr, values, 0, 0);

    // Starts as null, so slots 14 and 15, which do not exist, read as empty even if the call
    // leaves their entries alone.
    std::array<ID3D11Buffer*, 6> got{};
    deferred->PSGetConstantBuffers(10, 6, got.data());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(Adopt(got[i]).Get(), i < 4 ? buffer.Get() : nullptr) << "slot " << 10 + i;
    Context()->ExecuteCommandList(Finish(deferred.Get()).Get(), FALSE);
    EXPECT_EQ(ReadBack(buffer.Get()), initial);
}

} // namespace
