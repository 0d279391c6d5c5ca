/*
 * Creates swap chains for windows and for composition. CreateSwapChain translates the older
 * description and calls CreateSwapChainForHwnd. CreateSwapChainForComposition first gets a window
 * from the host and then calls it too, so the construction lives in one place. Only the
 * composition path keeps state: a locked map from window to swap chain, through which a later
 * request for the same window gets the existing swap chain, resized if necessary.
 */
#include "dxgi/factory.h"

#include "core/application.h"
#include "dxgi/output.h"
#include "dxgi/swap_chain.h"

namespace {

// The program's pointer may be a wrapper's or a stranger's, so it is asked rather than looked into.
AppRef<VLMUnknown> OwnObjectBehind(IUnknown* pointer) {
    void* object = nullptr;
    if (FAILED(QueryApplicationInterface(pointer, __uuidof(VLMUnknown), &object)))
        return nullptr;
    // The query already added a reference, so it is adopted rather than counted again.
    return AppRef<VLMUnknown>::Adopt(static_cast<VLMUnknown*>(object));
}

HWND CompositionWindow(const DXGI_SWAP_CHAIN_DESC1& desc) {
    const TAVIWindowPointer window = CreateWindowObject(nullptr);
    return window && window->Version() >= 4 ? window->CompositionWindow(&desc) : nullptr;
}

HRESULT ResizeToFit(DXGISwapChain& swapChain, const DXGI_SWAP_CHAIN_DESC1& desc) {
    const DXGI_SWAP_CHAIN_DESC1 its = swapChain.Description();
    // ResizeBuffers runs only when the size, format or buffer count differs. A change in the flags
    // alone does not start one.
    if (its.Width == desc.Width && its.Height == desc.Height && its.Format == desc.Format &&
        its.BufferCount == desc.BufferCount)
        return S_OK;
    return swapChain.ResizeBuffers(desc.BufferCount, desc.Width, desc.Height, desc.Format, desc.Flags);
}

} // namespace

HRESULT DXGIFactory::CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                            const DXGI_SWAP_CHAIN_FULLSCREEN_DESC*, IDXGIOutput* restrictToOutput,
                                            IDXGISwapChain1** swapChain) {
    // Cleared before the checks, so that the early returns leave null behind.
    if (swapChain)
        *swapChain = nullptr;
    if (!window)
        return E_NOTIMPL;
    if (!device || !desc || !swapChain)
        return E_FAIL;

    const AppRef<VLMUnknown> object = OwnObjectBehind(device);
    // The source belongs to the object, so the reference to the object must be held for as long as
    // the source is used.
    DXGIPresentSource* source = object ? object->As<DXGIPresentSource>() : nullptr;
    if (!source || !source->PresentQueue())
        return E_FAIL;

    // An output that is not one of ours becomes null, the same as asking for no restriction.
    const AppRef<VLMUnknown> output = restrictToOutput ? OwnObjectBehind(restrictToOutput) : nullptr;
    auto created =
        MakeAppRef<DXGISwapChain>(*this, output ? output->As<DXGIOutput>() : nullptr, *source, *desc, window);
    const HRESULT result = HandOut(created, IID_PPV_ARGS(swapChain));

    // A Direct3D 11 swap chain keeps its creation reference on top of the program's.
    if (SUCCEEDED(result) && source->PresentAPI() == DXGISwapchainAPI::D3D11)
        created->AddRef();
    return result;
}

HRESULT DXGIFactory::CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) {
    if (swapChain)
        *swapChain = nullptr;
    if (!desc)
        return E_FAIL;
    const DXGI_SWAP_CHAIN_DESC1 desc1{
        .Width = desc->BufferDesc.Width,
        .Height = desc->BufferDesc.Height,
        .Format = desc->BufferDesc.Format,
        .Stereo = FALSE,
        .SampleDesc = desc->SampleDesc,
        .BufferUsage = desc->BufferUsage,
        .BufferCount = desc->BufferCount,
        .Scaling = DXGI_SCALING_NONE,
        .SwapEffect = desc->SwapEffect,
        .AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED,
        .Flags = desc->Flags,
    };
    // A null swapChain is passed on as null, which lets CreateSwapChainForHwnd refuse it before
    // anything is made.
    IDXGISwapChain1* created = nullptr;
    const HRESULT result =
        CreateSwapChainForHwnd(device, desc->OutputWindow, &desc1, nullptr, nullptr, swapChain ? &created : nullptr);
    if (FAILED(result))
        return result;

    // CreateSwapChainForHwnd ignores its fullscreen description, so the mode is set here, once the
    // swap chain exists.
    if (!desc->Windowed)
        DXGISwapChain::FromInterface(created)->SetFullscreenState(TRUE, nullptr);
    *swapChain = created;
    return result;
}

HRESULT DXGIFactory::CreateSwapChainForComposition(IUnknown* device, const DXGI_SWAP_CHAIN_DESC1* desc,
                                                   IDXGIOutput* restrictToOutput, IDXGISwapChain1** swapChain) {
    if (swapChain)
        *swapChain = nullptr;
    if (!VLMDetectApplication().Has(AppFlag::CompositionSwapChains))
        return E_NOTIMPL;
    if (!device || !desc || !swapChain)
        return E_INVALIDARG;

    const InternalRef<VLMUnknown> object = OwnObjectBehind(device);
    const HWND window = object ? CompositionWindow(*desc) : nullptr;
    if (!window)
        return E_FAIL;

    // Held from the lookup to the insertion, so that two calls for one window cannot both create a
    // swap chain.
    std::scoped_lock lock(m_compositionLock);
    if (const auto known = m_compositionSwapChains.find(window); known != m_compositionSwapChains.end()) {
        // For example, a window first used at 1280x720 and now asked for at 1920x1080 has its
        // buffers resized and hands out the same swap chain.
        const HRESULT resized = ResizeToFit(*known->second, *desc);
        return FAILED(resized) ? resized : known->second->QueryInterface(IID_PPV_ARGS(swapChain));
    }
    const HRESULT result = CreateSwapChainForHwnd(device, window, desc, nullptr, restrictToOutput, swapChain);
    if (SUCCEEDED(result))
        m_compositionSwapChains.emplace(window, DXGISwapChain::FromInterface(*swapChain));
    return result;
}
