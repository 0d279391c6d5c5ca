/*
 * Draws points and line strips with their vertex outputs streamed into buffers, then reads the
 * buffers back to see which words were written and where. The streaming stage is made straight
 * from vertex shader bytecode, so a declaration of entries and strides alone picks what is stored.
 * Buffers start full of a marker value, and whole buffers are compared, so a stray write shows as
 * well as a missing one. In each test the targets and the streaming shader must be bound before
 * the draw whose output they take.
 */
#include "d3d11/d3d11_fixture.h"

#include "reference/converter/hlsl.h"

namespace {

using namespace hlsl;
using Words = std::vector<uint32_t>;

D3D11_TEST_SUITE(StreamOutput);

// Both outputs follow from the vertex index and the constant, so a streamed word tells its vertex
// and its output: with a base of 1, vertex 1 gives a NUMBER of 2 and an OTHER of 102. The position
// may be the same for all vertices, as the streams here are not rasterized.
const Shader kNumbersVS = VertexShader("d3d11.numbersVS", [](SV_VertexID id, ConstantBuffer<uint, 0> base,
                                                             Out<uint, "NUMBER"> number, Out<uint, "OTHER"> other) {
    number = base + id;
    other = base + id + 100;
    return float4(0, 0, 0, 1);
});

// Fills the targets beforehand; it differs from every value that the shaders here are expected to
// stream, so a word that still holds it was not written.
constexpr uint32_t kUnwritten = 0xEEEEEEEE;

// Two declarations over one vertex shader stream different outputs; an offset of -1 goes on where the last one ended.
TEST_P(StreamOutput, OutputGoesToItsOffsetAndAppendsAfterIt) {
    const Words unwritten(8, kUnwritten);
    const auto output = CreateBuffer(BufferDesc11(32, D3D11_BIND_STREAM_OUTPUT), unwritten.data());
    // A constant buffer's size must be a multiple of 16 bytes, hence four words although the
    // shader reads just the first.
    const uint32_t base[4] = {1};
    const auto constants = CreateBuffer(BufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER), base);
    const auto vs = kNumbersVS.DXBC();
    // The fields are stream, semantic name, semantic index, first component, component count and
    // output slot. One component takes 4 bytes, which is the stride below.
    const D3D11_SO_DECLARATION_ENTRY numbers{0, "NUMBER", 0, 0, 1, 0}, others{0, "OTHER", 0, 0, 1, 0};
    const UINT stride = 4;
    // Direct3D 11 takes vertex shader bytecode here and then streams the vertex shader's outputs
    // with no geometry shader code in between. Without a rasterized stream, the draws need no
    // pixel shader or render target.
    const auto streamNumbers = Create<ID3D11GeometryShader>(
        &ID3D11Device::CreateGeometryShaderWithStreamOutput, vs.data(), SIZE_T(vs.size()), &numbers, 1u, &stride, 1u,
        UINT(D3D11_SO_NO_RASTERIZED_STREAM), static_cast<ID3D11ClassLinkage*>(nullptr));
    const auto streamOthers = Create<ID3D11GeometryShader>(
        &ID3D11Device::CreateGeometryShaderWithStreamOutput, vs.data(), SIZE_T(vs.size()), &others, 1u, &stride, 1u,
        UINT(D3D11_SO_NO_RASTERIZED_STREAM), static_cast<ID3D11ClassLinkage*>(nullptr));

    ID3D11DeviceContext* const context = Context();
    ID3D11Buffer* const buffers[] = {constants.Get()};
    ID3D11Buffer* const targets[] = {output.Get()};
    // Offsets are in bytes, so 8 leaves the first two words alone.
    const UINT at8 = 8, append = UINT(-1);
    context->VSSetConstantBuffers(0, 1, buffers);
    context->VSSetShader(CreateShader(&ID3D11Device::CreateVertexShader, vs).Get(), nullptr, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    context->SOSetTargets(1, targets, &at8);
    context->GSSetShader(streamNumbers.Get(), nullptr, 0);
    context->Draw(2, 0);
    // The first draw wrote two vertices of 4 bytes from byte 8 and so ended at byte 16, which is
    // where this draw goes on, at the fifth word.
    context->SOSetTargets(1, targets, &append);
    context->GSSetShader(streamOthers.Get(), nullptr, 0);
    context->Draw(2, 0);
    context->SOSetTargets(0, nullptr, nullptr);
    EXPECT_EQ(ReadBack(output.Get()), (Words{kUnwritten, kUnwritten, 1, 2, 101, 102, kUnwritten, kUnwritten}));
}

// A first bind with -1 has no earlier end to go on from, and starts at the beginning.
TEST_P(StreamOutput, AppendingToAFreshTargetStartsAtItsBeginning) {
    const Words unwritten(4, kUnwritten);
    const auto output = CreateBuffer(BufferDesc11(16, D3D11_BIND_STREAM_OUTPUT), unwritten.data());
    const uint32_t base[4] = {7};
    const auto constants = CreateBuffer(BufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER), base);
    const auto vs = kNumbersVS.DXBC();
    const D3D11_SO_DECLARATION_ENTRY numbers{0, "NUMBER", 0, 0, 1, 0};
    const UINT stride = 4;
    const auto stream = Create<ID3D11GeometryShader>(
        &ID3D11Device::CreateGeometryShaderWithStreamOutput, vs.data(), SIZE_T(vs.size()), &numbers, 1u, &stride, 1u,
        UINT(D3D11_SO_NO_RASTERIZED_STREAM), static_cast<ID3D11ClassLinkage*>(nullptr));
    ID3D11Buffer* const buffers[] = {constants.Get()};
    ID3D11Buffer* const targets[] = {output.Get()};
    const UINT append = UINT(-1);
    Context()->VSSetConstantBuffers(0, 1, buffers);
    Context()->VSSetShader(CreateShader(&ID3D11Device::CreateVertexShader, vs).Get(), nullptr, 0);
    Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    // The marker words put in when the buffer was created don't count as streamed output, so the
    // append position is 0 and not 16.
    Context()->SOSetTargets(1, targets, &append);
    Context()->GSSetShader(stream.Get(), nullptr, 0);
    Context()->Draw(2, 0);
    EXPECT_EQ(ReadBack(output.Get()), (Words{7, 8, kUnwritten, kUnwritten}));
}

// A strip streams each of its primitives whole, as a list of them: lines (0, 1) and (1, 2) of three vertices.
TEST_P(StreamOutput, AStripStreamsEachOfItsPrimitives) {
    // Six words leave two spare after the four that are expected, so output beyond the second line
    // would show.
    const Words unwritten(6, kUnwritten);
    const auto output = CreateBuffer(BufferDesc11(24, D3D11_BIND_STREAM_OUTPUT), unwritten.data());
    const uint32_t base[4] = {10};
    const auto constants = CreateBuffer(BufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER), base);
    const auto vs = kNumbersVS.DXBC();
    const D3D11_SO_DECLARATION_ENTRY numbers{0, "NUMBER", 0, 0, 1, 0};
    const UINT stride = 4, offset = 0;
    const auto stream = Create<ID3D11GeometryShader>(
        &ID3D11Device::CreateGeometryShaderWithStreamOutput, vs.data(), SIZE_T(vs.size()), &numbers, 1u, &stride, 1u,
        UINT(D3D11_SO_NO_RASTERIZED_STREAM), static_cast<ID3D11ClassLinkage*>(nullptr));
    ID3D11Buffer* const buffers[] = {constants.Get()};
    ID3D11Buffer* const targets[] = {output.Get()};
    Context()->VSSetConstantBuffers(0, 1, buffers);
    Context()->VSSetShader(CreateShader(&ID3D11Device::CreateVertexShader, vs).Get(), nullptr, 0);
    Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP);
    Context()->SOSetTargets(1, targets, &offset);
    Context()->GSSetShader(stream.Get(), nullptr, 0);
    // Vertex 1 belongs to both lines and is streamed twice, so three vertices make four words;
    // streaming the vertices as drawn would give 10, 11, 12.
    Context()->Draw(3, 0);
    Context()->SOSetTargets(0, nullptr, nullptr);
    EXPECT_EQ(ReadBack(output.Get()), (Words{10, 11, 11, 12, kUnwritten, kUnwritten}));
}

// Two vectors of four, each with its own numbers: VALUE0 gives 10 to 13 and VALUE1 20 to 23, plus 100 for each vertex.
const Shader kValuesVS =
    VertexShader("d3d11.valuesVS", [](SV_VertexID id, Out<uint4, "VALUE0"> first, Out<uint4, "VALUE1"> second) {
        // The hundreds of a value give its vertex, the tens its vector and the units its
        // component: 123 is vertex 1, VALUE1, last component.
        first = uint4(10, 11, 12, 13) + 100 * uint(id);
        second = uint4(20, 21, 22, 23) + 100 * uint(id);
        return float4(0, 0, 0, 1);
    });

// Each entry of a declaration writes its components from the first that it names, of the output with its semantic
// index, into its own slot, one after another within each vertex; an entry without a name leaves its components'
// place unwritten, and so do the bytes of a stride beyond the entries. Rows that differ in one field of one entry run
// one after another over one shader.
TEST_P(StreamOutput, EachEntryWritesItsComponentsWhereTheDeclarationPutsThem) {
    constexpr uint32_t U = kUnwritten;
    // Eight words hold two vertices of the widest stride in the table, 16 bytes.
    constexpr UINT kSlots = 2, kWords = 8;
    // The expected words cover both slots in full, even where a declaration uses one, so that
    // output sent to the wrong slot is noticed.
    struct Row {
        const char* name;
        std::vector<D3D11_SO_DECLARATION_ENTRY> entries;
        // Bytes from one vertex to the next, for each slot from 0; a slot below the last one used
        // needs its place here too.
        std::vector<UINT> strides;
        Words expected[kSlots]; // two vertices
    };
    // In the gap row, components 2 and 3 of VALUE1 fill words 0 and 1, the nameless entry skips
    // word 2, and the last component of VALUE0 lands in word 3: 22, 23, unwritten, 13. In the
    // wider stride row, 12 bytes hold two components and one untouched word, so vertex 1 starts at
    // word 3.
    const Row rows[] = {
        {"whole", {{0, "VALUE", 0, 0, 4, 0}}, {16}, {{10, 11, 12, 13, 110, 111, 112, 113}, Words(kWords, U)}},
        {"second semantic index",
         {{0, "VALUE", 1, 0, 4, 0}},
         {16},
         {{20, 21, 22, 23, 120, 121, 122, 123}, Words(kWords, U)}},
        {"from a later component", {{0, "VALUE", 0, 1, 2, 0}}, {8}, {{11, 12, 111, 112, U, U, U, U}, Words(kWords, U)}},
        {"last component", {{0, "VALUE", 0, 3, 1, 0}}, {4}, {{13, 113, U, U, U, U, U, U}, Words(kWords, U)}},
        {"with a gap",
         {{0, "VALUE", 1, 2, 2, 0}, {0, nullptr, 0, 0, 1, 0}, {0, "VALUE", 0, 3, 1, 0}},
         {16},
         {{22, 23, U, 13, 122, 123, U, 113}, Words(kWords, U)}},
        {"wider stride", {{0, "VALUE", 0, 0, 2, 0}}, {12}, {{10, 11, U, 110, 111, U, U, U}, Words(kWords, U)}},
        {"second slot", {{0, "VALUE", 0, 0, 2, 1}}, {4, 8}, {Words(kWords, U), {10, 11, 110, 111, U, U, U, U}}},
        {"both slots",
         {{0, "VALUE", 0, 0, 1, 0}, {0, "VALUE", 1, 1, 2, 1}},
         {4, 12},
         {{10, 110, U, U, U, U, U, U}, {21, 22, U, 121, 122, U, U, U}}},
    };

    const auto vs = kValuesVS.DXBC();
    ID3D11DeviceContext* const context = Context();
    // The vertex shader and topology stay bound for all rows; a row changes just the streaming
    // shader and the targets.
    context->VSSetShader(CreateShader(&ID3D11Device::CreateVertexShader, vs).Get(), nullptr, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto stream = Create<ID3D11GeometryShader>(
            &ID3D11Device::CreateGeometryShaderWithStreamOutput, vs.data(), SIZE_T(vs.size()), row.entries.data(),
            UINT(row.entries.size()), row.strides.data(), UINT(row.strides.size()), UINT(D3D11_SO_NO_RASTERIZED_STREAM),
            static_cast<ID3D11ClassLinkage*>(nullptr));
        const Words unwritten(kWords, U);
        // New buffers for each row, so that words left by an earlier row can't pass for this one's
        // output.
        const AppRef<ID3D11Buffer> outputs[kSlots] = {
            CreateBuffer(BufferDesc11(kWords * 4, D3D11_BIND_STREAM_OUTPUT), unwritten.data()),
            CreateBuffer(BufferDesc11(kWords * 4, D3D11_BIND_STREAM_OUTPUT), unwritten.data())};
        ID3D11Buffer* const targets[kSlots] = {outputs[0].Get(), outputs[1].Get()};
        const UINT offsets[kSlots] = {0, 0};
        // Both slots are bound whatever the declaration uses, with explicit zero offsets so that
        // each row writes from the start.
        context->SOSetTargets(kSlots, targets, offsets);
        context->GSSetShader(stream.Get(), nullptr, 0);
        context->Draw(2, 0);
        context->SOSetTargets(0, nullptr, nullptr);
        for (UINT slot = 0; slot < kSlots; ++slot)
            EXPECT_EQ(ReadBack(outputs[slot].Get()), row.expected[slot]) << "slot " << slot;
    }
}

} // namespace
