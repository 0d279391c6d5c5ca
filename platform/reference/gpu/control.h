#pragma once

// How tests and benchmarks steer and watch the reference GPU. All of it is process-wide and callable from any thread.

#include "zirel/device.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace reference {

enum class ReportKind {
    OutOfBounds, // an access outside a resource
    Freed,       // a resource that no longer exists
    NotResident, // a resource that neither the pass, a residency set nor a direct binding made resident
    Misuse,      // a call that the state of its object, or its arguments, do not allow
    Hazard,      // conflicting accesses with no barrier, fence, event or CPU wait between them
    ShaderFault, // ShaderContext::Fail
};

struct Report {
    ReportKind kind;
    std::string message;
};

std::ostream& operator<<(std::ostream&, ReportKind);
std::ostream& operator<<(std::ostream&, const Report&);

// What validation has found since the last call. A command reports each kind at most once.
std::vector<Report> TakeReports();

enum class GpuEvent {
    Commit, // opens the entries of a command buffer
    RenderPass,
    ComputePass,
    BlitPass,
    AccelerationStructurePass,
    EndPass,
    Draw, // of any kind: direct, indexed, indirect, mesh or tile
    Dispatch,
    ExecuteCommands,
    Copy,
    Fill,
    GenerateMipmaps,
    OtherWork,
    PassBarrier,     // memoryBarrierWithScope, barrierAfterEncoderStages
    QueueBarrier,    // barrierAfterQueueStages
    ProducerBarrier, // barrierAfterStages
    WaitForFence,
    UpdateFence,
    WaitForEvent,
    SignalEvent,
    Present,
    UpdateMappings,
};

std::ostream& operator<<(std::ostream&, GpuEvent);

// The pointers of a log entry only tell objects apart: the log keeps nothing alive.
struct LoggedAttachment {
    const ZRLTexture* texture = nullptr;
    const ZRLTexture* resolveTexture = nullptr;
    ZRLLoadAction loadAction{};
    ZRLStoreAction storeAction{};
};

struct GpuLogEntry {
    GpuEvent event;
    std::string_view call;        // the method that was called, such as "drawIndexedPrimitives"
    const void* queue = nullptr;  // the ZRLCommandQueue or ZRL4CommandQueue
    bool onZirel4 = false;        // whether the queue is a ZRL4CommandQueue
    const void* object = nullptr; // the command buffer, pipeline, fence, event, drawable or destination
    std::string label;            // of the pass or the pipeline
    ZRLStages after, before;      // of a barrier or fence
    uint64_t value = 0;           // an event's value, the vertices or indices of a draw, a compute pass's dispatch type
    ZRLSize size;                 // the grid of a dispatch or mesh draw; the width, height and layers of a render pass
    std::array<LoggedAttachment, kZRLMaxColorAttachments> colors{};
    LoggedAttachment depth, stencil;
};

// While the log is on, everything given to a queue is entered when it is committed. It is off at first.
void SetGpuLogEnabled(bool);
std::vector<GpuLogEntry> TakeGpuLog();

// While one exists, no queue starts anything new, so nothing that is committed meanwhile runs, signals or completes.
class GpuHold {
public:
    GpuHold();
    ~GpuHold() { Release(); }
    GpuHold(const GpuHold&) = delete;
    GpuHold& operator=(const GpuHold&) = delete;

    void Release();

private:
    bool m_held = true;
};

// Returns once every queue has finished its work and its handlers, is held, or waits for an event.
void WaitUntilGpuSettles();

// Refuses `count` buffers, textures or heaps after granting `skip` more.
void FailNextAllocations(uint32_t count = 1, uint32_t skip = 0);
// How many of those refusals are still to come.
uint32_t AllocationsLeftToRefuse();

// Refuses the next `count` pipelines with an error of this description; with an empty one, with no error at all, as
// the platform is free to.
void FailNextPipelines(uint32_t count = 1, std::string description = "The pipeline was refused");

// Lets the next command buffer that is committed complete with this error. Its commands still run.
void FailNextCommandBuffer(PKError);

// Fills new private heaps and textures with kPoisonByte, to show whoever reads them before writing.
inline constexpr uint8_t kPoisonByte = 0xCD;
void SetPoisonsPrivateMemory(bool);

// With execution off, passes are accepted and dropped. Events, presents and completion still work.
void SetGpuExecutes(bool);

// Puts every switch above back as it was at first, and empties the log.
void ResetGpuControls();

struct GpuObjectCounts {
    uint64_t buffers = 0, textures = 0, heaps = 0, samplers = 0; // alive now; views count as textures
    uint64_t pipelinesMade = 0;                                  // since the process began

    bool operator==(const GpuObjectCounts&) const = default;
};
GpuObjectCounts CountGpuObjects();

// The commits of every residency set since the process began, whether or not they changed anything.
uint64_t CountResidencySetCommits();

// The bytes of a buffer of any storage mode, as they are now.
std::vector<std::byte> ReadBuffer(const ZRLBuffer&);

// One level and slice of a texture of any storage mode, as it is now, without padding. The samples of a pixel lie
// side by side.
std::vector<std::byte> ReadTexture(const ZRLTexture&, uint64_t level = 0, uint64_t slice = 0,
                                   ZRLBlitOption plane = ZRLBlitOption::None);

// What an object was made from.
const ZRLSamplerDescriptor& DescriptorOf(const ZRLSamplerState&);
const ZRLDepthStencilDescriptor& DescriptorOf(const ZRLDepthStencilState&);
const ZRLRasterPipelineDescriptor& DescriptorOf(const ZRLRenderPipelineState&);

// The view that a resource ID names, be it a texture's or a pool slot's. Nothing when it names none.
struct ViewDescription {
    ZRLTextureDescriptor descriptor;
    uint64_t firstLevel = 0, firstSlice = 0; // within the texture that owns the bytes
    ZRLGPUAddress address = 0;               // of that texture's first byte
};
std::optional<ViewDescription> DescribeView(ZRLResourceID);
std::optional<ZRLSamplerDescriptor> DescribeSampler(ZRLResourceID);

} // namespace reference
