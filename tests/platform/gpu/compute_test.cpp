/*
 * Runs C++ lambdas as compute kernels on the test device and compares what they leave in buffers
 * or captured variables with hand-computed values. Kernels reach memory through ShaderContext,
 * while the tests encode passes, let them run and then read the results. The cases cover barriers,
 * when bindings and indirect arguments are read, commands written by a kernel, library loading and
 * linking, and texture sampling.
 */
#include "gpu_test.h"

namespace {

using Kernels = GpuTest;

// Threads run against the same address, so the addition has to be atomic for the expected totals
// to hold.
void Increment(ShaderContext& gpu, ZRLGPUAddress address, uint32_t amount = 1) {
    gpu.Atomic(address, 4, [=](uint64_t old) { return old + amount; });
}

TEST_F(Kernels, ThreadsOfAGroupShareMemoryAcrossBarriers) {
    const KernelFunction sumOfGroup = [](ShaderContext& gpu, const ThreadInput& thread) {
        auto* shared = reinterpret_cast<uint32_t*>(gpu.ThreadgroupMemory(0).data());
        const uint32_t self = thread.indexInThreadgroup;
        shared[self] = thread.positionInGrid[0];
        // Halves the live slots each round: with stride 32, threads 0 to 31 add slots 32 to 63,
        // and after stride 1 slot 0 holds the sum. The barrier comes first in the loop so that the
        // slots about to be read are finished. Within a round, written slots lie below stride and
        // read slots at or above it, so they don't overlap.
        for (uint32_t stride = 32; stride != 0; stride /= 2) {
            gpu.ThreadgroupBarrier();
            if (self < stride)
                shared[self] += shared[self + stride];
        }
        if (self == 0)
            gpu.Store(gpu.Buffer(0).address + 4 * thread.threadgroupPosition[0], shared[0]);
    };
    // The 256 bytes are one uint32_t for each of the 64 threads.
    const auto pipeline = device->newComputePipelineStateWithFunction(
        NewFunction({.body = sumOfGroup, .usesThreadgroupBarriers = true, .threadgroupMemoryLength = 256}).Get());
    const Ref<ZRLBuffer> sums = NewBuffer(12);
    Compute([&](auto& pass) {
        pass.setComputePipelineState(pipeline.Get());
        pass.setBuffer(sums.Get(), 0, 0);
        pass.dispatchThreads({130, 1, 1}, {64, 1, 1});
    });
    // 130 threads make groups of 64, 64 and 2. In the last, thread 0 still adds slots nobody
    // wrote, such as 32, so 128 + 129 requires them to read as zero.
    EXPECT_THAT(Words(sums), ElementsAre(2016, 2016 + 64 * 64, 128 + 129));
}

TEST_F(Kernels, EachDispatchSeesItsOwnBindingsAndReadsItsArgumentsWhenItRuns) {
    const auto add = NewKernel([](ShaderContext& gpu, const ThreadInput&) {
        Increment(gpu, gpu.Buffer(0).address, gpu.Argument<uint32_t>(1));
    });
    const Ref<ZRLBuffer> counts = NewBuffer(16), grid = NewBuffer(24), amount = NewBuffer<uint32_t>({1});
    Run([&](auto& commands) {
        const Scoped pass(commands.computeCommandEncoderWithDescriptor());
        pass->setComputePipelineState(add.Get());
        uint32_t value = 1;
        pass->setBuffer(counts.Get(), 0, 0);
        pass->setBytes(&value, 4, 1);
        pass->dispatchThreadgroups({2, 3, 1}, {2, 1, 2});
        // The first dispatch must keep its own copy of 1: its 6 groups of 4 threads add up to 24,
        // not 2400.
        value = 100;
        pass->setBufferOffset(4, 0);
        pass->setBytes(&value, 4, 1);
        // The grid is filled in after this call, so the 500 (5 groups of one thread, adding 100)
        // appears only if the arguments are read at execution. This call uses just the first three
        // words, {5, 1, 1}.
        pass->dispatchThreadgroupsWithIndirectBuffer(grid.Get(), 0, kOne);
        *static_cast<ZRLDispatchThreadsIndirectArguments*>(grid->contents()) = {{5, 1, 1}, {4, 1, 1}};
    });

    MakeResident({counts.Get(), grid.Get(), amount.Get()});
    const Ref<ZRL4ArgumentTable> table = device->newArgumentTableWithDescriptor({.maxBufferBindCount = 2});
    CommitNewer([&](auto& commands) {
        const Scoped pass(commands.computeCommandEncoder());
        pass->setComputePipelineState(add.Get());
        pass->setArgumentTable(table.Get());
        // The table is filled after being set on the encoder and changed again between the
        // dispatches. Each dispatch has to capture it as it stands: reading it late would send
        // both to the last word, giving 0 and 6 instead of 5 and 1.
        table->setAddress(amount->gpuAddress(), 1);
        table->setAddress(counts->gpuAddress() + 8, 0);
        pass->dispatchThreadsWithIndirectBuffer(grid->gpuAddress());
        table->setAddress(counts->gpuAddress() + 12, 0);
        pass->dispatchThreads(kOne, kOne);
    });
    WaitUntilGpuSettles();
    EXPECT_THAT(Words(counts), ElementsAre(24, 500, 5, 1));
}

TEST_F(Kernels, AKernelWritesCommandsThatAGPURangeSelects) {
    const Ref<ZRLBuffer> counts = NewBuffer(16), range = NewBuffer<uint32_t>({1, 3});
    const Ref<ZRLIndirectCommandBuffer> commands =
        device->newIndirectCommandBufferWithDescriptor({.commandTypes = ZRLIndirectCommandType::ConcurrentDispatch,
                                                        .inheritPipelineState = true,
                                                        .maxKernelBufferBindCount = 1},
                                                       4, kPrivate);
    Compute([&](auto& pass) {
        pass.useResource(commands.Get(), ZRLResourceUsage::Write);
        // Command i runs i + 1 single-thread groups, each adding 1 to word i, so a count tells
        // which command ran.
        Dispatch(pass, [&](ShaderContext& gpu) {
            for (uint32_t i = 0; i < 4; ++i)
                gpu.WriteIndirectCommand(commands->gpuResourceID(), i,
                                         {.type = ZRLIndirectCommandType::ConcurrentDispatch,
                                          .buffers = {{ZRLStage::Dispatch, 0, counts->gpuAddress() + 4 * i}},
                                          .grid = {i + 1, 1, 1},
                                          .threadsPerThreadgroup = {1, 1, 1}});
        });
    });
    Blit([&](auto& pass) {
        // Slot 2 becomes a copy of command 3, and slot 3 is then cleared. The copy must come
        // first, or it would copy an empty command.
        pass.copyIndirectCommandBuffer(commands.Get(), {3, 1}, commands.Get(), 2);
        pass.resetCommandsInBuffer(commands.Get(), {3, 1});
    });
    Compute([&](auto& pass) {
        // The commands inherit their pipeline, so it must be set on the pass before they execute.
        pass.setComputePipelineState(
            NewKernel([](ShaderContext& gpu, const ThreadInput&) { Increment(gpu, gpu.Buffer(0).address); }).Get());
        // The commands hold the buffer only as an address, so the pass has to be told about it.
        pass.useResource(counts.Get(), ZRLResourceUsage::Write);
        pass.executeCommandsInBuffer(commands.Get(), range.Get(), 0);
    });
    // The range starts at 1 with length 3. Slot 0 is left out, slot 1 adds 2 to word 1, slot 2
    // adds 4 to word 3 as the copied command, and slot 3 does nothing.
    EXPECT_THAT(Words(counts), ElementsAre(0, 2, 0, 4));
}

TEST_F(Kernels, LibrariesGiveSpecialisedAndLinkedFunctions) {
    struct Number : VisibleFunction {
        int value = 5;
    };
    // Handles library data that starts with "test". Returning an empty optional makes the library
    // creation fail and hands the description to the caller.
    RegisterLibraryLoader("test", [](std::span<const std::byte> bytes, PKError& error) {
        std::optional<std::vector<FunctionDefinition>> functions;
        if (bytes.empty())
            error.description = "empty";
        else
            functions = {{"number", std::make_shared<Number>()}};
        return functions;
    });
    int seen = 0;
    RegisterBuiltInFunctions("tests",
                             {{"main", KernelFunction([&](ShaderContext& gpu, const ThreadInput&) {
                                   seen = gpu.Constant<int>("scale") *
                                          gpu.TableFunction(gpu.Argument<ZRLResourceID>(0), 1)->As<Number>()->value;
                               })}});
    PKError error;
    // The span includes the literal's terminating zero, yet the loader must be given no bytes.
    // "test\0x" further down leaves some after that zero, so it loads.
    EXPECT_FALSE(device->newLibraryWithData(std::as_bytes(std::span("test")), &error));
    EXPECT_EQ(error.description, "empty");
    EXPECT_FALSE(device->newLibraryWithFile("/missing.zirellib"));

    ZRLFunctionConstantValues constants;
    constants.setConstantValue(3, "scale");
    const Ref<ZRLLibrary> loaded = device->newLibraryWithData(std::as_bytes(std::span("test\0x")));
    ZRL4ComputePipelineDescriptor descriptor{
        .computeFunctionDescriptor = {device->newLibraryWithFile("/any/tests.zirellib"), "main", constants},
        .staticLinkingDescriptor = {{{loaded, "number"}}}};
    const auto pipeline = device->newCompiler()->newComputePipelineStateWithDescriptor(descriptor);
    const auto table = pipeline->newVisibleFunctionTableWithDescriptor({2});
    // The kernel looks up index 1, so the handle must go there. It comes from the same pipeline as
    // the table.
    table->setFunction(pipeline->functionHandleWithName("number").Get(), 1);
    Compute([&](auto& pass) {
        const ZRLResourceID id = table->gpuResourceID();
        pass.setComputePipelineState(pipeline.Get());
        pass.setBytes(&id, sizeof id, 0);
        pass.dispatchThreads(kOne, kOne);
    });
    // The constant "scale", 3, times the linked Number's value, 5.
    EXPECT_EQ(seen, 15);

    // Only the linked name changes, so the failure comes from linking and not from "main".
    descriptor.staticLinkingDescriptor.functionDescriptors[0].name = "other";
    EXPECT_FALSE(device->newCompiler()->newComputePipelineStateWithDescriptor(descriptor));
}

TEST_F(Kernels, SamplingFollowsTheSampler) {
    using enum ZRLSamplerAddressMode;
    constexpr auto kLinear = ZRLSamplerMinMagFilter::Linear;
    const Ref<ZRLTexture> texture =
        device->newTextureWithDescriptor({ZRLTextureType::Type2D, ZRLPixelFormat::R32Float, 4, 2, 1, 2});
    // Level 0 has the rows 2 4 6 8 and 10 12 14 16; level 1 is the single row 100 200.
    Upload<float>(*texture, {2, 4, 6, 8, 10, 12, 14, 16});
    Upload<float>(*texture, {100, 200}, 1);
    // Nearest picks the texel holding the scaled coordinate: (0.6, 0.9) becomes (2.4, 1.8), column
    // 2 of row 1, so 14. Linear first subtracts half a texel: (0.25, 0.5) lies midway between 2,
    // 4, 10 and 12, so 7. Repeat turns -0.6 into 0.4 and mirror turns 1.4 into 0.6.
    const struct {
        const char* name;
        ZRLSamplerDescriptor sampler;
        // A gradient of 0.5 across 4 texels spans 2 texels, and log2 of 2 selects level 1. Level
        // 0.5 blends 2 and 100 into 51.
        SampleRequest request;
        // For "compare", the reference stands on the left: 3 < texel holds for 4, 10 and 12 but
        // not 2, giving 0.75. In "border", white 1 and texel 2 average to 1.5.
        float expected;
    } cases[] = {
        {"nearest", {}, {{0.6f, 0.9f}}, 14},
        {"bilinear", {kLinear, kLinear}, {{0.25f, 0.5f}}, 7},
        {"offset", {}, {.coordinates = {0.1f, 0.1f}, .offset = {2, 1}}, 14},
        {"clamp", {}, {{1.4f, 0}}, 8},
        {"repeat", {.sAddressMode = Repeat}, {{-0.6f, 0}}, 4},
        {"mirror", {.sAddressMode = MirrorRepeat}, {{1.4f, 0}}, 6},
        {"border",
         {.magFilter = kLinear, .sAddressMode = ClampToBorderColor, .borderColor = ZRLSamplerBorderColor::OpaqueWhite},
         {{0, 0.25f}},
         1.5f},
        {"between levels", {.mipFilter = ZRLSamplerMipFilter::Linear}, {.level = 0.5f}, 51},
        {"gradients", {.mipFilter = ZRLSamplerMipFilter::Nearest}, {.ddx = {0.5f}}, 100},
        {"clamped level", {.mipFilter = ZRLSamplerMipFilter::Nearest, .lodMaxClamp = 0}, {.level = 1}, 2},
        {"compare",
         {.magFilter = kLinear, .compareFunction = ZRLCompareFunction::Less},
         {.coordinates = {0.25f, 0.5f}, .compareTo = 3},
         0.75f},
        {"maximum", {.magFilter = kLinear, .reductionMode = ZRLSamplerReductionMode::Maximum}, {{0.25f, 0.5f}}, 12},
    };

    const Ref<ZRLTexture> cube =
        device->newTextureWithDescriptor({ZRLTextureType::Cube, ZRLPixelFormat::R32Float, 2, 2});
    // The tens digit names the face and the units digit the texel, so one value identifies both.
    for (uint32_t face = 0; face < 6; ++face)
        Upload<float>(*cube, {face * 10.0f, face * 10.0f + 1, face * 10.0f + 2, face * 10.0f + 3}, 0, face);
    const Ref<ZRLSamplerState> nearest = device->newSamplerStateWithDescriptor({});

    Compute([&](auto& pass) {
        pass.setTexture(texture.Get(), 0);
        pass.setTexture(cube.Get(), 1);
        Dispatch(pass, [&](ShaderContext& gpu) {
            for (const auto& [name, sampler, request, expected] : cases)
                EXPECT_EQ(gpu.Sample(gpu.Texture(0), sampler, request).AsFloat()[0], expected) << name;
            // The largest component picks the face: +X is face 0, where this direction lands at
            // (0.75, 0.25), texel 1.
            EXPECT_EQ(gpu.Sample(gpu.Texture(1), nearest->gpuResourceID(), {{1, 0.5f, -0.5f}}).AsFloat()[0], 1);
            // -Y is face 3, and (0.25, 0.75) there is texel 2, hence 32.
            EXPECT_EQ(gpu.Sample(gpu.Texture(1), nearest->gpuResourceID(), {{-0.5f, -1, -0.5f}}).AsFloat()[0], 32);
        });
    });
}

} // namespace
