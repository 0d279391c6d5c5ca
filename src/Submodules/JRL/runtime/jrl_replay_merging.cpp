// Lets encoders share a platform encoder, which saves starting one and keeps attachments in tile memory.

#include "Submodules/JRL/runtime/jrl_replay_plan.h"

namespace jrl {
namespace {

constexpr uint8_t kUnmapped = 0xFF;

// What tile memory holds.
constexpr uint32_t kMaxBytesPerSample = 64, kTileBytes = 32768, kTilePixels = 256;

// StartPass takes these values from the head alone, so a pass that differs in one of them cannot
// share its platform encoder.
bool RastersAlike(const JRLBeginRenderRangeCommand& a, const JRLBeginRenderRangeCommand& b) {
    return a.tileSize == b.tileSize && a.sampleCount == b.sampleCount && a.renderArea == b.renderArea &&
           a.attachments.LayerCount() == b.attachments.LayerCount() &&
           std::ranges::equal(a.SamplePositions(), b.SamplePositions());
}

// A clear happens when a pass is loaded. The group's own clear is fine, but one in the joining
// pass would come too early and wipe nothing that the group draws later.
bool IsIdenticalRenderTarget(const RenderAttachments& group, const RenderAttachments& joining) {
    return group.HasSameTargets(joining) && !joining.HasClear();
}

bool CanBeMapped(const JRLBeginRenderRangeCommand& pass) {
    const auto isUnfit = [&](const JROAttachment& attachment, JRLTexturePlane plane) {
        const ZRLTexture& texture = *attachment.texture;
        const bool fillsPass = texture.width() == pass.renderArea.width && texture.height() == pass.renderArea.height &&
                               attachment.layerCount == pass.attachments.LayerCount();
        // Size, layer count and 3D type matter for colours only. A depth texture larger than the
        // render area still passes, while a colour texture of that size does not.
        return texture.storageMode() == ZRLStorageMode::Memoryless ||
               (plane == JRLTexturePlane::Color && (texture.textureType() == ZRLTextureType::Type3D || !fillsPass));
    };
    return pass.SamplePositions().empty() && pass.attachments.HasTexture() && !pass.attachments.Any(isUnfit);
}

// Only colours count, not depth or stencil. Four colours of 8 bytes at 4 samples take 32 * 4 * 256
// = 32768 bytes and just fit, and a fifth would need 40960. With one sample, the limit of 64 bytes
// per sample is reached first.
bool FitsTileMemory(const RenderAttachments& attachments, uint32_t sampleCount) {
    uint32_t bytes = 0;
    attachments.ForEach([&](const JROAttachment& attachment, JRLTexturePlane plane) {
        if (plane == JRLTexturePlane::Color)
            bytes += InfoOf(attachment.texture->pixelFormat()).bytes;
    });
    return bytes <= kMaxBytesPerSample && bytes * sampleCount * kTilePixels <= kTileBytes;
}

// The physical attachment that serves a colour: one that the group has, or a new one. Nothing if neither can.
std::optional<uint8_t> MapColor(RenderAttachments& group, const JROColorAttachment& color) {
    const SubresourceRange slices = SubresourceRange::Of(color, JRLTexturePlane::Color);
    for (uint8_t index = 0; index < group.colorCount; ++index) {
        const JROColorAttachment& member = group.colors[index];
        if (!color.texture && !member.texture)
            return index;
        const SubresourceRange memberSlices = SubresourceRange::Of(member, JRLTexturePlane::Color);
        if (!slices.Overlaps(memberSlices))
            continue;
        // Overlapping slices cannot be two attachments of one pass, so the colour either shares
        // the existing one or the merge fails. A clear also rules out sharing, because it would
        // have to happen in the middle of the pass.
        const bool same = slices.firstSlice == memberSlices.firstSlice && !Clears(color) &&
                          color.texture->pixelFormat() == member.texture->pixelFormat();
        return same ? std::optional(index) : std::nullopt;
    }
    if (group.colorCount == kZRLMaxColorAttachments)
        return std::nullopt;
    // An added colour keeps its load action, even a clear, since it overlaps nothing that the
    // group already has.
    group.colors[group.colorCount] = color;
    return group.colorCount++;
}

// Adds the joining pass's colours to the group's.
std::optional<ColorAttachmentMapping> ComputeColorAttachmentMapping(RenderAttachments& group,
                                                                    const JRLBeginRenderRangeCommand& pass) {
    const RenderAttachments& joining = pass.attachments;
    if (!IsSameTarget(group.depth, joining.depth) || Clears(joining.depth) ||
        !IsSameTarget(group.stencil, joining.stencil) || Clears(joining.stencil))
        return std::nullopt;
    // A failure further down may leave colours already added to the group, so the caller must pass
    // a copy and discard it if nothing is returned.
    ColorAttachmentMapping mapping;
    mapping.fill(kUnmapped);
    for (uint32_t logical = 0; logical < joining.colorCount; ++logical) {
        const std::optional<uint8_t> physical = MapColor(group, joining.colors[logical]);
        if (!physical)
            return std::nullopt;
        mapping[logical] = *physical;
    }
    return FitsTileMemory(group, pass.sampleCount) ? std::optional(mapping) : std::nullopt;
}

} // namespace

// Expects the head of a group. Another member would get just its own pass's attachments, as the
// merged ones are stored under the head.
const RenderAttachments& ReplayPlan::AttachmentsOf(const Encoder& head) const {
    const RenderAttachments* merged = Find(m_mergedAttachments, IndexOf(head));
    return merged ? *merged : head.Pass().attachments;
}

// The position of the head of the group that the encoder at a position belongs to.
SubmissionIndex ReplayPlan::GroupOf(SubmissionIndex position) const {
    // Positions count from 1 in m_scheduled, and 0 means no producer. If the encoder at position 5
    // has joined the group headed by position 2, the result for 5 is 2. MoveBefore changes only
    // the links, so positions stay valid after a move.
    return position == 0 ? 0 : m_encoders[m_encoders[m_scheduled[position - 1]].head].position;
}

SubmissionIndex ReplayPlan::AwaitedGroup(const Encoder& encoder, JRLEncoderType producers) const {
    SubmissionIndex latest = 0;
    for (StageIndex stage : EachStage(StagesOf(producers)))
        latest = std::max(latest, encoder.LatestWait(stage));
    return GroupOf(latest);
}

// Within a list, an encoder was ended for a reason. Between lists, only because the list did.
void ReplayPlan::MergeEncoders(JRLEncoderType type) {
    Encoder* tail = nullptr;
    for (const List& list : m_lists) {
        const JRLDynamicBitset& ofType = list.commands->EncodersOfType(type);
        // A list without this type leaves the tail alone, so encoders can still merge across it.
        if (ofType.Empty())
            continue;
        Encoder& first = m_encoders[list.base + ofType.FindFirstSet(0)];
        if (const Merge merge = tail ? ChooseMerge(*tail, first) : Merge::None; merge != Merge::None)
            Join(*tail, first, merge);
        // The last encoder becomes the tail whether or not the first one joined. If both are the
        // same encoder, its head already names the group, which can thus grow over several lists.
        tail = &m_encoders[list.base + ofType.FindLastSet()];
    }
}

void ReplayPlan::MergeColorAttachments() {
    Encoder* tail = nullptr;
    // Walks the fixed schedule rather than the links, which Join rearranges meanwhile. Neighbours
    // of one list are tried too, unlike in MergeEncoders.
    for (GlobalEncoderIndex index : m_scheduled) {
        Encoder& encoder = m_encoders[index];
        if (encoder.type != JRLEncoderType::Render)
            continue;
        if (tail)
            MergeRenderEncoder(*tail, encoder);
        tail = &encoder;
    }
}

void ReplayPlan::MergeRenderEncoder(Encoder& tail, Encoder& encoder) {
    Encoder& head = m_encoders[tail.head];
    // Nothing inside a pass can wait for the pass's own fragments.
    if (GroupOf(encoder.waits[kFragmentStage]) >= head.position || !RastersAlike(head.Pass(), encoder.Pass()))
        return;
    const Merge merge = ChooseMerge(tail, encoder);
    if (merge == Merge::None)
        return;
    // Must follow ChooseMerge, because MapColorAttachments already stores the enlarged
    // attachments. Done earlier, it could leave the head with colours of an encoder that never
    // joins.
    const bool attachmentsFit =
        m_mapsColorAttachments
            ? MapColorAttachments(head, encoder)
            : head.list != encoder.list && IsIdenticalRenderTarget(head.Pass().attachments, encoder.Pass().attachments);
    if (!attachmentsFit)
        return;
    head.supportsColorAttachmentMapping = encoder.supportsColorAttachmentMapping = m_mapsColorAttachments;
    Join(tail, encoder, merge);
}

bool ReplayPlan::MapColorAttachments(const Encoder& head, Encoder& encoder) {
    if (!CanBeMapped(head.Pass()) || !CanBeMapped(encoder.Pass()))
        return false;
    // Starts from the result of earlier merges, so a third pass is mapped onto the union of the
    // first two. Being a copy, it can be dropped on failure.
    RenderAttachments merged = AttachmentsOf(head);
    const std::optional<ColorAttachmentMapping> mapping = ComputeColorAttachmentMapping(merged, encoder.Pass());
    if (!mapping)
        return false;
    encoder.mapping = *mapping;
    m_mergedAttachments.insert_or_assign(IndexOf(head), merged);
    return true;
}

// Either the encoder moves up to the group, if it waits for nothing that the group does not, or the group moves down
// to the encoder, if nothing between them waits for the group.
ReplayPlan::Merge ReplayPlan::ChooseMerge(const Encoder& tail, const Encoder& encoder) const {
    const Encoder& head = m_encoders[tail.head];
    // Compares, for each other type, the latest group that either side awaits. If the head waits
    // for the group at 3, an encoder that waits for 3 can move up, but one that waits for 5
    // cannot.
    const auto waitsForMore = [&](JRLEncoderType type) {
        return type != encoder.type && AwaitedGroup(encoder, type) > AwaitedGroup(head, type);
    };
    if (std::ranges::none_of(kEncoderTypes, waitsForMore))
        return Merge::Direct;
    // An encoder in between that waits for this group would come before it once the group moved
    // down.
    for (const Encoder* between = Next(tail); between != &encoder; between = Next(*between)) {
        if (AwaitedGroup(*between, encoder.type) == head.position)
            return Merge::None;
    }
    return Merge::Hoisting;
}

void ReplayPlan::Join(Encoder& tail, Encoder& encoder, Merge merge) {
    Encoder& head = m_encoders[tail.head];
    // After A and B join, A still starts the platform encoder and B ends it. A further join passes
    // the ending on to the new tail.
    tail.endsEncoder = encoder.startsEncoder = false;
    // Makes Begin wait inside the platform encoder when the latest producer for the first stage is
    // now in the same group.
    encoder.barrierToPrevious = GroupOf(encoder.LatestWait(FirstStageOf(encoder.type))) == head.position;
    // Names the head itself, never another member, because GroupOf follows this link only once.
    encoder.head = tail.head;
    // Through the head, a later member learns of mesh pipelines in earlier ones, so that its
    // inline barrier covers their stages.
    head.usesMeshPipelines = encoder.usesMeshPipelines |= head.usesMeshPipelines;

    // Besides saving work, this keeps MoveBefore from getting a target that is the moved encoder
    // itself, or that becomes first once the run is taken out.
    if (tail.next == IndexOf(encoder))
        return;
    // With A as the group, X between and B joining, the order A X B becomes A B X when merged
    // directly and X A B when hoisting.
    if (merge == Merge::Direct)
        MoveBefore(encoder, encoder, m_encoders[tail.next]);
    else
        MoveBefore(head, tail, encoder);
}

// Moves a run of the order. The target is not the first of the order.
void ReplayPlan::MoveBefore(Encoder& first, Encoder& last, Encoder& target) {
    (first.previous == kNoEncoder ? m_first : m_encoders[first.previous].next) = last.next;
    // The gap is closed before first.previous is overwritten below. A run at the end of the order
    // has no successor to relink.
    if (last.next != kNoEncoder)
        m_encoders[last.next].previous = first.previous;

    first.previous = target.previous;
    m_encoders[target.previous].next = IndexOf(first);
    last.next = IndexOf(target);
    target.previous = IndexOf(last);
}

} // namespace jrl
