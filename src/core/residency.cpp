// How VLMDevice keeps memory resident: in a residency set where the OS has them, and otherwise in registries from
// which the encoders declare it to each pass. The residency and registry locks are never held together; the list of
// devices with sets is taken before a device's residency lock, and never inside it.

#include "core/device_state.h"
#include "core/heap.h"
#include "core/resource.h"

#include <algorithm>

namespace {

// The devices that have residency sets, for whoever reads what their GPU devices hold.
struct ResidencyList {
    UnfairLock lock;
    std::vector<VLMDevice*> devices;
};

ResidencyList& Residents() {
    static ResidencyList& list = *new ResidencyList;
    return list;
}

} // namespace

void VLMDevice::EnterResidencyList() {
    if (!m_residencySet)
        return;
    std::scoped_lock lock(Residents().lock);
    Residents().devices.push_back(this);
}

void VLMDevice::LeaveResidencyList() {
    if (!m_residencySet)
        return;
    std::scoped_lock lock(Residents().lock);
    std::erase(Residents().devices, this);
}

void VLMDevice::CommitReleasedMemory(const ZRLDevice& gpu) {
    std::scoped_lock lock(Residents().lock);
    for (VLMDevice* device : Residents().devices) {
        if (device->m_gpuDevice.Get() == &gpu)
            device->CommitResidencySetIfReleased();
    }
}

void VLMDevice::AddToResidencySet(ZRLAllocation* allocation) {
    if (!m_residencySet || !allocation)
        return;
    std::scoped_lock lock(m_residencyLock);
    m_residencySet->addAllocation(allocation);
}

void VLMDevice::RemoveFromResidencySet(ZRLAllocation* allocation) {
    if (!m_residencySet || !allocation)
        return;
    std::scoped_lock lock(m_residencyLock);
    m_residencySet->removeAllocation(allocation);
}

// A resource or heap that dies has no GPU work left that uses it, so its memory may go back before the next
// submission, which may never come. A program that streams lets go of many in a frame, and a commit of the set is
// dear on a GPU, so the removals wait for one commit: the submission's, or that of whoever first asks what the GPU
// device holds.
template <class Remove>
void VLMDevice::ReleaseFromResidencySet(Remove remove) {
    if (!m_residencySet)
        return;
    std::scoped_lock lock(m_residencyLock);
    remove(*m_residencySet);
    m_residencyReleasePending = true;
}

void VLMDevice::CommitResidencySet() {
    if (!m_residencySet)
        return;
    std::scoped_lock lock(m_residencyLock);
    m_residencySet->commit();
    m_residencyReleasePending = false;
}

void VLMDevice::CommitResidencySetIfReleased() {
    std::scoped_lock lock(m_residencyLock);
    if (std::exchange(m_residencyReleasePending, false))
        m_residencySet->commit();
}

void VLMDevice::AttachResidencySet(ZRLCommandQueue* queue, ZRL4CommandQueue* newerQueue) {
    if (!m_residencySet)
        return;
    if (queue)
        queue->addResidencySet(m_residencySet.Get());
    if (newerQueue)
        newerQueue->addResidencySet(m_residencySet.Get());
}

void VLMDevice::RegisterResource(const VLMResource* resource) {
    if (ResidencySetsEnabled)
        return resource->IterateResources([this](ZRLResource* object) { AddToResidencySet(object); });
    std::scoped_lock lock(m_registries->lock);
    m_registries->resources.Add(resource);
}

void VLMDevice::UnregisterResource(const VLMResource* resource) {
    if (ResidencySetsEnabled) {
        return ReleaseFromResidencySet([&](ZRLResidencySet& set) {
            resource->IterateResources([&](ZRLResource* object) { set.removeAllocation(object); });
        });
    }
    std::scoped_lock lock(m_registries->lock);
    m_registries->resources.Remove(resource);
}

void VLMDevice::RegisterHeap(const VLMHeap* heap) {
    if (ResidencySetsEnabled)
        return AddToResidencySet(heap->GetZirelHeap());
    std::scoped_lock lock(m_registries->lock);
    m_registries->heaps.Add(heap);
}

void VLMDevice::UnregisterHeap(const VLMHeap* heap) {
    if (ResidencySetsEnabled) {
        return ReleaseFromResidencySet([&](ZRLResidencySet& set) {
            if (ZRLHeap* gpuHeap = heap->GetZirelHeap())
                set.removeAllocation(gpuHeap);
        });
    }
    std::scoped_lock lock(m_registries->lock);
    m_registries->heaps.Remove(heap);
}

void VLMDevice::LockRegistriesForCommandEncoder(const VLMCommandEncoder* encoder) {
    std::scoped_lock lock(m_registries->lock);
    m_registries->resources.byEncoder[encoder].clear();
    m_registries->heaps.byEncoder[encoder].clear();
}

void VLMDevice::UnlockRegistriesForCommandEncoder(const VLMCommandEncoder* encoder) {
    std::scoped_lock lock(m_registries->lock);
    m_registries->resources.byEncoder.erase(encoder);
    m_registries->heaps.byEncoder.erase(encoder);
}

void VLMDevice::ListGlobalResourceRegistry(const ResourceVisitor& visit) const {
    std::scoped_lock lock(m_registries->lock);
    m_registries->resources.ListGlobal(visit);
}

void VLMDevice::ListGlobalHeapRegistry(const HeapVisitor& visit) const {
    std::scoped_lock lock(m_registries->lock);
    m_registries->heaps.ListGlobal(visit);
}

void VLMDevice::ListCommandEncoderResourceRegistry(const VLMCommandEncoder* encoder,
                                                   const ResourceVisitor& visit) const {
    std::scoped_lock lock(m_registries->lock);
    m_registries->resources.ListFor(encoder, visit);
}

void VLMDevice::ListCommandEncoderHeapRegistry(const VLMCommandEncoder* encoder, const HeapVisitor& visit) const {
    std::scoped_lock lock(m_registries->lock);
    m_registries->heaps.ListFor(encoder, visit);
}
