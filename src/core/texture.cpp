/*
 * Creates textures from resource descriptions and sees to their first contents. The constructors
 * turn the description into a GPU descriptor, from which CreateTexture allocates a texture or
 * PlaceTexture puts one into a heap; CreateChromaPlane adds a second texture for planar video
 * formats. Finalize works on the current entry, so it comes after creation, and it mostly queues
 * the zeroing on the device rather than doing it. SettleInitialisation brings that zeroing forward
 * when the CPU needs the contents, and the destructor withdraws it.
 */
#include "core/texture.h"

#include "boundary/arithmetic.h"
#include "core/conversions.h"
#include "core/device.h"
#include "core/fence.h"
#include "core/format_table.h"
#include "core/heap.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr Flags<VLMResourceFlag> kAttachmentFlags = VLMResourceFlag::DepthStencil | VLMResourceFlag::RenderTarget;

// One-dimensional textures are two-dimensional ones of one row.
ZRLTextureType TextureTypeOf(const VLMResourceDesc& desc) {
    using enum ZRLTextureType;
    if (desc.Is3D())
        return Type3D;
    if (desc.sampleCount > 1)
        return desc.ArraySize() > 1 ? Type2DMultisampleArray : Type2DMultisample;
    return desc.ArraySize() > 1 ? Type2DArray : Type2D;
}

// A row-major or standard swizzle layout fixes where the bytes lie, so it rules out lossless
// compression, as do the two flags and the block formats, which are compressed already.
bool IsCompressible(const VLMResourceDesc& desc) {
    return !desc.flags.Has(VLMResourceFlag::UnorderedAccess | VLMResourceFlag::NeverCompressed) &&
           desc.layout != VLMTextureLayout::RowMajor && desc.layout != VLMTextureLayout::StandardSwizzle64KB &&
           !dxgi_info[desc.format].IsCompressed();
}

ZRLResourceOptions CommittedOptions(VLMHeapType heapType, VLMHeapCPUCaching caching, bool sparse) {
    // A sparse texture gets the options of a default heap, whatever heap type was asked for.
    return VLMHeapTypeToZRLHeapResourceOptions(sparse ? VLMHeapType::Default : heapType, caching,
                                               VLMDevice::GetDefaultHazardTrackingResourceOption(), sparse);
}

} // namespace

Flags<ZRLTextureUsage> VLMAtomicUsageForFormat(DXGI_FORMAT format) {
    // A 64-bit atomic treats the two channels of R32G32_UINT as one value, so that format also
    // needs support from the GPU.
    if (format == DXGI_FORMAT_R32_UINT || format == DXGI_FORMAT_R32_SINT ||
        (format == DXGI_FORMAT_R32G32_UINT && VLMDevice::Support64BitAtomics))
        return ZRLTextureUsage::ShaderAtomic;
    return {};
}

ZRLTextureDescriptor CreateTextureDescriptorFromResourceDesc(const VLMResourceDesc& given, ZRLResourceOptions options,
                                                             bool sparse) {
    // Works on a copy, so that a level count of 0 can be resolved to the full chain without
    // changing the caller's description.
    VLMResourceDesc desc = given;
    ResolveTextureMipLevels(desc, VLMResourceType::Texture);
    const DXGIInfo& format = dxgi_info[desc.format];

    // A one-dimensional texture gets one row whatever height it was described with, and a sample
    // count or array size of 0 becomes 1.
    ZRLTextureDescriptor descriptor{
        .textureType = TextureTypeOf(desc),
        .pixelFormat = format.PixelFormat(desc.flags.Has(VLMResourceFlag::DepthStencil)),
        .width = desc.width,
        .height = desc.dimension == VLMResourceDimension::Texture1D ? 1 : desc.height,
        .depth = desc.Depth(),
        .mipmapLevelCount = desc.mipLevels,
        .sampleCount = std::max(desc.sampleCount, 1u),
        .arrayLength = std::max(desc.ArraySize(), 1u),
        .resourceOptions = options,
        .usage = ZRLTextureUsage::ShaderRead | ZRLTextureUsage::PixelFormatView,
        .compressionMode = IsCompressible(desc) ? ZRLTextureCompressionMode::Lossless : ZRLTextureCompressionMode::None,
        .placementSparsePageSize = sparse ? ZRLSparsePageSize::Size64KiB : ZRLSparsePageSize::None,
    };

    // Unordered-access textures are cleared as attachments. Only one that the GPU never writes can be swizzled.
    if (desc.flags.Has(VLMResourceFlag::UnorderedAccess))
        descriptor.usage |=
            ZRLTextureUsage::ShaderWrite | ZRLTextureUsage::RenderTarget | VLMAtomicUsageForFormat(desc.format);
    else if (desc.flags.Has(kAttachmentFlags) || format.Has(FormatFlagDepth | FormatFlagStencil))
        descriptor.usage |= ZRLTextureUsage::RenderTarget;
    else
        descriptor.swizzle = format.Swizzle();
    return descriptor;
}

VLMResourceDesc VLMGetChromaPlaneDesc(const VLMResourceDesc& desc) {
    VLMResourceDesc plane = desc;
    plane.mipLevels = 1;
    // NV12 keeps one pair of chroma values for every 2 x 2 pixels: 1920 x 1080 gives a plane of
    // 960 x 540, and an odd width of 5 gives 3.
    if (desc.format == DXGI_FORMAT_NV12) {
        plane.width = DivideRoundingUp(desc.width, 2);
        plane.height = DivideRoundingUp(desc.height, 2);
        plane.format = DXGI_FORMAT_R8G8_UNORM;
    }
    return plane;
}

// Only asks the GPU for sizes and creates nothing. The result depends on the options, so space
// reserved in a heap fits only if it was computed with the options that CreateChromaPlane passes
// later.
VLMPlanarPlacement VLMComputePlanarPlacement(ZRLDevice& gpu, const VLMResourceDesc& desc, ZRLResourceOptions options) {
    const auto footprint = [&](const VLMResourceDesc& plane) {
        return gpu.heapTextureSizeAndAlignWithDescriptor(
            CreateTextureDescriptorFromResourceDesc(plane, options, false));
    };
    const ZRLSizeAndAlign luma = footprint(desc), chroma = footprint(VLMGetChromaPlaneDesc(desc));
    // Luma lies at 0 and chroma at the next multiple of its own alignment: a luma size of 1000 and
    // a chroma alignment of 256 put chroma at 1024, and a chroma size of 500 makes 1524 in all.
    // The maximum with 1 keeps an alignment of 0 out of AlignUp.
    const uint64_t chromaOffset = AlignUp(luma.size, std::max<uint64_t>(chroma.align, 1));
    return {chromaOffset, chromaOffset + chroma.size, std::max(luma.align, chroma.align)};
}

VLMTexture::VLMTexture(VLMDevice* device, VLMHeapType heapType, VLMHeapCPUCaching caching, VLMHeapFlag heapFlags,
                       const VLMResourceDesc& desc, bool sparse)
    : VLMResource(device, heapType, VLMResourceType::Texture, desc, sparse),
      m_descriptor(CreateTextureDescriptorFromResourceDesc(desc, CommittedOptions(heapType, caching, sparse), sparse)),
      m_heapFlags(heapFlags) {}

// A placed texture takes its options from the heap and counts as NotZeroed, so Finalize leaves its
// contents alone.
VLMTexture::VLMTexture(VLMDevice* device, VLMHeap* heap, const VLMResourceDesc& desc)
    : VLMResource(device, heap, VLMResourceType::Texture, desc, false),
      m_descriptor(CreateTextureDescriptorFromResourceDesc(desc, heap->GetResourceOptions(), false)),
      m_heapFlags(VLMHeapFlag::NotZeroed) {}

VLMTexture::~VLMTexture() {
    // The device was given a bare pointer to this texture, so the request has to be withdrawn
    // before the object goes.
    if (m_initialisationEnqueued)
        GetCoreDevice().CancelResourceInitialisation(this);
    ReleaseMappedResources();
}

DXGI_FORMAT VLMTexture::ViewFormat(DXGI_FORMAT format) const {
    return dxgi_info[format].ViewFormat(IsDepthStencil());
}

VLMResource::Entry VLMTexture::CreateTexture(bool forceDirect) {
    return CreateTexture(m_descriptor, ViewFormat(GetResourceDesc().format), forceDirect);
}

VLMResource::Entry VLMTexture::CreateTexture(const ZRLTextureDescriptor& descriptor, DXGI_FORMAT viewFormat,
                                             bool forceDirect) {
    VLMDevice& device = GetCoreDevice();
    VLMAllocator::Handle block;
    Ref<ZRLTexture> texture;
    // A texture from the allocator travels in the entry together with its block, while one made
    // directly has no block and is added to the residency set by itself.
    if (!forceDirect && VLMDevice::UseInternalHeaps && !VLMDevice::ForceCPUInit) {
        block = device.GetAllocator().createTexture(descriptor);
        // A failed allocation leaves the texture null, which callers see as an empty entry.
        texture = block ? static_cast<ZRLTexture*>(block->object.Get()) : nullptr;
    } else {
        texture = device.GetZirelDevice()->newTextureWithDescriptor(descriptor);
        device.AddToResidencySet(texture.Get());
    }
    CacheDefaultView(texture.Get(), viewFormat);
    return Entry(std::move(texture), std::move(block));
}

// The memory belongs to the heap, so the entry carries no allocator block and the residency set is
// not touched here.
VLMResource::Entry VLMTexture::PlaceTexture(uint64_t offset) {
    Ref<ZRLTexture> texture = GetHeap()->NewTextureWithDescriptor(m_descriptor, offset);
    CacheDefaultView(texture.Get(), ViewFormat(GetResourceDesc().format));
    return Entry(std::move(texture));
}

// Succeeds without doing anything for a format of one plane; false means that the second texture
// could not be made.
bool VLMTexture::CreateChromaPlane(uint64_t offset) {
    if (!IsPlanarVideoFormat(GetResourceDesc().format))
        return true;

    const VLMResourceDesc desc = VLMGetChromaPlaneDesc(GetResourceDesc());
    const ZRLResourceOptions options = m_descriptor.resourceOptions;
    const ZRLTextureDescriptor descriptor = CreateTextureDescriptorFromResourceDesc(desc, options, false);
    Entry entry;
    if (VLMHeap* heap = GetHeap()) {
        // The given offset is that of the luma texture within the heap, and chroma lies
        // chromaOffset bytes beyond it.
        const auto placement = VLMComputePlanarPlacement(*GetCoreDevice().GetZirelDevice(), GetResourceDesc(), options);
        entry = Entry(heap->NewTextureWithDescriptor(descriptor, offset + placement.chromaOffset));
    } else {
        entry = CreateTexture(descriptor, ViewFormat(desc.format), false);
    }

    if (!entry) {
        // The texture will not live to be registered, and so not to be unregistered either.
        GetCoreDevice().RemoveFromResidencySet(GetCurrentEntry().resource.Get());
        return false;
    }
    // Set only on success, because ResolveSubresource takes its presence to mean that there is a
    // second plane.
    m_chromaPlane = std::make_unique<ChromaPlane>(ChromaPlane{std::move(entry), desc});
    return true;
}

VLMTexture::ResolvedSubresource VLMTexture::ResolveSubresource(uint32_t subresource) {
    const uint32_t perPlane = GetResourceDesc().SubresourcesPerPlane();
    // Planes are the outermost part of the numbering. With one level and one slice, subresource 1
    // is chroma and becomes subresource 0 of the chroma texture.
    if (m_chromaPlane && subresource >= perPlane)
        return {m_chromaPlane->entry.Texture(), subresource - perPlane, &m_chromaPlane->desc};
    return {GetCurrentEntry().Texture(), subresource, &GetResourceDesc()};
}

void VLMTexture::Finalize() {
    const VLMResourceDesc& desc = GetResourceDesc();
    const DXGIInfo& format = dxgi_info[desc.format];
    const bool unorderedAccess = desc.flags.Has(VLMResourceFlag::UnorderedAccess);
    const bool shared = m_descriptor.resourceOptions.storageMode == ZRLStorageMode::Shared;

    if (m_heapFlags == VLMHeapFlag::NotZeroed || VLMDevice::ForceCPUInit || IsSparse() || format.IsCompressed())
        return;
    if (format.Has(FormatFlagDepth | FormatFlagStencil) && !desc.flags.Has(kAttachmentFlags) && !unorderedAccess)
        return;
    // Shared memory comes zeroed from the GPU; only the allocator's has been used before.
    if (shared && !VLMDevice::UseInternalHeaps)
        return;

    // Compressed textures are always queued. Of the others only unordered-access ones are zeroed;
    // a shared one is tried on the CPU first and queued if ZeroOnCPU fails.
    if (m_descriptor.compressionMode == ZRLTextureCompressionMode::Lossless)
        EnqueueInitialisation();
    else if (unorderedAccess && !(shared && ZeroOnCPU()))
        EnqueueInitialisation();
}

void VLMTexture::EnqueueInitialisation() {
    // Stays set after the device has done the work, so it means that zeroing was once requested,
    // not that it is still pending.
    m_initialisationEnqueued = true;
    GetCoreDevice().EnqueueResourceInitialisation(this);
}

// The CPU is about to touch the contents, so the zeroes must be there now and must not come later.
void VLMTexture::SettleInitialisation() {
    if (!m_initialisationEnqueued)
        return;
    m_settleOnce([this] {
        VLMDevice& device = GetCoreDevice();
        // A successful cancellation means that the zeroing had not started, so the CPU may do it
        // and no GPU work is needed. If the CPU cannot reach the bytes, the request goes back into
        // the queue for the flush below.
        if (device.CancelResourceInitialisation(this)) {
            if (ZeroOnCPU())
                return;
            device.EnqueueResourceInitialisation(this);
        }
        // Also reached when the cancellation fails, since the zeroing may then be under way on the
        // GPU and has to finish first. Without a fence there is nothing to wait for.
        if (const auto [fence, value] = device.FlushResourceInitialisation(); fence)
            fence->Wait(value);
    });
}

// A texture's bytes can be reached only through a buffer over its heap.
bool VLMTexture::ZeroOnCPU() {
    const ZRLTexture& texture = *GetCurrentEntry().Texture();
    ZRLHeap* heap = texture.heap();
    // The buffer spans the whole heap from offset 0, so the texture's heap offset can be used
    // directly as an index into its contents.
    const Ref<ZRLBuffer> alias = heap ? heap->newBufferWithLength(heap->size(), heap->resourceOptions(), 0) : nullptr;
    // Nothing has been written at this point, so a caller that gets false can still leave the work
    // to the GPU.
    if (!alias || !alias->contents())
        return false;
    // The allocated size covers every level and slice along with any padding between them.
    std::memset(static_cast<std::byte*>(alias->contents()) + texture.heapOffset(), 0, texture.allocatedSize());
    return true;
}

void ZRLFillTexture(ZRLBlitCommandEncoder& blit, VLMTexture& resource, const float rgba[4]) {
    ZRLTexture* texture = resource.GetCurrentEntry().Texture();
    const DXGIInfo& format = dxgi_info[resource.GetResourceDesc().format];
    for (uint64_t slice = 0; slice < texture->arrayLength(); ++slice) {
        for (uint64_t level = 0; level < texture->mipmapLevelCount(); ++level) {
            // Each level halves the size but never goes below one block: a 16 x 16 texture of 4 x
            // 4 blocks is filled at widths of 16, 8, 4, 4 and 4. A 3D texture has a single slice
            // and is filled through its whole depth at once.
            const ZRLSize size{std::max<uint64_t>(texture->width() >> level, format.blockWidth),
                               std::max<uint64_t>(texture->height() >> level, format.blockHeight),
                               std::max<uint64_t>(texture->depth() >> level, 1)};
            blit.fillTexture(texture, level, slice, {{}, size}, {rgba[0], rgba[1], rgba[2], rgba[3]});
        }
    }
}
