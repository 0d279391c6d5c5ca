/*
 * Gives tests a context, an allocator, a replayer and an open command list, with helpers for
 * resources, pipelines and common draws. A test records into list, and NextList may split the
 * recording over several lists. Commit replays them in order into one command buffer and opens a
 * list again, and Wait blocks until the GPU is done and collects its log. Contents may be read
 * back only after Wait or Submit. The drawing and copying helpers record no barriers, so a test
 * orders dependent work itself, usually with a pair of the scopes defined here.
 */
#pragma once

// Records through the layer's object classes and runs the lists on the reference GPU, whose validation fails the test.

#include "Submodules/JRL/loader/jro_command_allocator.h"
#include "Submodules/JRL/loader/jro_command_list.h"
#include "Submodules/JRL/loader/jro_command_replayer.h"
#include "Submodules/JRL/loader/jro_execute_indirect.h"
#include "platform/gpu/gpu_test.h"

using Values = std::vector<uint32_t>;
using enum JRLAccess;

// The scopes of the usual resource states.
namespace scope {
// Write marks a scope as one that changes the resource. The tests also order a fillBuffer by this
// scope, not by kCopyDestination.
inline constexpr JRLBarrierScope kUnorderedAccess{JRLStage::Render | JRLStage::Compute, JRLSemantic::ShaderResource,
                                                  Write};
inline constexpr JRLBarrierScope kPixelResource{JRLStage::Fragment, JRLSemantic::ShaderResource};
inline constexpr JRLBarrierScope kNonPixelResource{JRLStage::Vertex | JRLStage::Compute, JRLSemantic::ShaderResource};
inline constexpr JRLBarrierScope kShaderResource{JRLStage::Render | JRLStage::Compute, JRLSemantic::ShaderResource};
inline constexpr JRLBarrierScope kTarget{JRLStage::Fragment, JRLSemantic::Attachment, Write};
inline constexpr JRLBarrierScope kReadOnlyDepth{JRLStage::Fragment, JRLSemantic::Attachment};
inline constexpr JRLBarrierScope kCopyDestination{JRLStage::Blit, JRLSemantic::Copy, Write};
inline constexpr JRLBarrierScope kCopySource{JRLStage::Blit, JRLSemantic::Copy};
inline constexpr JRLBarrierScope kIndirectArgument{JRLStage::Vertex | JRLStage::Compute, JRLSemantic::IndirectArgument};
inline constexpr JRLBarrierScope kGenericRead{JRLStage::All, JRLSemantics::FromBits(0x2F)};
// Used on both sides of a barrier, it orders whatever came before against whatever follows.
inline constexpr JRLBarrierScope kAnyUse{JRLStage::All, JRLSemantic::All, Write};
} // namespace scope

// Gives all four channels the same integer, so the result does not depend on which channels a
// format has.
inline JROTextureClearValue Color(uint32_t value) {
    return {{value, value, value, value}};
}

class JRLTest : public GpuTest {
public:
    // Targets are kSize by kSize, and hold one 32-bit integer for each pixel unless said otherwise.
    static constexpr uint32_t kSize = 4, kPixels = kSize * kSize;

    explicit JRLTest(JRLOptions options = {}) { CreateContext(options); }

    // May be called again to go on with other options. The old lists are dropped before NextList,
    // which would otherwise try to close one that belongs to the previous context.
    void CreateContext(JRLOptions options) {
        context = Ref<JROContext>::Adopt(JROCreateContext(device.Get(), options.ToBits(), nullptr));
        memory = context->newCommandAllocator();
        replayer = context->newCommandReplayer();
        m_lists.clear();
        NextList();
    }

    // Closes the list being recorded, and begins another of the same submission.
    void NextList() {
        // At most one list is open, the last in m_lists, and it is the one that list points to.
        if (!m_lists.empty())
            list->close();
        list = m_lists.emplace_back(context->newCommandList()).Get();
        list->reset(memory.Get());
    }

    // Commits the lists without waiting, so that only what the replay encodes orders them before the next.
    JROReplayStatistics Commit() {
        // A closed list is what the replay takes, so recording ends here even if the test never
        // called NextList.
        list->close();
        std::vector<JROCommandList*> lists;
        for (const Ref<JROCommandList>& recorded : m_lists)
            lists.push_back(recorded.Get());
        JROReplayStatistics statistics;
        CommitNewer([&](ZRL4CommandBuffer& commands) {
            EXPECT_TRUE(replayer->encodeCommandLists(lists, &commands, &statistics));
        });
        // The first list is kept for reuse and the others are released. There is at least one, as
        // CreateContext has begun it, so this never adds an empty entry.
        m_lists.resize(1);
        list = m_lists[0].Get();
        list->reset(memory.Get());
        return statistics;
    }

    JROReplayStatistics Submit() {
        const JROReplayStatistics statistics = Commit();
        Wait();
        return statistics;
    }

    // Signals a number one higher than the last and waits for it, so an earlier signal cannot end
    // the wait. The log then replaces that of the previous wait.
    void Wait() {
        newerQueue->signalEvent(m_done.Get(), ++m_submissions);
        m_done->waitUntilSignaledValue(m_submissions, UINT32_MAX);
        log = TakeGpuLog();
    }

    size_t Count(GpuEvent event) const { return GpuFixture::Count(log, event); }

    // The resources live as long as the test.
    ZRLBuffer* Buffer(const Values& values) { return Keep(NewBuffer(values)); }
    // The words are zero. Buffer(8) is eight zero words, while Buffer({8}) is a single word that
    // holds 8.
    ZRLBuffer* Buffer(size_t wordCount) { return Buffer(Values(wordCount)); }
    ZRLGPUAddress Address(const Values& values) { return Buffer(values)->gpuAddress(); }
    ZRLTexture* Texture(const ZRLTextureDescriptor& descriptor) {
        return Keep(device->newTextureWithDescriptor(descriptor));
    }
    ZRLTexture* Target(ZRLPixelFormat format = ZRLPixelFormat::R32Uint, uint64_t samples = 1) {
        return Keep(NewTexture(format, kSize, kSize, samples));
    }
    template <class T>
    T* Keep(const Ref<T>& allocation) {
        // Callers often pass a temporary, so the pointer returned relies on the hold taken here
        // and not on the argument.
        MakeResident({allocation.Get()});
        return allocation.Get();
    }

    template <class T = uint32_t>
    static std::vector<T> Pixels(const ZRLTexture* texture, uint64_t slice = 0, uint64_t level = 0,
                                 ZRLBlitOption plane = ZRLBlitOption::None) {
        // ReadTexture takes the level before the slice, the reverse of this function's own
        // parameters.
        return ValuesOf<T>(ReadTexture(*texture, level, slice, plane));
    }

    // Three vertices cover the viewport, at a depth of 0.5.
    static void Cover(ShaderContext&, const VertexInput& vertex, VertexOutput& output) {
        // The corners are (-1, 1), (3, 1) and (-1, -3). The long edge passes through (1, -1), so
        // the square from -1 to 1 is just covered. The remainder lets a draw start at any multiple
        // of 3.
        const uint32_t corner = vertex.vertexID % 3;
        output.position = {corner == 1 ? 3.f : -1.f, corner == 2 ? -3.f : 1.f, 0.5f, 1};
    }

    // Writes the word at fragment buffer 0.
    static void Paint(ShaderContext& gpu, const FragmentInput&, FragmentOutput& output) {
        output.SetColor(0, {Color(gpu.Argument<uint32_t>(0)).color});
    }

    // The fragment function comes first, ahead of the vertex function, so that a test can replace
    // it alone. The format must match the target that is set when drawing.
    ZRLRenderPipelineState* Pipeline(FragmentFunction fragment = Paint, VertexFunction vertex = Cover,
                                     ZRLPixelFormat format = ZRLPixelFormat::R32Uint, uint32_t samples = 1) {
        const Ref<ZRLLibrary> library = MakeLibrary({{"vertex", std::move(vertex)}, {"fragment", std::move(fragment)}});
        ZRL4RenderPipelineDescriptor descriptor;
        descriptor.vertexFunctionDescriptor = {library, "vertex"};
        descriptor.fragmentFunctionDescriptor = {library, "fragment"};
        descriptor.colorAttachments[0].pixelFormat = format;
        descriptor.rasterSampleCount = samples;
        descriptor.colorAttachmentMappingState = ZRLColorAttachmentMappingState::Inherited;
        // Tests in the indirect command buffer mode run their commands with these pipelines.
        descriptor.supportIndirectCommandBuffers = true;
        return Keep(device->newCompiler()->newRenderPipelineStateWithDescriptor(descriptor));
    }

    ZRLComputePipelineState* Kernel(KernelFunction body) { return Keep(NewKernel(std::move(body))); }

    void SetViewport(uint32_t size = kSize) {
        list->setViewports({{{0, 0, double(size), double(size), 0, 1}}});
        list->setScissorRects({{{0, 0, size, size}}});
        // Cover's triangle must not be dropped for its winding.
        list->setCullMode(ZRLCullMode::None);
    }

    void SetTargets(ZRLTexture* color, ZRLTexture* depth = nullptr) {
        const JROColorAttachment attachment{{color, 0, 1, ZRLLoadAction::Load}};
        // A null color gives an empty list of attachments, for passes with depth alone. Loading
        // keeps what the targets held, so draws can build on one another.
        list->setRenderAttachments({&attachment, color ? 1u : 0u}, {{depth, 0, 1, ZRLLoadAction::Load}});
        SetViewport();
    }

    void Draw() { list->drawPrimitivesWithVertexStart(0, 3, 1, 0); }

    // Paints the columns from `x` on.
    void Draw(ZRLTexture* target, uint32_t value, uint32_t x = 0, ZRLTexture* depth = nullptr) {
        SetTargets(target, depth);
        // Has to follow SetTargets, which resets the scissor to the whole target. An x above kSize
        // would wrap the unsigned width.
        list->setScissorRects({{{x, 0, kSize - x, kSize}}});
        list->setRenderPipelineState(Pipeline(Paint, Cover, target->pixelFormat()), 1);
        list->setBytes(&value, sizeof value, 0, JRLBindPoint::Fragment);
        Draw();
    }

    // Fills the target with the first word of a buffer.
    void DrawFrom(ZRLTexture* target, ZRLBuffer* source) {
        SetTargets(target);
        list->setRenderPipelineState(Pipeline(), 1);
        list->setAddress(source->gpuAddress(), 0, JRLBindPoint::Fragment);
        Draw();
    }

    // Stores one more than each word of the source.
    void Increment(ZRLBuffer* destination, ZRLBuffer* source) {
        list->setComputePipelineState(m_increment, kOne);
        list->setAddress(destination->gpuAddress(), 0, JRLBindPoint::Compute);
        list->setAddress(source->gpuAddress(), 1, JRLBindPoint::Compute);
        // Runs one thread for each word of the destination, so the source must be at least as
        // long.
        list->dispatchThreads({destination->length() / sizeof(uint32_t), 1, 1});
    }

    void Copy(ZRLBuffer* destination, ZRLBuffer* source) {
        // The length is the destination's. A shorter source would put the copy out of range, and
        // such copies are dropped.
        list->copyFromBuffer(source, 0, destination, 0, destination->length());
    }

    // A target whose rows all read like this.
    template <class T = uint32_t>
    static std::vector<T> Rows(const std::array<T, kSize>& row) {
        // With a row of 1, 2, 3, 4 the result is these four values repeated kSize times, in the
        // order in which Pixels returns them.
        std::vector<T> pixels;
        for (uint32_t y = 0; y < kSize; ++y)
            pixels.insert(pixels.end(), row.begin(), row.end());
        return pixels;
    }

    Ref<JROContext> context;
    Ref<JROCommandAllocator> memory;
    Ref<JROCommandReplayer> replayer;
    JROCommandList* list = nullptr;
    std::vector<GpuLogEntry> log; // of what was last waited for

private:
    std::vector<Ref<JROCommandList>> m_lists;
    // This and the kernel below are made from the device before the constructor's body runs, so
    // they need no context and outlast a second CreateContext.
    const Ref<ZRLSharedEvent> m_done = device->newSharedEventWithOptions();
    uint64_t m_submissions = 0;
    ZRLComputePipelineState* const m_increment = Kernel([](ShaderContext& gpu, const ThreadInput& thread) {
        const uint32_t word = thread.positionInGrid[0];
        // Thread n stores at byte 4 * n of buffer 0. The addition is unsigned, so 0xFFFFFFFF
        // becomes 0.
        gpu.Store(gpu.Buffer(0).address + word * sizeof word, gpu.Argument<uint32_t>(1, word) + 1);
    });
};
