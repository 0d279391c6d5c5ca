/*
 * Draws into a 4 by 4 target with converted shaders and checks the pixels, the streamed-out values
 * or the buffers that result. A test first fills the fixture's shared state, that is the vertex
 * layout and buffers and any stream-out targets, because the Draw overloads read it when they
 * build the pipeline and bind arguments. One overload uses a plain vertex pipeline; the other
 * takes an EmulatedDraw and builds object and mesh stages for strips, tessellation, geometry
 * shaders and stream-out. Both end in Render, which clears the target, runs the pass and returns
 * the pixels. Some tests build their pipelines themselves.
 */
#include "converter_fixture.h"
#include "support/shaders.h"
#include "zirel/helper_arguments.h"

#include <dxgiformat.h>
#include <numeric>

namespace {

using namespace shaders;
using converter::Descriptor;
using testing::Each;
using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kCyan = 0xFFFFFF00;
constexpr uint32_t kAppend = VLMInputElementDesc::kAppendAligned;

// A draw whose pipeline has an object and a mesh stage in place of the vertex stage.
struct EmulatedDraw {
    // The shaders are borrowed and must outlive the draw. Hull and domain go together, since
    // EmulationPipeline reads both when a hull is set.
    const Shader& vertex;
    const Shader *hull = nullptr, *domain = nullptr, *geometry = nullptr, *pixel = nullptr;
    VLMStreamOutDesc streamOut{};
    ZRLPrimitiveType primitive = ZRLPrimitiveType::Point;
    uint32_t count = 0, instances = 1;
    uint16_t verticesPerGroup = 6;
    std::vector<uint16_t> indices;
    float maxTessFactor = 64;
};

class Graphics : public ConverterFixture {
protected:
    // A buffer's slot is its place in the order of calls, and the element size serves as the
    // stride.
    template <class T>
    void AddVertexBuffer(const std::vector<T>& vertices) {
        m_vertexBuffers.push_back(
            {NewBuffer(vertices)->gpuAddress(), uint32_t(vertices.size() * sizeof(T)), sizeof(T)});
    }

    // Clockwise, red, over the whole target.
    void AddCoveringTriangle() {
        // The layout names slots 0 and 1, so this must come before any other vertex buffer is
        // added. The long edge from (3, 1) to (-1, -3) passes through the corner (1, -1), so one
        // triangle covers the whole square.
        m_layout = {
            {"POSITION", "COLOR"}, {{0, DXGI_FORMAT_R32G32_FLOAT, 0, 0}, {0, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 0}}, 2};
        AddVertexBuffer<float2>({{-1, 1}, {3, 1}, {-1, -3}});
        AddVertexBuffer<uint32_t>({kRed, kRed, kRed});
    }

    // Targets take slots in the order of calls, up to the four that m_startBytes has room for.
    // Words start as -1 so that whatever a draw skips stays visible. Sizes and start positions are
    // in bytes, and each slot has its own 4-byte counter in m_filled.
    void AddStreamOutTarget(uint32_t words, uint32_t startBytes = 0) {
        const size_t slot = m_streamed.size();
        m_streamed.push_back(NewBuffer(std::vector<int>(words, -1)));
        m_targets.addresses[slot] = m_streamed[slot]->gpuAddress();
        m_targets.filledSizeAddresses[slot] = m_filled->gpuAddress() + slot * sizeof(uint32_t);
        m_targets.sizes[slot] = words * sizeof(int);
        m_startBytes[slot] = startBytes;
    }

    // Generates the function that fetches the vertex shader's inputs. It reads m_layout, so the
    // layout must be set before the pipeline is built. EXPECT is used because ASSERT cannot leave
    // a function that returns a value.
    Ref<ZRLFunction> StageIn(const Converted& vertex) {
        IRZirelLibBinary library;
        EXPECT_TRUE(IRCreateStageInFunction(IRCompilerCreate().get(), &library, &vertex.reflection, m_layout));
        return Function(library);
    }

    // Without a pixel shader rasterization is off, and the draw counts only for what its earlier
    // stages write to buffers.
    void SetUpTarget(ZRLRasterPipelineDescriptor& pipeline, Ref<ZRLFunction>& fragment, const Shader* pixel) {
        pipeline.colorAttachments[0].pixelFormat = m_target->pixelFormat();
        pipeline.rasterizationEnabled = pixel;
        if (pixel)
            fragment = Function(Convert(pixel->Bytes()).library);
    }

    // Back faces are culled. Returns the target's pixels.
    std::vector<uint32_t> Render(const Ref<ZRLRenderPipelineState>& pipeline,
                                 const std::function<void(ZRLRenderCommandEncoder&)>& draw) {
        Submit([&](ZRLCommandBuffer& commands) {
            ZRLRenderPassDescriptor descriptor;
            descriptor.colorAttachments[0].texture = m_target;
            descriptor.colorAttachments[0].loadAction = ZRLLoadAction::Clear;
            const auto pass = commands.renderCommandEncoderWithDescriptor(descriptor);
            pass->setRenderPipelineState(pipeline.Get());
            pass->setCullMode(ZRLCullMode::Back);
            draw(*pass);
            pass->endEncoding();
        });
        std::vector<uint32_t> pixels(kSize * kSize);
        std::memcpy(pixels.data(), reference::ReadTexture(*m_target).data(), pixels.size() * sizeof(uint32_t));
        return pixels;
    }

    void BindVertexBuffers(ZRLRenderCommandEncoder& pass, ZRLStage stage) {
        if (!m_vertexBuffers.empty())
            pass.setBytes(stage, m_vertexBuffers.data(), m_vertexBuffers.size() * sizeof(VertexBufferEntry), 6);
    }

    std::vector<uint32_t> Draw(const Shader& vertex, const Shader* pixel,
                               const std::function<void(ZRLRenderCommandEncoder&)>& draw) {
        const Converted converted = Convert(vertex.Bytes());
        ZRLRenderPipelineDescriptor pipeline;
        pipeline.vertexFunction = Function(converted.library);
        pipeline.vertexLinkedFunctions.privateFunctions = {StageIn(converted)};
        SetUpTarget(pipeline, pipeline.fragmentFunction, pixel);
        return Render(m_device->newRenderPipelineStateWithDescriptor(pipeline), [&](ZRLRenderCommandEncoder& pass) {
            BindVertexBuffers(pass, ZRLStage::Vertex);
            draw(pass);
        });
    }

    // Builds a mesh pipeline in steps that may replace earlier choices. The vertex function runs
    // in the object stage, and a passthrough serves as the mesh function. A hull adds its function
    // to the object stage and the tessellator and domain functions to the mesh stage. A geometry
    // shader then becomes the mesh function itself.
    Ref<ZRLRenderPipelineState> EmulationPipeline(const EmulatedDraw& draw) {
        const auto convert = [&](const Shader& shader) {
            return Convert(shader.Bytes(), nullptr, [&](IRCompiler* compiler) {
                IRCompilerEnableGeometryAndTessellationEmulation(compiler, true);
                IRCompilerSetTessellationEnabled(compiler, draw.hull);
                // The tests' indices are 16 bits wide, so 0xFFFF ends a strip.
                IRCompilerSetStripCutIndex(compiler, IRStripCutIndex::Index16);
            });
        };
        Converted last = convert(draw.vertex);
        ZRLFunctionConstantValues constants;
        // Taken while last is still the vertex shader. A geometry shader replaces it below, yet
        // needs the size of what the vertex stage hands over.
        constants.setConstantValue(int32_t(last.reflection.Get<IRVertexInfo>()->outputSize),
                                   kIRVertexOutputSizeConstant);
        constants.setConstantValue(draw.maxTessFactor, kIRMaxTessellationFactorConstant);

        ZRLMeshRenderPipelineDescriptor pipeline;
        auto &onObject = pipeline.objectLinkedFunctions.privateFunctions,
             &onMesh = pipeline.meshLinkedFunctions.privateFunctions;
        pipeline.payloadMemoryLength = 16384;
        pipeline.objectFunction = Function(last.library);
        pipeline.meshFunction = Function(last.library, kIRVertexTrianglePassthrough);
        onObject = {StageIn(last)};
        if (draw.hull) {
            const Converted hull = convert(*draw.hull), domain = convert(*draw.domain);
            onObject.push_back(Function(hull.library, kIRHullFunction, constants));
            onMesh = {Function(hull.library, kIRTessellatorFunction, constants),
                      Function(domain.library, kIRDomainFunction)};
            pipeline.meshFunction = Function(domain.library, kIRDomainTrianglePassthrough);
        }
        if (draw.geometry) {
            last = convert(*draw.geometry);
            pipeline.meshFunction = Function(last.library, {}, constants);
        }
        if (IRZirelLibBinary library; draw.streamOut.entryCount) {
            EXPECT_TRUE(
                IRCreateStreamOutFunction(IRCompilerCreate().get(), &library, &last.reflection, draw.streamOut));
            onMesh.push_back(Function(library));
        }
        SetUpTarget(pipeline, pipeline.fragmentFunction, draw.pixel);
        return m_device->newRenderPipelineStateWithMeshDescriptor(pipeline);
    }

    std::vector<uint32_t> Draw(const EmulatedDraw& draw) {
        const bool indexed = !draw.indices.empty();
        const uint32_t count = indexed ? uint32_t(draw.indices.size()) : draw.count;
        const uint32_t arguments[5] = {count, draw.instances};
        // The patch size comes from the hull shader's definition and is 0 when nothing is
        // tessellated.
        const DrawPrimitivesUniforms uniforms{
            .indexFormat = indexed ? IndexBufferFormat::UInt16 : IndexBufferFormat::None,
            .primitiveType = draw.primitive,
            .verticesPerObjectThreadgroup = draw.verticesPerGroup,
            .controlPointsPerPatch = uint16_t(draw.hull ? draw.hull->Definition().hull.inputControlPoints : 0),
            .indexBufferAddress = indexed ? NewBuffer(draw.indices)->gpuAddress() : 0};

        return Render(EmulationPipeline(draw), [&](ZRLRenderCommandEncoder& pass) {
            // The vertex function runs in the object stage here, so its buffers are bound there.
            BindVertexBuffers(pass, ZRLStage::Object);
            for (const ZRLStage stage : {ZRLStage::Object, ZRLStage::Mesh}) {
                pass.setBytes(stage, m_tessellationTable.data(), sizeof m_tessellationTable, 3);
                pass.setBytes(stage, arguments, sizeof arguments, 4);
                pass.setBytes(stage, &uniforms, sizeof uniforms, 5);
            }
            pass.setBytes(ZRLStage::Mesh, &m_targets, sizeof m_targets, 8);
            pass.setBytes(ZRLStage::Mesh, m_startBytes, sizeof m_startBytes, 9);
            // Threadgroups along x share out the vertices, and each instance gets a row of its
            // own. The object threadgroup size must equal verticesPerObjectThreadgroup in the
            // uniforms.
            pass.drawMeshThreadgroups(
                {ObjectThreadgroupCount(count, draw.primitive, draw.verticesPerGroup), draw.instances, 1},
                {draw.verticesPerGroup, 1, 1}, {32, 1, 1});
        });
    }

    // What the draw has appended to the first target.
    template <class T>
    std::vector<T> Streamed() {
        // The counter is in bytes; cutting the copy to it drops the -1 filler and anything left
        // from an earlier, longer draw.
        std::vector values = Contents<T>(m_streamed[0]);
        values.resize(Contents<uint32_t>(m_filled)[0] / sizeof(T));
        return values;
    }

    static constexpr uint32_t kSize = 4;
    Ref<ZRLTexture> m_target =
        m_device->newTextureWithDescriptor({.width = kSize, .height = kSize, .usage = ZRLTextureUsage::RenderTarget});
    VLMInputLayoutDesc m_layout{};
    std::vector<VertexBufferEntry> m_vertexBuffers;
    // Bound at index 3 for both stages of an emulated draw; it stays empty unless a test gives its
    // hull shader a constant buffer.
    std::array<Descriptor, 1> m_tessellationTable{};

    StreamOutputTargets m_targets{};
    uint32_t m_startBytes[4]{};
    std::vector<Ref<ZRLBuffer>> m_streamed;
    Ref<ZRLBuffer> m_filled = NewBuffer<uint32_t>({999, 999, 999, 999});
};

VLMStreamOutDesc StreamOf(const char* semantic, uint32_t components) {
    return {.entries = {{.componentCount = components}}, .entryCount = 1, .semanticNames = {semantic}};
}

// Vertex 1 of instance 1 gives 101, 111, 121 and 131, so a number tells its vertex, instance and
// component.
const Shader kNumbersVS =
    VertexShader("numbers", [](SV_VertexID vertex, SV_InstanceID instance, Out<int4, "NUMBER"> out) {
        out = int4(100 * instance + vertex) + int4(0, 10, 20, 30);
    });

TEST_F(Graphics, StageInFetchesAppendedPerInstanceAndNormalisedElements) {
    const Shader shader =
        VertexShader("fetch", [](SV_VertexID vertex, SV_InstanceID instance, In<float, "Weight1"> weight,
                                 In<float4, "OFFSET"> offset, In<int, "STEP"> step, RWStructuredBuffer<float4> out) {
            // The buffer holds two components of offset, so w is filled with 1, even for the
            // vertex that lies beyond the data.
            out[instance * 2 + vertex] = float4(weight, offset.y, offset.w, step);
        });
    // Appended elements are aligned: the unread element takes bytes 0 to 3, weight is at 4, and
    // offset moves from 5 to 8, as in this struct.
    struct Vertex {
        uint16_t unread[2];
        uint8_t weight;
        float2 offset;
    };
    // The last element advances once per two instances. Semantics match without regard to case,
    // and WEIGHT with index 1 is the shader's Weight1.
    m_layout = {{"UNREAD", "WEIGHT", "offset", "STEP"},
                {{0, DXGI_FORMAT_R16G16_FLOAT, 0, 0},
                 {1, DXGI_FORMAT_R8_UNORM, 0, kAppend},
                 {0, DXGI_FORMAT_R32G32_FLOAT, 0, kAppend},
                 {0, DXGI_FORMAT_R16_SINT, 1, kAppend, 2, VLMInputClass::PerInstance}},
                4};
    AddVertexBuffer<Vertex>({{}, {{}, 255, {0, 5}}});
    AddVertexBuffer<int16_t>({0, -7, -8});

    const auto out = NewBuffer(std::vector<float4>(6));
    Draw(shader, nullptr, [&](ZRLRenderCommandEncoder& pass) {
        const Descriptor table = View(out);
        pass.setBytes(ZRLStage::Vertex, &table, sizeof table, 2);
        // Starts at vertex 1 and instance 1, with two vertices and three instances. The ids still
        // count from 0. The first two instances read step element 1 (-7), and the third reads
        // element 2 (-8).
        pass.drawPrimitives(ZRLPrimitiveType::Point, 1, 2, 3, 1);
    });
    // The second vertex lies beyond its buffer.
    EXPECT_THAT(Contents<float>(out), ElementsAreArray<float>({1, 5, 1, -7, 0, 0, 1, -7, 1, 5, 1, -7,
                                                               0, 0, 1, -7, 1, 5, 1, -8, 0, 0, 1, -8}));
}

TEST_F(Graphics, PixelShadersFindVaryingsBySemantic) {
    const Shader vertex = VertexShader(
        "varyings", [](In<float4, "POSITION"> position, Out<float4, "COLOR"> color, Out<uint, "LEVEL"> level) {
            color = {1, 0, 0, 1};
            level = 255;
            return position;
        });
    // Takes its inputs in another order and letter case and leaves COLOR out, so matching by
    // position would fail.
    const Shader pixel =
        PixelShader("someVaryings", [](In<uint, "level"> level, In<float4, "SV_Position"> position, Discard discard) {
            // Pixel centres lie at .5: the top row has y = 0.5 and stays, while the second has 1.5
            // and is discarded.
            if (position.y > 1)
                discard();
            return float4(0, level / 255.0f, 0, 1);
        });
    const auto triangle = [](ZRLRenderCommandEncoder& pass) {
        pass.drawPrimitives(ZRLPrimitiveType::Triangle, 0, 3, 1);
    };
    AddCoveringTriangle();
    const std::vector pixels = Draw(vertex, &pixel, triangle);
    EXPECT_EQ(pixels[kSize - 1], kGreen);
    EXPECT_EQ(pixels[kSize], 0u);

    Draw(kPositionVS, &kVertexColorPS, triangle);
    EXPECT_THAT(TakeReportKinds(), ElementsAre(reference::ReportKind::ShaderFault));
}

TEST_F(Graphics, ConversionOptionsRouteTheViewportAndTheSecondColour) {
    const Shader vertex = VertexShader("picksViewport", [](In<float4, "POSITION"> position, Out<uint, "VIEW"> view) {
        view = 1;
        return position;
    });
    const Shader pixel = PixelShader("twoColours", [](Out<float4, "SV_Target1"> second) {
        second = {0, 1, 0, 1};
        return float4(1);
    });
    // The first option turns the vertex shader's extra output into the viewport index. The second
    // makes SV_Target1 a second blend source, and white times that colour gives green.
    const Configure options = [](IRCompiler* compiler) {
        IRCompilerSetVertexViewportIndexID(compiler, 0);
        IRCompilerSetDualSourceBlendingConfiguration(compiler, IRFeatureConfiguration::Enabled);
    };
    AddCoveringTriangle();
    const Converted converted = Convert(vertex.Bytes(), nullptr, options);
    ZRLRenderPipelineDescriptor pipeline;
    pipeline.vertexFunction = Function(converted.library);
    pipeline.vertexLinkedFunctions.privateFunctions = {StageIn(converted)};
    pipeline.fragmentFunction = Function(Convert(pixel.Bytes(), nullptr, options).library);
    pipeline.colorAttachments[0] = {m_target->pixelFormat(), true, ZRLBlendFactor::Source1Color};

    const std::vector pixels =
        Render(m_device->newRenderPipelineStateWithDescriptor(pipeline), [&](ZRLRenderCommandEncoder& pass) {
            BindVertexBuffers(pass, ZRLStage::Vertex);
            // Each viewport is one pixel, so the covering triangle fills only pixel 1. The scissor
            // rectangles span the target and do not limit the result.
            pass.setViewports(std::vector<ZRLViewport>{{0, 0, 1, 1, 0, 1}, {1, 0, 1, 1, 0, 1}});
            pass.setScissorRects(std::vector<ZRLScissorRect>(2, {0, 0, kSize, kSize}));
            pass.drawPrimitives(ZRLPrimitiveType::Triangle, 0, 3, 1);
        });
    EXPECT_EQ(pixels[0], 0u);
    EXPECT_EQ(pixels[1], kGreen);
}

// 0.5 and 0.3 lie halfway between two 8-bit steps (0.3 times 255 is 76.5 in single precision); 0.35 does not.
TEST_F(Graphics, TheFloatToUnormPatchTakesHalvesToTheLowerStepOnTheTargetsItNames) {
    const Shader pixel = PixelShader("halves", [] { return float4(0.5f, 0.3f, 0.35f, 1); });
    // From the high byte down: alpha, 0.35 as 89 (0x59) either way, 0.3 as 76 or 77 (0x4C, 0x4D),
    // and 0.5 as 127 or 128 (0x7F, 0x80).
    constexpr uint32_t kLower = 0xFF594C7F, kUpper = 0xFF594D80;
    // Bit 0 stands for target 0, the only one drawn to. A mask of 0x2 leaves it unpatched, and so
    // does switching the patch off, even when the mask names it.
    const struct {
        bool patch;
        uint8_t unorm8Targets;
        uint32_t expected;
    } cases[] = {{true, 0x1, kLower}, {true, 0xFF, kLower}, {true, 0x2, kUpper}, {false, 0x1, kUpper}};
    AddCoveringTriangle();
    const Converted vertex = Convert(kPositionVS.Bytes());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "patch " << c.patch << ", targets " << int(c.unorm8Targets));
        ZRLRenderPipelineDescriptor pipeline;
        pipeline.vertexFunction = Function(vertex.library);
        pipeline.vertexLinkedFunctions.privateFunctions = {StageIn(vertex)};
        pipeline.fragmentFunction = Function(Convert(pixel.Bytes(), nullptr, [&](IRCompiler* compiler) {
                                                 IRCompilerPatchFloatToUnorm(compiler, c.patch);
                                                 IRCompilerSetUnorm8RTMask(compiler, c.unorm8Targets);
                                             }).library);
        pipeline.colorAttachments[0].pixelFormat = m_target->pixelFormat();
        const std::vector pixels =
            Render(m_device->newRenderPipelineStateWithDescriptor(pipeline), [&](ZRLRenderCommandEncoder& pass) {
                BindVertexBuffers(pass, ZRLStage::Vertex);
                pass.drawPrimitives(ZRLPrimitiveType::Triangle, 0, 3, 1);
            });
        EXPECT_THAT(pixels, Each(c.expected));
    }
}

TEST_F(Graphics, SamplingAnInputChoosesItsLevelFromTheGradients) {
    const auto texture = Resident(m_device->newTextureWithDescriptor({.width = 8, .height = 8, .mipmapLevelCount = 2}));
    // An 8-texel texture on a 4-pixel target gives two texels a pixel, which selects level 1. That
    // level is as large as the target and holds 1 to 16, so each pixel must match its own texel.
    std::vector<uint32_t> level(kSize * kSize);
    std::iota(level.begin(), level.end(), 1);
    texture->replaceRegion({{}, {kSize, kSize, 1}}, 1, 0, level.data(), kSize * 4, 0);
    const auto sampler = m_device->newSamplerStateWithDescriptor(
        {.mipFilter = ZRLSamplerMipFilter::Nearest, .supportArgumentBuffers = true});
    const std::vector pixels = Draw(kFullScreenVS, &kTexturePS, [&](ZRLRenderCommandEncoder& pass) {
        const Descriptor table[] = {{0, texture->gpuResourceID()}, {sampler->gpuResourceID()}};
        pass.setBytes(ZRLStage::Fragment, table, sizeof table, 2);
        pass.drawPrimitives(ZRLPrimitiveType::Triangle, 0, 3, 1);
    });
    EXPECT_EQ(pixels, level);
}

TEST_F(Graphics, StreamOutWritesTheDeclaredComponentsAndSkipsGaps) {
    // The first entry takes components 1 and 2, the null name skips one word, the third takes
    // component 0, and the last sends component 3 to target 1. That uses 4 of the 5 words in the
    // 20-byte stride.
    const VLMStreamOutDesc declaration{.entries = {{0, 0, 1, 2, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 1, 0}, {0, 0, 3, 1, 1}},
                                       .entryCount = 4,
                                       .strides = {20},
                                       .strideCount = 1,
                                       .semanticNames = {"NUMBER", nullptr, "number", "NUMBER"}};
    AddStreamOutTarget(17);
    // Writing starts 4 bytes in, so word 0 stays -1 and three values end at byte 16. The first
    // target has room for three vertices of 5 words, with two words to spare.
    AddStreamOutTarget(6, 4);
    Draw({.vertex = kNumbersVS, .streamOut = declaration, .count = 2, .instances = 2, .verticesPerGroup = 1});

    // The fourth point does not fit the first target, so it reaches neither.
    EXPECT_THAT(Contents<int>(m_streamed[0]),
                ElementsAreArray({10, 20, -1, 0, -1, 11, 21, -1, 1, -1, 110, 120, -1, 100, -1, -1, -1}));
    EXPECT_THAT(Contents<int>(m_streamed[1]), ElementsAre(-1, 30, 31, 130, -1, -1));
    EXPECT_THAT(Contents<uint32_t>(m_filled), ElementsAre(60, 16, 999, 999));
}

TEST_F(Graphics, GeneratorsRefuseWhatDoesNotFitTheShader) {
    const IRShaderReflection reflection = Convert(kNumbersVS.Bytes()).reflection;
    // Four components need 16 bytes, more than the stride of 8 set below. The other two cases name
    // a missing output and ask for five components of four.
    VLMStreamOutDesc narrow = StreamOf("NUMBER", 4);
    narrow.strides[narrow.strideCount++] = 8;
    IRZirelLibBinary library;
    for (const VLMStreamOutDesc& declaration : {StreamOf("OTHER", 1), StreamOf("NUMBER", 5), narrow})
        EXPECT_FALSE(IRCreateStreamOutFunction(IRCompilerCreate().get(), &library, &reflection, declaration));
    // A block-compressed format cannot describe a vertex element, and it is refused although the
    // shader reads no inputs.
    EXPECT_FALSE(IRCreateStageInFunction(IRCompilerCreate().get(), &library, &reflection,
                                         {{"A"}, {{0, DXGI_FORMAT_BC1_UNORM}}, 1}));
}

// SV_VertexID is the index value here, so the digits spell a triangle's vertices. The second
// triangle, 2 3 4, comes out as 2 4 3 to keep its winding, and with primitive number 1 that makes
// 1243. After the cut the winding starts afresh, but the numbers go on with 2567.
TEST_F(Graphics, StripsKeepTheirWindingAndNumbersAcrossCutsAndThreadgroups) {
    const Shader shader =
        GeometryShader("corners", {.input = Primitive::Triangle, .maxVertexCount = 1},
                       [](SV_PrimitiveID id, InArray<int, "NUMBER"> in, Out<int, "DIGITS"> out, PointStream stream) {
                           out = id * 1000 + in[0] * 100 + in[1] * 10 + in[2];
                           stream.Append();
                           // One more than maxVertexCount, so it must add nothing.
                           stream.Append();
                       });
    AddStreamOutTarget(16);
    // Each size splits the strip at other places, and 1 and 2 are too small for a triangle. Every
    // draw starts its counter again, so the target can be reused.
    for (const uint16_t verticesPerGroup : {1, 2, 3, 5, 32}) {
        Draw({.vertex = kNumbersVS,
              .geometry = &shader,
              .streamOut = StreamOf("DIGITS", 1),
              .primitive = ZRLPrimitiveType::TriangleStrip,
              .verticesPerGroup = verticesPerGroup,
              .indices = {1, 2, 3, 4, 0xFFFF, 5, 6, 7, 8, 9}});
        EXPECT_THAT(Streamed<int>(), ElementsAre(123, 1243, 2567, 3687, 4789)) << verticesPerGroup;
    }
}

TEST_F(Graphics, GeometryShadersAndThePassthroughDraw) {
    AddCoveringTriangle();
    EmulatedDraw draw{
        .vertex = kPositionColorVS, .pixel = &kVertexColorPS, .primitive = ZRLPrimitiveType::Triangle, .count = 3};
    EXPECT_THAT(Draw(draw), Each(kRed));
    draw.geometry = &kInvertGS;
    EXPECT_THAT(Draw(draw), Each(kCyan));

    const Shader sprite =
        GeometryShader("sprite", {.input = Primitive::Point, .maxVertexCount = 4, .instances = 2},
                       [](SV_GSInstanceID half, Out<float4, "SV_Position"> position, TriangleStream stream) {
                           // The four corners form a strip over the left half, and the second
                           // instance moves them one unit right. All pixels are green only if both
                           // instances run.
                           for (const float2 corner : {float2(-1, 1), float2(0, 1), float2(-1, -1), float2(0, -1)}) {
                               position = float4(corner.x + half, corner.y, 0, 1);
                               stream.Append();
                           }
                       });
    EXPECT_THAT(Draw({.vertex = kNumbersVS, .geometry = &sprite, .pixel = &kGreenPS, .count = 1}), Each(kGreen));
}

TEST_F(Graphics, TessellatedTrianglesCoverTheirPatch) {
    AddCoveringTriangle();
    // A crack or a wrongly wound triangle would leave cleared pixels.
    EXPECT_THAT(
        Draw({.vertex = kPositionVS, .hull = &kTriangleHS, .domain = &kTriangleDS, .pixel = &kGreenPS, .count = 3}),
        Each(kGreen));
}

TEST_F(Graphics, TessellationFeedsAGeometryShaderAndObeysItsFactors) {
    const Shader hull = HullShader(
        "quadHull",
        {.domain = Domain::Quad,
         .partitioning = Partitioning::PowerOfTwo,
         .inputControlPoints = 1,
         .outputControlPoints = 1},
        [] {},
        [](ConstantBuffer<float> factor, InArray<int, "NUMBER"> in, Out<float, "SCALE"> scale) {
            // NUMBER is 0 and 1 for the two patches, so their sides are 1 and 2 and their areas 1
            // and 4.
            scale = in[0] + 1;
            return float4(factor);
        });
    const Shader domain = DomainShader(
        "quadDomain", 1, [](SV_DomainLocation at, In<float, "SCALE"> scale) { return float4(at * scale, 1); });
    const Shader areas =
        GeometryShader("areas", {.maxVertexCount = 1},
                       [](InArray<float3, "SV_Position"> in, Out<float, "AREA"> area, PointStream stream) {
                           area = cross(in[1] - in[0], in[2] - in[0]).z / 2;
                           stream.Append();
                       });
    AddStreamOutTarget(128);

    // Power-of-two partitioning raises 2.5 to 4, which gives 4 x 4 x 2 = 32 triangles. A limit of
    // 2 turns 9 into 2 and so gives 8, and a factor of 0 drops the patch.
    const struct {
        float factor, limit;
        size_t trianglesPerPatch;
    } cases[] = {{1, 64, 2}, {2.5f, 64, 32}, {9, 2, 8}, {0, 64, 0}};
    for (const auto& row : cases) {
        m_tessellationTable[0] = View(NewBuffer<float>({row.factor}));
        Draw({.vertex = kNumbersVS,
              .hull = &hull,
              .domain = &domain,
              .geometry = &areas,
              .streamOut = StreamOf("AREA", 1),
              .count = 2,
              .maxTessFactor = row.limit});
        // Patches are expected in draw order. These areas are exact in floating point, so == is
        // enough, and with no triangles the division is not reached.
        std::vector<float> expected;
        for (const float patchArea : {1, 4})
            for (size_t i = 0; i < row.trianglesPerPatch; ++i)
                expected.push_back(patchArea / row.trianglesPerPatch);
        EXPECT_EQ(Streamed<float>(), expected) << row.factor;
    }
}

// The factors ask for two lines of one segment each. The lines lie at v = 0 and 0.5, with none at
// v = 1, and each runs from u = 0 to 1.
TEST_F(Graphics, IsolinesRunAlongU) {
    const Shader hull = HullShader(
        "lineHull",
        {.domain = Domain::Isoline, .output = OutputTopology::Line, .inputControlPoints = 1, .outputControlPoints = 1},
        [] {}, [] { return float2(2, 1); });
    const Shader domain =
        DomainShader("lineDomain", 1, [](SV_DomainLocation at, Out<float2, "NUMBER"> out) { out = at.xy(); });
    AddStreamOutTarget(16);
    Draw({.vertex = kNumbersVS, .hull = &hull, .domain = &domain, .streamOut = StreamOf("NUMBER", 2), .count = 1});
    EXPECT_THAT(Streamed<float>(), ElementsAre(0, 0, 1, 0, 0, 0.5f, 1, 0.5f));
}

TEST_F(Graphics, AmplificationShadersHandTheirPayloadToMeshShaders) {
    const Shader amplification = AmplificationShader(
        "twoHalves", {1, 1, 1}, [](DispatchMesh<float4> dispatch) { dispatch(2, 1, 1, {0, 1, 0, 1}); });
    const Shader mesh = MeshShader("half", {2, 2, 1},
                                   [](SV_GroupID half, SV_GroupThreadID corner, SV_GroupIndex i, Payload<float4> color,
                                      OutArray<float4, "SV_Position"> positions, OutArray<float4, "COLOR"> colors,
                                      MeshTriangles triangles) {
                                       triangles.SetMeshOutputCounts(4, 2);
                                       // Each of the four threads places one corner. Group 0
                                       // covers x from -1 to 0, and group 1 from 0 to 1.
                                       positions[i] = float4(half.x + corner.x - 1.0f, 1 - 2.0f * corner.y, 0, 1);
                                       colors[i] = color;
                                       // Only two triangles exist, so threads 2 and 3 set none.
                                       // Both are listed clockwise, or culling would remove them.
                                       if (i < 2)
                                           triangles.Set(i, i == 0 ? uint3(0, 1, 2) : uint3(1, 3, 2));
                                   });
    const Converted object = Convert(amplification.Bytes());
    ZRLMeshRenderPipelineDescriptor pipeline;
    pipeline.objectFunction = Function(object.library);
    pipeline.meshFunction = Function(Convert(mesh.Bytes()).library);
    // The payload must fit, so its size comes from the amplification shader's own reflection.
    pipeline.payloadMemoryLength = object.reflection.Get<IRAmplificationInfo>()->payloadSize;
    SetUpTarget(pipeline, pipeline.fragmentFunction, &kVertexColorPS);
    EXPECT_THAT(
        Render(m_device->newRenderPipelineStateWithMeshDescriptor(pipeline),
               [](ZRLRenderCommandEncoder& pass) { pass.drawMeshThreadgroups({1, 1, 1}, {1, 1, 1}, {2, 2, 1}); }),
        Each(kGreen));
}

} // namespace
