#pragma once

// The choices that hold for the whole process. The first device fixes them; after that any thread reads them without
// a lock, by their VLMDevice:: names or, where the device's header is not wanted, by these.

#include "zirel/types.h"

#include <atomic>

class ZRLDevice;

struct HalvexVersion {
    constexpr HalvexVersion(uint32_t major, uint32_t minor = 0) : packed(major << 8 | minor) {}
    uint32_t packed;
};

bool IsAtLeastOSVersions(HalvexVersion);

class VLMSwitches {
public:
    static constexpr uint32_t ForceBarriersSync = 0;
    static constexpr bool ForceCPUInit = false;
    static constexpr bool NaniteWgCountOverride = true;
    static constexpr bool SupportFamily11 = false;
    static constexpr bool SupportFamily13 = false;
    static constexpr bool EnableSFEAPI = SupportFamily11;
    static constexpr bool CompilerPerfTest = false;

    // What the application's record asks for.
    static inline bool ForceSerialCompute;
    static inline bool D3D11MultithreadingInterface;
    static inline bool D3D11MultithreadingForced;
    static inline bool D3D11RenderToRenderUAVBarriersIgnored;
    static inline bool MSEmulationEncoderDrawLimitEnabled;
    static inline bool BufferMismatchSupported;
    static inline bool ForceFoldedClearSync;
    static inline bool HonorUAVBarrierForBlit;
    static inline bool EnablePSOReflection;
    static inline bool EnableWriteBufferImmediate;
    static inline bool ReportFP64Support;
    static inline bool EnableJRLWithRTV;
    static inline bool UseSharedFenceEvents;

    // What the GPU and the OS allow.
    static inline bool Support64BitAtomics;
    static inline bool SupportFamily10;
    static inline bool SupportMeshShaders;
    static inline bool NeedsFenceWorkaround;
    static inline bool Zirel4Supported;
    static inline bool TextureViewPoolsEnabled;
    static inline bool TextureViewPoolsSupportSparse;
    static inline bool ResidencySetsEnabled;
    static inline bool PlacementSparseEnabled;
    static inline bool UseInternalHeaps;
    static inline bool AllowEventRollback;
    static inline bool ZirelFXSubrectangleProcessingSupport;
    static inline bool ZirelFXBarrelDistortionSupport;
    static inline bool ZirelFXFullResolutionMotionVectorsSupport;
    static inline bool ZirelFXJitteredMotionVectorSupport;

    // Raised by D3DSetRemapOffsets, at any time: the placed textures come from a trace of another GPU.
    static inline std::atomic<bool> RemapOffsets;

    static constexpr bool IsForceMeshShadersEnabled() { return false; }
    static constexpr bool IsHazardTrackingEnabled() { return false; }
    static constexpr bool PrecompileDynamicStateVariants() { return false; }
    static constexpr bool ProfilePipelineCompilation() { return false; }
    static constexpr ZRLResourceOptions GetDefaultHazardTrackingResourceOption() {
        return {.hazardTrackingMode =
                    IsHazardTrackingEnabled() ? ZRLHazardTrackingMode::Tracked : ZRLHazardTrackingMode::Untracked};
    }

    static uint32_t GetMaxThreadsPerObjectShaderThreadgroup() { return SupportMeshShaders ? 1024 : 256; }
    static uint32_t GetMaxMeshShaderDrawCalls() { return MSEmulationEncoderDrawLimitEnabled ? 50 : UINT32_MAX; }

    // Whether the newer generation of the GPU API is wanted. May be asked before there is a device.
    static bool ZRL4OptionEnabled();
};
