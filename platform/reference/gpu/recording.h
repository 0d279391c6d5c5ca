#pragma once

// What a command buffer of either generation holds until it is committed, and what all encoders share.

#include "reference/gpu/timeline.h"

namespace reference::gpu {

struct Recording {
    bool retains = false; // whatever its commands name directly
    bool passIsOpen = false;
    std::vector<Step> steps;
    std::vector<GpuLogEntry> log;
    std::vector<Ref<const PKObject>> retained;
    ResidencySets residencySets;
};

// The facts of a call that the log keeps.
struct Note {
    GpuEvent event;
    const char* call;
    const void* object = nullptr;
    const ZRLObject* labelled = nullptr;
    ZRLStages after, before;
    uint64_t value = 0;
    ZRLSize size;

    GpuLogEntry ToEntry() const;
};

void AddOnce(ResidencySets&, ZRLResidencySet*);
void ReportMisuse(std::string_view call, std::string_view what);

// False, after a report, when one of the objects is null or the index is out of range.
bool Require(const char* call, std::initializer_list<const void*> objects);
bool RequireIndex(const char* call, uint32_t index, uint32_t limit);

enum class Generation { Older, Newer };

class PassRecorder {
public:
    PassRecorder(std::shared_ptr<Recording>, Generation, const Note& opening, const char* kind, bool serial = false);

    // Logs a call and tells whether to Add its command: not in a pass that has ended, nor with execution off.
    bool Accept(const Note&);
    bool AcceptUnlogged(const char* call);
    void Add(Block<void(Execution&)> run) { m_pass.commands.push_back({m_call, std::move(run)}); }

    // The commands added from `first` on, which the pass then no longer holds.
    size_t CommandCount() const { return m_pass.commands.size(); }
    std::vector<Command> TakeCommands(size_t first);
    bool Executes() const { return m_executes; }

    // The entry of the call just accepted; null while the log is off.
    GpuLogEntry* Logged() { return m_logs && m_recording ? &m_recording->log.back() : nullptr; }

    // In the older generation, what a pass names directly is resident for it.
    void Name(const ZRLObject&, const std::shared_ptr<Allocation>&);
    ZRLGPUAddress Name(ZRLBuffer*, uint64_t offset);
    std::shared_ptr<const TextureView> Name(ZRLTexture&);
    std::shared_ptr<IndirectCommands> Name(ZRLIndirectCommandBuffer&);
    void Declare(const ZRLAllocation*);

    void PassBarrier(const char* call, ZRLStages after, ZRLStages before, Flags<ZRLBarrierScope>);
    void QueueBarrier(ZRLStages after, ZRLStages before);
    void ProducerBarrier(ZRLStages after, ZRLStages before);
    void UpdateFence(ZRLFence*, ZRLStages after);
    void WaitForFence(ZRLFence*, ZRLStages before);

    void End(std::string label, Command last = {});

private:
    std::shared_ptr<Recording> m_recording; // null once the pass has ended
    const Generation m_generation;
    const bool m_executes, m_logs;
    const size_t m_openingEntry;
    const char* m_call;
    Pass m_pass;
};

inline constexpr Flags<ZRLBarrierScope> kEveryScope = ZRLBarrierScope::Buffers | ZRLBarrierScope::Textures;

// Each encoder class is a stack of templates, one for each group of calls, with this at the bottom.
template <class Interface>
class Encoder : public Labelled<Interface> {
public:
    explicit Encoder(PassRecorder pass) : m_pass(std::move(pass)) {}

    void endEncoding() override { m_pass.End(this->label()); }

    // For the frameworks, whose commands have no method here.
    PassRecorder& Recorder() { return m_pass; }

protected:
    PassRecorder m_pass;
};

template <class Base>
class NewerBarriers : public Base {
public:
    using Base::Base;

    void barrierAfterEncoderStages(ZRLStages after, ZRLStages before, Flags<ZRL4VisibilityOption>) override {
        this->m_pass.PassBarrier("barrierAfterEncoderStages", after, before, kEveryScope);
    }
    void barrierAfterQueueStages(ZRLStages after, ZRLStages before, Flags<ZRL4VisibilityOption>) override {
        this->m_pass.QueueBarrier(after, before);
    }
    void barrierAfterStages(ZRLStages after, ZRLStages before, Flags<ZRL4VisibilityOption>) override {
        this->m_pass.ProducerBarrier(after, before);
    }
    void updateFence(ZRLFence* fence, ZRLStages after) override { this->m_pass.UpdateFence(fence, after); }
    void waitForFence(ZRLFence* fence, ZRLStages before) override { this->m_pass.WaitForFence(fence, before); }
};

template <class Interface, ZRLStage kStage>
class SingleStageEncoder : public Encoder<Interface> {
public:
    using Encoder<Interface>::Encoder;

    void updateFence(ZRLFence* fence) override { this->m_pass.UpdateFence(fence, kStage); }
    void waitForFence(ZRLFence* fence) override { this->m_pass.WaitForFence(fence, kStage); }
};

} // namespace reference::gpu
