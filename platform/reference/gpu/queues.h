/*
 * Gives the command queues of both generations their shared behaviour: residency sets held by the
 * queue and ordered submission to a timeline. Commit wraps the recorded steps of a command buffer
 * in the steps that its generation needs and hands them over as one list. One mutex covers the
 * sets, the log and the submission, so commits are logged in the order in which they reach the
 * timeline.
 */
#pragma once

// The queues and command buffers of both generations.

#include "reference/gpu/recording.h"
#include "reference/gpu/switches.h"

#include <type_traits>

namespace reference::gpu {

Ref<ZRLCommandQueue> MakeCommandQueue(uint64_t maxCommandBufferCount);
Ref<ZRL4CommandQueue> MakeNewerCommandQueue();
Ref<ZRL4CommandAllocator> MakeCommandAllocator();
Ref<ZRL4CommandBuffer> MakeNewerCommandBuffer();

template <class Interface>
class QueueBase : public Labelled<Interface> {
public:
    void addResidencySet(ZRLResidencySet* set) override {
        std::scoped_lock lock(m_mutex);
        AddOnce(m_sets, set);
    }

    void removeResidencySet(ZRLResidencySet* set) override {
        std::scoped_lock lock(m_mutex);
        std::erase_if(m_sets, [&](const Ref<ResidencySet>& held) { return held.Get() == set; });
    }

    // Runs a command buffer between two steps of its generation.
    void Commit(const void* commandBuffer, Recording& recording, Step first, Step last) {
        // Held to the end, so that neither a change of the sets nor another commit can come
        // between logging and submitting.
        std::scoped_lock lock(m_mutex);
        ResidencySets sets = std::move(recording.residencySets);
        // The sets are copied when the commit happens. Adding or removing one later affects only
        // later commits.
        sets.insert(sets.end(), m_sets.begin(), m_sets.end());

        std::vector<Step> steps;
        // The four extra steps are the first, the two that set and clear the residency sets, and
        // the last.
        steps.reserve(recording.steps.size() + 4);
        steps.push_back(std::move(first));
        // The lambda is mutable because it gives its sets away when it runs, so the step can serve
        // only once.
        steps.push_back(
            {[sets = std::move(sets)](Timeline& timeline) mutable { timeline.UseResidencySets(std::move(sets)); }});
        // Leaves the recording without steps; its residency sets have been moved out as well.
        std::ranges::move(std::exchange(recording.steps, {}), std::back_inserter(steps));
        steps.push_back({[](Timeline& timeline) { timeline.UseResidencySets({}); }});
        steps.push_back(std::move(last));

        Log({GpuEvent::Commit, "commit", commandBuffer});
        AppendToLog(recording.log, static_cast<Interface*>(this), kOnZirel4);
        m_timeline->Submit(std::move(steps));
    }

protected:
    // For single steps outside a command buffer. The note, if there is one, is logged under the
    // same lock just before the step is submitted.
    void Submit(Step step, std::optional<Note> note = {}) {
        std::vector<Step> steps;
        steps.push_back(std::move(step));
        std::scoped_lock lock(m_mutex);
        if (note)
            Log(*note);
        m_timeline->Submit(std::move(steps));
    }

private:
    static constexpr bool kOnZirel4 = std::is_same_v<Interface, ZRL4CommandQueue>;

    void Log(const Note& note) {
        if (IsLogging())
            AppendToLog(std::array{note.ToEntry()}, static_cast<Interface*>(this), kOnZirel4);
    }

    const std::shared_ptr<Timeline> m_timeline = std::make_shared<Timeline>();
    std::mutex m_mutex;
    ResidencySets m_sets;
};

} // namespace reference::gpu
