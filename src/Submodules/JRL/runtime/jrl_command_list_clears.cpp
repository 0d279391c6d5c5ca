// Texture clears wait until something needs them. A pass on the same subresource then takes the clear as its load
// action, which costs nothing; otherwise it gets an internal pass, as a resolve does.

#include "Submodules/JRL/runtime/jrl_command_list.h"

namespace jrl {

using namespace jrl_library;
using enum JRLEncoderType;

namespace {

// Whether two clears are of one level and plane, whatever their slices.
bool HaveSameKey(const SubresourceRange& a, const SubresourceRange& b) {
    // Comparing the first level is enough, because ClearTexture records one level and one plane
    // per pending clear.
    return a.root == b.root && a.firstLevel == b.firstLevel && a.planes == b.planes;
}

// The origin test comes first so that the offset cannot be negative. The inner region then fits if
// clipping leaves its size alone: with the outer at x 10 and 100 wide, an inner one at x 60 fits
// when 50 wide, but a width of 60 is clipped to 50 and fails.
bool Encloses(const ZRLRegion& outer, const ZRLRegion& inner) {
    if (inner.origin.x < outer.origin.x || inner.origin.y < outer.origin.y || inner.origin.z < outer.origin.z)
        return false;
    const ZRLOrigin offset{inner.origin.x - outer.origin.x, inner.origin.y - outer.origin.y,
                           inner.origin.z - outer.origin.z};
    return ClipSize(inner.size, offset, outer.size) == inner.size;
}

// Zero reads the same in every format.
bool IsZero(const JROTextureClearValue& value, JRLTexturePlanes plane) {
    if (plane == JRLTexturePlane::Color)
        return value.color == decltype(value.color){};
    return plane == JRLTexturePlane::Depth ? value.depth == 0 : value.stencil == 0;
}

// The overloads let FoldClears and Attach treat the three attachment types alike. This one reads
// the pixel format, so the attachment must have its texture before it is called.
void SetClearValue(JROColorAttachment& attachment, const JROTextureClearValue& value) {
    attachment.clearColor = ToClearColor(value, attachment.texture->pixelFormat());
}

void SetClearValue(JRODepthAttachment& attachment, const JROTextureClearValue& value) {
    attachment.clearDepth = value.depth;
}

void SetClearValue(JROStencilAttachment& attachment, const JROTextureClearValue& value) {
    attachment.clearStencil = value.stencil;
}

// Gives a pass one more attachment, for that plane.
void Attach(RenderAttachments& pass, JRLTexturePlanes plane, const JROAttachment& target,
            const JROTextureClearValue& value = {}) {
    // The slot is assigned before its clear value is set, since the colour conversion needs the
    // texture. Nothing here checks for a free slot: for batches CanJoinBatch has done so, and
    // other passes start out empty.
    if (plane == JRLTexturePlane::Color)
        SetClearValue(pass.colors[pass.colorCount++] = {target}, value);
    else if (plane == JRLTexturePlane::Depth)
        SetClearValue(pass.depth = {target}, value);
    else
        SetClearValue(pass.stencil = {target}, value);
}

// The planes of a combined format cannot be paired with those of another subresource.
bool CanPair(const JROAttachment& a, const JROAttachment& b) {
    const auto isCombined = [](const JROAttachment& attachment) {
        return InfoOf(attachment.texture->pixelFormat()).IsCombinedDepthStencil();
    };
    // An unused slot pairs with anything. Locations are compared in the root texture, so two views
    // of the same level and slice count as one subresource.
    return !a.texture || (!isCombined(a) && !isCombined(b)) ||
           TextureLocation{a.texture}.InRoot() == TextureLocation{b.texture}.InRoot();
}

bool CanJoinBatch(const RenderAttachments& batch, JRLTexturePlanes plane, const JROAttachment& target) {
    // Level 0 of a member is the level being cleared, as its texture is a view that starts there.
    // Sizes and layer counts must agree because the smallest member would limit the pass and leave
    // part of the others uncleared. An empty batch has no member to differ from.
    const bool differs = batch.Any([&](const JROAttachment& member, JRLTexturePlane) {
        return MipSizeOf(*member.texture, 0) != MipSizeOf(*target.texture, 0) ||
               member.texture->sampleCount() != target.texture->sampleCount() || member.layerCount != target.layerCount;
    });
    if (differs)
        return false;
    if (plane == JRLTexturePlane::Color)
        return batch.colorCount < kZRLMaxColorAttachments;
    if (plane == JRLTexturePlane::Depth)
        return !batch.depth.texture && CanPair(batch.stencil, target);
    return !batch.stencil.texture && CanPair(batch.depth, target);
}

ZRLPixelFormat FormatForReading(ZRLPixelFormat format, JRLTexturePlanes plane) {
    // Only the stencil plane of a combined format needs another view format; depth and colour are
    // read through the texture's own.
    if (plane != JRLTexturePlane::Stencil || !InfoOf(format).IsCombinedDepthStencil())
        return format;
    return format == ZRLPixelFormat::Depth24Unorm_Stencil8 ? ZRLPixelFormat::X24_Stencil8
                                                           : ZRLPixelFormat::X32_Stencil8;
}

} // namespace

// Splits the request into one pending clear for each level and plane, so that each can be folded,
// replaced or flushed by itself. Two levels of a combined depth and stencil texture, with both
// planes in the view, give four entries.
void JRLCommandList::ClearTexture(ZRLTexture* texture, const JROTextureClearValue& value, const JRLTextureView& view,
                                  ZRLRegion region) {
    const SubresourceRange range = SubresourceRange::Of(texture, view);
    // This has to be settled before the depth is set to 1 below, after which an all-zero size
    // could no longer be recognised as a request for the whole level.
    const bool whole = region.size == ZRLSize{};
    // Only a volume has depth. The view names the layers of an array.
    if (texture && texture->textureType() != ZRLTextureType::Type3D) {
        region.origin.z = 0;
        region.size.depth = 1;
    }
    // An empty slice range stops the loop before the root texture is dereferenced.
    for (uint32_t level = range.firstLevel; level < range.EndLevel() && range.sliceCount != 0; ++level) {
        const ZRLSize mipSize = MipSizeOf(*range.root, level);
        // The same region applies at every level and is clipped to each. A 64 by 64 region at the
        // origin of a 256 by 256 texture is partial at levels 0 and 1, but covers level 2 (64) and
        // level 3 (clipped to 32) entirely.
        const ZRLSize size = whole ? mipSize : ClipSize(region.size, region.origin, mipSize);
        if (IsEmpty(size))
            continue;
        // A region that fills the level is stored as no region at all, which lets a load action do
        // the clear instead of a draw.
        const auto part = size == mipSize ? std::nullopt : std::optional(ZRLRegion{region.origin, size});
        for (uint32_t plane : EachBit(range.planes)) {
            const SubresourceRange cleared{
                range.root, level, 1, range.firstSlice, range.sliceCount, JRLTexturePlanes::FromBits(1 << plane)};
            // The range counts levels and slices in the root, while the caller's texture is kept
            // beside it because its pixel format decides how the value is converted.
            AddPendingClear({texture, cleared, value, part, IsPredicated()});
        }
    }
    m_clearsAffected = true;
    // The predicate may have changed by the time anything else would flush the clear.
    if (IsPredicated() || !JRLContext::GetDebugOptions().deferClears)
        FlushClears();
}

void JRLCommandList::AddPendingClear(const PendingClear& clear) {
    // Earlier clears of the same level and plane are dropped only if the new one covers all of
    // them; if one survives, all stay and run in order. After a clear of slices 0 to 5, one of
    // slices 0 to 2 is added beside it, and another of 0 to 5 then replaces both. A predicated
    // clear may not take place, so it replaces nothing.
    const auto sharesKey = [&](const PendingClear& earlier) { return HaveSameKey(earlier.range, clear.range); };
    const auto survives = [&](const PendingClear& earlier) {
        const bool covered = earlier.range.firstSlice >= clear.range.firstSlice &&
                             earlier.range.EndSlice() <= clear.range.EndSlice() &&
                             (!clear.region || (earlier.region && Encloses(*clear.region, *earlier.region)));
        return sharesKey(earlier) && !covered;
    };
    if (!clear.predicated && std::ranges::none_of(m_pendingClears, survives))
        std::erase_if(m_pendingClears, sharesKey);
    m_pendingClears.push_back(clear);
}

bool JRLCommandList::HasPendingClear(const SubresourceRange& range) const {
    return std::ranges::any_of(m_pendingClears, [&](const PendingClear& clear) { return clear.range.Overlaps(range); });
}

bool JRLCommandList::SubresourceNeedsClearing(JRLEncoderType type, Accesses accesses) const {
    const auto isNeeded = [&](const PendingClear& clear) {
        // A copy declares its subresources, so clears of any others can go on waiting.
        if (type == Blit) {
            return std::ranges::any_of(
                accesses, [&](const SubresourceAccess& access) { return clear.range.Contains(access.subresource); });
        }
        // Shaders do not say what they read, so only what a barrier has made an attachment is known to be safe.
        bool reachable = false;
        // A single slice outside m_attachmentWrites is enough to make the whole clear needed.
        clear.range.ForEach([&](const JRLSubresource& slice) { reachable |= !m_attachmentWrites.contains(slice); });
        const auto isCleared = [&](const JROAttachment& attachment, JRLTexturePlane plane) {
            return clear.range.Overlaps(SubresourceRange::Of(attachment, plane));
        };
        // A clear that is still pending for a bound attachment has to run first, or the pass would
        // work on the old contents.
        return reachable || (type == Render && m_render.attachments.Any(isCleared));
    };
    return std::ranges::any_of(m_pendingClears, isNeeded);
}

// The one pending clear of an attachment's level and plane, if the pass can take it over.
JRLCommandList::PendingClear* JRLCommandList::FindFoldableClear(const JROAttachment& attachment, JRLTexturePlane plane,
                                                                const RenderAttachments& pass) {
    // Answers with a pointer into m_pendingClears, which is good only until that list changes. A
    // clear of a region can be returned too: FoldClears turns it down, and TakeClearForDraw draws
    // it.
    if (m_pendingClears.empty() || Clears(attachment) || !Is2DKind(attachment.texture->textureType()))
        return nullptr;
    const SubresourceRange target = SubresourceRange::Of(attachment, plane);
    const auto sharesKey = [&](const PendingClear& clear) { return HaveSameKey(clear.range, target); };
    // With two clears of the same key, a single load action or draw could not reproduce both in
    // their order.
    if (std::ranges::count_if(m_pendingClears, sharesKey) != 1)
        return nullptr;
    PendingClear& clear = *std::ranges::find_if(m_pendingClears, sharesKey);

    // A slice can be taken off either end of the range.
    const bool sameStart = target.firstSlice == clear.range.firstSlice;
    const bool sameEnd = target.EndSlice() == clear.range.EndSlice();
    // Of six pending slices 0 to 5, a pass on slice 0 leaves 1 to 5 and one on slice 5 leaves 0 to
    // 4. Slice 3 would split the range in two, so it is refused. A target of several slices must
    // match the range exactly.
    const bool slicesFit =
        (sameStart && sameEnd) || (!clear.region && target.sliceCount == 1 && (sameStart || sameEnd));
    // With equal formats the value converts to the same bits whether the pass or the clear writes
    // it.
    const bool valueFits =
        IsZero(clear.value, plane) || attachment.texture->pixelFormat() == clear.texture->pixelFormat();
    // A load action reaches no further than the pass does, which a smaller attachment may limit.
    const Extent2D area = pass.Extent();
    // If a 512 by 512 attachment shares the pass with a 256 by 256 one, the area is 256 by 256 and
    // the larger attachment cannot take over its clear.
    const bool passCoversIt = area.width == attachment.texture->width() &&
                              area.height == attachment.texture->height() && pass.LayerCount() == attachment.layerCount;
    bool readOnly = false;
    // A clear is a write, which a slice that a barrier has made read-only must not receive from
    // the pass.
    target.ForEach([&](const JRLSubresource& slice) { readOnly |= m_readOnlyDepthStencil.contains(slice); });
    return slicesFit && valueFits && passCoversIt && !readOnly ? &clear : nullptr;
}

// The slices must lie at one end of the range, as FindFoldableClear ensures. Taking them off the
// front moves the start, and off the back only shortens the count. The erase can invalidate the
// reference, so callers must read what they need from the clear beforehand.
void JRLCommandList::ConsumeClear(PendingClear& clear, const SubresourceRange& slices) {
    if (slices.firstSlice == clear.range.firstSlice)
        clear.range.firstSlice += slices.sliceCount;
    clear.range.sliceCount -= slices.sliceCount;
    std::erase_if(m_pendingClears, [](const PendingClear& pending) { return pending.range.sliceCount == 0; });
}

bool JRLCommandList::FoldClears(RenderAttachments& pass) {
    bool folded = false;
    pass.ForEach([&](auto& attachment, JRLTexturePlane plane) {
        PendingClear* clear = FindFoldableClear(attachment, plane, pass);
        // The predicate needs no test here, because ClearTexture flushes a predicated clear at
        // once and leaves none waiting.
        if (!clear || clear->region)
            return;
        attachment.loadAction = ZRLLoadAction::Clear;
        SetClearValue(attachment, clear->value);
        ConsumeClear(*clear, SubresourceRange::Of(attachment, plane));
        folded = true;
    });
    return folded;
}

// A pass with a single colour attachment can begin by drawing the clear of a rectangle.
std::optional<FullscreenDraw> JRLCommandList::TakeClearForDraw(const RenderAttachments& pass) {
    // The clear pipeline is chosen for one pixel format and the clear's own planes, so the pass
    // may hold no other attachment. The waiting clear was recorded without a predicate, and so
    // must not be drawn under one.
    const JROColorAttachment& color = pass.colors[0];
    if (pass.colorCount != 1 || !color.texture || pass.depth.texture || pass.stencil.texture || IsPredicated())
        return std::nullopt;
    PendingClear* clear = FindFoldableClear(color, JRLTexturePlane::Color, pass);
    if (!clear)
        return std::nullopt;
    // The draw is made first, since ConsumeClear may erase the entry that it reads.
    const std::optional<FullscreenDraw> draw = MakeClearDraw(*clear, color);
    ConsumeClear(*clear, SubresourceRange::Of(color, JRLTexturePlane::Color));
    return draw;
}

std::optional<FullscreenDraw> JRLCommandList::MakeClearDraw(const PendingClear& clear, const JROAttachment& target) {
    const ZRLTexture& texture = *target.texture;
    // The target is a view that starts at the cleared level, so its level 0 gives the full size.
    const ZRLRegion region = clear.region.value_or(ZRLRegion{{}, MipSizeOf(texture, 0)});
    const FullscreenDraw draw{
        .pipeline = m_context.GetClearPipeline(
            {texture.pixelFormat(), clear.range.planes, uint32_t(texture.sampleCount()), clear.predicated}),
        .depthStencilState = m_context.DepthStencilStateWriting(clear.range.planes),
        .arguments = m_allocator->Upload(
            ClearTextureArguments{clear.value.color, clear.value.depth, clear.value.stencil, m_predicate}),
        .rectangle = {region.origin.x, region.origin.y, region.size.width, region.size.height},
        .layerCount = std::max(target.layerCount, 1u)};
    return draw.pipeline && draw.arguments ? std::optional(draw) : std::nullopt;
}

void JRLCommandList::FlushClears(JRLEncoderType type, Accesses accesses) {
    // One needed clear flushes all of them, which keeps overlapping clears in order.
    if (SubresourceNeedsClearing(type, accesses))
        FlushClears();
}

void JRLCommandList::FlushClears() {
    if (m_pendingClears.empty())
        return;
    // Passes that were queued earlier lie before this index, and no clear is added to them.
    const size_t firstBatch = m_internalEncoders.size();
    // Batchable clears can go first because they overlap no other. The rest follow in the order
    // they were asked for, so the later of two overlapping clears wins. The list must stay whole
    // through both loops, as IsBatchable searches it for conflicts.
    for (const PendingClear& clear : m_pendingClears) {
        if (IsBatchable(clear))
            AddToClearBatch(clear, firstBatch);
    }
    for (const PendingClear& clear : m_pendingClears) {
        if (!IsBatchable(clear))
            AddClearPass(clear);
    }
    m_pendingClears.clear();
    m_clearsAffected = false;
    EmitInternalRenderEncoders();
}

// Batches run in no particular order, so they take only whole slices that no other clear touches.
bool JRLCommandList::IsBatchable(const PendingClear& clear) const {
    const ZRLTextureType type = clear.range.root->textureType();
    // A clear is told from the others by its address, so the argument must be an element of
    // m_pendingClears and not a copy.
    const auto conflicts = [&](const PendingClear& other) {
        return &other != &clear && other.range.Overlaps(clear.range);
    };
    return !clear.region && !clear.predicated && (Is2DKind(type) || IsCubeKind(type)) &&
           std::ranges::none_of(m_pendingClears, conflicts);
}

void JRLCommandList::AddToClearBatch(const PendingClear& clear, size_t firstBatch) {
    const JROAttachment target = ClearTarget(clear);
    if (!target.texture)
        return;
    // Takes the first batch with room. The depth and stencil clears of one subresource thus share
    // a pass, which needs no draw because load actions do all the work.
    const auto batch = std::find_if(
        m_internalEncoders.begin() + firstBatch, m_internalEncoders.end(),
        [&](const InternalRenderEncoder& pass) { return CanJoinBatch(pass.attachments, clear.range.planes, target); });
    InternalRenderEncoder& pass = batch != m_internalEncoders.end() ? *batch : m_internalEncoders.emplace_back();
    Attach(pass.attachments, clear.range.planes, target, clear.value);
}

void JRLCommandList::AddClearPass(const PendingClear& clear) {
    const JROAttachment target = ClearTarget(clear);
    InternalRenderEncoder pass;
    // A target that is cleared on load needs no draw, and the short circuit then leaves pass.draw
    // empty. For a region or a predicated clear the draw is made here, as part of the condition.
    if (!target.texture || (!Clears(target) && !(pass.draw = MakeClearDraw(clear, target))))
        return;
    Attach(pass.attachments, clear.range.planes, target, clear.value);
    m_internalEncoders.push_back(pass);
}

// An attachment for exactly the clear's slices. It is loaded when the clear has to be drawn.
JROAttachment JRLCommandList::ClearTarget(const PendingClear& clear) {
    // A cube is viewed as a 2D array so that its faces can be attached as slices. Existing
    // contents are loaded for a region, whose surroundings must survive, and for a predicated
    // clear, which may draw nothing.
    const SubresourceRange& range = clear.range;
    const ZRLTextureType type = clear.texture->textureType();
    JROAttachment target{
        .texture = CreateOrReuseInternalTextureView(clear.texture, clear.texture->pixelFormat(),
                                                    IsCubeKind(type) ? ZRLTextureType::Type2DArray : type,
                                                    {range.firstLevel, 1}, {range.firstSlice, range.sliceCount}),
        .layerCount = range.sliceCount,
        .loadAction = clear.region || clear.predicated ? ZRLLoadAction::Load : ZRLLoadAction::Clear};
    if (type == ZRLTextureType::Type3D) {
        // The depth planes of a volume serve as layers: a region at z 4 with depth 2 gives
        // depthPlane 4 and two layers.
        const ZRLRegion region = clear.region.value_or(ZRLRegion{{}, MipSizeOf(*range.root, range.firstLevel)});
        target.depthPlane = region.origin.z;
        target.layerCount = region.size.depth;
    }
    return target;
}

// The ranges are those of the root texture.
ZRLTexture* JRLCommandList::CreateOrReuseInternalTextureView(ZRLTexture* texture, ZRLPixelFormat format,
                                                             ZRLTextureType type, ZRLRange levels, ZRLRange slices) {
    // The texture itself is returned if it already has the wanted format, type and ranges.
    // Otherwise the view is made from the root, because that is what the ranges count in.
    const TextureLocation base = TextureLocation{texture}.InRoot();
    if (format == texture->pixelFormat() && type == texture->textureType() &&
        levels == ZRLRange{base.level, texture->mipmapLevelCount()} &&
        slices == ZRLRange{base.slice, texture->arrayLength()})
        return texture;
    const Ref<ZRLTexture> view = base.texture->newTextureViewWithPixelFormat(format, type, levels, slices);
    // The local reference ends with this function, so the allocator has to hold the view for the
    // bare pointer that is returned.
    m_allocator->ExtendResourceLifetime(view);
    return view.Get();
}

void JRLCommandList::Resolve(const TextureBox& destination, const TextureBox& source, const ZRLSize& requested,
                             JROResolveMode mode) {
    if (!HasSubresource(destination) || !HasSubresource(source))
        return;
    const ZRLSize sourceSize = MipSizeOf(*source.texture, source.level);
    const ZRLSize destinationSize = MipSizeOf(*destination.texture, destination.level);
    // A zero width or height asks for the source's full size, and the result is clipped to both
    // textures. With both 100 wide, source x 20 leaves 80 and destination x 50 then leaves 50.
    ZRLSize size{requested.width ? requested.width : sourceSize.width,
                 requested.height ? requested.height : sourceSize.height, 1};
    size = ClipSize(size, {source.origin.x, source.origin.y}, sourceSize);
    size = ClipSize(size, {destination.origin.x, destination.origin.y}, destinationSize);
    if (IsEmpty(size))
        return;

    const auto viewOf = [&](const TextureBox& box, ZRLPixelFormat format, ZRLTextureType type) {
        const TextureLocation inRoot = box.InRoot();
        return CreateOrReuseInternalTextureView(box.texture, format, type, {inRoot.level, 1}, {inRoot.slice, 1});
    };
    const ZRLPixelFormat from = FormatForReading(source.texture->pixelFormat(), source.planes);
    const ZRLPixelFormat to = destination.texture->pixelFormat();
    ZRLTexture* sourceView = viewOf(source, from, ZRLTextureType::Type2DMultisample);
    ZRLTexture* destinationView = viewOf(destination, to, ZRLTextureType::Type2D);
    // The offset leads from a destination pixel to its source pixel, and is signed because it can
    // be negative: source x 20 and destination x 50 give -30.
    const FullscreenDraw draw{
        .pipeline = m_context.GetResolvePipeline({from, to, source.planes, destination.planes, mode, IsPredicated()}),
        .depthStencilState = m_context.DepthStencilStateWriting(destination.planes),
        .arguments =
            m_allocator->Upload(ResolveArguments{int32_t(source.origin.x - destination.origin.x),
                                                 int32_t(source.origin.y - destination.origin.y), m_predicate}),
        .rectangle = {destination.origin.x, destination.origin.y, size.width, size.height},
        .layerCount = 1};
    if (!sourceView || !destinationView || !draw.pipeline || !draw.arguments)
        return;

    // Clears that were asked for earlier must land before the resolve reads or writes. Flushing
    // after the pass is queued would put them behind it.
    FlushClears();
    // Old contents can be discarded only if every pixel is sure to be written, which a predicate
    // may prevent. The pass is only queued here, until the internal encoders are next emitted.
    const bool overwritesAll = size == destinationSize && !IsPredicated();
    InternalRenderEncoder& pass =
        m_internalEncoders.emplace_back(InternalRenderEncoder{.draw = draw, .resolveSource = sourceView});
    Attach(pass.attachments, destination.planes,
           {destinationView, 0, 1, overwritesAll ? ZRLLoadAction::DontCare : ZRLLoadAction::Load});
}

void JRLCommandList::EmitInternalRenderEncodersSlow() {
    EndAllEncoders();
    ScratchSet everything(*this);
    // The set and the last encoders are captured before any pass is added, so they name only the
    // work that precedes them all.
    everything->Fill(EncoderCount());
    const StageEncoders earlier = m_lastEncoders;

    for (const InternalRenderEncoder& pass : m_internalEncoders) {
        const EncoderIndex index = AddRenderEncoder(pass.attachments, pass.attachments.SampleCount(1), {1, 1});
        m_encoders[index].explicitDeps = *everything;
        // The first pass's barrier holds for those after it. Their attachments order them among themselves.
        if (&pass == &m_internalEncoders.front())
            EmitFullBarrier(JRLStage::Render, earlier);
        if (pass.queryToReset) {
            m_queryResetRecord = &m_stores[Render].Append<ResetVisibilityQueriesCommand>();
            NoteQueryUse(*pass.queryToReset, true);
        }
        // A pass with a resolve source must have a draw as well. One with neither does its work
        // through load actions alone.
        if (pass.resolveSource)
            EmitResolveBody(*pass.draw, pass.resolveSource);
        else if (pass.draw)
            EmitClearBody(*pass.draw);
        EndEncoder(Render);
    }
    m_internalEncoders.clear();

    // The passes follow everything before them and precede everything after, which is all that any barrier asked for.
    DropPendingBarriers();
    // This must follow the drop, which would discard it. The last encoders now include the
    // internal passes, so later work of every stage waits for them.
    GlobalBarrierImpl(JRLStage::Render, JRLStage::All, m_lastEncoders);
}

// The draw puts its own arguments in this fragment buffer slot, so the tracked binding no longer
// holds and must be set again before the program's next use.
void JRLCommandList::EmitClearBody(const FullscreenDraw& draw) {
    m_stores[Render].Append<ClearTextureCommand>(draw);
    m_bindings.InvalidateBuffers(kFragmentBindPoint, 1u << kArgumentsIndex);
}

// The source texture takes a fragment slot as well, so that binding is invalidated along with the
// buffer.
void JRLCommandList::EmitResolveBody(const FullscreenDraw& draw, ZRLTexture* source) {
    m_stores[Render].Append<ResolveCommand>(draw, source);
    m_bindings.InvalidateBuffers(kFragmentBindPoint, 1u << kArgumentsIndex);
    m_bindings.InvalidateTexture(kFragmentBindPoint, kResolveSourceIndex);
}

} // namespace jrl
