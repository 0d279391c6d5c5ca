/*
 * Clears and resolves are recorded into a list, and the texels read back are compared with exact
 * values. The first suite covers colour, depth-stencil and unordered access views: which texels a
 * rectangle or a view reaches, and how a colour becomes the bits of a format. The second starts
 * from a target whose samples differ within a pixel, so that average, minimum and maximum can be
 * told apart, and resolves it by single calls and at the end of a render pass. Several tests count
 * on a new resource holding zeros, which is what they expect of texels that were not touched.
 */
#include "d3d12_lists/list_fixture.h"
#include "support/call_roads.h"
#include "support/raw_record.h"

// These two declare the call tables between which the raw record test below chooses.
DECLARE_TABLE_EXPORTS(D3D12GraphicsCommandListZRL);
DECLARE_TABLE_EXPORTS(D3D12GraphicsCommandListJRL);

using namespace hlsl;

namespace {

LIST_TEST_SUITE(Clears);

// The row is 5 throughout, then 1 in pixels 1 and 2. Of the four rectangles the first is cut to
// pixels 0 and 1, the second is inverted and the third empty, so neither clears anything, and the
// last is pixel 3; 6.9 is stored as 6. The negative colour gives 0 from pixel 5 on, and the final
// draw puts 2 into pixel 0.
TEST_P(Clears, RectanglesAreCutToTheTargetAndKeepTheirPlaceAmongDraws) {
    const FLOAT five[] = {5, 0, 0, 0}, six[] = {6.9f, 0, 0, 0}, negative[] = {-1.5f, 0, 0, 0};
    const D3D12_RECT rects[] = {{-3, -3, 2, 9}, {9, 0, 4, 1}, {0, 0, 0, 0}, {3, 0, 4, 1}}, rest{5, 0, 999, 1};
    const Target row = BeginPainting();
    List()->ClearRenderTargetView(row.View(), five, 0, nullptr);
    Paint(List(), 1, 1, 2);
    List()->ClearRenderTargetView(row.View(), six, 4, rects);
    List()->ClearRenderTargetView(row.View(), negative, 1, &rest);
    Paint(List(), 2, 0);
    EXPECT_EQ(ReadBack(row.Get()), Row({2, 6, 1, 6, 5}));
}

// Direct3D takes a colour that lies halfway between two steps of an 8-bit channel to the lower one, and one between
// two steps of a 16-bit float toward zero. 0.3 times 255 is 76.5 in single precision, and 0.35 times 255 lies nearer
// to 89; 0.3334 lies nearer to the half float above it, and 2051 halfway between two.
TEST_P(Clears, AColourBetweenTwoStepsOfAChannelTakesTheStepThatDirect3DTakes) {
    constexpr float kThird = 0.3334f;
    // The bytes stand in memory order, low byte first. 0.3334 becomes 0x3555, the half float just
    // below it, and 2051 becomes 2050, or 0x6801, since half floats go in steps of 2 there.
    const struct {
        DXGI_FORMAT format;
        std::array<FLOAT, 4> color;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, {0.3f, 0.35f, 0.5f, 1}, {0x4C, 0x59, 0x7F, 0xFF}},
        {DXGI_FORMAT_B8G8R8A8_UNORM, {0.3f, 0.35f, 0.5f, 1}, {0x7F, 0x59, 0x4C, 0xFF}},
        {DXGI_FORMAT_R8G8_UNORM, {0.3f, 0.5f, 0, 0}, {0x4C, 0x7F}},
        {DXGI_FORMAT_R8_UNORM, {0.5f, 0, 0, 0}, {0x7F}},
        {DXGI_FORMAT_A8_UNORM, {0, 0, 0, 0.3f}, {0x4C}},
        {DXGI_FORMAT_R16G16B16A16_FLOAT, {kThird, -kThird, 2051, 1}, {0x55, 0x35, 0x55, 0xB5, 0x01, 0x68, 0x00, 0x3C}},
        {DXGI_FORMAT_R16G16_FLOAT, {kThird, -kThird, 0, 0}, {0x55, 0x35, 0x55, 0xB5}},
        {DXGI_FORMAT_R16_FLOAT, {2051, 0, 0, 0}, {0x01, 0x68}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // One pixel is enough, as the clear has no rectangle and only the conversion is tested.
        const Target target = CreateTarget(c.format, 1);
        List()->ClearRenderTargetView(target.View(), c.color.data(), 0, nullptr);
        EXPECT_EQ(ReadBack<uint8_t>(target.Get()), c.bytes);
    }
}

// A rectangle of an integer target is drawn, and takes the colour as a clear of the whole target does: toward zero,
// and without a sign for an unsigned format.
TEST_P(Clears, ARectangleOfAnIntegerTargetTakesTheIntegersOfTheColour) {
    // Cut toward zero, the colour is -5, 100, -100, 7, which as signed bytes is FB 64 9C 07; an
    // unsigned format turns the two negatives into 0. In 16 bits -5 is FFFB, stored as FB FF.
    const FLOAT color[] = {-5.5f, 100, -100, 7.9f};
    const D3D12_RECT rect{0, 0, 1, 1};
    const struct {
        DXGI_FORMAT format;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {DXGI_FORMAT_R8G8B8A8_SINT, {0xFB, 0x64, 0x9C, 0x07}},
        {DXGI_FORMAT_R8G8B8A8_UINT, {0x00, 0x64, 0x00, 0x07}},
        {DXGI_FORMAT_R16G16_SINT, {0xFB, 0xFF, 0x64, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        // The rectangle is the first of two pixels.
        const Target whole = CreateTarget(c.format, 1), part = CreateTarget(c.format, 2);
        List()->ClearRenderTargetView(whole.View(), color, 0, nullptr);
        List()->ClearRenderTargetView(part.View(), color, 1, &rect);
        std::vector<uint8_t> partBytes = c.bytes;
        // The second pixel lies outside the rectangle, so the zeros that resize appends are its
        // expected bytes.
        partBytes.resize(2 * c.bytes.size());
        EXPECT_EQ(ReadBack<uint8_t>(whole.Get()), c.bytes);
        EXPECT_EQ(ReadBack<uint8_t>(part.Get()), partBytes) << "of a rectangle";
    }
}

// The record as the host's call mechanism packs it, byte by byte: a float after the 32-bit flags, and an 8-bit stencil
// value in a field of its own before the 32-bit count.
TEST_P(Clears, DepthStencilClearTakesItsRecordAtThePublishedOffsets) {
    const Target depth = CreateDepthTarget(DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 3, 1);
    const D3D12_RECT first{0, 0, 2, 1};
    // The same offsets have to serve both tables, so only the table depends on the kind of run.
    const CallTable table =
        UsesJRL() ? D3D12GraphicsCommandListJRL_GetUnpackTable() : D3D12GraphicsCommandListZRL_GetUnpackTable();
    // The method is not called by name: its arguments are placed by hand and the table's entry for
    // its slot is called. The stencil value fills byte 24 alone, and nothing here sets bytes 25 to
    // 27 before the count, so an unpacker that read more than one byte there would be reading
    // padding.
    RawRecord(List())
        .Put(8, depth.View())
        .Put(16, D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL)
        .Put(20, 0.25f)
        .Put(24, uint8_t{0x5A})
        .Put(28, 1u)
        .Put(32, &first)
        .Call(table, SlotOf(&ID3D12GraphicsCommandList::ClearDepthStencilView));
    // Plane 0 is depth and plane 1 is stencil, with one byte to a texel. The third texel is
    // outside the rectangle and stays 0 in both.
    EXPECT_THAT(ReadBack<float>(depth.Get(), 0), testing::ElementsAre(0.25f, 0.25f, 0));
    EXPECT_THAT(ReadBack<uint8_t>(depth.Get(), 1), testing::ElementsAre(0x5A, 0x5A, 0));
}

// Each flag clears its own plane and leaves the other as it was, on both depth-stencil formats, with and without a
// rectangle.
TEST_P(Clears, EachDepthStencilFlagClearsItsOwnPlane) {
    // Old and new values differ in both planes, so a flag that also touched the other plane would
    // be seen.
    constexpr float kOldDepth = 1.0f, kDepth = 0.25f;
    constexpr uint8_t kOldStencil = 0x11, kStencil = 0x5A;
    const struct {
        D3D12_CLEAR_FLAGS flags;
        bool depth, stencil;
    } kCases[] = {
        {D3D12_CLEAR_FLAG_DEPTH, true, false},
        {D3D12_CLEAR_FLAG_STENCIL, false, true},
        {D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL, true, true},
    };
    // The depth plane as the program reads it back: D24 in the low bits of a word, or a float.
    const auto depthOf = [](DXGI_FORMAT format, uint32_t word) {
        // The upper eight bits of a D24 word are not depth and are masked off before scaling to
        // the range 0 to 1.
        return format == DXGI_FORMAT_D24_UNORM_S8_UINT ? float(word & 0xFFFFFF) / float(0xFFFFFF)
                                                       : std::bit_cast<float>(word);
    };
    // Gives the depth as it comes back from the format. In D24, 0.25 × 16777215 = 4194303.75 is
    // stored as 4194304, which does not read back as exactly 0.25, so the expected value has to
    // take the same rounding.
    const auto stored = [](DXGI_FORMAT format, float depth) {
        return format == DXGI_FORMAT_D24_UNORM_S8_UINT ? float(std::lround(depth * 0xFFFFFF)) / float(0xFFFFFF) : depth;
    };
    const D3D12_RECT left{0, 0, 1, 1};
    for (const DXGI_FORMAT format : {DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D32_FLOAT_S8X24_UINT}) {
        for (const auto& given : kCases) {
            for (const bool withRect : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "format " << format << ", flags " << given.flags << (withRect ? ", left texel" : ""));
                const Target target = CreateDepthTarget(format, 2, 1);
                List()->ClearDepthStencilView(target.View(), D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL,
                                              kOldDepth, kOldStencil, 0, nullptr);
                // The rectangle is passed in both runs, but with a count of 0 it is ignored and
                // the clear covers both texels.
                List()->ClearDepthStencilView(target.View(), given.flags, kDepth, kStencil, withRect ? 1 : 0, &left);
                std::vector<float> depths;
                for (const uint32_t word : ReadBack(target.Get(), 0))
                    depths.push_back(depthOf(format, word));
                // The old depth needs no rounding, since 1.0 is exactly 0xFFFFFF / 0xFFFFFF in
                // D24.
                const float cleared = given.depth ? stored(format, kDepth) : kOldDepth;
                const uint8_t clearedStencil = given.stencil ? kStencil : kOldStencil;
                EXPECT_THAT(depths, testing::ElementsAre(cleared, withRect ? kOldDepth : cleared));
                EXPECT_THAT(ReadBack<uint8_t>(target.Get(), 1),
                            testing::ElementsAre(clearedStencil, withRect ? kOldStencil : clearedStencil));
            }
        }
    }
}

// The view takes in depth slices 1 and 2 of the four. At two words to a slice these are words 2 to
// 5, so the outer slices stay 0. The rectangle has no depth of its own and applies to both slices
// of the view, which puts the 2 in the right texel of each.
TEST_P(Clears, AViewOfAVolumeClearsItsOwnPlanes) {
    const auto volume =
        CreateResource(Texture3DDesc(DXGI_FORMAT_R32_UINT, 2, 1, 4, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET));
    const Descriptors view = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1);
    const D3D12_RENDER_TARGET_VIEW_DESC desc{
        .Format = DXGI_FORMAT_R32_UINT, .ViewDimension = D3D12_RTV_DIMENSION_TEXTURE3D, .Texture3D = {0, 1, 2}};
    Device()->CreateRenderTargetView(volume.Get(), &desc, view.Cpu());
    const FLOAT one[] = {1, 0, 0, 0}, two[] = {2, 0, 0, 0};
    const D3D12_RECT right{1, 0, 2, 1};
    List()->ClearRenderTargetView(view.Cpu(), one, 0, nullptr);
    List()->ClearRenderTargetView(view.Cpu(), two, 1, &right);
    EXPECT_EQ(ReadBack(volume.Get()), (Words{0, 0, 1, 2, 1, 2, 0, 0}));
}

TEST_P(Clears, UnorderedAccessViewsOfBuffers) {
    // kHalf is the bit pattern of 0.5f, which lets a float case be written as words like the
    // others.
    constexpr uint32_t kOld = 0xAAAAAAAA, kHalf = 0x3F000000;
    struct Case {
        DXGI_FORMAT format;
        // Both count elements of the view's format, not bytes, and the rectangle is relative to
        // the view: with first 1 and count 4, a rectangle from 2 to 9 is cut to elements 2 and 3,
        // which are words 3 and 4.
        UINT first, count;
        bool isUint;
        UINT value;
        std::optional<D3D12_RECT> rect;
        Words expected;
    };
    // A 16-bit view from element 3 begins in the upper half of word 1, and the lower half must
    // survive, hence 0x0007AAAA. The last case clears a UNORM view with integers: 3 goes into the
    // four channels as it is, without scaling, hence 0x03030303.
    const Case cases[] = {
        {DXGI_FORMAT_R32_TYPELESS, 4, 2, true, 7, {}, {kOld, kOld, kOld, kOld, 7, 7}},
        {DXGI_FORMAT_R32_UINT, 1, 4, true, 7, D3D12_RECT{2, 0, 9, 1}, {kOld, kOld, kOld, 7, 7, kOld}},
        {DXGI_FORMAT_R16_UINT, 3, 4, true, 7, {}, {kOld, 0x0007AAAA, 0x00070007, 0xAAAA0007, kOld, kOld}},
        {DXGI_FORMAT_R16_UINT, 2, 4, true, 0, {}, {kOld, 0, 0, kOld, kOld, kOld}},
        {DXGI_FORMAT_R32_FLOAT, 1, 3, false, kHalf, D3D12_RECT{-1, 0, 2, 1}, {kOld, kHalf, kHalf, kOld, kOld, kOld}},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 5, 1, true, 3, {}, {kOld, kOld, kOld, kOld, kOld, 0x03030303}},
    };
    const auto buffer = CreateUAVBuffer(24);
    const Descriptors view = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        // Refilled for each case, so that none sees what the one before it cleared.
        Upload(buffer.Get(), Words(6, kOld));
        // Direct3D accepts R32_TYPELESS for a buffer view only together with the raw flag.
        const auto flags =
            c.format == DXGI_FORMAT_R32_TYPELESS ? D3D12_BUFFER_UAV_FLAG_RAW : D3D12_BUFFER_UAV_FLAG_NONE;
        const D3D12_UNORDERED_ACCESS_VIEW_DESC desc{
            .Format = c.format, .ViewDimension = D3D12_UAV_DIMENSION_BUFFER, .Buffer = {c.first, c.count, 0, 0, flags}};
        // The single descriptor is rewritten for each case, after the result of the previous one
        // has been read back.
        Device()->CreateUnorderedAccessView(buffer.Get(), nullptr, &desc, view.Cpu());
        const std::array values{c.value, c.value, c.value, c.value};
        const D3D12_RECT* rect = c.rect ? &*c.rect : nullptr;
        // Either call gets the same bits; bit_cast hands them over as floats without converting
        // the number.
        if (c.isUint)
            List()->ClearUnorderedAccessViewUint(view.Gpu(), view.Cpu(), buffer.Get(), values.data(), rect != nullptr,
                                                 rect);
        else
            List()->ClearUnorderedAccessViewFloat(view.Gpu(), view.Cpu(), buffer.Get(),
                                                  std::bit_cast<std::array<float, 4>>(values).data(), rect != nullptr,
                                                  rect);
        EXPECT_EQ(ReadBack(buffer.Get()), c.expected);
    }
}

TEST_P(Clears, UnorderedAccessViewOfAFloatTextureTakesBitsOrFloats) {
    const auto texture =
        CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, 2, 1, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, 1, 2));
    const Descriptors view = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1);
    // With no description given, the view takes in both array slices, and both are checked below.
    Device()->CreateUnorderedAccessView(texture.Get(), nullptr, nullptr, view.Cpu());
    // The integer clear writes 7 as the raw bits of a float, not as 7.0.
    const UINT bits[] = {7, 0, 0, 0};
    const FLOAT half[] = {0.5f, 0, 0, 0};
    const D3D12_RECT right{1, 0, 5, 5};
    List()->ClearUnorderedAccessViewUint(view.Gpu(), view.Cpu(), texture.Get(), bits, 0, nullptr);
    // Both clears write the right texel, so the barrier is needed to make the second one win.
    UAVBarrier(List(), texture.Get());
    List()->ClearUnorderedAccessViewFloat(view.Gpu(), view.Cpu(), texture.Get(), half, 1, &right);
    for (const UINT slice : {0, 1})
        EXPECT_EQ(ReadBack(texture.Get(), slice), (Words{7, std::bit_cast<uint32_t>(0.5f)}));
}

const Shader kEightPS = PixelShader("lists.eightPS", [] { return 8.0f; });

// A target of three pixels, each with three samples of 4 and one of 8.
class Resolves : public ListTest {
protected:
    static constexpr FLOAT kFour[] = {4, 0, 0, 0};

    // Draws 8 over the whole target, but the sample mask lets it through to sample 2 alone, so the
    // other three keep what they had. After a clear to 4 the average is (4 + 4 + 8 + 4) / 4 = 5,
    // the minimum 4 and the maximum 8. The target has to be bound, or given by a render pass,
    // before the call.
    void DrawOneSample() {
        auto desc = GraphicsPipelineDesc(NumberSignature(), shaders::kFullScreenVS, kEightPS, DXGI_FORMAT_R32_FLOAT);
        // Must match the sample count of m_source, or the pipeline could not draw into it.
        desc.SampleDesc.Count = 4;
        desc.SampleMask = 0b0100;
        List()->SetGraphicsRootSignature(NumberSignature());
        List()->SetPipelineState(CreateGraphicsPipeline(desc).Get());
        List()->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        List()->DrawInstanced(3, 1, 0, 0);
    }

    const Target m_source = CreateTarget(DXGI_FORMAT_R32_FLOAT, 3, 1, 4);
    // Has a single sample, as the destination of a resolve must, and the source's size, as a whole
    // resolve needs.
    const AppRef<ID3D12Resource> m_result = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, 3, 1));
};
INSTANTIATE_D3D12_TEST_SUITE(Resolves);

TEST_P(Resolves, WholeAndByRegion) {
    List()->ClearRenderTargetView(m_source.View(), kFour, 0, nullptr);
    BindTarget(List(), m_source);
    DrawOneSample();
    // A resolve reads its source in this state, and the region resolves further down rely on it
    // too.
    Transition(List(), m_source.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
    List()->ResolveSubresource(m_result.Get(), 0, m_source.Get(), 0, DXGI_FORMAT_R32_FLOAT);
    EXPECT_THAT(ReadBack<float>(m_result.Get()), testing::ElementsAre(5, 5, 5));

    // Cut to the source, this is pixel 2 alone. Its minimum goes to pixel 0 and its maximum to
    // pixel 1, while pixel 2 of the result keeps the earlier average of 5.
    D3D12_RECT last{2, 0, 9, 9};
    List()->ResolveSubresourceRegion(m_result.Get(), 0, 0, 0, m_source.Get(), 0, &last, DXGI_FORMAT_R32_FLOAT,
                                     D3D12_RESOLVE_MODE_MIN);
    List()->ResolveSubresourceRegion(m_result.Get(), 0, 1, 0, m_source.Get(), 0, &last, DXGI_FORMAT_R32_FLOAT,
                                     D3D12_RESOLVE_MODE_MAX);
    EXPECT_THAT(ReadBack<float>(m_result.Get()), testing::ElementsAre(4, 8, 5));

    // Only a whole resolve needs a destination of the source's size.
    const auto wide = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, 4, 1));
    // The fourth pixel is expected to keep this 1, since a null rectangle takes the source's three
    // pixels and no more.
    Upload(wide.Get(), std::array{1.0f, 1.0f, 1.0f, 1.0f});
    List()->ResolveSubresourceRegion(wide.Get(), 0, 0, 0, m_source.Get(), 0, nullptr, DXGI_FORMAT_R32_FLOAT,
                                     D3D12_RESOLVE_MODE_AVERAGE);
    EXPECT_THAT(ReadBack<float>(wide.Get()), testing::ElementsAre(5, 5, 5, 1));
}

TEST_P(Resolves, ARenderPassClearsAtItsBeginningAndResolvesAtItsEnd) {
    const Target depth = CreateDepthTarget(DXGI_FORMAT_D32_FLOAT, 3, 1, 4),
                 depthResult = CreateDepthTarget(DXGI_FORMAT_D32_FLOAT, 3, 1);
    // The first leaves its source rectangle all zeros, which is expected to resolve the entire
    // depth target. The second moves pixels 0 and 1 to pixels 1 and 2, so pixel 0 of the result
    // stays 0.
    const D3D12_RENDER_PASS_ENDING_ACCESS_RESOLVE_SUBRESOURCE_PARAMETERS whole{},
        part{.DstX = 1, .SrcRect = {0, 0, 2, 1}};
    D3D12_RENDER_PASS_RENDER_TARGET_DESC color{m_source.View(),
                                               {D3D12_RENDER_PASS_BEGINNING_ACCESS_TYPE_CLEAR},
                                               {D3D12_RENDER_PASS_ENDING_ACCESS_TYPE_RESOLVE}};
    // The clear and resolve parameters are members of unions beside the access types, so they are
    // filled in after the types are set.
    color.BeginningAccess.Clear.ClearValue.Color[0] = 4;
    color.EndingAccess.Resolve = {m_source.Get(), m_result.Get(),        1,
                                  &part,          DXGI_FORMAT_R32_FLOAT, D3D12_RESOLVE_MODE_AVERAGE};
    // The depth accesses begin as copies of the colour ones to take over their types; the values
    // are replaced below.
    D3D12_RENDER_PASS_DEPTH_STENCIL_DESC depthStencil{.cpuDescriptor = depth.View(),
                                                      .DepthBeginningAccess = color.BeginningAccess,
                                                      .DepthEndingAccess = color.EndingAccess};
    // DepthStencil shares its storage with the Color that was just copied, so this overwrites the
    // 4.
    depthStencil.DepthBeginningAccess.Clear.ClearValue.DepthStencil = {0.75f, 0};
    depthStencil.DepthEndingAccess.Resolve = {depth.Get(), depthResult.Get(),     1,
                                              &whole,      DXGI_FORMAT_D32_FLOAT, D3D12_RESOLVE_MODE_MAX};

    BindTarget(List(), m_source);
    // With no targets bound, the draw can reach m_source only through the render pass.
    List()->OMSetRenderTargets(0, nullptr, FALSE, nullptr);
    // The order inside the pass matters: it clears to 4 here, DrawOneSample adds the 8, and
    // EndRenderPass resolves, which again gives averages of 5.
    List()->BeginRenderPass(1, &color, &depthStencil, D3D12_RENDER_PASS_FLAG_NONE);
    DrawOneSample();
    List()->EndRenderPass();
    EXPECT_THAT(ReadBack<float>(m_result.Get()), testing::ElementsAre(0, 5, 5));
    EXPECT_THAT(ReadBack<float>(depthResult.Get()), testing::Each(0.75f));
}

} // namespace
