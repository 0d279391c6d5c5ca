/*
 * Draws small scenes into targets a few pixels wide and compares the texels that come back with
 * values worked out by hand. A test sets up the shared target, pass and raster state, encodes its
 * draws through a helper that opens a render pass from that state, and then reads the textures or
 * buffers. Vertices are given in pixels and turned into clip space by the vertex function. With
 * the default setup each fragment adds one, so a target read back is a map of how often its pixels
 * were drawn. Pass settings must be in place before the pass is opened, and raster settings before
 * the pipeline is built.
 */
#include "gpu_test.h"

namespace {

using enum ZRLPixelFormat;
using enum ZRLPrimitiveType;

// In pixels of the target.
struct Vertex {
    // The defaults put a vertex on the near plane with no perspective, so a flat shape needs no
    // more than x and y.
    float x, y, z = 0, w = 1;
    Float4 varying{};
    uint32_t layer = 0;
};

// The corners come in strip order: top left, top right, bottom left, bottom right. Each varying
// holds the corner's own position, so a fragment at the centre of the second pixel reads 1.5 from
// it.
std::vector<Vertex> Rectangle(float left, float top, float right, float bottom, float z = 0) {
    std::vector<Vertex> vertices;
    for (const auto& [x, y] : {std::pair(left, top), {right, top}, {left, bottom}, {right, bottom}})
        vertices.push_back({x, y, z, 1, {x, y}});
    return vertices;
}

// The colour is captured by value because the shader runs long after this call has returned.
FragmentFunction Paints(Float4 color) {
    return [=](ShaderContext&, const FragmentInput&, FragmentOutput& out) { out.SetColor(0, Texel::FromFloat(color)); };
}

// The members carry the setup from one helper to the next and stay as they are between renders, so
// a later render in the same test starts from what the earlier one left in them.
class Rendering : public GpuTest {
protected:
    // By default every fragment adds one to a float target.
    void UseTarget(uint64_t width, uint64_t height, ZRLPixelFormat format = R32Float, uint64_t samples = 1) {
        target = NewTexture(format, width, height, samples);
        // Assigning the whole attachment also resets its clear colour, resolve texture and slice,
        // so tests change those after this call.
        pass.colorAttachments[0] = {{.texture = target, .loadAction = ZRLLoadAction::Clear}};
        // With both factors One the result is source plus destination: a fragment of 1 on a texel
        // of 2 leaves 3.
        raster.colorAttachments[0] = {format, true, ZRLBlendFactor::One, ZRLBlendFactor::One};
        // The pipeline and the attachments have to agree on the sample count.
        raster.rasterSampleCount = uint32_t(samples);
    }

    // Call this after UseTarget, whose texture gives the size and sample count.
    void UseDepthStencil() {
        depth = NewTexture(Depth32Float_Stencil8, target->width(), target->height(), target->sampleCount());
        // One texture serves both attachments. Depth starts at 1, the far plane, and stencil at 0.
        pass.depthAttachment = {{.texture = depth, .loadAction = ZRLLoadAction::Clear}, 1};
        pass.stencilAttachment = {{.texture = depth, .loadAction = ZRLLoadAction::Clear}, 0};
    }

    // Maps pixels to clip space with y turned over, since row 0 is at the top: on a 4 by 4 target,
    // (2, 1) becomes (0, 0.5). Multiplying by w undoes the later perspective divide, so a vertex
    // stays on its pixel whatever its w. The varying goes out three times: 0 is interpolated in
    // perspective, 1 linearly on screen and 2 not at all.
    VertexOutput Transform(const Vertex& vertex) const {
        const auto [x, y, z, w, varying, layer] = vertex;
        return {.position = {(x / target->width() * 2 - 1) * w, (1 - y / target->height() * 2) * w, z * w, w},
                .varyingCount = 3,
                .varyings = {varying, varying, varying},
                .flatMask = 0b100,
                .noPerspectiveMask = 0b010,
                .layer = layer};
    }

    // Builds a pipeline from the current raster state and sets it on the encoder. The vertex
    // function takes its vertices from a captured copy, so no vertex buffer has to be bound.
    void SetPipeline(ZRLRenderStateEncoder& encoder, std::vector<Vertex> vertices, FunctionDefinition fragment = {}) {
        // The vertices are copied into the closure, but target is reached through this when the
        // shader runs, so it must not be replaced before then.
        const VertexFunction fetch = [=, this](ShaderContext&, const VertexInput& in, VertexOutput& out) {
            // The checked access throws on an index beyond the list instead of reading stray
            // memory.
            Vertex vertex = vertices.at(in.vertexID);
            // Instance n is drawn n pixels further down, so instances land on rows of their own.
            vertex.y += float(in.instanceID);
            out = Transform(vertex);
        };
        // Only the body is filled in, so other settings in the definition, such as running per
        // sample, are kept.
        if (!std::holds_alternative<FragmentFunction>(fragment.body))
            fragment.body = Paints({1});
        // The raster state is copied here, and later changes to it do not reach this pipeline.
        encoder.setRenderPipelineState(
            device->newRenderPipelineStateWithDescriptor({raster, NewFunction({.body = fetch}), NewFunction(fragment)})
                .Get());
    }

    void Draw(ZRLRenderStateEncoder& encoder, ZRLPrimitiveType type, const std::vector<Vertex>& vertices,
              FragmentFunction fragment = Paints({1})) {
        // Each call builds its own pipeline, so draws in one pass may differ in geometry and
        // shader.
        SetPipeline(encoder, vertices, {.body = fragment});
        encoder.drawPrimitives(type, 0, vertices.size());
    }

    void Render(const std::function<void(ZRLRenderCommandEncoder&)>& encode) {
        // The temporary Scoped lives until the end of the full expression, which keeps the pass
        // open while encode runs and closes it before Run goes on.
        Run([&](auto& commands) { encode(*Scoped(commands.renderCommandEncoderWithDescriptor(pass))); });
    }

    // How often each pixel was drawn, a row at a time.
    std::string Picture(uint64_t slice = 0) const {
        std::string picture;
        size_t column = 0;
        // For a volume the rows of all planes follow one another, so two planes of one row each
        // read as two groups.
        for (const float count : ValuesOf<float>(ReadTexture(*target, 0, slice))) {
            // A space goes before every row but the first, so a 4 by 2 target gives text such as
            // "111. 111.".
            if (column++ % target->width() == 0 && !picture.empty())
                picture += ' ';
            // Zero becomes a dot and 3 becomes '3'. Fractions are cut off, and counts above 9 have
            // no digit, so tests stay below that.
            picture += count == 0 ? '.' : char('0' + int(count));
        }
        return picture;
    }

    // The depth texture stays null unless UseDepthStencil is called.
    Ref<ZRLTexture> target, depth;
    ZRLRenderPassDescriptor pass;
    ZRLRasterPipelineDescriptor raster;
};

// The expected pictures follow from pixel centres. The triangle's long edge runs through x + y =
// 4, so (3.5, 0.5) lies on it and is left out, giving "111." in the first row. In the near and far
// case depth is -0.5 + x / 2, or -0.25, 0.25, 0.75 and 1.25 at the four centres, so the middle two
// columns survive. In the closed line loop each corner counts once, because a segment leaves out
// its last pixel. With adjacency the outer two vertices draw nothing.
TEST_F(Rendering, PrimitivesCoverTheRightPixels) {
    const struct {
        const char* name;
        ZRLPrimitiveType type;
        std::vector<Vertex> vertices;
        // A '2' here would mean that two triangles both claimed a pixel on their shared edge.
        const char* picture;
    } cases[] = {
        {"shared edge and top-left rule", TriangleStrip, Rectangle(0.5f, 0.5f, 3.5f, 3.5f), "111. 111. 111. ...."},
        {"one triangle", Triangle, {{0, 0}, {4, 0}, {0, 4}}, "111. 11.. 1... ...."},
        {"far beyond the target", TriangleStrip, Rectangle(-3e6f, -1e6f, 2e6f, 1e6f), "1111 1111 1111 1111"},
        {"near and far planes",
         TriangleStrip,
         {{0, 0, -0.5f}, {4, 0, 1.5f}, {0, 4, -0.5f}, {4, 4, 1.5f}},
         ".11. .11. .11. .11."},
        {"behind the eye", Triangle, {{0, 0, 0, -1}, {4, 0, 0, -1}, {0, 4, 0, -1}}, ".... .... .... ...."},
        {"points", Point, {{0.5f, 0.5f}, {2.7f, 1.2f}}, "1... ..1. .... ...."},
        {"a loop of lines", LineStrip, {{0.5f, 0.5f}, {3.5f, 0.5f}, {3.5f, 3.5f}, {0.5f, 0.5f}}, "1111 .1.1 ..11 ...1"},
        {"adjacency", LineAdjacency, {{0, 0}, {0, 1.5f}, {3, 1.5f}, {4, 4}}, ".... 111. .... ...."},
    };
    // One target serves all cases, because the load action clears it at the start of every render.
    UseTarget(4, 4);
    for (const auto& test : cases) {
        Render([&](auto& encoder) { Draw(encoder, test.type, test.vertices); });
        EXPECT_EQ(Picture(), test.picture) << test.name;
    }
}

// The shape is clockwise on screen and its depth is 0.25 + x / 4, which makes 1.125 at the last
// column. That column is clipped unless depth is clamped, hence "111." where culling spares the
// shape. The huge scissor height checks that y + height does not wrap: 1 + UINT64_MAX would be 0.
// The viewport starts at x = 2 and is 4 wide, so half of it falls outside the target.
TEST_F(Rendering, FixedStateLimitsWhatIsDrawn) {
    using Encoder = ZRLRenderCommandEncoder;
    const std::pair<std::function<void(Encoder&)>, const char*> cases[] = {
        {[](Encoder& e) { e.setCullMode(ZRLCullMode::Back); }, "111. 111."},
        {[](Encoder& e) { e.setCullMode(ZRLCullMode::Front); }, ".... ...."},
        {[](Encoder& e) { e.setCullMode(ZRLCullMode::Back), e.setFrontFacingWinding(ZRLWinding::CounterClockwise); },
         ".... ...."},
        {[](Encoder& e) { e.setDepthClipMode(ZRLDepthClipMode::Clamp); }, "1111 1111"},
        {[](Encoder& e) { e.setScissorRect({1, 1, 1000, UINT64_MAX}); }, ".... .11."},
        {[](Encoder& e) { e.setViewport({2, 0, 4, 1, 0, 1}); }, "..11 ...."},
    };
    UseTarget(4, 2);
    for (const auto& test : cases) {
        Render([&](auto& encoder) {
            // Encoder state applies to the draws that follow, so the case's setting has to come
            // first.
            test.first(encoder);
            Draw(encoder, TriangleStrip, {{0, 0, 0.25f}, {4, 0, 1.25f}, {0, 2, 0.25f}, {4, 2, 1.25f}});
        });
        EXPECT_EQ(Picture(), test.second);
    }
}

// The samples of a pixel lie at x = 1/8, 3/8, 5/8 and 7/8.
TEST_F(Rendering, ATexturedDepthTestedBlendedMultisampledScene) {
    // The clear is blue. The first draw puts opaque red at depth 0.25 over 1.5 pixels, and the
    // second, at depth 0.5, blends texels behind it over 3.25 pixels. The partly covered pixels
    // show that depth and colour are kept for each sample.
    UseTarget(4, 1, RGBA16Float, 4);
    UseDepthStencil();
    const Ref<ZRLTexture> texture = NewTexture(RGBA32Float, 4, 1), resolved = NewTexture(RGBA32Float, 4, 1);
    Upload<Float4>(*texture, {{1, 1, 1, 1}, {0, 1, 0, 0.5f}, {1, 1, 0, 0.25f}, {1, 0, 0, 1}});
    pass.colorAttachments[0].clearColor = {0, 0, 1, 1};
    pass.colorAttachments[0].resolveTexture = resolved;
    pass.colorAttachments[0].storeAction = ZRLStoreAction::MultisampleResolve;
    // These factors are for the colour channels. Alpha takes the source value, as the 0.25 of the
    // third pixel shows.
    raster.colorAttachments[0] = {RGBA16Float, true, ZRLBlendFactor::SourceAlpha, ZRLBlendFactor::OneMinusSourceAlpha};

    Render([&](auto& encoder) {
        // Less with depth writes makes the second draw fail wherever the nearer red already lies.
        encoder.setDepthStencilState(
            device->newDepthStencilStateWithDescriptor({{}, ZRLCompareFunction::Less, true}).Get());
        Draw(encoder, TriangleStrip, Rectangle(0, 0, 1.5f, 1, 0.25f), Paints({1, 0, 0, 1}));
        encoder.setFragmentTexture(texture.Get(), 0);
        Draw(encoder, TriangleStrip, Rectangle(0, 0, 3.25f, 1, 0.5f),
             [](ShaderContext& gpu, const FragmentInput& in, FragmentOutput& out) {
                 // Dividing by the width turns pixels into texture coordinates: 2.5 / 4 = 0.625
                 // falls in the third texel.
                 out.SetColor(0, gpu.Sample(gpu.Texture(0), ZRLSamplerDescriptor(), {{in.varyings[0][0] / 4}}));
             });
    });
    // Pixel 1 has two red samples and two of green at half strength over blue, (0, 0.5, 0.5, 0.5),
    // which average to (0.5, 0.25, 0.25, 0.75). In pixel 3 just the sample at 3.125 lies left of
    // 3.25, so one red sample is averaged with three blue ones.
    EXPECT_THAT(ValuesOf<Float4>(ReadTexture(*resolved)),
                ElementsAre(Float4{1, 0, 0, 1}, Float4{0.5f, 0.25f, 0.25f, 0.75f}, Float4{0.25f, 0.25f, 0.75f, 0.25f},
                            Float4{0.25f, 0, 0.75f, 1}));
}

// A clear covers the whole attachment, however small the pass, and a pass without draws still resolves. The planes of a
// depth-stencil texture load and clear apart.
TEST_F(Rendering, PassesClearWholeAttachmentsAndResolveWithoutDraws) {
    UseTarget(4, 2, R32Float, 4);
    UseDepthStencil();
    const Ref<ZRLTexture> resolved = NewTexture(R32Float, 4, 2);
    // The pass is one pixel large, yet every sample of the 4 by 2 target must come back as 3.
    pass.renderTargetWidth = pass.renderTargetHeight = 1;
    pass.colorAttachments[0].clearColor = {3};
    pass.colorAttachments[0].resolveTexture = resolved;
    // Both textures are read below, so the samples have to be stored as well as resolved.
    pass.colorAttachments[0].storeAction = ZRLStoreAction::StoreAndMultisampleResolve;
    pass.depthAttachment.clearDepth = 0.5;
    pass.stencilAttachment.clearStencil = 7;
    // This pass leaves depth at 0.5 and stencil at 7, the starting point of the cases below.
    Render([](auto&) {});
    EXPECT_THAT(ValuesOf<float>(ReadTexture(*target)), Each(3));
    EXPECT_THAT(ValuesOf<float>(ReadTexture(*resolved)), Each(3));

    using enum ZRLLoadAction;
    const struct {
        ZRLLoadAction depthAction, stencilAction;
        float depth;
        uint8_t stencil;
    } cases[] = {{Load, Clear, 0.5f, 9}, {Clear, Load, 0.25f, 9}, {Load, Load, 0.25f, 9}};
    // The order of the cases matters, since each loads what the one before left: the first keeps
    // depth 0.5 and sets stencil 9, the second sets depth 0.25 and keeps the 9, and the third
    // keeps both.
    for (const auto& [depthAction, stencilAction, depthValue, stencilValue] : cases) {
        pass.depthAttachment.loadAction = depthAction;
        // The clear values are set even when the action is Load, which must then ignore them.
        pass.depthAttachment.clearDepth = 0.25;
        pass.stencilAttachment.loadAction = stencilAction;
        pass.stencilAttachment.clearStencil = 9;
        Render([](auto&) {});
        EXPECT_THAT(ValuesOf<float>(ReadTexture(*depth, 0, 0, ZRLBlitOption::DepthFromDepthStencil)), Each(depthValue));
        EXPECT_THAT(ValuesOf<uint8_t>(ReadTexture(*depth, 0, 0, ZRLBlitOption::StencilFromDepthStencil)),
                    Each(stencilValue));
    }
}

// Whatever a shader may write can be drawn into: a line of texels, or a float texture seen through an integer view.
TEST_F(Rendering, OneDimensionalAndReinterpretedTexturesAreAttachments) {
    // The texel is given as raw bits, not through FromFloat, so 5 arrives as the integer 5.
    const FragmentFunction writesFive = [](ShaderContext&, const FragmentInput&, FragmentOutput& out) {
        out.SetColor(0, {{5}});
    };
    // UseTarget is not called here, so the pipeline's format is set by hand, and without blending.
    raster.colorAttachments[0] = {R32Uint};
    target =
        device->newTextureWithDescriptor({.textureType = ZRLTextureType::Type1D, .pixelFormat = R32Uint, .width = 3});
    pass.colorAttachments[0] = {{.texture = target, .loadAction = ZRLLoadAction::Clear}, {4}};
    // The point at x = 1.5 covers the middle texel, and the others keep the clear value 4.
    Render([&](auto& encoder) { Draw(encoder, Point, {{1.5f, 0.5f}}, writesFive); });
    EXPECT_THAT(ValuesOf<uint32_t>(ReadTexture(*target)), ElementsAre(4, 5, 4));

    const Ref<ZRLTexture> floats = device->newTextureWithDescriptor(
        {.pixelFormat = R32Float, .width = 2, .usage = ZRLTextureUsage::PixelFormatView});
    // The target is now the view, whose integer format matches the pipeline set up above.
    target = floats->newTextureViewWithPixelFormat(R32Uint);
    // These are the bits of the float 1.0. Converting the number to a float would store other
    // bits, so finding them unchanged shows that the clear went through the integer format.
    pass.colorAttachments[0] = {{.texture = target, .loadAction = ZRLLoadAction::Clear}, {0x3F800000}};
    Render([&](auto& encoder) { Draw(encoder, Point, {{1.5f, 0.5f}}, writesFive); });
    // Reading the original texture instead of the view shows that both share their storage.
    EXPECT_THAT(ValuesOf<uint32_t>(ReadTexture(*floats)), ElementsAre(0x3F800000, 5));
}

// With rasterisation off, a vertex function runs once for each vertex and is there for what it writes.
TEST_F(Rendering, WithoutRasterisationVerticesRunOnceEachForTheirWrites) {
    const Ref<ZRLBuffer> counts = NewBuffer(5 * sizeof(uint32_t));
    const VertexFunction counting = [address = counts->gpuAddress()](ShaderContext& gpu, const VertexInput& in,
                                                                     VertexOutput&) {
        // The addition is atomic because both instances of a vertex raise the same counter and may
        // run at the same time.
        gpu.Atomic(address + in.vertexID * sizeof(uint32_t), sizeof(uint32_t), [](uint64_t n) { return n + 1; });
    };
    ZRLRenderPipelineDescriptor pipeline;
    pipeline.vertexFunction = NewFunction({.body = counting});
    pipeline.rasterizationEnabled = false;
    // There is no attachment to take a size from, so the pass states its own.
    pass = {.renderTargetWidth = 1, .renderTargetHeight = 1};
    Render([&](auto& encoder) {
        // The shader reaches the buffer by address alone, so the encoder has to be told of it.
        encoder.useResource(counts.Get(), ZRLResourceUsage::Write, ZRLStage::Vertex);
        encoder.setRenderPipelineState(device->newRenderPipelineStateWithDescriptor(pipeline).Get());
        // Vertices 1 to 4 run for two instances, so the counters end at 0, 2, 2, 2, 2. Vertex 4
        // belongs to no complete triangle and still runs.
        encoder.drawPrimitives(Triangle, 1, 4, 2);
    });
    EXPECT_THAT(Words(counts), ElementsAre(0, 2, 2, 2, 2));
}

// At the pixel centre the value lies halfway between 4 on the left edge, with w = 1, and 8 at the
// right corner, with w = 3. On screen that is 6. In perspective it is (4 / 1 + 8 / 3) / (1 / 1 + 1
// / 3) = 5. The flat varying stays 4, and the screen-linear one grows by 4 per pixel. Clipping the
// far corner must change none of this.
TEST_F(Rendering, VaryingsAreInterpolatedInPerspectiveOnScreenOrNotAtAll) {
    UseTarget(1, 1, RGBA32Float);
    // The shader writes the values to be checked, so they must replace the texel and not be added
    // to it.
    raster.colorAttachments[0].blendingEnabled = false;
    for (const float farDepth : {0.0f, 1.25f}) { // the second is clipped
        Render([&](auto& encoder) {
            Draw(encoder, Triangle, {{0, -2, 0, 1, {4}}, {1, 0.5f, farDepth, 3, {8}}, {0, 3, 0, 1, {4}}},
                 [](ShaderContext&, const FragmentInput& in, FragmentOutput& out) {
                     out.SetColor(
                         0, Texel::FromFloat({in.varyings[0][0], in.varyings[1][0], in.varyings[2][0], in.ddx[1][0]}));
                 });
        });
        EXPECT_THAT(ValuesOf<float>(ReadTexture(*target)), testing::Pointwise(testing::FloatNear(0.03f), {5, 6, 4, 4}));
    }
}

TEST_F(Rendering, StencilDepthBoundsAndVisibilityCounts) {
    UseTarget(4, 1);
    UseDepthStencil();
    // The slots start at 9 to show that results overwrite old contents.
    pass.visibilityResultBuffer = NewBuffer<uint64_t>({9, 9, 9});
    const auto setStencil = [&](ZRLRenderCommandEncoder& encoder, bool writesDepth, ZRLStencilDescriptor face) {
        encoder.setDepthStencilState(
            device->newDepthStencilStateWithDescriptor({{}, ZRLCompareFunction::Always, writesDepth, face, face})
                .Get());
    };
    Render([&](auto& encoder) {
        // The reference 0x12 passes through the write mask 0xF, so 2 is stored.
        setStencil(encoder, true, {.depthStencilPassOperation = ZRLStencilOperation::Replace, .writeMask = 0xF});
        encoder.setVisibilityResultMode(ZRLVisibilityResultMode::Counting, 0);
        Draw(encoder, TriangleStrip, Rectangle(0, 0, 4, 1),
             [](ShaderContext&, const FragmentInput& in, FragmentOutput& out) {
                 // Pixel 0 has its centre at 0.5 and is discarded, so it keeps depth 1 and stencil
                 // 0 and is not counted. The others store depths 0.375, 0.625 and 0.875. No colour
                 // is set, so this draw adds nothing to the picture.
                 out.discard = in.position[0] < 1;
                 out.depth = in.position[0] / 4;
                 out.stencil = 0x12;
             });

        setStencil(encoder, false,
                   {.stencilCompareFunction = ZRLCompareFunction::Equal,
                    .stencilFailureOperation = ZRLStencilOperation::DecrementWrap});
        // The draws below pass where stencil is 2. Pixel 0 holds 0, fails, and wraps from 0 to
        // 255.
        encoder.setStencilReferenceValue(2);
        encoder.setVisibilityResultMode(ZRLVisibilityResultMode::Boolean, 8);
        Draw(encoder, TriangleStrip, Rectangle(0, 0, 4, 1));
        // The bounds test looks at the stored depth, so just pixel 2 with 0.625 passes. Pixel 0
        // still ends at 255, not 254, so failing the bounds leaves stencil alone.
        encoder.setDepthTestMinBound(0.5f, 0.7f);
        Draw(encoder, TriangleStrip, Rectangle(0, 0, 4, 1));
        // No draw follows, yet the third slot must change from 9 to 0.
        encoder.setVisibilityResultMode(ZRLVisibilityResultMode::Counting, 16);
    });
    EXPECT_EQ(Picture(), ".121");
    EXPECT_THAT(ValuesOf<float>(ReadTexture(*depth)), ElementsAre(1, 0.375f, 0.625f, 0.875f));
    EXPECT_THAT(ValuesOf<uint8_t>(ReadTexture(*depth, 0, 0, ZRLBlitOption::StencilFromDepthStencil)),
                ElementsAre(255, 2, 2, 2));
    EXPECT_THAT(ValuesOf<uint64_t>(ReadBuffer(*pass.visibilityResultBuffer)), ElementsAre(3, 1, 0));
}

// Depth rises by 0.125 per pixel, from 0.3125 at the first centre to 0.4375 at the second. The
// largest depth, 0.75, lies between 0.5 and 1, where floats are 2^-24 apart, so 2^20 steps make
// 2^-4. The slope adds 0.125 times its scale of 1, and a clamp of 0 sets no limit.
TEST_F(Rendering, DepthBiasAddsStepsAndSlope) {
    UseTarget(2, 1);
    UseDepthStencil();
    Render([&](auto& encoder) {
        encoder.setDepthStencilState(device->newDepthStencilStateWithDescriptor({.depthWriteEnabled = true}).Get());
        encoder.setDepthBias(0x1p20f, 1, 0);
        Draw(encoder, Triangle, {{0, 0, 0.25f}, {4, 0, 0.75f}, {0, 4, 0.25f}});
    });
    constexpr float kBias = 0x1p-4f + 0.125f;
    EXPECT_THAT(ValuesOf<float>(ReadTexture(*depth)), ElementsAre(0.3125f + kBias, 0.4375f + kBias));
}

// Red becomes 3 XOR the sample index: 3, 2 and 1. Alpha becomes 3 XOR eight times the sample's x:
// x = 3/8 gives 3 XOR 3 = 0. Green and blue keep 3 because they are masked out, and the last
// sample keeps its clear value because the sample mask leaves it out.
TEST_F(Rendering, WriteMasksLogicOperationsAndPerSampleShading) {
    UseTarget(1, 1, RGBA8Uint, 4);
    pass.colorAttachments[0].clearColor = {3, 3, 3, 3};
    raster.colorAttachments[0].writeMask = ZRLColorWriteMask::Red | ZRLColorWriteMask::Alpha;
    raster.logicOperationEnabled = true;
    raster.logicOperation = ZRLLogicOperation::Xor;
    const FragmentFunction bySample = [](ShaderContext&, const FragmentInput& in, FragmentOutput& out) {
        out.SetColor(0, {{in.sampleIndex, 9, 9, uint32_t(in.position[0] * 8)}});
        out.sampleMask = 0b0111;
    };
    Render([&](auto& encoder) {
        // Draw passes on nothing but a shader body, so the pipeline is set directly to ask for a
        // run per sample.
        SetPipeline(encoder, Rectangle(0, 0, 1, 1), {.body = bySample, .runsPerSample = true});
        encoder.drawPrimitives(TriangleStrip, 0, 4, 1);
    });
    EXPECT_THAT(ValuesOf<uint32_t>(ReadTexture(*target)), ElementsAre(0x00030303, 0x04030302, 0x02030301, 0x03030303));
}

TEST_F(Rendering, AVertexChoosesItsLayerOfAnArrayOrAVolume) {
    UseTarget(2, 1);
    // Two layers are open to the pass, counted from the slice or plane that the attachment names.
    pass.renderTargetArrayLength = 2;
    const std::vector<Vertex> points = {{.x = 0.5f, .y = 0.5f}, {.x = 1.5f, .y = 0.5f, .layer = 1}};

    target = device->newTextureWithDescriptor({ZRLTextureType::Type2DArray, R32Float, 2, 1, 1, 1, 1, 3});
    // Starting at slice 1, layer 0 is slice 1 and layer 1 is slice 2. Both are cleared to 2 and
    // gain one point each, "32" and "23", while slice 0 stays empty.
    pass.colorAttachments[0] = {{.texture = target, .slice = 1, .loadAction = ZRLLoadAction::Clear}, {2}};
    Render([&](auto& encoder) { Draw(encoder, Point, points); });
    EXPECT_EQ(Picture(0) + Picture(1) + Picture(2), "..3223");

    target = device->newTextureWithDescriptor({ZRLTextureType::Type3D, R32Float, 2, 1, 4});
    pass.colorAttachments[0] = {{.texture = target, .depthPlane = 1, .loadAction = ZRLLoadAction::Clear}, {2}};
    // The narrower pass must still clear the full width of planes 1 and 2.
    pass.renderTargetWidth = 1;
    Render([](auto&) {});
    EXPECT_EQ(Picture(), ".. 22 22 ..");
}

// Three ways of giving the same draw must cover the same pixels, so every pixel hit counts 3. Base
// vertex 1 turns the indices 0, 1 and 2, 3 into lines from x = 0 to 1 and from 2 to 4, and base
// instance 1 moves the two instances to rows 1 and 2.
TEST_F(Rendering, IndexedIndirectAndGeneratedDrawsAgree) {
    UseTarget(4, 3);
    // This has to be set before the pipeline is built, since the generated draw inherits that
    // pipeline.
    raster.supportIndirectCommandBuffers = true;
    const std::vector<Vertex> vertices = {{}, {0, 0.5f}, {1, 0.5f}, {2, 0.5f}, {4, 0.5f}};
    // The two leading 9s lie outside the vertex list and must be skipped. 0xFFFF restarts the
    // strip, which leaves pixel 1 empty.
    const Ref<ZRLBuffer> indices = NewBuffer<uint16_t>({9, 9, 0, 1, 0xFFFF, 2, 3});
    // The arguments are index count, instance count, first index, base vertex and base instance.
    // The first index 2 does the work of the byte offset 4 in the direct draw.
    const Ref<ZRLBuffer> arguments = NewBuffer<ZRLDrawIndexedPrimitivesIndirectArguments>({{5, 2, 2, 1, 1}});
    const Ref<ZRLIndirectCommandBuffer> generated = device->newIndirectCommandBufferWithDescriptor(
        {.commandTypes = ZRLIndirectCommandType::DrawIndexed, .inheritPipelineState = true}, 2, kPrivate);
    // The command is written in slot 1 by a shader before the render pass runs it. Slot 0 stays
    // empty and must draw nothing.
    Compute([&](auto& encoder) {
        encoder.useResource(generated.Get(), ZRLResourceUsage::Write);
        Dispatch(encoder, [&](ShaderContext& gpu) {
            gpu.WriteIndirectCommand(generated->gpuResourceID(), 1,
                                     {.type = ZRLIndirectCommandType::DrawIndexed,
                                      .primitive = LineStrip,
                                      .count = 5,
                                      .instanceCount = 2,
                                      .baseInstance = 1,
                                      .baseVertex = 1,
                                      .indexBuffer = indices->gpuAddress() + 4});
        });
    });
    Render([&](auto& encoder) {
        SetPipeline(encoder, vertices);
        encoder.drawIndexedPrimitives(LineStrip, 5, ZRLIndexType::UInt16, indices.Get(), 4, 2, 1, 1);
        encoder.drawIndexedPrimitives(LineStrip, ZRLIndexType::UInt16, indices.Get(), 0, arguments.Get(), 0);
        encoder.executeCommandsInBuffer(generated.Get(), {0, 2});
    });
    EXPECT_EQ(Picture(), ".... 3.33 3.33");
}

// Object group n sends its number as the payload and starts n + 1 mesh groups. The payload picks
// the row and the mesh group's position the column, so three groups draw 1, 2 and 3 pixels on rows
// 0 to 2. The indirect draw repeats the first two rows, which gives "2... 22.. 111.".
TEST_F(Rendering, ObjectGroupsLaunchMeshGroupsWithTheirPayload) {
    UseTarget(4, 3);
    const ObjectFunction object = [](ShaderContext&, const ThreadgroupInput& in, ObjectOutput& out) {
        out = {{std::byte(in.threadgroupPosition[0])}, {in.threadgroupPosition[0] + 1, 1, 1}};
    };
    const MeshFunction mesh = [&](ShaderContext&, const ThreadgroupInput& in, std::span<const std::byte> payload,
                                  MeshOutput& out) {
        const auto x = float(in.threadgroupPosition[0]), y = float(payload[0]);
        for (const Vertex& vertex : Rectangle(x, y, x + 1, y + 1))
            out.vertices.push_back(Transform(vertex));
        // The corners are in strip order, so the second triangle takes 2, 1, 3 to fill the other
        // half with the same winding.
        out.indices = {0, 1, 2, 2, 1, 3};
    };
    const auto pipeline = device->newRenderPipelineStateWithMeshDescriptor(
        {raster, NewFunction({.body = object}), NewFunction({.body = mesh}), NewFunction({.body = Paints({1})})});
    const Ref<ZRLBuffer> grid = NewBuffer<uint32_t>({2, 1, 1});
    Render([&](auto& encoder) {
        encoder.setRenderPipelineState(pipeline.Get());
        encoder.drawMeshThreadgroups({3, 1, 1}, kOne, kOne);
        encoder.drawMeshThreadgroupsWithIndirectBuffer(grid.Get(), 0, kOne, kOne);
    });
    EXPECT_EQ(Picture(), "2... 22.. 111.");
}

TEST_F(Rendering, TheNewerGenerationMapsOutputsAndAccumulatesVisibility) {
    UseTarget(2, 1);
    const Ref<ZRLTexture> other = NewTexture(R32Float, 2, 1);
    // The copy must come before the next line, so that attachment 1 keeps the target while
    // attachment 0 gets the other texture.
    pass.colorAttachments[1] = pass.colorAttachments[0];
    pass.colorAttachments[0].texture = other;
    pass.visibilityResultBuffer = NewBuffer<uint64_t>({10});
    pass.visibilityResultType = ZRLVisibilityResultType::Accumulate;
    raster.colorAttachmentMappingState = ZRLColorAttachmentMappingState::Inherited;
    MakeResident({target.Get(), other.Get(), pass.visibilityResultBuffer.Get()});
    CommitNewer([&](auto& commands) {
        const Scoped encoder(commands.renderCommandEncoderWithDescriptor(pass));
        ZRLLogicalToPhysicalColorAttachmentMap map;
        // Shader output 0 is sent to attachment 1, so the target is drawn and the other texture
        // keeps its clear value.
        map.setPhysicalIndex(1, 0);
        encoder->setColorAttachmentMap(map);
        encoder->setVisibilityResultMode(ZRLVisibilityResultMode::Counting, 0);
        Draw(*encoder, TriangleStrip, Rectangle(0, 0, 2, 1));
    });
    WaitUntilGpuSettles();
    EXPECT_EQ(Picture(), "11");
    EXPECT_THAT(ValuesOf<float>(ReadTexture(*other)), Each(0));
    // The slot started at 10 and two pixels passed, so accumulating gives 12 where overwriting
    // would give 2.
    EXPECT_THAT(ValuesOf<uint64_t>(ReadBuffer(*pass.visibilityResultBuffer)), ElementsAre(12));
}

} // namespace
