/*
 * Creates the reference-counted wrappers through which callers use the runtime, and passes their
 * calls on. A factory builds the runtime object on the runtime context first, then hands it to a
 * wrapper that owns it and also refers to this JROContext. Indirect signatures take a longer way:
 * their descriptors are flattened into uniform argument records, which the runtime then accepts or
 * rejects. Failures come back as a typed record that is rewritten as the caller's PKError.
 */
#include "Submodules/JRL/loader/jro_context.h"

#include "Submodules/JRL/loader/jro_command_allocator.h"
#include "Submodules/JRL/loader/jro_command_list.h"
#include "Submodules/JRL/loader/jro_command_replayer.h"
#include "Submodules/JRL/loader/jro_execute_indirect.h"
#include "Submodules/JRL/runtime/jrl_command_replayer.h"
#include "Submodules/JRL/runtime/jrl_execute_indirect_signature.h"
#include "boundary/export.h"

using namespace jrl;

namespace {

// Moves the message out of the record, so the record is spent afterwards. Without an error to fill
// in, the failure shows only in the caller's return value.
template <class Code>
void Report(PKError* error, const char* domain, JRLError<Code>& record) {
    if (error)
        *error = {domain, int64_t(record.code), std::move(record.message)};
}

// Copies whichever properties the descriptor has.
template <class Descriptor>
void LowerProperties(JRLExecuteIndirectArgumentDesc& argument, const Descriptor& descriptor) {
    // Each test is settled at compile time. A property that the descriptor lacks leaves the
    // argument's default in place, so a plain draw changes nothing here.
    if constexpr (requires { descriptor.identifier; })
        argument.identifier = descriptor.identifier;
    if constexpr (requires { descriptor.slot; })
        argument.slot = descriptor.slot;
    if constexpr (requires { descriptor.bindPoints; })
        argument.bindPoints = descriptor.bindPoints;
    // The snapshot descriptor has the singular name, yet fills the same field.
    if constexpr (requires { descriptor.bindPoint; })
        argument.bindPoints = descriptor.bindPoint;
    if constexpr (requires { descriptor.offsetIn32BitsWords; })
        argument.offsetIn32BitsWords = descriptor.offsetIn32BitsWords;
    if constexpr (requires { descriptor.sizeIn32BitsWords; })
        argument.sizeIn32BitsWords = descriptor.sizeIn32BitsWords;
    // The conversion descriptors have no slot of their own, which leaves the argument's slot free
    // to carry the one for the user parameters.
    if constexpr (std::derived_from<Descriptor, JROExecuteIndirectUserConversion>) {
        argument.userConversionFunctionType = descriptor.userConversionFunctionType;
        argument.userConversionFunction = descriptor.userConversionFunction;
        argument.userArgumentsSizeInBytes = descriptor.userArgumentsSizeInBytes;
        argument.slot = descriptor.userParametersSlot;
    }
}

JRLExecuteIndirectArgumentDesc lower(const JROExecuteIndirectArgumentDescriptor& descriptor) {
    // After the empty one, the alternatives are in the order of the argument types.
    JRLExecuteIndirectArgumentDesc argument;
    // A buffer descriptor is alternative 7 and so becomes type 6. Reordering either list breaks
    // this cast. The empty alternative is left out because 0 - 1 would wrap around.
    if (descriptor.index() != 0)
        argument.type = JRLExecuteIndirectArgumentType(descriptor.index() - 1);
    std::visit([&](const auto& alternative) { LowerProperties(argument, alternative); }, descriptor);
    return argument;
}

} // namespace

extern "C" VLM_EXPORT JROContext* JROCreateContext(ZRLDevice* device, uint32_t options, PKError* error) {
    // Detach gives up the pointer without releasing it, so the reference passes to the caller.
    if (device)
        return MakeRef<JROContext>(std::make_unique<JRLContext>(*device, JRLOptions::FromBits(options))).Detach();
    if (error)
        *error = {"JROCreateContextErrorDomain", 1, "Zirel device must be a valid device"};
    return nullptr;
}

JROContext::JROContext(std::unique_ptr<JRLContext> context) : m_context(std::move(context)) {}

// Defined here because deleting the runtime context needs its complete type, which the header only
// forward-declares.
JROContext::~JROContext() = default;

Ref<JROCommandAllocator> JROContext::newCommandAllocator() {
    return MakeRef<JROCommandAllocator>(*this, std::make_unique<JRLCommandAllocator>(*m_context));
}

Ref<JROCommandList> JROContext::newCommandList() {
    return MakeRef<JROCommandList>(*this, std::make_unique<JRLCommandList>(*m_context));
}

Ref<JROCommandReplayer> JROContext::newCommandReplayer() {
    return MakeRef<JROCommandReplayer>(*this, std::make_unique<JRLCommandReplayer>(*m_context));
}

Ref<JROExecuteIndirectSignature>
JROContext::newExecuteIndirectSignature(std::span<const JROExecuteIndirectArgumentDescriptor> descriptors,
                                        JRLExecuteIndirectExecutionMode mode, uint64_t strideInBytes, PKError* error) {
    std::vector<JRLExecuteIndirectArgumentDesc> arguments;
    std::ranges::transform(descriptors, std::back_inserter(arguments), lower);
    JRLExecuteIndirectSignature::Error record;
    auto signature =
        std::make_unique<JRLExecuteIndirectSignature>(*m_context, uint32_t(strideInBytes), arguments, mode, &record);
    // The rules are checked while the signature is constructed. A rejected one is freed on return,
    // after its record has been reported.
    if (signature->IsValid())
        return MakeRef<JROExecuteIndirectSignature>(*this, std::move(signature));
    Report(error, "JROContextErrorDomain", record);
    return nullptr;
}

uint64_t JROContext::getVisibilityQueryResultForQueryID(uint32_t query) const {
    return m_context->GetVisibilityQueryResult(query);
}

JROExecuteIndirectSignature::JROExecuteIndirectSignature(JROContext& context,
                                                         std::unique_ptr<JRLExecuteIndirectSignature> signature)
    : m_context(&context), m_signature(std::move(signature)) {}

JROExecuteIndirectSignature::~JROExecuteIndirectSignature() = default;

JROCommandAllocator::JROCommandAllocator(JROContext& context, std::unique_ptr<JRLCommandAllocator> allocator)
    : m_context(&context), m_allocator(std::move(allocator)) {}

JROCommandAllocator::~JROCommandAllocator() = default;

void JROCommandAllocator::reset() {
    m_allocator->Reset();
}

JROCommandReplayer::JROCommandReplayer(JROContext& context, std::unique_ptr<JRLCommandReplayer> replayer)
    : m_context(&context), m_replayer(std::move(replayer)) {}

// Members go in reverse order of declaration: the runtime replayer is destroyed before the context
// reference is released.
JROCommandReplayer::~JROCommandReplayer() = default;

bool JROCommandReplayer::encodeCommandLists(std::span<JROCommandList* const> lists, ZRL4CommandBuffer* commandBuffer,
                                            JROReplayStatistics* statistics, PKError* error) {
    // Held until encoding ends, since m_lists is shared by all calls and the replayer reads it
    // throughout. Clearing keeps the capacity for the next replay.
    std::scoped_lock lock(m_lock);
    m_lists.clear();
    // A null list stays in its place as a null entry, and is left for the replayer to judge.
    for (const JROCommandList* list : lists)
        m_lists.push_back(list ? &list->commandList() : nullptr);

    JRLError<ReplayErrorCode> record;
    if (m_replayer->EncodeToZRL4CommandBuffer(m_lists, commandBuffer, statistics, &record))
        return true;
    Report(error, "JROCommandReplayerErrorDomain", record);
    return false;
}
