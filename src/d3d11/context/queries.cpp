/*
 * Records queries and predication on the immediate context and answers requests for query results.
 * Begin and End stamp a query with the coming submission and its place in the list; GetData and
 * SetPredication compare that stamp with NextSubmissionID() to learn whether its commands are
 * still in the list being recorded. An open occlusion query is kept in m_occlusion and the
 * predicate in m_bindings, from which CarryQueries writes both again into a new list.
 */
#include "d3d11/context/immediate_context.h"

#include <cstring>

namespace {

// Timing is not measured. These are what every program gets, and the disjoint query says so: Direct3D holds the
// timestamps of a frame reliable only when it answers that they are not disjoint.
constexpr UINT64 kTimestamp = 30, kTimestampFrequency = 1000;
// Held in static storage, whose padding is zero, so that every byte that the program is given is defined.
constexpr D3D11_QUERY_DATA_TIMESTAMP_DISJOINT kTimestampDisjoint{kTimestampFrequency, TRUE};

// The size of T decides how many bytes the program receives, so callers name it where the value's
// own type differs: Store<BOOL> of a bool writes 4 bytes, not 1. Copying bytes also asks no
// alignment of the pointer.
template <class T>
void Store(void* data, const T& value) {
    std::memcpy(data, &value, sizeof value);
}

// The GPU may still be writing the count of a query that has not completed.
void WriteQueryData(D3D11Query& query, bool completed, void* data) {
    // The cast holds only for occlusion queries, so the count is fetched by a call inside their
    // two cases and not ahead of the switch.
    const auto count = [&query] { return static_cast<D3D11OcclusionQuery&>(query).GetData(); };
    switch (query.Type()) {
    // Unlike the counts, this is written before completion too, as FALSE.
    case D3D11_QUERY_EVENT: return Store<BOOL>(data, completed);
    case D3D11_QUERY_OCCLUSION: return completed ? Store<UINT64>(data, count()) : void();
    case D3D11_QUERY_OCCLUSION_PREDICATE: return completed ? Store<BOOL>(data, count() != 0) : void();
    case D3D11_QUERY_TIMESTAMP: return Store(data, kTimestamp);
    case D3D11_QUERY_TIMESTAMP_DISJOINT: return Store(data, kTimestampDisjoint);
    case D3D11_QUERY_PIPELINE_STATISTICS:
        VLM_UNSUPPORTED("ID3D11DeviceContext::GetData with D3D11_QUERY_PIPELINE_STATISTICS");
        return Store(data, D3D11_QUERY_DATA_PIPELINE_STATISTICS{});
    default: VLM_UNSUPPORTED("ID3D11DeviceContext::GetData with unsupported query type");
    }
}

void WriteOcclusionQuery(VLMCommandListZRL& list, VLMQueryHeap* heap, D3D12_QUERY_TYPE type, bool begin,
                         bool resume = false) {
    list.MarkHasQueries();
    list.Append<OcclusionQueryCommand>(heap, 0u, type, begin, resume);
}

} // namespace

D3D11Query* D3D11DeviceContext::StampQuery(ID3D11Asynchronous* pointer) {
    D3D11Query* const query = D3D11Query::FromInterface(pointer);
    if (!query)
        return nullptr;
    // Taken before the query records anything, so the offset lies ahead of its commands. End
    // replaces the stamp of Begin, so a finished query carries the place of its end.
    query->SetStamp({NextSubmissionID(), m_list->GetUsedCommandAllocationSize()});
    Retain(query);
    return query;
}

void D3D11DeviceContext::Begin(ID3D11Asynchronous* pointer) {
    const auto lock = Lock();
    if (D3D11Query* const query = StampQuery(pointer))
        query->Begin();
}

void D3D11DeviceContext::End(ID3D11Asynchronous* pointer) {
    const auto lock = Lock();
    if (D3D11Query* const query = StampQuery(pointer))
        query->End();
}

HRESULT D3D11DeviceContext::GetData(ID3D11Asynchronous* pointer, void* data, UINT size, UINT flags) {
    const auto lock = Lock();
    D3D11Query* const query = D3D11Query::FromInterface(pointer);
    // A size of zero only asks for the status and needs no buffer. Otherwise the buffer must hold
    // the whole result: if that is 8 bytes, a size of 4 fails and 16 passes.
    if (!query || (size != 0 && (!data || size < query->GetDataSize())))
        return E_INVALIDARG;
    // A query whose commands are still in the open list cannot complete, so a program that polls
    // would wait forever without this submission.
    if (flags != D3D11_ASYNC_GETDATA_DONOTFLUSH && query->GetStamp().submission == NextSubmissionID())
        ExecuteCommandList(false);

    // Read once, so that the data and the returned status agree even if the GPU finishes in
    // between.
    const bool completed = query->HasCompleted();
    if (size != 0)
        WriteQueryData(*query, completed, data);
    return completed ? S_OK : S_FALSE;
}

void D3D11DeviceContext::BeginOcclusionQuery(VLMQueryHeap* heap, D3D12_QUERY_TYPE type) {
    const auto lock = Lock();

    // A pass that is opened with the query's buffer need not be split where the query begins.
    for (uint64_t offset = m_lastTargetsRecord; offset != kNoOffset;) {
        auto& targets = m_list->CommandAt<OMSetRenderTargetsCommand>(offset);
        targets.queryHeap = heap;
        targets.queryIndex = 0;
        offset = targets.previousOffset;
    }
    m_occlusion.heap = heap;
    m_occlusion.type = type;
    WriteOcclusionQuery(*m_list, heap, type, true);
}

void D3D11DeviceContext::EndOcclusionQuery(VLMQueryHeap* heap, D3D12_QUERY_TYPE type) {
    const auto lock = Lock();
    // Once this is empty, CarryQueries no longer resumes the query in later lists.
    m_occlusion = {};
    WriteOcclusionQuery(*m_list, heap, type, false);
}

void D3D11DeviceContext::ResolveOcclusionQuery(VLMQueryHeap* heap, D3D12_QUERY_TYPE type) {
    const auto lock = Lock();
    m_list->Append<ResolveOcclusionQueryCommand>(heap, 0u, 1u, type);
}

void D3D11DeviceContext::SetPredication(ID3D11Predicate* predicate, BOOL value) {
    const auto lock = Lock();
    D3D11Query* const query = D3D11Query::FromInterface(predicate);
    // Another kind of query is ignored, and the predicate set earlier stays in force.
    if (query && !query->IsOcclusion())
        return;

    if (query) {
        // If the query ended in this same list, its count is still to be written by fragment work,
        // so the predicate's reads must wait for it, counted from the place where the query ended.
        if (const D3D11Query::Stamp ended = query->GetStamp(); ended.submission == NextSubmissionID()) {
            VLMBuffer* const counts = static_cast<D3D11OcclusionQuery*>(query)->GetBufferAndOffset().buffer;
            m_list->Append<TransitionBarrierCommand>(
                VLMResourceType::Buffer, Subresource{counts->GetCurrentEntry().Buffer(), 0},
                D3D11::WrittenBy(StageType::Fragment), D3D11::ReadBy(StageType::Vertex | StageType::Compute),
                ended.offset);
        }
        query->Resolve();
    }
    m_bindings.predicate = query;
    m_bindings.predicateValue = query ? value : FALSE;
    WritePredication();
}

void D3D11DeviceContext::WritePredication() {
    auto* const query = static_cast<D3D11OcclusionQuery*>(m_bindings.predicate.Get());
    if (!query) {
        m_list->SetPredication(nullptr, 0, PredicateOp::NotEqualZero);
        return;
    }
    const auto [buffer, offset] = query->GetBufferAndOffset();
    // Direct3D skips work when the result equals the given value, so the operation names the case
    // that skips: with FALSE, a count of 0 skips the draw and a count of 5 lets it through.
    m_list->SetPredication(buffer, offset,
                           m_bindings.predicateValue ? PredicateOp::NotEqualZero : PredicateOp::EqualZero);
    Retain(query);
}

void D3D11DeviceContext::CarryQueries() {
    WritePredication();
    // The heap is set only between BeginOcclusionQuery and EndOcclusionQuery. The last argument
    // marks this begin as the continuation of a query, not a new one.
    if (m_occlusion.heap) {
        WriteOcclusionQuery(*m_list, m_occlusion.heap.Get(), m_occlusion.type, true, true);
        Retain(m_occlusion.heap.Get());
    }
}
