#include "pipeline_fixture.h"
#include "shaders/pipeline_cache_key.h"
#include "shaders/pipeline_creation.h"

#include <thread>

namespace {

using namespace hlsl;
using testing::ElementsAre;
using Desc = VLMGraphicsPipelineStateDesc;
using Graphics = VLMGraphicsPipelineState;
constexpr auto kD3D11 = VLMDevice::API::D3D11;

uint64_t PipelinesMade() {
    return reference::CountGpuObjects().pipelinesMade;
}

VLMAttachmentState Targets(std::vector<DXGI_FORMAT> formats, DXGI_FORMAT depth = DXGI_FORMAT_UNKNOWN) {
    VLMAttachmentState state{
        .renderTargetCount = uint32_t(formats.size()), .depthStencilFormat = depth, .sampleCount = 1};
    std::ranges::copy(formats, state.renderTargetFormats.begin());
    return state;
}

struct PipelineState : PipelineFixture {
    ZRLRasterPipelineDescriptor Described(const Desc& desc, const VLMAttachmentState& targets) {
        Graphics pipeline(Device(), desc);
        const ZRLRenderPipelineState* variant = pipeline.GetZirelPipelineState(targets);
        EXPECT_TRUE(variant);
        return variant ? reference::DescriptorOf(*variant) : ZRLRasterPipelineDescriptor();
    }
};

// The expected values were worked out apart from this code. Files of earlier runs hold such values.
TEST(PipelineDesc, StoredHashesStayAsTheyAre) {
    Desc desc = TriangleDesc();
    desc.rootSignature.id = 3;
    desc.vertexShader = {"", 100, {1, 2}};
    desc.pixelShader = {"", 200, {3, 4}};
    desc.rtvFormats[5] = DXGI_FORMAT_R32_FLOAT;
    AddInput(desc, "POSITION");
    EXPECT_EQ(ComputeHash(desc), 0xCD64CE7E9EFDFDD6u);
    EXPECT_EQ(ComputeHash(WithStreamOut(desc)), ComputeHash(desc));

    const VLMComputePipelineStateDesc compute{{nullptr, 3}, {"", 100, {1, 2}}};
    EXPECT_EQ(ComputeHash(compute), 0x3370BF2FCD92EF8Fu);
    EXPECT_EQ(PipelineCacheKey::Create(compute).Hash(), ((0x180ull << 32 | 100) * 28) ^ 1);
    EXPECT_EQ(PipelineCacheKey::Create({{nullptr, 3}, {}}).Hash(), ((0x100ull << 32) * 12) ^ 3);

    const PipelineCacheKey key = PipelineCacheKey::Create(desc, true);
    EXPECT_EQ(key.Parts().ToBits(), 0x1B11);
    EXPECT_EQ(key.Bytes().size(), 8u + 16 + 23 + 4 + 8 + 1 + 1);
    EXPECT_EQ(key.RootSignatureID(), 3u);
}

TEST(PipelineDesc, OnlyWholeVertexAndMeshPipelinesAreValid) {
    const auto with = [](Desc desc, VLMShaderBytecode Desc::* stage, bool present) {
        desc.*stage = present ? BytecodeOf(shaders::kRedPS) : VLMShaderBytecode();
        return VLMGraphicsPipelineDescIsValid(desc);
    };
    EXPECT_TRUE(with(TessellationDesc(), &Desc::geometryShader, true));
    EXPECT_TRUE(with(MeshDesc(), &Desc::amplificationShader, false));
    EXPECT_FALSE(with(TriangleDesc(), &Desc::vertexShader, false));
    EXPECT_FALSE(with(TessellationDesc(), &Desc::domainShader, false));
    EXPECT_FALSE(with(MeshDesc(), &Desc::geometryShader, true));
}

TEST_F(PipelineState, RootSignatureStillBindsAfterADirect3D11Device) {
    Device(kD3D11)->GetCompiler().IgnoreRootSignatures();
    const FillRootSignature rootSignature(Compiler(), 6);
    VLMComputePipelineState fill(Device(), {rootSignature, BytecodeOf(shaders::kFillCS)});
    EXPECT_THAT(Dispatch(fill, rootSignature, 7), ElementsAre(7, 8, 9, 10));
}

TEST_F(PipelineState, ComputeStateTellsWhatItsShaderUses) {
    const Shader shader =
        ComputeShader("slots", {8, 4, 1},
                      [](ConstantBuffer<uint, 13>, Buffer<uint, 1>, Buffer<uint, 64>, RWTexture2D<float4, 63>,
                         SamplerState<15>, DetectedAs<IRComputeShaderKind::PersistentThreads>) {});
    VLMComputePipelineState pipeline(Device(kD3D11), {{}, BytecodeOf(shader)});
    const auto& slots = pipeline.GetBindingSlots();
    EXPECT_EQ(slots.constantBuffers, 1u << 13);
    EXPECT_THAT(slots.shaderResources, ElementsAre(2, 1));
    EXPECT_EQ(slots.unorderedAccessViews, 1ull << 63);
    EXPECT_EQ(slots.samplers, 1u << 15);
    EXPECT_EQ(pipeline.ThreadgroupSize(), (ZRLSize{8, 4, 1}));
    EXPECT_EQ(pipeline.DetectedKind(), IRComputeShaderKind::PersistentThreads);
    EXPECT_TRUE(pipeline.ResourceUsage().Has(IRResourceUsage::TextureWrite));

    EXPECT_EQ(pipeline.ID(), 0u);
    EXPECT_EQ(Graphics(Device(), TriangleDesc()).ID(), 1u);
}

TEST_F(PipelineState, ComputeFailuresMakeANoOp) {
    Graphics(Device(), Desc{.sampleCount = 1}); // its key is that of a compute pipeline without a shader
    VLMComputePipelineState shaderless(Device(), {});
    EXPECT_TRUE(shaderless.IsNoOp());
    EXPECT_FALSE(shaderless.GetReflection());
    EXPECT_TRUE(shaderless.CompilePipeline(true));

    VLMComputePipelineState pipeline(Device(), {{}, BytecodeOf(shaders::kEmptyCS)});
    EXPECT_FALSE(pipeline.IsNoOp());
    reference::FailNextPipelines(1, "Out of registers");
    EXPECT_FALSE(pipeline.CompilePipeline(true));
    EXPECT_FALSE(pipeline.CompilePipeline(true));
    EXPECT_TRUE(pipeline.CompilePipeline(false));
    EXPECT_TRUE(pipeline.IsNoOp());
    EXPECT_EQ(log.Count("Failed to create compute pipeline state: Out of registers"), 1u);
}

TEST_F(PipelineState, ArchiveMissIsTriedOnceMore) {
    VLMDevice* device = Device();
    for (uint32_t misses : {1, 2}) {
        reference::FailNextPipelines(misses, "Failed to find it in the archive");
        EXPECT_EQ(VLMComputePipelineState(device, {{}, BytecodeOf(shaders::kEmptyCS)}).IsNoOp(), misses == 2);
    }
}

TEST_F(PipelineState, QueuedPipelinesMayBeDestroyedAtOnce) {
    VLMDevice* device = Device(kD3D11);
    const uint64_t before = PipelinesMade();
    for (int round = 0; round < 200; ++round) {
        std::make_unique<VLMComputePipelineState>(device, VLMComputePipelineStateDesc{{}, BytecodeOf(shaders::kFillCS)})
            .reset();
        std::make_unique<Graphics>(device, TriangleDesc()).reset();
    }
    EXPECT_EQ(PipelinesMade() - before, 400u);
}

TEST_F(PipelineState, EachSetOfAttachmentsGetsOneVariant) {
    std::vector<VLMAttachmentState> sets;
    for (DXGI_FORMAT color : {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_B8G8R8A8_UNORM})
        for (DXGI_FORMAT depth : {DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_D32_FLOAT_S8X24_UINT})
            for (bool indirect : {false, true})
                sets.emplace_back(Targets({color}, depth)).indirectCommandBuffers = indirect;

    VLMDevice* device = Device(kD3D11);
    const uint64_t before = PipelinesMade();
    Graphics pipeline(device, TriangleDesc());
    std::array<std::vector<ZRLRenderPipelineState*>, 8> seen;
    std::vector<std::jthread> threads;
    for (auto& variants : seen) {
        threads.emplace_back([&] {
            for (const VLMAttachmentState& set : sets)
                variants.push_back(pipeline.GetZirelPipelineState(set));
        });
    }
    threads.clear();

    EXPECT_EQ(PipelinesMade() - before, 12u);
    EXPECT_THAT(seen, testing::Each(seen[0]));
    const ZRLRasterPipelineDescriptor& last = reference::DescriptorOf(*seen[0].back());
    EXPECT_EQ(last.colorAttachments[0].pixelFormat, ZRLPixelFormat::BGRA8Unorm);
    EXPECT_EQ(last.stencilAttachmentPixelFormat, ZRLPixelFormat::Depth32Float_Stencil8);
    EXPECT_TRUE(last.supportIndirectCommandBuffers);
}

// The platform may refuse a pipeline without saying why; that makes a no-op all the same.
TEST_F(PipelineState, OneFailedVariantMakesANoOp) {
    for (const std::string error : {"Refused", ""}) {
        SCOPED_TRACE(error);
        Graphics pipeline(Device(), TriangleDesc());
        reference::FailNextPipelines(1, error);
        EXPECT_FALSE(pipeline.GetZirelPipelineState(Targets({DXGI_FORMAT_R16_FLOAT})));
        EXPECT_TRUE(pipeline.IsNoOp());
        EXPECT_FALSE(pipeline.GetZirelPipelineState(Targets({DXGI_FORMAT_R8G8B8A8_UNORM})));
        EXPECT_TRUE(log.Contains("Failed to create pipeline state: " + error +
                                 ", vs=stock.fullScreenVS,fs=stock.redPS,"
                                 "gs=,hs=,ds=, marking PSO(" +
                                 std::to_string(pipeline.ID()) + ") as no-op"));

        VLMComputePipelineState compute(Device(), {{}, BytecodeOf(shaders::kEmptyCS)});
        reference::FailNextPipelines(1, error);
        EXPECT_FALSE(compute.CompilePipeline(true));
        EXPECT_TRUE(compute.IsNoOp());
    }
}

TEST_F(PipelineState, StreamOutputDoesWithoutAFragmentFunctionThatFails) {
    VLMDevice* device = Device();
    reference::FailNextPipelines(1);
    EXPECT_FALSE(Graphics(device, WithStreamOut(TriangleDesc())).IsNoOp());
    EXPECT_TRUE(log.Contains("Failed to create PSO with streamout - recompiling with fragment shader disabled"));
}

TEST_F(PipelineState, ReadOnlyDepthVariantTestsButDoesNotWrite) {
    Desc desc = TriangleDesc();
    desc.numRenderTargets = 0;
    desc.pixelShader = {};
    desc.dsvFormat = DXGI_FORMAT_D32_FLOAT;
    desc.depthStencil = {
        .depthEnable = true, .depthWriteMask = VLMDepthWriteMask::All, .depthFunc = VLMComparisonFunc::Less};
    Graphics pipeline(Device(), desc);

    const auto depthAfterDraw = [&](Flags<VLMDepthStencilViewFlag> flags) {
        VLMAttachmentState targets = Targets({}, desc.dsvFormat);
        targets.depthStencilFlags = flags;
        ZRLRenderPassDescriptor pass;
        pass.depthAttachment.loadAction = ZRLLoadAction::Clear;
        pass.depthAttachment.texture = GPU().newTextureWithDescriptor(
            {.pixelFormat = ZRLPixelFormat::Depth32Float, .usage = ZRLTextureUsage::RenderTarget});
        Run([&](ZRLCommandBuffer& commands) {
            const auto encoder = commands.renderCommandEncoderWithDescriptor(pass);
            encoder->setRenderPipelineState(pipeline.GetZirelPipelineState(targets));
            encoder->setDepthStencilState(pipeline.GetZirelDepthStencilState(targets));
            encoder->drawPrimitives(ZRLPrimitiveType::Triangle, 0, 3, 1);
            encoder->endEncoding();
        });
        float depth;
        std::memcpy(&depth, reference::ReadTexture(*pass.depthAttachment.texture).data(), sizeof depth);
        return depth;
    };
    EXPECT_EQ(depthAfterDraw({}), 0.0f);
    EXPECT_EQ(depthAfterDraw(VLMDepthStencilViewFlag::ReadOnlyStencil), 0.0f);
    EXPECT_EQ(depthAfterDraw(VLMDepthStencilViewFlag::ReadOnlyDepth), 1.0f);
}

TEST_F(PipelineState, StencilStateAppliesWhereThereIsAStencilToWrite) {
    Desc desc = TriangleDesc();
    desc.depthStencil = {
        .depthEnable = true,
        .depthFunc = VLMComparisonFunc::Greater,
        .stencilEnable = true,
        .stencilReadMask = 0x0F,
        .stencilWriteMask = 0xF0,
        .backFace = {VLMStencilOp::Zero, VLMStencilOp::Invert, VLMStencilOp::Replace, VLMComparisonFunc::Equal},
    };
    const Graphics pipeline(Device(), desc);
    const auto state = [&](DXGI_FORMAT format, Flags<VLMDepthStencilViewFlag> flags = {}) {
        return reference::DescriptorOf(
            *pipeline.DepthStencilVariant(Graphics::DepthStencilVariantIndex(format, flags)));
    };

    const ZRLStencilDescriptor back = state(DXGI_FORMAT_D24_UNORM_S8_UINT).backFaceStencil;
    EXPECT_EQ(std::tuple(back.stencilFailureOperation, back.depthFailureOperation, back.depthStencilPassOperation),
              std::tuple(ZRLStencilOperation::Zero, ZRLStencilOperation::Invert, ZRLStencilOperation::Replace));
    EXPECT_EQ(std::tuple(back.stencilCompareFunction, back.readMask, back.writeMask),
              std::tuple(ZRLCompareFunction::Equal, 0x0Fu, 0xF0u));
    EXPECT_EQ(state(DXGI_FORMAT_D24_UNORM_S8_UINT, VLMDepthStencilViewFlag::ReadOnlyStencil).backFaceStencil.writeMask,
              0u);
    EXPECT_EQ(state(DXGI_FORMAT_D16_UNORM).backFaceStencil.stencilCompareFunction, ZRLCompareFunction::Always);
    EXPECT_EQ(state(DXGI_FORMAT_D16_UNORM).depthCompareFunction, ZRLCompareFunction::Greater);
    EXPECT_EQ(state(DXGI_FORMAT_UNKNOWN).depthCompareFunction, ZRLCompareFunction::Always);
}

TEST_F(PipelineState, BlendRecordsBecomeAttachments) {
    Desc desc = TriangleDesc();
    desc.numRenderTargets = 3;
    desc.rtvFormats = {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R32_UINT, DXGI_FORMAT_R9G9B9E5_SHAREDEXP};
    desc.blend.renderTargets[0] = {true,
                                   false,
                                   VLMBlend::BlendFactor,
                                   VLMBlend::InvSrcAlpha,
                                   VLMBlendOperation::RevSubtract,
                                   VLMBlend::BlendFactor,
                                   VLMBlend::One,
                                   VLMBlendOperation::Max,
                                   {},
                                   D3D12_COLOR_WRITE_ENABLE_RED};
    const VLMAttachmentState targets =
        Targets({desc.rtvFormats[0], desc.rtvFormats[1], desc.rtvFormats[2], DXGI_FORMAT_R16_FLOAT});

    auto attachments = Described(desc, targets).colorAttachments;
    const auto& first = attachments[0];
    EXPECT_EQ(std::tuple(first.sourceRGBBlendFactor, first.destinationRGBBlendFactor, first.sourceAlphaBlendFactor),
              std::tuple(ZRLBlendFactor::BlendColor, ZRLBlendFactor::OneMinusSourceAlpha, ZRLBlendFactor::BlendAlpha));
    EXPECT_EQ(std::tuple(first.rgbBlendOperation, first.alphaBlendOperation),
              std::tuple(ZRLBlendOperation::ReverseSubtract, ZRLBlendOperation::Max));
    const auto summary = [&](int index) {
        return std::pair(attachments[index].blendingEnabled, int(attachments[index].writeMask.ToBits()));
    };
    EXPECT_EQ(summary(0), std::pair(true, 8));
    EXPECT_EQ(summary(1), std::pair(false, 8)) << "integers do not blend";
    EXPECT_EQ(summary(2), std::pair(true, 15)) << "a shared exponent is written whole";
    EXPECT_EQ(summary(3), std::pair(false, 0)) << "the pipeline has no such target";

    desc.blend.independentBlend = true;
    desc.blend.renderTargets[2].writeMask = D3D12_COLOR_WRITE_ENABLE_ALPHA;
    attachments = Described(desc, targets).colorAttachments;
    EXPECT_EQ(summary(2), std::pair(false, 0));

    desc.blend.renderTargets[0].destBlend = VLMBlend::InvSrc1Color;
    EXPECT_EQ(Described(desc, targets).colorAttachments[1].pixelFormat, ZRLPixelFormat::Invalid);

    desc.blend = {.renderTargets = {{{.logicOpEnable = true, .logicOp = VLMLogicOperation::Xor}}}};
    const ZRLRasterPipelineDescriptor logical = Described(desc, targets);
    EXPECT_TRUE(logical.logicOperationEnabled);
    EXPECT_EQ(logical.logicOperation, ZRLLogicOperation::Xor);
}

TEST_F(PipelineState, VertexLayoutCountsOnlyWhatTheShaderReads) {
    const Shader shader =
        VertexShader("layoutVS", [](In<float4, "POSITION"> a, In<float4, "TEXCOORD12"> b) { return a + b; });
    constexpr uint32_t kAppend = VLMInputElementDesc::kAppendAligned;
    Desc desc = TriangleDesc(shader);
    AddInput(desc, "NORMAL", {0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 4});
    AddInput(desc, "position", {0, DXGI_FORMAT_R32G32_FLOAT, 0, kAppend});
    AddInput(desc, "TexCoord", {12, DXGI_FORMAT_R8G8B8A8_UNORM, 3, 0, 5, VLMInputClass::PerInstance});
    while (desc.inputLayout.elementCount < 32)
        AddInput(desc, "UNUSED", {uint32_t(desc.inputLayout.elementCount), DXGI_FORMAT_R32_FLOAT, 31, kAppend});

    const Graphics pipeline(Device(), desc);
    ASSERT_FALSE(pipeline.IsNoOp());
    const auto& state = pipeline.Static();
    EXPECT_EQ(std::tuple(state.vertexAttributeCount, state.vertexBufferCount, state.vertexBufferMask),
              std::tuple(2, 4, 9));
    EXPECT_EQ(state.vertexAttributes[0].offset, 16u);
    EXPECT_EQ(state.vertexBuffers[0].stride, 24u);
    EXPECT_EQ(state.vertexBuffers[3].stepRate, 5u);
}

TEST_F(PipelineState, UnusableDescriptionsMakeANoOpAndSayWhy) {
    static const Shader fourPointDS =
        DomainShader("fourPointDS", 4, [](InArray<float4, "POSITION"> p) { return p[0]; });
    static const Shader lineGS = GeometryShader("lineGS", {.input = Primitive::Line}, [](TriangleStream) {});
    const struct {
        Desc desc;
        void (*change)(Desc&);
        const char* message; // of the pipeline's ID
    } cases[] = {
        {TriangleDesc(), [](Desc& d) { d.blend.renderTargets[0] = {.blendEnable = true, .logicOpEnable = true}; },
         "Logic OP and Blending are enabled at the same time, marking PSO(%llu) as no-op"},
        {TessellationDesc(), [](Desc& d) { d.domainShader = BytecodeOf(fourPointDS); },
         "Hull shader and domain shader control point counts don't match, marking PSO(%llu) as no-op"},
        {TessellationDesc(), [](Desc& d) { d.geometryShader = BytecodeOf(lineGS); },
         "Tessellator output primitive doesn't match geometry shader input primitive, marking PSO(%llu) as no-nop"},
        {TessellationDesc(),
         [](Desc& d) { d.domainShader = BytecodeOf(fourPointDS), d.geometryShader = BytecodeOf(shaders::kInvertGS); },
         "Hull shader outputs and domain shader control point counts don't match, marking PSO(%llu) as no-op"},
        {TriangleDesc(), [](Desc& d) { d.sampleCount = 3; },
         "Unsupported: Render PSO using 3 MSAA samples not supported, marking PSO(%llu) as no-op"},
        {TriangleDesc(), [](Desc& d) { d.vertexShader = d.pixelShader; },
         "[CompileGraphicsPipelineStages:961][ERROR] Failed to compile vertex function"},
        {WithStreamOut(MeshDesc()), [](Desc&) {},
         "[CompileGraphicsPipelineStages:984][ERROR] Failed to compile stream out function"},
        {TriangleDesc(), [](Desc& d) { d.inputLayout.elementCount = 1000; },
         "Failed to compile a pipeline, marking PSO(%llu) as no-op"},
        {TriangleDesc(), [](Desc& d) { AddInput(d, "POSITION", {0, DXGI_FORMAT_R32_FLOAT, 32}); },
         "Failed to compile a pipeline, marking PSO(%llu) as no-op"},
        {WithStreamOut(TriangleDesc()), [](Desc& d) { d.streamOut.strideCount = 5; },
         "Failed to compile a pipeline, marking PSO(%llu) as no-op"},
    };
    for (auto [desc, change, message] : cases) {
        change(desc);
        Graphics pipeline(Device(), desc);
        std::string expected = message;
        if (const size_t id = expected.find("%llu"); id != expected.npos)
            expected.replace(id, 4, std::to_string(pipeline.ID()));

        SCOPED_TRACE(expected);
        EXPECT_TRUE(log.Contains(expected));
        EXPECT_TRUE(pipeline.IsNoOp());
        EXPECT_FALSE(pipeline.GetRenderPipelineState({}));
    }
}

TEST_F(PipelineState, StagesDecideTheKindOfGPUPipeline) {
    const Shader passThroughGS =
        GeometryShader("passThroughGS", {.maxVertexCount = 3, .passthrough = true}, [](TriangleStream) {});
    Desc passThrough = TriangleDesc(), streamOnly = WithStreamOut(TriangleDesc());
    passThrough.geometryShader = BytecodeOf(passThroughGS);
    streamOnly.streamOut.rasterizedStream = VLMStreamOutDesc::kNoRasterizedStream;
    const struct {
        Desc desc;
        uint32_t stageMask;
        bool emulated, rasterized;
    } cases[] = {
        {TriangleDesc(), 0x11, false, true},    {TriangleDesc(VertexShader("silentVS", [] {})), 0x11, false, false},
        {passThrough, 0x19, false, true},       {GeometryDesc(), 0x19, true, true},
        {TessellationDesc(), 0x17, true, true}, {streamOnly, 0x11, true, false},
        {MeshDesc(), 0xD0, true, true},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(&expected - cases);
        const Graphics pipeline(Device(), expected.desc);
        EXPECT_FALSE(pipeline.IsNoOp());
        EXPECT_EQ(pipeline.StageMask(), expected.stageMask);
        EXPECT_EQ(pipeline.IsEmulationMode(), expected.emulated);
        EXPECT_EQ(pipeline.Static().rasterizationEnabled, expected.rasterized);
    }
}

} // namespace
