/*
 * Keeps the process-wide state through which tests steer and watch the reference GPU. One group of
 * functions, in namespace gpu, lets the GPU ask whether to refuse, park, poison or skip work, and
 * hands over its reports and log entries. The other group sets those answers and takes the
 * findings away. Both meet in one shared Switches object: plain flags and counters are atomics,
 * and the rest is guarded by its mutex. Work is counted through RunAsGpuActivity and held back
 * through ParkWhileHeld, which is what WaitUntilGpuSettles and GpuHold build on.
 */
#include "reference/gpu/pipelines.h"
#include "reference/gpu/resources.h"
#include "reference/gpu/switches.h"

#include <ostream>

namespace reference {
namespace {

// A program that never looks at its reports must not grow without bound.
constexpr size_t kMaxKeptReports = 256;

// Failures still to be injected. Each is used up as it is handed out, so a zero count or an empty
// error means that nothing is pending.
struct Failures {
    uint32_t allocationsToGrant = 0, allocations = 0;
    uint32_t pipelines = 0;
    std::string pipelineDescription;
    PKError commandBuffer;
};

// The atomics may be read without the mutex. Everything declared after the mutex may be touched
// only while it is held, and `settled` is waited on with that same mutex.
struct Switches {
    std::atomic<bool> logging = false, executes = true, poisons = false;
    std::atomic<uint64_t> pipelinesMade = 0, residencyCommits = 0;

    std::mutex mutex;
    std::vector<Report> reports;
    std::vector<GpuLogEntry> log;
    Failures failures;
    uint32_t holds = 0;
    std::vector<Block<void()>> parked;
    uint64_t activities = 0;
    std::condition_variable settled;
};

Switches& State() {
    return gpu::Immortal<Switches>();
}

} // namespace

void gpu::ReportFault(ReportKind kind, std::string message) {
    std::scoped_lock lock(State().mutex);
    // Once full, the list keeps the oldest reports and drops new ones until TakeReports empties
    // it.
    if (State().reports.size() < kMaxKeptReports)
        State().reports.push_back({kind, std::move(message)});
}

bool gpu::IsLogging() {
    return State().logging.load(std::memory_order_relaxed);
}

void gpu::AppendToLog(std::span<const GpuLogEntry> entries, const void* queue, bool onZirel4) {
    if (!IsLogging())
        return;
    // One lock covers the whole batch, so entries from another queue cannot land in the middle of
    // it.
    std::scoped_lock lock(State().mutex);
    for (const GpuLogEntry& entry : entries) {
        GpuLogEntry& logged = State().log.emplace_back(entry);
        logged.queue = queue;
        logged.onZirel4 = onZirel4;
    }
}

bool gpu::ExecutesCommands() {
    return State().executes.load(std::memory_order_relaxed);
}

bool gpu::PoisonsPrivateMemory() {
    return State().poisons.load(std::memory_order_relaxed);
}

bool gpu::RefusesAllocation() {
    std::scoped_lock lock(State().mutex);
    Failures& failures = State().failures;
    // Grants are used up only while refusals are pending. After FailNextAllocations(2, 1), the
    // first call grants, the next two refuse, and later ones grant again.
    if (failures.allocations == 0)
        return false;
    const bool refuses = failures.allocationsToGrant == 0;
    --(refuses ? failures.allocations : failures.allocationsToGrant);
    return refuses;
}

bool gpu::RefusesPipeline(PKError* error) {
    std::scoped_lock lock(State().mutex);
    Failures& failures = State().failures;
    if (failures.pipelines == 0)
        return false;
    --failures.pipelines;
    // With an empty description the caller's error is left as it was, although the pipeline is
    // still refused.
    if (!failures.pipelineDescription.empty())
        Refuse(error, failures.pipelineDescription);
    return true;
}

PKError gpu::TakeCommandBufferError() {
    std::scoped_lock lock(State().mutex);
    // Taking the error also clears it, so one command buffer alone receives it.
    return std::exchange(State().failures.commandBuffer, {});
}

void gpu::CountPipeline() {
    ++State().pipelinesMade;
}

void gpu::CountResidencySetCommit() {
    State().residencyCommits.fetch_add(1, std::memory_order_relaxed);
}

bool gpu::ParkWhileHeld(Block<void()> resume) {
    std::scoped_lock lock(State().mutex);
    // The check and the push share one lock. Otherwise the last hold could be released between
    // them, and the block would be parked with nobody left to run it. On false the block has not
    // been run, and the caller has to go on by itself.
    if (State().holds == 0)
        return false;
    State().parked.push_back(std::move(resume));
    return true;
}

void gpu::RunAsGpuActivity(DispatchQueue& queue, Block<void()> task) {
    {
        std::scoped_lock lock(State().mutex);
        // Counted before it is queued, so a wait that starts after this function returns cannot
        // miss the task.
        ++State().activities;
    }
    queue.async([task = std::move(task)]() mutable {
        // The exchange destroys the task, and whatever it captured, before the count falls.
        // Activities that the task starts itself are counted by then too, so the count cannot
        // touch zero between them.
        std::exchange(task, nullptr)();
        std::scoped_lock lock(State().mutex);
        if (--State().activities == 0)
            State().settled.notify_all();
    });
}

std::ostream& operator<<(std::ostream& stream, ReportKind kind) {
    constexpr const char* kNames[] = {"OutOfBounds", "Freed", "NotResident", "Misuse", "Hazard", "ShaderFault"};
    // The enumerator's value is the index, so the names must follow the order of the enum.
    static_assert(std::size(kNames) == size_t(ReportKind::ShaderFault) + 1);
    return stream << kNames[size_t(kind)];
}

std::ostream& operator<<(std::ostream& stream, const Report& report) {
    return stream << report.kind << ": " << report.message;
}

std::ostream& operator<<(std::ostream& stream, GpuEvent event) {
    // clang-format off
    constexpr const char* kNames[] = {
        "Commit", "RenderPass", "ComputePass", "BlitPass", "AccelerationStructurePass", "EndPass",
        "Draw", "Dispatch", "ExecuteCommands", "Copy", "Fill", "GenerateMipmaps", "OtherWork",
        "PassBarrier", "QueueBarrier", "ProducerBarrier", "WaitForFence", "UpdateFence",
        "WaitForEvent", "SignalEvent", "Present", "UpdateMappings",
    };
    // clang-format on
    static_assert(std::size(kNames) == size_t(GpuEvent::UpdateMappings) + 1);
    return stream << kNames[size_t(event)];
}

std::vector<Report> TakeReports() {
    std::scoped_lock lock(State().mutex);
    return std::exchange(State().reports, {});
}

void SetGpuLogEnabled(bool enabled) {
    State().logging = enabled;
}

std::vector<GpuLogEntry> TakeGpuLog() {
    std::scoped_lock lock(State().mutex);
    return std::exchange(State().log, {});
}

GpuHold::GpuHold() {
    std::scoped_lock lock(State().mutex);
    ++State().holds;
}

void GpuHold::Release() {
    // Makes a second call do nothing, so the destructor may follow an explicit Release without
    // lowering the count twice.
    if (!std::exchange(m_held, false))
        return;
    std::unique_lock lock(State().mutex);
    if (--State().holds != 0)
        return;
    const std::vector<Block<void()>> parked = std::exchange(State().parked, {});
    // The mutex is not recursive, so a parked block that reports, logs or parks again would
    // deadlock if it ran under the lock. The blocks run on the releasing thread, in the order they
    // were parked.
    lock.unlock();
    for (const Block<void()>& resume : parked)
        resume();
}

void WaitUntilGpuSettles() {
    std::unique_lock lock(State().mutex);
    // Parked blocks are not part of this count, which is why a held queue does not keep the wait
    // going.
    State().settled.wait(lock, [] { return State().activities == 0; });
}

void FailNextAllocations(uint32_t count, uint32_t skip) {
    std::scoped_lock lock(State().mutex);
    State().failures.allocations = count;
    State().failures.allocationsToGrant = skip;
}

uint32_t AllocationsLeftToRefuse() {
    std::scoped_lock lock(State().mutex);
    return State().failures.allocations;
}

void FailNextPipelines(uint32_t count, std::string description) {
    std::scoped_lock lock(State().mutex);
    State().failures.pipelines = count;
    State().failures.pipelineDescription = std::move(description);
}

void FailNextCommandBuffer(PKError error) {
    std::scoped_lock lock(State().mutex);
    State().failures.commandBuffer = std::move(error);
}

void SetPoisonsPrivateMemory(bool poisons) {
    State().poisons = poisons;
}

void SetGpuExecutes(bool executes) {
    State().executes = executes;
}

// Reports, holds and the running counts of pipelines and commits are not touched.
void ResetGpuControls() {
    SetGpuLogEnabled(false);
    SetGpuExecutes(true);
    SetPoisonsPrivateMemory(false);
    std::scoped_lock lock(State().mutex);
    State().failures = {};
    State().log = {};
}

GpuObjectCounts CountGpuObjects() {
    using namespace gpu;
    // The order must match the fields of GpuObjectCounts. The counts are read one after another,
    // so they fit together only while no other thread makes or drops objects.
    return {Census<Buffer>::alive, Census<Texture>::alive, Census<Heap>::alive, Census<SamplerState>::alive,
            State().pipelinesMade};
}

uint64_t CountResidencySetCommits() {
    return State().residencyCommits.load(std::memory_order_relaxed);
}

std::vector<std::byte> ReadBuffer(const ZRLBuffer& buffer) {
    std::vector<std::byte> bytes(buffer.length());
    static_cast<const gpu::Buffer&>(buffer).Storage()->Read(0, bytes.data(), bytes.size());
    return bytes;
}

std::vector<std::byte> ReadTexture(const ZRLTexture& texture, uint64_t level, uint64_t slice, ZRLBlitOption option) {
    const gpu::TextureView& view = *static_cast<const gpu::Texture&>(texture).View();
    const std::optional<gpu::Box> box = view.WholeLevel(view.PlaneFor(option), level, slice);
    // A level or slice that the view does not have gives an empty vector.
    return box ? box->Gather(*view.Storage()) : std::vector<std::byte>();
}

const ZRLSamplerDescriptor& DescriptorOf(const ZRLSamplerState& state) {
    return static_cast<const gpu::SamplerState&>(state).Descriptor();
}

const ZRLDepthStencilDescriptor& DescriptorOf(const ZRLDepthStencilState& state) {
    return static_cast<const gpu::DepthStencilState&>(state).Descriptor();
}

const ZRLRasterPipelineDescriptor& DescriptorOf(const ZRLRenderPipelineState& state) {
    return static_cast<const gpu::RenderPipeline&>(state).Raster();
}

std::optional<ViewDescription> DescribeView(ZRLResourceID id) {
    const auto view = gpu::FindNamed<gpu::TextureView>(id);
    if (!view)
        return std::nullopt;
    return ViewDescription{view->descriptor, view->firstLevel, view->firstSlice,
                           view->Storage()->Address() + view->image->Offset()};
}

std::optional<ZRLSamplerDescriptor> DescribeSampler(ZRLResourceID id) {
    const auto sampler = gpu::FindNamed<gpu::Sampler>(id);
    return sampler ? std::optional(sampler->descriptor) : std::nullopt;
}

} // namespace reference
