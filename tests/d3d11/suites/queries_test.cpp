#include "d3d11/d3d11_fixture.h"

#include "support/shaders.h"

#include <thread>

namespace {

using Words = std::vector<uint32_t>;

D3D11_TEST_SUITE(Queries);

// Draws of a full-screen triangle into a target of 4 by 4 texels, through a viewport of the given size.
class Painter {
public:
    explicit Painter(D3D11Fixture& test) : m_test(test) {
        target = test.CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_FLOAT, 4, 4, D3D11_BIND_RENDER_TARGET));
        other = test.CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_FLOAT, 4, 4, D3D11_BIND_RENDER_TARGET));
        m_targetView = test.CreateRTV(target.Get());
        m_otherView = test.CreateRTV(other.Get());
        m_vertexShader = test.CreateShader(&ID3D11Device::CreateVertexShader, shaders::kFullScreenVS.DXBC());
        m_pixelShader = test.CreateShader(&ID3D11Device::CreatePixelShader, shaders::kConstantColorPS.DXBC());
    }

    // Binds everything anew, as after ClearState.
    void Paint(float value, float size, bool intoOther = false) {
        ID3D11DeviceContext* const context = m_test.Context();
        const float color[4] = {value};
        m_constants = m_test.CreateBuffer(BufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER), color);
        ID3D11Buffer* const constants[] = {m_constants.Get()};
        ID3D11RenderTargetView* const targets[] = {intoOther ? m_otherView.Get() : m_targetView.Get()};
        const D3D11_VIEWPORT viewport{0, 0, size, size, 0, 1};
        context->PSSetConstantBuffers(0, 1, constants);
        context->VSSetShader(m_vertexShader.Get(), nullptr, 0);
        context->PSSetShader(m_pixelShader.Get(), nullptr, 0);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        context->OMSetRenderTargets(1, targets, nullptr);
        context->RSSetViewports(1, &viewport);
        context->Draw(3, 0);
    }

    AppRef<ID3D11Texture2D> target, other;

private:
    D3D11Fixture& m_test;
    AppRef<ID3D11Buffer> m_constants;
    AppRef<ID3D11RenderTargetView> m_targetView, m_otherView;
    AppRef<ID3D11VertexShader> m_vertexShader;
    AppRef<ID3D11PixelShader> m_pixelShader;
};

template <class Data>
Data WaitForData(ID3D11DeviceContext* context, ID3D11Query* query) {
    Data data{};
    HRESULT result;
    while ((result = context->GetData(query, &data, sizeof data, 0)) == S_FALSE)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    EXPECT_OK(result);
    return data;
}

// 16 samples in the first pass, 4 in the second, 1 after ClearState.
TEST_P(Queries, AnOcclusionCountSpansPassesAndClearState) {
    Painter painter(*this);
    const auto query = CreateQuery(D3D11_QUERY_OCCLUSION);
    Context()->Begin(query.Get());
    painter.Paint(1, 4);
    painter.Paint(2, 2, true);
    Context()->ClearState();
    painter.Paint(3, 1);
    Context()->End(query.Get());
    EXPECT_EQ(WaitForData<UINT64>(Context(), query.Get()), 21u);
}

// A draw is skipped when its predicate's answer is the value given with it.
TEST_P(Queries, PredicationSkipsForEitherAnswer) {
    Painter painter(*this);
    const D3D11_QUERY_DESC desc{D3D11_QUERY_OCCLUSION_PREDICATE};
    const auto hidden = Create<ID3D11Predicate>(&ID3D11Device::CreatePredicate, &desc);
    const auto seen = Create<ID3D11Predicate>(&ID3D11Device::CreatePredicate, &desc);
    Context()->Begin(hidden.Get());
    painter.Paint(0, 0);
    Context()->End(hidden.Get());
    Context()->Begin(seen.Get());
    painter.Paint(0, 4);
    Context()->End(seen.Get());
    EXPECT_EQ(WaitForData<BOOL>(Context(), hidden.Get()), FALSE);
    EXPECT_EQ(WaitForData<BOOL>(Context(), seen.Get()), TRUE);

    const struct {
        ID3D11Predicate* predicate;
        BOOL value;
        bool drawn;
    } cases[] = {
        {hidden.Get(), FALSE, false}, {hidden.Get(), TRUE, true}, {seen.Get(), TRUE, false}, {seen.Get(), FALSE, true}};
    float value = 1;
    for (const auto& test : cases) {
        const std::vector<float> before = ReadBack<float>(painter.target.Get());
        Context()->SetPredication(test.predicate, test.value);
        painter.Paint(value, 4);
        Context()->SetPredication(nullptr, FALSE);
        EXPECT_EQ(ReadBack<float>(painter.target.Get()), test.drawn ? std::vector<float>(16, value) : before)
            << "predicate value " << test.value;
        ++value;
    }
}

// A buffer shorter than a query's answer is refused and left as it was; one of the answer's size gets the answer and
// nothing beyond it.
TEST_P(Queries, GetDataRefusesABufferShorterThanTheAnswer) {
    constexpr uint8_t kUntouched = 0xAB;
    const struct {
        D3D11_QUERY type;
        UINT size;
    } kQueries[] = {
        {D3D11_QUERY_EVENT, sizeof(BOOL)},
        {D3D11_QUERY_OCCLUSION, sizeof(UINT64)},
        {D3D11_QUERY_OCCLUSION_PREDICATE, sizeof(BOOL)},
        {D3D11_QUERY_TIMESTAMP_DISJOINT, sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT)},
        {D3D11_QUERY_PIPELINE_STATISTICS, sizeof(D3D11_QUERY_DATA_PIPELINE_STATISTICS)},
    };
    for (const auto& given : kQueries) {
        const auto query = CreateQuery(given.type);
        if (given.type != D3D11_QUERY_EVENT)
            Context()->Begin(query.Get());
        Context()->End(query.Get());

        std::vector<uint8_t> data(given.size + 1, kUntouched);
        EXPECT_EQ(Context()->GetData(query.Get(), data.data(), given.size - 1, 0), E_INVALIDARG) << given.type;
        EXPECT_EQ(data, std::vector<uint8_t>(given.size + 1, kUntouched)) << given.type;

        HRESULT result;
        while ((result = Context()->GetData(query.Get(), data.data(), given.size, 0)) == S_FALSE)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        EXPECT_OK(result) << given.type;
        EXPECT_EQ(data.back(), kUntouched) << given.type;
    }
}

// What each kind of query answers once complete, into a buffer of its answer's size or larger: the number of samples
// drawn, whether any were, timing (which is not measured: a fixed timestamp at 1000 ticks a second, always disjoint,
// so that no program takes it for a measurement), pipeline statistics (not counted: all zero) and an event's
// completion. Nothing is written beyond the answer, and a size of 0 asks for completion alone.
TEST_P(Queries, EachKindAnswersItsOwnData) {
    Painter painter(*this);
    using Answer = std::vector<uint8_t>;
    const auto bytesOf = [](const auto& value) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
        return Answer(bytes, bytes + sizeof value);
    };
    const struct {
        D3D11_QUERY type;
        float drawnSize; // of the viewport of the draw between Begin and End; none when negative
        Answer answer;
    } kQueries[] = {
        {D3D11_QUERY_EVENT, -1, bytesOf(BOOL(TRUE))},
        {D3D11_QUERY_OCCLUSION, 4, bytesOf(UINT64(16))},
        {D3D11_QUERY_OCCLUSION, 2, bytesOf(UINT64(4))},
        {D3D11_QUERY_OCCLUSION, 0, bytesOf(UINT64(0))},
        {D3D11_QUERY_OCCLUSION_PREDICATE, 1, bytesOf(BOOL(TRUE))},
        {D3D11_QUERY_OCCLUSION_PREDICATE, 0, bytesOf(BOOL(FALSE))},
        {D3D11_QUERY_TIMESTAMP, -1, bytesOf(UINT64(30))},
        {D3D11_QUERY_TIMESTAMP_DISJOINT, 4, bytesOf(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT{1000, TRUE})},
        {D3D11_QUERY_PIPELINE_STATISTICS, 4, Answer(sizeof(D3D11_QUERY_DATA_PIPELINE_STATISTICS))},
    };
    constexpr uint8_t kUntouched = 0xAB;
    for (const auto& given : kQueries) {
        SCOPED_TRACE(testing::Message() << "query " << given.type << ", viewport " << given.drawnSize);
        const auto query = CreateQuery(given.type);
        EXPECT_EQ(query->GetDataSize(), given.answer.size());
        if (given.type != D3D11_QUERY_EVENT && given.type != D3D11_QUERY_TIMESTAMP)
            Context()->Begin(query.Get());
        if (given.drawnSize >= 0)
            painter.Paint(1, given.drawnSize);
        Context()->End(query.Get());

        HRESULT result;
        while ((result = Context()->GetData(query.Get(), nullptr, 0, 0)) == S_FALSE)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        EXPECT_OK(result);
        for (const size_t extra : {0, 8}) {
            Answer data(given.answer.size() + extra + 1, kUntouched);
            EXPECT_OK(Context()->GetData(query.Get(), data.data(), UINT(given.answer.size() + extra), 0));
            EXPECT_EQ(Answer(data.begin(), data.begin() + given.answer.size()), given.answer);
            EXPECT_EQ(Answer(data.begin() + given.answer.size(), data.end()), Answer(extra + 1, kUntouched))
                << "written beyond the answer";
        }
    }
}

// With D3D11_ASYNC_GETDATA_DONOTFLUSH, a query whose End is still in the list being recorded is not complete and the
// list stays where it is; without it, GetData submits the list, and the answer comes.
TEST_P(Queries, DoNotFlushLeavesTheListUnsubmitted) {
    Painter painter(*this);
    const auto query = CreateQuery(D3D11_QUERY_OCCLUSION);
    WaitForIdle();
    Context()->Begin(query.Get());
    painter.Paint(1, 4);
    Context()->End(query.Get());
    reference::TakeGpuLog();

    // A list that was submitted would have been drawn long before the program stops asking.
    UINT64 count = 77;
    for (int asked = 0; asked < 100; ++asked) {
        ASSERT_EQ(Context()->GetData(query.Get(), &count, sizeof count, D3D11_ASYNC_GETDATA_DONOTFLUSH), S_FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reference::WaitUntilGpuSettles();
    EXPECT_EQ(Count(reference::TakeGpuLog(), reference::GpuEvent::Commit), 0u);
    EXPECT_EQ(count, 77u);

    EXPECT_EQ(WaitForData<UINT64>(Context(), query.Get()), 16u);
    EXPECT_GE(Count(reference::TakeGpuLog(), reference::GpuEvent::Commit), 1u);
}

} // namespace
