#pragma once

// The way into the record-and-replay layer: one context for each GPU device, and the factories of everything else.
// The factories may be called from any thread. What they make keeps its context alive.
//
// A call that fails fills in the optional PKError: its description is the error's "Message".

#include "Submodules/JRL/common/jrl_types.h"
#include "Submodules/JRL/loader/jro_scalers.h"
#include "os/object.h"

#include <memory>
#include <span>

namespace jrl {
class JRLContext;
}

class JROCommandAllocator;
class JROCommandList;
class JROCommandReplayer;
class JROExecuteIndirectSignature;
struct JROExecuteIndirectArgumentDescriptor;
class ZRLDevice;

class JROContext final : public PKObject {
public:
    explicit JROContext(std::unique_ptr<jrl::JRLContext>);

    Ref<JROCommandAllocator> newCommandAllocator();
    Ref<JROCommandList> newCommandList();
    Ref<JROCommandReplayer> newCommandReplayer();

    // Null when the arguments break a rule.
    Ref<JROExecuteIndirectSignature> newExecuteIndirectSignature(std::span<const JROExecuteIndirectArgumentDescriptor>,
                                                                 JRLExecuteIndirectExecutionMode,
                                                                 uint64_t strideInBytes, PKError* = nullptr);

    // Null where the framework has no effects of the newer generation.
    Ref<JROTemporalScaler> newTemporalScaler(const JROTemporalScalerCreationDescriptor&);
    Ref<JROSpatialScaler> newSpatialScaler(const JROSpatialScalerCreationDescriptor&);
    Ref<JROFrameInterpolator> newFrameInterpolator(const JROFrameInterpolatorCreationDescriptor&);
    // Null also where the input would be wider or taller than the output.
    Ref<JROTemporalDenoisedScaler> newTemporalDenoisedScaler(const JROTemporalDenoisedScalerCreationDescriptor&);

    // What the GPU last counted for the query.
    uint64_t getVisibilityQueryResultForQueryID(uint32_t query) const;

    jrl::JRLContext& context() const { return *m_context; }

private:
    ~JROContext() override;

    std::unique_ptr<jrl::JRLContext> m_context;
};

// The caller owns the result (see Ref::Adopt). `options` holds JRLOption bits. Null without a device.
extern "C" [[gnu::visibility("default")]] JROContext* JROCreateContext(ZRLDevice*, uint32_t options, PKError* error);
