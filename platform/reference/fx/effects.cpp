// The effects as objects: who gets one, what a frame must satisfy, and the pass that runs its filter.

#include "reference/fx/control.h"
#include "reference/fx/filters.h"
#include "reference/gpu/recording.h"
#include "reference/gpu/stage_context.h"
#include "reference/gpu/switches.h"
#include "reference/os/control.h"

#include <bitset>

namespace reference::fx {
namespace {

using namespace gpu;
using enum ZRLFXTexture;

constexpr const char* kCall = "encodeToCommandBuffer";
constexpr float kMinScale = 1, kMaxScale = 3;

// State shared by all effects of the process, to be touched only with the mutex held.
struct Controls {
    std::mutex mutex;
    // Builds still to be refused, counted down by CanBuild.
    uint32_t declines = 0;
    std::bitset<8> withheld; // by capability
    // Grows with each build that is let through and never shrinks, unlike the number alive.
    uint64_t made = 0;
    std::vector<InterpolatorRun> interpolatorRuns;
    std::vector<TemporalScalerRun> temporalScalerRuns;
    std::vector<DenoisedScalerRun> denoisedScalerRuns;
};

bool IsInstalled() {
    return CurrentProfile().os >= PKOperatingSystemVersion{26};
}

// Only the newest release has the optional properties, so that the others exercise the fallbacks.
bool HasProperty(ZRLFXCapability capability) {
    // Locks the mutex itself, so a caller must not hold it already.
    std::scoped_lock lock(Immortal<Controls>().mutex);
    return CurrentProfile().os >= PKOperatingSystemVersion{27} && !Immortal<Controls>().withheld[size_t(capability)];
}

// What sets the four kinds of effect apart, beside their filters.
struct Kind {
    const char* name;
    // Roles for which the descriptor must name a format. Other roles may stay Invalid.
    std::span<const ZRLFXTexture> required;
    // An effect that scales needs an input no larger than its output, and content no larger than
    // its input. Without takesOffsets, a content offset other than zero is a fault.
    bool scales, takesOffsets;
};

constexpr ZRLFXTexture kSpatialTextures[] = {Color, Output};
constexpr ZRLFXTexture kTemporalTextures[] = {Color, Depth, Motion, Output};
constexpr ZRLFXTexture kDenoiserTextures[] = {Color, Depth, Motion, DiffuseAlbedo, SpecularAlbedo, Normal, Output};
constexpr Kind kSpatialScaler{"spatial scaler", kSpatialTextures, true, false};
constexpr Kind kTemporalScaler{"temporal scaler", kTemporalTextures, true, true};
constexpr Kind kDenoisedScaler{"denoised scaler", kDenoiserTextures, true, false};
constexpr Kind kInterpolator{"frame interpolator", kTemporalTextures, false, true};

// Does more than test: a valid request either uses up one decline or counts as made. An invalid
// one returns before that and leaves both numbers alone. With declines at 1, an invalid request, a
// valid one and another valid one end as refused, refused and built, so call this once for each
// effect.
bool CanBuild(const Kind& kind, const ZRLFXDescriptor& descriptor) {
    const auto isValid = [](ZRLFXSize size) {
        return !size.isEmpty() && size.fitsIn({kMaxTextureExtent, kMaxTextureExtent});
    };
    const auto hasFormat = [&](ZRLFXTexture role) {
        return descriptor.textureFormats[role] != ZRLPixelFormat::Invalid;
    };
    if (!IsInstalled() || !isValid(descriptor.inputSize) || !isValid(descriptor.outputSize) ||
        (kind.scales && !descriptor.inputSize.fitsIn(descriptor.outputSize)) ||
        !std::ranges::all_of(kind.required, hasFormat))
        return false;

    Controls& controls = Immortal<Controls>();
    std::scoped_lock lock(controls.mutex);
    const bool declined = controls.declines != 0;
    declined ? --controls.declines : ++controls.made;
    return !declined;
}

// Null when the frame suits the effect.
const char* FindFault(const Kind& kind, const ZRLFXDescriptor& descriptor, const ZRLFXFrame& frame, bool offsetsWork) {
    for (ZRLFXTexture role : kZRLFXTextures) {
        const ZRLTexture* texture = frame.textures[role];
        // Runs over all roles, not just the required ones. An absent texture counts as Invalid,
        // which matches only a role that the descriptor left out, so a texture for an undeclared
        // role is a fault as well.
        if ((texture ? texture->pixelFormat() : ZRLPixelFormat::Invalid) != descriptor.textureFormats[role])
            return "a texture is missing, or is not of the format that the effect was built for";
        if (!frame.contentOffsets[role].isZero() && !offsetsWork)
            return "the effect takes no content offsets";
    }
    if (kind.scales && !frame.contentSize.fitsIn(descriptor.inputSize))
        return "the content is larger than the effect's input";
    return nullptr;
}

// The two overloads hide how each kind of command buffer opens a compute pass, so that
// encodeToCommandBuffer is written once.
Ref<ZRLComputeCommandEncoder> OpenPass(ZRLCommandBuffer& commandBuffer) {
    return commandBuffer.computeCommandEncoderWithDescriptor();
}
Ref<ZRL4ComputeCommandEncoder> OpenPass(ZRL4CommandBuffer& commandBuffer) {
    return commandBuffer.computeCommandEncoder();
}

template <class Interface>
PassRecorder& RecorderOf(Interface& encoder) {
    // The cast is unchecked: the encoder must really be an Encoder<Interface>.
    return static_cast<Encoder<Interface>&>(encoder).Recorder();
}

template <class Frame>
Run NameTextures(PassRecorder& pass, const ZRLFXDescriptor& descriptor, const Frame& frame) {
    // Tells the pass about the texture and reduces it to a resource ID and an origin. A null
    // texture gives an empty region, which the filters can test for.
    const auto name = [&](ZRLTexture* texture, ZRLFXOffset origin = {}) -> Region {
        if (!texture)
            return {};
        pass.Name(*texture);
        return {texture->gpuResourceID(), origin};
    };

    // An empty content size stands for the whole input.
    Run run{.contentSize = frame.contentSize.isEmpty() ? descriptor.inputSize : frame.contentSize,
            .outputSize = descriptor.outputSize};
    for (ZRLFXTexture role : kZRLFXTextures)
        run.regions[role] = name(frame.textures[role], frame.contentOffsets[role]);
    // Tests at compile time whether this type of frame has the member, so that one function serves
    // all four effects.
    if constexpr (requires { frame.exposure; })
        run.exposure = name(frame.exposure.texture);
    if constexpr (requires { frame.distortion; }) {
        run.previousColor = name(frame.prevColorTexture);
        // A distortion field without a size of its own is taken at the full size of its texture.
        if (const auto& [field, offset, size] = frame.distortion; field)
            run.distortion = {name(field, offset),
                              size.isEmpty() ? ZRLFXSize{uint32_t(field->width()), uint32_t(field->height())} : size};
    }
    return run;
}

// Only while the GPU's log is on, as the log itself.
template <class Run>
void Note(std::vector<Run> Controls::* runs, Run run) {
    std::scoped_lock lock(Immortal<Controls>().mutex);
    // A run encoded while the log is off is lost, not kept for later.
    if (IsLogging())
        (Immortal<Controls>().*runs).push_back(std::move(run));
}

template <class Run>
std::vector<Run> Take(std::vector<Run> Controls::* runs) {
    std::scoped_lock lock(Immortal<Controls>().mutex);
    // Reads and empties the list under one lock, so a run is handed out once and none slips in
    // between.
    return std::exchange(Immortal<Controls>().*runs, {});
}

// Spatial runs are not kept, but encodeToCommandBuffer calls NoteRun for each descriptor type, so
// this overload has to exist.
void NoteRun(const ZRLFXSpatialScalerDescriptor&, const ZRLFXFrame&) {}
void NoteRun(const ZRLFXTemporalScalerDescriptor& descriptor, const ZRLFXTemporalScalerFrame& frame) {
    Note(&Controls::temporalScalerRuns, TemporalScalerRun{descriptor, frame});
}
void NoteRun(const ZRLFXTemporalDenoisedScalerDescriptor& descriptor, const ZRLFXTemporalDenoisedScalerFrame& frame) {
    Note(&Controls::denoisedScalerRuns, DenoisedScalerRun{descriptor, frame});
}
void NoteRun(const ZRLFXFrameInterpolatorDescriptor& descriptor, const ZRLFXFrameInterpolatorFrame& frame) {
    Note(&Controls::interpolatorRuns, InterpolatorRun{descriptor, frame});
}

template <class Descriptor, class Frame, class CommandBuffer>
class Effect final : public ZRLFXEffectOf<Frame, CommandBuffer> {
public:
    // Whether offsets work is settled once, here. A kind that takes them always does so on ZRL4
    // command buffers, and on others only if HasProperty says yes at this moment. Withholding the
    // property later does not change an effect that is already built.
    Effect(const Kind& kind, const Descriptor& descriptor)
        : m_kind(kind),
          m_descriptor(descriptor),
          m_offsetsWork(kind.takesOffsets && (std::same_as<CommandBuffer, ZRL4CommandBuffer> ||
                                              HasProperty(ZRLFXCapability::ContentOffsets))) {}

    const ZRLFXDescriptor& descriptor() const override { return m_descriptor; }

    Flags<ZRLTextureUsage> textureUsage(ZRLFXTexture role) const override {
        return role == Output ? ZRLTextureUsage::ShaderWrite : ZRLTextureUsage::ShaderRead;
    }

    bool respondsTo(ZRLFXCapability capability) const override {
        switch (capability) {
        case ZRLFXCapability::ContentOffsets: return m_offsetsWork;
        // Compares addresses, so m_kind must refer to the constant itself and not to a copy.
        case ZRLFXCapability::CameraMatrices: return &m_kind == &kInterpolator;
        default: return false;
        }
    }

    void encodeToCommandBuffer(CommandBuffer& commandBuffer, const Frame& frame) override {
        // An unsuitable frame is reported and dropped whole: no pass is opened, no run is noted,
        // and its fence is neither waited for nor updated.
        if (const char* fault = FindFault(m_kind, m_descriptor, frame, m_offsetsWork))
            return ReportMisuse(kCall, fault);
        // Comes before the pass is asked to accept the work, so a run that it turns down is noted
        // too.
        NoteRun(m_descriptor, frame);

        const auto encoder = OpenPass(commandBuffer);
        encoder->setLabel(m_kind.name);
        PassRecorder& pass = RecorderOf(*encoder);
        if (frame.fence)
            pass.WaitForFence(frame.fence, ZRLStage::Dispatch);
        // Only the filter depends on this answer. The fence is waited for and updated either way,
        // so work that waits for this pass is not left hanging.
        if (pass.Accept({GpuEvent::OtherWork, kCall, this}))
            AddFilter(pass, frame);
        if (frame.fence)
            pass.UpdateFence(frame.fence, ZRLStage::Dispatch);
        encoder->endEncoding();
    }

private:
    void AddFilter(PassRecorder& pass, const Frame& frame) const {
        // The filter runs later, when the pass is executed, so it takes copies of the descriptor
        // and the frame. The textures have by then been reduced to IDs in run, made while
        // encoding. The history is held weakly, so that encoded work does not keep a released
        // effect's history alive and the release can be noticed.
        pass.Add([run = NameTextures(pass, m_descriptor, frame), remembered = std::weak_ptr(m_history),
                  descriptor = m_descriptor, frame](Execution& execution) {
            // The lock keeps the history alive until the filter is done, even if the effect is
            // released meanwhile.
            const std::shared_ptr<History> history = remembered.lock();
            if (!history)
                return execution.Report(ReportKind::Freed, "the effect has been released");
            // Both stay empty: the context asks for them, but the filter is ordinary C++ and gets
            // its textures through run.
            const Program program;
            const Bindings bindings;
            StageContext context(execution, Stage::Dispatch, program, bindings);
            Filter(context, run, *history, descriptor, frame);
        });
    }

    // Only a reference, so the kind must outlive the effect, as the constants above do.
    const Kind& m_kind;
    const Descriptor m_descriptor;
    const bool m_offsetsWork;
    // Shared so that encoded runs can watch it. Each effect has its own, and its runs pass results
    // on through it.
    const std::shared_ptr<History> m_history = std::make_shared<History>();
    Census<ZRLFXEffect> m_census;
};

// Becomes whichever effect a factory returns.
template <class Descriptor>
struct Request {
    // Both members are references, so a Request must be converted while the descriptor lives. The
    // factories do it within their return statement.
    const Kind& kind;
    const Descriptor& descriptor;

    // Frame and CommandBuffer are deduced from the return type of the factory, which is how the
    // same Build call yields either a ZRLFX or a ZRL4FX effect. Each conversion goes through
    // CanBuild, so converting one Request twice would count twice.
    template <class Frame, class CommandBuffer>
    operator Ref<ZRLFXEffectOf<Frame, CommandBuffer>>() const {
        if (!CanBuild(kind, descriptor))
            return nullptr;
        return MakeRef<Effect<Descriptor, Frame, CommandBuffer>>(kind, descriptor);
    }
};

template <class Descriptor>
Request<Descriptor> Build(const Kind& kind, const Descriptor& descriptor) {
    return {kind, descriptor};
}

} // namespace
} // namespace reference::fx

using namespace reference::fx;

void reference::DeclineNextEffects(uint32_t count) {
    std::scoped_lock lock(Immortal<Controls>().mutex);
    // Replaces the number instead of adding to it, so 0 cancels the declines that are left.
    Immortal<Controls>().declines = count;
}

void reference::WithholdProperty(ZRLFXCapability capability) {
    std::scoped_lock lock(Immortal<Controls>().mutex);
    // Nothing here clears the bit again, so the property stays withheld for the rest of the
    // process. A capability of 8 or above would make set throw.
    Immortal<Controls>().withheld.set(size_t(capability));
}

reference::EffectCounts reference::CountEffects() {
    std::scoped_lock lock(Immortal<Controls>().mutex);
    return {Immortal<Controls>().made, Census<ZRLFXEffect>::alive};
}

std::vector<reference::InterpolatorRun> reference::TakeInterpolatorRuns() {
    return Take(&Controls::interpolatorRuns);
}

// Empties the same list as TakeInterpolatorRuns, so a run reaches the caller of one of the two,
// never both.
std::vector<ZRLFXFrameInterpolatorFrame> reference::TakeInterpolatorFrames() {
    std::vector<ZRLFXFrameInterpolatorFrame> frames;
    for (InterpolatorRun& run : TakeInterpolatorRuns())
        frames.push_back(run.frame);
    return frames;
}

std::vector<reference::TemporalScalerRun> reference::TakeTemporalScalerRuns() {
    return Take(&Controls::temporalScalerRuns);
}

std::vector<reference::DenoisedScalerRun> reference::TakeDenoisedScalerRuns() {
    return Take(&Controls::denoisedScalerRuns);
}

// The device plays no part: the release in the current profile decides for all the effects.
bool ZRLFXSpatialScalerDescriptor::supportsDevice(ZRLDevice&) {
    return IsInstalled();
}
Ref<ZRLFXSpatialScaler> ZRLFXSpatialScalerDescriptor::newSpatialScalerWithDevice(ZRLDevice&) const {
    return Build(kSpatialScaler, *this);
}
// The compiler is not used. Only the return type differs from the factory above, and it selects
// the ZRL4 command buffer.
Ref<ZRL4FXSpatialScaler> ZRLFXSpatialScalerDescriptor::newSpatialScalerWithDevice(ZRLDevice&, ZRL4Compiler*) const {
    return Build(kSpatialScaler, *this);
}

bool ZRLFXTemporalScalerDescriptor::supportsDevice(ZRLDevice&) {
    return IsInstalled();
}
bool ZRLFXTemporalScalerDescriptor::supportsZirel4FX(ZRLDevice&) {
    return IsInstalled();
}
float ZRLFXTemporalScalerDescriptor::supportedInputContentMinScaleForDevice(ZRLDevice&) {
    return kMinScale;
}
float ZRLFXTemporalScalerDescriptor::supportedInputContentMaxScaleForDevice(ZRLDevice&) {
    return kMaxScale;
}
bool ZRLFXTemporalScalerDescriptor::respondsTo(ZRLFXCapability capability) const {
    using enum ZRLFXCapability;
    // Other capabilities get a no even on the newest release. Content offsets are a matter for the
    // built effect, which answers for itself.
    return (capability == OutputResolutionMotionVectors || capability == JitteredMotionVectors) &&
           HasProperty(capability);
}
Ref<ZRLFXTemporalScaler> ZRLFXTemporalScalerDescriptor::newTemporalScalerWithDevice(ZRLDevice&) const {
    return Build(kTemporalScaler, *this);
}
Ref<ZRL4FXTemporalScaler> ZRLFXTemporalScalerDescriptor::newTemporalScalerWithDevice(ZRLDevice&, ZRL4Compiler*) const {
    return Build(kTemporalScaler, *this);
}

bool ZRLFXTemporalDenoisedScalerDescriptor::isAvailable() {
    return IsInstalled();
}
bool ZRLFXTemporalDenoisedScalerDescriptor::supportsDevice(ZRLDevice&) {
    return IsInstalled();
}
float ZRLFXTemporalDenoisedScalerDescriptor::supportedInputContentMinScaleForDevice(ZRLDevice&) {
    return kMinScale;
}
float ZRLFXTemporalDenoisedScalerDescriptor::supportedInputContentMaxScaleForDevice(ZRLDevice&) {
    return kMaxScale;
}
Ref<ZRLFXTemporalDenoisedScaler>
ZRLFXTemporalDenoisedScalerDescriptor::newTemporalDenoisedScalerWithDevice(ZRLDevice&) const {
    return Build(kDenoisedScaler, *this);
}
Ref<ZRL4FXTemporalDenoisedScaler>
ZRLFXTemporalDenoisedScalerDescriptor::newTemporalDenoisedScalerWithDevice(ZRLDevice&, ZRL4Compiler*) const {
    // The kind has takesOffsets false, so even this ZRL4 form refuses content offsets.
    return Build(kDenoisedScaler, *this);
}

bool ZRLFXFrameInterpolatorDescriptor::isAvailable() {
    return IsInstalled();
}
bool ZRLFXFrameInterpolatorDescriptor::supportsDevice(ZRLDevice&) {
    return IsInstalled();
}
bool ZRLFXFrameInterpolatorDescriptor::respondsTo(ZRLFXCapability capability) const {
    // Camera matrices are answered by the built interpolator, not by its descriptor.
    return capability == ZRLFXCapability::DistortionTexture && HasProperty(capability);
}
Ref<ZRLFXFrameInterpolator> ZRLFXFrameInterpolatorDescriptor::newFrameInterpolatorWithDevice(ZRLDevice&) const {
    return Build(kInterpolator, *this);
}
Ref<ZRL4FXFrameInterpolator> ZRLFXFrameInterpolatorDescriptor::newFrameInterpolatorWithDevice(ZRLDevice&,
                                                                                              ZRL4Compiler*) const {
    return Build(kInterpolator, *this);
}
