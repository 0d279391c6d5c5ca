// The passes that turn an application's indirect commands into the platform's, for the record-and-replay layer.

#include "reference/kernels/indirect_draws.h"
#include "reference/kernels/jrl_conversion.h"
#include "reference/kernels/jrl_predicate.h"
#include "zirel/helper_arguments.h"

#include <algorithm>
#include <cstring>

namespace reference {
namespace {

using namespace jrl_library;

constexpr uint32_t kWordSize = sizeof(uint32_t);

// Settles how many commands a call runs, then sizes the setup pass and the execution range to
// match. With a count of 10, a maximum of 4 and 3 threads per command, the step gets 12 threads
// and the range a length of 4. A skipped call gets 0 for both.
template <class Entry>
void Prepare(ShaderContext& gpu, uint32_t call) {
    const ZRLGPUAddress address = gpu.Buffer(kArgumentsIndex).address + call * sizeof(Entry);
    const auto entry = gpu.Load<Entry>(address);
    const uint32_t count =
        Skips(gpu, entry.predicate) ? 0 : std::min(gpu.Load<uint32_t>(entry.count), entry.maxCommandCount);
    // Only the first word of the step's arguments is written, so the others must already be in
    // place.
    gpu.Store(address + offsetof(Entry, step), count * entry.threadsPerCommand);
    gpu.Store(address + offsetof(Entry, range.length), count);
}

// One thread of the setup pass. A command's threads share its snapshot words, and the first also writes the command.
class SetupThread {
public:
    // Splits the thread's number into a command and a lane: with 3 threads per command, thread 7
    // is lane 1 of command 2. The last descriptor gives the command's type, so a signature needs
    // at least one argument and must end with its action. The members are initialized in the order
    // of their declaration, and Descriptor already needs the first two.
    SetupThread(ShaderContext& gpu, uint32_t thread)
        : m_gpu(gpu),
          m_header(gpu.Argument<ExecuteIndirectHeader>(kHeaderIndex)),
          m_threadsPerCommand(gpu.Constant<uint32_t>(kEIThreadsPerCommand, 1)),
          m_index(thread / m_threadsPerCommand),
          m_lane(thread % m_threadsPerCommand),
          m_input(m_header.commands + uint64_t(m_index) * m_header.stride),
          m_output(m_header.convertedCommands + uint64_t(m_index) * m_header.convertedStride),
          m_type(Descriptor(m_header.argumentCount - 1).type),
          m_writesCommandBuffer(gpu.Constant<bool>(kEIUseIndirectCommandBuffer)) {}

    void Run() {
        // The step's arguments hold a number of threads, not of commands. With 12 threads and 3
        // per command, command 4 starts at thread 12 and is therefore empty.
        if (m_index * m_threadsPerCommand >= m_gpu.Load<uint32_t>(m_header.stepArguments))
            return WriteEmptyCommand();
        // Only lane 0 encodes a command, so the other lanes can do without the inherited state.
        if (m_writesCommandBuffer && m_lane == 0)
            InheritState();
        // Arguments are converted in the signature's order, and each one says how far the input
        // moves. By the time the action is reached, the bindings and state before it have been
        // applied.
        for (uint32_t index = 0; index < m_header.argumentCount; ++index)
            m_input += Convert(Descriptor(index));
    }

private:
    using Words = std::array<uint32_t, CommandSize(ArgumentType::DispatchThreads) / kWordSize>;

    ExecuteIndirectArgumentDesc Descriptor(uint32_t index) const {
        return m_gpu.Load<ExecuteIndirectArgumentDesc>(m_header.descriptors +
                                                       index * sizeof(ExecuteIndirectArgumentDesc));
    }

    // What the list had bound when the call was recorded.
    ZRLGPUAddress BoundAddress(ZRLStage stage, uint32_t slot) const {
        // The addresses are packed without gaps, stage after stage and by ascending slot, so an
        // address's position is the number of used slots before it. If the first stage uses slots
        // 0 and 2 and the second uses 1 and 3, slot 3 of the second is entry 2 + 1 = 3.
        uint32_t before = 0, point = 0;
        // The loop has no other end, so the stage must be one of kBindPointStages.
        for (; kBindPointStages[point] != stage; ++point)
            before += std::popcount(m_header.bufferSlots[point]);
        before += std::popcount(m_header.bufferSlots[point] & ((1u << slot) - 1));
        return m_gpu.Load<ZRLGPUAddress>(m_header.boundBuffers + before * sizeof(ZRLGPUAddress));
    }

    void InheritState() {
        m_state = m_gpu.Argument<ExecuteIndirectState>(kStateIndex);
        for (uint32_t point = 0; point < kBindPointStages.size(); ++point) {
            // Clearing the lowest set bit on each round visits the used slots in ascending order.
            for (uint32_t slots = m_header.bufferSlots[point]; slots != 0; slots &= slots - 1) {
                const uint32_t slot = std::countr_zero(slots);
                m_buffers.push_back({kBindPointStages[point], slot, BoundAddress(kBindPointStages[point], slot)});
            }
        }
    }

    // Answers how many bytes of the input the argument takes.
    uint32_t Convert(const ExecuteIndirectArgumentDesc& argument) {
        switch (argument.type) {
        // The input advances by the size in the signature, since the application's view may differ
        // from the platform's.
        case ArgumentType::IndexBuffer: SetIndexBuffer(argument); return argument.size;
        case ArgumentType::Buffer: Bind(argument, m_gpu.Load<ZRLGPUAddress>(m_input)); return sizeof(ZRLGPUAddress);
        // The constants are bound where they lie in the input and aren't copied, so the input must
        // stay unchanged until the command has executed.
        case ArgumentType::InlineConstants: Bind(argument, m_input); return argument.size * kWordSize;
        case ArgumentType::PipelineState: SetThreadgroupSizes(); return PipelineStateSize(m_type);
        case ArgumentType::ArgumentBufferSnapshot:
            // A snapshot copies from what the list had bound at the first of the argument's bind
            // points, and so takes nothing from the input.
            CopyWords(argument, BoundAddress(kBindPointStages[std::countr_zero(argument.bindPoints)], argument.slot));
            return 0;
        case ArgumentType::ArgumentBufferUpdate: CopyWords(argument, m_input); return argument.size * kWordSize;
        // Binds this command's own converted words, which the snapshots and updates fill.
        case ArgumentType::ArgumentBufferBinding: Bind(argument, m_output + argument.wordOffset * kWordSize); return 0;
        case ArgumentType::Unknown: return 0;
        // The remaining types are actions. They end the signature, so the input needn't advance.
        default: WriteCommand(argument); return 0;
        }
    }

    // A word always falls to the same thread, so an update follows the snapshot that it overwrites.
    void CopyWords(const ExecuteIndirectArgumentDesc& argument, ZRLGPUAddress source) {
        // The word's position in the output picks the lane. With 3 threads per command, words 4, 5
        // and 6 fall to lanes 1, 2 and 0. A null source yields zeros.
        for (uint32_t word = 0; word < argument.size; ++word) {
            const uint32_t position = argument.wordOffset + word;
            if (position % m_threadsPerCommand == m_lane)
                m_gpu.Store(m_output + position * kWordSize,
                            source ? m_gpu.Load<uint32_t>(source + word * kWordSize) : 0);
        }
    }

    // A new binding replaces the one for the same stage and slot, whether inherited or set by an
    // earlier argument, so that a command never lists a slot twice.
    void Bind(const ExecuteIndirectArgumentDesc& argument, ZRLGPUAddress address) {
        for (uint32_t points = argument.bindPoints; points != 0; points &= points - 1) {
            const BoundBuffer binding{kBindPointStages[std::countr_zero(points)], argument.slot, address};
            std::erase_if(m_buffers, [&](const BoundBuffer& old) {
                return old.stage == binding.stage && old.index == binding.index;
            });
            m_buffers.push_back(binding);
        }
    }

    // Loads the argument directly if it already has the platform's form, and otherwise passes it
    // to the application's conversion function.
    template <class Result>
    Result LoadConverted(const ExecuteIndirectArgumentDesc& argument, jrl_library::ExecuteIndirectOptions option,
                         ZRLStage stage) {
        if (!m_gpu.Constant<bool>(option))
            return m_gpu.Load<Result>(m_input);
        const LinkedFunction* function = m_gpu.TableFunction(m_gpu.Resource(kFunctionTableIndex), 0);
        // The cast gives null if the function produces another type of result. The parameters come
        // from what the list had bound, not from a buffer that this command has just set.
        if (const auto* conversion = function ? function->As<ArgumentConversion<Result>>() : nullptr)
            return conversion->convert(m_gpu, m_input, BoundAddress(stage, argument.slot));
        // The failure is reported, and an empty result lets the thread go on.
        m_gpu.Fail("The signature's conversion function does not suit its argument");
        return {};
    }

    void SetIndexBuffer(const ExecuteIndirectArgumentDesc& argument) {
        const auto view = LoadConverted<IndexBufferArguments>(argument, kEIHasIndexBufferPatching, ZRLStage::Vertex);
        m_state.indexBuffer = view.address;
        m_state.indexType = ZRLIndexType(view.indexType);
    }

    // The commands inherit the pipeline itself from their encoder.
    void SetThreadgroupSizes() {
        // The sizes follow the pipeline's resource ID in the input.
        const ZRLGPUAddress sizes = m_input + sizeof(ZRLResourceID);
        // The comparison relies on the order of the enumerators: from DrawMesh on, types have a
        // threadgroup size. A mesh draw has a second one, for its mesh stage.
        if (m_type >= ArgumentType::DrawMesh)
            m_state.threadsPerThreadgroup = m_gpu.Load<UInt3>(sizes);
        if (m_type == ArgumentType::DrawMesh)
            m_state.threadsPerMeshThreadgroup = m_gpu.Load<UInt3>(sizes + sizeof(UInt3));
    }

    // Zeroed arguments make the command do nothing. With an indirect command buffer there is
    // nothing to write, since the range's length already leaves the command out.
    void WriteEmptyCommand() {
        if (m_lane == 0 && !m_writesCommandBuffer)
            m_gpu.Write(m_output, Words{}.data(), CommandSize(m_type));
    }

    // A command has one writer, lane 0; the other lanes only help with copying words.
    void WriteCommand(const ExecuteIndirectArgumentDesc& argument) {
        if (m_lane != 0)
            return;
        Words words{};
        // A mesh draw may start out as an ordinary draw that a conversion function turns into
        // threadgroups. Other types are read as they are.
        if (m_type == ArgumentType::DrawMesh)
            std::ranges::copy(LoadConverted<UInt3>(argument, kEIDrawMeshPatching, ZRLStage::Object), words.begin());
        else
            m_gpu.Read(m_input, words.data(), CommandSize(m_type));

        if (m_writesCommandBuffer)
            m_gpu.WriteIndirectCommand(m_state.commandBuffer, m_state.firstCommand + m_index, Encode(words));
        else
            m_gpu.Write(m_output, words.data(), CommandSize(m_type));
    }

    template <class Arguments>
    static Arguments As(const Words& words) {
        // Copying the bytes avoids reading the words through a pointer to an unrelated type.
        Arguments arguments;
        std::memcpy(&arguments, words.data(), sizeof arguments);
        return arguments;
    }

    // Moves the collected bindings into the command, so it can be called just once for each
    // thread.
    IndirectCommand Encode(const Words& words) {
        IndirectCommand command{.buffers = std::move(m_buffers),
                                .primitive = m_state.primitiveType,
                                .indexType = m_state.indexType,
                                .grid = As<UInt3>(words),
                                .threadsPerThreadgroup = m_state.threadsPerThreadgroup,
                                .threadsPerMeshThreadgroup = m_state.threadsPerMeshThreadgroup};
        switch (m_type) {
        case ArgumentType::Draw: WriteDrawArguments(command, As<ZRLDrawPrimitivesIndirectArguments>(words)); break;
        case ArgumentType::DrawIndexed:
            WriteIndexedDrawArguments(command, As<ZRLDrawIndexedPrimitivesIndirectArguments>(words),
                                      m_state.indexBuffer, m_state.indexType);
            break;
        case ArgumentType::DrawMesh:
            command.type = ZRLIndirectCommandType::DrawMeshThreadgroups;
            // Bit 0 stands for slot 0, whose length is the first in the list.
            if (m_header.threadgroupMemorySlots & 1)
                command.objectThreadgroupMemoryLength = m_gpu.Load<uint32_t>(m_header.threadgroupLengths);
            break;
        case ArgumentType::Dispatch: command.type = ZRLIndirectCommandType::ConcurrentDispatch; break;
        default:
            command.type = ZRLIndirectCommandType::ConcurrentDispatchThreads;
            // This kind of dispatch brings its own threadgroup size, which replaces the one from
            // the state.
            command.threadsPerThreadgroup =
                std::to_array(As<ZRLDispatchThreadsIndirectArguments>(words).threadsPerThreadgroup);
        }
        return command;
    }

    ShaderContext& m_gpu;
    const ExecuteIndirectHeader m_header;
    const uint32_t m_threadsPerCommand, m_index, m_lane;
    ZRLGPUAddress m_input; // of the argument being converted
    // The start of this command's converted words, which doesn't move as the input does.
    const ZRLGPUAddress m_output;
    const ArgumentType m_type;
    const bool m_writesCommandBuffer;
    ExecuteIndirectState m_state{};
    // Holds at most one entry for a stage and slot once Bind has set it.
    std::vector<BoundBuffer> m_buffers;
};

void Setup(ShaderContext& gpu, uint32_t thread) {
    SetupThread(gpu, thread).Run();
}

// Both forms pass on only a thread number, so a pass can run inside a compute or a render pass
// with the same body.
template <void (*body)(ShaderContext&, uint32_t)>
void AsKernel(ShaderContext& gpu, const ThreadInput& thread) {
    body(gpu, thread.positionInGrid[0]);
}

template <void (*body)(ShaderContext&, uint32_t)>
void AsVertexFunction(ShaderContext& gpu, const VertexInput& vertex, VertexOutput&) {
    body(gpu, vertex.vertexID);
}

// Draws with and without indices both start with their two counts.
UInt3 ConvertDrawPrimitivesToDrawMeshes(ShaderContext& gpu, ZRLGPUAddress argument, ZRLGPUAddress parameters) {
    const auto [count, instanceCount] = gpu.Load<std::array<uint32_t, 2>>(argument);
    // The draw itself doesn't tell its primitive type, so the uniforms come from the buffer bound
    // at the signature's parameter slot.
    const auto uniforms = gpu.Load<DrawPrimitivesUniforms>(parameters);
    return {ObjectThreadgroupCount(count, uniforms.primitiveType, uniforms.verticesPerObjectThreadgroup), instanceCount,
            1};
}

// An index buffer view of Direct3D has a DXGI format where the platform has an index type.
IndexBufferArguments ConvertIndexBufferArguments(ShaderContext& gpu, ZRLGPUAddress argument, ZRLGPUAddress) {
    constexpr uint32_t kFormatR32Uint = 42;
    auto view = gpu.Load<IndexBufferArguments>(argument);
    // The format arrives in the member that holds the index type, so it is replaced in place and
    // the rest of the view is kept.
    view.indexType = uint32_t(view.indexType == kFormatR32Uint ? ZRLIndexType::UInt32 : ZRLIndexType::UInt16);
    return view;
}

// The passes go into the layer's own library. The two conversions are visible functions in the
// default library, where an execute-indirect signature can name them.
const bool registered = [] {
    RegisterBuiltInFunctions(
        kJRLLibrary, {{"executeIndirectPrepareRender", VertexFunction(AsVertexFunction<Prepare<RenderPrepareEntry>>)},
                      {"executeIndirectPrepareCompute", KernelFunction(AsKernel<Prepare<ComputePrepareEntry>>)},
                      {"executeIndirectSetupRender", VertexFunction(AsVertexFunction<Setup>)},
                      {"executeIndirectSetupCompute", KernelFunction(AsKernel<Setup>)}});
    RegisterBuiltInFunctions(
        "default",
        {DrawMeshConversion::Define("JRL_convertDrawPrimitivesToDrawMeshes", ConvertDrawPrimitivesToDrawMeshes),
         IndexBufferConversion::Define("JRL_convertIndexBufferArguments", ConvertIndexBufferArguments)});
    return true;
}();

} // namespace
} // namespace reference
