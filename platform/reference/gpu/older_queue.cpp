/*
 * Implements a queue whose command buffers collect passes and event steps in a Recording and hand
 * it over on commit. Each command buffer holds one of the queue's vacancies from its creation
 * until it has run, or until it is destroyed uncommitted. After the commit, Finish notes what the
 * queue has finished, presents the drawables and frees the vacancy; Complete then calls the
 * handlers and wakes the waiting threads. Calls that add to a command buffer check first that it
 * is uncommitted.
 */
#include "reference/gpu/encoders.h"
#include "reference/gpu/queues.h"

namespace reference::gpu {
namespace {

class CommandQueue final : public QueueBase<ZRLCommandQueue> {
public:
    explicit CommandQueue(uint64_t maxCommandBufferCount) : m_vacancies(int64_t(maxCommandBufferCount)) {}

    Ref<ZRLCommandBuffer> commandBuffer() override { return MakeCommandBuffer(true); }
    Ref<ZRLCommandBuffer> commandBufferWithUnretainedReferences() override { return MakeCommandBuffer(false); }

    void Vacate() { m_vacancies.signal(); }

private:
    Ref<ZRLCommandBuffer> MakeCommandBuffer(bool retains);

    DispatchSemaphore m_vacancies;
};

class CommandBuffer final : public Labelled<ZRLCommandBuffer> {
public:
    CommandBuffer(Ref<CommandQueue> queue, bool retains) : m_queue(std::move(queue)) { m_recording->retains = retains; }

    // Gives back the vacancy of a command buffer that was dropped without a commit. After a commit
    // Finish does so, and a second signal would let the queue exceed its limit.
    ~CommandBuffer() override {
        if (!m_committed)
            m_queue->Vacate();
    }

    Ref<ZRLRenderCommandEncoder> renderCommandEncoderWithDescriptor(const ZRLRenderPassDescriptor& pass) override {
        return OpenRenderPass(RecordingFor("renderCommandEncoderWithDescriptor"), pass);
    }
    Ref<ZRLComputeCommandEncoder> computeCommandEncoderWithDescriptor(const ZRLComputePassDescriptor& pass) override {
        return OpenComputePass(RecordingFor("computeCommandEncoder"), pass.dispatchType);
    }
    Ref<ZRLBlitCommandEncoder> blitCommandEncoder() override {
        return OpenBlitPass(RecordingFor("blitCommandEncoder"));
    }
    Ref<ZRLAccelerationStructureCommandEncoder> accelerationStructureCommandEncoder() override {
        return OpenAccelerationStructurePass(RecordingFor("accelerationStructureCommandEncoder"));
    }

    void encodeWaitForEvent(ZRLEvent* event, uint64_t value, uint32_t) override {
        if (Accept({.event = GpuEvent::WaitForEvent, .call = "encodeWaitForEvent", .object = event, .value = value}))
            m_recording->steps.push_back(Step::Wait(*event, value));
    }

    void encodeSignalEvent(ZRLEvent* event, uint64_t value) override {
        if (Accept({.event = GpuEvent::SignalEvent, .call = "encodeSignalEvent", .object = event, .value = value}))
            m_recording->steps.push_back(Step::Signal(*event, value));
    }

    // Drawables wait in m_presents, outside the recorded steps, until Finish presents them.
    void presentDrawable(LYZirelDrawable* drawable, double minimumDuration) override {
        if (Accept({GpuEvent::Present, "presentDrawable", drawable}))
            m_presents.emplace_back(drawable, minimumDuration);
    }

    void useResidencySet(ZRLResidencySet* set) override {
        AddOnce(RecordingFor("useResidencySet")->residencySets, set);
    }

    void addCompletedHandler(Block<void(ZRLCommandBuffer&)> handler) override {
        if (IsUncommitted("addCompletedHandler"))
            m_handlers.push_back(std::move(handler));
    }

    // Unlike passes, the command buffers of a queue do not overlap.
    void commit() override {
        if (!IsUncommitted("commit"))
            return;
        if (m_recording->passIsOpen)
            ReportMisuse("commit", "a pass is still open");
        m_committed = true;
        // Taken here, but error() returns it only once Finish has set m_ran.
        m_error = TakeCommandBufferError();
        // The first callback raises the floor of every stage to all that the queue has finished,
        // so the passes that begin after it follow the earlier command buffers. The second holds a
        // reference to this object, which keeps it alive until Finish has been called.
        m_queue->Commit(static_cast<ZRLCommandBuffer*>(this), *m_recording,
                        {[](Timeline& timeline) { timeline.Order().Follow(timeline.Order().Finished()); }},
                        {[self = Ref<CommandBuffer>(this)](Timeline& timeline) { self->Finish(timeline); }});
    }

    void waitUntilCompleted() override {
        if (!m_committed)
            return ReportMisuse("waitUntilCompleted", "the command buffer has not been committed");
        // Finish writes m_finished before Complete sets m_completed under this mutex, so the clock
        // can be read once the wait ends. Passing it to the host clock makes later commits follow
        // this work.
        std::unique_lock lock(m_mutex);
        m_hasCompleted.wait(lock, [&] { return m_completed; });
        HostObserves(m_finished);
    }

    PKError error() const override { return m_ran ? m_error : PKError(); }

private:
    bool IsUncommitted(const char* call) const {
        if (m_committed)
            ReportMisuse(call, "the command buffer has been committed");
        return !m_committed;
    }

    // After a misuse, one that goes nowhere.
    std::shared_ptr<Recording> RecordingFor(const char* call) const {
        return IsUncommitted(call) ? m_recording : std::make_shared<Recording>();
    }

    bool Accept(const Note& note) {
        if (!IsUncommitted(note.call) || !Require(note.call, {note.object}))
            return false;
        // A present may come while a pass is open, since it adds no step whose place among the
        // passes would matter.
        if (m_recording->passIsOpen && note.event != GpuEvent::Present)
            ReportMisuse(note.call, "a pass is still open");
        if (IsLogging())
            m_recording->log.push_back(note.ToEntry());
        return true;
    }

    void Finish(Timeline& timeline) {
        m_finished = timeline.Order().Finished();
        m_ran = true;
        // Presents and handlers let the CPU see that the work is done, so the host clock must
        // learn of it before they run. Without them the CPU learns it in waitUntilCompleted.
        if (!m_presents.empty() || !m_handlers.empty())
            HostObserves(m_finished);
        for (const auto& [drawable, minimumDuration] : std::exchange(m_presents, {}))
            drawable->presentAfterMinimumDuration(minimumDuration);
        // The vacancy is freed before the completion is queued, so a thread blocked in
        // MakeCommandBuffer need not wait for the handlers.
        m_queue->Vacate();
        timeline.Complete([self = Ref<CommandBuffer>(this)] { self->Complete(); });
    }

    // Handlers run before m_completed is set, so a waiting thread returns only after they have.
    // Moving them out of the member also destroys them after the loop, along with any reference to
    // this command buffer that they captured.
    void Complete() {
        for (const Block<void(ZRLCommandBuffer&)>& handler : std::exchange(m_handlers, {}))
            handler(*this);
        m_recording->retained.clear();
        std::scoped_lock lock(m_mutex);
        m_completed = true;
        m_hasCompleted.notify_all();
    }

    const Ref<CommandQueue> m_queue;
    const std::shared_ptr<Recording> m_recording = std::make_shared<Recording>();
    std::vector<std::pair<Ref<LYZirelDrawable>, double>> m_presents;
    std::vector<Block<void(ZRLCommandBuffer&)>> m_handlers;
    PKError m_error;
    Clock m_finished;
    std::atomic<bool> m_committed = false, m_ran = false;

    std::mutex m_mutex;
    std::condition_variable m_hasCompleted;
    bool m_completed = false;
};

Ref<ZRLCommandBuffer> CommandQueue::MakeCommandBuffer(bool retains) {
    // Blocks while the limit is reached: with a count of 2, a third call waits until one of the
    // first two has run or is dropped uncommitted.
    m_vacancies.wait();
    return MakeRef<CommandBuffer>(this, retains);
}

} // namespace

Ref<ZRLCommandQueue> MakeCommandQueue(uint64_t maxCommandBufferCount) {
    // A queue without vacancies would block on its first command buffer, so a count of zero gives
    // null instead.
    return maxCommandBufferCount ? MakeRef<CommandQueue>(maxCommandBufferCount) : nullptr;
}

} // namespace reference::gpu
