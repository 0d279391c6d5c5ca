#pragma once

// The backing instances of a resource: a ring of GPU objects of one shape, of which one is current. A discard moves
// on to one that the GPU has finished with, so that the CPU can write while earlier draws still read.
//
// Current and ForEachInstance may be called from any thread, since encoders use them. The rest is for the immediate
// context, under its lock. An instance stays where it is until the resource dies.

#include "core/resource.h"
#include "d3d11/subresources.h"
#include "encoding/stages.h"

#include <memory>

class D3D11Resource;

class D3D11ResourceStorage {
public:
    using Entry = VLMResource::Entry;

    // What the command list being recorded has done to the resource. Each side of the pipeline is ordered against
    // earlier accesses by barriers of its own, and so has its own account of them.
    class HazardTracker {
    public:
        enum class Class : uint8_t {
            VertexRead = 1 << 0,
            FragmentRead = 1 << 1,
            ComputeRead = 1 << 2,
            VertexWrite = 1 << 3,
            FragmentWrite = 1 << 4,
            ComputeWrite = 1 << 5,
            AttachmentWrite = 1 << 6,
        };
        static constexpr size_t kClassCount = 7, kSideCount = 3;

        struct Usage {
            D3D11SubresourceDesc desc;
            uint64_t position = kNoOffset; // in the list, of the last such access
        };

        static Class ClassOf(ResourceState);

        // The classes of access against which the side has had no barrier. They are of the submission Serial().
        // A side is StageType::Vertex, Fragment or Compute.
        Flags<Class> Pending(StageType side) const { return m_pending[IndexOf(side)]; }
        Usage UsageOf(StageType side, Class kind) const {
            return {m_ranges[IndexOf(side)][IndexOf(kind)], m_positions[IndexOf(kind)]};
        }
        uint64_t Serial() const { return m_serial; }

        // Counts the changes of what is pending and of the ranges, but not of positions alone: while it stands
        // still, an access that changed nothing here before changes nothing again.
        uint64_t Changes() const { return m_changes; }

        void ClearPending() {
            m_pending = {};
            ++m_changes;
        }
        // The side has been ordered against the earlier accesses of the class.
        void Acknowledge(StageType side, Class kind) {
            m_pending[IndexOf(side)].Clear(kind);
            ++m_changes;
        }

        // Returns the position. A later serial than the last forgets what was pending.
        uint64_t UpdateUsage(uint64_t serial, const D3D11SubresourceDesc&, ResourceState, uint64_t position);

        // An access of the class, by which UpdateUsage would change nothing but the position.
        void Repeat(Class kind, uint64_t position) { m_positions[IndexOf(kind)] = position; }

    private:
        std::array<Flags<Class>, kSideCount> m_pending;
        uint64_t m_serial = 0, m_changes = 0;
        // The sides keep ranges of their own, but every update gives all three the position.
        std::array<std::array<D3D11SubresourceDesc, kClassCount>, kSideCount> m_ranges;
        std::array<uint64_t, kClassCount> m_positions = [] {
            std::array<uint64_t, kClassCount> none;
            none.fill(kNoOffset);
            return none;
        }();
    };

    D3D11ResourceStorage(D3D11Resource& owner, const VLMResourceDesc&, bool dynamic);
    ~D3D11ResourceStorage();

    void SetInitialInstance(Entry);

    Entry& Current() const { return *m_current.load(std::memory_order_acquire); }
    size_t InstanceCount() const { return m_ring.size(); }
    void ForEachInstance(const VLMResource::ResourceVisitor&) const;

    // An instance is busy until the last submission that it was stamped with has completed.
    void Stamp(uint64_t submission) { Current().lastUse = submission; }
    uint64_t LastUse() const { return Current().lastUse; }

    // Makes a free instance current; it inherits the stamp, since whatever had the resource bound still has. Fails,
    // and changes nothing, when all are busy and the GPU refuses another.
    bool Discard(uint64_t completedSubmission);

    // The number of discards so far, by which a binding notices that it names an old instance.
    uint64_t Generation() const { return m_generation; }

    // Whether bindings must look out for that: the resource is dynamic, or a buffer.
    bool IsRenameable() const { return m_renameable; }

    // Null unless the GPU may write the resource.
    HazardTracker* Tracker() const { return m_tracker.get(); }

private:
    size_t After(size_t index) const { return index + 1 == m_ring.size() ? 0 : index + 1; }
    bool Grow();

    std::atomic<Entry*> m_current;
    uint64_t m_generation = 0;
    const std::unique_ptr<HazardTracker> m_tracker;
    const bool m_renameable;

    // The instances from the oldest round to the current may be busy. The lock is for changing the vector.
    mutable UnfairLock m_ringLock;
    std::vector<Entry*> m_ring;
    size_t m_currentIndex = 0, m_oldestIndex = 0;

    Entry m_firstInstance;
    std::vector<std::unique_ptr<Entry>> m_laterInstances;
    D3D11Resource& m_owner;
};
PK_FLAGS(D3D11ResourceStorage::HazardTracker::Class);
