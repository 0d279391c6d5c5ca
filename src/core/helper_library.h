#pragma once

// The built-in shader library, with the functions and pipelines that a device makes of it when it is created, so that
// no encoder has to compile one. Any thread may read it.

#include "zirel/pipelines.h"

class VLMDevice;

// Spelt as the library spells them.
enum class Helper : uint8_t {
#define VLM_HELPER(name, pipeline) name,
#include "core/helpers.def"
#undef VLM_HELPER
    Count
};

class VLMHelperLibrary {
public:
    void Load(VLMDevice&);

    ZRLLibrary* Library() const { return m_library.Get(); }

    // A helper that is missing gives null and an error in the log; the caller skips its operation. A pipeline goes
    // by its fragment function when it has one.
    ZRLFunction* Function(Helper helper) const { return Checked(helper, Slot(helper).function); }
    ZRLRenderPipelineState* RenderPipeline(Helper helper) const { return Checked(helper, Slot(helper).render); }
    ZRLComputePipelineState* ComputePipeline(Helper helper) const { return Checked(helper, Slot(helper).compute); }

private:
    struct Objects {
        Ref<ZRLFunction> function;
        Ref<ZRLRenderPipelineState> render;
        Ref<ZRLComputePipelineState> compute;
        mutable std::atomic<bool> reported = false;
    };

    const Objects& Slot(Helper helper) const { return m_objects[size_t(helper)]; }
    void BuildPipeline(VLMDevice&, Helper);
    void ReportMissing(Helper) const;

    template <class T>
    T* Checked(Helper helper, const Ref<T>& object) const {
        if (!object) [[unlikely]]
            ReportMissing(helper);
        return object.Get();
    }

    Ref<ZRLLibrary> m_library;
    std::array<Objects, size_t(Helper::Count)> m_objects;
};
