/*
 * Creates graphics command lists for a device, with an allocator in the older call and without one
 * in the newer. Both refuse video types as not implemented and hand the new list out under the
 * interface asked for.
 */
#include "d3d12/device.h"

#include "boundary/log.h"
#include "d3d12/command_allocator.h"
#include "d3d12/lists/graphics_command_list.h"

namespace {

// The other types are for video.
bool IsGraphicsListType(D3D12_COMMAND_LIST_TYPE type) {
    // Direct, bundle, compute and copy are the types 0 to 3, so a video decode list, type 4, fails
    // the comparison.
    return static_cast<UINT>(type) <= D3D12_COMMAND_LIST_TYPE_COPY;
}

} // namespace

HRESULT D3D12Device::CreateCommandList(UINT, D3D12_COMMAND_LIST_TYPE type, ID3D12CommandAllocator* allocatorInterface,
                                       ID3D12PipelineState* initialState, REFIID id, void** list) {
    D3D12CommandAllocator* allocator = D3D12CommandAllocator::FromInterface(allocatorInterface);
    // This only looks at the allocator's binding and does not claim it.
    if (!allocator || !allocator->Accepts(type))
        return Refuse(list);
    if (!list)
        return E_FAIL;
    if (!IsGraphicsListType(type)) {
        VLM_UNSUPPORTED("Command list type %u", static_cast<UINT>(type));
        return Refuse(list, E_NOTIMPL);
    }

    const auto created = MakeD3D12GraphicsCommandList(*this, type, allocator, DeviceHold::Application);
    // A null state is allowed. A given one is set before the caller can see the list.
    if (initialState)
        created->SetPipelineState(initialState);
    return HandOut(created, id, list);
}

HRESULT D3D12Device::CreateCommandList1(UINT, D3D12_COMMAND_LIST_TYPE type, D3D12_COMMAND_LIST_FLAGS, REFIID id,
                                        void** list) {
    if (!list)
        return E_FAIL;
    if (!IsGraphicsListType(type)) {
        VLM_UNSUPPORTED("ID3D12Device4::CreateCommandList1, unsupported D3D12_COMMAND_LIST_TYPE");
        return Refuse(list, E_NOTIMPL);
    }
    // Direct3D defines this call without an allocator; the application supplies one when it resets
    // the list.
    return HandOut(MakeD3D12GraphicsCommandList(*this, type, nullptr, DeviceHold::Application), id, list);
}
