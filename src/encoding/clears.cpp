// The records that clear views. Textures are left to the encoder's deferred clears; buffers are filled at once.

#include "boundary/log.h"
#include "core/buffer.h"
#include "core/format_table.h"
#include "encoding/decoders.h"
#include "encoding/draws.h"
#include "encoding/helper_draws.h"
#include "encoding/texture_layout.h"

namespace {

using ClearAspect = VLMCommandEncoder::ClearAspect;
using Words = std::array<uint32_t, 4>;

ClearComponentType ComponentTypeOf(DXGI_FORMAT format) {
    return dxgi_info[format].Has(FormatFlagSint)   ? ClearComponentType::SignedInteger
           : dxgi_info[format].Has(FormatFlagUint) ? ClearComponentType::UnsignedInteger
                                                   : ClearComponentType::Float;
}

std::vector<RECT> RectsOf(const auto& command) {
    return {Elements(command).begin(), Elements(command).end()};
}

void EnqueueAttachmentClear(VLMCommandEncoder& encoder, ClearAspect aspect, ClearInfo clear, uint32_t sliceCount) {
    // The texture is announced as a target first, because a pending clear can wait for a render
    // pass only while its texture is one.
    encoder.ExpectRenderingTo(ViewPlacement(clear.texture).base);
    encoder.EnqueueClear(aspect, std::move(clear), sliceCount);
}

// How an unordered-access clear writes a view: through which texture, and with what.
struct UnorderedAccessFill {
    UnorderedAccessFill(VLMCommandEncoder& encoder, const ClearUnorderedAccessViewCommand& command,
                        Ref<ZRLTexture> view, DXGI_FORMAT format)
        : value{ComponentTypeOf(format), false, command.values} {
        // Zero has the same bits whatever the format, so an all-zero clear keeps the view and
        // needs no conversion.
        if (command.values != Words{}) {
            VLMGetUAVClearColorForTex(format, command.isUint, value.bits.data());
            if (command.isUint && value.componentType != ClearComponentType::UnsignedInteger) {
                // Integer values for a format of another type are written as raw bits, through a
                // view of the same texture in the unsigned alias format.
                view = view->newTextureViewWithPixelFormat(dxgi_info[dxgi_info[format].uintAliasFormat].pixelFormat);
                value.componentType = ClearComponentType::UnsignedInteger;
            }
        }
        // Comes after the alias step, which may have changed componentType.
        value.givenAsFloats = !command.isUint && value.componentType == ClearComponentType::Float;
        texture = encoder.RetainObjectForCurrentCommandBuffer(std::move(view));
    }

    ClearValue value;
    ZRLTexture* texture; // null when the GPU refuses
};

// Calls fill(first, count) for the part of each rectangle that lies within `length` elements.
void ForEachRange(const ClearUnorderedAccessViewCommand& command, uint64_t length, auto fill) {
    if (command.count == 0 && length != 0)
        fill(0, length);
    for (const RECT& rect : Elements(command)) {
        const int64_t first = std::max<int64_t>(rect.left, 0), last = std::min<int64_t>(rect.right, length);
        if (first < last)
            fill(first, last - first);
    }
}

ZRLComputeCommandEncoder* BeginBufferClear(VLMCommandEncoder& encoder, Helper helper) {
    ZRLComputePipelineState* const pipeline = encoder.Device().Helpers().ComputePipeline(helper);
    if (!pipeline)
        return nullptr;
    ZRLComputeCommandEncoder& pass = encoder.GetComputeEncoder(true, IRResourceUsage::BufferWrite);
    // The helper's pipeline and bindings displace those of the application, so all compute state
    // must be set again before its next dispatch.
    encoder.GetComputeState().dirty = ComputeDirty::All;
    pass.setComputePipelineState(pipeline);
    return &pass;
}

void FillWords(VLMCommandEncoder& encoder, const ClearUnorderedAccessViewCommand& command, uint64_t offset,
               uint32_t size) {
    ZRLComputeCommandEncoder* const pass = BeginBufferClear(encoder, Helper::bufferClear);
    if (!pass)
        return;
    pass->setBytes(command.values.data(), sizeof(uint32_t), helper::kFirstComputeIndex + 1);
    ForEachRange(command, size / sizeof(uint32_t), [&](uint64_t first, uint64_t count) {
        // The dispatch counts from zero for each range, so the start of the range goes into the
        // buffer offset.
        pass->setBuffer(command.buffer, offset + first * sizeof(uint32_t), helper::kFirstComputeIndex);
        pass->dispatchThreads({count, 1, 1}, kHelperThreadgroup);
    });
}

// The view's texture begins `skew` texels before the view does. One that lies in a view pool is no object, and is made
// again for the clear.
Ref<ZRLTexture> TextureOfBufferView(VLMCommandEncoder& encoder, const ClearUnorderedAccessViewCommand& command,
                                    uint64_t offset, const ABBufferViewMetadata& view) {
    if (Ref<ZRLTexture> registered = encoder.Device().FindTextureView(command.view.textureID).texture)
        return registered;
    const auto format = DXGI_FORMAT(view.format);
    const uint64_t elementSize = dxgi_info[format].BytesPerElement();
    // Guards the division and the subtraction below, which would wrap for an offset of fewer than
    // skew elements.
    if (elementSize == 0 || offset / elementSize < view.skew)
        return nullptr;
    // With 4-byte elements, an offset of 272, a size of 64 and a skew of 4, the texture is 64 / 4
    // + 4 = 20 texels wide, begins at (68 - 4) * 4 = 256 and spans 80 bytes.
    const uint64_t width = view.size / elementSize + view.skew;
    return command.buffer->newTextureWithDescriptor(
        static_cast<VLMBuffer*>(command.resource)->CreateTextureDescriptor(format, width),
        (offset / elementSize - view.skew) * elementSize, width * elementSize);
}

void FillTexels(VLMCommandEncoder& encoder, const ClearUnorderedAccessViewCommand& command, uint64_t offset,
                const ABBufferViewMetadata& view) {
    Ref<ZRLTexture> texture = TextureOfBufferView(encoder, command, offset, view);
    if (!texture || texture->width() <= view.skew)
        return;
    // Has to be read before the texture is moved into the fill. Rectangles are clipped to the
    // view, without the skewed texels.
    const uint64_t length = texture->width() - view.skew;
    const UnorderedAccessFill fill(encoder, command, std::move(texture), DXGI_FORMAT(view.format));
    const bool isFloat = fill.value.componentType == ClearComponentType::Float;
    ZRLComputeCommandEncoder* const pass =
        fill.texture ? BeginBufferClear(encoder, isFloat ? Helper::texBufClearFloat : Helper::texBufClearUint)
                     : nullptr;
    if (!pass)
        return;

    pass->setTexture(fill.texture, 0);
    ForEachRange(command, length, [&](uint64_t first, uint64_t count) {
        // Moves the range past the skew: with a skew of 4, element 3 of the view is texel 7.
        const helper::TextureBufferClear arguments{uint32_t(first + view.skew), fill.value.bits};
        pass->setBytes(&arguments, sizeof arguments, helper::kFirstComputeIndex);
        pass->dispatchThreads({count, 1, 1}, kHelperThreadgroup);
    });
}

// Fills at once in a compute pass, as 32-bit words where that gives the right bits and otherwise
// through a texture, then puts a barrier between the fill and later shader work.
void ClearBufferView(VLMCommandEncoder& encoder, const ClearUnorderedAccessViewCommand& command) {
    const auto view = std::bit_cast<ABBufferViewMetadata>(command.view.metadata);
    const bool typed = view.flags & ABBufferViewMetadata::kTyped;
    if (!command.view.address || !command.buffer || (typed && !command.view.textureID))
        return;
    // Unsigned, so an address below the start of the buffer wraps to a huge offset; the range
    // check has to come before any use of it.
    const uint64_t offset = command.view.address - command.buffer->gpuAddress();
    if (!FitsWithin(offset, view.size, command.buffer->length()))
        return;

    // Zero bytes are zero in every format, so a full clear to zero can go word by word. Rectangles
    // count elements of the view's format, not words, and therefore rule it out.
    const bool zeroesWholeWords = command.count == 0 && command.values == Words{} &&
                                  view.size % sizeof(uint32_t) == 0 && offset % sizeof(uint32_t) == 0;
    if (!typed || zeroesWholeWords || (view.format == DXGI_FORMAT_R32_UINT && command.isUint))
        FillWords(encoder, command, offset, view.size);
    else
        FillTexels(encoder, command, offset, view);

    if (VLMDevice::ForceBarriersSync)
        encoder.EnqueueInternalBarrier(kAllStages, kAllStages);
    else
        encoder.EnqueueInternalBarrier(StageType::Compute, kShaderStages);
}

} // namespace

void EncodeClearRenderTargetView(VLMCommandEncoder& encoder, const ClearRenderTargetViewCommand& command) {
    const VLMAttachmentDescriptor& target = command.target;
    if (!target.view)
        return;
    encoder.Count(VLMStat::Clears);

    uint16_t sliceCount = target.sliceCount;
    // For a 3D view the slices are depth slices, and a count of 0 means all from firstSlice on.
    // With depth 16 and firstSlice 10, 6 are available, so 0 and 8 both give 6; a firstSlice past
    // the depth gives 0.
    if (Is3D(*target.view)) {
        const uint16_t available = target.view->depth() - std::min<uint64_t>(target.firstSlice, target.view->depth());
        sliceCount = sliceCount ? std::min(sliceCount, available) : available;
    }
    const ClearValue value{ComponentTypeOf(target.format), true, std::bit_cast<Words>(command.color)};
    EnqueueAttachmentClear(encoder, ClearAspect::Color,
                           {target.view, value, RectsOf(command), target.firstSlice, sliceCount}, sliceCount);
}

void EncodeClearDepthStencilView(VLMCommandEncoder& encoder, const ClearDepthStencilViewCommand& command) {
    ZRLTexture* const view = command.target.view;
    if (!view)
        return;
    encoder.Count(VLMStat::Clears);

    // Depth and stencil are queued as separate clears, and one whose aspect the view's format
    // lacks is skipped. Depth travels as the bits of its float in the first word.
    if (command.clearDepth && FormatHasDepth(view->pixelFormat())) {
        const ClearValue value{ClearComponentType::Float, false, {std::bit_cast<uint32_t>(command.depth)}};
        EnqueueAttachmentClear(encoder, ClearAspect::Depth, {view, value, RectsOf(command)}, command.target.sliceCount);
    }
    if (command.clearStencil && FormatHasStencil(view->pixelFormat())) {
        const ClearValue value{ClearComponentType::UnsignedInteger, false, {command.stencil}};
        EnqueueAttachmentClear(encoder, ClearAspect::Stencil, {view, value, RectsOf(command)},
                               command.target.sliceCount);
    }
}

void EncodeClearUnorderedAccessView(VLMCommandEncoder& encoder, const ClearUnorderedAccessViewCommand& command) {
    if (!command.resource)
        return;
    encoder.Count(VLMStat::Clears);
    if (command.resource->GetResourceType() == VLMResourceType::Buffer) {
        ClearBufferView(encoder, command);
        return;
    }
    if (command.resource->GetResourceType() != VLMResourceType::Texture || !command.view.textureID)
        return;

    auto [view, format] = encoder.Device().FindTextureView(command.view.textureID);
    if (!view) {
        VLM_ERROR("Dropped clear UAV on texture");
        return;
    }
    const UnorderedAccessFill fill(encoder, command, std::move(view), format);
    if (!fill.texture)
        return;
    // A 3D texture is cleared through its full depth. Unlike the clears of targets above, this one
    // is queued without announcing that the texture will be rendered to.
    const uint16_t sliceCount = Is3D(*fill.texture) ? fill.texture->depth() : 1;
    encoder.EnqueueClear(ClearAspect::Color, {fill.texture, fill.value, RectsOf(command), 0, sliceCount}, sliceCount);
}
