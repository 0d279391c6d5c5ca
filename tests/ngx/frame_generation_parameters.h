/*
 * Pairs frame-generation inputs with the outcome they should have, in a form that can be compared
 * as one value. A row names the settings and resources to put into a block, and its expect
 * function edits the result of PlainestInterpolation() into the expected value. ToldOf() turns a
 * recorded run into the actual value; the two are compared with == and PrintTo() writes them out.
 * The camera helpers give both the settings that go in and the matrices that should come out. The
 * jrl flag lets one row hold different outcomes for the two paths.
 */
#pragma once

// What the framework's frame interpolators are told of a frame beside the contents of its textures, and every
// frame-generation parameter on its own: the rows are shared by the tests of each API and path. The generator's
// output is kInterpolatedSize square; the plainest frame names camera planes of 0.1 and 100, a field of view and an
// aspect ratio of 1.

#include "scaler_parameters.h"

inline constexpr UINT kInterpolatedSize = 8;

// What an interpolator is told of a frame beside the contents of its textures.
struct InterpolatorTold {
    // A scale of 1 on both axes leaves motion vectors as they are, so this is what a block without
    // a scale should lead to.
    ZRLFXVector jitter, motionVectorScale{1, 1};
    bool reset = false, depthReversed = false;
    float nearPlane = 0, farPlane = 0, fieldOfView = 0, aspectRatio = 0;
    ZRLFXSize content;
    ZRLFXPerTexture<ZRLFXOffset> offsets;
    // Records whether each role was given a texture, not which one, so an expected value can be
    // written down without any textures.
    ZRLFXPerTexture<bool> textures;
    bool uiComposited = false, distortion = false;
    // The region of the distortion field. Both members keep their defaults in an expected value
    // unless a row sets them.
    ZRLFXOffset distortionOffset;
    ZRLFXSize distortionSize;
    ZRLFXMatrix worldToView, viewToClip;
    // Of the interpolator's descriptor.
    ZRLFXSize interpolatorInput, interpolatorOutput;

    // Compares every member, floats without tolerance. A member added to the struct joins the
    // comparison by itself, but it must also be filled in ToldOf(), or it stays at its default,
    // and written in PrintTo(), or a mismatch in it will not show in the message.
    bool operator==(const InterpolatorTold&) const = default;
};

// Leaves interpolatorInput and interpolatorOutput at their defaults, since a frame does not hold
// them. The designated initialisers must keep the order in which the struct declares its members.
inline InterpolatorTold ToldOf(const ZRLFXFrameInterpolatorFrame& frame) {
    InterpolatorTold told{.jitter = frame.motion.jitterOffset,
                          .motionVectorScale = frame.motion.motionVectorScale,
                          .reset = frame.motion.shouldResetHistory,
                          .depthReversed = frame.motion.depthReversed,
                          .nearPlane = frame.camera.nearPlane,
                          .farPlane = frame.camera.farPlane,
                          .fieldOfView = frame.camera.fieldOfView,
                          .aspectRatio = frame.camera.aspectRatio,
                          .content = frame.contentSize,
                          .offsets = frame.contentOffsets,
                          .uiComposited = frame.isUITextureComposited,
                          .distortion = frame.distortion.texture != nullptr,
                          .distortionOffset = frame.distortion.offset,
                          .distortionSize = frame.distortion.size,
                          .worldToView = frame.matrices.worldToView,
                          .viewToClip = frame.matrices.viewToClip};
    // A texture pointer becomes a flag for each role. The distortion field is judged apart, by its
    // own pointer above.
    for (ZRLFXTexture role : kZRLFXTextures)
        told.textures[role] = frame.textures[role] != nullptr;
    return told;
}

// Adds the two sizes that belong to the interpolator's descriptor. PlainestInterpolation() sets
// both, so this is the overload whose result can equal an expected value.
inline InterpolatorTold ToldOf(const reference::InterpolatorRun& run) {
    InterpolatorTold told = ToldOf(run.frame);
    told.interpolatorInput = run.descriptor.inputSize;
    told.interpolatorOutput = run.descriptor.outputSize;
    return told;
}

// GoogleTest finds this function by the type of its argument and uses it to show both sides of a
// failed comparison. Without it the message would be a dump of raw bytes.
inline void PrintTo(const InterpolatorTold& told, std::ostream* out) {
    *out << "jitter (" << told.jitter.x << ", " << told.jitter.y << "), motion-vector scale ("
         << told.motionVectorScale.x << ", " << told.motionVectorScale.y << "), reset " << told.reset
         << ", depth reversed " << told.depthReversed << ", near " << told.nearPlane << ", far " << told.farPlane
         << ", field of view " << told.fieldOfView << ", aspect " << told.aspectRatio << ", content "
         << told.content.width << "x" << told.content.height << ", offsets";
    // Prints just the offsets that are not zero, each under the number of its role, to keep the
    // line short; a role that is not listed has a zero offset.
    for (ZRLFXTexture role : kZRLFXTextures) {
        if (const ZRLFXOffset offset = told.offsets[role]; !offset.isZero())
            *out << " [" << int(role) << "] (" << offset.x << ", " << offset.y << ")";
    }
    *out << ", textures";
    // Lists the numbers of the roles that have a texture; a number that is not listed means that
    // none was given.
    for (ZRLFXTexture role : kZRLFXTextures) {
        if (told.textures[role])
            *out << " " << int(role);
    }
    *out << ", UI composited " << told.uiComposited << ", distortion " << told.distortion << " at ("
         << told.distortionOffset.x << ", " << told.distortionOffset.y << ") of " << told.distortionSize.width << "x"
         << told.distortionSize.height << ", interpolator " << told.interpolatorInput.width << "x"
         << told.interpolatorInput.height << " to " << told.interpolatorOutput.width << "x"
         << told.interpolatorOutput.height << ", world to view";
    PrintTo(told.worldToView, out);
    *out << ", view to clip";
    PrintTo(told.viewToClip, out);
}

// A camera whose every component tells where it went: right, up, forward and position, and a projection.
constexpr float kRight[] = {1, 2, 3}, kUp[] = {4, 5, 6}, kForward[] = {7, 8, 9}, kPosition[] = {10, 11, 12};
// Carries on from the 1 to 12 of the vectors above, so no number occurs twice and a misplaced
// element can be told by its value. It is not const because the settings pass it as a void
// pointer, and it has static storage, so that pointer stays valid for the whole run.
inline float gViewToClip[16] = {17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// Leaves the projection out, so that a row can add it, leave it away or give a null one.
inline std::vector<NgxSetting> CameraVectors() {
    return {{"DLSSG.CameraRightX", kRight[0]},  {"DLSSG.CameraRightY", kRight[1]},  {"DLSSG.CameraRightZ", kRight[2]},
            {"DLSSG.CameraUpX", kUp[0]},        {"DLSSG.CameraUpY", kUp[1]},        {"DLSSG.CameraUpZ", kUp[2]},
            {"DLSSG.CameraFwdX", kForward[0]},  {"DLSSG.CameraFwdY", kForward[1]},  {"DLSSG.CameraFwdZ", kForward[2]},
            {"DLSSG.CameraPosX", kPosition[0]}, {"DLSSG.CameraPosY", kPosition[1]}, {"DLSSG.CameraPosZ", kPosition[2]}};
}

// The view of the camera: each row an axis and, last, minus the axis's dot product with the position; stored column
// by column.
inline ZRLFXMatrix CameraView() {
    // The vectors are neither of unit length nor at right angles, so the products also reveal an
    // axis that was normalised on the way: 68 for right, 167 for up and 266 for forward.
    const auto dot = [](const float* axis) {
        return axis[0] * kPosition[0] + axis[1] * kPosition[1] + axis[2] * kPosition[2];
    };
    ZRLFXMatrix view;
    // Each column takes one component from all three axes, so the axes end up as rows: column 0 is
    // {1, 4, 7, 0}, column 1 is {2, 5, 8, 0} and column 2 is {3, 6, 9, 0}.
    for (size_t column = 0; column < 3; ++column)
        view.columns[column] = {kRight[column], kUp[column], kForward[column], 0};
    // With the position at (10, 11, 12) this is {-68, -167, -266, 1}: the translation is the
    // position seen along each axis, not the position itself.
    view.columns[3] = {-dot(kRight), -dot(kUp), -dot(kForward), 1};
    return view;
}

inline ZRLFXMatrix Projection(bool reversedZ) {
    ZRLFXMatrix matrix;
    // Every four consecutive floats make one column, without a transpose: element 6, which is 23,
    // lands in column 1 at row 2.
    for (size_t i = 0; i < 16; ++i)
        matrix.columns[i / 4][i % 4] = gViewToClip[i];
    // Replaces z with w - z, so that after the division by w a depth d becomes 1 - d. In column 0,
    // {17, 18, 19, 20} becomes {17, 18, 1, 20}.
    if (reversedZ) {
        for (auto& column : matrix.columns)
            column[2] = column[3] - column[2];
    }
    return matrix;
}

// What the plainest frame tells an interpolator made for kInterpolatedSize square: its camera, a content of that size,
// and the back buffer, depth, motion and output.
inline InterpolatorTold PlainestInterpolation() {
    // No camera is given, so the two matrices stay at their defaults. Rows whose camera is
    // incomplete rely on this: they expect nothing different from here.
    InterpolatorTold told{.nearPlane = 0.1f,
                          .farPlane = 100,
                          .fieldOfView = 1,
                          .aspectRatio = 1,
                          .content = {kInterpolatedSize, kInterpolatedSize},
                          .interpolatorInput = {kInterpolatedSize, kInterpolatedSize},
                          .interpolatorOutput = {kInterpolatedSize, kInterpolatedSize}};
    // The UI role is left out and the distortion flag stays false, because both depend on
    // resources that a row has to name.
    for (ZRLFXTexture role : {ZRLFXTexture::Color, ZRLFXTexture::Depth, ZRLFXTexture::Motion, ZRLFXTexture::Output})
        told.textures[role] = true;
    return told;
}

// A frame-generation parameter on its own; `expect` turns what the plainest frame tells the interpolator into what
// this one must tell it.
struct InterpolatorRow {
    // Names the row, to tell which parameter a failure belongs to.
    const char* what;
    std::vector<NgxSetting> settings;
    // Just the keys of the textures a row needs besides the plainest frame's own; whoever runs the
    // row has to supply a resource for each.
    std::vector<const char*> resources;
    // A plain function pointer, so the lambdas in the table cannot capture anything. The default
    // changes nothing, which suits a row whose settings should have no effect; jrl is true for the
    // JRL path.
    void (*expect)(InterpolatorTold&, bool jrl) = [](InterpolatorTold&, bool) {};
};

// Appends the twelve camera vectors to a row's own settings. The argument is taken by value, so
// the caller's list is not changed.
inline std::vector<NgxSetting> WithCamera(std::vector<NgxSetting> settings) {
    std::vector<NgxSetting> camera = CameraVectors();
    settings.insert(settings.end(), camera.begin(), camera.end());
    return settings;
}

// Most rows change one parameter, with a different value for X and Y, so that swapped axes show.
// The value 256 has a low byte of 0: it counts as false on the JRL path, where just that byte is
// read, and as true on the direct one, hence !jrl. In the low-resolution row the depth and motion
// regions are both 6 × 5, and so are the content and the interpolator's input, while its output
// stays at 8 × 8.
inline const InterpolatorRow kInterpolatorRows[] = {
    {"the plainest frame"},
    {"near plane", {{"DLSSG.CameraNear", 0.125f}}, {}, [](InterpolatorTold& t, bool) { t.nearPlane = 0.125f; }},
    {"far plane", {{"DLSSG.CameraFar", 1000.0f}}, {}, [](InterpolatorTold& t, bool) { t.farPlane = 1000; }},
    {"field of view", {{"DLSSG.CameraFOV", 1.25f}}, {}, [](InterpolatorTold& t, bool) { t.fieldOfView = 1.25f; }},
    {"aspect ratio",
     {{"DLSSG.CameraAspectRatio", 1.75f}},
     {},
     [](InterpolatorTold& t, bool) { t.aspectRatio = 1.75f; }},
    {"jitter X", {{"DLSSG.JitterOffsetX", 0.25f}}, {}, [](InterpolatorTold& t, bool) { t.jitter.x = 0.25f; }},
    {"jitter Y", {{"DLSSG.JitterOffsetY", -0.375f}}, {}, [](InterpolatorTold& t, bool) { t.jitter.y = -0.375f; }},
    {"motion-vector scale X",
     {{"DLSSG.MvecScaleX", 2.0f}},
     {},
     [](InterpolatorTold& t, bool) { t.motionVectorScale.x = 2; }},
    {"motion-vector scale Y",
     {{"DLSSG.MvecScaleY", -3.0f}},
     {},
     [](InterpolatorTold& t, bool) { t.motionVectorScale.y = -3; }},
    {"depth inverted", {{"DLSSG.DepthInverted", 1}}, {}, [](InterpolatorTold& t, bool) { t.depthReversed = true; }},
    // The JRL path takes only the low byte of both.
    {"depth inverted beyond the low byte",
     {{"DLSSG.DepthInverted", 256}},
     {},
     [](InterpolatorTold& t, bool jrl) { t.depthReversed = !jrl; }},
    {"reset", {{"DLSSG.Reset", 1}}, {}, [](InterpolatorTold& t, bool) { t.reset = true; }},
    {"reset beyond the low byte", {{"DLSSG.Reset", 256}}, {}, [](InterpolatorTold& t, bool jrl) { t.reset = !jrl; }},
    {"depth width", {{"DLSSG.DepthSubrectWidth", 6u}}, {}, [](InterpolatorTold& t, bool) { t.content.width = 6; }},
    {"depth height", {{"DLSSG.DepthSubrectHeight", 5u}}, {}, [](InterpolatorTold& t, bool) { t.content.height = 5; }},
    // The low-resolution pass makes the interpolator for the depth's region, as the JRL path always does.
    {"low-resolution motion vectors",
     {{"DLSSG.run_lowres_mvec_pass", 1},
      {"DLSSG.DepthSubrectWidth", 6u},
      {"DLSSG.DepthSubrectHeight", 5u},
      {"DLSSG.MVecsSubrectWidth", 6u},
      {"DLSSG.MVecsSubrectHeight", 5u}},
     {},
     [](InterpolatorTold& t, bool) { t.content = t.interpolatorInput = {6, 5}; }},
    {"depth base X",
     {{"DLSSG.DepthSubrectBaseX", 1u}},
     {},
     [](InterpolatorTold& t, bool) { t.offsets[ZRLFXTexture::Depth] = {1, 0}; }},
    {"depth base Y",
     {{"DLSSG.DepthSubrectBaseY", 2u}},
     {},
     [](InterpolatorTold& t, bool) { t.offsets[ZRLFXTexture::Depth] = {0, 2}; }},
    {"motion base X",
     {{"DLSSG.MVecsSubrectBaseX", 1u}},
     {},
     [](InterpolatorTold& t, bool) { t.offsets[ZRLFXTexture::Motion] = {1, 0}; }},
    {"motion base Y",
     {{"DLSSG.MVecsSubrectBaseY", 2u}},
     {},
     [](InterpolatorTold& t, bool) { t.offsets[ZRLFXTexture::Motion] = {0, 2}; }},
    {"back-buffer base X",
     {{"DLSSG.BackbufferSubrectBaseX", 3u}},
     {},
     [](InterpolatorTold& t, bool) { t.offsets[ZRLFXTexture::Output] = {3, 0}; }},
    {"back-buffer base Y",
     {{"DLSSG.BackbufferSubrectBaseY", 4u}},
     {},
     [](InterpolatorTold& t, bool) { t.offsets[ZRLFXTexture::Output] = {0, 4}; }},
    {"a frame without its user interface",
     {},
     {"DLSSG.HUDLess"},
     [](InterpolatorTold& t, bool) { t.textures[ZRLFXTexture::UI] = t.uiComposited = true; }},
    // The direct path hands the interpolator a field that covers the depth as it is, and the JRL path its region.
    {"a distortion field",
     {},
     {"DLSSG.BidirectionalDistortionField"},
     [](InterpolatorTold& t, bool) { t.distortion = true; }},
    // Elsewhere the direct path applies the field itself, and the JRL path hands on where it lies.
    {"distortion base X",
     {{"DLSSG.BidirectionalDistortionFieldSubrectBaseX", 1u}},
     {"DLSSG.BidirectionalDistortionField"},
     [](InterpolatorTold& t, bool jrl) {
         // Shifted by one column, the field no longer covers the depth as it is. On the direct
         // path the interpolator is therefore told of no distortion and the offset stays zero; on
         // the JRL path it gets both the field and the offset.
         t.distortion = jrl;
         if (jrl)
             t.distortionOffset = {1, 0};
     }},
    {"distortion base Y",
     {{"DLSSG.BidirectionalDistortionFieldSubrectBaseY", 2u}},
     {"DLSSG.BidirectionalDistortionField"},
     [](InterpolatorTold& t, bool jrl) {
         // The same split as for base X, with the shift on the other axis.
         t.distortion = jrl;
         if (jrl)
             t.distortionOffset = {0, 2};
     }},
    {"distortion width",
     {{"DLSSG.BidirectionalDistortionFieldSubrectWidth", 6u}},
     {"DLSSG.BidirectionalDistortionField"},
     [](InterpolatorTold& t, bool jrl) {
         t.distortion = jrl;
         // Just the width is given, so the height is that of the depth, 8, and the region is 6 ×
         // 8.
         if (jrl)
             t.distortionSize = {6, kInterpolatedSize};
     }},
    {"distortion height",
     {{"DLSSG.BidirectionalDistortionFieldSubrectHeight", 5u}},
     {"DLSSG.BidirectionalDistortionField"},
     [](InterpolatorTold& t, bool jrl) {
         t.distortion = jrl;
         // The mirror of the row above: the width comes from the depth, so the region is 8 × 5.
         if (jrl)
             t.distortionSize = {kInterpolatedSize, 5};
     }},
    // A field given no region of its own covers that of the depth.
    {"a distortion field over a region of the depth",
     {{"DLSSG.DepthSubrectWidth", 6u}, {"DLSSG.DepthSubrectHeight", 5u}},
     {"DLSSG.BidirectionalDistortionField"},
     [](InterpolatorTold& t, bool jrl) {
         // The content follows the depth's region on both paths, so it is set before the branch.
         // The field then takes the same 6 × 5 on the JRL path, while the direct path hands no
         // field to the interpolator.
         t.content = {6, 5};
         t.distortion = jrl;
         if (jrl)
             t.distortionSize = {6, 5};
     }},
    {"a low-precision distortion field",
     {{"DLSSG.BidirectionalDistortionFieldLowPrecision.IsLowPrecision", 1},
      {"DLSSG.BidirectionalDistortionFieldLowPrecision.Scale", 2.0f}},
     {"DLSSG.BidirectionalDistortionField"},
     [](InterpolatorTold& t, bool jrl) { t.distortion = jrl; }},
    {"a bias and scale without low precision",
     {{"DLSSG.BidirectionalDistortionFieldLowPrecision.Bias", 5.0f},
      {"DLSSG.BidirectionalDistortionFieldLowPrecision.Scale", 2.0f}},
     {"DLSSG.BidirectionalDistortionField"},
     [](InterpolatorTold& t, bool) { t.distortion = true; }},
    {"a camera",
     WithCamera({{"DLSSG.CameraViewToClip", static_cast<void*>(gViewToClip)}}),
     {},
     [](InterpolatorTold& t, bool) {
         // Both paths must build the same matrices. It takes the vectors and the projection
         // together: the three rows that follow lack one of them, or have a null projection, and
         // so expect the matrices of the plainest frame.
         t.worldToView = CameraView();
         t.viewToClip = Projection(false);
     }},
    {"a camera without a projection", CameraVectors()},
    {"a projection without a camera", {{"DLSSG.CameraViewToClip", static_cast<void*>(gViewToClip)}}},
    {"a null projection", WithCamera({{"DLSSG.CameraViewToClip", static_cast<void*>(nullptr)}})},
    // Any one of the three directions is a camera; the view's rows are right, up and forward.
    {"a camera that only looks right",
     {{"DLSSG.CameraViewToClip", static_cast<void*>(gViewToClip)}, {"DLSSG.CameraRightX", 1.0f}},
     {},
     [](InterpolatorTold& t, bool) {
         // Components that were not set count as 0. The single 1 of the right axis lands in row 0
         // of column 0, the rows for up and forward stay empty, and with no position the last
         // column is {0, 0, 0, 1}. The missing axes are not made up from the one given.
         t.worldToView.columns = {{{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}};
         t.viewToClip = Projection(false);
     }},
    {"a camera that only looks up",
     {{"DLSSG.CameraViewToClip", static_cast<void*>(gViewToClip)}, {"DLSSG.CameraUpY", 1.0f}},
     {},
     [](InterpolatorTold& t, bool) {
         // CameraUpY is the second component of the second axis, so its 1 belongs in column 1 at
         // row 1.
         t.worldToView.columns = {{{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}};
         t.viewToClip = Projection(false);
     }},
    {"a camera that only looks forward",
     {{"DLSSG.CameraViewToClip", static_cast<void*>(gViewToClip)}, {"DLSSG.CameraFwdZ", 1.0f}},
     {},
     [](InterpolatorTold& t, bool) {
         // CameraFwdZ goes to column 2 at row 2 and keeps its sign: the forward axis is not
         // negated on its way into the view.
         t.worldToView.columns = {{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
         t.viewToClip = Projection(false);
     }},
};
