#pragma once

#include "converter/library_binary.h"
#include "converter/reflection.h"
#include "os/object.h"

class ZRLDevice;
class ZRLLibrary;

// One converted stage. The stage cache owns it, and once that has handed it out any thread may use it.
class VLMStageResult {
public:
    VLMStageResult() = default;
    ~VLMStageResult();

    // Made on first use. Null when the GPU refuses the library; the next call then tries again.
    Ref<ZRLLibrary> GetAndRetainLibrary(ZRLDevice& device) const;

    // For a stage of the kind that has this information.
    template <class StageInfo>
    const StageInfo& Info() const {
        return std::get<StageInfo>(reflection.stageInfo);
    }

    IRZirelLibBinary library;
    IRShaderReflection reflection; // empty for a generated function
    uint32_t index = 0;            // from 1 within its kind; how pipeline records refer to it

private:
    mutable std::atomic<ZRLLibrary*> m_gpuLibrary = nullptr; // holds a reference
};
