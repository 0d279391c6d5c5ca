/*
 * Turns the calls of the compute, blit and acceleration-structure encoders into commands of a
 * pass. The encoders are stacked from templates that each add a family of calls over a shared
 * PassRecorder, m_pass. Copies, fills and dispatches first check their arguments and offer an
 * event to the pass; if both succeed, they add a lambda, and the real work happens when that
 * lambda gets an Execution. Dispatches capture snapshots of pipeline and bindings, so a setter
 * affects just the calls after it. The functions at the end open a pass and hand out its encoder.
 */
#include "reference/gpu/acceleration_structures.h"
#include "reference/gpu/compute.h"
#include "reference/gpu/copies.h"
#include "reference/gpu/encoders.h"

namespace reference::gpu {
namespace {

// Adds copies and fills to the encoders of either generation, which is why the base is a
// parameter. In each call the guard comes before any m_pass.Name, so a refused call adds no
// command and names nothing to the pass.
template <class Base>
class CopyCommands : public Base {
public:
    using Base::Base;

    void copyFromBuffer(ZRLBuffer* source, uint64_t sourceOffset, ZRLBuffer* destination, uint64_t destinationOffset,
                        uint64_t size) override {
        // The places are worked out in the captures, while recording; only the copy itself waits
        // for execution.
        if (AcceptCopy("copyFromBuffer", source, destination))
            m_pass.Add([from = PlaceIn(source, sourceOffset), to = PlaceIn(destination, destinationOffset),
                        size](Execution& execution) { CopyBuffer(execution, from, to, size); });
    }

    void copyFromBuffer(ZRLBuffer* source, uint64_t sourceOffset, uint64_t bytesPerRow, uint64_t bytesPerImage,
                        ZRLSize size, ZRLTexture* destination, uint64_t slice, uint64_t level, ZRLOrigin origin,
                        ZRLBlitOption option) override {
        // The fields run: place in the buffer, row and image strides, place in the texture, size,
        // option, and the direction. The last is true here because the buffer is the source.
        if (AcceptCopy("copyFromBuffer", source, destination))
            Add({PlaceIn(source, sourceOffset),
                 {bytesPerRow, bytesPerImage},
                 {m_pass.Name(*destination), slice, level, origin},
                 size,
                 option,
                 true});
    }

    void copyFromTexture(ZRLTexture* source, uint64_t slice, uint64_t level, ZRLOrigin origin, ZRLSize size,
                         ZRLBuffer* destination, uint64_t destinationOffset, uint64_t bytesPerRow,
                         uint64_t bytesPerImage, ZRLBlitOption option) override {
        // The buffer still comes first although it is now the destination. The false at the end is
        // what turns the copy round, so the places must not be swapped as well.
        if (AcceptCopy("copyFromTexture", source, destination))
            Add({PlaceIn(destination, destinationOffset),
                 {bytesPerRow, bytesPerImage},
                 {m_pass.Name(*source), slice, level, origin},
                 size,
                 option,
                 false});
    }

    void copyFromTexture(ZRLTexture* source, uint64_t sourceSlice, uint64_t sourceLevel, ZRLOrigin sourceOrigin,
                         ZRLSize size, ZRLTexture* destination, uint64_t destinationSlice, uint64_t destinationLevel,
                         ZRLOrigin destinationOrigin) override {
        if (!AcceptCopy("copyFromTexture", source, destination))
            return;
        const TexturePlace from{m_pass.Name(*source), sourceSlice, sourceLevel, sourceOrigin};
        const TexturePlace to{m_pass.Name(*destination), destinationSlice, destinationLevel, destinationOrigin};
        m_pass.Add([=](Execution& execution) { CopyTextureRegion(execution, from, to, size); });
    }

    void copyFromTexture(ZRLTexture* source, ZRLTexture* destination) override {
        // The lambda keeps what Name returns and not the caller's raw pointers, because it runs
        // later than this call.
        if (AcceptCopy("copyFromTexture", source, destination))
            m_pass.Add([from = m_pass.Name(*source), to = m_pass.Name(*destination)](Execution& execution) {
                CopyWholeTexture(execution, *from, *to);
            });
    }

    void fillBuffer(ZRLBuffer* buffer, ZRLRange range, uint8_t value) override {
        // The start of the range goes into the place, so FillBuffer needs only the length: a range
        // of {64, 16} becomes offset 64 and 16 bytes.
        if (AcceptWork(GpuEvent::Fill, "fillBuffer", buffer))
            m_pass.Add([=, place = PlaceIn(buffer, range.location)](Execution& execution) {
                FillBuffer(execution, place, range.length, value);
            });
    }

    void fillTexture(ZRLTexture* texture, uint64_t level, uint64_t slice, const ZRLRegion& region,
                     ZRLClearColor color) override {
        if (!AcceptWork(GpuEvent::Fill, "fillTexture", texture))
            return;
        // This call gets the level before the slice, but TexturePlace wants the slice first. Both
        // are uint64_t, so a wrong order would compile unnoticed.
        const TexturePlace place{m_pass.Name(*texture), slice, level, region.origin};
        m_pass.Add([=](Execution& execution) { FillTexture(execution, place, region.size, color); });
    }

    void generateMipmapsForTexture(ZRLTexture* texture) override {
        if (AcceptWork(GpuEvent::GenerateMipmaps, "generateMipmapsForTexture", texture))
            m_pass.Add([view = m_pass.Name(*texture)](Execution& execution) { GenerateMipmaps(execution, *view); });
    }

    void resetCommandsInBuffer(ZRLIndirectCommandBuffer* buffer, ZRLRange range) override {
        // A reset is a copy without a source: null stands in for the source commands, and the
        // range's own location is the destination index. A range of {4, 4} therefore resets
        // commands 4 to 7 in place.
        if (AcceptWork(GpuEvent::Fill, "resetCommandsInBuffer", buffer))
            m_pass.Add([range, commands = m_pass.Name(*buffer)](Execution& execution) {
                CopyIndirectCommands(execution, kIndirectCommandStage, nullptr, range, *commands, range.location);
            });
    }

    void copyIndirectCommandBuffer(ZRLIndirectCommandBuffer* source, ZRLRange range,
                                   ZRLIndirectCommandBuffer* destination, uint64_t destinationIndex) override {
        if (AcceptCopy("copyIndirectCommandBuffer", source, destination))
            m_pass.Add([=, from = m_pass.Name(*source), to = m_pass.Name(*destination)](Execution& execution) {
                CopyIndirectCommands(execution, kIndirectCommandStage, from.get(), range, *to, destinationIndex);
            });
    }

protected:
    using Base::m_pass;

    bool AcceptWork(GpuEvent event, const char* call, const ZRLResource* destination) {
        // Require comes first, and && stops there when it fails, so the pass is not offered an
        // event for a destination that was turned down.
        return Require(call, {destination}) && m_pass.Accept({event, call, destination});
    }

private:
    // The newer generation resets and copies indirect commands with a kernel.
    static constexpr Stage kIndirectCommandStage =
        std::derived_from<Base, ZRL4ComputeCommandEncoder> ? Stage::Dispatch : Stage::Blit;

    bool AcceptCopy(const char* call, const ZRLResource* source, const ZRLResource* destination) {
        // The source is checked on its own, since the event carries the destination alone. A copy
        // with a bad source ends here and yields no event.
        return Require(call, {source}) && AcceptWork(GpuEvent::Copy, call, destination);
    }

    BufferPlace PlaceIn(ZRLBuffer* buffer, uint64_t offset) {
        // The address that Name returns is dropped: the call is made to name the buffer to the
        // pass, while the copy works on the storage and an offset into it. The next line
        // dereferences the buffer, so callers run their Accept check first.
        m_pass.Name(buffer, offset);
        return {static_cast<Buffer*>(buffer)->Storage(), offset};
    }

    void Add(const BufferTextureCopy& copy) {
        m_pass.Add([copy](Execution& execution) { CopyBetweenBufferAndTexture(execution, copy); });
    }
};

// Adds the pipeline, threadgroup memory and dispatches for both generations. The derived encoder
// supplies the bindings through CurrentBindings, because one generation binds slot by slot and the
// other through an argument table.
template <class Base>
class DispatchCommands : public Base {
public:
    using Base::Base;
    using Base::executeCommandsInBuffer;

    void setComputePipelineState(ZRLComputePipelineState* pipeline) override {
        // Edit drops the snapshot, so commands recorded already keep the state they captured, and
        // the next dispatch makes a new one.
        m_state.Edit().pipeline = static_cast<ComputePipeline*>(pipeline);
    }

    void setThreadgroupMemoryLength(uint64_t length, uint32_t index) override {
        // The index is checked before Edit, so a bad one changes nothing. Setting index 2 first
        // grows the list to three entries and leaves 0 and 1 with length 0.
        if (RequireIndex("setThreadgroupMemoryLength", index, kZRLMaxBufferBindings))
            SetGrowing(m_state.Edit().threadgroupLengths, index, length);
    }

    void dispatchThreads(ZRLSize threads, ZRLSize threadsPerThreadgroup) override {
        const Grid grid{Grid::Unit::Threads, ToUInt3(threads), ToUInt3(threadsPerThreadgroup)};
        // The grid is known already, so the lambda ignores its Execution; it is there to share
        // RecordDispatch with the indirect calls.
        RecordDispatch("dispatchThreads", threads, [grid](Execution&) { return grid; });
    }

    void dispatchThreadgroups(ZRLSize threadgroups, ZRLSize threadsPerThreadgroup) override {
        const Grid grid{Grid::Unit::Threadgroups, ToUInt3(threadgroups), ToUInt3(threadsPerThreadgroup)};
        RecordDispatch("dispatchThreadgroups", threadgroups, [grid](Execution&) { return grid; });
    }

    void executeCommandsInBuffer(ZRLIndirectCommandBuffer* buffer, ZRLRange range) override {
        RecordCommands(buffer, range);
    }

protected:
    using Base::m_pass;

    // State calls this while a command is being recorded, so the result must be a snapshot that
    // later setters do not change.
    virtual std::shared_ptr<const Bindings> CurrentBindings() = 0;

    void RecordDispatch(const char* call, ZRLSize size, auto gridOf) {
        // The state is captured now, but gridOf runs inside the command. An indirect grid is thus
        // read when the dispatch has its turn, and can hold what earlier commands wrote.
        if (Accept(GpuEvent::Dispatch, call, size))
            m_pass.Add(
                [state = State(), gridOf](Execution& execution) { Dispatch(execution, state, gridOf(execution)); });
    }

    void RecordIndirectThreadgroups(ZRLGPUAddress arguments, ZRLSize threadsPerThreadgroup) {
        // The number of threadgroups is unknown until execution, so the event gets an empty size.
        // The threadgroup size is the caller's and is fixed now.
        RecordDispatch("dispatchThreadgroupsWithIndirectBuffer", {}, [=](Execution& execution) {
            return Grid{Grid::Unit::Threadgroups, Accesses(execution, Stage::Dispatch).Load<UInt3>(arguments),
                        ToUInt3(threadsPerThreadgroup)};
        });
    }

    void RecordCommands(ZRLIndirectCommandBuffer* buffer, CommandRange range) {
        constexpr const char* kCall = "executeCommandsInBuffer";
        // The range arrives either as a ZRLRange or as an address, and Resolve settles it at
        // execution, so earlier commands can still write it. The state goes along because indirect
        // commands may inherit their pipeline or buffers from it.
        if (Require(kCall, {buffer}) && Accept(GpuEvent::ExecuteCommands, kCall, {}))
            m_pass.Add([state = State(), commands = m_pass.Name(*buffer), range](Execution& execution) {
                ExecuteDispatches(execution, state, *commands, Resolve(execution, Stage::Dispatch, range));
            });
    }

private:
    bool Accept(GpuEvent event, const char* call, ZRLSize size) {
        const ZRLComputePipelineState* pipeline = m_state->pipeline.Get();
        return m_pass.Accept({.event = event, .call = call, .object = pipeline, .labelled = pipeline, .size = size});
    }

    // A new copy of ComputeState is made only after an Edit, so a run of dispatches with no setter
    // in between shares one.
    DispatchState State() { return {m_state.Snapshot(), CurrentBindings()}; }

    Versioned<ComputeState> m_state;
};

// Needs nothing beyond the copies and fills. Its base is not a ZRL4ComputeCommandEncoder, so
// kIndirectCommandStage comes out as Blit.
class BlitEncoder final : public CopyCommands<SingleStageEncoder<ZRLBlitCommandEncoder, ZRLStage::Blit>> {
public:
    using CopyCommands::CopyCommands;
};

template <class Base>
class Declarations : public Base {
public:
    using Base::Base;

    // The usage flags are dropped: the pass learns that the resource is used, not how.
    void useResource(ZRLResource* resource, Flags<ZRLResourceUsage>) override { this->m_pass.Declare(resource); }
    void useHeap(ZRLHeap* heap) override { this->m_pass.Declare(heap); }
};

// The compute encoder of the older generation: it binds slot by slot and adds loops. Indirect
// arguments come as a buffer and an offset, which m_pass.Name turns into an address so that the
// shared calls can take them.
class ComputeEncoder final
    : public DispatchCommands<Declarations<SingleStageEncoder<ZRLComputeCommandEncoder, ZRLStage::Dispatch>>> {
public:
    using DispatchCommands::DispatchCommands;
    using DispatchCommands::executeCommandsInBuffer;

    void setBuffer(ZRLBuffer* buffer, uint64_t offset, uint32_t index) override {
        m_bindings.SetBuffer(m_pass, buffer, offset, index);
    }
    void setBufferOffset(uint64_t offset, uint32_t index) override { m_bindings.SetBufferOffset(offset, index); }
    void setBytes(const void* bytes, uint64_t length, uint32_t index) override {
        m_bindings.SetBytes(m_pass, bytes, length, index);
    }
    void setTexture(ZRLTexture* texture, uint32_t index) override { m_bindings.SetTexture(m_pass, texture, index); }

    void dispatchThreadgroupsWithIndirectBuffer(ZRLBuffer* buffer, uint64_t offset, ZRLSize threads) override {
        RecordIndirectThreadgroups(m_pass.Name(buffer, offset), threads);
    }
    void executeCommandsInBuffer(ZRLIndirectCommandBuffer* buffer, ZRLBuffer* range, uint64_t offset) override {
        RecordCommands(buffer, m_pass.Name(range, offset));
    }
    void memoryBarrierWithScope(Flags<ZRLBarrierScope> scope) override {
        // Both stages are Dispatch, so the barrier orders the dispatches of this pass among
        // themselves.
        m_pass.PassBarrier("memoryBarrierWithScope", ZRLStage::Dispatch, ZRLStage::Dispatch, scope);
    }

    void encodeStartDoWhile() override {
        if (m_loopStart)
            ReportMisuse("encodeStartDoWhile", "a loop is open already");
        // The body is marked by position: with three commands in the pass, 3 is stored, and
        // encodeEndDoWhile takes the fourth and those after it.
        m_loopStart = m_pass.CommandCount();
    }

    void encodeEndDoWhile(ZRLBuffer* buffer, uint64_t offset, ZRLLoopComparison comparison,
                          uint32_t reference) override {
        constexpr const char* kCall = "encodeEndDoWhile";
        if (!m_loopStart)
            return ReportMisuse(kCall, "no loop is open");
        // The body leaves the pass and the mark is cleared before the checks, so an end that is
        // refused drops the body and leaves no loop open. An accepted end puts the body back
        // inside a single command, which can then repeat it.
        std::vector body = m_pass.TakeCommands(*std::exchange(m_loopStart, std::nullopt));
        if (!Require(kCall, {buffer}) || !m_pass.AcceptUnlogged(kCall))
            return;
        m_pass.Add(
            [body = std::move(body), word = m_pass.Name(buffer, offset), comparison, reference](Execution& execution) {
                for (uint64_t round = 0;; ++round) {
                    // The test comes before the body, so at most 16777216 rounds run, which is 1
                    // shifted left by 24. After that the loop is reported and left.
                    if (round == kMaxLoopRounds)
                        return execution.Report(ReportKind::Misuse, "the loop does not end");
                    execution.RunCommands(body);
                    // The word is loaded again after each round, since the body may write it. As
                    // the body runs before the first load, it runs at least once.
                    const bool equal = Accesses(execution, Stage::Dispatch).Load<uint32_t>(word) == reference;
                    // The loop goes on while the comparison holds. With Equal and a reference of
                    // 1, a word of 1 gives true != true, so another round follows, and a word of 0
                    // ends the loop. With the other comparison the outcomes swap.
                    if (equal != (comparison == ZRLLoopComparison::Equal))
                        return;
                }
            });
    }

private:
    // A loop that runs this often is taken to be one that never ends.
    static constexpr uint64_t kMaxLoopRounds = uint64_t(1) << 24;

    std::shared_ptr<const Bindings> CurrentBindings() override { return m_bindings.Snapshot(); }

    // Empty while no loop is open; otherwise the number of commands that came before the loop.
    std::optional<size_t> m_loopStart;

    DirectBindings m_bindings;
};

// Serves both generations, as their calls take the same arguments. The flag passed to RecordCopy
// is all that tells a compacting copy from a plain one.
template <class Base>
class StructureCopies : public Base {
public:
    using Base::Base;

    void copyAccelerationStructure(ZRLAccelerationStructure* source, ZRLAccelerationStructure* destination) override {
        RecordCopy(this->m_pass, source, destination, false);
    }
    void copyAndCompactAccelerationStructure(ZRLAccelerationStructure* source,
                                             ZRLAccelerationStructure* destination) override {
        RecordCopy(this->m_pass, source, destination, true);
    }
};

// The older generation gives descriptors and scratch memory as buffers with offsets. This encoder
// turns them into the newer form first, so that one set of Record functions serves both
// generations.
class AccelerationStructureEncoder final
    : public StructureCopies<
          Declarations<SingleStageEncoder<ZRLAccelerationStructureCommandEncoder, ZRLStage::AccelerationStructure>>> {
public:
    using StructureCopies::StructureCopies;

    void buildAccelerationStructure(ZRLAccelerationStructure* structure,
                                    const ZRLAccelerationStructureDescriptor& descriptor, ZRLBuffer* scratch,
                                    uint64_t scratchOffset) override {
        RecordBuild(m_pass, structure, WithRanges(m_pass, descriptor), RangeOf(m_pass, {scratch, scratchOffset}));
    }
    // The refit options are left unnamed and do not reach RecordRefit, so they change nothing; the
    // newer encoder treats them alike.
    void refitAccelerationStructure(ZRLAccelerationStructure* source,
                                    const ZRLAccelerationStructureDescriptor& descriptor,
                                    ZRLAccelerationStructure* destination, ZRLBuffer* scratch, uint64_t scratchOffset,
                                    ZRLAccelerationStructureRefitOptions) override {
        RecordRefit(m_pass, source, WithRanges(m_pass, descriptor), destination,
                    RangeOf(m_pass, {scratch, scratchOffset}));
    }
    void writeCompactedAccelerationStructureSize(ZRLAccelerationStructure* structure, ZRLBuffer* buffer,
                                                 uint64_t offset, ZRLSizeDataType type) override {
        RecordCompactedSize(m_pass, structure, m_pass.Name(buffer, offset), type);
    }
};

// The newer generation dispatches, copies and builds structures in one pass, so this encoder
// stacks those templates together. Its base makes kIndirectCommandStage come out as Dispatch.
// Indirect arguments and scratch memory come as addresses and are passed on as they are.
class NewerComputeEncoder final
    : public DispatchCommands<CopyCommands<StructureCopies<NewerBarriers<Encoder<ZRL4ComputeCommandEncoder>>>>> {
public:
    using DispatchCommands::DispatchCommands;
    using DispatchCommands::executeCommandsInBuffer;

    // The table itself is held, not its contents. CurrentBindings asks for a snapshot at each
    // dispatch, so the table may be changed between dispatches without being set again.
    void setArgumentTable(ZRL4ArgumentTable* table) override { m_table = static_cast<ArgumentTable*>(table); }

    // Sizes tile memory, which no function of this GPU can reach.
    void setImageblockWidth(uint64_t, uint64_t) override {}

    void dispatchThreadgroupsWithIndirectBuffer(ZRLGPUAddress arguments, ZRLSize threads) override {
        RecordIndirectThreadgroups(arguments, threads);
    }
    void dispatchThreadsWithIndirectBuffer(ZRLGPUAddress arguments) override {
        // Both the grid and the threadgroup size come from memory. The unit is threads, so
        // RunKernel divides to find the threadgroups and cuts the last ones short.
        RecordDispatch("dispatchThreadsWithIndirectBuffer", {}, [arguments](Execution& execution) {
            const auto given =
                Accesses(execution, Stage::Dispatch).Load<ZRLDispatchThreadsIndirectArguments>(arguments);
            return Grid{Grid::Unit::Threads, std::to_array(given.threadsPerGrid),
                        std::to_array(given.threadsPerThreadgroup)};
        });
    }
    void executeCommandsInBuffer(ZRLIndirectCommandBuffer* buffer, ZRLGPUAddress range) override {
        RecordCommands(buffer, range);
    }

    void buildAccelerationStructure(ZRLAccelerationStructure* structure,
                                    const ZRL4AccelerationStructureDescriptor& descriptor,
                                    ZRL4BufferRange scratch) override {
        // RecordBuild takes its descriptor by value, so the caller's need not outlive this call.
        RecordBuild(m_pass, structure, descriptor, scratch);
    }
    void refitAccelerationStructure(ZRLAccelerationStructure* source,
                                    const ZRL4AccelerationStructureDescriptor& descriptor,
                                    ZRLAccelerationStructure* destination, ZRL4BufferRange scratch,
                                    ZRLAccelerationStructureRefitOptions) override {
        RecordRefit(m_pass, source, descriptor, destination, scratch);
    }
    void writeCompactedAccelerationStructureSize(ZRLAccelerationStructure* structure, ZRL4BufferRange range) override {
        // No type is given here, so the length of the range chooses it: 4 bytes get a UInt, 8 or
        // more a ULong. A ULong in a shorter range would run past its end.
        RecordCompactedSize(m_pass, structure, range.bufferAddress,
                            range.length < sizeof(uint64_t) ? ZRLSizeDataType::UInt : ZRLSizeDataType::ULong);
    }

private:
    std::shared_ptr<const Bindings> CurrentBindings() override { return ArgumentTable::SnapshotOf(m_table); }

    Ref<ArgumentTable> m_table;
};

} // namespace

Ref<ZRLComputeCommandEncoder> OpenComputePass(std::shared_ptr<Recording> recording, ZRLDispatchType type) {
    const Note note{.event = GpuEvent::ComputePass, .call = "computeCommandEncoder", .value = uint64_t(type)};
    // The last argument is true only for serial dispatch. Blit and acceleration-structure passes,
    // which have no dispatch type, pass true outright.
    return MakeRef<ComputeEncoder>(
        PassRecorder(std::move(recording), Generation::Older, note, "compute", type == ZRLDispatchType::Serial));
}

Ref<ZRLBlitCommandEncoder> OpenBlitPass(std::shared_ptr<Recording> recording) {
    const Note note{GpuEvent::BlitPass, "blitCommandEncoder"};
    return MakeRef<BlitEncoder>(PassRecorder(std::move(recording), Generation::Older, note, "blit", true));
}

Ref<ZRLAccelerationStructureCommandEncoder> OpenAccelerationStructurePass(std::shared_ptr<Recording> recording) {
    const Note note{GpuEvent::AccelerationStructurePass, "accelerationStructureCommandEncoder"};
    return MakeRef<AccelerationStructureEncoder>(
        PassRecorder(std::move(recording), Generation::Older, note, "acceleration-structure", true));
}

Ref<ZRL4ComputeCommandEncoder> OpenNewerComputePass(std::shared_ptr<Recording> recording) {
    // This pass has no type to choose: it is noted as Concurrent, and the serial argument is left
    // out below.
    const Note note{.event = GpuEvent::ComputePass,
                    .call = "computeCommandEncoder",
                    .value = uint64_t(ZRLDispatchType::Concurrent)};
    return MakeRef<NewerComputeEncoder>(PassRecorder(std::move(recording), Generation::Newer, note, "compute"));
}

} // namespace reference::gpu
