/*
 * Draws points into rows of unsigned pixels and reads the rows back to see which vertex data
 * reached the shader. The tests vary the input layout, the vertex and index buffer bindings and
 * the start values of the draws, and compare the pixels with expected words, most of them from
 * shared tables. PrepareRow comes first in each test: it makes the shaders and targets and binds
 * them with a viewport over the whole row. Tests with many cases then narrow the viewport to one
 * pixel for each case, so that a single read-back at the end covers them all.
 */
#include "d3d11/d3d11_fixture.h"

#include "support/vertex_input.h"

namespace {

using namespace vertex_input;

// Translates the shared element tables into Direct3D descriptions, in the same order. Semantic
// names are passed on as pointers, so their strings must outlive the result.
std::vector<D3D11_INPUT_ELEMENT_DESC> Describe(std::span<const Element> elements) {
    std::vector<D3D11_INPUT_ELEMENT_DESC> descs;
    for (const Element& element : elements) {
        descs.push_back({element.semantic, element.semanticIndex, element.format, element.slot, element.offset,
                         element.perInstance ? D3D11_INPUT_PER_INSTANCE_DATA : D3D11_INPUT_PER_VERTEX_DATA,
                         element.stepRate});
    }
    return descs;
}

// Points into a row of unsigned targets, as a program draws them with its own layouts and buffers.
class InputLayouts : public D3D11Test {
protected:
    AppRef<ID3D11InputLayout> CreateLayout(std::span<const D3D11_INPUT_ELEMENT_DESC> elements,
                                           const hlsl::Shader& vertexShader) {
        // Direct3D matches the elements against the input signature in this bytecode, so a layout
        // is made for a particular vertex shader. An empty span is passed on as a count of zero.
        const auto bytecode = vertexShader.DXBC();
        return Create<ID3D11InputLayout>(&ID3D11Device::CreateInputLayout, elements.data(), UINT(elements.size()),
                                         bytecode.data(), SIZE_T(bytecode.size()));
    }

    // Binds the shaders and `count` targets of four unsigned words, `width` pixels wide, on the immediate context or
    // on the one given.
    std::vector<AppRef<ID3D11Texture2D>> PrepareRow(const hlsl::Shader& vertexShader, const hlsl::Shader& pixelShader,
                                                    UINT width, UINT count = 1,
                                                    ID3D11DeviceContext* context = nullptr) {
        // Everything below is bound on this one context. A deferred context inherits nothing from
        // the immediate one, so a caller that records has to pass its own here.
        context = context ? context : Context();
        m_vertexShader = CreateShader(&ID3D11Device::CreateVertexShader, vertexShader.DXBC());
        m_pixelShader = CreateShader(&ID3D11Device::CreatePixelShader, pixelShader.DXBC());
        std::vector<AppRef<ID3D11Texture2D>> textures;
        std::vector<ID3D11RenderTargetView*> targets;
        // The members hold the objects of the latest call only; a second call replaces the shaders
        // and drops the earlier views. Textures belong to the caller, who needs them for the
        // read-back.
        m_targets.clear();
        for (UINT i = 0; i < count; ++i) {
            textures.push_back(
                CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32G32B32A32_UINT, width, 1, D3D11_BIND_RENDER_TARGET)));
            m_targets.push_back(CreateRTV(textures.back().Get()));
            // The raw pointers stay valid while m_targets grows, because growth moves the
            // references and not the views they refer to.
            targets.push_back(m_targets.back().Get());
        }
        const D3D11_VIEWPORT viewport{0, 0, FLOAT(width), 1, 0, 1};
        context->OMSetRenderTargets(count, targets.data(), nullptr);
        context->RSSetViewports(1, &viewport);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
        context->VSSetShader(m_vertexShader.Get(), nullptr, 0);
        context->PSSetShader(m_pixelShader.Get(), nullptr, 0);
        return textures;
    }

    // Takes raw bytes, so callers convert their words or structures with std::as_bytes. The
    // buffer's size is exactly that of the span.
    AppRef<ID3D11Buffer> CreateVertexBuffer(std::span<const std::byte> bytes) {
        return CreateBuffer(BufferDesc11(UINT(bytes.size()), D3D11_BIND_VERTEX_BUFFER), bytes.data());
    }

private:
    AppRef<ID3D11VertexShader> m_vertexShader;
    AppRef<ID3D11PixelShader> m_pixelShader;
    std::vector<AppRef<ID3D11RenderTargetView>> m_targets;
};

INSTANTIATE_D3D11_TEST_SUITE(InputLayouts);

TEST_P(InputLayouts, EveryVertexFormatReachesTheShaderAsDirect3DReadsIt) {
    // One pixel of the row, one vertex and one layout for each format.
    const UINT width = UINT(FormatRows().size());
    // The vector of textures is a temporary, and the copy made here keeps its first texture alive
    // for the read-back.
    const auto target = PrepareRow(kElementBitsVS, kElementBitsPS, width).front();
    const std::vector elements = FormatRowVertices();
    const auto vertices = CreateVertexBuffer(std::as_bytes(std::span(elements)));
    ID3D11Buffer* const buffer = vertices.Get();
    const UINT stride = kElementStride, offset = 0;
    Context()->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);

    std::vector<AppRef<ID3D11InputLayout>> layouts;
    for (UINT row = 0; row < width; ++row) {
        // The fields left out are zero: slot 0, offset 0, per-vertex data and no step rate. Each
        // format is therefore read from the start of its own vertex.
        const D3D11_INPUT_ELEMENT_DESC element{"ELEMENT", 0, FormatRows()[row].format};
        layouts.push_back(CreateLayout({&element, 1}, kElementBitsVS));
        // A viewport one pixel wide at x = row gives each format a pixel of its own, whatever the
        // layouts before it drew.
        const D3D11_VIEWPORT pixel{FLOAT(row), 0, 1, 1, 0, 1};
        Context()->RSSetViewports(1, &pixel);
        Context()->IASetInputLayout(layouts.back().Get());
        // Starts at vertex `row`, which the stride places at byte row * kElementStride of the
        // shared buffer.
        Context()->Draw(1, row);
    }

    const std::vector pixels = ReadBack(target.Get());
    // Four words for each pixel. The loop below slices without a bounds check, so a wrong size has
    // to stop the test here.
    ASSERT_EQ(pixels.size(), width * 4);
    for (UINT row = 0; row < width; ++row)
        EXPECT_TRUE(SawComponents(FormatRows()[row], std::span(pixels).subspan(row * 4).first<4>()));
}

// Through a deferred context too.
TEST_P(InputLayouts, ElementsComeFromTheirSlotOffsetAndInstance) {
    const auto descs = Describe(kShapeElements);
    const auto layout = CreateLayout(descs, kShapeVS);
    constexpr UINT kSlots = 6;
    std::array<AppRef<ID3D11Buffer>, kSlots> buffers;
    // Slots that the table does not mention stay null with stride and offset 0, and are bound like
    // that. A table slot must be below kSlots, since these arrays are indexed unchecked.
    std::array<ID3D11Buffer*, kSlots> bound{};
    std::array<UINT, kSlots> strides{}, offsets{};
    for (const SlotBuffer& slot : ShapeBuffers()) {
        buffers[slot.slot] = CreateVertexBuffer(std::as_bytes(std::span(slot.words)));
        bound[slot.slot] = buffers[slot.slot].Get();
        strides[slot.slot] = slot.stride;
        offsets[slot.slot] = slot.offset;
    }

    const auto expected = ExpectedShapeTargets();
    // Both rounds must give the same pixels. PrepareRow makes new textures in each, so the second
    // cannot pass on what the first one drew.
    for (const bool deferred : {false, true}) {
        const auto deferredContext = CreateDeferredContext();
        ID3D11DeviceContext* const context = deferred ? deferredContext.Get() : Context();
        const auto targets = PrepareRow(kShapeVS, kShapePS, kShapeRow, 2, context);
        context->IASetInputLayout(layout.Get());
        // Slot 0 in a call of its own, the others after it.
        context->IASetVertexBuffers(0, 1, bound.data(), strides.data(), offsets.data());
        // The arrays move on by one together with the start slot, so that entry k still goes to
        // slot k.
        context->IASetVertexBuffers(1, kSlots - 1, bound.data() + 1, strides.data() + 1, offsets.data() + 1);
        // The draws add up in the same two targets, and the expected rows describe the result of
        // all of them.
        for (const ShapeDraw& draw : kShapeDraws)
            context->DrawInstanced(draw.vertices, draw.instances, draw.firstVertex, draw.firstInstance);
        if (deferred) {
            AppRef<ID3D11CommandList> list;
            ASSERT_OK(deferredContext->FinishCommandList(FALSE, list.Put()));
            // Until this runs the targets are untouched. FALSE leaves the immediate context in its
            // default state, which does no harm in the last round.
            Context()->ExecuteCommandList(list.Get(), FALSE);
        }
        EXPECT_EQ(ReadBack(targets[0].Get()), expected[0]) << "per-vertex elements, deferred " << deferred;
        EXPECT_EQ(ReadBack(targets[1].Get()), expected[1]) << "per-instance elements, deferred " << deferred;
    }
}

// Each case is its own object, made again for an equal description with names elsewhere, and draws with its own
// elements.
TEST_P(InputLayouts, DescriptionsThatDifferInOneFieldAreDistinctLayouts) {
    const UINT width = UINT(std::size(kLayoutCases));
    const auto target = PrepareRow(kThreeElementsVS, kElementBitsPS, width).front();
    const std::vector slot0 = ThreeElementsSlot(0), slot1 = ThreeElementsSlot(1);
    const auto first = CreateVertexBuffer(std::as_bytes(std::span(slot0)));
    const auto second = CreateVertexBuffer(std::as_bytes(std::span(slot1)));
    ID3D11Buffer* const buffers[] = {first.Get(), second.Get()};
    const UINT strides[] = {kThreeElementsStride, kThreeElementsStride}, offsets[] = {0, 0};
    // Both buffers stay bound for all the cases, so the layout alone decides which words a draw
    // reads.
    Context()->IASetVertexBuffers(0, 2, buffers, strides, offsets);

    // Keeps each layout alive to the end. If one were released, a later layout could be given its
    // address and seem to be the same object.
    std::vector<AppRef<ID3D11InputLayout>> layouts;
    for (UINT index = 0; index < width; ++index) {
        const LayoutCase& layoutCase = kLayoutCases[index];
        const auto descs = Describe(layoutCase.elements);
        layouts.push_back(CreateLayout(descs, kThreeElementsVS));
        // Compares the new layout with each one before it, so every pair of cases is checked once.
        for (UINT earlier = 0; earlier < index; ++earlier)
            EXPECT_NE(layouts[earlier].Get(), layouts[index].Get())
                << layoutCase.change << " and " << kLayoutCases[earlier].change;

        // The same strings in other storage.
        std::array<std::string, 3> names;
        // Only the name pointers change in the copy. They point into `names`, which stays in place
        // until the comparison is done and has room for three elements.
        auto copy = descs;
        for (size_t i = 0; i < copy.size(); ++i)
            copy[i].SemanticName = (names[i] = copy[i].SemanticName).c_str();
        // Passes only if names are compared by their characters; a lookup by pointer would make a
        // second object.
        EXPECT_EQ(CreateLayout(copy, kThreeElementsVS).Get(), layouts[index].Get()) << layoutCase.change;

        const D3D11_VIEWPORT pixel{FLOAT(index), 0, 1, 1, 0, 1};
        Context()->RSSetViewports(1, &pixel);
        Context()->IASetInputLayout(layouts[index].Get());
        const ShapeDraw& draw = kThreeElementsDraw;
        Context()->DrawInstanced(draw.vertices, draw.instances, draw.firstVertex, draw.firstInstance);
    }

    // Slot and class are one word of the key, which the one must not spill into the other.
    const D3D11_INPUT_ELEMENT_DESC sixteen{"A", 0, DXGI_FORMAT_R32_UINT, 16, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
    // With the class stored from bit 4 upwards, slot 16 per vertex and slot 0 per instance would
    // both come to 16, and the two layouts would be taken for one.
    const D3D11_INPUT_ELEMENT_DESC instanced{"A", 0, DXGI_FORMAT_R32_UINT, 0, 0, D3D11_INPUT_PER_INSTANCE_DATA, 0};
    // Both temporaries live until the statement ends, so neither layout can reuse the other's
    // address.
    EXPECT_NE(CreateLayout({&sixteen, 1}, kThreeElementsVS).Get(),
              CreateLayout({&instanced, 1}, kThreeElementsVS).Get());
    // Every layout of no elements is one.
    EXPECT_EQ(CreateLayout({}, kThreeElementsVS).Get(), CreateLayout({}, kThreeElementsVS).Get());

    const std::vector pixels = ReadBack(target.Get());
    for (UINT index = 0; index < width; ++index) {
        const auto& seen = kLayoutCases[index].seen;
        // Compares the first three words of the case's pixel, starting at word index * 4. The
        // fourth is not looked at.
        EXPECT_EQ(std::vector(pixels.begin() + index * 4, pixels.begin() + index * 4 + 3),
                  std::vector(seen.begin(), seen.end()))
            << kLayoutCases[index].change;
    }
}

// Vertex PIXEL lands in that pixel of the row, with its instance's VALUE.
const hlsl::Shader kPixelValueVS =
    hlsl::VertexShader("d3d11.pixelValueVS", [](hlsl::In<uint, "PIXEL"> pixel, hlsl::In<uint, "VALUE"> value,
                                                hlsl::Out<hlsl::uint4, "ELEMENT"> out) {
        // The instance's value goes into the first word and zeros into the rest, so a drawn pixel
        // tells which instance reached it.
        out = hlsl::uint4(value, 0, 0, 0);
        // The 32 has to equal the width given to PrepareRow, or the points miss their pixels.
        return CentreOfPixelInRow(pixel, 32);
    });

// The first index is counted from the buffer's offset, the base vertex is added to each index, and per-instance data
// is counted from the first instance, with either index size.
TEST_P(InputLayouts, IndexedDrawsApplyTheirStartsAndTheIndexBuffersOffset) {
    const auto target = PrepareRow(kPixelValueVS, kElementBitsPS, 32).front();
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"PIXEL", 0, DXGI_FORMAT_R32_UINT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"VALUE", 0, DXGI_FORMAT_R32_UINT, 1, 0, D3D11_INPUT_PER_INSTANCE_DATA, 1}};
    const auto layout = CreateLayout(elements, kPixelValueVS);
    Context()->IASetInputLayout(layout.Get());
    std::vector<uint32_t> pixels(32), values(32);
    for (uint32_t i = 0; i < 32; ++i) {
        pixels[i] = i;
        // Values start at 100, so they cannot be mistaken for a pixel number or for the zero of a
        // pixel that was not drawn.
        values[i] = 100 + i;
    }
    const auto pixelBuffer = CreateVertexBuffer(std::as_bytes(std::span(pixels)));
    const auto valueBuffer = CreateVertexBuffer(std::as_bytes(std::span(values)));
    ID3D11Buffer* const buffers[] = {pixelBuffer.Get(), valueBuffer.Get()};
    const UINT strides[] = {4, 4}, offsets[] = {0, 0};
    Context()->IASetVertexBuffers(0, 2, buffers, strides, offsets);

    // The wanted pair 9, 3 stands at positions 2 and 3. If either the offset or the first index
    // were ignored, the draw would read 9, 9 and leave pixel 0 empty.
    const std::array<uint16_t, 6> shortIndices{9, 9, 9, 3, 5, 7};
    const std::array<uint32_t, 3> longIndices{1, 20, 21};
    const auto shortBuffer =
        CreateBuffer(BufferDesc11(sizeof shortIndices, D3D11_BIND_INDEX_BUFFER), shortIndices.data());
    const auto longBuffer = CreateBuffer(BufferDesc11(sizeof longIndices, D3D11_BIND_INDEX_BUFFER), longIndices.data());
    // Indices 9 and 3, less 3, of instance 2.
    Context()->IASetIndexBuffer(shortBuffer.Get(), DXGI_FORMAT_R16_UINT, 2);
    // The offset of 2 bytes skips one 16-bit index and the first index skips another. The negative
    // base then gives pixels 6 and 0.
    Context()->DrawIndexedInstanced(2, 1, 1, -3, 2);
    // Indices 20 and 21, and 5 more, of instance 7.
    Context()->IASetIndexBuffer(longBuffer.Get(), DXGI_FORMAT_R32_UINT, 4);
    // Here 4 bytes are one 32-bit index, and the draw starts right there. Without the offset it
    // would read 1 and 20, and so overwrite pixel 6 and miss 26.
    Context()->DrawIndexedInstanced(2, 1, 0, 5, 7);

    // Pixels that no point reaches are expected to be zero, so a stray point fails the test as
    // well. Pixel 6 is word 24 and holds 102, from instance 2.
    std::vector<uint32_t> expected(32 * 4);
    for (uint32_t pixel : {0u, 6u})
        expected[pixel * 4] = 102;
    for (uint32_t pixel : {25u, 26u})
        expected[pixel * 4] = 107;
    EXPECT_EQ(ReadBack(target.Get()), expected);
}

// A slot bound again with one field changed draws from the new binding. Direct3D 11 binds a buffer to its end.
TEST_P(InputLayouts, ASlotBoundAgainWithOneFieldChangedDrawsFromTheNewBinding) {
    // Counts the skipped cases too, so that a case's index is also its pixel.
    const UINT width = UINT(std::size(kRebindCases));
    const auto target = PrepareRow(kThreeElementsVS, kElementBitsPS, width).front();
    const std::vector words = ThreeElementsSlot(0);
    const auto buffer = CreateVertexBuffer(std::as_bytes(std::span(words)));
    const auto layout = CreateLayout(Describe(std::array{kA0, kA1, kB0}), kThreeElementsVS);
    // Set once before the loop, so that nothing but the vertex binding and the viewport changes
    // from one draw to the next.
    Context()->IASetInputLayout(layout.Get());
    std::vector<UINT> drawn;
    for (UINT index = 0; index < width; ++index) {
        const RebindCase& rebind = kRebindCases[index];
        // IASetVertexBuffers has no size parameter, so a case that limits the bytes cannot be
        // expressed here. Its pixel stays undrawn, and `drawn` keeps it out of the comparison.
        if (rebind.bytes != 0)
            continue;
        ID3D11Buffer* const buffers[] = {buffer.Get()};
        // Binds the same buffer to the same slot each time, so a new stride or offset is all that
        // tells the binding from the last one.
        Context()->IASetVertexBuffers(0, 1, buffers, &rebind.stride, &rebind.offset);
        const D3D11_VIEWPORT pixel{FLOAT(index), 0, 1, 1, 0, 1};
        Context()->RSSetViewports(1, &pixel);
        const ShapeDraw& draw = kThreeElementsDraw;
        Context()->DrawInstanced(draw.vertices, draw.instances, draw.firstVertex, draw.firstInstance);
        drawn.push_back(index);
    }

    // Read once after the last draw, so a binding that leaked into another case's draw shows in
    // that case's pixel.
    const std::vector pixels = ReadBack(target.Get());
    for (UINT index : drawn) {
        const auto& seen = kRebindCases[index].seen;
        EXPECT_EQ(std::vector(pixels.begin() + index * 4, pixels.begin() + index * 4 + 3),
                  std::vector(seen.begin(), seen.end()))
            << kRebindCases[index].change;
    }
}

} // namespace
