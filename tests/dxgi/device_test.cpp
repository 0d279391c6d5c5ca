#include "dxgi/dxgi_fixture.h"

#include "core/device.h"
#include "core/resource.h"
#include "dxgi/adapter.h"
#include "dxgi/device.h"

#include <d3d11.h>
#include <gmock/gmock.h>

namespace {

// The least that can own a DXGI face.
class Owner final : public VLMDevice {
public:
    Owner(DXGIAdapter* adapter, bool& destroyed)
        : VLMDevice(&adapter->GPUDevice(), adapter, API::D3D11), m_destroyed(destroyed) {}
    ~Owner() override { m_destroyed = true; }

    void* AsInterface(REFGUID id) override {
        return IsOneOf<IUnknown, ID3D11Device>(id) ? this : m_face.AsInterface(id);
    }
    InternalRef<VLMResource> CreateResource(const VLMHeapDesc&, const VLMResourceDesc&, bool) override { return {}; }
    InitialisationFence FlushResourceInitialisation() override { return {}; }

private:
    DXGIDevice m_face{*this};
    bool& m_destroyed;
};

class DeviceFace : public DXGIFixture {
protected:
    DeviceFace() { EXPECT_EQ(owner->QueryInterface(IID_PPV_ARGS(face.Put())), S_OK); }

    bool destroyed = false;
    AppRef<Owner> owner = MakeAppRef<Owner>(As<DXGIAdapter>(Adapter().Get()), destroyed);
    AppRef<IDXGIDevice4> face;
};

TEST_F(DeviceFace, KeepsItsDeviceAlive) {
    void* device = nullptr;
    ASSERT_EQ(face->QueryInterface(IID_ID3D11Device, &device), S_OK);
    EXPECT_EQ(device, owner.Get());
    EXPECT_EQ(owner->Release(), 2u);

    owner.Reset();
    ASSERT_FALSE(destroyed);
    EXPECT_EQ(ReferenceCount(face.Get()), 1u);
    face.Reset();
    EXPECT_TRUE(destroyed);
}

TEST_F(DeviceFace, ItsParentIsTheAdapter) {
    AppRef<IDXGIAdapter4> parent;
    AppRef<IDXGIAdapter> adapter;
    EXPECT_EQ(face->GetParent(IID_PPV_ARGS(parent.Put())), S_OK);
    EXPECT_EQ(face->GetAdapter(adapter.Put()), S_OK);
    EXPECT_EQ(parent, Adapter());
    EXPECT_EQ(adapter, Adapter().Get());

    void* out = this;
    EXPECT_EQ(face->GetParent(IID_IDXGIFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, this);
}

TEST_F(DeviceFace, KeepsItsSettings) {
    UINT latency = 0;
    EXPECT_EQ(face->SetMaximumFrameLatency(20), S_OK);
    EXPECT_EQ(owner->GetFrameLatency(), 20u);
    EXPECT_EQ(face->SetMaximumFrameLatency(0), S_OK);
    EXPECT_EQ(face->GetMaximumFrameLatency(&latency), S_OK);
    EXPECT_EQ(latency, 3u);
    EXPECT_EQ(face->GetMaximumFrameLatency(nullptr), E_INVALIDARG);

    INT priority = 0;
    EXPECT_EQ(face->SetGPUThreadPriority(-7), S_OK);
    EXPECT_EQ(face->SetGPUThreadPriority(8), E_INVALIDARG);
    EXPECT_EQ(face->GetGPUThreadPriority(&priority), S_OK);
    EXPECT_EQ(priority, -7);
    EXPECT_EQ(face->GetGPUThreadPriority(nullptr), E_POINTER);
}

TEST_F(DeviceFace, ReclaimedResourcesAreWhole) {
    IDXGIResource* const resources[2]{};
    BOOL discarded[] = {TRUE, TRUE, TRUE};
    DXGI_RECLAIM_RESOURCE_RESULTS result = DXGI_RECLAIM_RESOURCE_RESULT_DISCARDED;
    EXPECT_EQ(face->ReclaimResources(2, resources, discarded), S_OK);
    EXPECT_EQ(face->ReclaimResources(2, resources, nullptr), S_OK);
    EXPECT_EQ(face->ReclaimResources1(1, resources, &result), S_OK);
    EXPECT_THAT(discarded, testing::ElementsAre(FALSE, FALSE, TRUE));
    EXPECT_EQ(result, DXGI_RECLAIM_RESOURCE_RESULT_OK);
}

} // namespace
