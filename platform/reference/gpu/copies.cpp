/*
 * Carries out copies, fills, mipmap generation and indirect command copies on the memory of the
 * reference GPU. The functions share a pattern: find the region, open it through Accesses, declare
 * how it is touched, and only then move data. A region that cannot be located or opened comes back
 * empty or null, and the work that depends on it is skipped. Blit bundles these steps for
 * textures. Copies pass through a temporary that is filled before the destination is written,
 * while fills and mipmaps write in place.
 */
#include "reference/gpu/copies.h"

#include "reference/gpu/compute.h"
#include "reference/gpu/sampling.h"

namespace reference::gpu {
namespace {

bool IsEmpty(ZRLSize size) {
    return size.width == 0 || size.height == 0 || size.depth == 0;
}

uint32_t PlaneCount(const TextureView& view) {
    return view.HasTwoPlanes() ? 2 : 1;
}

class Blit {
public:
    explicit Blit(Execution& execution) : m_execution(execution), m_accesses(execution, Stage::Blit) {}

    Accesses& Memory() { return m_accesses; }

    // Turns a place and a size into a box of one plane, and reports a region that does not fit.
    // Callers need only skip the work when nothing comes back.
    std::optional<Box> Locate(const TexturePlace& place, uint32_t plane, ZRLSize size) {
        const std::optional<Box> box = place.view->Locate(plane, place.level, place.slice, {place.origin, size});
        if (!box)
            m_execution.Report(ReportKind::OutOfBounds, "a region of level " + std::to_string(place.level) +
                                                            ", slice " + std::to_string(place.slice) +
                                                            " lies outside the " + place.view->Storage()->Describe());
        return box;
    }

    // Null when the texture cannot be used.
    const Allocation* Use(const TextureView& view, Access access, const Box& box) {
        Footprint* footprint = m_accesses.Open(view);
        if (!footprint)
            return nullptr;
        // The access is declared before the caller gets the storage, because Gather, Scatter and
        // the encoders work on the allocation directly and not through the footprint.
        footprint->Touch(access, box);
        return &footprint->Storage();
    }

    void Copy(const TextureView& source, const Box& from, const TextureView& destination, const Box& to) {
        // The packed bytes of one box fit the other only if blocks have the same size and number.
        // The format itself may differ, so this copies bits and converts nothing.
        if (from.surface->blockBytes != to.surface->blockBytes || from.extent != to.extent)
            return m_execution.Report(ReportKind::Misuse, "the textures differ in size, texel size or sample count");
        const Allocation *input = Use(source, Access::Read, from), *output = Use(destination, Access::Write, to);
        // The source is gathered completely before the first byte is scattered, so overlapping
        // regions of one texture copy correctly.
        if (input && output)
            to.Scatter(*output, from.Gather(*input));
    }

private:
    Execution& m_execution;
    Accesses m_accesses;
};

// The average of the two, four or eight texels of the finer level that a texel covers.
Texel Downsample(const Allocation& storage, const TexelLayout& layout, const Box& finer, const UInt3& at) {
    const Surface& surface = *finer.surface;
    UInt3 taps;
    // An axis that is only one texel long gets a single tap, which keeps the reads inside the
    // level. A finer level of 4 by 4 by 1 gives taps of 2, 2 and 1, so four texels each add a
    // quarter of their value.
    std::ranges::transform(surface.extent, taps.begin(), [](uint32_t extent) { return std::min(extent, 2u); });
    Float4 sum{};
    ForEachIn(taps, [&](const UInt3& tap) {
        const uint64_t offset =
            surface.BlockOffset(finer.slice, at[0] * 2 + tap[0], at[1] * 2 + tap[1], at[2] * 2 + tap[2]);
        const Float4 value = FetchTexel(storage, layout, offset).AsFloat();
        for (size_t i = 0; i < 4; ++i)
            sum[i] += value[i] / float(Volume(taps));
    });
    return Texel::FromFloat(sum);
}

} // namespace

void CopyBuffer(Execution& execution, const BufferPlace& source, const BufferPlace& destination, uint64_t size) {
    Accesses accesses(execution, Stage::Blit);
    Footprint* input = accesses.Open(source.buffer, source.offset, size);
    Footprint* output = accesses.Open(destination.buffer, destination.offset, size);
    // Both ranges are opened before either result is tested, so the destination is checked even
    // when the source fails.
    if (!input || !output)
        return;
    // The whole source is read before anything is written, so the two ranges may overlap within
    // one buffer. The bytes start uninitialised because the read fills them.
    const auto bytes = std::make_unique_for_overwrite<std::byte[]>(size);
    input->Read(source.offset, bytes.get(), size);
    output->Write(destination.offset, bytes.get(), size);
}

void CopyBetweenBufferAndTexture(Execution& execution, const BufferTextureCopy& copy) {
    const TextureView& view = *copy.texture.view;
    // An empty copy ends here, before any check, so it is not reported even if it names no plane.
    if (IsEmpty(copy.size))
        return;
    if (view.HasTwoPlanes() && copy.option == ZRLBlitOption::None)
        return execution.Report(ReportKind::Misuse, "a copy of a depth-stencil texture must name a plane");

    Blit blit(execution);
    const std::optional<Box> box = blit.Locate(copy.texture, view.PlaneFor(copy.option), copy.size);
    if (!box)
        return;
    // The buffer is opened for the full span of the pitched rows, so a last row that runs past its
    // end is caught before any byte moves.
    Footprint* buffer = blit.Memory().Open(copy.buffer.buffer, copy.buffer.offset, copy.pitches.Span(*box));
    const Allocation* texture = blit.Use(view, copy.toTexture ? Access::Write : Access::Read, *box);
    if (!buffer || !texture)
        return;

    // Towards the texture this is only room for the rows read below. Towards the buffer it already
    // holds the texels.
    std::vector<std::byte> packed = copy.toTexture ? std::vector<std::byte>(box->Bytes()) : box->Gather(*texture);
    // `offset` is where a row lies in the pitched buffer and `at` where it lies in the packed
    // bytes. Only RowBytes are moved for each row, so padding between rows in the buffer keeps its
    // contents.
    copy.pitches.ForEachRow(*box, [&](uint64_t offset, uint64_t at) {
        if (copy.toTexture)
            buffer->Read(copy.buffer.offset + offset, &packed[at], box->RowBytes());
        else
            buffer->Write(copy.buffer.offset + offset, &packed[at], box->RowBytes());
    });
    if (copy.toTexture)
        box->Scatter(*texture, packed);
}

void CopyTextureRegion(Execution& execution, const TexturePlace& source, const TexturePlace& destination,
                       ZRLSize size) {
    if (IsEmpty(size))
        return;
    const auto inDestination = [&](uint64_t pixels) {
        // The size is given in source pixels, but blocks are what must match. From blocks of 4
        // pixels to a format with blocks of 1, a width of 10 becomes 3; the other way round, a
        // width of 3 becomes 12.
        return DivideUp(pixels, source.view->layout.BlockExtent()) * destination.view->layout.BlockExtent();
    };
    const ZRLSize destinationSize{inDestination(size.width), inDestination(size.height), size.depth};
    Blit blit(execution);
    // Both planes are copied only when both textures have two; otherwise just the first plane of
    // each view is.
    for (uint32_t plane = 0; plane < std::min(PlaneCount(*source.view), PlaneCount(*destination.view)); ++plane) {
        const std::optional<Box> from = blit.Locate(source, source.view->plane + plane, size);
        const std::optional<Box> to = blit.Locate(destination, destination.view->plane + plane, destinationSize);
        if (from && to)
            blit.Copy(*source.view, *from, *destination.view, *to);
    }
}

void CopyWholeTexture(Execution& execution, const TextureView& source, const TextureView& destination) {
    // Only levels, slices and planes that both textures have are copied, and the rest of the
    // destination is left alone. These limits also ensure that WholeLevel below has a box to give.
    const UInt3 shared = {
        uint32_t(std::min(source.descriptor.mipmapLevelCount, destination.descriptor.mipmapLevelCount)),
        uint32_t(std::min(source.sliceCount, destination.sliceCount)),
        std::min(PlaneCount(source), PlaneCount(destination))};
    Blit blit(execution);
    ForEachIn(shared, [&](const UInt3& subresource) {
        const auto [level, slice, plane] = subresource;
        blit.Copy(source, *source.WholeLevel(source.plane + plane, level, slice), destination,
                  *destination.WholeLevel(destination.plane + plane, level, slice));
    });
}

void FillBuffer(Execution& execution, const BufferPlace& place, uint64_t size, uint8_t value) {
    Accesses accesses(execution, Stage::Blit);
    if (Footprint* footprint = accesses.Open(place.buffer, place.offset, size)) {
        // Fill goes to the memory itself and not through the footprint, so the write has to be
        // declared here. The memory counts from its own start, hence the allocation's offset is
        // added to the place's.
        footprint->Touch(Access::Write, place.offset, size);
        place.buffer->memory->Fill(place.buffer->offset + place.offset, value, size);
    }
}

// Depth takes the colour's red and stencil its green. A compressed format is filled with zero bytes.
void FillTexture(Execution& execution, const TexturePlace& place, ZRLSize size, const ZRLClearColor& color) {
    const TextureView& view = *place.view;
    Blit blit(execution);
    for (uint32_t plane = view.plane; plane < view.plane + PlaneCount(view); ++plane) {
        const TexelLayout& layout = view.LayoutOfPlane(plane);
        // A format with both depth and stencil has one plane of each, and the integer one is the
        // stencil. A colour of red 0.5 and green 3 thus gives depth 0.5 and stencil 3.
        const bool isStencil = HasStencil(view.descriptor.pixelFormat) && layout.IsInteger();
        const std::optional<Box> box = blit.Locate(place, plane, size);
        if (const Allocation* storage = box ? blit.Use(view, Access::Write, *box) : nullptr)
            FillBox(*storage, *box, layout, ToTexel(layout, isStencil ? ZRLClearColor{color.green} : color));
    }
}

void GenerateMipmaps(Execution& execution, const TextureView& view) {
    const TexelLayout& layout = view.layout;
    if (layout.IsInteger() || layout.IsCompressed() || HasDepth(view.descriptor.pixelFormat))
        return execution.Report(ReportKind::Misuse, "the texture's format cannot be filtered and rendered to");
    Blit blit(execution);
    for (uint64_t slice = 0; slice < view.sliceCount; ++slice) {
        // Levels must be made in rising order, since each is filtered from the one just written:
        // level 2 reads level 1, not level 0.
        for (uint64_t level = 1; level < view.descriptor.mipmapLevelCount; ++level) {
            const Box finer = *view.WholeLevel(view.plane, level - 1, slice);
            const Box coarser = *view.WholeLevel(view.plane, level, slice);
            const Allocation* storage = blit.Use(view, Access::Read, finer);
            // Gives up entirely, because later levels would be filtered from one that was not
            // made.
            if (!storage || !blit.Use(view, Access::Write, coarser))
                return;
            ForEachIn(coarser.extent, [&](const UInt3& at) {
                if (std::byte* bytes = storage->At(coarser.surface->BlockOffset(coarser.slice, at[0], at[1], at[2])))
                    EncodeTexel(layout, Downsample(*storage, layout, finer, at), bytes);
            });
        }
    }
}

void CopyIndirectCommands(Execution& execution, Stage stage, const IndirectCommands* source, ZRLRange range,
                          IndirectCommands& destination, uint64_t destinationIndex) {
    Accesses accesses(execution, stage);
    Footprint* output = accesses.Open(destination.allocation, destinationIndex, range.length);
    // Without a source, null is expected here, so the test below treats it as a failure only when
    // there is one.
    Footprint* input = source ? accesses.Open(source->allocation, range.location, range.length) : nullptr;
    if (!output || (source && !input))
        return;

    std::vector<std::pair<uint64_t, IndirectCommand>> copied;
    if (source) {
        input->Touch(Access::Read, range.location, range.length);
        for (const auto& [index, command] : source->commands) {
            // The subtraction is unsigned, so one comparison checks both ends. For location 4 and
            // length 3, index 6 gives 2 and is taken, 7 gives 3 and is not, and 2 wraps to a huge
            // number and is not. With a destination index of 10, command 6 lands at 12.
            if (index - range.location < range.length)
                copied.emplace_back(index - range.location + destinationIndex, command);
        }
    }
    output->Touch(Access::Write, destinationIndex, range.length);
    // Erasing comes after collecting, as source and destination may be the same buffer, and before
    // inserting, as insert does not replace existing entries. Slots that are empty in the source
    // end up empty here too, and a reset is just the erasing.
    std::erase_if(destination.commands,
                  [&](const auto& entry) { return entry.first - destinationIndex < range.length; });
    destination.commands.insert(copied.begin(), copied.end());
}

} // namespace reference::gpu
