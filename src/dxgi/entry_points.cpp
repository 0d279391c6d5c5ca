/*
 * Exports DXGI's C functions: the three factory creators all end in CreateDXGIFactory2, which
 * ignores its flags and queries the one DXGIFactory, so the first call may also run the library's
 * start-up.
 */
#include "boundary/export.h"
#include "dxgi/factory.h"
#include "dxgi/swap_chain.h"

extern "C" {

VLM_EXPORT HRESULT WINAPI CreateDXGIFactory2(UINT, REFIID id, void** factory) {
    return factory ? DXGIFactory::Instance().QueryInterface(id, factory) : E_FAIL;
}

VLM_EXPORT HRESULT WINAPI CreateDXGIFactory1(REFIID id, void** factory) {
    return CreateDXGIFactory2(0, id, factory);
}

VLM_EXPORT HRESULT WINAPI CreateDXGIFactory(REFIID id, void** factory) {
    return CreateDXGIFactory2(0, id, factory);
}

VLM_EXPORT HRESULT WINAPI DXGIDeclareAdapterRemovalSupport() {
    return S_OK;
}

VLM_EXPORT uint32_t WINAPI GetDXGISwapChainTotalFramesPresented() {
    // Relaxed order is enough for a count that is read on its own.
    return DXGISwapChain::totalFramesPresented.load(std::memory_order_relaxed);
}

} // extern "C"
