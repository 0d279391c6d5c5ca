#pragma once

// The owner of everything that turns shader bytecode into GPU libraries: the converter's settings, the caches and
// their files. The first device makes the process's compiler, which is never destroyed; later devices use it whatever
// their GPU. Every method may be called from any thread.

#include "converter/compiler.h"
#include "os/object.h"
#include "shaders/compiler_options.h"

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <vector>

class DispatchQueue;
class VLMBytecodeCache;
class VLMCacheSlot;
class VLMPipelineStagesCache;
class VLMRootSignatureCache;
class VLMStageCache;
class ZRLDevice;
struct PipelineStagesCacheValue;
struct VLMComputePipelineStateDesc;
struct VLMGraphicsPipelineStateDesc;

class VLMCompiler {
public:
    static VLMCompiler& Instance(ZRLDevice& device);

    explicit VLMCompiler(ZRLDevice& device);
    ~VLMCompiler();

    static uint32_t FindMaximumGPUFamily(const ZRLDevice& device);

    uint32_t GPUFamily() const { return m_gpuFamily; }
    bool GPUFamilySupportEnabled(uint32_t family) const;
    bool SupportRGB32TypedBuffers() const { return m_options.rgb32TypedBuffers; }
    bool SupportFloatToUnorm8Bias() const { return m_options.patchFloatToUnorm; }

    // From now on, conversions pass over a root signature embedded in the bytecode. One that a pipeline names still
    // binds. For the Direct3D 11 device.
    void IgnoreRootSignatures() { m_ignoreRootSignatures = true; }

    // A converter for one conversion, with the process's settings.
    IRPtr<IRCompiler> CreateIRCompiler(const std::string& shaderID) const;

    // Counts from 1, and stays the same from run to run while the disk cache lasts.
    uint32_t GetRootSignatureID(const void* data, uint32_t size);

    // The converted stages of a pipeline, which the compiler keeps. Null when one of them failed.
    const PipelineStagesCacheValue* CompileGraphicsPipelineStages(const VLMGraphicsPipelineStateDesc&);
    const PipelineStagesCacheValue* CompileComputePipelineStages(const VLMComputePipelineStateDesc&);

    // Single stages, ray-tracing functions and nodes are compiled through the stage cache.
    VLMStageCache& StageCache() { return *m_stageCache; }

    // The program's cache directory, created if need be, with a final slash. Empty when there can be none.
    static std::string GetUserCachePath();

    // Points the GPU API's own shader cache at a directory.
    static void SetZirelCachePath(const std::string& path);

    // The version record ties stored conversions to this build, these settings and this GPU family. Gives its size,
    // and writes it when there is a buffer.
    uint64_t WriteVersion(void* buffer) const;
    bool CheckVersion(const void* data, uint64_t size) const;

private:
    VLMCompilerOptions CurrentOptions() const;
    void SetTargetTripleDefault();
    void SetTargetTriple(uint32_t major, uint32_t minor, uint32_t patch);

    std::vector<std::byte> VersionRecord() const;
    void OpenCache(const std::string& base);
    bool BringSlotUpToDate(std::span<const std::byte> version);
    bool LoadSlot();
    bool OpenCacheFiles();
    bool ClearSlot();
    void CloseCacheFiles();
    void DisableDiskCache();

    const uint32_t m_gpuFamily;
    const VLMCompilerOptions m_options;
    std::atomic<bool> m_ignoreRootSignatures = false;
    std::string m_targetTriple;

    std::unique_ptr<VLMCacheSlot> m_slot;

    // Stage and pipeline records share a queue, so that a pipeline's record follows those of its stages.
    const Ref<DispatchQueue> m_bytecodeQueue, m_stagesQueue, m_rootSignatureQueue;

    const std::unique_ptr<VLMBytecodeCache> m_bytecodeCache;
    const std::unique_ptr<VLMRootSignatureCache> m_rootSignatureCache;
    const std::unique_ptr<VLMStageCache> m_stageCache;
    const std::unique_ptr<VLMPipelineStagesCache> m_pipelineStagesCache;
};
