#pragma once

// Where a feature of the JRL-backed Direct3D 12 list hands its work: the list's JRO command list, which records it at
// once and keeps the framework's effects in the feature's scaler. Called on the thread that records the list.

#include "Submodules/JRL/loader/jro_command_list.h"
#include "d3d12/lists/jrl_list.h"
#include "vendor/ngx/helpers.h"
#include "vendor/ngx/parameter.h"

namespace ngx {

// Records one operation of `scaler` through `record(JROCommandList&)`, which answers whether the layer took it. The
// recording names the scaler's effects and intermediates, so it holds the scaler until it has been replayed, or reset
// unplayed. A declined effect records nothing and fails the evaluation; the next one tries again.
template <class Scaler, class Record>
NVSDK_NGX_Result RecordOnJROList(D3D12GraphicsCommandListJRL& list, const Ref<Scaler>& scaler, Record&& record) {
    VLMCommandListJRL& backing = list.Backing();
    if (!record(backing.GetJROList()))
        return NVSDK_NGX_Result_Fail;
    if (VLMCommandAllocator* allocator = backing.Allocator())
        allocator->RetainObject(scaler);
    backing.RequireSerialEncoding();
    return NVSDK_NGX_Result_Success;
}

} // namespace ngx
