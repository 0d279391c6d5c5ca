/*
 * Creates committed, placed and reserved Direct3D 12 buffers and keeps those that applications may
 * name findable by GPU address. Each constructor first adopts a backing entry and goes on only if
 * that worked, because the address tables are filled from the entry's GPU address. ListIn records
 * each table in which it reserves a range, and the destructor releases just those.
 */
#include "d3d12/buffer.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "core/conversions.h"
#include "core/heap.h"
#include "d3d12/device.h"
#include "d3d12/resource_description.h"
#include "d3d12/tile_layout.h"

using Table = VLMVirtualMemoryLookup::Type;

D3D12Buffer::D3D12Buffer(D3D12Device& device, const D3D12ResourceMemory& memory, const D3D12_RESOURCE_DESC& desc,
                         AddressLookup lookup, DeviceHold hold)
    : D3D12ResourceObject(device, hold, desc, memory, &device, VLMHeapType::Upload, D3D12ToVLMResourceDesc(desc)) {
    const ZRLResourceOptions options = VLMHeapTypeToZRLHeapResourceOptions(
        GetHeapType(), VLMHeapCPUCaching::Default, VLMDevice::GetDefaultHazardTrackingResourceOption(), false);
    // On failure the constructor stops here: nothing is cleared or listed, and the destructor then
    // finds no table to release.
    if (!Adopt(CreateBuffer(&device, desc.Width, options, static_cast<uint32_t>(GetResourceDesc().alignment), false)))
        return;

    // A block of the allocator may have had another owner.
    if (VLMDevice::UseInternalHeaps)
        std::memset(m_entry.contents, 0, desc.Width);
    Register();
    if (lookup == AddressLookup::Listed)
        ListIn(Table::Buffers);
}

D3D12Buffer::D3D12Buffer(D3D12Device& device, VLMHeap& heap, uint64_t offset, const D3D12_RESOURCE_DESC& desc,
                         const D3D12ResourceMemory& memory, DeviceHold hold)
    : D3D12ResourceObject(device, hold, desc, memory, &device, &heap, D3D12ToVLMResourceDesc(desc),
                          hold == DeviceHold::Internal) {
    // Adoption stands first in the condition so that an internal buffer gets its memory too; the
    // hold decides only about the listing.
    if (Adopt(Entry(heap.NewBufferWithSize(desc.Width, heap.GetResourceOptions(), offset))) &&
        hold == DeviceHold::Application)
        ListIn(Table::Buffers);
}

D3D12Buffer::D3D12Buffer(D3D12Device& device, const D3D12_RESOURCE_DESC& desc)
    : D3D12ResourceObject(device, DeviceHold::Application, desc, {}, &device, D3D12ToVLMResourceDesc(desc)) {
    // The size goes up to whole tiles: a width one byte over a tile reserves two.
    if (!Adopt(Entry(device.NewSparseBuffer(AlignUp(desc.Width, kTileSize)))))
        return;
    Register();
    ListIn(Table::Buffers);
    ListIn(Table::Heaps);
}

D3D12Buffer::~D3D12Buffer() {
    Unregister();
    // m_listedIn may name no table, one or both.
    for (const Table table : {Table::Buffers, Table::Heaps}) {
        if (m_listedIn.Has(table))
            VLMVirtualMemoryLookup::ReleaseEntry(this, m_entry.gpuAddress, table);
    }
}

void D3D12Buffer::ListIn(Table table) {
    VLMVirtualMemoryLookup::ReserveRange(this, m_entry.gpuAddress, Desc().Width, table);
    m_listedIn.Set(table);
}

HRESULT D3D12Buffer::GetProtectedResourceSession(REFIID, void**) {
    VLM_UNSUPPORTED("ID3D12Resource1(Buffer)::GetProtectedResourceSession");
    return E_NOTIMPL;
}
