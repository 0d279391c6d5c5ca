/*
 * Chooses the class behind a new command list: a bundle whenever the type is bundle, whichever
 * path the device is on, and otherwise the JRL or the ZRL list, by what the device has enabled.
 */
#include "d3d12/lists/graphics_command_list.h"

#include "d3d12/device.h"
#include "d3d12/lists/bundle.h"
#include "d3d12/lists/jrl_list.h"
#include "d3d12/lists/zrl_list.h"

AppRef<D3D12GraphicsCommandList> MakeD3D12GraphicsCommandList(D3D12Device& device, D3D12_COMMAND_LIST_TYPE type,
                                                              D3D12CommandAllocator* allocator, DeviceHold hold) {
    if (type == D3D12_COMMAND_LIST_TYPE_BUNDLE)
        return MakeAppRef<D3D12CommandBundle>(device, allocator);
    if (device.isJRLEnabled())
        return MakeAppRef<D3D12GraphicsCommandListJRL>(device, type, allocator, hold);
    return MakeAppRef<D3D12GraphicsCommandListZRL>(device, type, allocator, hold);
}
