/*
 * Records the clears of render targets, depth-stencil views and unordered access views, and the
 * fills that give new resources their contents. Each clear looks up its view, converts the colour
 * to what the view's format stores, and clears either the whole view or the clamped rectangles.
 * Buffer views take one of two ways: a plain fill of 32-bit words where the bits are the same in
 * either case, or a fill through a texture buffer that does the format conversion. A clear whose
 * view cannot be found is dropped.
 */
#include "d3d12/lists/jrl_list.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "core/buffer.h"
#include "core/clear_value.h"
#include "core/format_table.h"
#include "core/texture.h"
#include "d3d12/descriptor_heap.h"
#include "shaders/compiler.h"

#include <cmath>

namespace {

// Used as both sides of a barrier ahead of an attachment clear, so that the clear lands after the
// attachment writes recorded before it.
constexpr JRLBarrierScope kAttachmentWrites{JRLStage::Fragment, JRLSemantic::Attachment, JRLAccess::Write};

template <class Integer>
uint32_t Truncated(float value) {
    using Limits = std::numeric_limits<Integer>;
    // NaN is caught first because clamp passes it through and its conversion to an integer is
    // undefined. The clamp is done in double, as float cannot hold 2147483647 exactly. For example
    // -3.7 becomes -3 for int32_t, stored as 0xFFFFFFFD, and 0 for uint32_t.
    return std::isnan(value) ? 0 : uint32_t(Integer(std::clamp<double>(value, Limits::min(), Limits::max())));
}

JROTextureClearValue ColorClearValue(const DXGIInfo& format, std::array<float, 4> color, bool unorm8Bias) {
    if (!format.IsInteger()) {
        VLMAdjustFloatClearColor(format.pixelFormat, unorm8Bias, color.data());
        return JROTextureClearValue::FromFloats(color);
    }
    // Integer formats take the numbers as integer bits, signed or unsigned by the format. A float
    // colour of 2.9 is stored as 2.
    JROTextureClearValue value;
    std::ranges::transform(color, value.color.begin(),
                           format.Has(FormatFlagSint) ? Truncated<int32_t> : Truncated<uint32_t>);
    return value;
}

JROTextureClearValue UnorderedAccessClearValue(DXGI_FORMAT format, bool isUint, std::array<uint32_t, 4> values) {
    // Rewrites the array in place. It is a copy, so the caller's values stay as they were.
    VLMGetUAVClearColorForTex(format, isUint, values.data());
    return {values};
}

// Without rectangles it clears `whole`. Those that there are reach through the given depth planes.
void ClearRects(JROCommandList& list, ZRLTexture& texture, const JROTextureClearValue& value, JRLTexturePlanes planes,
                std::span<const D3D12_RECT> rects, const ZRLRegion& whole, ZRLRange depth) {
    // The test is on the rectangles as given. If there are some but all of them clamp to nothing,
    // nothing is cleared, and the call does not fall back to the whole.
    if (rects.empty())
        list.clearTexture(&texture, value, {.planes = planes}, whole);
    for (const D3D12_RECT& given : rects) {
        if (const D3D12_RECT rect = ClampRect(given, texture.width(), texture.height()); !IsEmpty(rect))
            list.clearTexture(&texture, value, {.planes = planes}, RegionOf(rect, depth.location, depth.length));
    }
}

// The ranges of a buffer view's elements that the rectangles cover.
template <class Visitor>
void ForEachRange(std::span<const D3D12_RECT> rects, uint64_t elementCount, Visitor visit) {
    // A view without elements is not visited, which keeps empty fills from being recorded.
    if (rects.empty() && elementCount)
        visit(ZRLRange{0, elementCount});
    for (const D3D12_RECT& given : rects) {
        // The buffer counts as a texture one row high, so left and right are element indices and a
        // rectangle that misses row 0 is skipped. Left 4 and right 10 over 8 elements give start
        // 4, length 4. The count is capped because rectangle coordinates are signed 32-bit.
        const ZRLRegion region = RegionOf(ClampRect(given, std::min<uint64_t>(elementCount, INT32_MAX), 1));
        if (region.size.width)
            visit(ZRLRange{region.origin.x, region.size.width});
    }
}

bool IsZero(const std::array<uint32_t, 4>& values) {
    // Compares bits, so a float -0.0, which is 0x80000000, is not zero here.
    return values == std::array<uint32_t, 4>{};
}

} // namespace

void D3D12GraphicsCommandListJRL::ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE handle, const FLOAT color[4],
                                                        UINT rectCount, const D3D12_RECT* rects) {
    const auto* target = RenderTargetAt(handle);
    if (!target || !target->view || IsDepthStencilView(*target) || !color)
        return;

    ZRLTexture& texture = *target->view;
    ZRLRegion whole;
    ZRLRange depth{0, 1};
    // A view of a 3D texture may show only some of its depth slices, while the texture object
    // holds them all. Slices 4 to 7 of 16 give the depth range {4, 4} and a region limited to it;
    // with all slices in view the region stays empty, which means everything.
    if (texture.textureType() == ZRLTextureType::Type3D) {
        depth = {target->firstSlice, target->sliceCount};
        if (depth != ZRLRange{0, texture.depth()})
            whole = {{0, 0, depth.location}, {texture.width(), texture.height(), depth.length}};
    }
    Count(VLMStat::Clears);
    JRO().resourceBarrier({kAttachmentWrites, kAttachmentWrites}, &texture);
    const bool unorm8Bias = Device().GetCompiler().SupportFloatToUnorm8Bias();
    // Converts by the format of the view, which may differ from the one the resource was created
    // with.
    ClearRects(JRO(), texture, ColorClearValue(dxgi_info[target->format], FourOf(color), unorm8Bias),
               JRLTexturePlane::All, Given(rects, rectCount), whole, depth);
}

void D3D12GraphicsCommandListJRL::ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE handle, D3D12_CLEAR_FLAGS flags,
                                                        FLOAT depth, UINT8 stencil, UINT rectCount,
                                                        const D3D12_RECT* rects) {
    const auto* target = DepthStencilAt(&handle);
    if (!target || !target->view || !IsDepthStencilView(*target))
        return;

    const DXGIInfo& format = dxgi_info[target->format];
    JRLTexturePlanes planes;
    planes.Set(JRLTexturePlane::Depth, flags & D3D12_CLEAR_FLAG_DEPTH);
    // The stencil flag is dropped for a format without stencil, so that no plane is named that the
    // texture lacks.
    planes.Set(JRLTexturePlane::Stencil, (flags & D3D12_CLEAR_FLAG_STENCIL) && format.Has(FormatFlagStencil));
    // A format with no depth is cleared in all its planes, whatever the flags say.
    if (!format.Has(FormatFlagDepth))
        planes = JRLTexturePlane::All;

    ZRLTexture& texture = *target->view;
    Count(VLMStat::Clears);
    JRO().resourceBarrier({kAttachmentWrites, kAttachmentWrites}, &texture, {.planes = planes});
    // Even without rectangles the region is one slice deep, at the view's first slice, so the
    // other slices of the array keep their contents.
    ClearRects(JRO(), texture, {.depth = depth, .stencil = stencil}, planes, Given(rects, rectCount),
               {{0, 0, target->firstSlice}, {texture.width(), texture.height(), 1}}, {target->firstSlice, 1});
}

void D3D12GraphicsCommandListJRL::ClearUnorderedAccessViewImpl(const UnorderedAccessClear& clear) {
    Count(VLMStat::Clears);
    if (clear.resource.GetResourceType() == VLMResourceType::Buffer)
        ClearBufferView(static_cast<VLMBuffer&>(clear.resource), clear);
    else if (clear.resource.GetResourceType() == VLMResourceType::Texture && clear.view.textureID)
        ClearTextureView(clear);
}

void D3D12GraphicsCommandListJRL::ClearBufferView(VLMBuffer& buffer, const UnorderedAccessClear& clear) {
    constexpr uint64_t kWord = sizeof(uint32_t);
    const auto view = std::bit_cast<ABBufferViewMetadata>(clear.view.metadata);
    const bool typed = view.flags & ABBufferViewMetadata::kTyped;
    // Unsigned: a view address below the buffer's start wraps to a huge offset, which cannot lie
    // within the buffer's width.
    const uint64_t offset = clear.view.address - buffer.GetCurrentEntry().gpuAddress;
    if (!FitsWithin(offset, view.size, buffer.GetResourceDesc().width) || (typed && !clear.view.textureID))
        return;

    // Zero bits mean zero in any format, so whole words can be filled without conversion.
    // Rectangles rule this out, as they count elements and not words, and address and size must
    // both be multiples of 4.
    const bool zeroesWords =
        IsZero(clear.values) && clear.rects.empty() && clear.view.address % kWord == 0 && view.size % kWord == 0;
    if (!typed || (view.format == DXGI_FORMAT_R32_UINT && clear.isUint) || zeroesWords) {
        ForEachRange(clear.rects, view.size / kWord, [&](ZRLRange words) {
            // The ranges count words and the fill takes bytes: with a view offset of 256, words 4
            // to 9 become 24 bytes from 272. Only the first of the four values is used, one word
            // being the unit.
            JRO().fillBuffer(buffer.GetCurrentEntry().Buffer(), {offset + words.location * kWord, words.length * kWord},
                             clear.values[0]);
        });
    } else {
        ClearTypedBufferView(buffer, offset, clear);
    }
    // Makes the fill visible to shader accesses that follow, in render as well as compute stages.
    // The fill itself counts as a compute write.
    JRO().globalBarrier({{JRLStage::Compute, JRLSemantic::ShaderResource, JRLAccess::Write},
                         {JRLStage::Render | JRLStage::Compute, JRLSemantic::ShaderResource, JRLAccess::Write}});
}

// The view's texture buffer begins `skew` elements early.
void D3D12GraphicsCommandListJRL::ClearTypedBufferView(VLMBuffer& buffer, uint64_t offset,
                                                       const UnorderedAccessClear& clear) {
    const auto view = std::bit_cast<ABBufferViewMetadata>(clear.view.metadata);
    const auto format = DXGI_FORMAT(view.format);
    const DXGIInfo& info = dxgi_info[format];

    // A view that lives in a pool has no texture object.
    ZRLTexture* texels = Device().FindTextureView(clear.view.textureID).texture.Get();
    // The zero stride is excluded because it is divided by below. With a stride of 4, an offset of
    // 264, a size of 64 and a skew of 2, the texture buffer is 16 + 2 = 18 elements wide and
    // starts at byte (66 - 2) * 4 = 256.
    if (const uint64_t stride = info.bytesPerPixel; !texels && stride) {
        const uint64_t width = view.size / stride + view.skew;
        texels = Retain(buffer.GetCurrentEntry().Buffer()->newTextureWithDescriptor(
            buffer.CreateTextureDescriptor(format, width), (offset / stride - view.skew) * stride, width * stride));
    }
    // Integer values must reach memory as bits, so a format that is not unsigned is written
    // through its unsigned alias. Zero needs no alias, being the same bits either way.
    if (texels && clear.isUint && !IsZero(clear.values) && !info.Has(FormatFlagUint))
        texels = Retain(texels->newTextureViewWithPixelFormat(dxgi_info[info.uintAliasFormat].pixelFormat));
    if (!texels)
        return;

    const JROTextureClearValue value = UnorderedAccessClearValue(format, clear.isUint, clear.values);
    // Takes the skew off the width to get the view's own element count, then adds it to each
    // position: with a skew of 2, element 0 of the view is texel 2.
    ForEachRange(clear.rects, texels->width() - view.skew, [&](ZRLRange elements) {
        JRO().fillTextureBuffer(texels, {view.skew + elements.location, elements.length}, value);
    });
}

void D3D12GraphicsCommandListJRL::ClearTextureView(const UnorderedAccessClear& clear) {
    const auto [view, format] = Device().FindTextureView(clear.view.textureID);
    ZRLTexture* texture = view.Get();
    // As with typed buffers, integer values go through the unsigned alias so that their bits
    // arrive unconverted. The colour below is still worked out from the view's own format.
    if (texture && clear.isUint && !dxgi_info[format].Has(FormatFlagUint))
        texture =
            Retain(texture->newTextureViewWithPixelFormat(dxgi_info[dxgi_info[format].uintAliasFormat].pixelFormat));
    if (!texture) {
        VLM_ERROR("Dropped clear UAV on texture");
        return;
    }
    // Rectangles have no depth of their own, so each one clears all the depth planes of the view.
    ClearRects(JRO(), *texture, UnorderedAccessClearValue(format, clear.isUint, clear.values), JRLTexturePlane::Color,
               clear.rects, {}, {0, texture->depth()});
}

void D3D12GraphicsCommandListJRL::FillTexture(VLMTexture& texture, const FLOAT color[4]) {
    JRO().clearTexture(texture.GetCurrentEntry().Texture(), JROTextureClearValue::FromFloats(FourOf(color)));
}

void D3D12GraphicsCommandListJRL::FillBuffer(ZRLBuffer* buffer, uint8_t value) {
    // Multiplying by this repeats the byte in all four places of the word: 0xAB gives 0xABABABAB.
    constexpr uint32_t kEveryByte = 0x01010101;
    JRO().fillBuffer(buffer, {0, buffer->length()}, value * kEveryByte);
}
