#pragma once

// What a program hands a factory to get a swap chain, without a Direct3D front end: a device that keeps what it makes,
// and a queue that names itself and that device as the source of presents.

#include "boundary/external_interface.h"
#include "boundary/tables/call_tables.h"
#include "core/test_device.h"
#include "dxgi/front_end.h"
#include "encoding/recording.h"

#include <unknwn.h>

// Back buffers are made here, so the tests can draw into them as a program would through GetBuffer.
class PresentingDevice final : public TestDevice {
public:
    using TestDevice::TestDevice;

    InternalRef<VLMResource> CreateResource(const VLMHeapDesc& heap, const VLMResourceDesc& desc,
                                            bool internal) override {
        InternalRef<VLMResource> resource = TestDevice::CreateResource(heap, desc, internal);
        std::scoped_lock lock(m_lock);
        if (resource)
            m_made.push_back(resource.Get());
        return resource;
    }

    // The resources made, oldest first. They may have died since.
    std::vector<VLMResource*> Made() const {
        std::scoped_lock lock(m_lock);
        return m_made;
    }

private:
    mutable std::mutex m_lock;
    std::vector<VLMResource*> m_made;
};

class TestPresenter final : public VLMExternalInterface<TestPresenter, IUnknown>,
                            public VLMCommandQueue,
                            public DXGIPresentSource {
public:
    TestPresenter(VLMDevice& device, DXGISwapchainAPI api)
        : VLMCommandQueue(&device, VLMCommandList::Type::Direct, true, true), m_api(api) {}

    void* AsInterface(REFGUID id) override {
        if (IsOneOf<IUnknown>(id))
            return GetInterface();
        if (IsOneOf<DXGIPresentSource>(id))
            return static_cast<DXGIPresentSource*>(this);
        return VLMUnknown::AsInterface(id);
    }

    uint64_t Execute(std::initializer_list<VLMCommandList*> lists) {
        return ExecuteCommandLists(lists.size(), lists.begin());
    }

    std::atomic<uint32_t> discards = 0;
    bool offersQueue = true; // as a Direct3D 11 device without its immediate context

private:
    std::unique_ptr<VLMCommandEncoder> CreateEncoderInstance() override {
        if (m_api == DXGISwapchainAPI::D3D11)
            return std::make_unique<D3D11CommandEncoder>(*this);
        return std::make_unique<D3D12CommandEncoder>(*this);
    }

    DXGISwapchainAPI PresentAPI() const override { return m_api; }
    VLMDevice& PresentDevice() override { return GetCoreDevice(); }
    VLMCommandQueue* PresentQueue() override { return offersQueue ? this : nullptr; }
    void DiscardBackBuffer(VLMResource&, uint64_t) override { ++discards; }

    const DXGISwapchainAPI m_api;
};
