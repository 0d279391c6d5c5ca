/*
 * Changes the page tables of sparse buffers and textures: entries are pointed at heap pages,
 * cleared, or copied from another table. PagesOf turns the tiles that an operation names into an
 * ordered list of pointers to entries, and Update or Copy then walks that list. Ranges are checked
 * before the first entry is written, so an operation that is reported changes nothing.
 */
#include "reference/gpu/sparse.h"

#include "reference/gpu/compute.h"
#include "reference/gpu/switches.h"

namespace reference::gpu {
namespace {

// The entries of a page table, in the order in which an operation names them. Nothing after a report.
using Pages = std::optional<std::vector<Memory::Page*>>;

std::nullopt_t ReportOutside(const Allocation& allocation) {
    ReportFault(ReportKind::OutOfBounds, "a sparse mapping names tiles outside the " + allocation.Describe());
    return std::nullopt;
}

// The range counts pages, not bytes, and an empty list is a valid result that differs from
// nothing.
Pages PagesOf(const Allocation& buffer, ZRLRange range) {
    const std::span<Memory::Page> table = buffer.memory->Pages();
    if (!Fits(range.location, range.length, table.size()))
        return ReportOutside(buffer);
    std::vector<Memory::Page*> pages;
    for (Memory::Page& page : table.subspan(range.location, range.length))
        pages.push_back(&page);
    return pages;
}

// The tail is a row of tiles at its first level. A program may count more tiles in it than it needs here: those
// have a null entry.
Pages PagesOf(const TextureView& view, uint64_t level, uint64_t slice, const ZRLRegion& region) {
    const Allocation& storage = *view.Storage();
    if (!storage.memory->IsSparse() || level >= view.descriptor.mipmapLevelCount || slice >= view.sliceCount)
        return ReportOutside(storage);
    const Image& image = *view.image;
    // Levels in the tail share its first level's surface. With a view that starts at level 2 and a
    // tail that starts at level 4, level 3 of the view is min(5, 4) = 4.
    const Surface& surface = image.SurfaceAt(0, std::min(view.firstLevel + level, image.FirstLevelInTail()));
    const UInt3 tiles =
        surface.IsTiled() ? surface.ExtentInTiles() : UInt3{uint32_t(image.TailSize() / kSparsePageSize), 1, 1};
    const auto& [origin, size] = region;
    if (!Fits(origin.x, size.width, surface.IsTiled() ? tiles[0] : kMaxTextureExtent) ||
        !Fits(origin.y, size.height, tiles[1]) || !Fits(origin.z, size.depth, tiles[2]))
        return ReportOutside(storage);

    // The table now starts at the slice, and tiles run along x, then y, then z. In 4 by 3 tiles,
    // the tile (1, 2, 0) is entry (0 * 3 + 2) * 4 + 1 = 9.
    const auto table = storage.memory->Pages().subspan(surface.SliceOffset(view.firstSlice + slice) / kSparsePageSize);
    std::vector<Memory::Page*> pages;
    ForEachIn(ToUInt3(size), [&](const UInt3& at) {
        const uint64_t x = origin.x + at[0], y = origin.y + at[1], z = origin.z + at[2];
        pages.push_back(x < tiles[0] ? &table[(z * tiles[1] + y) * tiles[0] + x] : nullptr);
    });
    return pages;
}

void Update(const Pages& pages, ZRLSparseMappingMode mode, const Allocation* heap, uint64_t heapPage) {
    const bool maps = mode == ZRLSparseMappingMode::Map;
    if (!pages)
        return;
    if (maps && (!heap || !Fits(heapPage, pages->size(), heap->size / kSparsePageSize)))
        return ReportFault(ReportKind::OutOfBounds, "a sparse mapping names tiles outside its heap");
    // Null entries use up a heap page too. From heap page 5, four entries of which the last two
    // are null map pages 5 and 6, yet the check above needs pages 5 to 8 to exist.
    for (Memory::Page* page : *pages) {
        if (page)
            *page = maps ? Memory::Page{heap->memory, heapPage * kSparsePageSize} : Memory::Page();
        ++heapPage;
    }
}

void Copy(const Pages& source, const Pages& destination) {
    if (!source || !destination)
        return;
    // Copied out first because both lists may point into one table. Moving entries 0 to 2 onto 1
    // to 3 in place would spread entry 0 over all of them.
    std::vector<Memory::Page> copied;
    for (const Memory::Page* page : *source)
        copied.push_back(page ? *page : Memory::Page());
    for (size_t i = 0; i < copied.size(); ++i) {
        if (Memory::Page* page = (*destination)[i])
            *page = std::move(copied[i]);
    }
}

} // namespace

void UpdateMapping(const Allocation& buffer, const Allocation* heap,
                   const ZRL4UpdateSparseBufferMappingOperation& update) {
    Update(PagesOf(buffer, update.bufferRange), update.mode, heap, update.heapOffset);
}

void UpdateMapping(const TextureView& view, const Allocation* heap,
                   const ZRL4UpdateSparseTextureMappingOperation& update) {
    Update(PagesOf(view, update.textureLevel, update.textureSlice, update.textureRegion), update.mode, heap,
           update.heapOffset);
}

void CopyMapping(const Allocation& source, const Allocation& destination,
                 const ZRL4CopySparseBufferMappingOperation& copy) {
    // The destination takes the source's length, which Copy relies on when it indexes both lists
    // alike.
    Copy(PagesOf(source, copy.sourceRange), PagesOf(destination, {copy.destinationOffset, copy.sourceRange.length}));
}

void CopyMapping(const TextureView& source, const TextureView& destination,
                 const ZRL4CopySparseTextureMappingOperation& copy) {
    Copy(PagesOf(source, copy.sourceLevel, copy.sourceSlice, copy.sourceRegion),
         PagesOf(destination, copy.destinationLevel, copy.destinationSlice,
                 {copy.destinationOrigin, copy.sourceRegion.size}));
}

} // namespace reference::gpu
