/*
 * Draws ImGui frames through Direct3D 12 into a window's swap chain. Draw takes the next of a ring
 * of frame contexts, waits until the GPU is done with that context's last frame, records into the
 * single command list, submits, presents and signals the fence. One fence with a rising value
 * orders everything: each context remembers the value that ends its frame, and WaitForGpu waits
 * for a new one.
 */
#include "com_ptr.h"
#include "renderer.h"
#include "windows_calls.h"

#include <imgui_impl_dx12.h>

#include <d3d12.h>
#include <dxgi1_4.h>

#include <array>
#include <stdexcept>

namespace {

// The program records a frame while the GPU may still work on the two before it.
constexpr UINT kFramesInFlight = 3;
// Separate from the number of frames in flight: the swap chain says which back buffer is next,
// while the frame number picks the context, and the two indices need not agree.
constexpr UINT kBackBuffers = 3;
// The swap chain and ImGui's pipeline must agree on this format, so both take it from here.
constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_R8G8B8A8_UNORM;

class D3D12Renderer final : public Renderer {
public:
    // The order matters: the swap chain is made on the queue, the targets view its buffers, and
    // ImGui's backend comes last, when the device and the font heap exist.
    D3D12Renderer(HWND window, PictureSize size) {
        Check(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(m_device.Put())), "D3D12CreateDevice");
        const D3D12_COMMAND_QUEUE_DESC queueDesc{.Type = D3D12_COMMAND_LIST_TYPE_DIRECT};
        Check(m_device->CreateCommandQueue(&queueDesc, IID_PPV_ARGS(m_queue.Put())), "CreateCommandQueue");
        CreateSwapChain(window, size);
        CreateTargets();
        CreateRecording();

        // Holds the one descriptor through which shaders read ImGui's font texture, so it must be
        // visible to shaders.
        const D3D12_DESCRIPTOR_HEAP_DESC fontHeap{.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV,
                                                  .NumDescriptors = 1,
                                                  .Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE};
        Check(m_device->CreateDescriptorHeap(&fontHeap, IID_PPV_ARGS(m_fontHeap.Put())), "CreateDescriptorHeap");
        StartImGuiRenderer("ImGui_ImplDX12",
                           ImGui_ImplDX12_Init(m_device.Get(), kFramesInFlight, kFormat, m_fontHeap.Get(),
                                               m_fontHeap->GetCPUDescriptorHandleForHeapStart(),
                                               m_fontHeap->GetGPUDescriptorHandleForHeapStart()),
                           ImGui_ImplDX12_CreateDeviceObjects, ImGui_ImplDX12_Shutdown);
    }

    ~D3D12Renderer() override {
        // The GPU may still be using the backend's buffers and the members released after this
        // body, so it has to finish first.
        WaitForGpu();
        ImGui_ImplDX12_Shutdown();
        CloseHandle(m_fenceEvent);
    }

    void NewFrame() override { ImGui_ImplDX12_NewFrame(); }

    void Draw(ImDrawData* frame) override {
        // Frames 0, 1 and 2 take contexts 0, 1 and 2, and frame 3 comes back to context 0.
        FrameContext& context = m_frames[m_frameNumber++ % kFramesInFlight];
        // An allocator must not be reset while the GPU still runs commands recorded from it. On a
        // context's first use the value is 0, which the fence has already reached, so there is no
        // wait.
        WaitForFence(context.fenceValue);
        Check(context.allocator->Reset(), "ID3D12CommandAllocator::Reset");
        Check(m_list->Reset(context.allocator.Get(), nullptr), "ID3D12GraphicsCommandList::Reset");

        const UINT index = m_swapChain->GetCurrentBackBufferIndex();
        // A back buffer must be in the render target state to be drawn to and in the present state
        // to be shown, so this transition and the one after the drawing form a pair.
        Transition(m_backBuffers[index].Get(), D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
        m_list->ClearRenderTargetView(m_targets[index], kClearColor, 0, nullptr);
        m_list->OMSetRenderTargets(1, &m_targets[index], FALSE, nullptr);
        ID3D12DescriptorHeap* const heaps[] = {m_fontHeap.Get()};
        // Set before ImGui's draw data is recorded, since its draws refer to the font's descriptor
        // in this heap and a reset list has no heaps set.
        m_list->SetDescriptorHeaps(1, heaps);
        ImGui_ImplDX12_RenderDrawData(frame, m_list.Get());
        Transition(m_backBuffers[index].Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
        Check(m_list->Close(), "ID3D12GraphicsCommandList::Close");

        ID3D12CommandList* const lists[] = {m_list.Get()};
        m_queue->ExecuteCommandLists(1, lists);
        Check(m_swapChain->Present(1, 0), "IDXGISwapChain::Present");
        // Signalled after the frame's commands are queued, so reaching this value means that the
        // allocator is free again.
        context.fenceValue = Signal();
    }

    // The new signal queues behind all work submitted so far, so waiting for it waits for that
    // work too.
    void WaitForGpu() override { WaitForFence(Signal()); }

private:
    struct FrameContext {
        ComPtr<ID3D12CommandAllocator> allocator;
        // The fence value that ends the last frame recorded with this allocator, or 0 before the
        // first.
        UINT64 fenceValue = 0;
    };

    void CreateSwapChain(HWND window, PictureSize size) {
        ComPtr<IDXGIFactory4> factory;
        Check(CreateDXGIFactory2(0, IID_PPV_ARGS(factory.Put())), "CreateDXGIFactory2");
        const DXGI_SWAP_CHAIN_DESC1 desc{.Width = size.width,
                                         .Height = size.height,
                                         .Format = kFormat,
                                         .SampleDesc = {1, 0},
                                         .BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT,
                                         .BufferCount = kBackBuffers,
                                         .SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD};
        ComPtr<IDXGISwapChain1> swapChain;
        // In Direct3D 12 the swap chain is made on the command queue rather than the device,
        // because presents are queued there.
        Check(factory->CreateSwapChainForHwnd(m_queue.Get(), window, &desc, nullptr, nullptr, swapChain.Put()),
              "IDXGIFactory2::CreateSwapChainForHwnd");
        // The later interface is needed for GetCurrentBackBufferIndex, which Draw calls for each
        // frame.
        Check(swapChain->QueryInterface(IID_PPV_ARGS(m_swapChain.Put())), "QueryInterface(IDXGISwapChain3)");
    }

    void CreateTargets() {
        const D3D12_DESCRIPTOR_HEAP_DESC desc{.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV, .NumDescriptors = kBackBuffers};
        Check(m_device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(m_targetHeap.Put())), "CreateDescriptorHeap");
        // The distance between descriptors depends on the device, so it is asked for rather than
        // assumed. Target 2 lies two increments after the heap's start.
        const UINT increment = m_device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
        D3D12_CPU_DESCRIPTOR_HANDLE target = m_targetHeap->GetCPUDescriptorHandleForHeapStart();
        for (UINT index = 0; index < kBackBuffers; ++index, target.ptr += increment) {
            Check(m_swapChain->GetBuffer(index, IID_PPV_ARGS(m_backBuffers[index].Put())), "IDXGISwapChain::GetBuffer");
            m_device->CreateRenderTargetView(m_backBuffers[index].Get(), nullptr, target);
            m_targets[index] = target;
        }
    }

    void CreateRecording() {
        for (FrameContext& context : m_frames)
            Check(
                m_device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(context.allocator.Put())),
                "CreateCommandAllocator");
        Check(m_device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, m_frames[0].allocator.Get(), nullptr,
                                          IID_PPV_ARGS(m_list.Put())),
              "CreateCommandList");
        // A list is created open, but Draw begins with Reset, which needs a closed one.
        Check(m_list->Close(), "ID3D12GraphicsCommandList::Close");
        Check(m_device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(m_fence.Put())), "CreateFence");
        // The event resets itself when a wait is released by it, so the next wait starts
        // unsignalled.
        m_fenceEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    }

    // Only records the barrier, so the list must be open. `before` must be the state the resource
    // is really in at that point.
    void Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) {
        const D3D12_RESOURCE_BARRIER barrier{
            .Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION,
            .Transition = {resource, D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES, before, after}};
        m_list->ResourceBarrier(1, &barrier);
    }

    // Returns the value to wait for. Values only rise, so a fence that has reached one has reached
    // all the earlier ones.
    UINT64 Signal() {
        Check(m_queue->Signal(m_fence.Get(), ++m_lastFenceValue), "ID3D12CommandQueue::Signal");
        return m_lastFenceValue;
    }

    void WaitForFence(UINT64 value) {
        // Skips the event when the GPU is already that far, which is also the path for a context
        // that was never used.
        if (m_fence->GetCompletedValue() >= value)
            return;
        Check(m_fence->SetEventOnCompletion(value, m_fenceEvent), "ID3D12Fence::SetEventOnCompletion");
        if (WaitForSingleObject(m_fenceEvent, INFINITE) != WAIT_OBJECT_0)
            throw std::runtime_error("WaitForSingleObject failed on the fence's event");
    }

    ComPtr<ID3D12Device> m_device;
    ComPtr<ID3D12CommandQueue> m_queue;
    ComPtr<IDXGISwapChain3> m_swapChain;
    ComPtr<ID3D12DescriptorHeap> m_targetHeap, m_fontHeap;
    std::array<ComPtr<ID3D12Resource>, kBackBuffers> m_backBuffers;
    // Handles into m_targetHeap, by back buffer index, worked out once so that Draw need not add
    // up increments.
    std::array<D3D12_CPU_DESCRIPTOR_HANDLE, kBackBuffers> m_targets{};
    std::array<FrameContext, kFramesInFlight> m_frames;
    ComPtr<ID3D12GraphicsCommandList> m_list;
    ComPtr<ID3D12Fence> m_fence;
    UINT64 m_lastFenceValue = 0;
    // Counts the frames drawn; its remainder by kFramesInFlight picks the context.
    uint64_t m_frameNumber = 0;
    HANDLE m_fenceEvent = nullptr;
};

} // namespace

std::unique_ptr<Renderer> CreateD3D12Renderer(HWND window, PictureSize size) {
    return std::make_unique<D3D12Renderer>(window, size);
}
