#pragma once

// Running a recorded pass, with every access of it checked.

#include "reference/gpu/resources.h"

#include <list>

namespace reference::gpu {

class Execution;

struct Command {
    const char* call;
    Block<void(Execution&)> run;
};

struct Pass {
    const char* kind;
    std::string label;
    PassOrder order;
    std::vector<std::shared_ptr<const Allocation>> resident; // bound or declared; sorted once the pass has ended
    std::vector<Command> commands;
};

using ResidencySets = std::vector<Ref<ResidencySet>>;

// Queues take turns, a pass at a time. Holding this lock is what the GPU's files call holding the executor.
std::mutex& Executor();

class Execution {
public:
    static void Run(const Pass&, QueueOrder&, const ResidencySets&);

    // Runs commands of the pass again, as a loop on the GPU does.
    void RunCommands(std::span<const Command>);

    QueueOrder& Order() const { return m_order; }
    const char* Call() const { return m_call; }

    // For the commands of an indirect command buffer, which are as independent of each other as any.
    void BeginNextCommand() { m_order.BeginCommand(); }

    void Report(ReportKind, std::string_view what);
    bool IsResident(const Allocation&) const;

private:
    Execution(const Pass& pass, QueueOrder& order, const ResidencySets& sets)
        : m_pass(pass), m_order(order), m_sets(sets) {}

    const Pass& m_pass;
    QueueOrder& m_order;
    const ResidencySets& m_sets;
    const char* m_call = "";
    uint32_t m_reportedKinds = 0;
};

// An allocation that a command may use, and the bytes of it that it has used. Offsets are the allocation's.
class Footprint {
public:
    explicit Footprint(std::shared_ptr<Allocation> allocation)
        : m_allocation(std::move(allocation)), m_address(m_allocation->Address()) {}

    const Allocation& Storage() const { return *m_allocation; }
    ZRLGPUAddress Address() const { return m_address; }

    void Touch(Access access, uint64_t offset, uint64_t size) { m_ranges[size_t(access)].Add({offset, offset + size}); }
    void Touch(Access, const Box&);

    void Read(uint64_t offset, void* bytes, uint64_t size) {
        Touch(Access::Read, offset, size);
        m_allocation->Read(offset, bytes, size);
    }
    void Write(uint64_t offset, const void* bytes, uint64_t size) {
        Touch(Access::Write, offset, size);
        m_allocation->Write(offset, bytes, size);
    }

    std::span<const ByteRange> Touched(Access access) { return m_ranges[size_t(access)].Merged(); }

private:
    const std::shared_ptr<Allocation> m_allocation;
    const ZRLGPUAddress m_address;
    std::array<RangeSet, kAccessCount> m_ranges;
};

// The accesses of one stage of one command. They are checked for hazards when this ends.
// What cannot be opened has been reported, and answers null.
class Accesses {
public:
    Accesses(Execution& execution, Stage stage) : Accesses(execution, stage, execution.Order().CommandTick()) {}
    Accesses(Execution& execution, Stage stage, Tick tick) : m_execution(execution), m_stage(stage), m_tick(tick) {}
    ~Accesses();
    Accesses(const Accesses&) = delete;

    Footprint* Open(const std::shared_ptr<Allocation>&);
    Footprint* Open(const std::shared_ptr<Allocation>&, uint64_t offset, uint64_t size);
    Footprint* Open(const TextureView&);

    // The buffer that holds these bytes.
    Footprint* OpenAddress(ZRLGPUAddress address, uint64_t size) {
        for (Footprint* buffer : m_addressed) {
            if (Fits(address - buffer->Address(), size, buffer->Storage().size))
                return buffer;
        }
        return LookUpAddress(address, size);
    }

    // Zero where they cannot be read.
    void Read(ZRLGPUAddress, void* bytes, uint64_t size);

    template <class T>
    T Load(ZRLGPUAddress address) {
        T value;
        Read(address, &value, sizeof value);
        return value;
    }

private:
    Footprint* LookUpAddress(ZRLGPUAddress, uint64_t size);
    void CheckForHazards(Footprint&, Access);

    Execution& m_execution;
    const Stage m_stage;
    const Tick m_tick;
    std::list<Footprint> m_footprints;
    std::vector<Footprint*> m_addressed;
};

uint64_t BytesAfterAddress(ZRLGPUAddress);

} // namespace reference::gpu
