/*
 * Makes a converted stage's GPU library on demand; threads may race to build it, and one atomic
 * exchange decides whose stays.
 */
#include "shaders/stage_result.h"

#include "zirel/device.h"

VLMStageResult::~VLMStageResult() {
    Ref<ZRLLibrary>::Adopt(m_gpuLibrary.load()).Reset();
}

Ref<ZRLLibrary> VLMStageResult::GetAndRetainLibrary(ZRLDevice& device) const {
    ZRLLibrary* published = m_gpuLibrary.load(std::memory_order_acquire);
    if (published)
        return published;

    Ref<ZRLLibrary> made;
    if (const auto bytes = IRZirelLibGetBytecodeData(library); !bytes.empty())
        made = device.newLibraryWithData(bytes);
    else if (!library.path.empty())
        made = device.newLibraryWithFile(library.path);

    if (!m_gpuLibrary.compare_exchange_strong(published, made.Get(), std::memory_order_acq_rel))
        return published;
    // The detached reference now belongs to m_gpuLibrary, and the destructor releases it.
    return made.Detach();
}
