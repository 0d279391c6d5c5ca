/*
 * Makes the storage of buffers, maps it for the CPU and builds the views through which shaders
 * reach it. A view request first becomes a run of elements with a format and a stride, which gives
 * the byte range; a counter or a substitute format may then replace that run. AddTextureView
 * shifts the run to an aligned start, cuts it to the buffer and the device limit, and lays a
 * texture buffer over it, in a pool's slot or in this buffer's cache. A view that can have no
 * texture still keeps its byte range.
 */
#include "core/buffer.h"

#include "boundary/log.h"
#include "core/device.h"
#include "core/format_table.h"
#include "core/heap.h"
#include "core/texture.h"

#include <algorithm>

// A run of a buffer's elements, as a texture buffer would see them. With an unknown format there can be none.
struct VLMBuffer::Elements {
    static Elements Of(const VLMBufferViewDesc&, bool pooled);
    void ReplaceRGB32(bool emulate);

    DXGI_FORMAT format;
    // The stride is in bytes; the other two count elements of that stride.
    uint64_t stride, first, count;
};

namespace {

// ForceCPUInit makes default heaps count as visible too, so that their buffers can be mapped.
bool IsCPUVisible(VLMHeapType type) {
    return type != VLMHeapType::Default || VLMDevice::ForceCPUInit;
}

// Other strides, 12 among them, get no format, and so the view gets no texture buffer.
DXGI_FORMAT FormatOfStructure(uint32_t stride) {
    switch (stride) {
    case 4: return DXGI_FORMAT_R32_UINT;
    case 8: return DXGI_FORMAT_R32G32_UINT;
    case 16: return DXGI_FORMAT_R32G32B32A32_UINT;
    default: return DXGI_FORMAT_UNKNOWN;
    }
}

// What stands in for a format of three 32-bit channels, which a texture buffer cannot have.
struct RGB32Substitutes {
    DXGI_FORMAT oneChannel, twoChannels;
};

RGB32Substitutes SubstitutesFor(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_R32G32B32_FLOAT: return {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT};
    case DXGI_FORMAT_R32G32B32_UINT: return {DXGI_FORMAT_R32_UINT, DXGI_FORMAT_R32G32_UINT};
    case DXGI_FORMAT_R32G32B32_SINT: return {DXGI_FORMAT_R32_SINT, DXGI_FORMAT_R32G32_SINT};
    default: return {};
    }
}

ZRLTextureDescriptor DescribeTextureBuffer(VLMResource& buffer, bool writable, DXGI_FORMAT format, uint64_t width) {
    ZRLTextureDescriptor descriptor{.textureType = ZRLTextureType::TextureBuffer,
                                    .pixelFormat = dxgi_info[format].bufferPixelFormat,
                                    .width = width,
                                    .resourceOptions = buffer.GetCurrentEntry().resource->resourceOptions()};
    if (writable) {
        descriptor.usage |= VLMAtomicUsageForFormat(format) | ZRLTextureUsage::PixelFormatView;
        // A three-channel format gets no shader writes, even where the buffer allows unordered
        // access.
        descriptor.usage.Set(ZRLTextureUsage::ShaderWrite, !IsRGB32Format(format));
    }
    if (buffer.IsSparse())
        descriptor.placementSparsePageSize = ZRLSparsePageSize::Size64KiB;
    return descriptor;
}

} // namespace

// A raw request wins over a format, and a format over a structure. Raw views count in 4-byte words
// whether or not they get a format, because GetView takes the byte offset from the stride: a first
// element of 16 starts at byte 64.
VLMBuffer::Elements VLMBuffer::Elements::Of(const VLMBufferViewDesc& desc, bool pooled) {
    Elements elements{DXGI_FORMAT_UNKNOWN, desc.structureStride, desc.firstElement, desc.elementCount};
    if (desc.raw) {
        elements.format = pooled ? DXGI_FORMAT_R32_UINT : DXGI_FORMAT_UNKNOWN;
        elements.stride = sizeof(uint32_t);
    } else if (desc.format != DXGI_FORMAT_UNKNOWN) {
        elements.format = desc.format;
        elements.stride = dxgi_info[desc.format].bytesPerPixel;
    } else if (pooled || VLMDevice::BufferMismatchSupported) {
        // Some shaders read a structured view as a typed one.
        elements.format = FormatOfStructure(desc.structureStride);
    }
    return elements;
}

// With emulation each element becomes three of one channel, and the run covers the same bytes: 5
// elements from 10 turn into 15 from 30, which is still bytes 120 to 179.
void VLMBuffer::Elements::ReplaceRGB32(bool emulate) {
    const RGB32Substitutes substitutes = SubstitutesFor(format);
    if (emulate) {
        VLM_UNSUPPORTED("R32G32B32 typed buffers emulation enabled. This will cause notable performance decrease.");
        *this = {substitutes.oneChannel, sizeof(uint32_t), 3 * first, 3 * count};
    } else {
        VLM_UNSUPPORTED("R32G32B32 typed buffers not supported, using R32G32 instead");
        *this = {substitutes.twoChannels, 2 * sizeof(uint32_t), first, count};
    }
}

VLMBuffer::VLMBuffer(VLMDevice* device, VLMHeapType heapType, const VLMResourceDesc& desc)
    : VLMResource(device, heapType, VLMResourceType::Buffer, desc, false), m_cpuAccessible(IsCPUVisible(heapType)) {}

VLMBuffer::VLMBuffer(VLMDevice* device, VLMHeap* heap, const VLMResourceDesc& desc, bool heapNotHeld)
    : VLMResource(device, heap, VLMResourceType::Buffer, desc, heapNotHeld),
      m_cpuAccessible(IsCPUVisible(GetHeapType())) {}

// A reserved buffer cannot be mapped, not even under ForceCPUInit.
VLMBuffer::VLMBuffer(VLMDevice* device, const VLMResourceDesc& desc)
    : VLMResource(device, VLMHeapType::Default, VLMResourceType::Buffer, desc, true), m_cpuAccessible(false) {}

VLMBuffer::~VLMBuffer() = default;

VLMResource::Entry VLMBuffer::CreateBuffer(VLMDevice* device, uint64_t length, ZRLResourceOptions options,
                                           uint64_t alignment, bool fromAllocator) {
    if (fromAllocator || VLMDevice::UseInternalHeaps) {
        VLMAllocator::Handle block = device->GetAllocator().createBuffer(length, options, alignment);
        // The reference to the buffer is taken out of the block before the block itself moves into
        // the entry. If the allocator gives no block, both are empty.
        Ref<ZRLBuffer> buffer = block ? static_cast<ZRLBuffer*>(block->object.Get()) : nullptr;
        return Entry(std::move(buffer), std::move(block));
    }

    Ref<ZRLBuffer> buffer = device->GetZirelDevice()->newBufferWithLength(length, options);
    // Only a buffer made directly from the device is added to the residency set here.
    device->AddToResidencySet(buffer.Get());
    return Entry(std::move(buffer));
}

// The map type and range play no part: the pointer is to the start of the whole buffer. On failure
// the outputs stay untouched, and a wrong subresource is reported before a lack of CPU access.
HRESULT VLMBuffer::MapImpl(const MapQueue*, uint32_t subresource, MapType, const MapRange*, void** data,
                           uint32_t& rowPitch, uint32_t& depthPitch) {
    if (subresource != 0)
        return E_INVALIDARG;
    if (!m_cpuAccessible)
        return E_FAIL;
    *data = GetCurrentEntry().contents;
    rowPitch = depthPitch = uint32_t(GetResourceDesc().width);
    return S_OK;
}

ZRLTextureDescriptor VLMBuffer::CreateTextureDescriptor(DXGI_FORMAT format, uint64_t width) {
    return DescribeTextureBuffer(*this, GetResourceDesc().flags.Has(VLMResourceFlag::UnorderedAccess), format, width);
}

VLMBufferView VLMBuffer::GetView(const VLMBufferViewDesc& desc, ZRLTextureViewPool* pool, uint32_t index) {
    return GetView(GetCurrentEntry(), desc, pool, index);
}

// The offset and size describe the data in the caller's own terms and are settled before the run
// of elements is replaced, so neither a counter nor a substitute format changes them.
VLMBufferView VLMBuffer::GetView(const Entry& viewed, const VLMBufferViewDesc& desc, ZRLTextureViewPool* pool,
                                 uint32_t index) {
    if (desc.elementCount == 0)
        return {};

    Elements elements = Elements::Of(desc, pool != nullptr);
    VLMBufferView view{.buffer = viewed.Buffer(),
                       .offset = elements.stride * elements.first,
                       .format = desc.format,
                       .typed = desc.format != DXGI_FORMAT_UNKNOWN && !desc.raw};
    // The test keeps the subtraction from wrapping when the view starts at or past the end. In a
    // buffer of 256 bytes, 20 elements of 16 bytes from element 10 start at byte 160 and get the
    // remaining 96 bytes, not 320.
    if (const uint64_t width = GetResourceDesc().width; view.offset < width)
        view.size = uint32_t(std::min<uint64_t>({width - view.offset, elements.stride * elements.count, UINT32_MAX}));

    // With a counter, the texture buffer covers the one 32-bit counter instead of the data. A
    // counter offset of 4096 bytes becomes element 1024. It is looked up in the counter buffer's
    // current entry, since the viewed entry belongs to this buffer.
    if (desc.counter) {
        elements = {DXGI_FORMAT_R32_UINT, sizeof(uint32_t), desc.counterOffset / sizeof(uint32_t), 1};
    } else if (IsRGB32Format(elements.format) && !VLMDevice::SupportFamily11) {
        view.emulatedRGB32 = true;
        elements.ReplaceRGB32(GetCoreDevice().EnableRGB32TypedBuffersWA());
    }
    AddTextureView(view, desc.counter ? *desc.counter : *this, desc.counter ? desc.counter->GetCurrentEntry() : viewed,
                   elements, pool, index);
    return view;
}

void VLMBuffer::AddTextureView(VLMBufferView& view, VLMResource& source, const Entry& entry, Elements elements,
                               ZRLTextureViewPool* pool, uint32_t index) {
    const DXGIInfo& format = dxgi_info[elements.format];
    // The zero stride must be caught before the division below.
    if (format.bufferPixelFormat == ZRLPixelFormat::Invalid || elements.stride == 0)
        return;
    const uint64_t capacity = source.GetResourceDesc().width / elements.stride;
    if (elements.first >= capacity)
        return;

    // A texture buffer must start at an aligned address. Shaders add the skew to their indices.
    const uint64_t misalignment =
        (entry.gpuAddress + elements.first * elements.stride) % std::max(format.textureBufferAlignment, 1u);
    // With 4-byte elements, an alignment of 16 and a buffer that starts aligned, element 5 lies 4
    // bytes past a boundary: the skew is 1 and the texture starts at element 4. The minimum keeps
    // the start from going below element 0 when the buffer's own address is not aligned.
    view.skew = uint32_t(std::min(misalignment / elements.stride, elements.first));
    const uint64_t first = elements.first - view.skew;
    // The elements added in front are counted as well, so the end of the view stays where it was.
    // The device limit applies to this longer run, and what it cuts off is the tail.
    uint64_t count = std::min(elements.count, capacity - elements.first) + view.skew;
    if (const uint64_t limit = GetCoreDevice().GetTextureBufferSizeLimit(); count > limit) {
        VLM_UNSUPPORTED("Texture buffer size larger than device limit, limiting size");
        count = limit;
    }

    const uint64_t offset = first * elements.stride, bytesPerRow = count * elements.stride;
    const auto describe = [&] {
        const bool writable = GetResourceDesc().flags.Has(VLMResourceFlag::UnorderedAccess);
        return DescribeTextureBuffer(source, writable, elements.format, count);
    };
    // The pool's slot holds the view, so neither a key nor a texture is stored in the result, and
    // the cache is not touched.
    if (pool) {
        view.resourceID = pool->setTextureViewFromBuffer(entry.Buffer(), describe(), offset, bytesPerRow, index);
        return;
    }

    // The key holds the run after the shift. In the example above, 5 elements from 5 and 4 from 6
    // both become 6 from 4 and share a key, while each view keeps its own skew. The buffer is part
    // of the key because this cache also holds views of counters in other buffers.
    view.key = {entry.Buffer(), format.bufferPixelFormat, first, count};
    view.textureView = m_views.FindOrMake(GetCoreDevice(), view.key, elements.format, !IsD3D12(), [&] {
        return entry.Buffer()->newTextureWithDescriptor(describe(), offset, bytesPerRow);
    });
    view.resourceID = view.textureView ? view.textureView->gpuResourceID() : 0;
}

size_t VLMBuffer::KeyHash::operator()(const VLMTextureBufferViewDesc& key) const {
    // The shift drops the bits of a first element from 2^32 up, which can only make hashes
    // collide.
    const uint64_t range = key.firstElement << 32 ^ key.elementCount;
    return CombineHash(CombineHash(reinterpret_cast<uintptr_t>(key.buffer), uint64_t(key.pixelFormat)), range);
}
