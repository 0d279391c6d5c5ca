#pragma once

// The life cycle and the root arguments of a list `Impl` that records into internal lists of the class `Backend`.
//
// Impl supplies BeginRecording, EndRecording, BindRootArguments<kind> (the block has moved), and
// kResetWithoutAllocator.

#include "d3d12/command_allocator.h"
#include "d3d12/device.h"
#include "d3d12/indirect_arguments.h"
#include "d3d12/lists/call_arguments.h"
#include "d3d12/lists/command_list.h"

template <class Impl, class Backend>
class D3D12BackedList
    : public D3D12CommandListObject<Impl, ID3D12GraphicsCommandList10, ID3D12GraphicsCommandList6,
                                    ID3D12GraphicsCommandList7, ID3D12GraphicsCommandList8, ID3D12GraphicsCommandList9>,
      public D3D12CommandList {
    using Object = typename D3D12BackedList::D3D12ChildObject;
    using enum PipelineKind;

public:
    void* AsInterface(REFGUID id) override {
        if (IsOneOf<D3D12GraphicsCommandList>(id))
            return static_cast<D3D12GraphicsCommandList*>(this);
        if (IsOneOf<D3D12CommandList>(id))
            return static_cast<D3D12CommandList*>(this);
        return Object::AsInterface(id);
    }

    // Another one after a Reset.
    Backend& Backing() const { return *m_backing; }
    VLMCommandList* BackingList() final { return m_backing.Get(); }

    HRESULT Reset(ID3D12CommandAllocator* given, ID3D12PipelineState* initialState) final {
        D3D12CommandAllocator* allocator = D3D12CommandAllocator::FromInterface(given);
        if (IsOpen())
            return E_FAIL;
        if (!allocator)
            return Impl::kResetWithoutAllocator;
        if (!allocator->Accepts(GetType()))
            return E_INVALIDARG;

        if (!m_backing->CanBeReset())
            ParkBacking();
        m_backing->Reset(allocator);
        allocator->Bind(m_backing.Get());
        m_boundAllocator = allocator;

        m_recordingError = S_OK;
        ForgetRootArguments();
        ForgetRenderPass();
        Self().BeginRecording();
        if (initialState)
            Self().SetPipelineState(initialState);
        return S_OK;
    }

    HRESULT Close() final {
        if (!IsOpen())
            return E_FAIL;
        Self().EndRecording();
        Unbind();
        return FAILED(m_recordingError) || !m_backing->MemoryWasRefused() ? m_recordingError : E_OUTOFMEMORY;
    }

    void SetGraphicsRootSignature(ID3D12RootSignature* signature) final { SetRootSignature<Graphics>(signature); }
    void SetComputeRootSignature(ID3D12RootSignature* signature) final { SetRootSignature<Compute>(signature); }

    void SetGraphicsRoot32BitConstant(UINT parameter, UINT value, UINT firstWord) final {
        SetRootValue<Graphics>(parameter, value, firstWord);
    }
    void SetComputeRoot32BitConstant(UINT parameter, UINT value, UINT firstWord) final {
        SetRootValue<Compute>(parameter, value, firstWord);
    }
    void SetGraphicsRoot32BitConstants(UINT parameter, UINT count, const void* values, UINT firstWord) final {
        SetRootWords<Graphics>(parameter, values, count, firstWord);
    }
    void SetComputeRoot32BitConstants(UINT parameter, UINT count, const void* values, UINT firstWord) final {
        SetRootWords<Compute>(parameter, values, count, firstWord);
    }
    void SetGraphicsRootDescriptorTable(UINT parameter, D3D12_GPU_DESCRIPTOR_HANDLE table) final {
        SetRootValue<Graphics>(parameter, table.ptr);
    }
    void SetComputeRootDescriptorTable(UINT parameter, D3D12_GPU_DESCRIPTOR_HANDLE table) final {
        SetRootValue<Compute>(parameter, table.ptr);
    }
    void SetGraphicsRootConstantBufferView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS address) final {
        SetRootValue<Graphics>(parameter, address);
    }
    void SetComputeRootConstantBufferView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS address) final {
        SetRootValue<Compute>(parameter, address);
    }
    void SetGraphicsRootShaderResourceView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS address) final {
        SetRootValue<Graphics>(parameter, address);
    }
    void SetComputeRootShaderResourceView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS address) final {
        SetRootValue<Compute>(parameter, address);
    }
    void SetGraphicsRootUnorderedAccessView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS address) final {
        SetRootValue<Graphics>(parameter, address);
    }
    void SetComputeRootUnorderedAccessView(UINT parameter, D3D12_GPU_VIRTUAL_ADDRESS address) final {
        SetRootValue<Compute>(parameter, address);
    }

protected:
    // Comes out closed. Recording into a closed list is not refused, so one that has been given no allocator yet has
    // one of its own.
    D3D12BackedList(D3D12Device& device, D3D12_COMMAND_LIST_TYPE type, D3D12CommandAllocator* allocator,
                    DeviceHold hold)
        : Object(device, hold),
          D3D12CommandList(type),
          m_backing(NewBacking(allocator ? nullptr : MakeInternalRef<VLMCommandAllocator>(device).Get())) {}

    // The backing lists wait, as they go, until the queues have read them.
    ~D3D12BackedList() override {
        if (IsOpen())
            Unbind();
    }

    bool IsOpen() const { return m_boundAllocator != nullptr; }
    VLMDevice& Device() const { return m_backing->Device(); }
    // For holds and indirect command buffers. Transient memory comes from Backing(), which keeps a refusal for Close.
    VLMCommandAllocator& Allocator() const { return *m_backing->Allocator(); }

    // The render-target and depth-stencil descriptors that the list is given. Each kind keeps the heap that it was
    // last found in, so that setting targets of the same heaps again and again searches for none.
    UINT ReadTargets(UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE* handles, bool singleRange,
                     std::span<VLMAttachmentDescriptor, kMaxRenderTargets> descriptors) {
        return ReadRenderTargets(this->OwningDevice(), count, handles, singleRange, descriptors, m_targetHeap);
    }
    const VLMAttachmentDescriptor* RenderTargetAt(D3D12_CPU_DESCRIPTOR_HANDLE handle) {
        return this->OwningDevice().AttachmentAt(handle, m_targetHeap);
    }
    const VLMAttachmentDescriptor* DepthStencilAt(const D3D12_CPU_DESCRIPTOR_HANDLE* handle) {
        return handle ? this->OwningDevice().AttachmentAt(*handle, m_depthStencilHeap) : nullptr;
    }

    // After an ExecuteIndirect, the root arguments that its commands set are zero.
    void ZeroRootArgumentsSetBy(const D3D12IndirectArguments& signature) {
        for (const auto& range : signature.RootArgumentRanges())
            std::memset((signature.IsGraphics() ? Writable<Graphics>() : Writable<Compute>()) + range.offset, 0,
                        range.size);
    }

private:
    Impl& Self() { return static_cast<Impl&>(*this); }

    InternalRef<Backend> NewBacking(VLMCommandAllocator* allocator) const {
        return MakeInternalRef<Backend>(&this->OwningDevice(), D3D12ToVLMCommandListType(GetType()), allocator);
    }

    // A queue has yet to read the recording, and Reset must not wait for that.
    void ParkBacking() {
        m_parked.push_back(std::move(m_backing));
        if (m_parked.size() > 1 && m_parked.front()->CanBeReset()) {
            m_backing = std::move(m_parked.front());
            m_parked.erase(m_parked.begin());
        } else {
            m_backing = NewBacking(nullptr);
        }
    }

    void Unbind() { std::exchange(m_boundAllocator, nullptr)->Unbind(m_backing.Get()); }

    // Out of line and in the Windows convention, so that the setters save no registers on its account.
    template <PipelineKind kind>
    [[gnu::noinline]] void STDMETHODCALLTYPE AllocateRootArguments() {
        Root(kind).Move(*m_backing);
        Self().template BindRootArguments<kind>();
    }

    template <PipelineKind kind>
    std::byte* Writable() {
        if (Root(kind).IsUsed())
            AllocateRootArguments<kind>();
        return Root(kind).Memory().cpuAddress;
    }

    template <PipelineKind kind>
    void SetRootSignature(ID3D12RootSignature* given) {
        const D3D12RootSignature* signature = D3D12RootSignature::FromInterface(given);
        if (signature == Root(kind).Signature())
            return;
        Root(kind).SetSignature(signature);
        if (signature)
            AllocateRootArguments<kind>();
    }

    template <PipelineKind kind>
    void SetRootWords(UINT parameter, const void* words, UINT count, UINT firstWord) {
        const auto offset = Root(kind).Locate(parameter, firstWord * sizeof(UINT), count * sizeof(UINT));
        if (offset && words)
            std::memcpy(Writable<kind>() + *offset, words, count * sizeof(UINT));
    }

    template <PipelineKind kind, class Value>
    void SetRootValue(UINT parameter, Value value, UINT firstWord = 0) {
        if (const auto offset = Root(kind).Locate(parameter, firstWord * sizeof(UINT), sizeof value))
            std::memcpy(Writable<kind>() + *offset, &value, sizeof value);
    }

    InternalRef<Backend> m_backing;
    std::vector<InternalRef<Backend>> m_parked;        // oldest first
    D3D12CommandAllocator* m_boundAllocator = nullptr; // while open; m_backing holds it
    AttachmentHeapRange m_targetHeap, m_depthStencilHeap;
};
