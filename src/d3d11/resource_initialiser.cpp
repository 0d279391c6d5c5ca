/*
 * Fills new textures with zeros by recording clears on a private context and signalling a fence
 * behind them. Initialise takes a batch, lets Zero pick a way to clear each texture, then flushes
 * and signals once for the whole batch. Textures that the GPU may write are cleared one mip and
 * slice at a time through short-lived views, the others by a plain fill. Outstanding reads the
 * same count of signals to tell whether a wait is still needed.
 */
#include "d3d11/resource_initialiser.h"

#include "d3d11/context/immediate_context.h"
#include "d3d11/device.h"
#include "d3d11/fence.h"
#include "d3d11/texture.h"

namespace {

constexpr FLOAT kZeroColor[4] = {};
constexpr UINT kZeroValues[4] = {};

ID3D11Resource* InterfaceOf(D3D11Texture& texture) {
    return texture.As<ID3D11Resource>();
}

} // namespace

D3D11ResourceInitialiser::D3D11ResourceInitialiser(D3D11Device& device)
    : m_device(device),
      m_context(MakeAppRef<D3D11DeviceContext>(device, false)),
      m_fence(MakeInternalRef<D3D11Fence>(device, 0)) {}

D3D11ResourceInitialiser::~D3D11ResourceInitialiser() = default;

VLMDevice::InitialisationFence D3D11ResourceInitialiser::Outstanding() const {
    // Each batch raises the value by one, so equality means that the last batch is done. After
    // three batches with two complete, 2 is not 3 and the caller is told to wait for 3.
    if (m_fence->GetCompletedValue() == m_signalledValue)
        return {};
    return {m_fence.Get(), m_signalledValue};
}

// Stamps and hazards are reckoned in the immediate context's submissions, so the clears must leave no trace in them.
void D3D11ResourceInitialiser::Initialise(std::span<const InternalRef<VLMUnknown>> textures) {
    for (const InternalRef<VLMUnknown>& object : textures) {
        auto& texture = static_cast<D3D11Texture&>(*object->As<VLMResource>());
        D3D11ResourceStorage& storage = texture.Storage();
        // Discard compares this stamp with the submissions that the immediate context has
        // completed, so a number from another count would make the instance look busy or free at
        // the wrong time.
        const uint64_t lastUse = storage.LastUse();
        std::optional<D3D11ResourceStorage::HazardTracker> hazards;
        // The clear starts from an empty tracker. UpdateUsage forgets pending accesses only when
        // the serial rises: had a clear left serial 9 behind while the immediate context was at 4,
        // its accesses would stay pending there.
        if (storage.Tracker())
            hazards = std::exchange(*storage.Tracker(), {});

        Zero(texture);

        storage.Stamp(lastUse);
        if (hazards)
            *storage.Tracker() = *hazards;
    }
    // The flush must come first, so that the signal is queued behind the clears; otherwise the
    // fence could reach its value before they had run.
    m_context->Flush();
    m_context->VLMCommandQueue::Signal(m_fence.Get(), ++m_signalledValue);
}

void D3D11ResourceInitialiser::Zero(D3D11Texture& texture) {
    using enum VLMResourceFlag;
    const VLMResourceDesc& desc = texture.GetResourceDesc();
    if (!desc.flags.Has(RenderTarget | DepthStencil | UnorderedAccess))
        return m_context->FillTexture(&texture, kZeroColor);

    for (UINT slice = 0; slice < desc.ArraySize(); ++slice) {
        for (UINT mip = 0; mip < desc.mipLevels; ++mip) {
            if (desc.flags.Has(DepthStencil))
                ClearDepthStencil(texture, mip, slice);
            else if (desc.flags.Has(RenderTarget))
                ClearRenderTarget(texture, mip, slice);
            else
                ClearUnorderedAccess(texture, mip, slice);
        }
    }
}

// A view takes its type from its texture, so the array form selects a slice of any texture but a volume. A texture
// that the GPU lets nobody view cannot be read through a view either, and is left as it is.

void D3D11ResourceInitialiser::ClearRenderTarget(D3D11Texture& texture, UINT mip, UINT slice) {
    const VLMResourceDesc& resource = texture.GetResourceDesc();
    D3D11_RENDER_TARGET_VIEW_DESC desc{dxgi_info[resource.format].typedFormat, D3D11_RTV_DIMENSION_TEXTURE2DARRAY};
    desc.Texture2DArray = {mip, slice, 1};
    // Both view descriptions lie in one union, so these fields replace the array ones written
    // above.
    if (resource.Is3D()) {
        desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE3D;
        desc.Texture3D = {mip, 0, resource.Depth()};
    }

    AppRef<ID3D11RenderTargetView> view;
    if (SUCCEEDED(m_device.CreateRenderTargetView(InterfaceOf(texture), &desc, view.Put())))
        m_context->ClearRenderTargetView(view.Get(), kZeroColor);
}

void D3D11ResourceInitialiser::ClearDepthStencil(D3D11Texture& texture, UINT mip, UINT slice) {
    const DXGI_FORMAT format = dxgi_info[texture.GetResourceDesc().format].depthStencilFormat;
    D3D11_DEPTH_STENCIL_VIEW_DESC desc{format, D3D11_DSV_DIMENSION_TEXTURE2DARRAY};
    desc.Texture2DArray = {mip, slice, 1};

    const Flags<FormatAspect> aspects = dxgi_info[format].aspectMask;
    // The planes follow the view's format: D32_FLOAT gives depth alone, D24_UNORM_S8_UINT both.
    // Depth is cleared to 0, not to the customary 1.
    const UINT planes = (aspects.Has(FormatAspect::Depth) ? D3D11_CLEAR_DEPTH : 0) |
                        (aspects.Has(FormatAspect::Stencil) ? D3D11_CLEAR_STENCIL : 0);
    AppRef<ID3D11DepthStencilView> view;
    if (SUCCEEDED(m_device.CreateDepthStencilView(InterfaceOf(texture), &desc, view.Put())))
        m_context->ClearDepthStencilView(view.Get(), planes, 0, 0);
}

void D3D11ResourceInitialiser::ClearUnorderedAccess(D3D11Texture& texture, UINT mip, UINT slice) {
    const VLMResourceDesc& resource = texture.GetResourceDesc();
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc{resource.format, D3D11_UAV_DIMENSION_TEXTURE2DARRAY};
    desc.Texture2DArray = {mip, slice, 1};

    AppRef<ID3D11UnorderedAccessView> view;
    if (FAILED(m_device.CreateUnorderedAccessView(InterfaceOf(texture), &desc, view.Put())))
        return;
    // Zero has the same bits either way, but the float clear is not meant for integer formats, and
    // a typeless one has no number type to convert to.
    if (dxgi_info[resource.format].Has(FormatFlagSint | FormatFlagUint | FormatFlagTypeless))
        m_context->ClearUnorderedAccessViewUint(view.Get(), kZeroValues);
    else
        m_context->ClearUnorderedAccessViewFloat(view.Get(), kZeroColor);
}
