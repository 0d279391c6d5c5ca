// A GPU that refuses memory: whichever allocation of a program's first frame it refuses, the program sees an error
// code or loses a command, and neither crashes nor waits forever; a refusal while the list records, in either path's
// own memory, is the error that Close returns. The device then draws and shows the next frame in full.

#include "d3d12_lists/list_fixture.h"
#include "host/host.h"

#include <dxgi1_4.h>

#include <chrono>
#include <thread>

namespace {

// The dispatch writes this many words, so the buffer ends up as 100 to 107 and then 1008 onwards.
// It must not exceed kRowWidth, as ExpectedFrame copies the words over the front of a row.
constexpr UINT kFillWords = 8;
// The target's single row lies at offset 0 of the same copy with a pitch of 256 bytes, so it ends
// before the buffer's words begin at 512.
constexpr UINT kBufferOffset = D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT; // of the buffer's words in the read-back copy
// The clear sets every target pixel to 7, then the draw paints pixels 4 to 7 with 9.
constexpr UINT kClearValue = 7, kPaintValue = 9, kFillValue = 100, kFirstPainted = 4, kPaintedCount = 4;
constexpr auto kPatience = std::chrono::seconds(20);

// Opaque green, which ExpectedFrame gives as {0, 255, 0, 255} for an 8-bit UNORM back buffer; the
// two must change together.
constexpr FLOAT kShownColour[4] = {0, 1, 0, 1};

// Equality compares all three members, so one comparison covers the draw, the dispatch and the
// present.
struct FrameBytes {
    Words target, buffer;
    HostFrame::RGBA8 shown; // the first pixel of the frame that the window showed
    bool operator==(const FrameBytes&) const = default;
};

// Follows the order in which RecordFrame writes: the clear and the staging copy lay down whole
// rows, then the paint and the fill replace parts of them.
FrameBytes ExpectedFrame() {
    FrameBytes bytes{Words(kRowWidth, kClearValue), Sequence(kRowWidth, 1000u), {0, 255, 0, 255}};
    std::fill_n(&bytes.target[kFirstPainted], kPaintedCount, kPaintValue);
    std::ranges::copy(Sequence(kFillWords, kFillValue), bytes.buffer.begin());
    return bytes;
}

// The failed call, when a step of the frame fails.
struct Refusal {
    // The source text of the call, as STEP spells it, or a sentence when the fence wait ran out.
    std::string call;
    HRESULT result;
};

// RunFrame serves both the frames that meet a refusal and the whole ones. Only the members at the
// end outlive a frame; everything else belongs to a single RunFrame call.
class RefusedAllocations : public ListTest {
protected:
    // Made before any refusal, as a program makes its device, queue and stock objects at start.
    void SetUp() override {
        m_paintDesc = PaintDesc();
        m_pixels = Pixels();
        ASSERT_OK(CreateDXGIFactory2(0, IID_PPV_ARGS(m_factory.Put())));
    }

    // What a program's first frame makes and does: resources, views, a root signature, pipelines, a swap chain and a
    // list that copies, dispatches, clears and draws, then a present and a wait on a fence. A refused call ends the
    // frame, which releases what it made. A frame that is to be whole is waited for until the window shows it.
    std::variant<Refusal, FrameBytes> RunFrame(bool awaitsShownFrame = true) {
        std::optional<Refusal> refusal;
        // Records the first failure in `refusal` and returns false, upon which STEP returns it
        // from RunFrame. No later step runs on an object that was not made.
        const auto check = [&](HRESULT result, const char* call, const void* made = nullptr) {
            if (SUCCEEDED(result))
                return true;
            EXPECT_EQ(made, nullptr) << call << " failed but gave an object";
            refusal = Refusal{call, result};
            return false;
        };
// A macro because it must return from RunFrame itself and turn the call into text. __VA_OPT__ adds
// the comma only when a step names an object; the others leave `made` null.
#define STEP(call, ...)                                                                                                \
    if (!check(call, #call __VA_OPT__(, ) __VA_ARGS__))                                                                \
        return *refusal;

        ID3D12Device* device = Device();
        const D3D12_HEAP_PROPERTIES upload{D3D12_HEAP_TYPE_UPLOAD}, local{D3D12_HEAP_TYPE_DEFAULT},
            readback{D3D12_HEAP_TYPE_READBACK};
        const D3D12_RESOURCE_DESC stagingDesc = BufferDesc(kRowWidth * 4),
                                  bufferDesc = BufferDesc(kRowWidth * 4, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                                  readbackDesc = BufferDesc(kBufferOffset + kRowWidth * 4),
                                  targetDesc = Texture2DDesc(DXGI_FORMAT_R32_UINT, kRowWidth, 1,
                                                             D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
        AppRef<ID3D12Resource> staging, buffer, target, result;
        // Upload heaps demand GENERIC_READ and read-back heaps COPY_DEST for as long as the
        // resource lives, so RecordFrame has no barrier for staging or result.
        STEP(device->CreateCommittedResource(&upload, D3D12_HEAP_FLAG_NONE, &stagingDesc,
                                             D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_PPV_ARGS(staging.Put())),
             staging.Get());
        // A buffer in COMMON is promoted to COPY_DEST by its first copy, which is why
        // RecordFrame's first barrier names COPY_DEST as the state before.
        STEP(device->CreateCommittedResource(&local, D3D12_HEAP_FLAG_NONE, &bufferDesc, D3D12_RESOURCE_STATE_COMMON,
                                             nullptr, IID_PPV_ARGS(buffer.Put())),
             buffer.Get());
        STEP(device->CreateCommittedResource(&local, D3D12_HEAP_FLAG_NONE, &targetDesc,
                                             D3D12_RESOURCE_STATE_RENDER_TARGET, nullptr, IID_PPV_ARGS(target.Put())),
             target.Get());
        STEP(device->CreateCommittedResource(&readback, D3D12_HEAP_FLAG_NONE, &readbackDesc,
                                             D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_PPV_ARGS(result.Put())),
             result.Get());
        void* mapped = nullptr;
        STEP(staging->Map(0, nullptr, &mapped));
        std::ranges::copy(Sequence(kRowWidth, 1000u), static_cast<uint32_t*>(mapped));
        staging->Unmap(0, nullptr);

        // The flip model needs at least two buffers and no multisampling. Width and height stay 0,
        // so the swap chain takes its size from the window.
        const DXGI_SWAP_CHAIN_DESC1 swapChainDesc{.Format = DXGI_FORMAT_R8G8B8A8_UNORM,
                                                  .SampleDesc = {1, 0},
                                                  .BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT,
                                                  .BufferCount = 2,
                                                  .SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD};
        AppRef<IDXGISwapChain1> swapChain;
        AppRef<ID3D12Resource> backBuffer;
        // Direct3D 12 passes the queue here, not the device. A window takes one flip-model swap
        // chain at a time, so the previous frame must have released its own by now.
        STEP(m_factory->CreateSwapChainForHwnd(Queue(), m_window.Handle(), &swapChainDesc, nullptr, nullptr,
                                               swapChain.Put()),
             swapChain.Get());
        // The swap chain is new in each frame, so buffer 0 is the one that the first Present
        // shows.
        STEP(swapChain->GetBuffer(0, IID_PPV_ARGS(backBuffer.Put())), backBuffer.Get());

        const D3D12_DESCRIPTOR_HEAP_DESC viewsDesc{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2};
        AppRef<ID3D12DescriptorHeap> views;
        STEP(device->CreateDescriptorHeap(&viewsDesc, IID_PPV_ARGS(views.Put())), views.Get());
        D3D12_CPU_DESCRIPTOR_HANDLE view, backBufferView;
        views->GetCPUDescriptorHandleForHeapStart(&view);
        backBufferView = {view.ptr + device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV)};
        // Creating a view returns no HRESULT, so these two calls have no STEP. Slot 0 of the heap
        // holds the target, slot 1 the back buffer.
        device->CreateRenderTargetView(target.Get(), nullptr, view);
        device->CreateRenderTargetView(backBuffer.Get(), nullptr, backBufferView);

        // Both pipelines share this signature. Their order fixes the indices in RecordFrame: 0 for
        // the value to write, 1 for the buffer, which only the dispatch sets.
        const D3D12_ROOT_PARAMETER parameters[] = {RootConstants(0, 1), RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0)};
        const D3D12_ROOT_SIGNATURE_DESC signatureDesc{2, parameters, 0, nullptr,
                                                      D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT};
        AppRef<ID3DBlob> blob;
        STEP(D3D12SerializeRootSignature(&signatureDesc, D3D_ROOT_SIGNATURE_VERSION_1_0, blob.Put(), nullptr));
        AppRef<ID3D12RootSignature> signature;
        STEP(device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                         IID_PPV_ARGS(signature.Put())),
             signature.Get());
        // A copy, because the signature dies with this frame while m_paintDesc serves the next
        // one.
        D3D12_GRAPHICS_PIPELINE_STATE_DESC paintDesc = m_paintDesc;
        paintDesc.pRootSignature = signature.Get();
        const D3D12_COMPUTE_PIPELINE_STATE_DESC fillDesc{signature.Get(), shaders::kFillCS};
        AppRef<ID3D12PipelineState> paint, fill;
        STEP(device->CreateGraphicsPipelineState(&paintDesc, IID_PPV_ARGS(paint.Put())), paint.Get());
        STEP(device->CreateComputePipelineState(&fillDesc, IID_PPV_ARGS(fill.Put())), fill.Get());

        AppRef<ID3D12CommandAllocator> allocator;
        AppRef<ID3D12GraphicsCommandList> list;
        STEP(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(allocator.Put())),
             allocator.Get());
        // Taken after the allocator and before the list, so that a refusal counts as one of the
        // recording only from the list's creation to Close. In a frame without refusals the number
        // stays the same and the check below is skipped.
        const uint32_t refusalsBeforeRecording = reference::AllocationsLeftToRefuse();
        STEP(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.Get(), nullptr,
                                       IID_PPV_ARGS(list.Put())),
             list.Get());
        RecordFrame(list.Get(), {staging.Get(), buffer.Get(), target.Get(), result.Get()}, view, signature.Get(),
                    paint.Get(), fill.Get());
        // A back buffer must be in the PRESENT state when it is presented, so the clear stands
        // between a barrier out of that state and one back into it.
        Transition(list.Get(), backBuffer.Get(), D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
        list->ClearRenderTargetView(backBufferView, kShownColour, 0, nullptr);
        Transition(list.Get(), backBuffer.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
        const HRESULT closed = list->Close();
        // Whatever the recording was refused, the layer's own memory included, costs it a command, so Close says so.
        if (reference::AllocationsLeftToRefuse() != refusalsBeforeRecording) {
            EXPECT_EQ(closed, E_OUTOFMEMORY) << "a list that was refused memory while it recorded closed";
        }
        // A list whose Close failed may not be executed, so the frame ends here before it reaches
        // the queue.
        STEP(closed);

        AppRef<ID3D12Fence> fence;
        STEP(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(fence.Put())), fence.Get());
        // Read before Present, so that waiting for one frame more than this means waiting for the
        // frame presented below.
        const uint64_t framesShown = m_window.FramesShown();
        ID3D12CommandList* const lists[] = {list.Get()};
        // Returns nothing, so work refused from here on shows only in what the frame wrote, not as
        // an error code.
        Queue()->ExecuteCommandLists(1, lists);
        STEP(swapChain->Present(0, 0));
        // Signalled behind the list on the same queue, so the value 1 means that the list's copies
        // into `result` are done and may be read.
        STEP(Queue()->Signal(fence.Get(), 1));
        // E_FAIL is not the E_OUTOFMEMORY that the test accepts from a refused call, so a hang
        // can't pass for a refusal.
        if (!WaitPatiently(fence.Get(), 1))
            return Refusal{"the frame's fence never completed", E_FAIL};
#undef STEP

        FrameBytes bytes{Words(kRowWidth), Words(kRowWidth)};
        if (awaitsShownFrame) {
            const std::vector<HostFrame> frames = m_window.WaitForFrames(framesShown + 1);
            // With no frame shown, `shown` keeps its initial value and the comparison with
            // ExpectedFrame fails, instead of back() being called on an empty vector.
            if (!frames.empty())
                bytes.shown = frames.back().Pixel(0, 0);
        }
        void* read = nullptr;
        if (SUCCEEDED(result->Map(0, nullptr, &read))) {
            std::memcpy(bytes.target.data(), read, kRowWidth * 4);
            std::memcpy(bytes.buffer.data(), static_cast<std::byte*>(read) + kBufferOffset, kRowWidth * 4);
            result->Unmap(0, nullptr);
        }
        return bytes;
    }

private:
    // Borrowed pointers, owned by RunFrame's references. RunFrame fills them by position and they
    // all have one type, so a changed order would still compile.
    struct FrameResources {
        ID3D12Resource *staging, *buffer, *target, *result;
    };

    // Expects an open list and leaves it open, since RunFrame adds the back buffer's clear before
    // it closes it. The recording calls return nothing; their errors come out at Close.
    void RecordFrame(ID3D12GraphicsCommandList* list, const FrameResources& frame, D3D12_CPU_DESCRIPTOR_HANDLE view,
                     ID3D12RootSignature* signature, ID3D12PipelineState* paint, ID3D12PipelineState* fill) {
        // Fills the whole row with 1000 onwards and must come before the dispatch, whose words it
        // would otherwise overwrite. The barrier after it makes the dispatch wait for the copy.
        list->CopyBufferRegion(frame.buffer, 0, frame.staging, 0, kRowWidth * 4);
        Transition(list, frame.buffer, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
        // The signature is set before its arguments, because setting a different one discards the
        // arguments already bound.
        list->SetComputeRootSignature(signature);
        list->SetPipelineState(fill);
        list->SetComputeRoot32BitConstant(0, kFillValue, 0);
        list->SetComputeRootUnorderedAccessView(1, frame.buffer->GetGPUVirtualAddress());
        list->Dispatch(kFillWords, 1, 1);
        Transition(list, frame.buffer, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_SOURCE);

        // The clear colour is given as floats even for an R32_UINT target and converted to
        // integers; 7 is exact as a float.
        const FLOAT clear[4] = {FLOAT(kClearValue), 0, 0, 0};
        list->ClearRenderTargetView(view, clear, 0, nullptr);
        const D3D12_VIEWPORT viewport{0, 0, FLOAT(kRowWidth), 1, 0, 1};
        const D3D12_RECT scissor{0, 0, LONG(kRowWidth), 1};
        list->OMSetRenderTargets(1, &view, FALSE, nullptr);
        list->RSSetViewports(1, &viewport);
        // Direct3D 12 has no default scissor that covers the target: without this rectangle the
        // draw would touch no pixel.
        list->RSSetScissorRects(1, &scissor);
        // Graphics and compute keep separate root signatures and arguments, so the value has to be
        // set anew for the draw. The pipeline state is a single slot, so `paint` replaces `fill`.
        list->SetGraphicsRootSignature(signature);
        list->SetPipelineState(paint);
        list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_POINTLIST);
        list->IASetVertexBuffers(0, 1, &m_pixels);
        list->SetGraphicsRoot32BitConstant(0, kPaintValue, 0);
        // Four points from vertex 4 on, which ExpectedFrame expects at pixels 4 to 7.
        list->DrawInstanced(kPaintedCount, 1, kFirstPainted, 0);
        Transition(list, frame.target, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);

        // Texture rows in a buffer need a pitch that is a multiple of 256 bytes, so one row at
        // this pitch holds at most 64 texels of 4 bytes.
        const auto to =
            InBuffer(frame.result, 0, {DXGI_FORMAT_R32_UINT, kRowWidth, 1, 1, D3D12_TEXTURE_DATA_PITCH_ALIGNMENT});
        const auto from = InTexture(frame.target);
        list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
        list->CopyBufferRegion(frame.result, kBufferOffset, frame.buffer, 0, kRowWidth * 4);
    }

    // A wait that ends the test rather than the run when the GPU never gets there.
    static bool WaitPatiently(ID3D12Fence* fence, UINT64 value) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (fence->GetCompletedValue() < value) {
            if (std::chrono::steady_clock::now() > deadline) {
                // ADD_FAILURE rather than an ASSERT, which can't be used in a function that
                // returns a value.
                ADD_FAILURE() << "The GPU never completed the frame";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    D3D12_GRAPHICS_PIPELINE_STATE_DESC m_paintDesc;
    D3D12_VERTEX_BUFFER_VIEW m_pixels;
    AppRef<IDXGIFactory4> m_factory;
    // One window for all frames of a test; each frame makes its own swap chain on it.
    HostWindow& m_window = Host::Instance().windows.Create(kRowWidth, 1);
};
INSTANTIATE_D3D12_TEST_SUITE(RefusedAllocations);

// Runs one whole frame first, then refuses the first allocation, the second and so on, one for
// each refused frame, with a whole frame on the same device after each. std::get throws if a frame
// that should be whole gives a Refusal.
TEST_P(RefusedAllocations, EachRefusalCostsACallOrACommandAndTheNextFrameIsWhole) {
    ASSERT_EQ(std::get<FrameBytes>(RunFrame()), ExpectedFrame());
    constexpr uint32_t kEnoughAllocations = 1000;
    uint32_t refused = 0;
    for (; refused < kEnoughAllocations; ++refused) {
        SCOPED_TRACE("allocation " + std::to_string(refused) + " refused");
        // Grants the first `refused` allocations and refuses the next: 0 refuses the first, 3
        // refuses the fourth.
        reference::FailNextAllocations(1, refused);
        const auto outcome = RunFrame(false);
        // A refusal still pending means that the frame made no more than `refused` allocations, so
        // every one has had its turn. It has to be read before the reset.
        const bool frameHadFewer = reference::AllocationsLeftToRefuse() != 0;
        reference::ResetGpuControls();
        // A frame that completes may still have lost a command, so its bytes are not compared;
        // only a failed call has a code to check.
        if (const auto* refusal = std::get_if<Refusal>(&outcome)) {
            EXPECT_EQ(refusal->result, E_OUTOFMEMORY) << refusal->call;
        }
        EXPECT_THAT(TakeReportKinds(), testing::IsEmpty());
        EXPECT_EQ(std::get<FrameBytes>(RunFrame()), ExpectedFrame());
        // Stopping at the first failure keeps one fault from being reported again in every later
        // round.
        if (frameHadFewer || HasFailure())
            break;
    }
    // The break skips the increment, so `refused` is the number of earlier rounds, each of which
    // met its refusal; more than 3 means at least four allocations.
    EXPECT_GT(refused, 3u) << "a frame that makes resources allocates for them";
    EXPECT_LT(refused, kEnoughAllocations);
}

} // namespace
