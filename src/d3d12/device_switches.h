#pragma once

#include <cstdint>

class ZRLDevice;

// The process-wide Direct3D 12 switches. They are set once, while the device is made, and read without a lock from
// then on. This header includes nothing of the front end, so that shader conversion can read them too.
struct D3D12DeviceSwitches {
    // Features.
    static inline bool DXREnabled = false;
    static inline bool AtomicInt64OnDescriptorHeapResourceSupported = false;
    static inline uint32_t tiledSupport = 0; // a D3D12_TILED_RESOURCES_TIER
    static constexpr bool WorkGraphsEnabled = false;
    static constexpr bool FailOnNoOpPipelinestate = false;

    // Raytracing pipelines.
    static inline bool SupportRayGenICB = false;
    static inline bool AddingBinaryFunctionsToPipelinesEnabled = false;
    static inline uint32_t IFConfig = 0;
    static inline bool EnableDSA = false;
    static constexpr bool AllowSingleAnyHitOptimisation = true;
    static constexpr bool Enable16BitRayGenDimensions = false;
    static constexpr bool EnableTraceRay = true;
    static constexpr bool FeedbackRT = false, FeedinRT = false;
    static constexpr bool ForceEIDispatchRays = false, ForceICBDispatchRays = false;
    static constexpr bool ForceOpaqueIntersections = false;
    static constexpr bool SkipIntersectionAnyHit = false, SkipClosestHit = false, SkipMiss = false;

    // Acceleration structures.
    static inline bool IndirectInstanceTypeAvailable = false;
    static inline bool MapInstanceDescriptorsOnGPU = false;
    static inline bool UseIndirectInstanceType = false;
    static inline bool SupportRTRowMajorMatrix = false;
    static inline uint64_t SaveAS = 0; // dumps which bottom levels each top level's instances name; off for programs
    static constexpr uint64_t LoadAS = 0;
    static constexpr bool EnableRefit = true;
    static constexpr bool PrebuildIndexPlaceholderWorkaround = true;
    static constexpr bool PrebuildTransformPlaceholderWorkaround = true;

protected:
    static void SetSwitches(const ZRLDevice&, bool jrlEnabled, uint32_t compilerGPUFamily);
};
