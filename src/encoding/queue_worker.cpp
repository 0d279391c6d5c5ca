/*
 * Turns the commands given to one queue into GPU work, in the order in which they came. Encode
 * numbers each command and either runs it at once or leaves it to the worker thread, which fetches
 * commands in batches and passes them to Run. Waits and signals are gathered and issued by
 * FlushEvents before any other work. On the GPU, `m_event` forms the chain: work waits for its own
 * sequence number, and all but signals raise the event to the next. Completions are counted, and
 * JoinThread returns only when none is outstanding.
 */
#include "encoding/queue_worker.h"

#include "Submodules/JRL/loader/jro_command_replayer.h"
#include "boundary/log.h"
#include "core/fence.h"
#include "core/gpu_events.h"
#include "encoding/command_encoder.h"
#include "encoding/command_queue.h"
#include "os/process.h"

#include <algorithm>
#include <cstdio>

// Serves for both waits and signals. `waitEvent` is set only for a wait; `generation` and
// `completion` only for a signal.
struct VLMCommandQueueWorker::EventCommand : Command {
    EventCommand(Kind kind, VLMFence* fence, uint64_t value) : Command(kind), fence(fence), value(value) {}

    // The completion runs before the fence shows the value, so whoever the fence wakes finds the
    // completion's effects in place.
    void FinishSignal(ZRLCommandBuffer* commandBuffer) const {
        if (completion)
            completion(commandBuffer);
        fence->FinishSignal(generation, value);
    }

    const InternalRef<VLMFence> fence;
    const uint64_t value;
    Ref<ZRLEvent> waitEvent;
    uint64_t generation = 0;
    VLMFenceSignalEvents signalledEvents;
    VLMCompletionBlock completion;
};

// The fields are filled in two steps. EncodeExecute sets the input and, without JRL, the encoder;
// EncodeLists, perhaps on another thread, then makes `commandBuffer` or `pair` and signals
// `encoded`. The worker must not read those results before it has waited for `encoded`.
struct VLMCommandQueueWorker::ExecuteCommandListsCommand : Command {
    ExecuteCommandListsCommand() : Command(Kind::Execute) {}

    std::vector<VLMCommandList*> lists;
    VLMRetainedObjects retained;
    uint64_t submissionID = 0;
    DispatchQueue* encodingQueue = nullptr;
    DispatchSemaphore encoded;
    Events signals; // those that follow the submission directly, and go with it

    std::unique_ptr<VLMCommandEncoder> encoder;
    Ref<ZRLCommandBuffer> commandBuffer;
    VLMDevice::ZRL4CmdPair pair;
};

struct VLMCommandQueueWorker::MappingCommand : Command {
    explicit MappingCommand(MappingOperation operation) : Command(Kind::Mappings), operation(std::move(operation)) {}

    MappingOperation operation;
};

namespace {

// The cast is unchecked, so the caller must have tested the command's kind. Ownership passes to
// the returned pointer.
template <class Derived, class Base>
std::unique_ptr<Derived> Downcast(std::unique_ptr<Base> command) {
    return std::unique_ptr<Derived>(static_cast<Derived*>(command.release()));
}

void LogCompletionError(const char* what, const PKError& error) {
    if (error)
        VLM_ERROR("%s completion error: %s", what, error.description.c_str());
}

} // namespace

VLMCommandQueueWorker::VLMCommandQueueWorker(VLMCommandQueue& queue, bool asynchronous)
    : m_queue(queue),
      m_asynchronous(asynchronous),
      m_usesJRL(queue.GetCoreDevice().isJRLEnabled()),
      m_event(queue.GetCoreDevice().GetZirelDevice()->newEvent()) {
    // The thread starts in the body, when the members it uses are all initialised.
    if (m_asynchronous)
        m_thread = std::thread(&VLMCommandQueueWorker::RunThread, this);
}

VLMCommandQueueWorker::~VLMCommandQueueWorker() {
    JoinThread();
}

// First lets the thread finish what is queued, then waits for the completions still to come. A
// second call, or one on a synchronous worker, skips the first part.
void VLMCommandQueueWorker::JoinThread() {
    if (m_thread.joinable()) {
        {
            std::scoped_lock lock(m_lock);
            m_running = false;
            // The thread sleeps on this count while it is zero, so setting `m_running` alone would
            // not wake it. The extra one stands for no command and is never taken back, so the
            // thread can't fall asleep again before it leaves.
            ++m_pendingCount;
        }
        m_pendingCount.notify_one();
        m_thread.join();
    }
    std::unique_lock lock(m_completionMutex);
    m_allCompleted.wait(lock, [&] { return m_expectedCompletions == 0; });
}

void VLMCommandQueueWorker::EncodeWait(VLMFence* fence, uint64_t value) {
    auto command = std::make_unique<EventCommand>(Command::Kind::Wait, fence, value);
    // The fence is prepared on the calling thread, in the order of the calls, and not when the
    // worker gets to the command. EncodeSignal does the same.
    command->waitEvent = fence->PrepareWait(value);
    Encode(std::move(command));
}

void VLMCommandQueueWorker::EncodeSignal(VLMFence* fence, uint64_t value, VLMCompletionBlock completion) {
    auto command = std::make_unique<EventCommand>(Command::Kind::Signal, fence, value);
    command->generation = fence->PrepareSignal(value);
    command->completion = std::move(completion);
    Encode(std::move(command));
}

void VLMCommandQueueWorker::EncodeExecute(std::span<VLMCommandList* const> lists, VLMRetainedObjects retained,
                                          uint64_t submissionID, bool serial) {
    auto command = std::make_unique<ExecuteCommandListsCommand>();
    command->lists.assign(lists.begin(), lists.end());
    command->retained = std::move(retained);
    // The completion handler owns the command, so the allocators behind the lists are held until
    // the GPU has finished with the submission.
    for (VLMCommandList* list : lists)
        command->retained.objects.emplace_back(list->Allocator());
    command->submissionID = submissionID;
    command->encodingQueue = (serial ? m_queue.m_serialEncoding : m_queue.m_concurrentEncoding).Get();
    // Here, because the class that makes encoders may be half destroyed by the time the encoding starts.
    if (!m_usesJRL)
        command->encoder = m_queue.AcquireEncoder();
    Encode(std::move(command));
}

void VLMCommandQueueWorker::EncodePresent(VLMPresentRequest request) {
    Encode(std::make_unique<PresentCommand>(std::move(request)));
}

void VLMCommandQueueWorker::EncodeMappings(MappingOperation operation) {
    Encode(std::make_unique<MappingCommand>(std::move(operation)));
}

void VLMCommandQueueWorker::Encode(std::unique_ptr<Command> command) {
    std::unique_lock lock(m_lock);
    command->sequence = m_nextSequence;
    // A signal shares its number with the command after it. If an execute gets 5, two signals and
    // then a present all get 6: the execute raises the event to 6, which releases them all, and
    // the signals themselves raise nothing.
    if (command->kind != Command::Kind::Signal)
        ++m_nextSequence;

    // The lock stays held while the command runs, so callers on several threads are taken one at a
    // time. The flush is needed at once, because no later command can be counted on to issue a
    // gathered event.
    if (!m_asynchronous) {
        Run(std::move(command));
        FlushEvents();
        return;
    }

    // Encoding starts before the worker reaches the command, so several submissions can be encoded
    // in parallel. The reference stays good when the pointer moves into the list, as the command
    // itself doesn't move, and DoExecute waits for `encoded` before it gives the command away.
    if (command->kind == Command::Kind::Execute) {
        auto& execute = static_cast<ExecuteCommandListsCommand&>(*command);
        execute.encodingQueue->async([this, &execute] { EncodeLists(execute); });
    }
    m_pending.push_back(std::move(command));
    // The worker sleeps only when the count is zero, so only the step from 0 to 1 needs a
    // notification. It comes after the unlock, so that the woken thread doesn't run into the lock.
    const bool wasIdle = m_pendingCount++ == 0;
    lock.unlock();
    if (wasIdle)
        m_pendingCount.notify_one();
}

void VLMCommandQueueWorker::RunThread() {
    char name[64];
    std::snprintf(name, sizeof name, "QueueWorker for %p", static_cast<void*>(&m_queue));
    PKThread::setName(name);

    for (;;) {
        while (PeekCommand())
            Run(TakeCommand());
        // Nothing more is queued for now, so gathered events go out before the thread sleeps;
        // otherwise a fence could stay unsignalled until the next command.
        FlushEvents();
        {
            std::scoped_lock lock(m_lock);
            // Stopping requires an empty list as well, so commands queued before JoinThread are
            // still run.
            if (!m_running && m_pending.empty())
                return;
        }
        // Returns at once if the count has left zero since the last peek, so a command added in
        // between isn't missed.
        m_pendingCount.wait(0);
    }
}

// Takes over the whole pending list under one lock, and only when the previous batch is used up.
// The count is read first without the lock, which spares an idle worker from taking it. On a
// synchronous worker both lists stay empty and this gives null. The pointer is borrowed and holds
// until the command is taken.
VLMCommandQueueWorker::Command* VLMCommandQueueWorker::PeekCommand() {
    if (m_workingIndex == m_working.size() && m_pendingCount != 0) {
        m_working.clear();
        m_workingIndex = 0;
        std::scoped_lock lock(m_lock);
        m_working.swap(m_pending);
        m_pendingCount -= m_working.size();
    }
    return m_workingIndex < m_working.size() ? m_working[m_workingIndex].get() : nullptr;
}

// May be called only after PeekCommand has given a command. It leaves a null entry behind, which
// the next refill clears.
std::unique_ptr<VLMCommandQueueWorker::Command> VLMCommandQueueWorker::TakeCommand() {
    return std::move(m_working[m_workingIndex++]);
}

void VLMCommandQueueWorker::Run(std::unique_ptr<Command> command) {
    using enum Command::Kind;
    if (command->kind == Wait || command->kind == Signal) {
        m_pendingEvents.push_back(Downcast<EventCommand>(std::move(command)));
        return;
    }

    // Events gathered so far came before this command, so they must be issued first.
    FlushEvents();
    if (command->kind == Execute)
        DoExecute(Downcast<ExecuteCommandListsCommand>(std::move(command)));
    else if (command->kind == Present)
        DoPresent(Downcast<PresentCommand>(std::move(command)));
    else
        DoMappings(Downcast<MappingCommand>(std::move(command)));
}

// Splits the gathered events into runs of one kind and keeps their order. Wait, wait, signal, wait
// becomes three runs: two waits, one signal, one wait.
void VLMCommandQueueWorker::FlushEvents() {
    for (auto first = m_pendingEvents.begin(); first != m_pendingEvents.end();) {
        const Command::Kind kind = (*first)->kind;
        const auto last = std::find_if(first, m_pendingEvents.end(), [&](auto& event) { return event->kind != kind; });
        // The end of the run is found before its elements are moved out, because the search reads
        // their kinds. The null pointers left behind go with the clear below.
        Events run(std::make_move_iterator(first), std::make_move_iterator(last));
        if (kind == Command::Kind::Wait)
            IssueWaits(std::move(run));
        else
            IssueSignals(std::move(run));
        first = last;
    }
    m_pendingEvents.clear();
}

// The wait is encoded first, so nothing added to the buffer later can start before the preceding
// commands have raised the event to `sequence`. The caller has to commit it.
Ref<ZRLCommandBuffer> VLMCommandQueueWorker::NewGatedCommandBuffer(uint64_t sequence) {
    Ref<ZRLCommandBuffer> commandBuffer = m_queue.GetZirelQueue().commandBuffer();
    VLMEncodeWaitForEvent(*commandBuffer, m_event.Get(), sequence);
    return commandBuffer;
}

void VLMCommandQueueWorker::IssueWaits(Events waits) {
    // The run needs one gate and one signal. Waits with sequences 4, 5 and 6 start when the event
    // reaches 4 and raise it straight to 7; nothing outside the run is waiting for 5 or 6.
    const uint64_t first = waits.front()->sequence, next = waits.back()->sequence + 1;
    if (m_usesJRL) {
        ZRL4CommandQueue& queue = *m_queue.GetZirel4Queue();
        VLMEncodeWaitForEvent(queue, m_event.Get(), first);
        for (const auto& wait : waits)
            wait->fence->EncodeWaitZRL4(queue, wait->waitEvent.Get(), wait->value);
        VLMEncodeSignalEvent(queue, m_event.Get(), next);
    } else {
        const Ref<ZRLCommandBuffer> commandBuffer = NewGatedCommandBuffer(first);
        for (const auto& wait : waits)
            wait->fence->EncodeWaitZRL3(*commandBuffer, wait->waitEvent.Get(), wait->value);
        VLMEncodeSignalEvent(*commandBuffer, m_event.Get(), next);
        commandBuffer->commit();
        m_queue.CountCommandBuffer();
    }
    // A wait that is never met must not hold up the queue's destruction, so no completion is asked for it.
    std::ranges::move(waits, std::back_inserter(m_passedWaits));
}

// These wait for the preceding work but don't raise `m_event`, since the command that follows has
// the same sequence number and waits for the same value.
void VLMCommandQueueWorker::IssueSignals(Events signals) {
    const auto finish = [](Events finished) {
        return [finished = std::move(finished)](ZRLCommandBuffer* commandBuffer) {
            for (const auto& signal : finished)
                signal->FinishSignal(commandBuffer);
        };
    };

    if (m_usesJRL) {
        ZRL4CommandQueue& queue = *m_queue.GetZirel4Queue();
        VLMEncodeWaitForEvent(queue, m_event.Get(), signals.front()->sequence);
        // The fences are encoded before the signals move into the completion, which leaves this
        // list empty.
        for (const auto& signal : signals)
            signal->fence->EncodeSignalZRL4(queue, signal->generation, signal->value);
        CommitZRL4Marker("FlushEvent ZRL4", finish(std::move(signals)));
    } else {
        const Ref<ZRLCommandBuffer> commandBuffer = NewGatedCommandBuffer(signals.front()->sequence);
        for (const auto& signal : signals)
            signal->fence->EncodeSignalZRL3(*commandBuffer, signal->generation, signal->value);
        OnCompletion(*commandBuffer, "FlushEvent ZRL3", finish(std::move(signals)));
        commandBuffer->commit();
    }
    m_queue.CountCommandBuffer();
}

void VLMCommandQueueWorker::EncodeLists(ExecuteCommandListsCommand& command) {
    if (m_usesJRL)
        ReplayLists(command);
    else
        command.commandBuffer = command.encoder->EncodeToZRL3CommandBuffer(command.lists, m_event.Get(),
                                                                           command.sequence, command.submissionID);
    // This must be the last use of the command here: the worker may commit and release it as soon
    // as it is signalled.
    command.encoded.signal();
}

void VLMCommandQueueWorker::ReplayLists(ExecuteCommandListsCommand& command) {
    std::vector<JROCommandList*> lists;
    lists.reserve(command.lists.size());
    // The cast holds because this is called only when JRL is in use.
    for (VLMCommandList* list : command.lists)
        lists.push_back(&static_cast<VLMCommandListJRL*>(list)->GetJROList());

    command.pair = m_queue.GetCoreDevice().AcquireFromPool(VLMDevice::CmdPairPool::Execute);
    ZRL4CommandBuffer& commandBuffer = *command.pair.commandBuffer;
    commandBuffer.beginCommandBufferWithAllocator(command.pair.allocator.Get());
    JROReplayStatistics statistics{};
    Ref<JROCommandReplayer> replayer = m_queue.AcquireJRLCommandReplayer();
    replayer->encodeCommandLists(lists, &commandBuffer, &statistics);
    // The replayer is free again once encoding ends. The pair is not: the GPU still reads its
    // memory, so it goes back only on completion.
    m_queue.ReturnJRLCommandReplayer(std::move(replayer));
    commandBuffer.endCommandBuffer();

    if (m_queue.CollectsStatistics()) {
        VLMDevice::m_stats.Add(VLMStat::RenderEncoders, statistics.renderEncoderCount);
        VLMDevice::m_stats.Add(VLMStat::ComputeEncoders, statistics.computeEncoderCount);
        VLMDevice::m_stats.Add(VLMStat::BlitEncoders, statistics.blitEncoderCount);
        VLMDevice::m_stats.Add(VLMStat::AccelerationEncoders, statistics.accelerationStructureEncoderCount);
    }
}

// Blocks until the worker has begun to handle the submission, which says nothing about the GPU
// being done. The loop is needed because a wait ends at any change: for 5, a step from 3 to 4 goes
// around again, while a jump to 6 is enough.
void VLMCommandQueueWorker::WaitUntilAtSubmission(uint64_t submissionID) const {
    for (uint64_t current; (current = m_currentSubmission) < submissionID;)
        m_currentSubmission.wait(current);
}

void VLMCommandQueueWorker::DoExecute(std::unique_ptr<ExecuteCommandListsCommand> command) {
    m_currentSubmission = command->submissionID;
    m_currentSubmission.notify_all();
    // With a worker thread the encoding was started by Encode. Otherwise it is done here, and the
    // wait below returns at once.
    if (!m_asynchronous)
        EncodeLists(*command);
    command->encoded.wait();

    // Signals already queued right behind the submission share its commit and completion, which
    // spares them a command buffer of their own. The first command of another kind ends this, so
    // nothing is reordered.
    for (const Command* next; (next = PeekCommand()) && next->kind == Command::Kind::Signal;)
        command->signals.push_back(Downcast<EventCommand>(TakeCommand()));

    // The command may be gone once it is committed, so the lists are moved out for the loop at the
    // end.
    const std::vector<VLMCommandList*> lists = std::move(command->lists);
    m_queue.GetCoreDevice().CommitResidencySet();
    if (m_usesJRL)
        CommitZRL4(std::move(command));
    else
        CommitZRL3(std::move(command));

    for (VLMCommandList* list : lists)
        list->MarkEncoded();
    m_queue.m_tokens.signal();
}

void VLMCommandQueueWorker::CommitZRL3(std::unique_ptr<ExecuteCommandListsCommand> command) {
    // Taken out of the command before the command moves into the handler. Otherwise the buffer
    // would own the handler, the handler the command, and the command the buffer.
    const Ref<ZRLCommandBuffer> commandBuffer = std::move(command->commandBuffer);
    // The signals go into the submission's own buffer, ahead of the commit. `signalledEvents` can
    // be passed by address because the completion handler keeps its command alive.
    for (const auto& signal : command->signals)
        signal->fence->EncodeSignalZRL3(*commandBuffer, signal->generation, signal->value, &signal->signalledEvents);
    OnCompletion(*commandBuffer, "ExecuteCL ZRL3", CompletionOf(std::move(command)));
    commandBuffer->commit();
}

void VLMCommandQueueWorker::CommitZRL4(std::unique_ptr<ExecuteCommandListsCommand> command) {
    // The command may be gone as soon as it is committed, and its signals are encoded after that.
    struct Signal {
        InternalRef<VLMFence> fence;
        uint64_t generation, value;
    };
    std::vector<Signal> signals;
    for (const auto& signal : command->signals)
        signals.push_back({signal->fence, signal->generation, signal->value});
    const uint64_t sequence = command->sequence;
    ZRL4CommandBuffer* const commandBuffer = command->pair.commandBuffer.Get();

    ZRL4CommandQueue& queue = *m_queue.GetZirel4Queue();
    // The queue takes these calls in order, so the fences are signalled after the submission's
    // work, and the event is then raised for the next command.
    VLMEncodeWaitForEvent(queue, m_event.Get(), sequence);
    queue.commit({&commandBuffer, 1}, OnZRL4Completion("ExecuteCL ZRL4", CompletionOf(std::move(command))));
    for (const Signal& signal : signals)
        signal.fence->EncodeSignalZRL4(queue, signal.generation, signal.value);
    VLMEncodeSignalEvent(queue, m_event.Get(), sequence + 1);
    if (!signals.empty())
        m_queue.ReleaseLater(std::move(signals));
}

VLMCompletionBlock VLMCommandQueueWorker::CompletionOf(std::unique_ptr<ExecuteCommandListsCommand> command) {
    return [this, command = std::move(command)](ZRLCommandBuffer* commandBuffer) {
        // Before the signals, so that whoever they wake finds these in the pools and the submission complete: a
        // program that has seen the fence may map what the submission used without waiting.
        if (m_usesJRL)
            m_queue.GetCoreDevice().ReturnToPool(VLMDevice::CmdPairPool::Execute, std::move(command->pair));
        else
            m_queue.ReturnEncoder(std::move(command->encoder));
        m_queue.CompleteSubmission(command->submissionID);
        for (const auto& signal : command->signals)
            signal->FinishSignal(commandBuffer);
    };
}

void VLMCommandQueueWorker::DoMappings(std::unique_ptr<MappingCommand> command) {
    ZRL4CommandQueue& queue = *m_queue.GetZirel4Queue();
    VLMEncodeWaitForEvent(queue, m_event.Get(), command->sequence);
    command->operation(queue);
    VLMEncodeSignalEvent(queue, m_event.Get(), command->sequence + 1);
    // The handler does nothing itself. It holds the command, and with it whatever the operation
    // captured, until the queue has got past the mappings.
    CommitZRL4Marker("FlushEvent ZRL4", [command = std::move(command)](ZRLCommandBuffer*) {});
}

// Only a command buffer tells when the ZRL4 queue has got this far.
void VLMCommandQueueWorker::CommitZRL4Marker(const char* what, VLMCompletionBlock handler) {
    VLMDevice& device = m_queue.GetCoreDevice();
    VLMDevice::ZRL4CmdPair pair = device.AcquireFromPool(VLMDevice::CmdPairPool::FlushEvent);
    ZRL4CommandBuffer* const commandBuffer = pair.commandBuffer.Get();
    commandBuffer->beginCommandBufferWithAllocator(pair.allocator.Get());
    // The buffer is empty; only its completion matters.
    commandBuffer->endCommandBuffer();

    auto completion = [&device, pair = std::move(pair), handler = std::move(handler)](ZRLCommandBuffer*) mutable {
        // The pair goes back first, so that whoever the handler wakes finds it in the pool. The
        // handler gets null, as there is no ZRLCommandBuffer on this path.
        device.ReturnToPool(VLMDevice::CmdPairPool::FlushEvent, std::move(pair));
        handler(nullptr);
    };
    m_queue.GetZirel4Queue()->commit({&commandBuffer, 1}, OnZRL4Completion(what, std::move(completion)));
}

// The completion is counted as expected as soon as this is called, so the buffer has to be
// committed afterwards; otherwise JoinThread would wait forever. The handler has to be added
// before that commit.
void VLMCommandQueueWorker::OnCompletion(ZRLCommandBuffer& commandBuffer, const char* what,
                                         VLMCompletionBlock handler) {
    commandBuffer.addCompletedHandler(
        [this, what, handler = ExpectCompletion(std::move(handler))](ZRLCommandBuffer& completed) mutable {
            LogCompletionError(what, completed.error());
            RunCompletion(std::move(handler), &completed);
        });
}

// The options must be used for exactly one commit, because one completion is counted for them
// here. The handler is called with null, so it must not rely on a command buffer.
ZRL4CommitOptions VLMCommandQueueWorker::OnZRL4Completion(const char* what, VLMCompletionBlock handler) {
    ZRL4CommitOptions options;
    options.addFeedbackHandler(
        [this, what, handler = ExpectCompletion(std::move(handler))](const ZRL4CommitFeedback& feedback) mutable {
            LogCompletionError(what, feedback.error);
            RunCompletion(std::move(handler), nullptr);
        });
    return options;
}

// The work completes after the waits issued before it, which have then passed. Their fences show that first, so that
// whoever this completion wakes finds each fence at least at the value that was waited for, even if the queue that
// signalled it has yet to report so.
VLMCompletionBlock VLMCommandQueueWorker::ExpectCompletion(VLMCompletionBlock handler) {
    {
        std::scoped_lock lock(m_completionMutex);
        // Counted before the commit, so that work which completes at once can't take the count
        // below zero.
        ++m_expectedCompletions;
    }
    if (m_passedWaits.empty())
        return handler;
    // The exchange empties the list, so each wait is finished by one completion only, the first
    // one asked for after it was issued.
    return [waits = std::exchange(m_passedWaits, {}), handler = std::move(handler)](ZRLCommandBuffer* commandBuffer) {
        for (const auto& wait : waits)
            wait->fence->FinishWait(wait->waitEvent.Get(), wait->value);
        handler(commandBuffer);
    };
}

void VLMCommandQueueWorker::RunCompletion(VLMCompletionBlock handler, ZRLCommandBuffer* commandBuffer) {
    handler(commandBuffer);
    // The handler may hold the last references to commands and fences, so it goes to the queue for
    // release, and this must happen while the completion still counts as outstanding.
    m_queue.ReleaseLater(std::move(handler));

    // The queue may be destroyed once the mutex is free.
    std::scoped_lock lock(m_completionMutex);
    // Notifying under the lock keeps JoinThread from returning, and the condition variable from
    // being destroyed, before the call is over.
    if (--m_expectedCompletions == 0)
        m_allCompleted.notify_all();
}
