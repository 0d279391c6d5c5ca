/*
 * Checks how many primitives, vertices and threads the object and mesh threadgroups get when
 * tessellation, geometry shaders and stream output run on mesh pipelines. Make replaces what the
 * converter reports about a pipeline's stages by chosen numbers and builds the pipeline from them,
 * and DrawSizes works out the sizes that follow for one primitive type. The tests compare these
 * with worked values, and one also draws with them and reads the target back.
 */
#include "pipeline_fixture.h"
#include "shaders/emulation.h"

namespace {

using Desc = VLMGraphicsPipelineStateDesc;

// What the converter is to report for the stages of one pipeline.
struct Reflections {
    // These defaults make a pipeline that is not a no-op, so a test changes only the numbers it is
    // about.
    IRVertexInfo vertex{.outputSize = 64, .passthroughMeshThreads = 32};
    IRGeometryInfo geometry{.inputPrimitive = IRInputPrimitive::Triangle, .meshThreads = 32, .instanceCount = 2};
    IRHullInfo hull{
        .maxPatchesPerObjectThreadgroup = 1000,
        .threadsPerPatch = 1,
        .fixedPayloadSize = 16,
        .payloadSizePerPatch = 4,
        .inputControlPoints = 3,
        .domain = IRTessellatorDomain::Triangle,
        .partitioning = IRTessellatorPartitioning::Integer,
        .outputPrimitive = IRTessellatorOutputPrimitive::TriangleCW,
        .maxTessellationFactor = 4,
    };
    IRDomainInfo domain{.meshThreads = 3};
};

struct Emulation : PipelineFixture {
    std::unique_ptr<VLMGraphicsPipelineState> Make(Desc desc, const Reflections& reflections) {
        // Under digests of their own the shaders are converted anew.
        ++m_pipelines;
        // desc is a copy, so the caller's digests stay as they are. The pixel shader is left out,
        // since its reflection is not edited and an earlier conversion will do.
        for (VLMShaderBytecode* shader :
             {&desc.vertexShader, &desc.geometryShader, &desc.hullShader, &desc.domainShader})
            shader->digest.high += m_pipelines;

        // Has to be set before the pipeline is made, because that is when the shaders are
        // converted. The editor holds a copy of reflections, as it stays set after this call.
        reference::SetReflectionEditor([reflections](IRShaderReflection& reflection) {
            // Only two vertex fields are replaced and the rest of the converter's report is kept;
            // the other stages are replaced whole.
            if (auto* vertex = std::get_if<IRVertexInfo>(&reflection.stageInfo)) {
                vertex->outputSize = reflections.vertex.outputSize;
                vertex->passthroughMeshThreads = reflections.vertex.passthroughMeshThreads;
            } else if (reflection.Get<IRGeometryInfo>()) {
                reflection.stageInfo = reflections.geometry;
            } else if (reflection.Get<IRHullInfo>()) {
                reflection.stageInfo = reflections.hull;
            } else if (reflection.Get<IRDomainInfo>()) {
                reflection.stageInfo = reflections.domain;
            }
        });
        return std::make_unique<VLMGraphicsPipelineState>(Device(), desc);
    }

    // Primitives and vertices of an object threadgroup, its threads, and those of a mesh threadgroup.
    std::array<uint32_t, 4> DrawSizes(const VLMGraphicsPipelineState& pipeline, ZRLPrimitiveType type) {
        const auto uniforms = CreateUniformsForGeometryPipeline(Device(), IndexBufferFormat::None, pipeline, type, 0);
        std::array<uint32_t, 4> sizes{uniforms.primitivesPerObjectThreadgroup, uniforms.verticesPerObjectThreadgroup};
        CalculateThreadgroupSizeForTessellationAndGeometry(Device(), pipeline, type, uniforms, sizes[2], sizes[3]);
        return sizes;
    }

private:
    uint64_t m_pipelines = 0;
};

// Three domain threads make one triangle a threadgroup, so that the patches share 1024 vertices.
TEST_F(Emulation, PatchesAreLimitedByTheirVertices) {
    using enum IRTessellatorDomain;
    // For a triangle patch at factor 4 the row expects 36 vertices, so 1024 / 36 = 28 patches with
    // the rest dropped. The last two rows ask for too much and settle at a quarter, 64 at 16 and
    // 60 at 15, so the limit is not one fixed factor.
    const struct {
        IRTessellatorDomain domain;
        float asked, settled;
        uint32_t verticesPerPatch;
    } cases[] = {
        {Triangle, 1, 1, 3},  {Triangle, 2, 2, 15}, {Triangle, 3, 3, 24},    {Triangle, 4, 4, 36},
        {Triangle, 5, 5, 55}, {Triangle, 6, 6, 73}, {Quad, 1, 1, 4},         {Quad, 3, 3, 32},
        {Quad, 6, 6, 102},    {Isoline, 7, 7, 56},  {Triangle, 64, 16, 438}, {Quad, 60, 15, 518},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(&expected - cases);
        Reflections reflections;
        // With no vertex output to store, threadgroup memory does not cut the number of patches.
        // The largest number expected, 1024 / 3 = 341, also lies below the 1000 that the hull
        // allows.
        reflections.vertex.outputSize = 0;
        reflections.hull.domain = expected.domain;
        reflections.hull.maxTessellationFactor = expected.asked;
        // Copied, because the pipeline that Make returns dies at the end of this statement.
        const auto sizing = Make(TessellationDesc(), reflections)->Static().tessellationSizing;
        EXPECT_EQ(sizing.factor, expected.settled);
        EXPECT_EQ(sizing.patchesPerObjectThreadgroup, 1024 / expected.verticesPerPatch);
    }
}

TEST_F(Emulation, TessellatedDrawTakesThePatchesThatFit) {
    // A patch needs 3 control points of 16 bytes and 52 bytes of its own, 100 together. With 3
    // patches the payload is 16 + 3 * 4 = 28 bytes, and the draw takes 3 * 3 = 9 vertices and 3 *
    // 5 = 15 object threads.
    Reflections reflections;
    reflections.vertex.outputSize = 16;
    reflections.hull.dataSizePerPatch = 52;
    reflections.hull.maxPatchesPerObjectThreadgroup = 3;
    reflections.hull.threadsPerPatch = 5;
    reflections.domain.meshThreads = 32;
    auto pipeline = Make(TessellationDesc(), reflections);
    EXPECT_EQ(pipeline->Static().tessellationSizing.objectThreadgroupMemoryLength, 432u);
    EXPECT_EQ(pipeline->Static().payloadMemoryLength, 28u);
    EXPECT_THAT(DrawSizes(*pipeline, ZRLPrimitiveType::Triangle), testing::ElementsAre(3, 9, 15, 32));

    // The last argument is 0x0040'0030'0020'0010. Its four 16-bit parts come out at the end of the
    // uniforms, the lowest first. bit_cast compiles only while the uniforms are 24 bytes, the size
    // of the 12 values.
    const auto uniforms = CreateUniformsForGeometryPipeline(Device(), IndexBufferFormat::UInt32, *pipeline,
                                                            ZRLPrimitiveType::Triangle, 0x4'0003'0002'0001 * 0x10);
    EXPECT_THAT((std::bit_cast<std::array<uint16_t, 12>>(uniforms)),
                testing::ElementsAre(2, 0x0503, 32, 9, 30, 1, 3, 3, 0x10, 0x20, 0x30, 0x40));

    // With up to 1000 patches allowed, memory decides: 15232 / 100 gives 152.
    reflections.hull.maxPatchesPerObjectThreadgroup = 1000;
    EXPECT_EQ(DrawSizes(*Make(TessellationDesc(), reflections), ZRLPrimitiveType::Triangle)[0], 15232u / 100);
    // At 32 threads a patch the 1024 threads run out first, after 32 patches and well before the
    // 152 that memory holds.
    reflections.hull.threadsPerPatch = 32;
    EXPECT_EQ(DrawSizes(*Make(TessellationDesc(), reflections), ZRLPrimitiveType::Triangle)[0], 1024u / 32);
}

TEST_F(Emulation, GeometryAndStreamOutputDrawsFillPayloadOrThreads) {
    reference::SetProfile({.gpuFamily = 1008}); // 256 threads to an object threadgroup
    using enum ZRLPrimitiveType;
    Desc stripCut = GeometryDesc();
    stripCut.ibStripCutValue = VLMStripCutValue::Max16Bit;
    const Desc streamOut = WithStreamOut(TriangleDesc());
    // Sizes are primitives, vertices, object threads and mesh threads. A list needs as many object
    // threads as vertices, 84 * 3 = 252 for triangles, while a strip has to read on past its
    // share: 251 + 1 for lines, 254 + 2 for triangles. With 0 bytes a vertex the 256 threads are
    // the limit, so adjacency stops at 42 * 6 = 252, since 43 would need 258. An unknown primitive
    // type gets 0 for all but the mesh threads.
    const struct {
        Desc desc;
        uint32_t vertexSize;
        ZRLPrimitiveType type;
        std::array<uint32_t, 4> sizes;
    } cases[] = {
        {GeometryDesc(), 64, LineStrip, {251, 251, 252, 32}},
        {GeometryDesc(), 64, Triangle, {84, 252, 252, 32}},
        {stripCut, 64, Triangle, {81, 243, 243, 32}},
        {GeometryDesc(), 16, TriangleStrip, {254, 254, 256, 32}},
        {GeometryDesc(), 0, TriangleAdjacency, {42, 252, 252, 32}},
        {GeometryDesc(), 64, ZRLPrimitiveType(9), {0, 0, 0, 32}},
        {streamOut, 128, Triangle, {39, 117, 117, 32}},
        {streamOut, 0, Point, {256, 256, 256, 32}},
        {streamOut, 16, TriangleStrip, {84, 252, 254, 32}},
    };
    for (const auto& expected : cases) {
        Reflections reflections;
        reflections.vertex.outputSize = expected.vertexSize;
        EXPECT_EQ(DrawSizes(*Make(expected.desc, reflections), expected.type), expected.sizes) << &expected - cases;
    }
}

TEST_F(Emulation, EveryKindOfMeshPipelineDrawsWithItsSizes) {
    // One cyan triangle over the whole target.
    const float vertices[][8] = {{-1, 1, 0, 1, 0, 1, 1, 1}, {3, 1, 0, 1, 0, 1, 1, 1}, {-1, -3, 0, 1, 0, 1, 1, 1}};
    const Ref<ZRLBuffer> buffer = GPU().newBufferWithBytes(vertices, sizeof vertices, {});
    const VertexBufferEntry vertexBuffer{buffer->gpuAddress(), sizeof vertices, sizeof vertices[0]};
    const ZRLDrawPrimitivesIndirectArguments draw{.vertexCount = 3, .instanceCount = 1};

    // Joins both kinds in one pipeline: the geometry shader hands the position of each tessellated
    // corner on unchanged.
    Desc tessellationAndGeometry = TessellationDesc();
    tessellationAndGeometry.geometryShader =
        BytecodeOf(hlsl::GeometryShader("copyGS", {.maxVertexCount = 3},
                                        [](hlsl::InArray<hlsl::float4, "SV_Position"> in,
                                           hlsl::Out<hlsl::float4, "SV_Position"> out, hlsl::TriangleStream stream) {
                                            for (uint32_t vertex = 0; vertex < 3; ++vertex) {
                                                out = in[vertex];
                                                stream.Append();
                                            }
                                        }));
    const Desc descs[] = {GeometryDesc(), TessellationDesc(), tessellationAndGeometry, WithStreamOut(TriangleDesc()),
                          WithStreamOut(GeometryDesc())};
    for (const Desc& desc : descs) {
        SCOPED_TRACE(&desc - descs);
        VLMGraphicsPipelineState pipeline(Device(), desc);
        ASSERT_FALSE(pipeline.IsNoOp());
        constexpr auto kType = ZRLPrimitiveType::Triangle;
        const auto uniforms = CreateUniformsForGeometryPipeline(Device(), IndexBufferFormat::None, pipeline, kType, 0);
        const auto sizes = DrawSizes(pipeline, kType);

        ZRLRenderPassDescriptor pass;
        pass.colorAttachments[0].loadAction = ZRLLoadAction::Clear;
        pass.colorAttachments[0].texture = GPU().newTextureWithDescriptor({.usage = ZRLTextureUsage::RenderTarget});
        Run([&](ZRLCommandBuffer& commands) {
            const auto encoder = commands.renderCommandEncoderWithDescriptor(pass);
            encoder->setRenderPipelineState(pipeline.GetZirelPipelineState({1, desc.rtvFormats}));
            // The shaders reach this buffer only by the address in vertexBuffer, so the encoder
            // has to be told of it separately.
            encoder->useResource(buffer.Get(), ZRLResourceUsage::Read, ZRLStage::Object);
            // Object and mesh stages have separate bindings, so everything is bound for both.
            for (ZRLStage stage : {ZRLStage::Object, ZRLStage::Mesh}) {
                const auto bind = [&](uint32_t index, const auto& value) {
                    encoder->setBytes(stage, &value, sizeof value, index);
                };
                bind(binding::kDrawArguments, draw);
                bind(binding::kDrawUniforms, uniforms);
                bind(binding::kVertexBuffers, vertexBuffer);
                bind(binding::kStreamOutputTargets, StreamOutputTargets{});
                bind(binding::kStreamOutputCounters, StreamOutputCounters{});
                encoder->setBuffer(stage, Device()->GetTessellationLookupTables(), 0, binding::kTessellatorTables);
            }
            // A pipeline without tessellation may have no length of its own, so at least 16 bytes
            // are asked for.
            encoder->setObjectThreadgroupMemoryLength(
                std::max(pipeline.Static().tessellationSizing.objectThreadgroupMemoryLength, 16u), 0);
            encoder->drawMeshThreadgroups({1, 1, 1}, {sizes[2], 1, 1}, {sizes[3], 1, 1});
            encoder->endEncoding();
        });
        EXPECT_THAT(reference::ReadTexture(*pass.colorAttachments[0].texture),
                    testing::ElementsAre(std::byte(255), std::byte(0), std::byte(0), std::byte(255)));
    }
}

TEST_F(Emulation, SizesOfZeroMakeANoOp) {
    // Each row spoils the numbers of a description that works. A patch of 20000 bytes is more than
    // the 15232 that all patches share, so not even one fits. Dividing INFINITY by a finite number
    // never makes it finite, so settling on a smaller factor has to end in some other way.
    const std::pair<Desc, void (*)(Reflections&)> cases[] = {
        {GeometryDesc(), [](Reflections& r) { r.geometry.meshThreads = 0; }},
        {GeometryDesc(), [](Reflections& r) { r.geometry.instanceCount = 0; }},
        {GeometryDesc(), [](Reflections& r) { r.vertex.outputSize = 20000; }},
        {WithStreamOut(TriangleDesc()), [](Reflections& r) { r.vertex.passthroughMeshThreads = 0; }},
        {TessellationDesc(), [](Reflections& r) { r.hull.threadsPerPatch = 0; }},
        {TessellationDesc(), [](Reflections& r) { r.hull.inputControlPoints = 0; }},
        {TessellationDesc(), [](Reflections& r) { r.hull.dataSizePerPatch = 20000; }},
        {TessellationDesc(), [](Reflections& r) { r.domain.meshThreads = 0; }},
        {TessellationDesc(), [](Reflections& r) { r.domain.meshThreads = 2, r.hull.maxTessellationFactor = INFINITY; }},
    };
    for (const auto& unsound : cases) {
        Reflections reflections;
        // The untouched numbers come first, to show that the description alone is no reason for a
        // no-op.
        EXPECT_FALSE(Make(unsound.first, reflections)->IsNoOp()) << &unsound - cases;
        unsound.second(reflections);
        EXPECT_TRUE(Make(unsound.first, reflections)->IsNoOp()) << &unsound - cases;
    }
}

} // namespace
