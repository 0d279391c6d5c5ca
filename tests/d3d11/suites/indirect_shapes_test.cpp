// Indirect draws and dispatches whose arguments lie past the start of their buffer, on the immediate context and
// through a deferred one. Every other word of the buffer is a decoy of 2, which draws and dispatches something else.

#include "d3d11/d3d11_fixture.h"

#include "support/shaders.h"

namespace {

using namespace hlsl;

using Words = std::vector<uint32_t>;

// Eight pixels for each instance make room for instances 0 to 3 in the row. A case must keep all
// its points below pixel 32.
constexpr UINT kRowWidth = 32, kRowsPerInstance = 8;
constexpr uint32_t kDecoyWord = 2;

// Vertex data PIXEL and instance data ROW place the point at pixel PIXEL + ROW.
const Shader kPixelAndRowVS =
    VertexShader("d3d11.indirect.pixelAndRowVS", [](In<uint, "PIXEL"> pixel, In<uint, "ROW"> row) {
        // Maps a pixel to the clip-space x of its centre. Pixel 21 gives 21.5 * 2 / 32 - 1 =
        // 0.34375, which a viewport 32 wide takes back to 21.5. A y of 0 is the middle of a row
        // one pixel high.
        return float4((uint(pixel) + uint(row) + 0.5f) * 2 / kRowWidth - 1, 0, 0.5f, 1);
    });

// Counts the points that reach each pixel in u1.
const Shader kCountPointsPS = PixelShader("d3d11.indirect.countPointsPS",
                                          [](In<float4, "SV_Position"> position, RWStructuredBuffer<uint, 1> counts) {
                                              // The position arrives at a pixel centre, so 21.5
                                              // truncates to 21. The add is atomic because points
                                              // that land on one pixel may be shaded at the same
                                              // time.
                                              InterlockedAdd(counts[uint(position.x)], 1);
                                              // Merely gives the bound unsigned target a value.
                                              // The test reads the counts and not the target.
                                              return uint(1);
                                          });

// Counts its threads in u0[0] and raises u0[1..3] to the grid's extent on each axis.
const Shader kNoteGridCS =
    ComputeShader("d3d11.indirect.noteGridCS", {1, 1, 1}, [](SV_DispatchThreadID id, RWStructuredBuffer<uint, 0> out) {
        // A group is a single thread, so the number of threads equals the number of groups
        // dispatched.
        InterlockedAdd(out[0], 1);
        // The highest id plus one is the extent, so a grid of 2, 3, 1 leaves 6, 2, 3, 1 in the
        // buffer. The maximum, like the sum, is right only if the buffer started at zero.
        InterlockedMax(out[1], id.x + 1);
        InterlockedMax(out[2], id.y + 1);
        InterlockedMax(out[3], id.z + 1);
    });

enum class Kind { Draw, DrawIndexed, Dispatch };

struct Case {
    Kind kind;
    // In bytes and a multiple of 4, as Direct3D requires. The arguments must also end within the
    // 64 words that Run allocates: four words at offset 60 take words 15 to 18.
    UINT offset;
    Words arguments; // as Direct3D lays them out for the kind
};

struct IndirectShapesVariant {
    D3D11Variant variant;
    bool deferred;

    // GoogleTest builds the test names from this text, so it has to stay free of spaces and
    // punctuation and differ for each variant.
    friend void PrintTo(const IndirectShapesVariant& shape, std::ostream* out) {
        *out << (shape.variant.unpacked ? "Unpacked" : "Direct") << (shape.deferred ? "Deferred" : "Immediate");
    }
};

class IndirectShapes : public testing::WithParamInterface<IndirectShapesVariant>, public D3D11Fixture {
protected:
    // GetParam is static, so it can be used before the fixture base has been constructed.
    IndirectShapes() : D3D11Fixture(GetParam().variant) {}

    // The index buffer holds 2k at index k, the vertex buffer k at vertex k and the instance buffer 8i at instance i.
    static Words Expected(const Case& test) {
        // The shader's four words: the product of the extents, then the extents themselves.
        if (test.kind == Kind::Dispatch) {
            const Words& grid = test.arguments;
            return {grid[0] * grid[1] * grid[2], grid[0], grid[1], grid[2]};
        }
        Words counts(kRowWidth);
        const bool indexed = test.kind == Kind::DrawIndexed;
        const UINT count = test.arguments[0], instances = test.arguments[1], first = test.arguments[2];
        // The base vertex is the one signed argument. It also moves the first instance from word 3
        // to word 4 in the indexed layout.
        const int baseVertex = indexed ? int(test.arguments[3]) : 0;
        const UINT firstInstance = test.arguments[indexed ? 4 : 3];
        for (UINT instance = firstInstance; instance < firstInstance + instances; ++instance)
            for (UINT vertex = 0; vertex < count; ++vertex) {
                // For the indexed arguments 2, 2, 3, 1, 1, positions 3 and 4 hold indices 6 and 8,
                // and the base makes them 7 and 9. Instances 1 and 2 then put points at 15, 17, 23
                // and 25.
                const UINT data = indexed ? 2 * (first + vertex) + baseVertex : first + vertex;
                // Throws if a case would leave the row, where a plain subscript would write past
                // the end.
                ++counts.at(data + kRowsPerInstance * instance);
            }
        return counts;
    }

    // Runs the case's call on the context that the variant names, and gives what u0 or u1 holds then.
    Words Run(const Case& test) {
        // A draw that ignored its offset would mostly read decoys: 2, 2, 2, 2 puts points at 18,
        // 19, 26 and 27, which the case at offset 36 does not expect.
        Words words(64, kDecoyWord);
        std::ranges::copy(test.arguments, words.begin() + test.offset / 4);
        auto argumentsDesc = BufferDesc11(UINT(words.size() * 4));
        // Direct3D accepts a buffer as indirect arguments only with this flag, for dispatches as
        // well as draws.
        argumentsDesc.MiscFlags = D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS;
        const auto argumentBuffer = CreateBuffer(argumentsDesc, words.data());
        const auto counts = CreateBuffer(BufferDesc11(kRowWidth * 4, D3D11_BIND_UNORDERED_ACCESS, 4));
        const auto countsView = CreateUAV(counts.Get());
        const Words zeros(kRowWidth);
        // The shaders add to what is there, so the counts must be zero before the work runs. This
        // goes to the immediate context at once, ahead of any command list.
        Context()->UpdateSubresource(counts.Get(), 0, nullptr, zeros.data(), 0, 0);

        const AppRef<ID3D11DeviceContext4> deferred = GetParam().deferred ? CreateDeferredContext() : nullptr;
        ID3D11DeviceContext* const context = deferred ? deferred.Get() : Context();
        if (test.kind == Kind::Dispatch) {
            // This reference ends with the block, before a deferred list is finished. The context
            // keeps the bound shader alive until then.
            const auto shader = CreateShader(&ID3D11Device::CreateComputeShader, kNoteGridCS.DXBC());
            ID3D11UnorderedAccessView* const views[] = {countsView.Get()};
            context->CSSetShader(shader.Get(), nullptr, 0);
            context->CSSetUnorderedAccessViews(0, 1, views, nullptr);
            context->DispatchIndirect(argumentBuffer.Get(), test.offset);
        } else {
            DrawRow(*context, countsView.Get());
            if (test.kind == Kind::Draw)
                context->DrawInstancedIndirect(argumentBuffer.Get(), test.offset);
            else
                context->DrawIndexedInstancedIndirect(argumentBuffer.Get(), test.offset);
        }
        // Recorded calls have no effect until the list is executed, so this has to come before the
        // read-back. FALSE in both calls means that neither context gets its earlier state back,
        // and Run binds everything anew for the next case.
        if (deferred) {
            AppRef<ID3D11CommandList> list;
            EXPECT_OK(deferred->FinishCommandList(FALSE, list.Put()));
            Context()->ExecuteCommandList(list.Get(), FALSE);
        }
        Words seen = ReadBack(counts.Get());
        // The grid shader writes four words of the 32; the rest is cut to match the length of
        // Expected.
        if (test.kind == Kind::Dispatch)
            seen.resize(4);
        return seen;
    }

private:
    // Binds all that the two draws share and issues no draw itself. The objects go into members,
    // which the next case replaces.
    void DrawRow(ID3D11DeviceContext& context, ID3D11UnorderedAccessView* countsView) {
        // Slot 0 advances with each vertex and slot 1 with each instance.
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"PIXEL", 0, DXGI_FORMAT_R32_UINT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"ROW", 0, DXGI_FORMAT_R32_UINT, 1, 0, D3D11_INPUT_PER_INSTANCE_DATA, 1},
        };
        // Kept in a local because the layout is checked against the same bytecode that makes the
        // shader.
        const auto vs = kPixelAndRowVS.DXBC();
        m_layout = Create<ID3D11InputLayout>(&ID3D11Device::CreateInputLayout, elements, UINT(std::size(elements)),
                                             vs.data(), SIZE_T(vs.size()));
        m_vertexShader = CreateShader(&ID3D11Device::CreateVertexShader, vs);
        m_pixelShader = CreateShader(&ID3D11Device::CreatePixelShader, kCountPointsPS.DXBC());
        // Four rows of eight cover the 32 pixels, and the 16 indices run from 0 to 30. Doubling
        // them makes an index differ from its position, so an indexed draw cannot pass for a plain
        // one.
        Words pixels(kRowWidth), rows(4), doubled(kRowWidth / 2);
        for (UINT k = 0; k < kRowWidth; ++k)
            pixels[k] = k;
        for (UINT i = 0; i < rows.size(); ++i)
            rows[i] = kRowsPerInstance * i;
        for (UINT k = 0; k < doubled.size(); ++k)
            doubled[k] = 2 * k;
        m_pixels = CreateBuffer(BufferDesc11(UINT(pixels.size() * 4), D3D11_BIND_VERTEX_BUFFER), pixels.data());
        m_rows = CreateBuffer(BufferDesc11(UINT(rows.size() * 4), D3D11_BIND_VERTEX_BUFFER), rows.data());
        m_indices = CreateBuffer(BufferDesc11(UINT(doubled.size() * 4), D3D11_BIND_INDEX_BUFFER), doubled.data());
        m_target = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_UINT, kRowWidth, 1, D3D11_BIND_RENDER_TARGET));
        m_targetView = CreateRTV(m_target.Get());

        ID3D11Buffer* const vertexBuffers[] = {m_pixels.Get(), m_rows.Get()};
        const UINT strides[] = {4, 4}, offsets[] = {0, 0};
        ID3D11RenderTargetView* const targets[] = {m_targetView.Get()};
        const D3D11_VIEWPORT viewport{0, 0, FLOAT(kRowWidth), 1, 0, 1};
        context.IASetInputLayout(m_layout.Get());
        context.IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
        context.IASetVertexBuffers(0, 2, vertexBuffers, strides, offsets);
        context.IASetIndexBuffer(m_indices.Get(), DXGI_FORMAT_R32_UINT, 0);
        context.VSSetShader(m_vertexShader.Get(), nullptr, 0);
        context.PSSetShader(m_pixelShader.Get(), nullptr, 0);
        // Targets and unordered views share one range of output slots. The target takes slot 0, so
        // the view starts at slot 1, which is where the pixel shader declares its counts.
        context.OMSetRenderTargetsAndUnorderedAccessViews(1, targets, nullptr, 1, 1, &countsView, nullptr);
        context.RSSetViewports(1, &viewport);
    }

    AppRef<ID3D11InputLayout> m_layout;
    AppRef<ID3D11VertexShader> m_vertexShader;
    AppRef<ID3D11PixelShader> m_pixelShader;
    AppRef<ID3D11Buffer> m_pixels, m_rows, m_indices;
    AppRef<ID3D11Texture2D> m_target;
    AppRef<ID3D11RenderTargetView> m_targetView;
};
// Both kinds of device variant, each on the immediate context and through a deferred one.
INSTANTIATE_TEST_SUITE_P(, IndirectShapes,
                         testing::Values(IndirectShapesVariant{{false}, false}, IndirectShapesVariant{{true}, false},
                                         IndirectShapesVariant{{false}, true}, IndirectShapesVariant{{true}, true}),
                         testing::PrintToStringParamName());

TEST_P(IndirectShapes, EachCallReadsItsArgumentsAtItsOffset) {
    // Draw arguments 2, 3, 5, 1 at offset 4 mean vertices 5 and 6 in instances 1 to 3: pixels 13,
    // 14, 21, 22, 29 and 30. The case at offset 60 reaches the last pixel, 7 + 8 * 3 = 31.
    const Case cases[] = {
        {Kind::Draw, 0, {3, 1, 0, 0}},
        {Kind::Draw, 4, {2, 3, 5, 1}},
        {Kind::Draw, 36, {4, 2, 1, 2}},
        {Kind::Draw, 60, {1, 1, 7, 3}},
        {Kind::DrawIndexed, 0, {3, 1, 0, 0, 0}},
        {Kind::DrawIndexed, 8, {2, 2, 3, 1, 1}},
        {Kind::DrawIndexed, 44, {4, 1, 1, 5, 2}},
        {Kind::DrawIndexed, 20, {1, 3, 6, 0, 0}},
        {Kind::Dispatch, 0, {2, 3, 1}},
        {Kind::Dispatch, 4, {1, 2, 3}},
        {Kind::Dispatch, 28, {3, 1, 2}},
    };
    for (const Case& test : cases) {
        // The subtraction gives the case's index, which works because the loop variable is a
        // reference into the array.
        SCOPED_TRACE(testing::Message() << "case " << &test - cases);
        EXPECT_EQ(Run(test), Expected(test));
    }
}

} // namespace
