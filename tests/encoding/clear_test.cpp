/*
 * Records clears and resolves of render targets, depth, stencil and unordered access views, runs
 * the lists and compares what the resources then hold. A clear may be held back and folded into
 * the next render pass as its load action, so some tests also examine the load actions or the
 * number of passes in the GPU log. Others cover cases where folding would give wrong contents,
 * because the pass covers less than the clear or because a dispatch or copy reads the texture
 * first. The rest check how rectangles, slices, planes, formats and samples limit what is written.
 */
#include "encoding_fixture.h"

namespace {

using testing::Each;

// What the end half of a split barrier says the texture was used for: anything.
constexpr ResourceState kAnyUse{kAllStages,
                                ResourceAccess::Shader | ResourceAccess::RenderTarget | ResourceAccess::DepthStencil |
                                    ResourceAccess::Copy | ResourceAccess::Resolve | ResourceAccess::ShadingRate,
                                AccessDirection::Write};

class ClearTest : public OnEachMachine {
protected:
    // Gives one action per render pass, in log order. The first color attachment decides when
    // there is one, so the depth action shows only for passes without color.
    static std::vector<ZRLLoadAction> LoadActionsIn(std::span<const reference::GpuLogEntry> entries) {
        std::vector<ZRLLoadAction> actions;
        for (const reference::GpuLogEntry& entry : entries) {
            if (entry.event == GpuEvent::RenderPass)
                actions.push_back((entry.colors[0].texture ? entry.colors[0] : entry.depth).loadAction);
        }
        return actions;
    }

    // The view already starts at the requested slice, so the descriptor counts from 0 within it:
    // SlicesOf(texture, 2, 2) covers slices 2 and 3 of the texture.
    VLMAttachmentDescriptor SlicesOf(TestTexture& texture, uint16_t first, uint16_t count) {
        VLMTextureViewDesc desc{.textureType = ZRLTextureType::Type2DArray,
                                .pixelFormat = texture.Gpu()->pixelFormat(),
                                .sliceStart = first,
                                .sliceCount = count};
        const DXGI_FORMAT format = texture.GetResourceDesc().format;
        return {texture.GetView(desc, format), format, 0, count, 0};
    }

    // values always travels as four 32-bit words. With isUint false they are the bit patterns of
    // floats, which is why callers pass 0.5f through bit_cast.
    static void ClearView(TestList& list, TestBuffer& buffer, const VLMBufferViewDesc& desc,
                          std::array<uint32_t, 4> values, bool isUint, std::initializer_list<RECT> rects = {}) {
        ABEntry entry;
        ABEncoder::SetBuffer(entry, buffer.GetView(desc));
        list.AppendAll<ClearUnorderedAccessViewCommand>(rects, entry, &buffer, buffer.Gpu(), values, isUint);
    }
};
ON_EACH_MACHINE(ClearTest);

// The second clear's rectangle covers the whole target, so it counts as a full clear and its 2
// replaces the 1. Both lists draw to the same attachments and share a single pass: column 0 is
// painted by the first list and column 1 by the second, and a second pass would add another load
// action.
TEST_P(ClearTest, ClearsBeforeADrawBecomeItsLoadActions) {
    TestTexture& target = NewTarget();
    TestTexture& depth =
        NewTexture(Texture2DDesc(DXGI_FORMAT_D32_FLOAT_S8X24_UINT, kColumns, 1, VLMResourceFlag::DepthStencil));
    TestList &first = NewList(), &second = NewList();
    first.Clear(AttachmentOf(target), 1);
    first.Clear(AttachmentOf(target), 2, {{0, 0, kColumns, 1}});
    first.AppendAll<ClearDepthStencilViewCommand>({}, AttachmentOf(depth), true, true, 0.75f, uint8_t{9});
    first.SetTargets({AttachmentOf(target)}, AttachmentOf(depth));
    for (TestList* list : {&first, &second}) {
        list->SetTargets({AttachmentOf(target)}, AttachmentOf(depth));
        list->SetPipeline(Pipelines().Graphics());
        list->Paint(7, list == &second);
    }

    EXPECT_THAT(LoadActionsIn(Run({&first, &second})), ElementsAre(ZRLLoadAction::Clear));
    Words expected(kColumns, 2);
    expected[0] = expected[1] = 7;
    EXPECT_EQ(Read(target), expected);
    EXPECT_THAT(Read<float>(depth, 0, 0, ZRLBlitOption::DepthFromDepthStencil), Each(0.75f));
    EXPECT_THAT(Read<uint8_t>(depth, 0, 0, ZRLBlitOption::StencilFromDepthStencil), Each(9));
}

// The clear comes after the barrier that makes the depth writable again, so it must still fold
// into the draw's pass, whichever earlier use that barrier names.
TEST_P(ClearTest, DepthClearIsFoldedOnceTheDepthIsNoLongerReadOnly) {
    TestTexture& target = NewTarget();
    TestTexture& depth = NewTexture(Texture2DDesc(DXGI_FORMAT_D32_FLOAT, kColumns, 1, VLMResourceFlag::DepthStencil));
    const ResourceState written = ResourceStateFromD3D12(D3D12_RESOURCE_STATE_DEPTH_WRITE);
    for (const ResourceState before : {ResourceStateFromD3D12(D3D12_RESOURCE_STATE_DEPTH_READ), kAnyUse}) {
        SCOPED_TRACE(before == kAnyUse ? "after a split barrier" : "after a depth read");
        TestList& list = NewList();
        list.Transition(depth, D3D12_RESOURCE_STATE_DEPTH_WRITE, D3D12_RESOURCE_STATE_DEPTH_READ);
        list.Append<TransitionBarrierCommand>(VLMResourceType::Texture, Subresource{depth.Gpu(), 0}, before, written,
                                              kNoOffset);
        list.AppendAll<ClearDepthStencilViewCommand>({}, AttachmentOf(depth), true, false, 0.25f, uint8_t{0});
        list.SetTargets({AttachmentOf(target)}, AttachmentOf(depth));
        list.SetPipeline(Pipelines().Graphics());
        list.Paint(7, 0);

        // LoadActionsIn would report the color attachment of this pass, so the depth actions are
        // gathered here.
        std::vector<ZRLLoadAction> depthLoads;
        for (const reference::GpuLogEntry& entry : Run(list)) {
            if (entry.event == GpuEvent::RenderPass)
                depthLoads.push_back(entry.depth.loadAction);
        }
        EXPECT_THAT(depthLoads, ElementsAre(ZRLLoadAction::Clear));
        EXPECT_THAT(Read<float>(depth), Each(0.25f));
    }
}

TEST_P(ClearTest, ClearIsNotFoldedIntoAPassThatCoversLess) {
    TestTexture &target = NewTarget(), &slices = NewTarget(2);
    TestTexture& narrow = NewTexture(Texture2DDesc(DXGI_FORMAT_D32_FLOAT, 4, 1, VLMResourceFlag::DepthStencil));
    TestList& list = NewList();
    list.SetPipeline(Pipelines().Graphics());
    list.Clear(AttachmentOf(target), 3);
    // The narrow depth texture limits the pass to 4 columns. A clear folded into it would leave
    // the target's remaining columns without their 3.
    list.SetTargets({AttachmentOf(target)}, AttachmentOf(narrow));
    list.Paint(3, 0);
    list.Clear(AttachmentOf(slices), 4);
    // Only slice 0 is attached, while the pending clear covers both slices. Slice 1 is the one
    // read afterwards, since it gets its 4 only if the clear is carried out separately.
    list.SetTargets({SlicesOf(slices, 0, 1)});
    list.Paint(4, 0);
    Run(list);
    EXPECT_THAT(Read(target), Each(3));
    EXPECT_THAT(Read(slices, 0, 1), Each(4));
}

TEST_P(ClearTest, DispatchAndCopySeeAPendingClear) {
    for (const ResourceState before : {ResourceStateFromD3D12(D3D12_RESOURCE_STATE_RENDER_TARGET), kAnyUse}) {
        // New resources in each round keep the values of the first from satisfying the checks of
        // the second.
        TestTexture &sampled = NewTarget(), &copied = NewTarget();
        TestBuffer &fromShader = NewBuffer({0}), &fromCopy = NewBuffer(Words(kColumns));
        TestList& list = NewList();
        list.Clear(AttachmentOf(sampled), 40);
        list.Append<TransitionBarrierCommand>(VLMResourceType::Texture, Subresource{sampled.Gpu(), 0}, before,
                                              ResourceStateFromD3D12(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE),
                                              kNoOffset);
        list.SetPipeline(Pipelines().Compute(shaders::kAddTexelCS));
        list.SetComputeRoot(
            {.value = 2, .output = fromShader.Gpu()->gpuAddress(), .textures = list.TableOf(sampled.Gpu())});
        // No draw follows the clear, so it must reach the texture before the shader reads it: 40 +
        // 2 = 42.
        list.Dispatch(1, 1, 1);
        list.Clear(AttachmentOf(copied), 6);
        // No transition comes between this clear and the copy, so the copy itself must bring the
        // pending clear about.
        list.Append<CopyBufferTextureRegionCommand>(
            copied.Gpu(), fromCopy.Gpu(), false, 0u, 0u, 0u,
            D3D12_PLACED_SUBRESOURCE_FOOTPRINT{0, {DXGI_FORMAT_R32_UINT, kColumns, 1, 1, 256}});
        Run(list);
        EXPECT_THAT(Read(fromShader), ElementsAre(42));
        EXPECT_THAT(Read(fromCopy), Each(6));
    }
}

TEST_P(ClearTest, RectanglesOfAnIntegerTargetGetIntegersInsideAPassAndOutside) {
    TestTexture &drawn = NewTarget(), &flushed = NewTarget();
    TestList& first = NewList();
    first.Clear(AttachmentOf(drawn), 0);
    first.Clear(AttachmentOf(flushed), 0);
    // Rectangles are clipped to the target: the first becomes columns 0 and 1, the second column 3
    // of the only row. The third has its left edge beyond its right, so it is empty and clears
    // nothing.
    first.Clear(AttachmentOf(flushed), 5, {{-3, 0, 2, 1}, {3, 0, 4, 100}, {9, 0, 7, 1}});
    Run(first);
    EXPECT_EQ(Read(flushed), Row({5, 5, 0, 5}));

    TestList& second = NewList();
    second.Clear(AttachmentOf(drawn), 5, {{1, 0, 3, 1}});
    second.SetTargets({AttachmentOf(drawn)});
    second.SetPipeline(Pipelines().Graphics());
    second.Paint(8, 2, 2);
    // A partial clear can't become a load action, because column 0 must keep its 0. It is carried
    // out inside the draw's own pass instead, where the paint that follows overwrites column 2 and
    // leaves the 5 in column 1.
    EXPECT_THAT(LoadActionsIn(Run(second)), ElementsAre(ZRLLoadAction::Load));
    EXPECT_EQ(Read(drawn), Row({0, 5, 8, 8}));
}

TEST_P(ClearTest, SlicesAreBatchedUnlessTheyOverlap) {
    TestTexture &apart = NewTarget(4), &overlapping = NewTarget(4);
    TestList& batched = NewList();
    batched.Clear(SlicesOf(apart, 0, 3), 1);
    batched.Clear(SlicesOf(apart, 3, 1), 2);
    // The two clears have different values but touch separate slices, so their order doesn't
    // matter and one pass can hold both.
    EXPECT_EQ(Count(Run(batched), GpuEvent::RenderPass), 1u);

    TestList& ordered = NewList();
    ordered.Clear(SlicesOf(overlapping, 0, 3), 1);
    ordered.Clear(SlicesOf(overlapping, 2, 2), 2);
    // Each clear overlaps an earlier one, so the recorded order must hold. Slice 2 goes from 1 to
    // 2 to 3, slice 1 from 1 to 3, and slices 0 and 3 keep their first values.
    ordered.Clear(SlicesOf(overlapping, 1, 2), 3);
    Run(ordered);
    for (uint32_t slice = 0; slice < 4; ++slice) {
        EXPECT_THAT(Read(apart, 0, slice), Each(slice < 3 ? 1 : 2));
        EXPECT_THAT(Read(overlapping, 0, slice), Each(std::array{1, 3, 3, 2}[slice]));
    }
}

TEST_P(ClearTest, PlanesOfAVolumeAndRectanglesOfDepth) {
    VLMResourceDesc desc = Texture2DDesc(DXGI_FORMAT_R32_UINT, 1, 1, VLMResourceFlag::RenderTarget, 1, 4);
    desc.dimension = VLMResourceDimension::Texture3D;
    TestTexture& volume = NewTexture(desc);
    TestTexture& depth =
        NewTexture(Texture2DDesc(DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 2, 1, VLMResourceFlag::DepthStencil));
    TestList& list = NewList();
    list.Clear(AttachmentOf(volume), 1);
    // Starts at plane 2, and a count of 0 reaches through to the last plane, so planes 2 and 3
    // both change.
    list.Clear({volume.Gpu(), desc.format, 2, 0, 0}, 2);
    list.AppendAll<ClearDepthStencilViewCommand>({}, AttachmentOf(depth), true, true, 1.0f, uint8_t{1});
    // Only the planes whose flag is set are written. The stencil 2 given here is ignored, as is
    // the depth 0 of the next clear, which leaves depths 1 and 0.5 and stencils 3 and 1.
    list.AppendAll<ClearDepthStencilViewCommand>({{1, 0, 2, 1}}, AttachmentOf(depth), true, false, 0.5f, uint8_t{2});
    list.AppendAll<ClearDepthStencilViewCommand>({{0, 0, 1, 1}}, AttachmentOf(depth), false, true, 0.0f, uint8_t{3});
    Run(list);
    EXPECT_THAT(Read(volume), ElementsAre(1, 1, 2, 2));
    EXPECT_THAT(Read<float>(depth, 0, 0, ZRLBlitOption::DepthFromDepthStencil), ElementsAre(1, 0.5f));
    EXPECT_THAT(Read<uint8_t>(depth, 0, 0, ZRLBlitOption::StencilFromDepthStencil), ElementsAre(3, 1));
}

TEST_P(ClearTest, UnorderedAccessViewsOfBuffers) {
    constexpr uint32_t kHalf = std::bit_cast<uint32_t>(0.5f);
    TestBuffer &raw = NewBuffer(Words(8)), &skewed = NewBuffer(std::vector<uint16_t>(16)),
               &floats = NewBuffer(Words(4));
    TestList& list = NewList();
    // Rectangles count in elements of the view, so its elements 0 and 3 are elements 4 and 7 of
    // the buffer. Only left and right matter for a buffer: top and bottom are both 0, yet the
    // elements are cleared.
    ClearView(list, raw, {.format = DXGI_FORMAT_R32_TYPELESS, .firstElement = 4, .elementCount = 4, .raw = true}, {7},
              true, {{-5, 0, 1, 0}, {3, 0, 99, 0}});
    // The view spans elements 3 to 6 and the rectangle skips its first, leaving 4 to 6. Of 0x10009
    // only the low 16 bits fit the format, so 9 is stored.
    ClearView(list, skewed, {DXGI_FORMAT_R16_UINT, 3, 4}, {0x10009}, true, {{1, 0, 99, 0}});
    ClearView(list, floats, {DXGI_FORMAT_R32_FLOAT, 0, 2}, {kHalf}, false);
    // An integer clear through a float view stores the bits of 5 unconverted. It overlaps the
    // previous clear at element 1 and must come after it.
    ClearView(list, floats, {DXGI_FORMAT_R32_FLOAT, 1, 2}, {5}, true);
    Run(list);
    EXPECT_THAT(Read(raw), ElementsAre(0, 0, 0, 0, 7, 0, 0, 7));
    EXPECT_THAT(Read<uint16_t>(skewed), ElementsAre(0, 0, 0, 0, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_THAT(Read(floats), ElementsAre(kHalf, 5, 5, 0));
}

using PooledViewTest = EncodingFixture;

TEST_F(PooledViewTest, TypedBufferViewThatIsNoObjectIsCleared) {
    TestBuffer& buffer = NewBuffer(std::vector<uint16_t>(8));
    const Ref<ZRLTextureViewPool> pool = Device().GetZirelDevice()->newTextureViewPool(1);
    ABEntry entry;
    // The view is placed in slot 0 of the pool, so the pool has to stay alive until the list has
    // run. An empty rectangle list then clears the whole view, elements 3 and 4.
    ABEncoder::SetBuffer(entry, buffer.GetView({DXGI_FORMAT_R16_UINT, 3, 2}, pool.Get(), 0));
    TestList& list = NewList();
    list.AppendAll<ClearUnorderedAccessViewCommand>({}, entry, &buffer, buffer.Gpu(), std::array{9u, 0u, 0u, 0u}, true);
    Run(list);
    EXPECT_THAT(Read<uint16_t>(buffer), ElementsAre(0, 0, 0, 9, 9, 0, 0, 0));
}

TEST_P(ClearTest, UnorderedAccessViewsOfTextures) {
    TestTexture& texture =
        NewTexture(Texture2DDesc(DXGI_FORMAT_R8G8B8A8_UNORM, 2, 1, VLMResourceFlag::UnorderedAccess));
    TestList& list = NewList();
    const auto clear = [&](ZRLResourceID view, auto values, bool isUint, std::initializer_list<RECT> rects) {
        list.AppendAll<ClearUnorderedAccessViewCommand>(rects, ABEntry{0, view}, &texture, nullptr,
                                                        std::bit_cast<std::array<uint32_t, 4>>(values), isUint);
    };
    // Red is the lowest byte of the word, so 1, 0, 1, 0 as normalized floats reads back as
    // 0x00FF00FF.
    clear(texture.Gpu()->gpuResourceID(), std::array{1.f, 0.f, 1.f, 0.f}, false, {});
    // Integers go in unnormalized and keep their low 8 bits: 0x104 becomes 4 in the top byte,
    // giving 0x04030201.
    clear(texture.Gpu()->gpuResourceID(), std::array{1u, 2u, 3u, 0x104u}, true, {{1, 0, 2, 1}});
    // This ID belongs to no view of the texture, so the clear is dropped with a log message and
    // both texels keep their values.
    clear(0x7777777, std::array{1u, 1u, 1u, 1u}, true, {});
    Run(list);
    EXPECT_THAT(Read(texture), ElementsAre(0x00FF00FF, 0x04030201));
    EXPECT_TRUE(log.Contains("Dropped clear UAV on texture"));
}

// Reading the sample index makes the shader run once per sample, so the four samples of a pixel
// hold 1, 2, 3 and 4.
const hlsl::Shader kSampleIndexPS =
    hlsl::PixelShader("encoding.sampleIndexPS", [](hlsl::SV_SampleIndex sample) { return float(sample + 1); });

// A rectangle of a target of four samples clears every sample, after one of a target of the same format with one.
TEST_P(ClearTest, RectanglesClearEverySampleWhateverTheTargetBeforeHad) {
    VLMResourceDesc desc = Texture2DDesc(DXGI_FORMAT_R32_FLOAT, 4, 1, VLMResourceFlag::RenderTarget);
    TestTexture &single = NewTexture(desc), &resolved = NewTexture(desc);
    desc.sampleCount = 4;
    TestTexture& samples = NewTexture(desc);

    TestList& list = NewList();
    list.Clear(AttachmentOf(single), 3, {{0, 0, 2, 1}});
    list.Clear(AttachmentOf(samples), 5, {{1, 0, 3, 1}});
    // Averaging exposes a missed sample: with only one of the four cleared, the resolved value
    // would be 5 / 4 = 1.25.
    list.Append<ResolveSubresourceCommand>(resolved.Gpu(), 0u, samples.Gpu(), 0u, desc.format);
    Run(list);
    EXPECT_THAT(Read<float>(single), ElementsAre(3, 3, 0, 0));
    EXPECT_THAT(Read<float>(resolved), ElementsAre(0, 5, 5, 0));
}

TEST_P(ClearTest, ResolvesOfFourSamples) {
    VLMResourceDesc desc = Texture2DDesc(DXGI_FORMAT_R32_FLOAT, 4, 1, VLMResourceFlag::RenderTarget);
    TestTexture &whole = NewTexture(desc), &regions = NewTexture(desc);
    desc.sampleCount = 4;
    TestTexture& source = NewTexture(desc);
    VLMGraphicsPipelineStateDesc pipeline = TriangleDesc(shaders::kFullScreenVS, kSampleIndexPS);
    pipeline.rtvFormats[0] = desc.format;
    pipeline.sampleCount = 4;

    TestList& list = NewPaintingList(source, Pipelines().Graphics(std::move(pipeline)));
    list.DrawInstanced(3, 1, 0, 0);
    list.Append<ResolveSubresourceCommand>(whole.Gpu(), 0u, source.Gpu(), 0u, desc.format);
    list.Clear(AttachmentOf(regions), 9);
    const auto resolve = [&](uint32_t x, RECT rect, D3D12_RESOLVE_MODE mode) {
        list.Append<D3D12::ResolveSubresourceRegionCommand>(regions.Gpu(), 0u, x, 0u, source.Gpu(), 0u, rect,
                                                            desc.format, mode);
    };
    // The source rectangle is clipped to the single column 3, whose smallest sample is 1.
    resolve(0, {3, 0, 100, 100}, D3D12_RESOLVE_MODE_MIN);
    resolve(2, {0, 0, 2, 1}, D3D12_RESOLVE_MODE_MAX);
    // Four columns starting at column 1 would run past the end of the destination, so the whole
    // resolve is skipped. Column 1 keeps the 9 of the clear, and columns 2 and 3 keep the maximum,
    // 4, instead of the average, 2.5.
    resolve(1, {0, 0, 4, 1}, D3D12_RESOLVE_MODE_AVERAGE);
    Run(list);
    EXPECT_THAT(Read<float>(whole), Each(2.5f));
    EXPECT_THAT(Read<float>(regions), ElementsAre(1, 9, 4, 4));
}

// Stencil values are integers, which Direct3D does not average: such a resolve leaves its destination as it was.
TEST_P(ClearTest, RegionResolvesOfDepthAndStencil) {
    VLMResourceDesc desc = Texture2DDesc(DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 1, 1, VLMResourceFlag::DepthStencil);
    TestTexture& planes = NewTexture(desc);
    TestTexture& averaged = NewTexture(desc);
    TestTexture& color = NewTexture(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, 1, 1, VLMResourceFlag::RenderTarget));
    desc.sampleCount = 4;
    TestTexture& source = NewTexture(desc);

    TestList& list = NewList();
    list.AppendAll<ClearDepthStencilViewCommand>({}, AttachmentOf(source), true, true, 0.25f, uint8_t{6});
    const auto resolve = [&](TestTexture& destination, uint32_t to, uint32_t from, DXGI_FORMAT format,
                             D3D12_RESOLVE_MODE mode = D3D12_RESOLVE_MODE_MAX) {
        list.Append<D3D12::ResolveSubresourceRegionCommand>(destination.Gpu(), to, 0u, 0u, source.Gpu(), from,
                                                            RECT{0, 0, 1, 1}, format, mode);
    };
    resolve(planes, 0, 0, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS);
    // With one mip level and one slice, subresource 0 is the depth plane and subresource 1 the
    // stencil plane.
    resolve(planes, 1, 1, DXGI_FORMAT_X32_TYPELESS_G8X24_UINT);
    resolve(averaged, 1, 1, DXGI_FORMAT_X32_TYPELESS_G8X24_UINT, D3D12_RESOLVE_MODE_AVERAGE);
    resolve(color, 0, 0, DXGI_FORMAT_R32_FLOAT);
    // Stencil can't be resolved into a color target as float, so this is logged and dropped, and
    // the 0.25 from the depth plane remains.
    resolve(color, 0, 1, DXGI_FORMAT_R32_FLOAT);
    Run(list);
    EXPECT_THAT(Read<float>(planes, 0, 0, ZRLBlitOption::DepthFromDepthStencil), ElementsAre(0.25f));
    EXPECT_THAT(Read<uint8_t>(planes, 0, 0, ZRLBlitOption::StencilFromDepthStencil), ElementsAre(6));
    EXPECT_THAT(Read<uint8_t>(averaged, 0, 0, ZRLBlitOption::StencilFromDepthStencil), ElementsAre(0));
    EXPECT_THAT(Read<float>(color), ElementsAre(0.25f));
    EXPECT_TRUE(log.Contains("ResolveSubresourceRegion between mismatched planes"));
}

} // namespace
