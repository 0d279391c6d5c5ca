/*
 * Turns a list of argument descriptions into the layout and setup pipeline of an indirect command
 * signature, or refuses the list at its first failed check. The constructor runs a temporary
 * Builder that writes straight into the signature's fields and leaves its verdict in m_valid. The
 * Builder takes the command from the end of the list first, because the checks of the other
 * arguments depend on it, then walks the list in order. Along the way it keeps two running totals,
 * the bytes read from an application's command and the words written to a converted one. The
 * options gathered on that walk select the pipeline, which is why it is made last.
 */
#include "Submodules/JRL/runtime/jrl_execute_indirect_signature.h"

#include "boundary/arithmetic.h"

namespace jrl {

using namespace jrl_library;

namespace {

constexpr uint32_t kWordSize = sizeof(uint32_t);
constexpr uint32_t kSnapshotWordsPerThread = 4;

} // namespace

// Checks the arguments in order and lays them out. Each step answers whether the signature is still good.
class JRLExecuteIndirectSignature::Builder {
public:
    using Argument = JRLExecuteIndirectArgumentDesc;

    Builder(JRLExecuteIndirectSignature& signature, Error* error) : m_signature(signature), m_error(error) {}

    // Stops at the first refusal, so the error holds the first failure. What was written to the
    // signature by then stays there, half filled, and m_valid remains false.
    bool Build(std::span<const Argument> arguments) {
        if (arguments.empty() || !IsCommand(arguments.back().type))
            return RefuseMisplacedCommand();
        // Must precede the loop: the bind point checks read the command, and the first snapshot is
        // placed after the output words that this sets.
        SetCommand(arguments.back().type);
        for (const Argument& argument : arguments) {
            // Compares addresses rather than types, so that a list of two equal commands, such as
            // Draw then Draw, is refused at the first of them.
            if (IsCommand(argument.type) && &argument != &arguments.back())
                return RefuseMisplacedCommand();
            if (!Add(argument))
                return false;
        }
        // m_inputSize leaves out the command itself, so its size is added here. With three words
        // of inline constants (12 bytes) and a command of 16 bytes, a stride of 28 passes and 24
        // is refused.
        if (m_inputSize + CommandSize(Command()) > m_signature.m_stride) {
            return Refuse(ErrorCode::Stride, "The stride must be equal or greater than the total amount of bytes "
                                             "consumed by the arguments");
        }
        // The last argument is known to be a command, so a single argument is the command alone. A
        // conversion function or an indirect command buffer still calls for the setup pass.
        m_signature.m_bare =
            arguments.size() == 1 && !m_options[kEIDrawMeshPatching] && !m_signature.UsesIndirectCommandBuffer();
        return CreatePipeline();
    }

private:
    // A range of words in the converted command. Updates and bindings find it through its
    // identifier.
    struct Snapshot {
        uint32_t wordOffset, wordCount;
    };

    ArgumentType Command() const { return m_signature.m_command; }
    bool IsCompute() const { return m_signature.EncoderType() == JRLEncoderType::Compute; }
    // Valid once Add has pushed the current argument's descriptor. Require reads it for its error
    // code, so checks made before that go through Refuse with a code of their own.
    ExecuteIndirectArgumentDesc& Descriptor() { return m_signature.m_descriptors.back(); }

    // Returns false so that callers can return it directly or chain it after ||. The caller may
    // have passed no place for the error.
    bool Refuse(ErrorCode code, std::string message) {
        if (m_error)
            *m_error = {code, std::move(message)};
        return false;
    }
    bool RefuseMisplacedCommand() { return Refuse(ErrorCode::CommandPlacement, "Commands can only appear last"); }
    bool Require(bool condition, std::string_view message) {
        return condition || Refuse(ErrorCode(Descriptor().type), std::string(message));
    }

    // Sets m_command first, since IsCompute reads it. Without an indirect command buffer the
    // converted command starts with the platform's arguments, so snapshots begin after them; with
    // one, the output words stay at 0 and the first snapshot begins there.
    void SetCommand(ArgumentType command) {
        m_signature.m_command = command;
        m_options.set(IsCompute() ? kEIDispatch : command == ArgumentType::DrawMesh ? kEIDrawMesh : kEIDraw);
        if (m_signature.UsesIndirectCommandBuffer())
            m_options.set(kEIUseIndirectCommandBuffer);
        else
            m_signature.m_outputWords = CommandSize(command) / kWordSize;
    }

    // Pushes one descriptor and one input offset per argument, which keeps both lists indexed like
    // the application's arguments. The offset is the input size before this argument adds its own
    // bytes.
    bool Add(const Argument& argument) {
        // The slot is narrowed here before it is checked. The checks read the full value from the
        // argument, so a large slot cannot pass by wrapping to a small one.
        m_signature.m_descriptors.push_back(
            {argument.type, uint8_t(argument.slot), uint8_t(argument.bindPoints.ToBits())});
        m_signature.m_inputOffsets.push_back(uint32_t(m_inputSize));
        switch (argument.type) {
        case ArgumentType::DrawMesh: return AddDrawMesh(argument);
        case ArgumentType::IndexBuffer: return AddIndexBuffer(argument);
        case ArgumentType::Buffer: return AddBuffer(argument);
        case ArgumentType::InlineConstants: return AddInlineConstants(argument);
        case ArgumentType::PipelineState: return AddPipelineState();
        case ArgumentType::ArgumentBufferSnapshot: return AddSnapshot(argument);
        case ArgumentType::ArgumentBufferUpdate: return AddUpdate(argument);
        case ArgumentType::ArgumentBufferBinding: return AddBinding(argument);
        default: return true;
        }
    }

    bool AddDrawMesh(const Argument& argument) {
        if (!argument.HasConversion())
            return true;
        m_options.set(kEIDrawMeshPatching);
        // The order matters: CheckConversion establishes that the slot can be shifted by and that
        // the library is there, which ClaimSlot and LinkConversion rely on.
        return CheckConversion(argument) && ClaimSlot(argument.slot, JRLBindPoint::Object) && LinkConversion(argument);
    }

    // With a conversion function, the application's own structure takes the place of
    // IndexBufferArguments in the input, so its size counts towards the stride. The parameters
    // take a slot of the vertex stage, which DrawIndexed has.
    bool AddIndexBuffer(const Argument& argument) {
        if (!Require(Command() == ArgumentType::DrawIndexed, "Argument is only valid for DrawIndexed commands"))
            return false;
        if (argument.HasConversion()) {
            m_options.set(kEIHasIndexBufferPatching);
            if (!CheckConversion(argument) || !LinkConversion(argument) ||
                !ClaimSlot(argument.slot, JRLBindPoint::Vertex,
                           "User parameter slot can only appear once in the signature"))
                return false;
        }
        const uint32_t size =
            argument.HasConversion() ? argument.userArgumentsSizeInBytes : sizeof(IndexBufferArguments);
        m_inputSize += size;
        return AddOnce(kEIHasIndexBuffer) && RequireCommandBufferMode() && SetSize(size);
    }

    // Bind comes before ClaimSlot because it checks the slot's range. The buffer's address is read
    // from the command, so the slot counts both as bound and as used.
    bool AddBuffer(const Argument& argument) {
        m_options.set(kEIHasBuffer);
        m_inputSize += sizeof(ZRLGPUAddress);
        return Bind(argument, "Bind points must be Compute for Dispatch and DispatchThreads commands") &&
               ClaimSlot(argument.slot, argument.bindPoints) && RequireCommandBufferMode();
    }

    bool AddInlineConstants(const Argument& argument) {
        m_options.set(kEIHasInlineConstants);
        m_inputSize += uint64_t(argument.sizeIn32BitsWords) * kWordSize;
        return Bind(argument) && ClaimSlot(argument.slot, argument.bindPoints) && SetSize(argument.sizeIn32BitsWords);
    }

    bool AddPipelineState() {
        m_inputSize += PipelineStateSize(Command());
        return AddOnce(kEIHasPipelineState) && RequireCommandBufferMode();
    }

    // Reserves words in the converted command and claims a slot, but adds nothing to the input
    // size: the bytes that the application supplies are counted by the updates.
    bool AddSnapshot(const Argument& argument) {
        // Taken before m_outputWords grows, so snapshots lie back to back. If the output stands at
        // 5 words, a snapshot of 6 covers words 5 to 10 and the next starts at 11.
        const Snapshot snapshot{m_signature.m_outputWords, argument.sizeIn32BitsWords};
        if (!CheckSlot(argument) || !CheckSnapshotBindPoint(argument.bindPoints) ||
            !Require(m_snapshots.emplace(argument.identifier, snapshot).second, "Argument identifier must be unique") ||
            !RequireSize(argument) || !ClaimSlot(argument.slot, argument.bindPoints) ||
            !RequireDescribable(uint64_t(snapshot.wordOffset) + snapshot.wordCount))
            return false;
        m_options.set(kEIHasArgumentBufferSnapshot);
        m_signature.m_outputWords += snapshot.wordCount;
        // Keeps the largest count that a snapshot has asked for, up to kThreadgroupWidth. A
        // snapshot of 10 words asks for 3 threads; if a later one of 4 words asks for 1, the lower
        // bound holds the count at 3.
        m_signature.m_threadsPerCommand = std::clamp(DivideRoundingUp(snapshot.wordCount, kSnapshotWordsPerThread),
                                                     m_signature.m_threadsPerCommand, kThreadgroupWidth);
        Descriptor().wordOffset = snapshot.wordOffset;
        return SetSize(snapshot.wordCount);
    }

    // Overwrites part of an earlier snapshot with words from the command. For a snapshot at word 5
    // with 6 words, an update of 2 words at offset 4 fits and lands at word 9; at offset 5 it is
    // refused.
    bool AddUpdate(const Argument& argument) {
        const Snapshot* snapshot = RequireSize(argument) ? FindSnapshot(argument) : nullptr;
        if (!snapshot ||
            !Require(FitsWithin(argument.offsetIn32BitsWords, argument.sizeIn32BitsWords, snapshot->wordCount),
                     "Argument must lie within its snapshot"))
            return false;
        m_options.set(kEIHasArgumentBufferUpdate);
        // Cannot overflow, as the size is no larger than its snapshot, which has at most
        // UINT16_MAX words.
        m_inputSize += argument.sizeIn32BitsWords * kWordSize;
        Descriptor().wordOffset = snapshot->wordOffset + argument.offsetIn32BitsWords;
        return SetSize(argument.sizeIn32BitsWords);
    }

    // Marks the slot as bound without claiming it, so a binding can name the slot that its
    // snapshot has claimed. It reads no input and adds no output.
    bool AddBinding(const Argument& argument) {
        const Snapshot* snapshot = Bind(argument) ? FindSnapshot(argument) : nullptr;
        if (!snapshot)
            return false;
        m_options.set(kEIHasArgumentBufferBinding);
        Descriptor().wordOffset = snapshot->wordOffset;
        return true;
    }

    static constexpr std::string_view kMustBeCompute =
        "Bind point must be Compute for Dispatch and DispatchThreads commands";

    bool CheckSlot(const Argument& argument) {
        return Require(argument.slot < JRLMaxBufferBindingCount, "Slot must be less than JRLMaxBufferBindingCount");
    }

    bool CheckBindPoints(JRLBindPoints points, std::string_view mustBeCompute) {
        if (IsCompute())
            return Require(points == JRLBindPoint::Compute, mustBeCompute);
        return Require(m_signature.BindPoints().HasAll(points),
                       Command() == ArgumentType::DrawMesh
                           ? "Bind points can only be Object, Mesh and Fragment for DrawMesh commands"
                           : "Bind points can only be Vertex and Fragment for Draw and DrawIndexed commands");
    }

    // Stricter than CheckBindPoints: a snapshot belongs to exactly one stage. Vertex and Fragment
    // together pass there for a Draw but are refused here.
    bool CheckSnapshotBindPoint(JRLBindPoints point) {
        if (IsCompute())
            return Require(point == JRLBindPoint::Compute, kMustBeCompute);
        return Require(std::has_single_bit(point.ToBits()) && m_signature.BindPoints().Has(point),
                       Command() == ArgumentType::DrawMesh
                           ? "Bind point can only be either Object, Mesh or Fragment for DrawMesh commands"
                           : "Bind point can only be either Vertex or Fragment for Draw and DrawIndexed commands");
    }

    // Records the slots that change with each command, apart from the claims in m_usedSlots.
    // Callers that also claim the slot do so afterwards, relying on the range check made here.
    bool Bind(const Argument& argument, std::string_view mustBeCompute = kMustBeCompute) {
        if (!CheckSlot(argument) || !CheckBindPoints(argument.bindPoints, mustBeCompute))
            return false;
        for (BindPointIndex point : EachBit(argument.bindPoints))
            m_signature.m_boundSlots[point] |= 1u << argument.slot;
        return true;
    }

    // Needs a slot that has passed its range check, since it is used as a shift count. Claims are
    // kept per stage: slot 3 can be taken once in Vertex and once in Fragment, but a second claim
    // in either is refused.
    bool ClaimSlot(uint32_t slot, JRLBindPoints points,
                   std::string_view message = "Slot can only appear once in the signature") {
        for (BindPointIndex point : EachBit(points)) {
            uint32_t& used = m_signature.m_usedSlots[point];
            if (!Require(!(used & 1u << slot), message))
                return false;
            used |= 1u << slot;
        }
        return true;
    }

    bool CheckConversion(const Argument& argument) {
        return Require(bool(argument.userConversionFunction.library),
                       "User conversion function can't be null if a user conversion function type is specified") &&
               Require(argument.slot < JRLMaxBufferBindingCount,
                       "User parameter slot must be less than JRLMaxBufferBindingCount");
    }

    // Keeps a pointer into the caller's arguments, which need to last only until CreatePipeline.
    // There is at most one conversion to keep, because DrawMesh and an index buffer cannot share a
    // signature and the index buffer can appear once.
    bool LinkConversion(const Argument& argument) {
        if (argument.userConversionFunctionType != JRLExecuteIndirectFunctionType::Library)
            return true;
        m_conversion = &argument.userConversionFunction;
        const std::vector<std::string> names = m_conversion->library->functionNames();
        return Require(std::ranges::find(names, m_conversion->name) != names.end(),
                       "User conversion function library must contain " + m_conversion->name);
    }

    // The option doubles as the record that the argument has been seen, so it must not be set
    // before this call.
    bool AddOnce(jrl_library::ExecuteIndirectOptions option) {
        const bool isFirst = !m_options[option];
        m_options.set(option);
        return Require(isFirst, "Argument can only be specified once");
    }

    bool RequireCommandBufferMode() {
        return Require(m_signature.UsesIndirectCommandBuffer(),
                       "Argument requires IndirectCommandBuffer execution mode");
    }

    bool RequireSize(const Argument& argument) {
        return Require(argument.sizeIn32BitsWords != 0, "Argument must specify a non-zero snapshot size");
    }

    // The setup pass's descriptors have 16 bits for an offset or a size.
    bool RequireDescribable(uint64_t value) { return Require(value <= UINT16_MAX, "Argument is too large"); }

    // The unit depends on the argument: bytes for an index buffer, words for constants, snapshots
    // and updates. A size that does not fit is stored first, but the signature is then refused.
    bool SetSize(uint32_t size) {
        Descriptor().size = size;
        return RequireDescribable(size);
    }

    // Finds only snapshots that come earlier in the list, as the map is filled during the walk. On
    // null the error is already set, so callers must fail without reporting another.
    const Snapshot* FindSnapshot(const Argument& argument) {
        const Snapshot* snapshot = Find(m_snapshots, argument.identifier);
        if (!snapshot) {
            Refuse(ErrorCode::ArgumentBufferUpdate,
                   "Argument identifier must refer to a previous ArgumentBufferUpdate command");
        }
        return snapshot;
    }

    // Runs after the walk because the options, thread count and conversion are final only then. It
    // also checks the context's shared prepare pipeline, which is null if the platform refused to
    // make it.
    bool CreatePipeline() {
        ExecuteIndirectPipeline& pipeline = m_signature.m_pipeline;
        pipeline = m_signature.m_context.GetExecuteIndirectPipeline(
            IsCompute() ? JROICBPipelineType::Compute : JROICBPipelineType::Render, m_options,
            m_signature.m_threadsPerCommand, m_conversion);
        m_signature.m_context.Residency().Add(pipeline.functionTable.Get());
        const JRLContext& context = m_signature.m_context;
        const bool hasPipelines = IsCompute() ? pipeline.compute && context.PrepareComputePipeline()
                                              : pipeline.render && context.PrepareRenderPipeline();
        // A missing function table is a failure only when a conversion function was linked, since
        // otherwise none is expected.
        const bool built = hasPipelines && (pipeline.functionTable || !m_conversion);
        return built || Refuse(ErrorCode::SetupPipeline, "The setup pipeline could not be built");
    }

    JRLExecuteIndirectSignature& m_signature;
    Error* m_error;
    // Bytes of the application's command taken so far, without the command itself. The 64 bits
    // keep the sum from wrapping before it is compared with the stride.
    uint64_t m_inputSize = 0;
    ExecuteIndirectOptionSet m_options;
    HashMap<uint32_t, Snapshot> m_snapshots;
    const ZRL4LibraryFunctionDescriptor* m_conversion = nullptr;
};

// A refusal shows only in IsValid and the optional error, so callers must check one of them before
// using the signature. The context is held by reference and must outlive it.
JRLExecuteIndirectSignature::JRLExecuteIndirectSignature(JRLContext& context, uint32_t stride,
                                                         std::span<const JRLExecuteIndirectArgumentDesc> arguments,
                                                         JRLExecuteIndirectExecutionMode mode, Error* error)
    : m_context(context), m_mode(mode), m_stride(stride) {
    m_valid = Builder(*this, error).Build(arguments);
}

// Undoes the Add in CreatePipeline. This runs before m_pipeline is destroyed, so the table is
// still referenced when it leaves the residency set.
JRLExecuteIndirectSignature::~JRLExecuteIndirectSignature() {
    m_context.Residency().Remove(m_pipeline.functionTable.Get());
}

// The table follows the numeric order of the command types, so the two must change together. A
// signature refused before its command was set reports Draw, the entry at 0.
ZRLIndirectCommandType JRLExecuteIndirectSignature::CommandType() const {
    using enum ZRLIndirectCommandType;
    constexpr std::array kTypes{Draw, DrawIndexed, DrawMeshThreadgroups, ConcurrentDispatch, ConcurrentDispatchThreads};
    return kTypes[size_t(m_command)];
}

JRLBindPoints JRLExecuteIndirectSignature::BindPoints() const {
    using enum JRLBindPoint;
    if (EncoderType() == JRLEncoderType::Compute)
        return Compute;
    return m_command == ArgumentType::DrawMesh ? Object | Mesh | Fragment : Vertex | Fragment;
}

// Rounds up so that each converted command starts on an 8-byte boundary: 7 words are 28 bytes and
// give a stride of 32. It is 0 for an indirect command buffer without snapshots.
uint32_t JRLExecuteIndirectSignature::ConvertedStride() const {
    return AlignUp<uint32_t>(m_outputWords * kWordSize, sizeof(uint64_t));
}

} // namespace jrl
