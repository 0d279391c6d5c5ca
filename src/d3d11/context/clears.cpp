/*
 * Turns the clear calls of the immediate context into records in m_list, with the rectangles
 * stored behind each record and none where a whole view is cleared. The five public entries take
 * the lock and check their pointers, and the helpers below them rely on both. Colour and
 * depth-stencil clears end in NoteAttachmentClear, which tells the resource's hazard tracker of
 * the write. Unordered access clears do not go to the tracker; for a buffer they are set between
 * two barriers instead. On either path the view is retained and stamped once its record is in the
 * list.
 */
#include "d3d11/context/immediate_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The number of rectangles is the last field of each clear record.
template <class Command, class... Fields>
void AppendClear(VLMCommandListZRL& list, std::span<const D3D11_RECT> rects, Fields... fields) {
    // The size given to AppendWithElements makes the room that the copy below fills, so both must
    // come from the same span. Three rectangles give a record whose last field is 3 with three
    // elements behind it.
    Command& record = list.AppendWithElements<Command>(rects.size(), fields..., uint32_t(rects.size()));
    std::ranges::copy(rects, Elements(record).begin());
}

// ClearView gives an integer view integral floats: each is cut towards zero and held to the range of its channel, and
// NaN becomes 0.
std::array<uint32_t, 4> IntegralColor(const DXGIInfo& format, const FLOAT color[4]) {
    // A channel that the format lacks is never stored; it is only held to a word.
    constexpr double kWordBits = 32;
    const bool isSigned = format.Has(FormatFlagSint);
    std::array<uint32_t, 4> values{};
    for (size_t channel = 0; channel < values.size(); ++channel) {
        const double bits = format.channelBits[channel] ? format.channelBits[channel] : kWordBits;
        // A signed channel of 8 bits gets -128 to 127, an unsigned one 0 to 255. The sums are done
        // in double because a float cannot hold 2^32 - 1 and would round it up to 2^32, which no
        // longer fits the word.
        const double highest = std::exp2(isSigned ? bits - 1 : bits) - 1;
        const double lowest = isSigned ? -highest - 1 : 0;
        // NaN is tested first, since std::clamp would let it through and its conversion to an
        // integer is undefined. In a signed 8-bit channel 300.7 is cut to 300 and held to 127.
        const double value =
            std::isnan(color[channel]) ? 0 : std::clamp(std::trunc(double(color[channel])), lowest, highest);
        // The step through int32_t is needed for negative values, as a negative double has no
        // defined conversion to uint32_t; -2 is stored as 0xFFFFFFFE.
        values[channel] = isSigned ? uint32_t(int32_t(value)) : uint32_t(value);
    }
    return values;
}

} // namespace

void D3D11DeviceContext::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) {
    const auto lock = Lock();
    if (view && color)
        ClearColor(D3D11RenderTargetView::ObjectBehind(view), color, {});
}

void D3D11DeviceContext::ClearDepthStencilView(ID3D11DepthStencilView* pointer, UINT flags, FLOAT depth,
                                               UINT8 stencil) {
    const auto lock = Lock();
    D3D11DepthStencilView* const view = D3D11DepthStencilView::FromInterface(pointer);
    if (!view)
        return;
    const bool clearDepth = flags & D3D11_CLEAR_DEPTH, clearStencil = flags & D3D11_CLEAR_STENCIL;
    AppendClear<ClearDepthStencilViewCommand>(*m_list, {}, view->GetDescriptor(), clearDepth, clearStencil, depth,
                                              stencil);
    // The tracker must hear only of the aspects that are written: a clear of depth alone sets
    // Stencil here, and NoteAttachmentClear takes it out of the view's aspects.
    Flags<FormatAspect> untouched;
    untouched.Set(FormatAspect::Depth, !clearDepth);
    untouched.Set(FormatAspect::Stencil, !clearStencil);
    NoteAttachmentClear(*view, untouched);
}

void D3D11DeviceContext::ClearUnorderedAccessViewUint(ID3D11UnorderedAccessView* view, const UINT values[4]) {
    const auto lock = Lock();
    if (view && values)
        ClearUnorderedAccess(D3D11UnorderedAccessView::ObjectBehind(view), values, true, {});
}

void D3D11DeviceContext::ClearUnorderedAccessViewFloat(ID3D11UnorderedAccessView* pointer, const FLOAT values[4]) {
    const auto lock = Lock();
    D3D11UnorderedAccessView* const view = D3D11UnorderedAccessView::FromInterface(pointer);
    if (!view || !values)
        return;
    const DXGI_FORMAT format = view->Desc().Format;
    if (format != DXGI_FORMAT_UNKNOWN && !dxgi_info[format].Has(FormatFlagSint | FormatFlagUint | FormatFlagTypeless))
        ClearUnorderedAccess(*view, values, false, {});
}

void D3D11DeviceContext::ClearView(ID3D11View* view, const FLOAT color[4], const D3D11_RECT* array, UINT rectCount) {
    const auto lock = Lock();
    if (!color)
        return;
    // A null array counts as no rectangles, whatever rectCount says.
    const std::span<const D3D11_RECT> rects(array, array ? rectCount : 0);
    if (auto* target = ::As<D3D11RenderTargetView>(view)) {
        ClearColor(*target, color, rects);
    } else if (auto* depthStencil = ::As<D3D11DepthStencilView>(view)) {
        // The depth is the first of the four colour values. Stencil is not cleared, and its 0 only
        // fills the field.
        AppendClear<ClearDepthStencilViewCommand>(*m_list, rects, depthStencil->GetDescriptor(), true, false, color[0],
                                                  uint8_t{0});
        NoteAttachmentClear(*depthStencil, {});
    } else if (auto* unordered = ::As<D3D11UnorderedAccessView>(view)) {
        const DXGIInfo& format = dxgi_info[unordered->Desc().Format];
        if (format.IsInteger())
            ClearUnorderedAccess(*unordered, IntegralColor(format, color).data(), true, rects);
        else
            ClearUnorderedAccess(*unordered, color, false, rects);
    }
}

void D3D11DeviceContext::ClearColor(D3D11RenderTargetView& view, const FLOAT color[4],
                                    std::span<const D3D11_RECT> rects) {
    AppendClear<ClearRenderTargetViewCommand>(*m_list, rects, view.GetDescriptor(),
                                              std::array{color[0], color[1], color[2], color[3]});
    NoteAttachmentClear(view, {});
}

void D3D11DeviceContext::NoteAttachmentClear(D3D11View& view, Flags<FormatAspect> untouched) {
    Retain(&view);
    Stamp(view);
    if (HazardTracker* tracker = view.Storage().Tracker()) {
        D3D11SubresourceDesc cleared = view.Subresources();
        cleared.aspect.Clear(untouched);
        // The position given is the size of the list with the clear's record already in it, so
        // callers append first.
        tracker->UpdateUsage(NextSubmissionID(), cleared, D3D11::kAttachmentWrite,
                             m_list->GetUsedCommandAllocationSize());
    }
}

// `values` are four integers or floats, and are passed on bit for bit.
void D3D11DeviceContext::ClearUnorderedAccess(D3D11UnorderedAccessView& view, const void* values, bool isUint,
                                              std::span<const D3D11_RECT> rects) {
    std::array<uint32_t, 4> bits;
    std::memcpy(bits.data(), values, sizeof bits);
    ZRLBuffer* const buffer = view.IsBuffer() ? view.Buffer().GetZirelBuffer() : nullptr;

    if (buffer)
        m_list->Append<InternalBarrierCommand>(kShaderStages, kShaderStages);
    AppendClear<ClearUnorderedAccessViewCommand>(*m_list, rects, view.GetDescriptor(), &view.Resource().Core(), buffer,
                                                 bits, isUint);
    if (buffer) {
        m_list->Append<InternalBarrierCommand>(kShaderStages, kShaderStages);
        // The accesses noted so far lie before the barrier just recorded, so they are dropped
        // together with the last pass.
        ForgetAccesses(view.Resource());
        m_lastPass = {};
    }
    Retain(&view);
    Stamp(view);
}
