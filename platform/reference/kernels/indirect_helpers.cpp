// The helpers that prepare indirect work: predication, emulated draws and ExecuteIndirect. Most exist both as a kernel
// and as a vertex function, so that they can run in whichever pass the work is in.

#include "reference/gpu/shader.h"
#include "reference/kernels/indirect_draws.h"
#include "zirel/helper_arguments.h"

#include <algorithm>

namespace reference {
namespace {

using namespace helper;
using Grid = ZRLDispatchThreadgroupsIndirectArguments;

// One thread of either form.
struct Thread {
    // Bodies number their arguments from 0, and firstIndex shifts them to where the kernel or the
    // vertex form has its buffers bound.
    ZRLGPUAddress Address(uint32_t argument) const { return gpu.Buffer(firstIndex + argument).address; }

    template <class T>
    T Argument(uint32_t argument, uint64_t element = 0) const {
        return gpu.Argument<T>(firstIndex + argument, element);
    }

    ShaderContext& gpu;
    uint32_t firstIndex, index;
};

template <void (*body)(const Thread&)>
void AsKernel(ShaderContext& gpu, const ThreadInput& thread) {
    body({gpu, kFirstComputeIndex, thread.positionInGrid[0]});
}

// The vertex output stays untouched, because the bodies deliver their results through memory. The
// draw needs one vertex for each element to process.
template <void (*body)(const Thread&)>
void AsVertexFunction(ShaderContext& gpu, const VertexInput& vertex, VertexOutput&) {
    body({gpu, kFirstRenderIndex, vertex.vertexID});
}

// A null source or a size of 0 leaves the destination as it was, so callers needn't check for
// unbound state.
void Copy(ShaderContext& gpu, ZRLGPUAddress destination, ZRLGPUAddress source, uint64_t size) {
    if (!source || !size)
        return;
    std::vector<std::byte> bytes(size);
    gpu.Read(source, bytes.data(), size);
    gpu.Write(destination, bytes.data(), size);
}

// Work is skipped when the predicate's value satisfies the operation: a value of 0 skips under
// EqualZero, and a nonzero value skips under the other operation.
bool IsSkipped(ShaderContext& gpu, ZRLGPUAddress parameters) {
    const auto [predicate, operation] = gpu.Load<PredicationParameters>(parameters);
    return (gpu.Load<uint64_t>(predicate) == 0) == (operation == PredicateOp::EqualZero);
}

// Both kinds of draw begin with their two counts.
Grid GridOfDraw(ShaderContext& gpu, ZRLGPUAddress draw, ZRLPrimitiveType primitive, uint32_t verticesPerThreadgroup) {
    const auto [vertexCount, instanceCount] = gpu.Load<std::array<uint32_t, 2>>(draw);
    // Instances become the grid's second dimension, so an instance count of 0 makes the grid
    // empty.
    return {{ObjectThreadgroupCount(vertexCount, primitive, verticesPerThreadgroup), instanceCount, 1}};
}

// Each thread settles one command of a call. The patched arguments stay zero, which draws or
// dispatches nothing, if the command lies at or past the count or predication skips it.
void PatchArguments(const Thread& thread) {
    ShaderContext& gpu = thread.gpu;
    const auto entry = thread.Argument<PatchEntry>(1, thread.index);
    decltype(entry.patched) patched{};
    // The count is tested first, so the predicate is read just for commands within it. The minimum
    // keeps the read inside the patched array whatever the argument type.
    if (entry.index < gpu.Load<uint32_t>(entry.countAddress) && !IsSkipped(gpu, thread.Address(0)))
        gpu.Read(entry.source, patched.data(), std::min<size_t>(IndirectArgumentSize(entry.type), sizeof patched));
    // Storing this one member leaves the rest of the entry as it was.
    gpu.Store(thread.Address(1) + thread.index * sizeof entry + offsetof(PatchEntry, patched), patched);
}

// Turns one draw into the grid of an equivalent mesh draw. The source draws lie stride bytes
// apart, while the grids are packed tightly. Threads at or past the count write nothing.
void ConvertDraw(const Thread& thread) {
    const auto uniforms = thread.Argument<DrawPrimitivesUniforms>(0);
    const auto [stride, count] = thread.Argument<DrawConversion>(2);
    if (thread.index < count)
        thread.gpu.Store(thread.Address(3) + thread.index * sizeof(Grid),
                         GridOfDraw(thread.gpu, thread.Address(1) + uint64_t{thread.index} * stride,
                                    uniforms.primitiveType, uniforms.verticesPerObjectThreadgroup));
}

// Gathers the counters of all stream output targets in one go, with 0 for a target that has no
// address. The thread's index plays no part, and the buffers come from fixed binding indices that
// firstIndex doesn't shift.
void CopyStreamOutputCounters(const Thread& thread) {
    ShaderContext& gpu = thread.gpu;
    StreamOutputCounters counters;
    std::ranges::transform(gpu.Argument<StreamOutputTargets>(binding::kStreamOutputTargets).filledSizeAddresses,
                           counters.begin(), [&](ZRLGPUAddress size) { return size ? gpu.Load<uint32_t>(size) : 0; });
    gpu.Store(gpu.Buffer(binding::kStreamOutputCounters).address, counters);
}

// Fixes how many commands a call runs: the count in its buffer, capped by the maximum, or 0 if
// predication skips it. A count of 10 with a maximum of 4 gives 4.
template <bool remapped>
void CountCommands(const Thread& thread) {
    using Entry = ExecuteIndirectStep1Entry;
    ShaderContext& gpu = thread.gpu;
    // The remapped form takes the entry's number from a list, so consecutive threads can serve
    // entries that aren't adjacent.
    const uint32_t call = remapped ? thread.Argument<uint32_t>(1, thread.index) : thread.index;
    const auto entry = thread.Argument<Entry>(0, call);
    const uint32_t count =
        IsSkipped(gpu, entry.predication) ? 0 : std::min(gpu.Load<uint32_t>(entry.countAddress), entry.maxCommandCount);

    const ZRLGPUAddress address = thread.Address(0) + call * sizeof entry;
    // The same count sizes the second step, which has one thread per command, and the range of
    // commands to execute. Both are stored as single members to keep the rest of the entry.
    gpu.Store(address + offsetof(Entry, step2.vertexCount), count);
    gpu.Store(address + offsetof(Entry, range.length), count);
}

// Spreads a count over a row of flags: with a count of 3, words 0 to 2 become 1 and the later ones
// 0.
void UnrollCount(const Thread& thread) {
    const uint32_t runs = thread.index < thread.Argument<uint32_t>(0);
    thread.gpu.Store(thread.Address(1) + thread.index * sizeof runs, runs);
}

// Converts one command of an ExecuteIndirect call.
class CommandConversion {
public:
    // The initializers build on each other: the layout needs the arguments and the function
    // constants, and the converted address needs the layout. They run in the order in which the
    // members are declared, so that order must hold.
    explicit CommandConversion(const Thread& thread)
        : m_thread(thread),
          m_gpu(thread.gpu),
          m_arguments(thread.Argument<ExecuteIndirectStep2Args>(0)),
          m_layout(m_arguments, Has(ExecuteIndirectOptions::IndirectCommandBuffer), HasOwnUniforms()),
          m_converted(m_arguments.converted + m_layout.OffsetOf(thread.index)),
          m_source(m_arguments.source + uint64_t{thread.index} * m_arguments.sourceStride) {}

    // Without an indirect command buffer, a command past the count gets a zero grid. Those three
    // words also cover both counts at the start of a draw, so it draws nothing. With a command
    // buffer, a command past the count is left unwritten, and so is every command when the state
    // names no command buffer.
    void Run() {
        const bool runs = m_thread.index < m_gpu.Load<uint32_t>(m_arguments.countAddress);
        if (!Has(ExecuteIndirectOptions::IndirectCommandBuffer)) {
            if (runs)
                WriteArguments();
            else
                m_gpu.Store(m_converted, Grid{});
        } else if (m_state = m_thread.Argument<ExecuteIndirectState>(1); runs && m_state.commandBuffer) {
            WriteCommand();
        }
    }

private:
    struct IndexBufferView {
        static constexpr uint32_t kR32Uint = 42;

        ZRLGPUAddress address;
        uint32_t size, format;
    };

    // An option's value serves as the index of the function constant that switches it on.
    bool Has(ExecuteIndirectOptions option) const { return m_gpu.Constant<bool>(uint32_t(option)); }
    // An emulated draw reads its index buffer's address from its uniforms. Once the signature can
    // change that address, commands can't share one set of uniforms.
    bool HasOwnUniforms() const {
        return Has(ExecuteIndirectOptions::Emulated) && Has(ExecuteIndirectOptions::IndexBuffer);
    }

    // Leaves m_source at the action's arguments.
    void ApplyStateArguments() {
        // The source advances even when the argument doesn't fit and is dropped, since the
        // arguments after it would otherwise be read from the wrong place.
        const auto take = [&](ZRLGPUAddress destination, uint64_t size, bool fits) {
            if (fits)
                Copy(m_gpu, destination, m_source, size);
            m_source += size;
        };
        // The offset is in bytes. Two constants at offset 8 end at byte 16, so they fit root
        // arguments of 16 bytes but not of 12.
        const auto takeRoot = [&](uint32_t offset, uint32_t size) {
            take(m_converted + m_layout.rootArguments + offset, size, offset + size <= m_arguments.rootArgumentSize);
        };

        // The descriptors lie at the start of the converted buffer, ahead of the offsets that the
        // layout gives. The action's type falls to the default case and doesn't advance the
        // source, which is why the action must come last.
        for (uint32_t i = 0; i < m_arguments.argumentCount; ++i) {
            const auto argument =
                m_gpu.Load<CommandArgumentDesc>(m_arguments.converted + i * sizeof(CommandArgumentDesc));
            switch (argument.type) {
            case IndirectCommandType::Constant:
                takeRoot(argument.destination, argument.constantCount * sizeof(uint32_t));
                break;
            case IndirectCommandType::ConstantBufferView:
            case IndirectCommandType::ShaderResourceView:
            case IndirectCommandType::UnorderedAccessView: takeRoot(argument.destination, sizeof(ZRLGPUAddress)); break;
            case IndirectCommandType::VertexBufferView:
                // Here the destination is a slot number rather than a byte offset.
                take(m_converted + m_layout.vertexBuffers + argument.destination * sizeof(VertexBufferEntry),
                     sizeof(VertexBufferEntry), argument.destination < m_arguments.vertexBufferCount);
                break;
            case IndirectCommandType::IndexBufferView: {
                // The view changes the state alone; its size isn't used. A format other than
                // kR32Uint counts as 16-bit.
                const auto view = m_gpu.Load<IndexBufferView>(m_source);
                m_source += sizeof view;
                m_state.indexBuffer = view.address;
                m_state.indexFormat =
                    view.format == view.kR32Uint ? IndexBufferFormat::UInt32 : IndexBufferFormat::UInt16;
                break;
            }
            default: break;
            }
        }
    }

    void WriteArguments() {
        // This has to come first: it moves m_source past the state arguments to the action that
        // the code below reads.
        ApplyStateArguments();
        if (Has(ExecuteIndirectOptions::Emulated)) {
            // The draw's parameters are read from the address that receives the grid, so the load
            // must precede the store.
            const auto draw = m_gpu.Load<ConvertedMeshDraw>(m_converted);
            m_gpu.Store(m_converted, GridOfDraw(m_gpu, m_source, ZRLPrimitiveType(draw.primitiveType),
                                                draw.verticesPerObjectThreadgroup));
        } else {
            Copy(m_gpu, m_converted, m_source, IndirectArgumentSize(m_arguments.action));
        }
    }

    // What the signature changes, the command gets a copy of.
    void TakeCopy(ZRLGPUAddress& bound, uint32_t offset, uint64_t size) {
        // The exchange hands the old address to the copy and points the state at the command's own
        // range. With a size of 0 the state keeps the shared address. With nothing bound before,
        // the copy does nothing and the range holds just what the signature writes into it.
        if (size != 0)
            Copy(m_gpu, m_converted + offset, std::exchange(bound, m_converted + offset), size);
    }

    // Builds the command from the inherited state, then the signature's changes, then the action.
    // The inherited arguments must be copied before the changes are applied, or the copy would
    // overwrite them.
    void WriteCommand() {
        TakeCopy(m_state.rootArguments, m_layout.rootArguments, m_arguments.rootArgumentSize);
        TakeCopy(m_state.vertexBuffers, m_layout.vertexBuffers,
                 m_arguments.vertexBufferCount * sizeof(VertexBufferEntry));
        ApplyStateArguments();

        m_command.threadsPerThreadgroup = m_state.threadsPerThreadgroup;
        m_command.threadsPerMeshThreadgroup = m_state.threadsPerMeshThreadgroup;
        if (m_arguments.action == IndirectCommandType::Dispatch)
            DescribeGrid(ZRLIndirectCommandType::ConcurrentDispatch, m_gpu.Load<Grid>(m_source), {ZRLStage::Dispatch});
        else if (Has(ExecuteIndirectOptions::Emulated))
            DescribeEmulatedDraw();
        else if (m_arguments.action == IndirectCommandType::DispatchMesh)
            DescribeMeshGrid(m_gpu.Load<Grid>(m_source));
        else
            DescribeDraw();
        // Each thread fills its own slot, counted from the first command reserved for the call.
        m_gpu.WriteIndirectCommand(m_state.commandBuffer, m_state.firstCommand + m_thread.index, m_command);
    }

    // An address of 0 adds no binding.
    void Bind(std::initializer_list<ZRLStage> stages, uint32_t index, ZRLGPUAddress address) {
        for (ZRLStage stage : stages) {
            if (address)
                m_command.buffers.push_back({stage, index, address});
        }
    }

    void BindResources(std::initializer_list<ZRLStage> stages) {
        Bind(stages, binding::kResourceHeap, m_state.resourceHeap);
        Bind(stages, binding::kSamplerHeap, m_state.samplerHeap);
        Bind(stages, binding::kArguments, m_state.rootArguments);
    }

    void DescribeGrid(ZRLIndirectCommandType type, const Grid& grid, std::initializer_list<ZRLStage> stages) {
        m_command.type = type;
        m_command.grid = std::to_array(grid.threadgroupsPerGrid);
        BindResources(stages);
    }

    void DescribeMeshGrid(const Grid& grid) {
        DescribeGrid(ZRLIndirectCommandType::DrawMeshThreadgroups, grid,
                     {ZRLStage::Object, ZRLStage::Mesh, ZRLStage::Fragment});
    }

    // Describes a draw as a mesh draw whose object and mesh stages fetch the vertices themselves.
    // All commands share the bound uniforms unless the signature changes the index buffer.
    void DescribeEmulatedDraw() {
        auto geometry = m_thread.Argument<ExecuteIndirectGeometry>(2);
        ZRLGPUAddress uniforms = m_thread.Address(2) + offsetof(ExecuteIndirectGeometry, uniforms);
        if (HasOwnUniforms()) {
            geometry.uniforms.indexFormat = m_state.indexFormat;
            geometry.uniforms.indexBufferAddress = m_state.indexBuffer;
            // The changed uniforms go into the command's own record, because writing to the shared
            // ones would affect the other commands. The assignment inside the call also redirects
            // the binding below to that record.
            m_gpu.Store(uniforms = m_converted + m_layout.uniforms, geometry.uniforms);
        }

        DescribeMeshGrid(
            GridOfDraw(m_gpu, m_source, m_state.primitiveType, geometry.uniforms.verticesPerObjectThreadgroup));
        m_command.objectThreadgroupMemoryLength = geometry.objectThreadgroupMemoryLength;
        // A named initializer list keeps its array alive for the rest of the scope, so the calls
        // below can share it.
        const auto stages = {ZRLStage::Object, ZRLStage::Mesh};
        Bind(stages, binding::kTessellationArguments, m_state.rootArguments);
        // The stages get the address of the draw in the source buffer, not a copy, so it must
        // still hold the same arguments when the command executes.
        Bind(stages, binding::kDrawArguments, m_source);
        Bind(stages, binding::kDrawUniforms, uniforms);
        Bind(stages, binding::kTessellatorTables, geometry.tessellatorTables);
        Bind({ZRLStage::Object}, binding::kVertexBuffers, m_state.vertexBuffers);
    }

    void DescribeDraw() {
        BindResources({ZRLStage::Vertex, ZRLStage::Fragment});
        Bind({ZRLStage::Vertex}, binding::kVertexBuffers, m_state.vertexBuffers);
        m_command.primitive = m_state.primitiveType;

        // Any action other than Draw that gets here is treated as an indexed draw.
        if (m_arguments.action == IndirectCommandType::Draw)
            return WriteDrawArguments(m_command, m_gpu.Load<ZRLDrawPrimitivesIndirectArguments>(m_source));
        const bool wide = m_state.indexFormat == IndexBufferFormat::UInt32;
        WriteIndexedDrawArguments(m_command, m_gpu.Load<ZRLDrawIndexedPrimitivesIndirectArguments>(m_source),
                                  m_state.indexBuffer, wide ? ZRLIndexType::UInt32 : ZRLIndexType::UInt16);
    }

    const Thread& m_thread;
    ShaderContext& m_gpu;
    const ExecuteIndirectStep2Args m_arguments;
    const ConvertedCommandLayout m_layout;
    const ZRLGPUAddress m_converted;
    // A cursor that ApplyStateArguments moves from the start of the command to its action.
    ZRLGPUAddress m_source;
    // Stays zero unless the command goes into an indirect command buffer.
    ExecuteIndirectState m_state{};
    IndirectCommand m_command;
};

// The adapters take a plain function as a template argument, so this one wraps the class.
void ConvertCommand(const Thread& thread) {
    CommandConversion(thread).Run();
}

const bool registered = [] {
    RegisterBuiltInFunctions("default",
                             {{"patchExecuteIndirectRender", AsVertexFunction<PatchArguments>},
                              {"patchExecuteIndirectCompute", AsKernel<PatchArguments>},
                              {"convertDrawPrimitivesToDrawMeshes", AsVertexFunction<ConvertDraw>},
                              {"copyStreamOutputCounters", AsVertexFunction<CopyStreamOutputCounters>},
                              {"unrollExecuteIndirectCounter", AsVertexFunction<UnrollCount>},
                              {"executeIndirectStep1Render", AsVertexFunction<CountCommands<false>>},
                              {"executeIndirectStep1Compute", AsKernel<CountCommands<false>>},
                              {"executeIndirectStep1WithThreadsRemapRender", AsVertexFunction<CountCommands<true>>},
                              {"executeIndirectStep1WithThreadsRemapCompute", AsKernel<CountCommands<true>>},
                              {"executeIndirectStep2Render", AsVertexFunction<ConvertCommand>},
                              {"executeIndirectStep2Compute", AsKernel<ConvertCommand>}});
    return true;
}();

} // namespace
} // namespace reference
