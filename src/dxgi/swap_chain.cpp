/*
 * Builds a swap chain on a window, owns its back buffers through creation and resizing, and
 * answers the queries about them. Construction connects the window first, because that fills in
 * open dimensions, then makes the buffers through ResizeBuffers, and only after that starts pacing
 * and joins the output. m_lock keeps buffer changes and lookups apart from presents, while
 * m_descLock guards just the description. Calls that have no counterpart here are reported as
 * unsupported and fail.
 */
#include "dxgi/swap_chain.h"

#include "boundary/diagnostics.h"
#include "boundary/hookable_table.h"
#include "boundary/log.h"
#include "core/device.h"
#include "core/format_table.h"
#include "core/resource.h"
#include "display/layer.h"
#include "dxgi/adapter.h"
#include "dxgi/factory.h"
#include "dxgi/output.h"
#include "dxgi/usage_statistics.h"
#include "dxgi/write_out.h"
#include "encoding/command_queue.h"

#include <d3d11_4.h>
#include <d3d12.h>

#include <algorithm>

namespace {

// The table is built on the first call and shared by all swap chains. The slot count has to match
// the methods of IDXGISwapChain4 with its bases: 3 + 4 + 1 + 10 + 11 + 7 + 4 + 1 = 41.
CallTable GetDXGISwapchainExternalVTable() {
    constexpr unsigned long kSlots = 41;
    static const CallTable table = CreateHookableVTable("dxgi", DXGISwapChain::ExternalVTable, kSlots);
    return table;
}

// Looks at the first adapter alone, and needs the factory to have at least one. Null means that
// this adapter has no outputs.
DXGIOutput* FirstOutput(const DXGIFactory& factory) {
    const auto outputs = factory.Adapters().front()->Outputs();
    return outputs.empty() ? nullptr : outputs.front().Get();
}

// Checked before a window is connected and again on each resize, where a kept count or format may
// meet a new one.
bool CanHaveBuffers(const DXGI_SWAP_CHAIN_DESC1& desc) {
    return desc.BufferCount != 0 && desc.BufferCount <= DXGI_MAX_SWAP_CHAIN_BUFFERS &&
           dxgi_info[desc.Format].Has(FormatFlagRenderable);
}

// Fractions are cut off, so 1279.6 gives 1279. Zero, negative and NaN extents fail the comparison
// and give 1, and the upper bound keeps the cast within what a UINT can hold.
UINT AtLeastOnePixel(double extent) {
    return extent >= 1 ? static_cast<UINT>(std::min<double>(extent, UINT32_MAX)) : 1;
}

// GetBuffer asks this before it queries the buffer, so an interface of the other API is turned
// down there.
bool IsBufferInterface(DXGISwapchainAPI api, REFIID id) {
    return api == DXGISwapchainAPI::D3D12 ? IsOneOf<ID3D12Resource, ID3D12Resource1, ID3D12Resource2>(id)
                                          : IsOneOf<ID3D11Texture2D, ID3D11Texture2D1, ID3D11Resource>(id);
}

DXGI_MODE_SCALING ModeScaling(DXGI_SCALING scaling) {
    switch (scaling) {
    case DXGI_SCALING_STRETCH: return DXGI_MODE_SCALING_STRETCHED;
    case DXGI_SCALING_ASPECT_RATIO_STRETCH: return DXGI_MODE_SCALING_CENTERED;
    default: return DXGI_MODE_SCALING_UNSPECIFIED;
    }
}

} // namespace

// The source and the factory are kept as plain references and must outlive the swap chain. Callers
// have to look at the construction result, since a failed swap chain is still an object.
DXGISwapChain::DXGISwapChain(DXGIFactory& factory, DXGIOutput* output, DXGIPresentSource& source,
                             const DXGI_SWAP_CHAIN_DESC1& desc, HWND windowHandle)
    : m_windowHandle(windowHandle),
      m_device(&source.PresentDevice()),
      m_queue(source.PresentQueue()),
      m_source(source),
      m_api(source.PresentAPI()),
      m_factory(factory),
      m_output(output ? output : FirstOutput(factory)),
      m_showsHUD(getEnvBoolPublic("VLM_SHOW_HUD_STATS", true)),
      m_desc(desc) {
    SetExternalTable(GetDXGISwapchainExternalVTable());
    m_constructionResult = CanHaveBuffers(desc) ? ConnectWindow() : DXGI_ERROR_INVALID_CALL;
    // Takes the size from m_desc, not desc, because ConnectWindow has replaced zeros there. A
    // description of 0x720 on a window 1280 wide arrives here as 1280x720.
    if (SUCCEEDED(m_constructionResult))
        m_constructionResult = ResizeBuffers(desc.BufferCount, m_desc.Width, m_desc.Height, desc.Format, desc.Flags);
    // Leaves before pacing starts, so m_latencyObject stays null and StopFramePacing has nothing
    // to close.
    if (FAILED(m_constructionResult))
        return;

    StartFramePacing();
    RegisterHUDMetrics();
    VLM_NOTICE(Info, "Created %s Swapchain", m_api == DXGISwapchainAPI::D3D12 ? "D3D12" : "D3D11");
    ReportFirstSwapChain(m_api);
    if (m_output)
        m_output->AddSwapChain(*this);
}

// Nothing here waits: every present has completed, or it would still hold the swap chain.
DXGISwapChain::~DXGISwapChain() {
    if (m_output)
        m_output->RemoveSwapChain(*this);
    StopFramePacing();
}

// A dimension that the description leaves open is the window's.
HRESULT DXGISwapChain::ConnectWindow() {
    m_window = CreateWindowObject(m_device->GetZirelDevice());
    TAVIWindowInfo info{};
    if (!m_window || !m_window->Init(m_windowHandle, &m_desc, &info)) {
        VLM_ERROR("Failed to initialize swapchain");
        return E_FAIL;
    }
    if (m_desc.Width == 0)
        m_desc.Width = AtLeastOnePixel(static_cast<double>(info.clientWidth));
    if (m_desc.Height == 0)
        m_desc.Height = AtLeastOnePixel(info.clientHeight);
    return S_OK;
}

// One pointer serves all the DXGI interfaces, as each derives from the one before it. The class's
// own id yields the implementation object instead.
void* DXGISwapChain::AsInterface(REFGUID id) {
    if (IsOneOf<IUnknown, IDXGIObject, IDXGIDeviceSubObject, IDXGISwapChain, IDXGISwapChain1, IDXGISwapChain2,
                IDXGISwapChain3, IDXGISwapChain4>(id))
        return GetInterface();
    if (IsOneOf<DXGISwapChain>(id))
        return this;
    if (IsOneOf<ID3DDestructionNotifier>(id))
        return GetDestructionNotifierInterface();
    return VLMUnknown::AsInterface(id);
}

HRESULT DXGISwapChain::GetParent(REFIID id, void** parent) {
    return m_factory.QueryInterface(id, parent);
}

HRESULT DXGISwapChain::GetDevice(REFIID id, void** device) {
    return m_device->QueryInterface(id, device);
}

// Hands out a copy, so the caller's values stay consistent even if a resize follows at once.
DXGI_SWAP_CHAIN_DESC1 DXGISwapChain::Description() const {
    std::scoped_lock lock(m_descLock);
    return m_desc;
}

HRESULT DXGISwapChain::GetDesc(DXGI_SWAP_CHAIN_DESC* desc) {
    const DXGI_SWAP_CHAIN_DESC1 own = Description();
    const DXGI_MODE_DESC mode{
        .Width = own.Width,
        .Height = own.Height,
        .RefreshRate = RefreshRate(),
        .Format = own.Format,
        .Scaling = ModeScaling(own.Scaling),
    };
    // The refresh rate and the windowed state are read at the time of the call; they are not those
    // of the creation description.
    return WriteOut(desc, {mode, own.SampleDesc, own.BufferUsage, own.BufferCount, m_windowHandle, !m_fullscreen,
                           own.SwapEffect, own.Flags});
}

HRESULT DXGISwapChain::GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) {
    return WriteOut(desc, Description());
}

HRESULT DXGISwapChain::GetHwnd(HWND* windowHandle) {
    return WriteOut(windowHandle, m_windowHandle);
}

// The lock keeps a resize from replacing the buffers between the bounds check and the query. The
// call can therefore wait as long as a present does.
HRESULT DXGISwapChain::GetBuffer(UINT index, REFIID id, void** buffer) {
    std::scoped_lock lock(m_lock);
    if (!buffer || index >= m_backBuffers.size() || !IsBufferInterface(m_api, id))
        return DXGI_ERROR_INVALID_CALL;
    return m_backBuffers[index]->QueryInterface(id, buffer);
}

HRESULT DXGISwapChain::ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags) {
    std::scoped_lock lock(m_lock);
    // m_lock is enough for reading m_desc here, since writers hold it too. A zero count or an
    // unknown format keeps the present value, while the flags are always replaced.
    DXGI_SWAP_CHAIN_DESC1 desc = m_desc;
    desc.BufferCount = count ? count : desc.BufferCount;
    desc.Width = width;
    desc.Height = height;
    desc.Format = format != DXGI_FORMAT_UNKNOWN ? format : desc.Format;
    desc.Flags = flags;
    // One zero is enough for both dimensions to come from the view: a request for 0x600 on a view
    // of 800.5x450 gives 800x450. Without a view the result is 1x1.
    if (width == 0 || height == 0) {
        const PKView* view = m_window->View(m_windowHandle);
        const PKRect frame = view ? view->frame() : PKRect{};
        desc.Width = AtLeastOnePixel(frame.width);
        desc.Height = AtLeastOnePixel(frame.height);
    }
    return CanHaveBuffers(desc) ? ResizeBuffersInternal(desc) : DXGI_ERROR_INVALID_CALL;
}

// The new buffers are made before the old ones go, so that a failure leaves a swap chain that still presents.
HRESULT DXGISwapChain::ResizeBuffersInternal(const DXGI_SWAP_CHAIN_DESC1& desc) {
    // The caller holds m_lock, so no new present can join while the queue drains.
    m_queue->PrepareForPresent();
    m_queue->WaitUntilDrained();

    // If one buffer fails, this vector frees those already made, and m_backBuffers and m_desc stay
    // as they were. Both sets exist for a while, so resizing three buffers takes room for six.
    std::vector<AppRef<VLMResource>> buffers(desc.BufferCount);
    for (AppRef<VLMResource>& buffer : buffers) {
        buffer = CreateBackBuffer(desc);
        if (!buffer)
            return E_OUTOFMEMORY;
    }
    // A present is no submission, and would show the buffers without having them initialised.
    m_queue->FlushResourceInitializationAndWait();

    // The index goes back to 0 because the old one may not exist any more, as when three buffers
    // at index 2 become two.
    ReleaseBackbuffers();
    m_backBuffers = std::move(buffers);
    m_currentIndex = 0;
    {
        std::scoped_lock lock(m_descLock);
        m_desc = desc;
    }

    // Presents are paced by their minimum duration instead.
    if (LYZirelLayer* layer = Layer())
        layer->setDisplaySyncEnabled(false);
    m_window->BuffersResized(m_windowHandle, desc.Width, desc.Height, desc.Format);
    return S_OK;
}

// On an upload heap Direct3D 11 makes a dynamic texture, whose storage can be discarded after each present.
InternalRef<VLMResource> DXGISwapChain::CreateBackBuffer(const DXGI_SWAP_CHAIN_DESC1& desc) const {
    // Direct3D 12 buffers are rotated by index instead and need no discarding. The staging buffer
    // is made here as well, so it matches the back buffers in size and format. Callers check for
    // null.
    const VLMHeapDesc heap{.type = m_api == DXGISwapchainAPI::D3D11 ? VLMHeapType::Upload : VLMHeapType::Default};
    const VLMResourceDesc texture{
        .dimension = VLMResourceDimension::Texture2D,
        .width = desc.Width,
        .height = desc.Height,
        .format = desc.Format,
        .layout = VLMTextureLayout::UndefinedSwizzle64KB,
        .flags = VLMResourceFlag::RenderTarget | VLMResourceFlag::ShaderResource,
    };
    return m_device->CreateResource(heap, texture, true);
}

// m_shownBuffer is a bare pointer into m_backBuffers and would dangle if it outlived them. The
// staging buffer has the old size; the next partial present makes another. Frames in flight hold
// references of their own.
void DXGISwapChain::ReleaseBackbuffers() {
    m_shownTexture = nullptr;
    m_shownBuffer = nullptr;
    m_stagingBuffer = nullptr;
    m_backBuffers.clear();
}

// Like the unsupported methods below, this leaves its out parameter unwritten, so callers must go
// by the result.
HRESULT DXGISwapChain::GetCoreWindow(REFIID, void**) {
    VLM_UNSUPPORTED("IDXGISwapchain::GetCoreWindow");
    return E_FAIL;
}

HRESULT DXGISwapChain::GetRestrictToOutput(IDXGIOutput**) {
    VLM_UNSUPPORTED("IDXGISwapChain1::GetRestrictToOutput");
    return E_FAIL;
}

HRESULT DXGISwapChain::SetBackgroundColor(const DXGI_RGBA*) {
    VLM_UNSUPPORTED("IDXGISwapChain1::SetBackgroundColor");
    return E_FAIL;
}

HRESULT DXGISwapChain::GetBackgroundColor(DXGI_RGBA*) {
    VLM_UNSUPPORTED("IDXGISwapChain1::GetBackgroundColor");
    return E_FAIL;
}

HRESULT DXGISwapChain::SetRotation(DXGI_MODE_ROTATION) {
    VLM_UNSUPPORTED("IDXGISwapChain1::SetRotation");
    return E_FAIL;
}

HRESULT DXGISwapChain::GetRotation(DXGI_MODE_ROTATION*) {
    VLM_UNSUPPORTED("IDXGISwapChain1::GetRotation");
    return E_FAIL;
}

HRESULT DXGISwapChain::SetSourceSize(UINT, UINT) {
    VLM_UNSUPPORTED("IDXGISwapChain2::SetSourceSize");
    return E_FAIL;
}

HRESULT DXGISwapChain::GetSourceSize(UINT*, UINT*) {
    VLM_UNSUPPORTED("IDXGISwapChain2::GetSourceSize");
    return E_FAIL;
}

HRESULT DXGISwapChain::SetMatrixTransform(const DXGI_MATRIX_3X2_F*) {
    VLM_UNSUPPORTED("IDXGISwapChain2::SetMatrixTransform");
    return E_FAIL;
}

HRESULT DXGISwapChain::GetMatrixTransform(DXGI_MATRIX_3X2_F*) {
    VLM_UNSUPPORTED("IDXGISwapChain2::GetMatrixTransform");
    return E_FAIL;
}
