/*
 * Checks command signature descriptions and works out what ExecuteIndirect needs from them. A
 * table gives the role and size of each argument type, and both the check and the constructor read
 * it. IsValid has to pass before construction, because the constructor looks up root parameters
 * and narrows sizes without checking again.
 */
#include "d3d12/indirect_arguments.h"

#include "boundary/arithmetic.h"

namespace {

// An action ends a command; the other roles are state that comes before it.
enum class Role { Action, BufferView, RootArgument, Unknown };

struct ArgumentType {
    Role role;
    uint32_t size; // of root constants: of each
};

// By D3D12_INDIRECT_ARGUMENT_TYPE.
constexpr ArgumentType kArgumentTypes[] = {
    {Role::Action, sizeof(D3D12_DRAW_ARGUMENTS)},
    {Role::Action, sizeof(D3D12_DRAW_INDEXED_ARGUMENTS)},
    {Role::Action, sizeof(D3D12_DISPATCH_ARGUMENTS)},
    {Role::BufferView, sizeof(D3D12_VERTEX_BUFFER_VIEW)},
    {Role::BufferView, sizeof(D3D12_INDEX_BUFFER_VIEW)},
    {Role::RootArgument, sizeof(uint32_t)},
    {Role::RootArgument, sizeof(D3D12_GPU_VIRTUAL_ADDRESS)},
    {Role::RootArgument, sizeof(D3D12_GPU_VIRTUAL_ADDRESS)},
    {Role::RootArgument, sizeof(D3D12_GPU_VIRTUAL_ADDRESS)},
    {Role::Action, sizeof(D3D12_DISPATCH_RAYS_DESC)},
    {Role::Action, sizeof(D3D12_DISPATCH_MESH_ARGUMENTS)},
};

ArgumentType TypeOf(const D3D12_INDIRECT_ARGUMENT_DESC& argument) {
    const auto index = static_cast<uint32_t>(argument.Type);
    // The type comes from the caller, so it is checked against the table's end. A type past it has
    // no role and a size of 0.
    return index < std::size(kArgumentTypes) ? kArgumentTypes[index] : ArgumentType{Role::Unknown, 0};
}

bool IsConstant(const D3D12_INDIRECT_ARGUMENT_DESC& argument) {
    return argument.Type == D3D12_INDIRECT_ARGUMENT_TYPE_CONSTANT;
}

uint64_t SizeOf(const D3D12_INDIRECT_ARGUMENT_DESC& argument) {
    // Widened before multiplying: 0x40000000 constants of 4 bytes would wrap to 0 in 32 bits and
    // pass for an empty argument.
    return uint64_t{TypeOf(argument).size} * (IsConstant(argument) ? argument.Constant.Num32BitValuesToSet : 1);
}

// Every kind of root argument begins with the index.
uint32_t ParameterIndexOf(const D3D12_INDIRECT_ARGUMENT_DESC& argument) {
    return argument.Constant.RootParameterIndex;
}

uint64_t OffsetInParameter(const D3D12_INDIRECT_ARGUMENT_DESC& argument) {
    // Constants may start partway into their parameter; the other root arguments begin at its
    // start.
    return IsConstant(argument) ? uint64_t{argument.Constant.DestOffsetIn32BitValues} * sizeof(uint32_t) : 0;
}

// Fails without a root signature, for an unknown parameter and for zero constants. For example, 3
// constants at destination 1 take 12 bytes from offset 4, so the parameter needs at least 16
// bytes.
bool FitsRootParameter(const D3D12_INDIRECT_ARGUMENT_DESC& argument, const D3D12RootSignature* rootSignature) {
    const ABLayoutEntry* parameter = rootSignature ? rootSignature->Parameter(ParameterIndexOf(argument)) : nullptr;
    return parameter && SizeOf(argument) != 0 &&
           FitsWithin(OffsetInParameter(argument), SizeOf(argument), parameter->size);
}

bool AreValidStateArguments(std::span<const D3D12_INDIRECT_ARGUMENT_DESC> arguments,
                            D3D12_INDIRECT_ARGUMENT_TYPE action, const D3D12RootSignature* rootSignature) {
    const bool compute =
        action == D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH || action == D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH_RAYS;
    // Doubles as a use-once flag: the exchange below clears it, so a second index buffer view is
    // rejected, as is any for an action other than an indexed draw.
    bool mayHaveIndexBuffer = action == D3D12_INDIRECT_ARGUMENT_TYPE_DRAW_INDEXED;
    uint32_t nextParameter = 0;
    for (const D3D12_INDIRECT_ARGUMENT_DESC& argument : arguments) {
        if (TypeOf(argument).role == Role::Action)
            return false;
        if (argument.Type == D3D12_INDIRECT_ARGUMENT_TYPE_VERTEX_BUFFER_VIEW &&
            (compute || argument.VertexBuffer.Slot >= D3D12_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT))
            return false;
        if (argument.Type == D3D12_INDIRECT_ARGUMENT_TYPE_INDEX_BUFFER_VIEW &&
            !std::exchange(mayHaveIndexBuffer, false))
            return false;
        if (TypeOf(argument).role == Role::RootArgument) {
            // Parameter indices must strictly rise, so no parameter is set twice: after index 2
            // the next must be 3 or more.
            if (ParameterIndexOf(argument) < nextParameter || !FitsRootParameter(argument, rootSignature))
                return false;
            nextParameter = ParameterIndexOf(argument) + 1;
        }
    }
    return true;
}

} // namespace

bool D3D12IndirectArguments::IsValid(const D3D12_COMMAND_SIGNATURE_DESC* desc,
                                     const D3D12RootSignature* rootSignature) {
    if (!desc || desc->NumArgumentDescs == 0 || !desc->pArgumentDescs)
        return false;
    const std::span arguments(desc->pArgumentDescs, desc->NumArgumentDescs);
    // The last argument must be the action and the ones before it must not be. An action alone
    // sets no root arguments, so a root signature is then rejected.
    if (TypeOf(arguments.back()).role != Role::Action || (arguments.size() == 1 && rootSignature) ||
        !AreValidStateArguments(arguments.first(arguments.size() - 1), arguments.back().Type, rootSignature))
        return false;

    uint64_t commandSize = 0;
    for (const D3D12_INDIRECT_ARGUMENT_DESC& argument : arguments)
        commandSize += SizeOf(argument);
    // The stride may leave padding after a command but may not cut it short. Two root constants
    // and a draw take 8 + 16 = 24 bytes, so 24 and 28 pass, while 20 and 26 fail.
    return desc->ByteStride % sizeof(uint32_t) == 0 && desc->ByteStride >= commandSize;
}

D3D12IndirectArguments::D3D12IndirectArguments(const D3D12_COMMAND_SIGNATURE_DESC& desc,
                                               D3D12RootSignature* rootSignature)
    : m_byteStride(desc.ByteStride),
      m_arguments(desc.pArgumentDescs, desc.pArgumentDescs + desc.NumArgumentDescs),
      m_rootSignature(rootSignature) {
    for (const D3D12_INDIRECT_ARGUMENT_DESC& argument : m_arguments) {
        // Other unknown types are left out, since their values could exceed the 32 bits of the
        // mask. The incrementing constant has no row in the table, so it is named here.
        if (TypeOf(argument).role != Role::Unknown ||
            argument.Type == D3D12_INDIRECT_ARGUMENT_TYPE_INCREMENTING_CONSTANT)
            m_typeMask |= 1u << argument.Type;
        // The narrowing loses nothing: in a valid description the sizes add up to no more than the
        // 32-bit stride.
        if (TypeOf(argument).role != Role::Action)
            m_stateBytes += static_cast<uint32_t>(SizeOf(argument));
        if (const auto range = RootRangeOf(argument))
            m_rootArgumentRanges.push_back(*range);
        if (argument.Type == D3D12_INDIRECT_ARGUMENT_TYPE_VERTEX_BUFFER_VIEW)
            m_vertexBufferSlots.push_back(argument.VertexBuffer.Slot);
    }
}

std::optional<D3D12IndirectArguments::RootRange>
D3D12IndirectArguments::RootRangeOf(const D3D12_INDIRECT_ARGUMENT_DESC& argument) const {
    if (TypeOf(argument).role != Role::RootArgument)
        return std::nullopt;
    // Validation guarantees both the root signature and the parameter here. With the parameter at
    // byte 16 of the block and constants starting at word 2, the range starts at 16 + 8 = 24.
    const uint32_t parameterOffset = m_rootSignature->Parameter(ParameterIndexOf(argument))->offset;
    return RootRange{static_cast<uint32_t>(parameterOffset + OffsetInParameter(argument)),
                     static_cast<uint32_t>(SizeOf(argument))};
}
