#pragma once

// Issues a queue's commands to the GPU in the order in which they were handed over, from a thread of its own or, for a
// synchronous queue, from the caller's. Submissions are encoded side by side as soon as they arrive. The GPU keeps
// them in order all the same: each unit of work waits for the worker's event to reach its sequence number, and then
// raises it by one. A fence signal waits like that too, but holds nothing up.

#include "encoding/retained_objects.h"
#include "os/dispatch.h"
#include "os/lock.h"
#include "zirel/device.h"

#include <memory>
#include <thread>
#include <vector>

class VLMCommandList;
class VLMCommandQueue;
class VLMFence;

// Runs on a thread of the platform. The command buffer is null where the work went to the ZRL4 queue.
using VLMCompletionBlock = Block<void(ZRLCommandBuffer*)>;

struct VLMPresentRequest {
    Ref<ZRLTexture> backBuffer;
    Block<Ref<LYZirelDrawable>()> getDrawable; // on the worker; may block, and may give null
    VLMCompletionBlock completion;             // may be null
    Block<void()> afterPresent;                // on the worker, once the present has been issued
    double minimumDuration = 0;

    // When there is one, it is shown in place of the back buffer, of which it takes the dirty rectangles. A seed is
    // copied into it whole before that.
    Ref<ZRLTexture> persistentTexture, seed;
    std::vector<RECT> dirtyRects;
};

class VLMCommandQueueWorker {
public:
    // Changes sparse mappings on the ZRL4 queue, and holds the objects concerned.
    using MappingOperation = Block<void(ZRL4CommandQueue&)>;

    VLMCommandQueueWorker(VLMCommandQueue&, bool asynchronous);
    ~VLMCommandQueueWorker();

    // Any thread may hand commands over.
    void EncodeWait(VLMFence*, uint64_t value);
    void EncodeSignal(VLMFence*, uint64_t value, VLMCompletionBlock = nullptr);
    void EncodeExecute(std::span<VLMCommandList* const>, VLMRetainedObjects, uint64_t submissionID, bool serial);
    void EncodePresent(VLMPresentRequest);
    void EncodeMappings(MappingOperation);

    // For an encoder that commits by itself: returns once everything before its submission has been issued, and the
    // worker waits for that submission's encoding.
    void WaitUntilAtSubmission(uint64_t submissionID) const;

    // Issues all that has been handed over, ends the thread and waits until the GPU has completed it.
    void JoinThread();

private:
    struct Command {
        enum class Kind { Wait, Signal, Execute, Present, Mappings };

        explicit Command(Kind kind) : kind(kind) {}
        virtual ~Command() = default;

        const Kind kind;
        uint64_t sequence = 0;
    };
    struct EventCommand;
    struct ExecuteCommandListsCommand;
    struct MappingCommand;
    struct PresentCommand : Command {
        explicit PresentCommand(VLMPresentRequest request) : Command(Kind::Present), request(std::move(request)) {}

        VLMPresentRequest request;
        Ref<LYZirelDrawable> drawable;
        Ref<ZRLFence> copied; // when there are copies to the persistent texture
    };
    using Events = std::vector<std::unique_ptr<EventCommand>>;

    void Encode(std::unique_ptr<Command>);
    void RunThread();
    Command* PeekCommand();
    std::unique_ptr<Command> TakeCommand();
    void Run(std::unique_ptr<Command>);

    void FlushEvents();
    void IssueWaits(Events);
    void IssueSignals(Events);

    void EncodeLists(ExecuteCommandListsCommand&);
    void ReplayLists(ExecuteCommandListsCommand&);
    void DoExecute(std::unique_ptr<ExecuteCommandListsCommand>);
    void CommitZRL3(std::unique_ptr<ExecuteCommandListsCommand>);
    void CommitZRL4(std::unique_ptr<ExecuteCommandListsCommand>);
    VLMCompletionBlock CompletionOf(std::unique_ptr<ExecuteCommandListsCommand>);

    void DoPresent(std::shared_ptr<PresentCommand>);
    void PresentZRL3(const std::shared_ptr<PresentCommand>&);
    void PresentZRL4(const std::shared_ptr<PresentCommand>&);
    void DoMappings(std::unique_ptr<MappingCommand>);

    // `handler` runs when the GPU has completed the work; `what` names it if that fails.
    void OnCompletion(ZRLCommandBuffer&, const char* what, VLMCompletionBlock handler);
    ZRL4CommitOptions OnZRL4Completion(const char* what, VLMCompletionBlock handler);
    void CommitZRL4Marker(const char* what, VLMCompletionBlock handler);
    VLMCompletionBlock ExpectCompletion(VLMCompletionBlock handler);
    void RunCompletion(VLMCompletionBlock handler, ZRLCommandBuffer*);
    Ref<ZRLCommandBuffer> NewGatedCommandBuffer(uint64_t sequence);

    VLMCommandQueue& m_queue;
    const bool m_asynchronous;
    const bool m_usesJRL;
    const Ref<ZRLEvent> m_event;

    UnfairLock m_lock;
    uint64_t m_nextSequence = 0;
    std::vector<std::unique_ptr<Command>> m_pending;
    std::atomic<uint32_t> m_pendingCount = 0; // the thread sleeps on it
    bool m_running = true;

    // These belong to whoever runs the commands.
    std::vector<std::unique_ptr<Command>> m_working;
    size_t m_workingIndex = 0;
    Events m_pendingEvents; // taken, and held back in case more follow
    Events m_passedWaits;   // issued, and known to have passed once later work completes
    std::atomic<uint64_t> m_currentSubmission = 0;

    std::mutex m_completionMutex;
    std::condition_variable m_allCompleted;
    uint64_t m_expectedCompletions = 0;

    std::thread m_thread;
};
