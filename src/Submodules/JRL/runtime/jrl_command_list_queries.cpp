// Visibility queries count into the context's buffer. The pass that first draws with one zeroes it at its start.

#include "Submodules/JRL/runtime/jrl_command_list.h"

namespace jrl {

using enum JRLEncoderType;

namespace {

// Results lie one after another, so query 5 is found at byte 40.
constexpr uint64_t kResultSize = sizeof(uint64_t);

// Names the same encoder for each stage, as the barriers below wait for one encoder whatever the
// stage.
StageEncoders Everywhere(EncoderIndex encoder) {
    StageEncoders encoders;
    encoders.fill(encoder);
    return encoders;
}

} // namespace

void JRLCommandList::BeginVisibilityQuery(uint32_t query, JROVisibilityQueryMode mode) {
    const VisibilityMode visibility{mode == JROVisibilityQueryMode::Boolean ? ZRLVisibilityResultMode::Boolean
                                                                            : ZRLVisibilityResultMode::Counting,
                                    query};
    // Beginning the query that is already current, in the same mode, changes nothing and so does
    // not reset its count.
    if (query >= JRLMaxVisibilityQueryCount || !m_context.VisibilityBuffer() || visibility == m_render.visibility)
        return;
    // Must run while m_render.visibility still names the previous query, which may have ended
    // without a draw. It also clears queryNeedsReset, so the flag for the new query is set last.
    ResetUndrawnQuery();
    OrderAfterEarlierUse(query);
    m_render.Set(m_render.visibility, visibility, RenderDirty::Visibility);
    m_render.queryNeedsReset = true;
}

void JRLCommandList::EndVisibilityQuery(uint32_t query) {
    if (query >= JRLMaxVisibilityQueryCount)
        return;
    ResetUndrawnQuery();
    m_render.Set(m_render.visibility, {}, RenderDirty::Visibility);
}

// The new count must wait for the last pass that wrote this query's result and for the last copy
// that read it, or the reset could overwrite a value still in use.
void JRLCommandList::OrderAfterEarlierUse(uint32_t query) {
    if (const EncoderIndex* render = Find(m_queryUsages.lastRender, query))
        GlobalBarrierImpl(JRLStage::Render, JRLStage::Render, Everywhere(*render));
    if (const EncoderIndex* resolve = m_queryUsages.lastResolve.Find(query))
        GlobalBarrierImpl(JRLStage::Blit, JRLStage::Render, Everywhere(*resolve));
}

// A query that ends without a draw must still read 0.
void JRLCommandList::ResetUndrawnQuery() {
    // The exchange makes a second call harmless: an end followed by a begin resets the query once.
    if (!std::exchange(m_render.queryNeedsReset, false))
        return;
    const uint32_t query = m_render.visibility.query;
    // A pass resets its queries at its start, ahead of everything recorded in it, so the open pass
    // can take only a query without earlier use in this list.
    if (IsOpen(Render) && !m_queryUsages.Contains(query))
        return NoteQueryUse(query, true);
    // The bound attachments may be in no state for a pass, so this one has none.
    m_internalEncoders.push_back({.queryToReset = query});
    EmitInternalRenderEncodersSlow();
}

void JRLCommandList::NoteQueryUse(uint32_t query, bool reset) {
    const EncoderIndex index = m_openEncoders[Render];
    // Has to be read before try_emplace adds the query.
    const bool isFirstUse = !m_queryUsages.Contains(query);
    auto entry = m_queryUsages.lastRender.try_emplace(query, kNoEncoder).first;
    // The exchange yields kNoEncoder only for a new entry. A query drawn in encoder 2 and then in
    // 5 is listed for encoder 2 alone, while lastRender moves on to 5.
    if (std::exchange(entry.value(), index) == kNoEncoder)
        m_encoders[index].visibilityQueries.push_back({query, 1});
    if (reset) {
        m_queriesToReset.push_back(query);
        m_queryResetRecord->followsEarlierUse |= !isFirstUse;
    }
}

// Closes the current reset record by uploading the queries gathered for it. If the upload fails
// the count becomes 0, so the command has nothing to reset.
void JRLCommandList::FinishQueryResets() {
    ResetVisibilityQueriesCommand* record = std::exchange(m_queryResetRecord, nullptr);
    if (m_queriesToReset.empty())
        return;
    record->queries = m_allocator->Upload(m_queriesToReset.data(), std::span(m_queriesToReset).size_bytes());
    record->count = record->queries ? m_queriesToReset.size() : 0;
    m_queriesToReset.clear();
}

void JRLCommandList::ResolveVisibilityQueryResults(uint32_t firstQuery, uint32_t count, ZRLBuffer* destination,
                                                   uint64_t offset) {
    if (!destination || !m_context.VisibilityBuffer())
        return;
    // Cuts the range to the queries that exist and the results that fit: a destination of 64 bytes
    // with offset 40 has room for 24 / 8 = 3. Saturation turns a start past either end into 0.
    count = std::min({uint64_t(count), SubtractSaturating(JRLMaxVisibilityQueryCount, firstQuery),
                      SubtractSaturating(destination->length(), offset) / kResultSize});
    if (count == 0)
        return;

    // The latest pass that drew with a query of the range is enough for one barrier. If none did
    // in this list, no barrier is needed.
    EncoderIndex lastRender = kNoEncoder;
    ForEachKeyInRange(m_queryUsages.lastRender, firstQuery, firstQuery + count,
                      [&](EncoderIndex render) { Raise(lastRender, render); });
    if (lastRender != kNoEncoder)
        GlobalBarrierImpl(JRLStage::Render, JRLStage::Blit, Everywhere(lastRender));

    // The results are copied out like any buffer copy, and so are ordered against the copies around them.
    OrderAfterOverlappingCopies(*destination, offset, count * kResultSize);
    const SubresourceAccess accesses[]{{{destination}, JRLAccess::Write}};
    AcquireBlitEncoder(accesses).Append<CopyBufferCommand>(destination, offset, m_context.VisibilityBuffer(),
                                                           firstQuery * kResultSize, count * kResultSize);
    // Read after the blit encoder is acquired, which may have opened a new one.
    // BeginVisibilityQuery finds this index through lastResolve and waits for the copy.
    const EncoderIndex index = m_openEncoders[Blit];
    m_queryUsages.lastResolve.Assign(firstQuery, firstQuery + count, index);
    m_encoders[index].visibilityQueries.push_back({firstQuery, count});
}

} // namespace jrl
