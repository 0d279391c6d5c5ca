/*
 * Produces interpolated frames by recording one frame-interpolation command into a Direct3D 12
 * list or a Direct3D 11 context. Both overloads of Evaluate lead to EvaluateOn, which reads the
 * block into a frame, resolves and checks its textures, obtains an interpolator and a
 * previous-colour texture, and then fills the record. Interpolators are cached by formats, sizes
 * and the way distortion is handled, and the last one used is remembered, because a switch makes
 * the history useless. The interpolator must be settled before the previous-colour texture, whose
 * format and usage come from it.
 */
#include "vendor/ngx/frame_generator.h"

#include "boundary/log.h"
#include "core/format_table.h"
#include "core/switches.h"
#include "d3d12/device.h"
#include "shaders/pipeline_creation.h"
#include "vendor/ngx/capabilities.h"
#include "vendor/ngx/targets.h"

#include <cmath>

namespace ngx {
namespace {

// Seconds, about 0.0333; stands in until two simulation markers exist.
constexpr float kDefaultDeltaTime = 1.0f / 30;

// Bit 0 of "DLSSG.EvalFlags".
constexpr uint32_t kUnsupportedEvalFlag = 1u << 0;

// Absent components read as 0, so a vector that the program did not set comes out as all zeros,
// which IsDirection rejects.
Vector3 VectorOf(const NVSDK_NGX_Parameter& block, const char* x, const char* y, const char* z) {
    return {block.GetOr(x, 0.0f), block.GetOr(y, 0.0f), block.GetOr(z, 0.0f)};
}

// NaN counts as a direction.
bool IsDirection(Vector3 vector) {
    return !(vector.x == 0 && vector.y == 0 && vector.z == 0);
}

} // namespace

// Takes the time between the two most recent simulation starts, as first minus second, and divides
// by 1e9 to get seconds. A difference of 16,666,667 gives about 0.0167.
float FrameDeltaTime(VLMDevice& device) {
    const auto markers = device.GetLatencyMarkers().query2MostRecentMarkers(nvapi::LatencyMarkers::kSimulationStart);
    if (!markers)
        return kDefaultDeltaTime;
    // Subtracts the timestamps before converting to floating point, so that large absolute values
    // do not cost precision in the small difference.
    return float(double(markers->first.timestamp - markers->second.timestamp) / 1e9);
}

// Builds both camera matrices or neither. Without a projection pointer, or with all three axes
// zero, the result keeps the default matrices.
ZRLFXMatrices CameraMatricesOf(const NVSDK_NGX_Parameter& block, bool depthInverted) {
    // Starts as null so that a block without the entry can be told from one with it. The values
    // are read through this pointer during the call, so the program's array must still be alive
    // then.
    void* viewToClipValues = nullptr;
    block.Get("DLSSG.CameraViewToClip", &viewToClipValues);
    const Vector3 right = VectorOf(block, "DLSSG.CameraRightX", "DLSSG.CameraRightY", "DLSSG.CameraRightZ");
    const Vector3 up = VectorOf(block, "DLSSG.CameraUpX", "DLSSG.CameraUpY", "DLSSG.CameraUpZ");
    const Vector3 forward = VectorOf(block, "DLSSG.CameraFwdX", "DLSSG.CameraFwdY", "DLSSG.CameraFwdZ");
    const Vector3 position = VectorOf(block, "DLSSG.CameraPosX", "DLSSG.CameraPosY", "DLSSG.CameraPosZ");
    ZRLFXMatrices matrices;
    // One axis other than zero is enough for the camera to count as given.
    if (viewToClipValues && (IsDirection(right) || IsDirection(up) || IsDirection(forward))) {
        matrices.worldToView = worldToViewFromCameraVectors(right, up, forward, position);
        matrices.viewToClip = convertMatrix(static_cast<const float*>(viewToClipValues));
        // The projection is adjusted just for depth that is not inverted, and just where the
        // workaround is needed; inverted depth passes unchanged.
        if (!depthInverted && needsReversedZClipWorkaround())
            matrices.viewToClip = reversedZClip(matrices.viewToClip);
    }
    return matrices;
}

// The axes form the rows of the rotation, and the last column moves the camera position to the
// origin. With forward (0, 0, 1) and position (0, 0, 5), that column holds -5 for z, so a point at
// z = 7 lands at view depth 2.
ZRLFXMatrix worldToViewFromCameraVectors(Vector3 right, Vector3 up, Vector3 forward, Vector3 position) {
    const auto dot = [&](Vector3 axis) { return axis.x * position.x + axis.y * position.y + axis.z * position.z; };
    ZRLFXMatrix matrix;
    // Written column by column: each of the first three lists one component of right, up and
    // forward, not one whole axis.
    matrix.columns = {{{right.x, up.x, forward.x, 0},
                       {right.y, up.y, forward.y, 0},
                       {right.z, up.z, forward.z, 0},
                       {-dot(right), -dot(up), -dot(forward), 1}}};
    return matrix;
}

// True where the version check for 27.1 fails. The answer cannot change while the process runs, so
// it is worked out once, on the first call.
bool needsReversedZClipWorkaround() {
    static const bool needed = !IsAtLeastOSVersions({27, 1});
    return needed;
}

// Replaces clip z by w - z for any point the matrix transforms, by doing so in each column. A
// point with z = 0.25 and w = 1 comes out at 0.75, so near and far trade places.
ZRLFXMatrix reversedZClip(ZRLFXMatrix matrix) {
    for (auto& column : matrix.columns)
        column[2] = column[3] - column[2];
    return matrix;
}

// Folds each field that EvaluateOn sets in a key into one number. A new field of the key belongs
// here too, or keys that differ in it alone would collide.
size_t FrameGenerator::KeyHash::operator()(const Key& key) const {
    uint64_t hash = uint64_t(key.color);
    for (const uint64_t field :
         {uint64_t(key.hudless), uint64_t(key.output), uint64_t(key.realOutput), uint64_t(key.depth),
          uint64_t(key.motion), uint64_t(key.outputSize.width), uint64_t(key.outputSize.height),
          uint64_t(key.inputSize.width), uint64_t(key.inputSize.height), uint64_t(key.distortionDirect)})
        hash = CombineHash(hash, field);
    return hash;
}

// The size becomes both the output size of the interpolators and the fallback for sub-rectangles
// that the block does not give.
FrameGenerator::FrameGenerator(ZRLDevice& device, ZRLFXSize outputSize) : m_device(&device), m_size(outputSize) {
    m_cache.max_load_factor(0.8f);
}

// Tests the device first, then the size, and builds no interpolator yet, because the texture
// formats are known only when a frame is evaluated.
std::unique_ptr<FrameGenerator> FrameGenerator::Create(ZRLDevice& device, const NVSDK_NGX_Parameter& block) {
    if (!ZRLFXFrameInterpolatorDescriptor::supportsDevice(device))
        return nullptr;
    uint32_t width, height;
    if (!block.TryGet("Width", &width) || !block.TryGet("Height", &height))
        return nullptr;
    // Every texture of the feature has its size.
    if (width == 0 || height == 0)
        return nullptr;
    auto generator = std::make_unique<FrameGenerator>(device, ZRLFXSize{width, height});
    // Done after the generator exists, so a failed creation does not reach it. The callee takes a
    // mutable block, hence the cast.
    SetCreationParameterValues(const_cast<NVSDK_NGX_Parameter&>(block));
    return generator;
}

std::unique_ptr<FrameGenerator> FrameGenerator::Create(D3D12GraphicsCommandListZRL& list,
                                                       const NVSDK_NGX_Parameter& block) {
    // The remaining work depends on the Zirel device alone, so the Direct3D 12 and Direct3D 11
    // versions share it.
    return Create(*list.OwningDevice().GetZirelDevice(), block);
}

std::unique_ptr<FrameGenerator> FrameGenerator::Create(D3D11DeviceContext& context, const NVSDK_NGX_Parameter& block) {
    return Create(*context.OwningDevice().GetZirelDevice(), block);
}

NVSDK_NGX_Result FrameGenerator::Evaluate(D3D12GraphicsCommandListZRL& list, const NVSDK_NGX_Parameter& block,
                                          void* callback) const {
    // No target can be had from some lists, and the evaluation then fails before anything is read.
    std::optional<D3D12Target> target = D3D12Target::Of(list);
    return target ? EvaluateOn(*target, list.OwningDevice(), block, callback) : NVSDK_NGX_Result_Fail;
}

NVSDK_NGX_Result FrameGenerator::Evaluate(D3D11DeviceContext& context, const NVSDK_NGX_Parameter& block,
                                          void* callback) const {
    // The lambda is generic so that it accepts whichever target type the context supplies.
    return EvaluateOnContext(context,
                             [&](auto& target) { return EvaluateOn(target, context.OwningDevice(), block, callback); });
}

// Splits the block into what a frame cannot do without and what has a default. A missing resource
// entry or camera value in the first condition gives nullopt; the rest falls back, for example to
// a motion scale of 1 and a jitter of 0.
template <class Resource>
std::optional<FrameGenerationFrame<Resource>> ReadFrameGenerationFrame(const NVSDK_NGX_Parameter& block,
                                                                       ZRLFXSize featureSize) {
    FrameGenerationFrame<Resource> frame;
    if (!block.TryGet("DLSSG.Backbuffer", &frame.backbuffer) || !block.TryGet("DLSSG.MVecs", &frame.motion) ||
        !block.TryGet("DLSSG.Depth", &frame.depth) || !block.TryGet("DLSSG.OutputInterpolated", &frame.interpolated) ||
        !block.TryGet("DLSSG.OutputReal", &frame.real) || !block.TryGet("DLSSG.CameraNear", &frame.nearPlane) ||
        !block.TryGet("DLSSG.CameraFar", &frame.farPlane) || !block.TryGet("DLSSG.CameraFOV", &frame.fieldOfView) ||
        !block.TryGet("DLSSG.CameraAspectRatio", &frame.aspectRatio))
        return std::nullopt;
    frame.reset = block.GetOr("DLSSG.Reset", 0);
    frame.motionVectorScale = {block.GetOr("DLSSG.MvecScaleX", 1.0f), block.GetOr("DLSSG.MvecScaleY", 1.0f)};
    frame.depthInverted = block.GetOr("DLSSG.DepthInverted", 0);
    // Optional resources: the frame may lack an image without user interface or a distortion
    // field, and EvaluateOn tests for both.
    block.Get("DLSSG.HUDLess", &frame.hudless);
    block.Get("DLSSG.BidirectionalDistortionField", &frame.distortion);
    frame.backbufferOffset = OffsetOf(block, "DLSSG.BackbufferSubrectBaseX", "DLSSG.BackbufferSubrectBaseY");
    frame.depthOffset = OffsetOf(block, "DLSSG.DepthSubrectBaseX", "DLSSG.DepthSubrectBaseY");
    // Must come before the distortion size, which uses this size as its fallback.
    frame.depthSize = SizeOf(block, "DLSSG.DepthSubrectWidth", "DLSSG.DepthSubrectHeight", featureSize);
    frame.motionOffset = OffsetOf(block, "DLSSG.MVecsSubrectBaseX", "DLSSG.MVecsSubrectBaseY");
    frame.distortionOffset = OffsetOf(block, "DLSSG.BidirectionalDistortionFieldSubrectBaseX",
                                      "DLSSG.BidirectionalDistortionFieldSubrectBaseY");
    frame.distortionSize = SizeOf(block, "DLSSG.BidirectionalDistortionFieldSubrectWidth",
                                  "DLSSG.BidirectionalDistortionFieldSubrectHeight", frame.depthSize);
    frame.jitter = {block.GetOr("DLSSG.JitterOffsetX", 0.0f), block.GetOr("DLSSG.JitterOffsetY", 0.0f)};
    uint32_t evalFlags = 0;
    // Needs the entry to be there and bit 0 to be set: flags of 3 give true, flags of 2 give
    // false. EvaluateOn reports it and carries on.
    frame.unsupportedEvaluation = block.TryGet("DLSSG.EvalFlags", &evalFlags) && (evalFlags & kUnsupportedEvalFlag);
    // Reads depthInverted, so it has to follow the line that sets it.
    frame.camera = CameraMatricesOf(block, frame.depthInverted != 0);
    return frame;
}

// The template is defined in this source file, so the two resource types used elsewhere have to be
// instantiated here for the linker to find them.
template std::optional<FrameGenerationFrame<ID3D12Resource>> ReadFrameGenerationFrame(const NVSDK_NGX_Parameter&,
                                                                                      ZRLFXSize);
template std::optional<FrameGenerationFrame<ID3D11Resource>> ReadFrameGenerationFrame(const NVSDK_NGX_Parameter&,
                                                                                      ZRLFXSize);

// Works in a strict order: everything that can fail comes before the record is appended, so a
// failed evaluation leaves no half-filled command in the stream. The later part just moves values
// and views into the record.
template <class Target>
NVSDK_NGX_Result FrameGenerator::EvaluateOn(Target& target, VLMDevice& device, const NVSDK_NGX_Parameter& block,
                                            void* callback) const {
    const std::optional<FrameGenerationFrame<typename Target::Resource>> frame =
        ReadFrameGenerationFrame<typename Target::Resource>(block, m_size);
    if (!frame)
        return NVSDK_NGX_Result_Fail;
    const auto& given = *frame;
    // Starts from the program's wish and can only turn true below, when the interpolator changes
    // or the previous-colour texture is new.
    bool resetHistory = given.reset != 0;
    const bool depthInverted = given.depthInverted != 0;
    const ZRLFXOffset backbufferOffset = given.backbufferOffset, depthOffset = given.depthOffset,
                      motionOffset = given.motionOffset, distortionOffset = given.distortionOffset;
    const ZRLFXSize depthSize = given.depthSize, distortionSize = given.distortionSize;
    bool lowResolutionMotion = block.GetOr("DLSSG.run_lowres_mvec_pass", 0) != 0;
    const ZRLFXSize backbufferSize =
        SizeOf(block, "DLSSG.BackbufferSubrectWidth", "DLSSG.BackbufferSubrectHeight", m_size);
    const ZRLFXSize motionSize = SizeOf(block, "DLSSG.MVecsSubrectWidth", "DLSSG.MVecsSubrectHeight", m_size);
    const bool lowPrecision = block.GetOr("DLSSG.BidirectionalDistortionFieldLowPrecision.IsLowPrecision", 0) != 0;
    // Without the low-precision flag, bias and scale are forced to 0 and 1 even if the block has
    // other values. These are the values that a directly usable field must have.
    const float bias = lowPrecision ? block.GetOr("DLSSG.BidirectionalDistortionFieldLowPrecision.Bias", 0.0f) : 0.0f;
    const float scale = lowPrecision ? block.GetOr("DLSSG.BidirectionalDistortionFieldLowPrecision.Scale", 1.0f) : 1.0f;
    const ZRLFXOffset hudlessOffset = OffsetOf(block, "DLSSG.HUDLessSubrectBaseX", "DLSSG.HUDLessSubrectBaseY");
    const ZRLFXSize hudlessSize = SizeOf(block, "DLSSG.HUDLessSubrectWidth", "DLSSG.HUDLessSubrectHeight", m_size);
    const ZRLFXSize uiSize = SizeOf(block, "DLSSG.UISubrectWidth", "DLSSG.UISubrectHeight", m_size);
    if (given.unsupportedEvaluation)
        VLM_UNSUPPORTED("The app is using an unsupported feature.");

    // Kept in locals to the end, since the textures are looked up through them and the last loop
    // reports them to the target.
    const auto backbuffer = GetInternalResource(given.backbuffer), depth = GetInternalResource(given.depth),
               motion = GetInternalResource(given.motion), interpolated = GetInternalResource(given.interpolated),
               real = GetInternalResource(given.real), hudless = GetInternalResource(given.hudless),
               distortion = GetInternalResource(given.distortion);
    ZRLTexture* const backbufferTexture = GetZirelTexture(backbuffer.Get());
    ZRLTexture* const depthTexture = GetZirelTexture(depth.Get());
    ZRLTexture* const motionTexture = GetZirelTexture(motion.Get());
    ZRLTexture* const interpolatedTexture = GetZirelTexture(interpolated.Get());
    ZRLTexture* const realTexture = GetZirelTexture(real.Get());
    ZRLTexture* const hudlessTexture = GetZirelTexture(hudless.Get());
    ZRLTexture* const distortionTexture = GetZirelTexture(distortion.Get());
    // The image without user interface and the distortion field are left out of this test because
    // both are optional.
    if (!backbufferTexture || !depthTexture || !motionTexture || !interpolatedTexture || !realTexture)
        return NVSDK_NGX_Result_Fail;

    // The tests from here to the key report a mismatch and let the evaluation go on.
    if (motionSize != depthSize)
        VLM_UNSUPPORTED("The app is using an unsupported feature.");
    if (depthSize.isEmpty()) {
        VLM_UNSUPPORTED("The app is using an unsupported feature.");
        // Otherwise the empty size would become the input size in the key, and the interpolator
        // and its depth and motion temporaries would be made with it.
        lowResolutionMotion = false;
    }
    if (backbufferSize != m_size)
        VLM_UNSUPPORTED("The app is using an unsupported feature.");
    if (lowResolutionMotion && depthSize != backbufferSize)
        VLM_UNSUPPORTED("The app is using an unsupported feature.");
    if (backbufferSize != hudlessSize || backbufferSize != uiSize)
        VLM_UNSUPPORTED("The app is using an unsupported feature.");

    // A field can be used as it is when its sub-rectangle covers the whole texture and its values
    // need no bias or scale. A 1920x1080 texture with a 960x540 sub-rectangle does not qualify.
    const bool distortionDirect = distortionTexture && distortionOffset.isZero() &&
                                  distortionTexture->width() == distortionSize.width &&
                                  distortionTexture->height() == distortionSize.height && bias == 0.0f && scale == 1.0f;
    // Whatever shapes the interpolator or its temporaries has to be in the key. With an output of
    // 3840x2160 and depth of 1920x1080, the input size is 1920x1080 if the low-resolution flag is
    // set and 3840x2160 if not.
    const Key key{.color = GetZRLPixelFormat(backbuffer.Get()),
                  .hudless = hudlessTexture ? GetZRLPixelFormat(hudless.Get()) : ZRLPixelFormat::Invalid,
                  .output = GetZRLPixelFormat(interpolated.Get()),
                  .realOutput = GetZRLPixelFormat(real.Get()),
                  .depth = GetZRLPixelFormat(depth.Get()),
                  .motion = GetZRLPixelFormat(motion.Get()),
                  .outputSize = m_size,
                  .inputSize = lowResolutionMotion ? depthSize : m_size,
                  .distortionDirect = distortionDirect};
    const State& state = EnsureFrameInterpolator(device, key);
    // A failed attempt is retried by the next evaluation; nothing is recorded.
    if (!state.interpolator)
        return NVSDK_NGX_Result_Fail;
    // Each switch resets the history, even back to a cached interpolator: keys in the order A, B,
    // A cause a reset at each step. Setting the member here also prepares
    // EnsurePreviousColorTexture, which dereferences it.
    if (state.interpolator.Get() != m_lastInterpolator) {
        m_lastInterpolator = state.interpolator.Get();
        resetHistory = true;
    }
    // The key may say that the field is directly usable while the switch is off; the field is then
    // not handed to the interpolator.
    const bool passesDistortion = distortionDirect && VLMSwitches::ZirelFXBarrelDistortionSupport;

    bool remade = false;
    // Large enough to hold the frame at its own offset: a 3840x2160 frame at (64, 32) needs
    // 3904x2192.
    ZRLTexture* const previousColor =
        EnsurePreviousColorTexture({m_size.width + backbufferOffset.x, m_size.height + backbufferOffset.y}, remade);
    if (!previousColor)
        return NVSDK_NGX_Result_Fail;
    // A new texture holds no frame yet.
    resetHistory |= remade;

    // The views take their formats from the key, so they match what the interpolator and its
    // temporaries were made for, even if a texture itself has another format.
    Ref<ZRLTexture> backbufferView = CreateTextureView(backbufferTexture, key.color);
    Ref<ZRLTexture> depthView = CreateTextureView(depthTexture, key.depth);
    Ref<ZRLTexture> motionView = CreateTextureView(motionTexture, key.motion);
    Ref<ZRLTexture> interpolatedView = CreateTextureView(interpolatedTexture, key.output);
    Ref<ZRLTexture> realView = CreateTextureView(realTexture, key.realOutput);
    Ref<ZRLTexture> hudlessView = CreateTextureView(hudlessTexture, key.hudless);
    Ref<ZRLTexture> distortionView = CreateTextureView(distortionTexture, GetZRLPixelFormat(distortion.Get()));
    // A missing view is an error for the required textures; for the two optional ones it is so
    // only if the texture was given.
    if (!backbufferView || !depthView || !motionView || !interpolatedView || !realView ||
        (hudlessTexture && !hudlessView) || (distortionTexture && !distortionView))
        return NVSDK_NGX_Result_Fail;
    if (callback)
        VLM_UNSUPPORTED("InCallback is unsupported.");

    // With sub-rectangles the interpolator reads and writes in place, and staging is for what it cannot take: a
    // frame without its user interface elsewhere than the frame with it, or a field that it cannot apply itself.
    std::array<ZRLTexture*, kStagingCount> offered;
    // A null entry in this array means that no temporary is offered for that role.
    std::ranges::transform(state.temporaries, offered.begin(), [](const Ref<ZRLTexture>& t) { return t.Get(); });
    // Computed while hudlessView still holds its view, because the view is moved into the record
    // further down.
    const bool offsetsDiffer = hudlessView && hudlessOffset != backbufferOffset;
    if (VLMSwitches::ZirelFXSubrectangleProcessingSupport) {
        // Colour, output and the image without user interface share one position here, so they can
        // be used in place with their offsets.
        if (!offsetsDiffer)
            offered[Color] = offered[Hudless] = offered[Output] = offered[RealOutput] = nullptr;
        // Depth and motion need staging just when a field is present that the interpolator will
        // not apply itself.
        if (!distortionView || passesDistortion)
            offered[Depth] = offered[Motion] = nullptr;
    }

    RecordingHold& hold = target.hold;
    // Moves a view into the hold, offering it a temporary. `always` chooses the unconditional
    // version; the view is consumed, so each one can be placed once.
    const auto place = [&](Ref<ZRLTexture> view, Staging staging, ZRLFXOffset origin, bool always) {
        return always ? hold.repositionTextureUnconditionally(std::move(view), offered[staging], origin)
                      : hold.repositionTexture(std::move(view), offered[staging], origin);
    };
    // The first lasting change to the stream. No return lies between here and the final success.
    auto& record = AppendUpscalingRecord<InterpolateFrameZRLFXCommand>(target);
    record.interpolator = hold.Keep(state.interpolator);
    // The frame and its outputs move together with the frame without user interface, wherever that lies.
    record.color = place(std::move(backbufferView), Color, backbufferOffset, offsetsDiffer);
    record.previousColor = hold.Keep(Ref<ZRLTexture>(previousColor));
    // Tests distortionView, so depth and motion must be placed before the field is moved away
    // below; afterwards the test would see an empty reference and choose the conditional path.
    record.depth = place(std::move(depthView), Depth, depthOffset, distortionView != nullptr);
    record.depthReversed = depthInverted;
    record.motion = place(std::move(motionView), Motion, motionOffset, distortionView != nullptr);
    record.motionVectorScale = given.motionVectorScale;
    record.resetHistory = resetHistory;
    record.deltaTime = FrameDeltaTime(device);
    record.nearPlane = given.nearPlane;
    record.farPlane = given.farPlane;
    record.fieldOfView = given.fieldOfView;
    record.aspectRatio = given.aspectRatio;
    record.jitter = given.jitter;
    // The content size is the depth sub-rectangle, which may be smaller than the input size of the
    // interpolator.
    record.contentWidth = depthSize.width;
    record.contentHeight = depthSize.height;
    record.interpolatedOutput = place(std::move(interpolatedView), Output, backbufferOffset, offsetsDiffer);
    record.realOutput = place(std::move(realView), RealOutput, backbufferOffset, offsetsDiffer);
    record.hudless = place(std::move(hudlessView), Hudless, hudlessOffset, offsetsDiffer);
    // Moved here, after its last use as a condition.
    record.distortionField = hold.Keep(std::move(distortionView));
    record.distortionOrigin = distortionOffset;
    record.distortionSize = distortionSize;
    record.distortionBias = bias;
    record.distortionScale = scale;
    // Stays null if the helper functions for it were not found.
    record.distortionPipeline = hold.Keep(state.distortionPipeline);
    record.reserved = 0;
    record.worldToView = given.camera.worldToView;
    record.viewToClip = given.camera.viewToClip;
    for (const auto* texture : {&backbuffer, &depth, &motion, &interpolated, &real, &hudless, &distortion})
        target.Use(texture->Get());
    return NVSDK_NGX_Result_Success;
}

// Returns the cached entry for the key, filling it on first use. The interpolator doubles as the
// sign of success: the caller treats an entry without one as a failure.
const FrameGenerator::State& FrameGenerator::EnsureFrameInterpolator(VLMDevice& device, const Key& key) const {
    // Inserts an empty entry if the key is new and otherwise finds the present one.
    State& state = m_cache.try_emplace(key).first.value();
    if (state.interpolator)
        return state;
    // An entry without an interpolator is either new or left by a failed attempt; both start again
    // from nothing.
    state = {};

    const bool hasHudless = key.hudless != ZRLPixelFormat::Invalid;
    ZRLFXFrameInterpolatorDescriptor descriptor;
    // The roles shift when an image without user interface exists: that image becomes Color and
    // the back buffer becomes UI. Without it, the back buffer is Color and UI has no format.
    descriptor.textureFormats[ZRLFXTexture::Color] = hasHudless ? key.hudless : key.color;
    descriptor.textureFormats[ZRLFXTexture::UI] = hasHudless ? key.color : ZRLPixelFormat::Invalid;
    descriptor.textureFormats[ZRLFXTexture::Output] = key.output;
    descriptor.textureFormats[ZRLFXTexture::Depth] = key.depth;
    descriptor.textureFormats[ZRLFXTexture::Motion] = key.motion;
    descriptor.inputSize = key.inputSize;
    descriptor.outputSize = key.outputSize;
    if (VLMSwitches::ZirelFXBarrelDistortionSupport)
        descriptor.distortionTextureEnabled = key.distortionDirect;
    Ref<ZRLFXFrameInterpolator> interpolator = descriptor.newFrameInterpolatorWithDevice(*m_device);
    if (!interpolator)
        return state;

    using enum ZRLTextureUsage;
    // Asks the new interpolator what usage it needs for a role, which is why the temporaries can
    // be described only after it has been made.
    const auto usage = [&](ZRLFXTexture role) { return interpolator->textureUsage(role); };
    // Each temporary combines the interpolator's own needs with those of the passes that fill or
    // empty it. Depth and motion are render targets because the distortion pipeline draws into
    // them, the others are read and written by shaders. RealOutput has no role in the interpolator
    // and so adds nothing from it.
    const struct {
        Staging staging;
        ZRLPixelFormat format;
        ZRLFXSize size;
        Flags<ZRLTextureUsage> usage;
    } kTemporaries[] = {
        {Color, key.color, key.outputSize,
         usage(hasHudless ? ZRLFXTexture::UI : ZRLFXTexture::Color) | ShaderRead | ShaderWrite},
        {Depth, key.depth, key.inputSize, usage(ZRLFXTexture::Depth) | RenderTarget},
        {Motion, key.motion, key.inputSize, usage(ZRLFXTexture::Motion) | RenderTarget},
        {Hudless, key.hudless, key.outputSize, usage(ZRLFXTexture::Color) | ShaderRead | ShaderWrite},
        {Output, key.output, key.outputSize, usage(ZRLFXTexture::Output) | ShaderRead | ShaderWrite},
        {RealOutput, key.realOutput, key.outputSize, Flags<ZRLTextureUsage>(ShaderRead) | ShaderWrite},
    };
    for (const auto& temporary : kTemporaries)
        state.temporaries[temporary.staging] = CreateTemporary2DTexture(
            *m_device, temporary.format, temporary.size.width, temporary.size.height, temporary.usage);

    // Describes the pass that draws motion and depth in one go, with motion as the first colour
    // attachment.
    ZRLRenderPipelineDescriptor pipeline;
    const VLMHelperLibrary& helpers = device.Helpers();
    pipeline.vertexFunction = helpers.Function(Helper::simpleVS);
    pipeline.colorAttachments[0].pixelFormat = key.motion;
    // A real depth format goes to the depth attachment. Any other, such as a single-channel float
    // colour format, cannot be bound there, so a second colour attachment takes it with a
    // different fragment function.
    if (FormatHasDepth(key.depth)) {
        pipeline.fragmentFunction = helpers.Function(Helper::bidirectionalDistortionFieldDepthForFrameInterpolationFS);
        pipeline.depthAttachmentPixelFormat = key.depth;
    } else {
        pipeline.fragmentFunction =
            helpers.Function(Helper::bidirectionalDistortionFieldEmulatedDepthForFrameInterpolationFS);
        pipeline.colorAttachments[1].pixelFormat = key.depth;
    }
    pipeline.inputPrimitiveTopology = ZRLPrimitiveTopologyClass::Triangle;
    // A missing function does not fail the entry; it merely leaves it without this pipeline.
    if (pipeline.vertexFunction && pipeline.fragmentFunction)
        state.distortionPipeline = CreateRenderPipelineStateWithDescriptor(&device, pipeline);
    // Stored last, since its presence marks the entry as complete for later calls.
    state.interpolator = std::move(interpolator);
    return state;
}

// Needs m_lastInterpolator to be set, which EvaluateOn does just before. `remade` is set to true
// on a new texture and otherwise left alone, so the caller has to start it as false.
ZRLTexture* FrameGenerator::EnsurePreviousColorTexture(ZRLFXSize size, bool& remade) const {
    const ZRLPixelFormat format = m_lastInterpolator->descriptor().textureFormats[ZRLFXTexture::Color];
    const Flags<ZRLTextureUsage> usage =
        m_lastInterpolator->textureUsage(ZRLFXTexture::Color) | ZRLTextureUsage::ShaderWrite;
    if (ZRLTexture* current = m_previousColor.Get()) {
        // A larger texture or one with extra usage is good enough; the format has to match
        // exactly.
        const bool fits = current->pixelFormat() == format && current->width() >= size.width &&
                          current->height() >= size.height && (current->usage() & usage) == usage;
        if (fits)
            return current;
    }
    // Each axis keeps the larger of the old and the wanted extent. A 1920x1200 texture asked for
    // 2560x1080 becomes 2560x1200, so alternating between the two sizes does not make a new one
    // each time.
    const uint64_t width = std::max<uint64_t>(size.width, m_previousColor ? m_previousColor->width() : 0);
    const uint64_t height = std::max<uint64_t>(size.height, m_previousColor ? m_previousColor->height() : 0);
    Ref<ZRLTexture> made = CreateTemporary2DTexture(*m_device, format, width, height, usage);
    // The old texture stays in place when the new one cannot be made.
    if (!made)
        return nullptr;
    m_previousColor = std::move(made);
    remade = true;
    return m_previousColor.Get();
}

} // namespace ngx
