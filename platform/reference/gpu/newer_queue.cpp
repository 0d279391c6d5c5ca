/*
 * Records commands into command buffers and submits them, along with event, drawable and sparse
 * mapping work, as steps of a queue. A command buffer goes through begin, encoding, end and
 * commit, and commit takes its contents away, so it must begin again before the next commit. The
 * allocator given at begin counts the committed buffers that have not finished. Steps run after
 * the call that made them has returned or may do so, so they hold references to what they use.
 */
#include "reference/gpu/drawable.h"
#include "reference/gpu/encoders.h"
#include "reference/gpu/queues.h"
#include "reference/gpu/sparse.h"

namespace reference::gpu {
namespace {

struct CommandAllocator final : Labelled<ZRL4CommandAllocator> {
    // This only checks: commit raises the count, and the step that ends each committed buffer
    // lowers it.
    void reset() override {
        if (unfinishedBuffers != 0)
            ReportMisuse("reset", "the GPU has not finished with the allocator's commands");
    }

    std::atomic<uint32_t> unfinishedBuffers = 0;
};

class CommandBuffer final : public Labelled<ZRL4CommandBuffer> {
public:
    struct Contents {
        std::shared_ptr<Recording> recording;
        Ref<CommandAllocator> allocator;
    };

    void beginCommandBufferWithAllocator(ZRL4CommandAllocator* allocator) override {
        constexpr const char* kCall = "beginCommandBufferWithAllocator";
        // Beginning an open buffer is reported, but then goes on and drops what was recorded so
        // far. A null allocator, in contrast, returns before anything changes.
        if (m_open)
            ReportMisuse(kCall, "the command buffer has not been ended");
        if (!Require(kCall, {allocator}))
            return;
        m_contents = {std::make_shared<Recording>(), static_cast<CommandAllocator*>(allocator)};
        m_open = true;
    }

    void endCommandBuffer() override {
        // An open pass is reported but does not stop the buffer from ending, and it can still be
        // committed.
        if (RecordingFor("endCommandBuffer")->passIsOpen)
            ReportMisuse("endCommandBuffer", "a pass is still open");
        m_open = false;
    }

    void useResidencySet(ZRLResidencySet* set) override {
        AddOnce(RecordingFor("useResidencySet")->residencySets, set);
    }

    Ref<ZRL4RenderCommandEncoder> renderCommandEncoderWithDescriptor(const ZRL4RenderPassDescriptor& pass) override {
        return OpenNewerRenderPass(RecordingFor("renderCommandEncoderWithDescriptor"), pass);
    }

    Ref<ZRL4ComputeCommandEncoder> computeCommandEncoder() override {
        return OpenNewerComputePass(RecordingFor("computeCommandEncoder"));
    }

    // Empty unless the buffer has been ended since it was last committed.
    Contents Take() { return m_open ? Contents() : std::exchange(m_contents, {}); }

private:
    // After a misuse, one that goes nowhere.
    std::shared_ptr<Recording> RecordingFor(const char* call) const {
        // Calls before begin and after end both fail this test. The spare Recording gives callers
        // something to write to without a null check, and leaves the contents of an ended buffer
        // alone.
        if (m_open)
            return m_contents.recording;
        ReportMisuse(call, "the command buffer has not been begun");
        return std::make_shared<Recording>();
    }

    // The contents outlast endCommandBuffer and wait here for Take, which refuses them while
    // m_open is set.
    Contents m_contents;
    bool m_open = false;
};

std::shared_ptr<const Allocation> StorageOf(ZRLHeap* heap) {
    // A null heap is allowed and yields null storage, which is passed on to UpdateMapping.
    return heap ? static_cast<Heap*>(heap)->Storage() : nullptr;
}

// The two overloads let the templates below serve buffers and textures alike. They return
// references into the resource, so the steps hold a Ref to it while they use the result.
const Allocation& Mapped(const ZRLBuffer& buffer) {
    return *static_cast<const Buffer&>(buffer).Storage();
}

const TextureView& Mapped(const ZRLTexture& texture) {
    return *static_cast<const Texture&>(texture).View();
}

class CommandQueue final : public QueueBase<ZRL4CommandQueue> {
public:
    void commit(std::span<ZRL4CommandBuffer* const> buffers, ZRL4CommitOptions options) override {
        // A bad entry is reported and skipped, and the rest are still committed. If the same
        // buffer is listed twice, the first Take empties it and the second finds no recording, so
        // it is committed once.
        for (ZRL4CommandBuffer* buffer : buffers) {
            auto [recording, allocator] =
                buffer ? static_cast<CommandBuffer*>(buffer)->Take() : CommandBuffer::Contents();
            if (!recording) {
                ReportMisuse("commit", "a command buffer is null, has not been ended or was committed before");
                continue;
            }
            // The count must go up before the step that lowers it is handed over, or it could wrap
            // below zero. That step also keeps the allocator alive through its Ref.
            ++allocator->unfinishedBuffers;
            Commit(buffer, *recording, {[](Timeline&) {}},
                   {[used = std::move(allocator)](Timeline&) { --used->unfinishedBuffers; }});
        }
        // This comes after the loop, so the feedback step is submitted behind all the buffers and
        // carries the error taken once they have been committed. It happens even if every buffer
        // was skipped.
        SubmitFeedback(std::move(options), {TakeCommandBufferError()});
    }

    // The last parameter has no name and no effect here. The event is dereferenced only after
    // Require has accepted it.
    void waitForEvent(ZRLEvent* event, uint64_t value, uint32_t) override {
        const Note note{.event = GpuEvent::WaitForEvent, .call = "waitForEvent", .object = event, .value = value};
        if (Require(note.call, {event}))
            Submit(Step::Wait(*event, value), note);
    }

    void signalEvent(ZRLEvent* event, uint64_t value) override {
        const Note note{.event = GpuEvent::SignalEvent, .call = "signalEvent", .object = event, .value = value};
        if (Require(note.call, {event}))
            Submit(Step::Signal(*event, value), note);
    }

    // A drawable is handed out only once its last image has been shown, so there is nothing to wait for.
    void waitForDrawable(LYZirelDrawable* drawable) override { Require("waitForDrawable", {drawable}); }

    void signalDrawable(LYZirelDrawable* drawable) override {
        const Note note{GpuEvent::Present, "signalDrawable", drawable};
        if (!Require(note.call, {drawable}))
            return;
        const Ref<Drawable> held = static_cast<Drawable*>(drawable);
        // Announced on the calling thread before the step is submitted, so it comes before the
        // matching Signal. The step's Ref keeps the drawable alive until then.
        held->ExpectSignal();
        Submit({[held](Timeline& timeline) {
                   HostObserves(timeline.Order().Finished());
                   held->Signal();
               }},
               note);
    }

    void updateBufferMappings(ZRLBuffer* buffer, ZRLHeap* heap,
                              std::span<const ZRL4UpdateSparseBufferMappingOperation> operations) override {
        SubmitUpdates("updateBufferMappings", buffer, heap, operations);
    }
    void updateTextureMappings(ZRLTexture* texture, ZRLHeap* heap,
                               std::span<const ZRL4UpdateSparseTextureMappingOperation> operations) override {
        SubmitUpdates("updateTextureMappings", texture, heap, operations);
    }
    void copyBufferMappingsFromBuffer(ZRLBuffer* source, ZRLBuffer* destination,
                                      std::span<const ZRL4CopySparseBufferMappingOperation> operations) override {
        SubmitCopies("copyBufferMappingsFromBuffer", source, destination, operations);
    }
    void copyTextureMappingsFromTexture(ZRLTexture* source, ZRLTexture* destination,
                                        std::span<const ZRL4CopySparseTextureMappingOperation> operations) override {
        SubmitCopies("copyTextureMappingsFromTexture", source, destination, operations);
    }

private:
    void SubmitFeedback(ZRL4CommitOptions options, ZRL4CommitFeedback feedback) {
        if (options.feedbackHandlers.empty())
            return;
        // The handlers are moved into one block, which calls them in order with the same feedback.
        // With no handlers no step is submitted.
        Block<void()> deliver = [handlers = std::move(options.feedbackHandlers), feedback = std::move(feedback)] {
            for (const auto& handler : handlers)
                handler(feedback);
        };
        // The step is mutable because it moves deliver out when it runs, so it can deliver only
        // once.
        Submit({[deliver = std::move(deliver)](Timeline& timeline) mutable {
            HostObserves(timeline.Order().Finished());
            timeline.Complete(std::move(deliver));
        }});
    }

    template <class Resource, class Operation>
    void SubmitUpdates(const char* call, Resource* resource, ZRLHeap* heap, std::span<const Operation> operations) {
        if (!Require(call, {resource}))
            return;
        // The resource and the heap's storage are captured now, so the caller may release both
        // objects before the step runs. The heap object itself is not held.
        SubmitMappings(call, resource, operations,
                       [held = Ref<Resource>(resource), storage = StorageOf(heap)](const Operation& operation) {
                           UpdateMapping(Mapped(*held), storage.get(), operation);
                       });
    }

    template <class Resource, class Operation>
    void SubmitCopies(const char* call, Resource* source, Resource* destination,
                      std::span<const Operation> operations) {
        if (!Require(call, {source, destination}))
            return;
        // The note names the destination, since that is the resource whose mappings change; the
        // source is held only for the step.
        SubmitMappings(call, destination, operations,
                       [from = Ref<Resource>(source), to = Ref<Resource>(destination)](const Operation& operation) {
                           CopyMapping(Mapped(*from), Mapped(*to), operation);
                       });
    }

    template <class Operation>
    void SubmitMappings(const char* call, const void* resource, std::span<const Operation> operations, auto apply) {
        // The span belongs to the caller and may be gone when the step runs, so the operations are
        // copied. The executor is locked for the whole batch, because the pages of a Memory belong
        // to whoever holds it. Operations apply in the order given, so a later one sees the effect
        // of an earlier one.
        Submit({[all = std::vector(operations.begin(), operations.end()), apply](Timeline&) {
                   std::scoped_lock lock(Executor());
                   std::ranges::for_each(all, apply);
               }},
               Note{.event = GpuEvent::UpdateMappings, .call = call, .object = resource, .value = operations.size()});
    }
};

} // namespace

Ref<ZRL4CommandQueue> MakeNewerCommandQueue() {
    return MakeRef<CommandQueue>();
}

Ref<ZRL4CommandAllocator> MakeCommandAllocator() {
    return MakeRef<CommandAllocator>();
}

// The queue casts command buffers to CommandBuffer without a check, and begin does the same with
// allocators, so both must come from the functions here.
Ref<ZRL4CommandBuffer> MakeNewerCommandBuffer() {
    return MakeRef<CommandBuffer>();
}

} // namespace reference::gpu
