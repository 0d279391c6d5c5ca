#include "shaders/compiler_options.h"

#include "boundary/diagnostics.h"
#include "core/application.h"
#include "zirel/types.h"

VLMCompilerOptions VLMCompilerOptions::ForThisProcess(uint32_t gpuFamily) {
    const auto family = ZRLGPUFamily(gpuFamily);
    const auto& application = VLMDetectApplication();

    VLMCompilerOptions options;
    options.boundsCheck = getEnvBoolPublic("VLM_BOUNDS_CHECK", true);
    options.flushPositiveInfinityToNaN = getEnvBoolPublic("VLM_FLUSH_POS_INF_TO_NAN", true);
    options.minLODClamp = getEnvBoolPublic("VLM_MIN_LOD_CLAMP", true);
    options.samplerLODBias = getEnvBoolPublic("VLM_LOD_BIAS", true);
    options.positionInvariance = getEnvBoolPublic("VLM_POSITION_INVARIANCE", true);
    options.sampleNaNToZero = getEnvBoolPublic("VLM_SAMPLE_NAN_TO_ZERO", true);
    options.keepDebugInformation = getEnvBoolPublic("VLM_DXIL_PROCESS_DEBUG_INFORMATION", false);
    options.roundTextureWritesTowardZero = getEnvBoolPublic("VLM_FORCE_RTZ_TEXWRITE", false);

    if (GetOSVersion() >= PKOperatingSystemVersion{14, 4}) {
        options.shaderDetection = family >= ZRLGPUFamily::Orvelle8;
        if (family == ZRLGPUFamily::Orvelle9 || family == ZRLGPUFamily::Orvelle10) {
            options.yield = true;
            options.yieldMode = 3;
            options.yieldMinimum = 128;
            options.yieldMaximum = 2048;
        }
    }

    options.unsafePositionInvariance = application.Has(AppFlag::UnsafePositionInvariance);
    options.rgb32TypedBuffers = application.Has(AppFlag::RGB32TypedBuffers);
    options.flushFragmentColorNaNToZero = application.Has(AppFlag::FlushFragmentNaNToZero);

    // This family needs none of them in the shader, whatever the environment says.
    if (family == ZRLGPUFamily::Orvelle10 && options.family10Support)
        options.sampleNaNToZero = options.samplerLODBias = options.private8 = false;
    return options;
}

Flags<IRCompatibilityFlag> VLMCompilerOptions::CompatibilityFlags() const {
    using enum IRCompatibilityFlag;
    Flags<IRCompatibilityFlag> flags = Private9 | Private10;
    flags.Set(BoundsCheck, boundsCheck);
    flags.Set(VertexPositionInfToNaN, flushPositiveInfinityToNaN);
    flags.Set(TextureMinLODClamp, minLODClamp);
    flags.Set(SamplerLODBias, samplerLODBias);
    flags.Set(PositionInvariance, positionInvariance);
    flags.Set(SampleNaNToZero, sampleNaNToZero);
    flags.Set(TextureWriteRoundTowardZero, roundTextureWritesTowardZero);
    flags.Set(Private7, private7);
    flags.Set(Private8, private8);
    return flags;
}
