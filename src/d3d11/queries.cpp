/*
 * Implements the queries that the device creates and the immediate context drives. An event query
 * submits the recorded work and completes through a callback on a fence signal, while an occlusion
 * query counts into its own heap and completes when the submission in its stamp has finished.
 * Timestamp queries only report that they are unsupported. The older creation methods all lead to
 * CreateQuery1, which picks the class from the description.
 */
#include "d3d11/queries.h"

#include "boundary/log.h"
#include "core/buffer.h"
#include "core/query_heap.h"
#include "d3d11/context/immediate_context.h"
#include "d3d11/device.h"
#include "d3d11/fence.h"

#include <d3d12.h>

namespace {

// Records name the kinds of query as Direct3D 12 does.
D3D12_QUERY_TYPE RecordedType(const D3D11OcclusionQuery& query) {
    // Begin, End and Resolve all derive the type here from the constant description, so the three
    // agree for one query. A D3D11_QUERY_OCCLUSION_PREDICATE becomes the binary type.
    return query.Type() == D3D11_QUERY_OCCLUSION ? D3D12_QUERY_TYPE_OCCLUSION : D3D12_QUERY_TYPE_BINARY_OCCLUSION;
}

void ReportTimestampQuery() {
    VLM_UNSUPPORTED("D3D11 timestamp query");
}

} // namespace

// This is the size of what the program receives, not of what is stored: a predicate reports the
// size of a BOOL, although D3D11OcclusionQuery::GetData reads 64 bits.
UINT D3D11Query::GetDataSize() const {
    switch (Type()) {
    case D3D11_QUERY_EVENT:
    case D3D11_QUERY_OCCLUSION_PREDICATE: return sizeof(BOOL);
    case D3D11_QUERY_OCCLUSION:
    case D3D11_QUERY_TIMESTAMP: return sizeof(UINT64);
    case D3D11_QUERY_TIMESTAMP_DISJOINT: return sizeof(D3D11_QUERY_DATA_TIMESTAMP_DISJOINT);
    case D3D11_QUERY_PIPELINE_STATISTICS: return sizeof(D3D11_QUERY_DATA_PIPELINE_STATISTICS);
    default: VLM_UNSUPPORTED("ID3D11Asynchronous::GetDataSize - unsupported query type"); return 0;
    }
}

D3D11EventQuery::D3D11EventQuery(D3D11Device& device, const D3D11_QUERY_DESC1& desc)
    : D3D11Query(device, desc), m_fence(MakeInternalRef<D3D11Fence>(device, 0)) {
    // A fence that could not be constructed fails the query with the same result.
    m_constructionResult = m_fence->ConstructionResult();
}

D3D11EventQuery::~D3D11EventQuery() = default;

bool D3D11EventQuery::HasCompleted() {
    // Only the signal of the latest End counts. After two calls to End the signalled value is 2,
    // so a completed value of 1 still means pending. Before the first End both are 0 and the query
    // is complete.
    return m_completedValue.load(std::memory_order_acquire) == m_signalledValue;
}

void D3D11EventQuery::End() {
    D3D11DeviceContext& context = OwningDevice().ImmediateContext();
    // What was recorded so far has to be submitted ahead of the signal, or the query could
    // complete before that work is done.
    context.Flush();
    const uint64_t value = ++m_signalledValue;
    // The callback holds a reference, so the query outlives a program that releases it before the
    // signal arrives.
    context.VLMCommandQueue::Signal(
        m_fence.Get(), value, [query = InternalRef<D3D11EventQuery>(this), value](ZRLCommandBuffer*) {
            // The completed value only rises. If the callback for 1 runs after the one for 2, the
            // loop ends at once and 2 stays; a failed exchange reloads the value and tests it
            // again.
            uint64_t completed = query->m_completedValue.load(std::memory_order_relaxed);
            while (completed < value && !query->m_completedValue.compare_exchange_weak(completed, value)) {
            }
        });
}

D3D11OcclusionQuery::D3D11OcclusionQuery(D3D11Device& device, const D3D11_QUERY_DESC1& desc)
    : D3D11Query(device, desc), m_heap(MakeInternalRef<VLMQueryHeap>(&device, 1)) {
    m_constructionResult = m_heap->ConstructionResult();
}

D3D11OcclusionQuery::~D3D11OcclusionQuery() = default;

bool D3D11OcclusionQuery::HasCompleted() {
    // A stamp of submission 7 is pending while the context has completed 6, and done from 7 on.
    return GetStamp().submission <= OwningDevice().ImmediateContext().CompletedSubmissionID();
}

void D3D11OcclusionQuery::Begin() {
    OwningDevice().ImmediateContext().BeginOcclusionQuery(m_heap.Get(), RecordedType(*this));
}

void D3D11OcclusionQuery::End() {
    OwningDevice().ImmediateContext().EndOcclusionQuery(m_heap.Get(), RecordedType(*this));
}

void D3D11OcclusionQuery::Resolve() {
    OwningDevice().ImmediateContext().ResolveOcclusionQuery(m_heap.Get(), RecordedType(*this));
}

D3D11OcclusionQuery::BufferAndOffset D3D11OcclusionQuery::GetBufferAndOffset() const {
    uint64_t entry = 0, bytesLeft = 0;
    // The heap has a single query, hence index 0. The call fills in the entry's position within
    // the returned buffer, which is counted in entries and turned into bytes below.
    VLMResource* buffer = m_heap->GetResolveBufferForIndex(0, entry, bytesLeft);
    return {static_cast<VLMBuffer*>(buffer), entry * VLMQueryHeap::kEntrySize};
}

uint64_t D3D11OcclusionQuery::GetData() const {
    const auto [buffer, offset] = GetBufferAndOffset();
    // The byte offset becomes an index of 64-bit values: offset 16 reads element 2. The count is
    // final only once HasCompleted returns true.
    return static_cast<const uint64_t*>(buffer->GetCurrentEntry().contents)[offset / sizeof(uint64_t)];
}

bool D3D11TimestampQuery::HasCompleted() {
    ReportTimestampQuery();
    // Returning true keeps a program that polls for the result from waiting forever.
    return true;
}

void D3D11TimestampQuery::Begin() {
    ReportTimestampQuery();
}

void D3D11TimestampQuery::End() {
    ReportTimestampQuery();
}

HRESULT D3D11Device::CreateQuery1(const D3D11_QUERY_DESC1* desc, ID3D11Query1** query) {
    // This test comes first, so a call with neither a description nor a place for the query
    // returns S_FALSE, not E_INVALIDARG.
    if (!query)
        return S_FALSE;
    if (!desc)
        return E_INVALIDARG;

    switch (desc->Query) {
    case D3D11_QUERY_EVENT: return CreateChild<D3D11EventQuery>(query, *this, *desc);
    case D3D11_QUERY_OCCLUSION:
    case D3D11_QUERY_OCCLUSION_PREDICATE: return CreateChild<D3D11OcclusionQuery>(query, *this, *desc);
    case D3D11_QUERY_TIMESTAMP: return CreateChild<D3D11TimestampQuery>(query, *this, *desc);
    case D3D11_QUERY_TIMESTAMP_DISJOINT: return CreateChild<D3D11TimestampDisjointQuery>(query, *this, *desc);
    case D3D11_QUERY_PIPELINE_STATISTICS: return CreateChild<D3D11PipelineStatisticsQuery>(query, *this, *desc);
    default: VLM_UNSUPPORTED("ID3D11Device4::CreateQuery1 - unsupported D3D11_QUERY"); return E_NOTIMPL;
    }
}

// One pointer serves all three interfaces, whatever the type of the query.

HRESULT D3D11Device::CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** query) {
    const auto newest = desc ? Widen<D3D11_QUERY_DESC1>(*desc) : D3D11_QUERY_DESC1{};
    return CreateQuery1(desc ? &newest : nullptr, reinterpret_cast<ID3D11Query1**>(query));
}

HRESULT D3D11Device::CreatePredicate(const D3D11_QUERY_DESC* desc, ID3D11Predicate** predicate) {
    return CreateQuery(desc, reinterpret_cast<ID3D11Query**>(predicate));
}
