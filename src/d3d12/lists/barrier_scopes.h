#pragma once

// What the sync and access of an enhanced barrier, and the states of a legacy one, come to on each path.

#include "Submodules/JRL/common/jrl_types.h"
#include "core/resource_desc.h"
#include "encoding/stages.h"

#include <d3d12.h>

#include <optional>

enum class SplitBarrierPart : uint8_t { None, Begin, End };

template <class Barrier>
constexpr SplitBarrierPart SplitPartOf(const Barrier& barrier) {
    return barrier.SyncBefore == D3D12_BARRIER_SYNC_SPLIT  ? SplitBarrierPart::End
           : barrier.SyncAfter == D3D12_BARRIER_SYNC_SPLIT ? SplitBarrierPart::Begin
                                                           : SplitBarrierPart::None;
}

// For the direct path. A buffer has no layout.
ResourceState resourceStateFromSyncAccessAndLayout(D3D12_BARRIER_SYNC, D3D12_BARRIER_ACCESS,
                                                   std::optional<D3D12_BARRIER_LAYOUT> = std::nullopt);

// Every use that a resource of the type can have, for where the barrier does not tell.
ResourceState AnyUseOf(VLMResourceType);

// For the JRL path. A global barrier has no resource type.
JRLBarrierScope JROScopeFromSyncAndAccess(std::optional<VLMResourceType>, D3D12_BARRIER_SYNC, D3D12_BARRIER_ACCESS);
JRLBarrierScope D3D12ResourceStateToJROBarrierScope(VLMResourceType, D3D12_RESOURCE_STATES);
