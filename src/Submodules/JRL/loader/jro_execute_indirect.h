#pragma once

// What one command of an indirect argument buffer consists of: state arguments, then exactly one draw or dispatch.

#include "Submodules/JRL/loader/jro_context.h"
#include "zirel/pipelines.h"

#include <variant>

namespace jrl {
class JRLExecuteIndirectSignature;
}

// A GPU function that turns an argument from the application's layout into the platform's. It is given the argument
// and the buffer that is bound at `userParametersSlot` (of the object stage for a mesh draw, else the vertex stage).
struct JROExecuteIndirectUserConversion {
    JRLExecuteIndirectFunctionType userConversionFunctionType = JRLExecuteIndirectFunctionType::None;
    ZRL4LibraryFunctionDescriptor userConversionFunction;
    uint32_t userArgumentsSizeInBytes = 0;
    uint32_t userParametersSlot = JRLMaxBufferBindingCount;
};

struct JROExecuteIndirectArgumentDrawDescriptor {};
struct JROExecuteIndirectArgumentDrawIndexedDescriptor {};
struct JROExecuteIndirectArgumentDrawMeshDescriptor : JROExecuteIndirectUserConversion {};
struct JROExecuteIndirectArgumentDispatchDescriptor {};
struct JROExecuteIndirectArgumentDispatchThreadsDescriptor {};
struct JROExecuteIndirectArgumentIndexBufferDescriptor : JROExecuteIndirectUserConversion {};
struct JROExecuteIndirectArgumentPipelineStateDescriptor {};

// Binds the GPU address that the command holds.
struct JROExecuteIndirectArgumentBufferDescriptor {
    uint32_t slot = JRLMaxBufferBindingCount;
    JRLBindPoints bindPoints;
};

// Binds the command's own bytes. With a size of 0 it binds whatever follows, such as the draw's arguments.
struct JROExecuteIndirectArgumentInlineConstantsDescriptor {
    uint32_t slot = JRLMaxBufferBindingCount;
    JRLBindPoints bindPoints;
    uint32_t sizeIn32BitsWords = 0;
};

// Gives each command a copy of the buffer that is bound at a slot.
struct JROExecuteIndirectArgumentArgumentBufferSnapshotDescriptor {
    uint32_t identifier = 0;
    uint32_t slot = JRLMaxBufferBindingCount;
    JRLBindPoints bindPoint;
    uint32_t sizeIn32BitsWords = 0;
};

// Overwrites part of an earlier snapshot with words of the command.
struct JROExecuteIndirectArgumentArgumentBufferUpdateDescriptor {
    uint32_t identifier = 0;
    uint32_t offsetIn32BitsWords = 0;
    uint32_t sizeIn32BitsWords = 0;
};

// Binds an earlier snapshot.
struct JROExecuteIndirectArgumentArgumentBufferBindingDescriptor {
    uint32_t identifier = 0;
    uint32_t slot = JRLMaxBufferBindingCount;
    JRLBindPoints bindPoints;
};

// Any one of the descriptors above. A default one describes nothing and is passed over.
struct JROExecuteIndirectArgumentDescriptor
    : std::variant<
          std::monostate, JROExecuteIndirectArgumentDrawDescriptor, JROExecuteIndirectArgumentDrawIndexedDescriptor,
          JROExecuteIndirectArgumentDrawMeshDescriptor, JROExecuteIndirectArgumentDispatchDescriptor,
          JROExecuteIndirectArgumentDispatchThreadsDescriptor, JROExecuteIndirectArgumentIndexBufferDescriptor,
          JROExecuteIndirectArgumentBufferDescriptor, JROExecuteIndirectArgumentInlineConstantsDescriptor,
          JROExecuteIndirectArgumentPipelineStateDescriptor, JROExecuteIndirectArgumentArgumentBufferSnapshotDescriptor,
          JROExecuteIndirectArgumentArgumentBufferUpdateDescriptor,
          JROExecuteIndirectArgumentArgumentBufferBindingDescriptor> {
    using variant::variant;
};

// Read-only, and usable by any number of lists. It must outlive the execution of those that name it.
class JROExecuteIndirectSignature final : public PKObject {
public:
    JROExecuteIndirectSignature(JROContext&, std::unique_ptr<jrl::JRLExecuteIndirectSignature>);

    const jrl::JRLExecuteIndirectSignature& executeIndirectSignature() const { return *m_signature; }

private:
    ~JROExecuteIndirectSignature() override;

    Ref<JROContext> m_context;
    std::unique_ptr<jrl::JRLExecuteIndirectSignature> m_signature;
};
