/*
 * Settles the process-wide switches from the detected application's flags, the environment and
 * user defaults, and the answers of the GPU, the shader compiler and the OS. InitialiseSwitches
 * assigns them in an order that matters, because several are computed from others set just before.
 * The device's limits are asked for on first use instead and kept in static locals, so the first
 * device to ask answers for the whole process.
 */
#include "core/switches.h"

#include "boundary/diagnostics.h"
#include "core/application.h"
#include "core/device.h"
#include "core/format_table.h"
#include "shaders/compiler.h"
#include "zirel/capture.h"
#include "zirelfx/effects.h"

#include <cstdlib>

namespace {

void ApplyApplicationFlags(const VLMApplicationInfo& app) {
    using enum AppFlag;
    VLMSwitches::ForceSerialCompute = app.Has(SerialCompute);
    VLMSwitches::D3D11MultithreadingInterface = app.Has(D3D11MultithreadingInterface);
    VLMSwitches::D3D11MultithreadingForced = app.Has(D3D11MultithreadingForced);
    VLMSwitches::D3D11RenderToRenderUAVBarriersIgnored =
        getEnvBoolPublic("VLM_IGNORE_D3D11_RENDER_BARRIERS", app.Has(IgnoreD3D11RenderBarriers));
    VLMSwitches::MSEmulationEncoderDrawLimitEnabled = app.Has(MeshEmulationDrawLimit);
    VLMSwitches::BufferMismatchSupported = app.Has(BufferMismatch);
    VLMSwitches::ForceFoldedClearSync = app.Has(FoldedClearSync);
    VLMSwitches::HonorUAVBarrierForBlit = app.Has(UAVBarrierForBlit);
    VLMSwitches::EnablePSOReflection = app.Has(PSOReflection);
    VLMSwitches::EnableWriteBufferImmediate = app.Has(WriteBufferImmediate);
    // SupportFamily13 is a constant false, so the application's flag alone decides.
    VLMSwitches::ReportFP64Support = VLMSwitches::SupportFamily13 || app.Has(ReportFP64);
    VLMSwitches::EnableJRLWithRTV = app.Has(JRLWithRTV);
    VLMSwitches::UseSharedFenceEvents = app.Has(SharedFenceEvents);
}

// The installed framework's objects answer the optional properties that it knows; a temporal scaler made for a
// typical frame tells whether one can work on a part of its textures.
void ProbeUpscalers(ZRLDevice& gpu) {
    using enum ZRLFXCapability;
    ZRLFXTemporalScalerDescriptor probe;
    probe.textureFormats[ZRLFXTexture::Color] = ZRLPixelFormat::RGBA8Unorm;
    probe.textureFormats[ZRLFXTexture::Depth] = ZRLPixelFormat::Depth32Float;
    probe.textureFormats[ZRLFXTexture::Motion] = ZRLPixelFormat::RG16Float;
    probe.textureFormats[ZRLFXTexture::Output] = ZRLPixelFormat::RGBA8Unorm;
    probe.inputSize = probe.outputSize = {960, 540};
    const Ref<ZRLFXTemporalScaler> scaler = probe.newTemporalScalerWithDevice(gpu);
    // A scaler that could not be made counts as no support.
    VLMSwitches::ZirelFXSubrectangleProcessingSupport = scaler && scaler->respondsTo(ContentOffsets);

    // Here and below a descriptor answers for itself, so no further effect object has to be made.
    VLMSwitches::ZirelFXBarrelDistortionSupport = ZRLFXFrameInterpolatorDescriptor{}.respondsTo(DistortionTexture);
    const ZRLFXTemporalScalerDescriptor scalers;
    VLMSwitches::ZirelFXFullResolutionMotionVectorsSupport = scalers.respondsTo(OutputResolutionMotionVectors);
    VLMSwitches::ZirelFXJitteredMotionVectorSupport = scalers.respondsTo(JitteredMotionVectors);
}

// A user default is true when it reads "YES", "true" or a number other than 0.
bool BooleanValue(const std::string& text) {
    // Only the first character is matched against the letters. An empty text finds none and atoi
    // gives 0, so it is false.
    return text.find_first_of("YyTt") == 0 || std::atoi(text.c_str()) != 0;
}

} // namespace

bool IsAtLeastOSVersions(HalvexVersion version) {
    // Undoes the packing of HalvexVersion: {27, 0} is held as 0x1B00 and comes apart as 27 and 0.
    // A minor version must stay below 256, or it would spill into the major one.
    return GetOSVersion() >= PKOperatingSystemVersion{version.packed >> 8, version.packed & 0xFF};
}

bool VLMSwitches::ZRL4OptionEnabled() {
    // Evaluated on the first call only; later changes to the environment or the user default go
    // unnoticed. It reads none of the switches, so it does not depend on InitialiseSwitches.
    static const bool enabled = [] {
        if (!IsAtLeastOSVersions({27, 0}))
            return false;
        const auto userDefault = PKUserDefaults::globalValueForKey("VLM_ZRL4");
        // A user default that is not set counts as true.
        return getEnvBoolPublic("VLM_ZRL4", !userDefault || BooleanValue(*userDefault));
    }();
    return enabled;
}

void VLMDevice::InitialiseSwitches() {
    const VLMApplicationInfo& app = VLMDetectApplication();
    ApplyApplicationFlags(app);

    ZRLDevice& gpu = *m_gpuDevice;
    Support64BitAtomics = gpu.supports64BitAtomics();
    SupportFamily10 = SupportFamily10Features(gpu, m_compiler);
    SupportMeshShaders = gpu.supportsFamily(ZRLGPUFamily::Orvelle9);
    // Must come before the three switches below, which are derived from it.
    Zirel4Supported = gpu.supportsTextureViewPools();
    PlacementSparseEnabled = Zirel4Supported;
    TextureViewPoolsEnabled = Zirel4Supported && app.Has(AppFlag::TextureViewPools);
    TextureViewPoolsSupportSparse = TextureViewPoolsEnabled && IsAtLeastOSVersions({27, 0});

    // This and ResidencySetsEnabled split at the same version, so exactly one of the two is true.
    NeedsFenceWorkaround = !IsAtLeastOSVersions({15, 0});
    ResidencySetsEnabled = IsAtLeastOSVersions({15, 0});
    // Below 26.0 internal heaps are always used, which includes the systems without residency
    // sets; from 26.0 on the application's flag decides.
    UseInternalHeaps = app.Has(AppFlag::InternalHeaps) || !ResidencySetsEnabled || !IsAtLeastOSVersions({26, 0});

    // A capture cannot record an event that goes down.
    AllowEventRollback =
        !ZRLCaptureManager::sharedCaptureManager().supportsDestination(ZRLCaptureDestination::GPUTraceDocument);

    // On older systems the upscaler switches keep the false of their static initialisation.
    if (IsAtLeastOSVersions({26, 0}))
        ProbeUpscalers(gpu);
    DXGIInitFormatTable(gpu);
}

bool VLMDevice::SupportFamily10Features(ZRLDevice& gpu, VLMCompiler& compiler) {
    return gpu.supportsDepthBoundsTest() && gpu.supportsFamily(ZRLGPUFamily::Orvelle10) &&
           compiler.GPUFamilySupportEnabled(uint32_t(ZRLGPUFamily::Orvelle10));
}

bool VLMDevice::supportSampleCount(uint32_t count) const {
    // Counts up to 2 and a count of 4 are accepted without asking the GPU, 8 is asked for once,
    // and others, such as 16, are refused.
    if (count != 8)
        return count <= 2 || count == 4;
    static const bool supported = m_gpuDevice->supportsTextureSampleCount(8);
    return supported;
}

uint64_t VLMDevice::GetTextureBufferSizeLimit() const {
    static const uint64_t limit = m_gpuDevice->maxTextureBufferWidth();
    return limit;
}

uint64_t VLMDevice::GetComputeSetBytesSizeLimit() const {
    static const uint64_t limit = m_gpuDevice->maxInlineDataSize();
    return limit;
}

bool VLMDevice::EnableRGB32TypedBuffersWA() const {
    return m_compiler.SupportRGB32TypedBuffers();
}
