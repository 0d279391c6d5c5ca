/*
 * Records clears, resolves and draws on a command list, submits it, and compares the pixels and
 * often the number of render passes. The pass counts show whether a clear was folded into the pass
 * of a following draw or needed one of its own. The pixels show that the folding, the rectangles
 * and the resolves touch exactly what they should. Results are read only after Submit, which runs
 * what was recorded.
 */
#include "jrl/jrl_fixture.h"

namespace {

using enum ZRLPixelFormat;

class Clears : public JRLTest {
public:
    ZRLTexture* Layers(uint64_t count, ZRLTextureType type = ZRLTextureType::Type2DArray) {
        // A volume has the count as its depth and an array length of 1, and an array the other way
        // round.
        const bool isVolume = type == ZRLTextureType::Type3D;
        return Texture({type, R32Uint, kSize, kSize, isVolume ? count : 1, 1, 1, isVolume ? 1 : count});
    }

    ZRLTexture* Slice(ZRLTexture* texture, uint64_t slice) {
        return Keep(texture->newTextureViewWithPixelFormat(R32Uint, ZRLTextureType::Type2D, {0, 1}, {slice, 1}));
    }

    // Leaves the replay with a primitive type that the layer's own draws must not take.
    void DrawALine() {
        // The line goes to a target of its own, so it cannot disturb the pixels under test. The
        // list is back at triangles afterwards.
        list->setPrimitiveTopology(ZRLPrimitiveType::Line);
        Draw(Target(), 1);
        list->setPrimitiveTopology(ZRLPrimitiveType::Triangle);
    }

    // Full height and one deep. The count may pass the texture's edge, which some tests do on
    // purpose.
    static ZRLRegion Columns(uint64_t x, uint64_t count) { return {{x, 0, 0}, {count, kSize, 1}}; }
};

TEST_F(Clears, AClearAndADrawAreOnePass) {
    // All three clears have to join the draw's pass, where the later colour, 7, wins. The draw
    // lies at depth 0.5, passes against 0.75 and writes columns 2 and 3. A count of one draw shows
    // that no clear was drawn as a rectangle.
    ZRLTexture *color = Target(), *depth = Target(Depth32Float);
    list->clearTexture(color, Color(3));
    list->clearTexture(color, Color(7));
    list->clearTexture(depth, {.depth = 0.75});
    const Ref<ZRLDepthStencilState> less = device->newDepthStencilStateWithDescriptor(
        {.depthCompareFunction = ZRLCompareFunction::Less, .depthWriteEnabled = true});
    list->setDepthStencilState(less.Get());
    Draw(color, 9, 2, depth);
    EXPECT_EQ(Submit().renderEncoderCount, 1u);
    EXPECT_EQ(Count(GpuEvent::Draw), 1u);
    EXPECT_EQ(Pixels(color), Rows({7, 7, 9, 9}));
    EXPECT_EQ(Pixels<float>(depth), Rows<float>({0.75, 0.75, 0.5, 0.5}));
}

TEST_F(Clears, NineClearsAreTwoPasses) {
    std::vector<ZRLTexture*> targets;
    // A pass has at most eight colour attachments, so nine clears with no draw between them need a
    // second. The values start at 1 to differ from a texture never cleared, which reads as 0.
    for (uint32_t value = 0; value < 9; ++value)
        list->clearTexture(targets.emplace_back(Target()), Color(value + 1));
    EXPECT_EQ(Submit().renderEncoderCount, 2u);
    for (uint32_t value = 0; value < 9; ++value)
        EXPECT_THAT(Pixels(targets[value]), Each(value + 1));
}

TEST_F(Clears, FoldingOneSliceLeavesTheOthersCleared) {
    for (uint32_t drawn = 0; drawn < 3; ++drawn) {
        ZRLTexture* layers = Layers(3);
        list->clearTexture(layers, Color(5));
        // Only the slice that is drawn can take its clear from this pass, and the other two must
        // still get theirs. The loop makes it the first, the middle and the last in turn.
        Draw(Slice(layers, drawn), 6, 3);
        Submit();
        for (uint32_t slice = 0; slice < 3; ++slice)
            EXPECT_EQ(Pixels(layers, slice), Rows({5, 5, 5, slice == drawn ? 6u : 5u}));
    }
}

TEST_F(Clears, AValueIsReadInTheFormatThatItWasClearedThrough) {
    ZRLTexture* target = Target();
    // The draw sees the texture as unsigned, in which -2 has no meaning. The clear must still
    // leave the signed value's bits, 0xFFFFFFFE.
    list->clearTexture(Keep(target->newTextureViewWithPixelFormat(R32Sint)), Color(-2));
    Draw(target, 1, 3);
    Submit();
    EXPECT_EQ(Pixels<int32_t>(target), Rows<int32_t>({-2, -2, -2, 1}));
}

TEST_F(Clears, AnAttachmentLargerThanItsPassIsClearedWhole) {
    // Twice the colour target's width and height, so the pass below covers a quarter of it, yet
    // every texel must be cleared.
    ZRLTexture* depth = Texture({.pixelFormat = Depth32Float, .width = 2 * kSize, .height = 2 * kSize});
    list->clearTexture(depth, {.depth = 1});
    Draw(Target(), 1, 0, depth);
    Submit();
    EXPECT_THAT(Pixels<float>(depth), Each(1));
}

TEST_F(Clears, AReadOnlyDepthAttachmentTakesNoClear) {
    ZRLTexture* depth = Target(Depth32Float);
    list->clearTexture(depth, {.depth = 1});
    // From here on the depth may only be read, so the clear cannot become part of the draw's pass
    // and takes one of its own.
    list->resourceBarrier({scope::kTarget, scope::kReadOnlyDepth}, depth);
    Draw(Target(), 1, 0, depth);
    EXPECT_EQ(Submit().renderEncoderCount, 2u);
    EXPECT_THAT(Pixels<float>(depth), Each(1));
}

TEST_F(Clears, RectanglesAreExactAfterALineDraw) {
    ZRLTexture *alone = Layers(2), *drawn = Target(), *volume = Layers(3, ZRLTextureType::Type3D);
    ZRLTexture *planes = Target(Depth32Float_Stencil8), *samples = Target(R32Uint, 4);
    DrawALine();
    // Leaves 4, 4, 0, 0, of which the draw from column 3 on makes 4, 4, 0, 8. The untouched column
    // shows that a rectangle does not clear the whole target.
    list->clearTexture(drawn, Color(4), {}, Columns(0, 2));
    list->clearTexture(samples, Color(6), {}, Columns(1, 2));
    Draw(drawn, 8, 3);
    DrawALine();
    list->clearTexture(alone, Color(1));
    list->clearTexture(alone, Color(2), {}, Columns(1, 2));
    // The width of 100 is cut at the edge, which leaves column 3. For an array the region's z and
    // its depth of 0 have no effect: baseSlice picks slice 1, which ends as 1, 2, 2, 3.
    list->clearTexture(alone, Color(3), {.baseSlice = 1}, {{3, 0, 1}, {100, kSize, 0}});
    // Starts beyond the right edge and must change nothing.
    list->clearTexture(alone, Color(4), {}, Columns(5, 2));
    // In a volume z does count, so only the middle one of three slices becomes 5.
    list->clearTexture(volume, Color(5), {}, {{0, 0, 1}, {kSize, kSize, 1}});
    list->clearTexture(planes, {.depth = 0.5, .stencil = 3}, {}, Columns(0, 1));
    Draw(drawn, 8, 3);
    Submit();
    EXPECT_EQ(Pixels(drawn), Rows({4, 4, 0, 8}));
    Values sampled; // the samples of a pixel lie side by side
    for (const uint32_t value : Rows({0, 6, 6, 0}))
        sampled.insert(sampled.end(), 4, value);
    EXPECT_EQ(Pixels(samples), sampled);
    EXPECT_EQ(Pixels(alone, 0), Rows({1, 2, 2, 1}));
    EXPECT_EQ(Pixels(alone, 1), Rows({1, 2, 2, 3}));
    Values slices(3 * kPixels);
    std::fill_n(slices.begin() + kPixels, kPixels, 5);
    EXPECT_EQ(Pixels(volume), slices);
    EXPECT_EQ(Pixels<float>(planes, 0, 0, ZRLBlitOption::DepthFromDepthStencil), Rows<float>({0.5, 0, 0, 0}));
    EXPECT_EQ(Pixels<uint8_t>(planes, 0, 0, ZRLBlitOption::StencilFromDepthStencil), Rows<uint8_t>({3, 0, 0, 0}));
}

TEST_F(Clears, AClearLoadActionHappensOnceWithOrWithoutADraw) {
    ZRLTexture *undrawn = Target(), *split = Target();
    // Nothing is drawn to this one before the attachments change, and the clear must happen all
    // the same, in a pass of its own.
    list->setRenderAttachments({{{{undrawn, 0, 1, ZRLLoadAction::Clear}, {1}}}});
    list->setRenderAttachments({{{{split, 0, 1, ZRLLoadAction::Clear}, {2}}}});
    Draw(split, 3, 1);
    // Splits the drawing to this target into two passes. The second has to load what the first
    // stored: a repeated clear would turn columns 1 and 2 from 3 back to 2.
    list->barrierAfterStages(JRLStage::Fragment, JRLStage::Fragment);
    Draw(split, 4, 3);
    EXPECT_EQ(Submit().renderEncoderCount, 3u);
    EXPECT_THAT(Pixels(undrawn), Each(1));
    EXPECT_EQ(Pixels(split), Rows({2, 3, 3, 4}));
}

TEST_F(Clears, APredicateSkipsAClearUnderEitherOperation) {
    for (const auto operation : {JROPredicationOperation::EqualZero, JROPredicationOperation::NotEqualZero}) {
        for (const uint32_t upperWord : {0, 1}) {
            ZRLTexture* target = Target();
            list->clearTexture(target, Color(1));
            // The predicate has 64 bits. With an upper word of 1 it is not zero although its lower
            // word is, so reading only the lower half would fail here.
            list->setPredication(Address({0, upperWord}), operation);
            list->clearTexture(target, Color(2));
            Submit();
            // EqualZero skips the second clear when the predicate is zero, NotEqualZero when it is
            // not. A skipped clear leaves the 1 from before the predication.
            const bool skipped = (upperWord == 0) == (operation == JROPredicationOperation::EqualZero);
            EXPECT_THAT(Pixels(target), Each(skipped ? 1 : 2));
        }
    }
}

class Resolves : public Clears {
public:
    // Sample s of the pixels of column x holds s + 10x.
    ZRLTexture* Multisampled() {
        ZRLTexture* source = Target(R32Float, 4);
        SetTargets(source);
        // One draw for each sample, with a mask that lets only that sample be written.
        for (uint32_t sample = 0; sample < 4; ++sample) {
            const auto paint = [sample](ShaderContext&, const FragmentInput& in, FragmentOutput& out) {
                // The position is a pixel's centre, such as 2.5, and is cut down to column 2.
                // Sample 3 there holds 3 + 20 = 23.
                out.SetColor(0, Texel::FromFloat({sample + 10.f * uint32_t(in.position[0])}));
                out.sampleMask = 1 << sample;
            };
            list->setRenderPipelineState(Pipeline(paint, Cover, R32Float, 4), 4);
            Draw();
        }
        return source;
    }

    ZRLTexture* Resolve(ZRLTexture* source, JROResolveMode mode, ZRLRegion region = {}, ZRLOrigin origin = {},
                        ZRLPixelFormat format = R32Float) {
        // The new target reads as 0 wherever nothing is resolved, which the tests rely on. An
        // empty region stands for the whole source.
        ZRLTexture* resolved = Target(format);
        list->resolveFromTexture(source, 0, 0, region, JRLTexturePlane::Color, resolved, 0, 0, origin,
                                 JRLTexturePlane::Color, mode);
        return resolved;
    }
};

TEST_F(Resolves, EachModeIsExactAfterALineDraw) {
    ZRLTexture* source = Multisampled();
    DrawALine();
    ZRLTexture* average = Resolve(source, JROResolveMode::Average);
    ZRLTexture* minimum = Resolve(source, JROResolveMode::Minimum);
    // What lies past the source's edge is not resolved, and the destination keeps what it held there.
    ZRLTexture* maximum = Target(R32Float);
    // Color takes the bits of a value, so 5 is passed as the bits of a float.
    list->clearTexture(maximum, Color(std::bit_cast<uint32_t>(5.f)));
    // Of the 100 columns only 2 and 3 exist. Their maxima, 23 and 33, go to columns 1 and 2, and
    // columns 0 and 3 keep the 5.
    list->resolveFromTexture(source, 0, 0, Columns(2, 100), JRLTexturePlane::Color, maximum, 0, 0, {1, 0, 0},
                             JRLTexturePlane::Color, JROResolveMode::Maximum);
    // A region that starts past the edge with no width resolves nothing, and is not taken for the
    // empty region that means everything.
    ZRLTexture* outside = Resolve(source, JROResolveMode::Maximum, Columns(5, 0));
    ZRLTexture* narrower = Resolve(source, JROResolveMode::Average, {}, {}, R16Float);
    // A zero predicate under EqualZero skips the resolve that follows.
    list->setPredication(Address({0, 0}), JROPredicationOperation::EqualZero);
    ZRLTexture* skipped = Resolve(source, JROResolveMode::Maximum);
    Submit();
    EXPECT_EQ(Pixels<float>(average), Rows<float>({1.5, 11.5, 21.5, 31.5}));
    EXPECT_EQ(Pixels<float>(minimum), Rows<float>({0, 10, 20, 30}));
    EXPECT_EQ(Pixels<float>(maximum), Rows<float>({5, 23, 33, 5}));
    EXPECT_THAT(Pixels(outside), Each(0));
    EXPECT_EQ(Pixels<uint16_t>(narrower), Rows<uint16_t>({0x3E00, 0x49C0, 0x4D60, 0x4FE0})); // the averages as halves
    EXPECT_THAT(Pixels(skipped), Each(0));
}

TEST_F(Resolves, DepthAndStencilResolveAndTheListKeepsItsBindings) {
    ZRLTexture *source = Target(Depth32Float_Stencil8, 4), *resolved = Target(Depth32Float_Stencil8);
    ZRLTexture *own = Target(), *target = Target();
    // The shader adds the argument, 1, to this texel, so a draw with its bindings in place gives
    // 21.
    Upload(*own, Values(kPixels, 20));
    SetTargets(target);
    list->setRenderPipelineState(Pipeline([](ShaderContext& gpu, const FragmentInput&, FragmentOutput& out) {
                                     out.SetColor(
                                         0, {{gpu.Argument<uint32_t>(0) + gpu.LoadTexel(gpu.Texture(0), {}).bits[0]}});
                                 }),
                                 1);
    list->setAddress(Address({1}), 0, JRLBindPoint::Fragment);
    list->setTexture(own->gpuResourceID(), 0, JRLBindPoint::Fragment);
    Draw();
    list->clearTexture(source, {.depth = 0.25, .stencil = 7});
    // Each plane is resolved by itself into the same texture, so the stencil's resolve must leave
    // the depth already there. All samples are equal, so the maximum is the cleared value.
    for (const JRLTexturePlane plane : {JRLTexturePlane::Depth, JRLTexturePlane::Stencil})
        list->resolveFromTexture(source, 0, 0, {}, plane, resolved, 0, 0, {}, plane, JROResolveMode::Maximum);
    // Nothing is bound again since the first draw. A target, argument or texture left over from
    // the clear or the resolves would show in the result.
    Draw();
    Submit();
    EXPECT_THAT(Pixels<float>(resolved, 0, 0, ZRLBlitOption::DepthFromDepthStencil), Each(0.25));
    EXPECT_THAT(Pixels<uint8_t>(resolved, 0, 0, ZRLBlitOption::StencilFromDepthStencil), Each(7));
    EXPECT_THAT(Pixels(target), Each(21));
}

} // namespace
