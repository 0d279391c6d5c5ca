/*
 * Carries Direct3D 12 queue calls over to the core submission queue. Command lists are reduced to
 * their backing recordings and submitted in up to four parts, in the caller's order. Fences are
 * resolved to their own class before the base queue signals or waits on them. Tile mapping calls
 * are planned as texture operations for buffers and textures alike, then turned into buffer form
 * where needed and issued under the submit lock.
 */
#include "d3d12/command_queue.h"

#include "boundary/log.h"
#include "d3d12/device.h"
#include "d3d12/fence.h"
#include "d3d12/heap.h"
#include "d3d12/lists/graphics_command_list.h"
#include "d3d12/resource.h"
#include "d3d12/resource_description.h"
#include "d3d12/tile_mappings.h"
#include "encoding/d3d12_encoder.h"

#include <algorithm>
#include <memory_resource>

namespace {

// Submissions are encoded side by side, so a large one is split.
constexpr UINT kMinListsPerSubmission = 10, kMaxSubmissionsPerCall = 4;
// A submission of up to this many lists gathers its recordings without a heap allocation.
constexpr size_t kListsOnStack = 128;

constexpr UINT64 kTimestampFrequency = 60;

// Gives null for a resource that is not sparse, and the tile calls then do nothing.
D3D12Resource* AsReservedResource(ID3D12Resource* resourceInterface) {
    D3D12Resource* resource = As<D3D12Resource>(resourceInterface);
    return resource && resource->Core().IsSparse() ? resource : nullptr;
}

// A heap may be a block of a larger GPU heap.
ZRLRange TilesOf(const D3D12Heap* heap) {
    // Counted in tiles. A heap that begins three tiles into its GPU heap and spans two gives {3,
    // 2}; no heap gives an empty range.
    return heap ? ZRLRange{heap->GetBaseOffset() / kTileSize, heap->GetSize() / kTileSize} : ZRLRange{};
}

// A buffer's tiles are planned as one row of a texture.
ZRLRange RowOf(const ZRLRegion& region) {
    return {region.origin.x, region.size.width};
}

ZRL4UpdateSparseBufferMappingOperation ForBuffer(const ZRL4UpdateSparseTextureMappingOperation& update) {
    return {update.mode, RowOf(update.textureRegion), update.heapOffset};
}

// The destination needs no more than its x, since a buffer's tiles lie in a single row.
ZRL4CopySparseBufferMappingOperation ForBuffer(const ZRL4CopySparseTextureMappingOperation& copy) {
    return {RowOf(copy.sourceRegion), copy.destinationOrigin.x};
}

template <class Operation>
auto ForBuffer(const std::vector<Operation>& operations) {
    // The call to front() stands inside decltype and is never evaluated, so an empty list is fine
    // here.
    std::vector<decltype(ForBuffer(operations.front()))> result;
    for (const Operation& operation : operations)
        result.push_back(ForBuffer(operation));
    return result;
}

} // namespace

D3D12CommandQueue::D3D12CommandQueue(D3D12Device& device, const D3D12_COMMAND_QUEUE_DESC& desc, bool statistics,
                                     DeviceHold hold)
    : D3D12ChildObject(device, hold),
      VLMCommandQueue(&device, D3D12ToVLMCommandListType(desc.Type), hold == DeviceHold::Application, statistics),
      m_creationDesc(desc) {
    // Direct3D takes zero to mean the single node, so it is stored as node mask 1.
    m_creationDesc.NodeMask = std::max(desc.NodeMask, 1u);
}

void* D3D12CommandQueue::AsInterface(REFGUID id) {
    // The cast is needed because the result is a void pointer: this base may lie at another
    // address than the object itself, and the caller will use the pointer as a DXGIPresentSource.
    return IsOneOf<DXGIPresentSource>(id) ? static_cast<DXGIPresentSource*>(this) : D3D12ChildObject::AsInterface(id);
}

std::unique_ptr<VLMCommandEncoder> D3D12CommandQueue::CreateEncoderInstance() {
    return std::make_unique<D3D12CommandEncoder>(*this);
}

bool D3D12CommandQueue::PresentsRaytracing() const {
    return D3D12Device::DXREnabled;
}

void D3D12CommandQueue::ExecuteCommandLists(UINT count, ID3D12CommandList* const* lists) {
    if (count != 0 && !lists)
        return;
    // Up to 19 lists make one submission, 20 to 29 two, and 40 or more four. A count of zero still
    // makes one, which is empty.
    const UINT submissions = std::clamp(count / kMinListsPerSubmission, 1u, kMaxSubmissionsPerCall);
    for (UINT i = 0; i < submissions; ++i) {
        // The remainder is spread over the first parts, one list each: 25 lists become 13 and 12.
        const UINT size = count / submissions + (i < count % submissions);
        Submit({lists, size});
        lists += size;
    }
}

void D3D12CommandQueue::Submit(std::span<ID3D12CommandList* const> lists) {
    std::array<VLMCommandList*, kListsOnStack> storage;
    // When the stack storage is too small the resource turns to the default allocator, so a larger
    // submission still works.
    std::pmr::monotonic_buffer_resource memory(storage.data(), sizeof storage);
    std::pmr::vector<VLMCommandList*> recordings(&memory);
    // Reserving once matters, because a monotonic resource does not reuse the blocks that a
    // growing vector leaves behind.
    recordings.reserve(lists.size());
    for (ID3D12CommandList* listInterface : lists) {
        D3D12GraphicsCommandList* list = ::As<D3D12GraphicsCommandList>(listInterface);
        VLMCommandList* recording = list ? list->BackingList() : nullptr;
        // A list without a recording, or whose recording was refused memory, is left out. The
        // others still run, in their order.
        if (recording && !recording->MemoryWasRefused())
            recordings.push_back(recording);
    }
    VLMCommandQueue::ExecuteCommandLists(static_cast<uint32_t>(recordings.size()), recordings.data());
}

HRESULT D3D12CommandQueue::Signal(ID3D12Fence* fenceInterface, UINT64 value) {
    D3D12Fence* fence = ::As<D3D12Fence>(fenceInterface);
    if (!fence)
        return E_INVALIDARG;
    VLMCommandQueue::Signal(fence, value);
    return S_OK;
}

HRESULT D3D12CommandQueue::Wait(ID3D12Fence* fenceInterface, UINT64 value) {
    D3D12Fence* fence = ::As<D3D12Fence>(fenceInterface);
    if (!fence)
        return E_INVALIDARG;
    VLMCommandQueue::Wait(fence, value);
    return S_OK;
}

void D3D12CommandQueue::CountTileUpdate() const {
    if (CollectsStatistics())
        VLMDevice::m_stats.Add(VLMStat::TileUpdates);
}

void D3D12CommandQueue::UpdateTileMappings(ID3D12Resource* resourceInterface, UINT regionCount,
                                           const D3D12_TILED_RESOURCE_COORDINATE* regionStarts,
                                           const D3D12_TILE_REGION_SIZE* regionSizes, ID3D12Heap* heapInterface,
                                           UINT rangeCount, const D3D12_TILE_RANGE_FLAGS* rangeFlags,
                                           const UINT* heapOffsets, const UINT* tileCounts, D3D12_TILE_MAPPING_FLAGS) {
    if (!VLMDevice::PlacementSparseEnabled) {
        VLM_UNSUPPORTED("ID3D12CommandQueue::UpdateTileMappings");
        return;
    }
    D3D12Resource* resource = AsReservedResource(resourceInterface);
    if (!resource)
        return;

    // Counted before planning, so a call that turns out to change nothing counts as well.
    CountTileUpdate();
    const D3D12Heap* heap = ::As<D3D12Heap>(heapInterface);
    auto updates = PlanTileUpdates(TileLayout(*resource), {regionCount, regionStarts, regionSizes},
                                   {rangeCount, rangeFlags, heapOffsets, tileCounts}, TilesOf(heap));
    if (updates.empty())
        return;

    const VLMResource::Entry& entry = resource->Core().GetCurrentEntry();
    ZRLHeap* gpuHeap = heap ? heap->GetZirelHeap() : nullptr;
    // Planning is done by now, so the lock is not held for it. It keeps the mapping change from
    // interleaving with other work that takes the submit lock.
    std::scoped_lock lock(SubmitLock());
    if (IsBuffer(resource->Desc()))
        UpdateBufferMappings(entry.Buffer(), gpuHeap, ForBuffer(updates));
    else
        UpdateTextureMappings(entry.Texture(), gpuHeap, std::move(updates));
}

void D3D12CommandQueue::CopyTileMappings(ID3D12Resource* destinationInterface,
                                         const D3D12_TILED_RESOURCE_COORDINATE* destinationStart,
                                         ID3D12Resource* sourceInterface,
                                         const D3D12_TILED_RESOURCE_COORDINATE* sourceStart,
                                         const D3D12_TILE_REGION_SIZE* size, D3D12_TILE_MAPPING_FLAGS) {
    if (!VLMDevice::PlacementSparseEnabled) {
        VLM_UNSUPPORTED("ID3D12CommandQueue::CopyTileMappings");
        return;
    }
    D3D12Resource* destination = AsReservedResource(destinationInterface);
    D3D12Resource* source = AsReservedResource(sourceInterface);
    // The dimensions must match because the source alone decides below whether both entries are
    // used as buffers or as textures.
    if (!destination || !source || destination->Desc().Dimension != source->Desc().Dimension || !destinationStart ||
        !sourceStart || !size)
        return;

    CountTileUpdate();
    const bool buffers = IsBuffer(source->Desc());
    // For a buffer only the tile count is kept. The other fields become zero, which turns off the
    // box that a caller may have described.
    auto copies = PlanTileCopies(TileLayout(*destination), *destinationStart, TileLayout(*source), *sourceStart,
                                 buffers ? D3D12_TILE_REGION_SIZE{.NumTiles = size->NumTiles} : *size);
    if (copies.empty())
        return;

    const VLMResource::Entry& to = destination->Core().GetCurrentEntry();
    const VLMResource::Entry& from = source->Core().GetCurrentEntry();
    // As in UpdateTileMappings, the lock covers only the issuing of the copies.
    std::scoped_lock lock(SubmitLock());
    if (buffers)
        CopyBufferMappings(to.Buffer(), from.Buffer(), ForBuffer(copies));
    else
        CopyTextureMappings(to.Texture(), from.Texture(), std::move(copies));
}

HRESULT D3D12CommandQueue::GetTimestampFrequency(UINT64* frequency) {
    if (frequency)
        *frequency = kTimestampFrequency;
    return S_OK;
}

HRESULT D3D12CommandQueue::GetClockCalibration(UINT64* gpuTimestamp, UINT64* cpuTimestamp) {
    for (UINT64* timestamp : {gpuTimestamp, cpuTimestamp}) {
        if (timestamp)
            *timestamp = MonotonicTime().count();
    }
    return S_OK;
}

HRESULT D3D12Device::CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID id, void** queue) {
    // Tested first, so a null output gives E_FAIL whatever the description is.
    if (!queue)
        return E_FAIL;
    return desc ? CreateObject<D3D12CommandQueue>(id, queue, *this, *desc, EncoderStatsEnabled()) : Refuse(queue);
}
