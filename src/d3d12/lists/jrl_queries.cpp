// Occlusion queries. Their results lie in slots of the device, which it gives to those most recently used.

#include "d3d12/lists/jrl_list.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "d3d12/query_heap.h"

namespace {

JROVisibilityQueryMode ModeOf(D3D12_QUERY_TYPE type) {
    return type == D3D12_QUERY_TYPE_OCCLUSION ? JROVisibilityQueryMode::Counting : JROVisibilityQueryMode::Boolean;
}

// Null unless the heap holds those occlusion queries. A slot is the device's, and a query that the heap does not have
// would take one from a query that is in use.
const D3D12QueryHeapJRL* HeapWith(ID3D12QueryHeap* given, UINT first, UINT count) {
    const D3D12QueryHeapJRL* heap = D3D12QueryHeapJRL::FromInterface(given);
    return heap && FitsWithin(first, count, heap->OcclusionQueryCount()) ? heap : nullptr;
}

} // namespace

uint32_t D3D12GraphicsCommandListJRL::VisibilitySlot(const D3D12QueryHeapJRL& heap, UINT index) {
    return Device().FetchVisibilitySlot(heap.KeyOf(index));
}

void D3D12GraphicsCommandListJRL::BeginQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT index) {
    if (!IsOcclusionQuery(type))
        VLM_UNSUPPORTED("D3D12GraphicsCommandListJRL::BeginQuery");
    else if (const D3D12QueryHeapJRL* queries = HeapWith(heap, index, 1))
        JRO().beginVisibilityQuery(VisibilitySlot(*queries, index), ModeOf(type));
}

void D3D12GraphicsCommandListJRL::EndQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT index) {
    if (!IsOcclusionQuery(type))
        VLM_UNSUPPORTED("D3D12GraphicsCommandListJRL::EndQuery");
    else if (const D3D12QueryHeapJRL* queries = HeapWith(heap, index, 1))
        JRO().endVisibilityQuery(VisibilitySlot(*queries, index), ModeOf(type));
}

void D3D12GraphicsCommandListJRL::ResolveQueryData(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, UINT first, UINT count,
                                                   ID3D12Resource* destination, UINT64 offset) {
    if (!IsOcclusionQuery(type)) {
        VLM_UNSUPPORTED("D3D12GraphicsCommandListJRL::ResolveQueryData");
        return;
    }
    const D3D12QueryHeapJRL* queries = HeapWith(heap, first, count);
    ZRLBuffer* buffer = PlatformBufferOf(destination);
    if (!queries || !buffer || count == 0 || !FitsWithin(offset, count * sizeof(UINT64), buffer->length()))
        return;

    // One resolve for each run of consecutive slots.
    uint32_t runSlot = VisibilitySlot(*queries, first), runLength = 1;
    for (UINT i = 1; i < count; ++i) {
        const uint32_t slot = VisibilitySlot(*queries, first + i);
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
