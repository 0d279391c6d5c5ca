// Occlusion queries. Their results lie in slots of the device, which it gives to those most recently used.

#include "d3d12/lists/jrl_list.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "d3d12/query_heap.h"

namespace {

JROVisibilityQueryMode ModeOf(D3D12_QUERY_TYPE type) {
    return type == D3D12_QUERY_TYPE_OCCLUSION ? JROVisibilityQueryMode::Counting : JROVisibilityQueryMode::Boolean;
}

} // namespace

uint32_t D3D12GraphicsCommandListJRL::VisibilitySlot(ID3D12QueryHeap* heap, UINT index) {
    return Device().FetchVisibilitySlot(D3D12QueryHeapJRL::FromInterface(heap)->KeyOf(index));
}

void D3D12GraphicsCommandListJRL::BeginQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT index) {
    if (!IsOcclusionQuery(type))
        VLM_UNSUPPORTED("D3D12GraphicsCommandListJRL::BeginQuery");
    else if (heap)
        JRO().beginVisibilityQuery(VisibilitySlot(heap, index), ModeOf(type));
}

void D3D12GraphicsCommandListJRL::EndQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT index) {
    if (!IsOcclusionQuery(type))
        VLM_UNSUPPORTED("D3D12GraphicsCommandListJRL::EndQuery");
    else if (heap)
        JRO().endVisibilityQuery(VisibilitySlot(heap, index), ModeOf(type));
}

void D3D12GraphicsCommandListJRL::ResolveQueryData(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT first, UINT count,
                                                   ID3D12Resource* destination, UINT64 offset) {
    if (!IsOcclusionQuery(type)) {
        VLM_UNSUPPORTED("D3D12GraphicsCommandListJRL::ResolveQueryData");
        return;
    }
    ZRLBuffer* buffer = PlatformBufferOf(destination);
    if (!heap || !buffer || count == 0 || !FitsWithin(offset, count * sizeof(UINT64), buffer->length()))
        return;

    // One resolve for each run of consecutive slots.
    uint32_t runSlot = VisibilitySlot(heap, first), runLength = 1;
    for (UINT i = 1; i < count; ++i) {
        const uint32_t slot = VisibilitySlot(heap, first + i);
        if (slot != runSlot + runLength) {
            JRO().resolveVisibilityQueryResults(runSlot, runLength, buffer, offset);
            offset += runLength * sizeof(UINT64);
            runSlot = slot;
            runLength = 0;
        }
        ++runLength;
    }
    JRO().resolveVisibilityQueryResults(runSlot, runLength, buffer, offset);
}
