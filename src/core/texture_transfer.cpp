/*
 * Copies one level and slice between CPU memory and a texture by one of three routes. Most formats
 * go straight through getBytes and replaceRegion. Formats of three 32-bit channels pass through a
 * temporary image with a fourth channel, and interleaved depth and stencil go through a GPU pass
 * that the call waits for. ReadAll and WriteAll choose the route for a whole subresource. Read and
 * Write know only the first two, so a caller with a region must ask InterleavesDepthAndStencil
 * first.
 */
#include "core/texture_transfer.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "core/device.h"
#include "core/rgb32_texels.h"
#include "zirel/depth_stencil_transfer.h"

#include <algorithm>
#include <cstring>

namespace {

template <class T>
std::unique_ptr<T[]> TryAllocate(uint64_t count) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[count]);
}

// Calls body(row, offset) for each row of an image in turn, with the row's offset under the layout.
template <class Body>
void ForEachRow(uint64_t rows, uint64_t depth, MemoryLayout layout, Body body) {
    // Row numbers run on from one image to the next: with 4 rows to an image, z = 1 and y = 1 give
    // row 5 at depthPitch + rowPitch.
    for (uint64_t z = 0; z < depth; ++z) {
        for (uint64_t y = 0; y < rows; ++y)
            body(z * rows + y, z * layout.depthPitch + y * layout.rowPitch);
    }
}

// The texels of a region as the GPU holds a format of three channels.
class WideTexels {
public:
    explicit WideTexels(ZRLSize size)
        : m_size(size),
          m_layout(WideRGB32Layout(size)),
          m_texels(TryAllocate<std::byte>(RegionBytes(m_layout, size))) {}

    std::byte* Data() const { return m_texels.get(); }
    uint64_t RowPitch() const { return m_layout.rowPitch; }
    uint64_t DepthPitch() const { return m_layout.imagePitch; }

    void WidenFrom(const void* source, MemoryLayout layout, uint32_t alpha) {
        CopyRGB32Texels(static_cast<const std::byte*>(source), Narrow(layout), Data(), m_layout, m_size, alpha);
    }

    void NarrowInto(void* destination, MemoryLayout layout) const {
        CopyRGB32Texels(Data(), m_layout, static_cast<std::byte*>(destination), Narrow(layout), m_size, 0);
    }

private:
    static rgb32_texels::Layout Narrow(MemoryLayout layout) {
        return {layout.rowPitch, layout.depthPitch, kRGB32TexelBytes};
    }

    ZRLSize m_size;
    // The constructor sizes m_texels from m_layout, so m_layout must stay declared ahead of it.
    rgb32_texels::Layout m_layout;
    std::unique_ptr<std::byte[]> m_texels;
};

ZRLSize LevelExtent(const ZRLTexture& texture, uint32_t level) {
    return {ExtentAtLevel(texture.width(), level), ExtentAtLevel(texture.height(), level),
            ExtentAtLevel(texture.depth(), level)};
}

void CommitAndWait(ZRLCommandBuffer& commandBuffer) {
    commandBuffer.commit();
    commandBuffer.waitUntilCompleted();
}

} // namespace

// The object keeps references to the device and the texture, which must outlive it. The format is
// the description's, but the extent is measured on the texture itself.
TextureTransfer::TextureTransfer(VLMDevice& device, ZRLTexture& texture, const VLMResourceDesc& desc, uint32_t level,
                                 uint32_t slice)
    : m_device(device),
      m_texture(texture),
      m_format(desc.format),
      m_info(dxgi_info[desc.format]),
      m_level(level),
      m_slice(slice),
      m_extent(LevelExtent(texture, level)) {}

// Blocks of 4 by 4 turn 10 by 6 texels into 12 by 8. Depth is kept, as blocks are flat.
ZRLSize TextureTransfer::AlignToBlocks(ZRLSize size) const {
    return {AlignUp(size.width, m_info.blockWidth), AlignUp(size.height, m_info.blockHeight), size.depth};
}

// Counts the bytes of a row without padding: at a width of 10, blocks 4 texels wide and 8 bytes
// long make 3 blocks, or 24 bytes.
uint64_t TextureTransfer::RowBytes() const {
    return DivideRoundingUp(m_extent.width, m_info.blockWidth) * m_info.BytesPerElement();
}

uint64_t TextureTransfer::RowCount(uint64_t height) const {
    return DivideRoundingUp(height, m_info.blockHeight);
}

// Asks the texture and not the description, since a 24-bit depth format may also be held this way.
bool TextureTransfer::InterleavesDepthAndStencil() const {
    return m_texture.pixelFormat() == ZRLPixelFormat::Depth32Float_Stencil8;
}

HRESULT TextureTransfer::Read(const ZRLRegion& region, void* destination, MemoryLayout layout) const {
    if (!IsRGB32Format(m_format)) {
        m_texture.getBytes(destination, layout.rowPitch, layout.depthPitch, region, m_level, m_slice);
        return S_OK;
    }

    WideTexels texels(region.size);
    if (!texels.Data())
        return E_OUTOFMEMORY;
    m_texture.getBytes(texels.Data(), texels.RowPitch(), texels.DepthPitch(), region, m_level, m_slice);
    texels.NarrowInto(destination, layout);
    return S_OK;
}

HRESULT TextureTransfer::Write(const ZRLRegion& region, const void* source, MemoryLayout layout) const {
    if (!IsRGB32Format(m_format)) {
        m_texture.replaceRegion(region, m_level, m_slice, source, layout.rowPitch, layout.depthPitch);
        return S_OK;
    }

    WideTexels texels(region.size);
    if (!texels.Data())
        return E_OUTOFMEMORY;
    texels.WidenFrom(source, layout, RGB32Alpha(m_format));
    m_texture.replaceRegion(region, m_level, m_slice, texels.Data(), texels.RowPitch(), texels.DepthPitch());
    return S_OK;
}

HRESULT TextureTransfer::ReadAll(void* destination, MemoryLayout layout, const VLMResource::MapQueue* queue) const {
    return InterleavesDepthAndStencil() ? ReadDepthStencil(destination, layout, queue)
                                        : Read({{}, AlignedExtent()}, destination, layout);
}

// There is no result to return, so running out of CPU memory for a temporary copy is fatal here.
void TextureTransfer::WriteAll(const void* source, MemoryLayout layout) const {
    const uint64_t rowBytes = RowBytes(), rows = RowCount(m_extent.height), imageBytes = rows * rowBytes;

    // The GPU takes no rows that overlap, but some programs pass them.
    std::unique_ptr<std::byte[]> repacked;
    // Suppose 2 rows of 16 bytes come with a row pitch of 8: they are read at offsets 0 and 8 and
    // packed at 0 and 16, with pitches of 16 and 32 from then on. The depth pitch counts only when
    // there is a second image to step to.
    if (layout.rowPitch < rowBytes || (m_extent.depth > 1 && layout.depthPitch < imageBytes)) {
        repacked = TryAllocate<std::byte>(imageBytes * m_extent.depth);
        if (!repacked)
            VLM_FATAL("Out of memory repacking a row pitch narrower than a row");
        ForEachRow(rows, m_extent.depth, layout, [&](uint64_t row, uint64_t offset) {
            std::memcpy(&repacked[row * rowBytes], static_cast<const std::byte*>(source) + offset, rowBytes);
        });
        source = repacked.get();
        layout = {rowBytes, imageBytes};
    }

    if (InterleavesDepthAndStencil())
        WriteDepthStencil(source, layout);
    else if (FAILED(Write({{}, AlignedExtent()}, source, layout)))
        VLM_FATAL("Out of memory widening a 12-byte RGB format");
}

HRESULT TextureTransfer::ReadDepthStencil(void* destination, MemoryLayout layout,
                                          const VLMResource::MapQueue* queue) const {
    using namespace depth_stencil_transfer;
    // The texture is Depth32Float_Stencil8 either way; the description's format decides how the
    // depth is packed in memory.
    ZRLComputePipelineState* pipeline = m_device.Helpers().ComputePipeline(
        m_info.Has(FormatFlagDepth24) ? Helper::CopyDSToBufferD24S8 : Helper::CopyDSToBufferD32S8);
    if (!pipeline)
        return E_FAIL;

    ZRLDevice& gpu = *m_device.GetZirelDevice();
    // The destination must have room for this whole length, padding after the last row included.
    const uint64_t length = layout.depthPitch * m_extent.depth;
    // Wrapping the destination spares a copy. Where that is refused, the GPU writes to a buffer of
    // its own, which is copied out below.
    Ref<ZRLBuffer> buffer = gpu.newBufferWithBytesNoCopy(destination, length, {});
    if (!buffer)
        buffer = gpu.newBufferWithLength(length, {});
    const auto view = [this](ZRLPixelFormat format) {
        return m_texture.newTextureViewWithPixelFormat(format, ZRLTextureType::Type2D, {m_level, 1}, {m_slice, 1});
    };
    const Ref<ZRLTexture> depth = view(m_texture.pixelFormat()), stencil = view(ZRLPixelFormat::X32_Stencil8);
    const Ref<ZRLCommandQueue> gpuQueue = queue ? queue->gpuQueue : gpu.newCommandQueue();
    if (!buffer || !depth || !stencil || !gpuQueue)
        return E_OUTOFMEMORY;

    const Pitches pitches{uint32_t(layout.rowPitch), uint32_t(layout.depthPitch)};
    // The command buffer does not retain what it uses, so the views and the buffer must stay alive
    // until the wait below is over.
    const Ref<ZRLCommandBuffer> commandBuffer = gpuQueue->commandBufferWithUnretainedReferences();
    const Ref<ZRLComputeCommandEncoder> pass = commandBuffer->computeCommandEncoderWithDescriptor();
    pass->setComputePipelineState(pipeline);
    pass->setTexture(depth.Get(), kDepthTexture);
    pass->setTexture(stencil.Get(), kStencilTexture);
    pass->setBuffer(buffer.Get(), 0, kDestinationBuffer);
    pass->setBytes(&pitches, sizeof pitches, kDestinationPitches);
    // The extent counts threads, one to a texel, and not groups: 20 by 16 texels need one full
    // group and one only 4 wide.
    pass->dispatchThreads(m_extent, {16, 16, 1});
    pass->endEncoding();
    CommitAndWait(*commandBuffer);

    if (queue && queue->countsStatistics) {
        VLMDevice::m_stats.Add(VLMStat::ComputeEncoders);
        VLMDevice::m_stats.Add(VLMStat::CommandBuffers);
    }
    if (buffer->contents() != destination)
        std::memcpy(destination, buffer->contents(), length);
    return commandBuffer->error() ? E_FAIL : S_OK;
}

// Draws over the level with the texture as both depth and stencil attachment, while the fragment
// stage is given a copy of the source to take the values from.
void TextureTransfer::WriteDepthStencil(const void* source, MemoryLayout layout) const {
    using namespace depth_stencil_transfer;
    ZRLRenderPipelineState* pipeline = m_device.Helpers().RenderPipeline(
        m_info.Has(FormatFlagDepth24) ? Helper::CopyDSFromBufferD24S8 : Helper::CopyDSFromBufferD32S8);
    if (!pipeline)
        return;

    // The caller's last row need not be padded to the pitch.
    ZRLDevice& gpu = *m_device.GetZirelDevice();
    // With 4 rows, a pitch of 256 and 80 bytes in a row, that is 3 * 256 + 80 = 848 bytes; 4 * 256
    // could read past the end of the source.
    const Ref<ZRLBuffer> staging =
        gpu.newBufferWithBytes(source, (m_extent.height - 1) * layout.rowPitch + RowBytes(), {});
    const Ref<ZRLCommandQueue> queue = gpu.newCommandQueue();
    if (!staging || !queue) {
        VLM_ERROR("Out of memory staging a depth-stencil upload");
        return;
    }

    const ZRLRenderPassAttachmentDescriptor attachment{.texture = &m_texture, .level = m_level, .slice = m_slice};
    // The attachment already names the slice, so the layer stays 0.
    const uint32_t firstLayer = 0;
    const Pitches pitches{uint32_t(layout.rowPitch), uint32_t(layout.depthPitch)};
    const Ref<ZRLCommandBuffer> commandBuffer = queue->commandBufferWithUnretainedReferences();
    const Ref<ZRLRenderCommandEncoder> pass = commandBuffer->renderCommandEncoderWithDescriptor(
        {.depthAttachment = {attachment}, .stencilAttachment = {attachment}});
    pass->setRenderPipelineState(pipeline);
    pass->setDepthStencilState(m_device.GetDepthWriteStencilReplaceState());
    pass->setBytes(ZRLStage::Vertex, &firstLayer, sizeof firstLayer, kFirstLayer);
    pass->setBuffer(ZRLStage::Fragment, staging.Get(), 0, kSourceBuffer);
    pass->setBytes(ZRLStage::Fragment, &pitches, sizeof pitches, kSourcePitches);
    pass->setViewport({0, 0, double(m_extent.width), double(m_extent.height), 0, 1});
    pass->drawPrimitives(ZRLPrimitiveType::Triangle, 0, 6, 1);
    pass->endEncoding();
    CommitAndWait(*commandBuffer);
}
