/*
 * Gives the CPU an idle instance of a resource on each discard, and keeps account of what the GPU
 * has done to the current one. SetInitialInstance must come before the first Discard, since the
 * ring is empty until then. Discard first frees instances by their stamps and calls Grow only when
 * none is free; moving on also drops the pending hazards, which belonged to the instance left
 * behind.
 */
#include "d3d11/resource_storage.h"

#include "d3d11/resource.h"

#include <algorithm>

namespace {

using HazardClass = D3D11ResourceStorage::HazardTracker::Class;

constexpr Flags<VLMResourceFlag> kWritableByGPU =
    VLMResourceFlag::DepthStencil | VLMResourceFlag::RenderTarget | VLMResourceFlag::UnorderedAccess;
constexpr size_t kSmallestRing = 4;

} // namespace

// Shifts a vertex-side bit to the stage's place: a fragment write is VertexWrite, 8, shifted by 1,
// which gives FragmentWrite, 16. Only the first stage in the state is looked at, so there must be
// one.
HazardClass D3D11ResourceStorage::HazardTracker::ClassOf(ResourceState state) {
    if (state.accesses == ResourceAccess::RenderTarget)
        return HazardClass::AttachmentWrite;
    const HazardClass ofVertexSide = state.IsWrite() ? HazardClass::VertexWrite : HazardClass::VertexRead;
    return HazardClass(uint8_t(ofVertexSide) << IndexOf(*Each(state.stages)));
}

uint64_t D3D11ResourceStorage::HazardTracker::UpdateUsage(uint64_t serial, const D3D11SubresourceDesc& desc,
                                                          ResourceState state, uint64_t position) {
    if (std::exchange(m_serial, serial) < serial)
        ClearPending();

    const Class kind = ClassOf(state);
    bool changed = false;
    for (size_t side = 0; side < kSideCount; ++side) {
        D3D11SubresourceDesc& range = m_ranges[side][IndexOf(kind)];
        D3D11SubresourceDesc merged = desc;
        // A range counts only while its class is pending. Once the side has acknowledged it, the
        // next access starts afresh instead of widening a stale range.
        if (m_pending[side].Has(kind)) {
            merged = range;
            merged.Merge(desc);
        }
        changed |= !m_pending[side].Has(kind) || merged != range;
        range = merged;
        m_pending[side].Set(kind);
    }
    m_positions[IndexOf(kind)] = position;
    m_changes += changed;
    return position;
}

D3D11ResourceStorage::D3D11ResourceStorage(D3D11Resource& owner, const VLMResourceDesc& desc, bool dynamic)
    : m_current(&m_firstInstance),
      m_tracker(desc.flags.Has(kWritableByGPU) ? std::make_unique<HazardTracker>() : nullptr),
      m_renameable(dynamic || desc.dimension == VLMResourceDimension::Buffer),
      m_owner(owner) {}

D3D11ResourceStorage::~D3D11ResourceStorage() = default;

void D3D11ResourceStorage::SetInitialInstance(Entry entry) {
    m_firstInstance = std::move(entry);
    m_ring = {&m_firstInstance};
}

void D3D11ResourceStorage::ForEachInstance(const VLMResource::ResourceVisitor& visit) const {
    std::scoped_lock lock(m_ringLock);
    for (const Entry* instance : m_ring)
        visit(instance->resource.Get());
}

bool D3D11ResourceStorage::Discard(uint64_t completedSubmission) {
    // Stops at the first busy instance. With stamps 5, 6, 7, 8 from oldest to current and 6
    // completed, two are freed and the ring need not grow. The current one is not freed here, so a
    // ring of one has to grow.
    while (m_oldestIndex != m_currentIndex && m_ring[m_oldestIndex]->lastUse <= completedSubmission)
        m_oldestIndex = After(m_oldestIndex);
    if (After(m_currentIndex) == m_oldestIndex && !Grow())
        return false;

    m_currentIndex = After(m_currentIndex);
    // LastUse still reads the old instance here, so this must come before the store that publishes
    // the new one.
    m_ring[m_currentIndex]->lastUse = LastUse();
    m_current.store(m_ring[m_currentIndex], std::memory_order_release);
    ++m_generation;
    if (m_tracker)
        m_tracker->ClearPending();
    return true;
}

// By a quarter, or by as much of that as the GPU grants. The new instances come right after the current one.
bool D3D11ResourceStorage::Grow() {
    const size_t oldSize = m_ring.size(), wanted = std::max(oldSize + oldSize / 4, kSmallestRing);
    std::vector<Entry*> ring;
    ring.reserve(wanted);
    // The oldest goes first, which puts the current one last when the ring is full: with the
    // oldest at 2 and the current at 1, A B C D becomes C D A B, and new instances follow B.
    std::ranges::rotate_copy(m_ring, m_ring.begin() + m_oldestIndex, std::back_inserter(ring));

    const std::string label = ring.front()->resource->label();
    while (ring.size() < wanted) {
        Entry instance = m_owner.CreateResourceInstance();
        if (!instance)
            break;
        instance.resource->setLabel(label);
        ring.push_back(m_laterInstances.emplace_back(std::make_unique<Entry>(std::move(instance))).get());
    }

    m_oldestIndex = 0;
    m_currentIndex = oldSize - 1;
    std::scoped_lock lock(m_ringLock);
    m_ring.swap(ring);
    return m_ring.size() > oldSize;
}
