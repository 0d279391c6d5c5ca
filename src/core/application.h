#pragma once

// Which Windows program the library runs in, and what has to be done differently for it.

#include "os/flags.h"

#include <cstdint>
#include <string_view>

inline constexpr uint32_t kVendorAMD = 0x1002;
inline constexpr uint32_t kVendorNVIDIA = 0x10DE;
inline constexpr uint32_t kPlatformVendorID = 0x2F1A;

enum class AppFlag : uint32_t {
    UnsafePositionInvariance = 1 << 0,
    RGB32TypedBuffers = 1 << 1,
    BufferMismatch = 1 << 2,
    D3D11MultithreadingInterface = 1 << 3,
    D3D11MultithreadingForced = 1 << 4,
    SerialCompute = 1 << 5,
    MeshEmulationDrawLimit = 1 << 6,
    IgnoreD3D11RenderBarriers = 1 << 7,
    ReportTiledResources = 1 << 8, // tier 2, whatever the GPU can do
    HideTiledResources = 1 << 9,   // wins over ReportTiledResources
    FoldedClearSync = 1 << 10,
    UAVBarrierForBlit = 1 << 11,
    EmptyMetaCommands = 1 << 12, // enumerating them succeeds, with none
    TextureViewPools = 1 << 13,
    InternalHeaps = 1 << 14,
    WriteBufferImmediate = 1 << 15,
    FlushFragmentNaNToZero = 1 << 16,
    PinUpscalerRenderSize = 1 << 17,
    ReportFP64 = 1 << 18,
    SharedFenceEvents = 1 << 19,
    PSOReflection = 1 << 20,
    CompositionSwapChains = 1 << 21,
    FrameGenerationRuntime = 1 << 22, // the program ships the library
    DenoiserRuntime = 1 << 23,        // likewise
    Native16BitShaderOps = 1 << 24,
    JRLWithRTV = 1 << 25,
    GenericReadToUAVBarrier = 1 << 26, // that transition of a buffer also orders blits before dispatches
};
PK_FLAGS(AppFlag);

// The programs that code singles out. The other rows of the override table have numbers only.
enum class ApplicationID : uint32_t { Unknown = 0, Control = 11, Starfield = 34, Afop = 35 };

// The engines that code singles out, named for how they are recognised. The others have numbers only.
enum class EngineID : uint32_t {
    Unknown = 0,
    Win64Shipping = 1,
    Unity = 2,
    ChunkPak = 5,
    InHouse = 9,
    Uplay = 11,
    TllTlou = 12,
};

struct VLMApplicationInfo {
    std::string_view executableName;
    ApplicationID applicationID = ApplicationID::Unknown;
    EngineID engineID = EngineID::Unknown;
    Flags<AppFlag> flags;
    uint32_t vendorID = kVendorAMD; // what the adapter tells the program

    bool Has(AppFlag flag) const { return flags.Has(flag); }
};

// Detects once for the process. Any thread may ask.
const VLMApplicationInfo& VLMDetectApplication();
