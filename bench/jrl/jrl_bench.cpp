/*
 * Measures what JRL costs the CPU: recording a draw whose one binding changes, the allocations of
 * a repeated frame, and how the time to build a replay plan grows with the number of lists. Scene
 * supplies the device objects and a fixed pattern of passes. The first benchmark stops at
 * recording; the other two close their lists and pass them to ReplayPlan::Build.
 */
#include "Submodules/JRL/loader/jro_command_allocator.h"
#include "Submodules/JRL/loader/jro_command_list.h"
#include "Submodules/JRL/runtime/jrl_replay_plan.h"
#include "reference/gpu/shader.h"
#include "support/allocations.h"
#include "support/floor.h"

namespace {

constexpr JRLBarrierScope kTarget{JRLStage::Fragment, JRLSemantic::Attachment, JRLAccess::Write};
constexpr JRLBarrierScope kUnorderedAccess{JRLStage::Compute, JRLSemantic::ShaderResource, JRLAccess::Write};
constexpr JRLBarrierScope kShaderResource{JRLStage::Render | JRLStage::Compute, JRLSemantic::ShaderResource};

// A frame resolves the results of a large range of visibility queries at once, as programs do.
constexpr uint32_t kResolvedQueries = 4096;

// Lists are recorded and planned here, never run.
struct Scene {
    Scene() {
        using namespace reference;
        const Ref<ZRLLibrary> library =
            MakeLibrary({{"vertex", VertexFunction([](auto&&...) {})}, {"kernel", KernelFunction([](auto&&...) {})}});
        ZRLRenderPipelineDescriptor descriptor;
        descriptor.vertexFunction = library->newFunctionWithName("vertex");
        render = device->newRenderPipelineStateWithDescriptor(descriptor);
        compute = device->newComputePipelineStateWithFunction(library->newFunctionWithName("kernel").Get());
        for (Ref<ZRLTexture>& target : targets)
            target = device->newTextureWithDescriptor({.width = 64, .height = 64});
    }

    void SetTarget(JROCommandList& list, ZRLTexture* target) const {
        // Loading, not clearing, keeps the result of the clearTexture that RecordPasses records
        // before some of its passes.
        const JROColorAttachment color{{target, 0, 1, ZRLLoadAction::Load}};
        list.setRenderAttachments({&color, 1});
        list.setRenderPipelineState(render.Get(), 1);
    }

    // Render and compute encoders in turn, each reading what the one before wrote.
    void RecordPasses(JROCommandList& list, uint32_t encoderCount) const {
        list.setComputePipelineState(compute.Get(), {1, 1, 1});
        // Each pass is one render and one compute encoder, so 100 encoders take 50 passes, and an
        // odd count is rounded down. The shaders are empty; the barriers state the dependencies.
        // Each resource leaves a pass in the shader resource scope, which is where its next use
        // starts from, in this list or another.
        for (uint32_t pass = 0; pass < encoderCount / 2; ++pass) {
            ZRLTexture* target = targets[pass % targets.size()].Get();
            list.resourceBarrier({kShaderResource, kTarget}, target);
            // In 50 passes this holds 13 times, for passes 1, 5 and so on to 49, which use only
            // targets 1 and 5.
            if (pass % 4 == 1)
                list.clearTexture(target, {});
            SetTarget(list, target);
            list.setBytes(&pass, sizeof pass, 2, JRLBindPoint::All);
            list.drawPrimitivesWithVertexStart(0, 3, 1, 0);
            list.resourceBarrier({kTarget, kShaderResource}, target);
            list.resourceBarrier({kShaderResource, kUnorderedAccess}, buffer.Get());
            list.dispatchThreads({1, 1, 1});
            list.resourceBarrier({kUnorderedAccess, kShaderResource}, buffer.Get());
        }
    }

    const Ref<ZRLDevice> device = ZRLCopyAllDevices().at(0);
    const Ref<JROContext> context = Ref<JROContext>::Adopt(JROCreateContext(device.Get(), 0, nullptr));
    const Ref<JROCommandAllocator> allocator = context->newCommandAllocator();
    const Ref<ZRLBuffer> buffer = device->newBufferWithLength(256, {});
    const Ref<ZRLBuffer> results = device->newBufferWithLength(kResolvedQueries * sizeof(uint64_t), {});
    std::array<Ref<ZRLTexture>, 8> targets;
    Ref<ZRLRenderPipelineState> render;
    Ref<ZRLComputePipelineState> compute;
};

void RecordDrawWithOneBinding(benchmark::State& state) {
    const Scene scene;
    const Ref<JROCommandList> list = scene.context->newCommandList();
    constexpr size_t kDrawsPerList = 10'000;
    size_t draws = 0;
    const auto draw = [&] {
        // The count carries on from the benchmark loop into the timed calls below. Wherever it
        // stands, 100,000 calls in a row hold exactly ten resets, so each draw bears an even share
        // of their cost.
        if (draws++ % kDrawsPerList == 0) {
            list->reset(scene.allocator.Get());
            scene.SetTarget(*list, scene.targets[0].Get());
        }
        // The count is already raised, so the first address is 256. It changes with every draw, so
        // that no binding repeats the one before.
        list->setAddress(draws * 256, 2, JRLBindPoint::Vertex);
        list->drawPrimitivesWithVertexStart(0, 3, 1, 0);
    };
    for (auto _ : state)
        draw();
    ReportRatio(state, NanosecondsPerCall(10 * kDrawsPerList, draw), RecordingFloor(), 20);
}
BENCHMARK(RecordDrawWithOneBinding);

// Encoding is left out: what it allocates, the platform does.
void SteadyFrame(benchmark::State& state) {
    const Scene scene;
    const Ref<JROCommandList> lists[] = {scene.context->newCommandList(), scene.context->newCommandList()};
    jrl::ReplayPlan plan(true);
    const auto frame = [&] {
        // Reset once, ahead of both lists: the plan still needs the first list's commands after
        // the second is recorded.
        scene.allocator->reset();
        for (const Ref<JROCommandList>& list : lists) {
            list->reset(scene.allocator.Get());
            scene.RecordPasses(*list, 100);
            list->beginVisibilityQuery(1, JROVisibilityQueryMode::Counting);
            list->setPredication(scene.buffer->gpuAddress(), JROPredicationOperation::EqualZero);
            list->drawPrimitivesWithVertexStart(0, 3, 1, 0);
            list->endVisibilityQuery(1, JROVisibilityQueryMode::Counting);
            list->resolveVisibilityQueryResults(0, kResolvedQueries, scene.results.Get(), 0);
            list->copyFromBuffer(scene.buffer.Get(), 0, scene.buffer.Get(), 128, 8);
            list->close();
        }
        plan.Build(std::array<const jrl::JRLCommandList*, 2>{&lists[0]->commandList(), &lists[1]->commandList()});
    };
    for (auto _ : state)
        frame();
    frame();
    // At least two frames have run by now, so what only a first frame allocates is not counted.
    // The difference is taken before state.counters is touched, as adding a counter allocates too.
    const uint64_t before = AllocationCount();
    frame();
    const uint64_t allocations = AllocationCount() - before;
    state.counters["allocations"] = allocations;
}
BENCHMARK(SteadyFrame);

void OrderAndMerge(benchmark::State& state) {
    const Scene scene;
    std::vector<Ref<JROCommandList>> owners;
    std::vector<const jrl::JRLCommandList*> lists;
    for (int count = 0; count < 64; ++count) {
        // This refers to the list itself, not to its slot in the vector, so it and the pointers in
        // lists survive the growth of owners, which keeps the lists alive.
        JROCommandList& list = *owners.emplace_back(scene.context->newCommandList());
        list.reset(scene.allocator.Get());
        scene.RecordPasses(list, 100);
        list.close();
        lists.push_back(&list.commandList());
    }
    jrl::ReplayPlan plan(false);
    const auto all = [&] { plan.Build(lists); };
    const auto eight = [&] { plan.Build(std::span(lists).first(8)); };
    for (auto _ : state)
        all();
    state.counters["encodersPerList"] = lists[0]->EncoderCount();
    // Both sides plan 640 lists in all, as 10 builds of 64 and 80 builds of 8, but the ratio is
    // per build. A cost proportional to the number of lists gives 8, a quadratic one 64; the 12
    // lies between.
    ReportRatio(state, NanosecondsPerCall(10, all), NanosecondsPerCall(80, eight), 12);
}
BENCHMARK(OrderAndMerge);

} // namespace
