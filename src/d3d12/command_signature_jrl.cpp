/*
 * Describes a command signature to the JRL layer and picks the form that suits each indirect call.
 * DescriptorBuilder turns the Direct3D arguments into descriptors, from which CreateModes makes a
 * direct signature, an indirect command buffer signature or both. CreateJRLSignatures does this
 * for plain draws and, where possible, for draws that run as mesh draws. The results are kept by
 * vertex buffer count, and GetJRLSignature builds missing ones under a lock when the signature has
 * vertex buffer arguments.
 */
#include "d3d12/command_signature_jrl.h"

#include "Submodules/JRL/loader/jro_execute_indirect.h"
#include "boundary/log.h"
#include "d3d12/device.h"
#include "zirel/helper_arguments.h"

#include <algorithm>

namespace {

// Fewer commands than this are not worth the setup of an indirect command buffer.
constexpr uint32_t kMinBatchedCommands = 25;

// The buffers that every command gets its own copy of.
constexpr uint32_t kRootArgumentsSnapshot = 0, kVertexBuffersSnapshot = 1;

constexpr uint32_t kWordSize = sizeof(uint32_t);
// A view is 16 bytes, which makes four words.
constexpr uint32_t kVertexBufferWords = sizeof(D3D12_VERTEX_BUFFER_VIEW) / kWordSize;
constexpr JRLBindPoints kMeshStages = JRLBindPoint::Object | JRLBindPoint::Mesh;

using Snapshot = JROExecuteIndirectArgumentArgumentBufferSnapshotDescriptor;
using Update = JROExecuteIndirectArgumentArgumentBufferUpdateDescriptor;
using Binding = JROExecuteIndirectArgumentArgumentBufferBindingDescriptor;

} // namespace

// Describes one variant of the signature in the layer's terms.
class D3D12CommandSignatureJRL::DescriptorBuilder {
public:
    // The snapshots go in before the arguments. Updates refer to them by identifier, and AddUpdate
    // looks at the last descriptor, so the list must not be empty by then.
    DescriptorBuilder(const D3D12CommandSignatureJRL& signature, bool meshVariant, uint32_t vertexBufferCount)
        : m_signature(signature), m_meshVariant(meshVariant) {
        if (signature.HasRootArguments())
            AddRootArgumentsSnapshot();
        if (signature.HasVertexBuffers())
            AddVertexBuffersSnapshot(vertexBufferCount);
        for (const D3D12_INDIRECT_ARGUMENT_DESC& argument : signature.Arguments())
            AddArgument(argument);
    }

    // The span points into the builder, so it must not be used after the builder is gone.
    std::span<const JROExecuteIndirectArgumentDescriptor> Descriptors() const { return m_descriptors; }

private:
    void AddRootArgumentsSnapshot() {
        JRLBindPoints source = JRLBindPoint::Compute, stages = JRLBindPoint::Compute;
        if (m_signature.IsGraphics()) {
            source = JRLBindPoint::Fragment;
            // The fragment stage always takes part in graphics. Object and mesh stages replace the
            // vertex stage when a draw runs as a mesh draw or the signature itself dispatches
            // meshes.
            stages = source | (m_meshVariant || m_signature.IsMesh() ? kMeshStages : JRLBindPoint::Vertex);
        }
        // The size is in bytes and the layer counts words, so 24 bytes become six.
        const uint32_t words = m_signature.RootSignature()->ArgSize() / kWordSize;
        m_descriptors.emplace_back(Snapshot{kRootArgumentsSnapshot, binding::kArguments, source, words});
        m_descriptors.emplace_back(Binding{kRootArgumentsSnapshot, binding::kArguments, stages});
        if (m_meshVariant)
            m_descriptors.emplace_back(Binding{kRootArgumentsSnapshot, binding::kTessellationArguments, kMeshStages});
    }

    void AddVertexBuffersSnapshot(uint32_t count) {
        const JRLBindPoint stage = m_meshVariant ? JRLBindPoint::Object : JRLBindPoint::Vertex;
        // The snapshot has room for every slot below count: three buffers take twelve words.
        m_descriptors.emplace_back(
            Snapshot{kVertexBuffersSnapshot, binding::kVertexBuffers, stage, count * kVertexBufferWords});
        m_descriptors.emplace_back(Binding{kVertexBuffersSnapshot, binding::kVertexBuffers, stage});
    }

    void AddArgument(const D3D12_INDIRECT_ARGUMENT_DESC& argument) {
        // Whatever has a range in the root arguments is settled here, which is why the switch has
        // no cases for constants or root views.
        if (const auto range = m_signature.RootRangeOf(argument))
            return AddUpdate({kRootArgumentsSnapshot, range->offset / kWordSize, range->size / kWordSize});

        switch (argument.Type) {
        case D3D12_INDIRECT_ARGUMENT_TYPE_VERTEX_BUFFER_VIEW:
            // Slot 2 begins at word 8 and fills four words.
            return AddUpdate(
                {kVertexBuffersSnapshot, argument.VertexBuffer.Slot * kVertexBufferWords, kVertexBufferWords});
        case D3D12_INDIRECT_ARGUMENT_TYPE_INDEX_BUFFER_VIEW:
            m_descriptors.emplace_back(JROExecuteIndirectArgumentIndexBufferDescriptor{
                Conversion("JRL_convertIndexBufferArguments", sizeof(D3D12_INDEX_BUFFER_VIEW))});
            return;
        case D3D12_INDIRECT_ARGUMENT_TYPE_DRAW:
            return AddDraw(JROExecuteIndirectArgumentDrawDescriptor{}, sizeof(D3D12_DRAW_ARGUMENTS));
        case D3D12_INDIRECT_ARGUMENT_TYPE_DRAW_INDEXED:
            return AddDraw(JROExecuteIndirectArgumentDrawIndexedDescriptor{}, sizeof(D3D12_DRAW_INDEXED_ARGUMENTS));
        // Rays take the same descriptor as a plain dispatch.
        case D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH:
        case D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH_RAYS:
            m_descriptors.emplace_back(JROExecuteIndirectArgumentDispatchDescriptor{});
            return;
        case D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH_MESH:
            m_descriptors.emplace_back(JROExecuteIndirectArgumentDrawMeshDescriptor{});
            return;
        default: VLM_ERROR("Unknown D3D12_INDIRECT_ARGUMENT_TYPE: %u", static_cast<unsigned>(argument.Type));
        }
    }

    // Joins an update to the one just before it when their destinations touch: slots 0 and 1 give
    // words 0 to 3 and 4 to 7, and become one update of eight words. Only the last descriptor may
    // be extended, because Direct3D packs arguments in declared order, so only neighbours in the
    // list are neighbours in the command as well. Slots declared as 1 and then 0 stay apart.
    void AddUpdate(const Update& update) {
        Update* previous = std::get_if<Update>(&m_descriptors.back());
        if (previous && previous->identifier == update.identifier &&
            previous->offsetIn32BitsWords + previous->sizeIn32BitsWords == update.offsetIn32BitsWords)
            previous->sizeIn32BitsWords += update.sizeIn32BitsWords;
        else
            m_descriptors.emplace_back(update);
    }

    // A draw that runs as a mesh draw shows its own arguments to the shaders, which fetch the vertices themselves.
    void AddDraw(JROExecuteIndirectArgumentDescriptor draw, uint32_t size) {
        if (m_meshVariant) {
            // This goes in ahead of the draw, so the constants are described before the descriptor
            // that issues the work.
            m_descriptors.emplace_back(
                JROExecuteIndirectArgumentInlineConstantsDescriptor{binding::kDrawArguments, kMeshStages});
            draw =
                JROExecuteIndirectArgumentDrawMeshDescriptor{Conversion("JRL_convertDrawPrimitivesToDrawMeshes", size)};
        }
        m_descriptors.push_back(std::move(draw));
    }

    // The size is that of the Direct3D structure which the library function reads, not of what it
    // produces.
    JROExecuteIndirectUserConversion Conversion(const char* function, uint32_t argumentSize) const {
        return {.userConversionFunctionType = JRLExecuteIndirectFunctionType::Library,
                .userConversionFunction = {.library = m_signature.OwningDevice().GetDeviceLibrary(), .name = function},
                .userArgumentsSizeInBytes = argumentSize,
                .userParametersSlot = binding::kDrawUniforms};
    }

    const D3D12CommandSignatureJRL& m_signature;
    bool m_meshVariant;
    std::vector<JROExecuteIndirectArgumentDescriptor> m_descriptors;
};

D3D12CommandSignatureJRL::D3D12CommandSignatureJRL(D3D12Device& device, const D3D12_COMMAND_SIGNATURE_DESC& desc,
                                                   D3D12RootSignature* rootSignature)
    : D3D12ChildObject(device), D3D12IndirectArguments(desc, rootSignature) {
    // Without vertex buffer arguments, 0 is the only key ever looked up. Building it here means
    // the map does not change afterwards, and GetJRLSignature can read it without the lock.
    if (!HasVertexBuffers())
        m_variants.emplace(0, CreateJRLSignatures(0));
}

D3D12CommandSignatureJRL::~D3D12CommandSignatureJRL() = default;

D3D12CommandSignatureJRL::Variants D3D12CommandSignatureJRL::CreateJRLSignatures(uint32_t vertexBufferCount) const {
    Variants variants{.plain = CreateModes(false, vertexBufferCount)};
    // An index buffer argument rules the mesh variant out, and the mesh member then keeps its
    // default state.
    if (IsGraphics() && !HasIndexBuffer())
        variants.mesh = CreateModes(true, vertexBufferCount);
    return variants;
}

D3D12CommandSignatureJRL::Modes D3D12CommandSignatureJRL::CreateModes(bool meshVariant,
                                                                      uint32_t vertexBufferCount) const {
    const DescriptorBuilder builder(*this, meshVariant, vertexBufferCount);
    const auto create = [&](JRLExecuteIndirectExecutionMode mode) {
        return OwningDevice().GetJROContext()->newExecuteIndirectSignature(builder.Descriptors(), mode, ByteStride());
    };
    Modes modes;
    // A signature with an index buffer argument gets no direct mode, and GetJRLSignature therefore
    // always asks for the batched one in that case.
    if (!HasIndexBuffer())
        modes.direct = create(JRLExecuteIndirectExecutionMode::Direct);
    // Mesh work in an indirect command buffer needs mesh shader support. Where that is lacking,
    // the member stays unset and the selection falls back to direct.
    if (VLMDevice::SupportMeshShaders || !(meshVariant || IsMesh()))
        modes.indirectCommandBuffer = create(JRLExecuteIndirectExecutionMode::IndirectCommandBuffer);
    return modes;
}

D3D12CommandSignatureJRL::Selection D3D12CommandSignatureJRL::GetJRLSignature(bool meshVariant, uint32_t commandCount,
                                                                              bool preferDirect,
                                                                              uint32_t vertexBufferCount) {
    // Deferred, because only a signature with vertex buffers may add to the map here. Once taken,
    // the lock lasts until the return and so covers the lookup below too.
    std::unique_lock lock(m_lock, std::defer_lock);
    uint32_t key = 0;
    // With views for slots 0 and 3, a pipeline that reads two buffers gets key 4, and one that
    // reads six gets key 6.
    if (HasVertexBuffers()) {
        // A view for a slot that the pipeline does not read still takes its place in every command.
        key = std::max(vertexBufferCount, std::ranges::max(VertexBufferSlots()) + 1);
        lock.lock();
        // Looked up first, because the argument of emplace would build the signatures even for a
        // key that is already there.
        if (!m_variants.contains(key))
            m_variants.emplace(key, CreateJRLSignatures(key));
    }

    const Variants& variants = m_variants.at(key);
    const Modes& modes = meshVariant ? variants.mesh : variants.plain;
    // Without an index buffer argument, 24 commands go direct, and 25 are batched unless the
    // caller prefers direct.
    const bool batch = HasIndexBuffer() || (commandCount >= kMinBatchedCommands && !preferDirect);
    // The flag returned beside the signature tells the caller whether it is the indirect command
    // buffer one.
    if (batch && modes.indirectCommandBuffer)
        return {modes.indirectCommandBuffer.Get(), true};
    return {modes.direct.Get(), false};
}
