/*
 * Does the part of a list's calls that comes before encoding: it checks arguments, resolves them
 * to internal objects and picks the path that does the work. Both unordered-access clears meet in
 * one implementation, and a resolve by copy reuses the texture copy. Calls that cannot run return
 * early, and the checks for resolves and immediate writes also store E_INVALIDARG in
 * m_recordingError when arguments are invalid.
 */
#include "d3d12/lists/command_list.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "core/format_table.h"
#include "core/texture.h"
#include "d3d12/descriptor_heap.h"
#include "d3d12/indirect_arguments.h"
#include "d3d12/lists/bundle.h"
#include "zirel/helper_arguments.h"

void D3D12CommandList::ExecuteBundle(ID3D12GraphicsCommandList* given) {
    // Replay calls back into this list's own methods, so bundled calls pass the same checks as
    // those made directly. A list of another type does nothing with a bundle.
    const D3D12CommandBundle* bundle = ::As<D3D12CommandBundle>(given);
    if (bundle && m_type == D3D12_COMMAND_LIST_TYPE_DIRECT)
        bundle->Replay(*this);
}

void D3D12CommandList::CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* destination, UINT x, UINT y, UINT z,
                                         const D3D12_TEXTURE_COPY_LOCATION* source, const D3D12_BOX* box) {
    // D3D12 treats an empty or inverted box as no copy, while a null box means the whole
    // subresource and passes.
    if (!destination || !source ||
        (box && (box->right <= box->left || box->bottom <= box->top || box->back <= box->front)))
        return;

    VLMTexture* destinationTexture = TextureOf(destination->pResource);
    VLMTexture* sourceTexture = TextureOf(source->pResource);
    if (destinationTexture && sourceTexture) {
        return CopyTextureToTextureRegion({*destinationTexture, destination->SubresourceIndex, x, y, z, *sourceTexture,
                                           source->SubresourceIndex, box});
    }

    // At most one side is a texture from here on. Two buffers leave texture null, and a missing
    // resource leaves texture or buffer null, so the test below ends both cases.
    const bool toTexture = !sourceTexture;
    VLMTexture* texture = toTexture ? destinationTexture : sourceTexture;
    const D3D12_TEXTURE_COPY_LOCATION& textureSide = toTexture ? *destination : *source;
    const D3D12_TEXTURE_COPY_LOCATION& bufferSide = toTexture ? *source : *destination;
    ZRLBuffer* buffer = PlatformBufferOf(bufferSide.pResource);
    if (!texture || !buffer)
        return;

    const FootprintCopy copy{
        *texture, textureSide.SubresourceIndex, *buffer, bufferSide.PlacedFootprint, toTexture, x, y, z, box};
    const VLMResourceDesc& desc = texture->GetResourceDesc();
    // Subresources below SubresourcesPerPlane are the depth plane, so the stencil of a D24 format
    // takes the common path.
    if (dxgi_info[desc.format].Has(FormatFlagDepth24) && copy.subresource < desc.SubresourcesPerPlane())
        CopyD24BufferTextureRegion(copy);
    else
        CopyBufferTextureRegion(copy);
}

void D3D12CommandList::ResolveByCopy(ID3D12Resource* destination, UINT destinationSubresource, UINT x, UINT y,
                                     ID3D12Resource* source, UINT sourceSubresource, const D3D12_RECT& rect) {
    const D3D12_BOX box{UINT(rect.left), UINT(rect.top), 0, UINT(rect.right), UINT(rect.bottom), 1};
    // Compares half-open ranges of equal length, in 64 bits so that the sum cannot wrap. A box
    // from 0 to 16 moved to 8 overlaps, since 8 < 16 and 24 > 0; moved to 16 it only touches.
    const auto overlaps = [](uint64_t moved, UINT begin, UINT end) {
        return moved < end && moved + (end - begin) > begin;
    };
    if (destination == source && destinationSubresource == sourceSubresource && overlaps(x, box.left, box.right) &&
        overlaps(y, box.top, box.bottom))
        return;

    // Type is left at zero, which is D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, so
    // SubresourceIndex is the union member in use.
    D3D12_TEXTURE_COPY_LOCATION to{destination}, from{source};
    to.SubresourceIndex = destinationSubresource;
    from.SubresourceIndex = sourceSubresource;
    CopyTextureRegion(&to, x, y, 0, &from, &box);
}

void D3D12CommandList::ClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE view,
                                                    ID3D12Resource* resource, const UINT values[4], UINT rectCount,
                                                    const D3D12_RECT* rects) {
    ClearUnorderedAccessView(view, resource, values, true, Given(rects, rectCount));
}

void D3D12CommandList::ClearUnorderedAccessViewFloat(D3D12_GPU_DESCRIPTOR_HANDLE, D3D12_CPU_DESCRIPTOR_HANDLE view,
                                                     ID3D12Resource* resource, const FLOAT values[4], UINT rectCount,
                                                     const D3D12_RECT* rects) {
    ClearUnorderedAccessView(view, resource, values, false, Given(rects, rectCount));
}

void D3D12CommandList::ClearUnorderedAccessView(D3D12_CPU_DESCRIPTOR_HANDLE handle, ID3D12Resource* given,
                                                const void* values, bool isUint, std::span<const D3D12_RECT> rects) {
    const ABEntry* view = DescriptorAt<ABEntry>(handle);
    VLMResource* resource = ::As<VLMResource>(given);
    if (!view || !resource || !values)
        return;
    UnorderedAccessClear clear{*view, *resource, {}, isUint, rects};
    // The bits are copied unconverted, and isUint tells the implementation whether they are
    // integers or floats.
    std::memcpy(clear.values.data(), values, sizeof clear.values);
    ClearUnorderedAccessViewImpl(clear);
}

std::optional<D3D12CommandList::IndirectCall>
D3D12CommandList::CheckIndirectCall(const D3D12IndirectArguments* signature, UINT maxCommandCount,
                                    ID3D12Resource* argumentBuffer, UINT64 argumentOffset, ID3D12Resource* countBuffer,
                                    UINT64 countOffset) {
    IndirectCall call{maxCommandCount, PlatformBufferOf(argumentBuffer), argumentOffset, PlatformBufferOf(countBuffer),
                      countOffset};
    if (!signature || !call.argumentBuffer)
        return std::nullopt;
    // Tests the resource as given, so that one which is no buffer is refused and not taken for a
    // call without a count.
    if (countBuffer && !(call.countBuffer && FitsWithin(countOffset, sizeof(UINT), call.countBuffer->length())))
        return std::nullopt;

    // Each command takes a copy of the block, as large as its own root signature has it.
    const RootArgumentBlock& root = Root(signature->IsGraphics() ? PipelineKind::Graphics : PipelineKind::Compute);
    // A smaller block would make that copy read past its end.
    if (signature->HasRootArguments() && !signature->IsRays() &&
        (!root.Signature() || root.Size() < signature->RootSignature()->ArgSize()))
        return std::nullopt;

    const uint64_t length = call.argumentBuffer->length();
    const uint64_t commandSize =
        signature->StateBytes() + IndirectArgumentSize(IndirectCommandType(signature->Action()));
    if (!FitsWithin(argumentOffset, commandSize, length))
        return std::nullopt;

    // With a count buffer the maximum is only a bound, which programs give generously.
    const uint64_t stride = signature->ByteStride();
    // The last command needs only commandSize bytes, not a full stride: with 100 bytes left, a
    // command of 16 and a stride of 20, 84 / 20 + 1 gives 5, the last ending at byte 96. A stride
    // of 0 must not reach the division.
    const uint64_t capacity = stride ? (length - argumentOffset - commandSize) / stride + 1 : maxCommandCount;
    // Without a count buffer the maximum is the number to run, so one too many drops the whole
    // call. With a capacity of 5, a maximum of 8 is refused, but a count buffer has it cut to 5.
    if (maxCommandCount > capacity && !countBuffer)
        return std::nullopt;
    call.maxCommandCount = UINT(std::min<uint64_t>(maxCommandCount, capacity));
    return call;
}

bool D3D12CommandList::AcceptsResolveFormat(DXGI_FORMAT format) {
    if (format == DXGI_FORMAT_UNKNOWN || dxgi_info[format].Has(FormatFlagTypeless)) {
        m_recordingError = E_INVALIDARG;
        return false;
    }
    if (!dxgi_info[format].IsSupported()) {
        VLM_UNSUPPORTED("ResolveSubresourceRegion with format %u", UINT(format));
        return false;
    }
    return true;
}

bool D3D12CommandList::AcceptsResolvePlanes(DXGI_FORMAT format, JRLTexturePlanes source, JRLTexturePlanes destination) {
    // Finds a format that names one plane of a depth-stencil pair while the texture plane is the
    // other, such as DXGI_FORMAT_X24_TYPELESS_G8_UINT, a stencil format, with the depth plane.
    const auto namesOtherPlane = [format](JRLTexturePlanes plane) {
        if (plane == JRLTexturePlane::Depth)
            return format == DXGI_FORMAT_X24_TYPELESS_G8_UINT;
        return plane == JRLTexturePlane::Stencil &&
               (format == DXGI_FORMAT_R24_UNORM_X8_TYPELESS || format == DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS);
    };
    if (namesOtherPlane(source) || namesOtherPlane(destination)) {
        m_recordingError = E_INVALIDARG;
        return false;
    }
    // Equal planes pass, and so does depth into colour. Stencil into colour is logged and refused,
    // with no recording error.
    if (source != destination && !(source == JRLTexturePlane::Depth && destination == JRLTexturePlane::Color)) {
        VLM_UNSUPPORTED("ResolveSubresourceRegion between mismatched planes");
        return false;
    }
    return true;
}

D3D12_WRITEBUFFERIMMEDIATE_MODE
D3D12CommandList::CheckImmediateModes(std::span<const D3D12_WRITEBUFFERIMMEDIATE_MODE> modes) {
    UINT strictest = D3D12_WRITEBUFFERIMMEDIATE_MODE_DEFAULT;
    // Compares unsigned bits because a program can pass values outside the enum: -1 becomes the
    // largest UINT and fails the test below. Modes 0, 2 and 1 give 2, and an empty span gives the
    // default.
    for (const D3D12_WRITEBUFFERIMMEDIATE_MODE& mode : modes)
        strictest = std::max(strictest, std::bit_cast<UINT>(mode));
    if (strictest <= D3D12_WRITEBUFFERIMMEDIATE_MODE_MARKER_OUT)
        return D3D12_WRITEBUFFERIMMEDIATE_MODE(strictest);
    // The caller still gets a valid mode, the strictest one.
    m_recordingError = E_INVALIDARG;
    return D3D12_WRITEBUFFERIMMEDIATE_MODE_MARKER_OUT;
}
