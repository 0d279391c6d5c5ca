/*
 * Checks the DXGI view of a texture, made by DXGIResource::Wrap around the texture and a store of
 * private data. The view has a reference count of its own for DXGI interfaces, while interfaces of
 * the wrapped resource are counted on the texture. Device queries go through to the device that
 * made the texture, and private data goes to the shared store.
 */
#include "boundary/private_data.h"
#include "dxgi/dxgi_fixture.h"
#include "dxgi/presenter.h"
#include "dxgi/resource.h"

#include <d3d11.h>

namespace {

constexpr GUID kTag{0x51, 0x7e, 0x2a, {1, 2, 3, 4, 5, 6, 7, 8}};

class ResourceFace : public DXGIOnBothRoads {
protected:
    AppRef<PresentingDevice> device = MakeAppRef<PresentingDevice>();
    InternalRef<TestTexture> texture = device->NewTexture(Texture2DDesc(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4));
    PrivateDataOwner store;
    // Adopt takes over the reference that Wrap returns without adding another. The face is
    // declared last and so destroyed first, before the texture and store it was given.
    AppRef<IDXGIResource> face = AppRef<IDXGIResource>::Adopt(DXGIResource::Wrap(*texture, store));
};
ON_BOTH_ROADS(ResourceFace);

TEST_P(ResourceFace, AnInterfaceOfTheResourceCountsOnTheResource) {
    EXPECT_EQ(texture->ApplicationReferences(), 1u);
    void* resource = nullptr;
    // The pointer is the texture's own, so the new reference lands there, 1 to 2, and the face
    // stays at 1.
    ASSERT_EQ(face->QueryInterface(__uuidof(VLMResource), &resource), S_OK);
    EXPECT_EQ(resource, static_cast<VLMResource*>(texture.Get()));
    EXPECT_EQ(texture->ApplicationReferences(), 2u);
    EXPECT_EQ(ReferenceCount(face.Get()), 1u);
    static_cast<VLMResource*>(resource)->Release();

    AppRef<IDXGIDeviceSubObject> own;
    ASSERT_EQ(face->QueryInterface(IID_PPV_ARGS(own.Put())), S_OK);
    EXPECT_EQ(ReferenceCount(face.Get()), 2u);
    EXPECT_EQ(texture->ApplicationReferences(), 1u);
}

TEST_P(ResourceFace, TheDeviceIsAskedForWhatTheCallerNames) {
    // Starts as a non-null pointer so that the failed query can be seen to clear it.
    void* out = this;
    EXPECT_EQ(face->GetDevice(IID_ID3D11Device, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(face->GetParent(__uuidof(VLMUnknown), &out), S_OK);
    EXPECT_EQ(out, static_cast<VLMUnknown*>(device.Get()));
    // GetParent added a reference to the device, which a raw pointer does not give back by itself.
    static_cast<VLMUnknown*>(out)->Release();
}

TEST_P(ResourceFace, KeepsPriorityAndSharesTheResourcesPrivateData) {
    UINT priority = 0;
    EXPECT_EQ(face->GetEvictionPriority(&priority), S_OK);
    EXPECT_EQ(priority, DXGI_RESOURCE_PRIORITY_NORMAL);
    EXPECT_EQ(face->SetEvictionPriority(DXGI_RESOURCE_PRIORITY_HIGH), S_OK);
    EXPECT_EQ(face->GetEvictionPriority(&priority), S_OK);
    EXPECT_EQ(priority, DXGI_RESOURCE_PRIORITY_HIGH);

    const uint32_t value = 0xC0FFEE;
    uint32_t read = 0;
    UINT size = sizeof read;
    EXPECT_EQ(face->SetPrivateData(kTag, sizeof value, &value), S_OK);
    // Written through the face and read from the store, which shows that the face keeps no copy of
    // its own.
    EXPECT_EQ(store.GetPrivateData(kTag, &size, &read), S_OK);
    EXPECT_EQ(read, value);
}

} // namespace
