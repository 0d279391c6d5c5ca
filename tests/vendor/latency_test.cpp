/*
 * Sends latency markers through NvAPI and looks for them in the store that each device keeps.
 * Marker builds the parameter structure, the two Set functions pass it on with a device or a
 * queue, and FrameIDs reads the newest two markers of a type back from the device object itself.
 * Each test runs with and without the host's object service, which must be chosen before the host
 * is installed. Since the store answers only when it holds two markers of a type, several tests
 * send markers in pairs.
 */
#include "nvapi_fixture.h"

#include "boundary/external_interface.h"
#include "d3d11/device.h"
#include "d3d12/device.h"

#include <d3d11.h>
#include <d3d12.h>
#include <dxgi1_6.h>

namespace {

using nvapi::LatencyMarkers;
using nvapi::VersionWord;
using testing::Optional;

constexpr uint32_t kMarkerVersion = VersionWord(1, 88);
// 12 is the highest type that is stored, and kLastType + 1 serves as the first one that is
// dropped.
constexpr uint32_t kSimulationStart = 0, kLastType = 12;

// Sets the frame id at 8, the type at 16 and the value at 24. The other bytes after the version
// word stay 0xCD, so the calls must accept a structure whose remaining bytes are not zero.
std::array<std::byte, 88> Marker(uint64_t frameID, uint32_t type, uint64_t value = 0) {
    auto params = Versioned<88>(kMarkerVersion);
    Put(params, 8, frameID);
    Put(params, 16, type);
    Put(params, 24, value);
    return params;
}

NvAPI_Status SetLatencyMarker(IUnknown* device, const std::array<std::byte, 88>& params) {
    return NvAPI<NvAPI_Status(IUnknown*, const std::byte*)>("NvAPI_D3D_SetLatencyMarker")(device, params.data());
}

// Takes a queue rather than a device. The marker ends up in the store of the device that the queue
// belongs to.
NvAPI_Status SetAsyncFrameMarker(IUnknown* queue, const std::array<std::byte, 88>& params) {
    return NvAPI<NvAPI_Status(IUnknown*, const std::byte*)>("NvAPI_D3D12_SetAsyncFrameMarker")(queue, params.data());
}

// The frame ids of the newest two markers of the type, newest first.
std::optional<std::pair<uint64_t, uint64_t>> FrameIDs(const LatencyMarkers& markers, uint32_t type = 0) {
    const auto newest = markers.query2MostRecentMarkers(type);
    if (!newest)
        return std::nullopt;
    // Equal times pass, since two markers can fall within one tick of the clock.
    EXPECT_GE(newest->first.timestamp, newest->second.timestamp);
    return std::pair(newest->first.frameID, newest->second.frameID);
}

// With the host's object-wrapping service, and without it, when pointers are asked what they are.
class Latency : public NvAPIFixture, public testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        // Has to precede Initialize, after which the host may no longer be arranged. The devices
        // come last, so they are created under the chosen setting.
        host.objects.offered = GetParam();
        Initialize();
        CreateDevices();
    }

    // The tests read the store from the device object and not through NvAPI, so they see where a
    // marker really went.
    LatencyMarkers& D3D12Markers() { return As<D3D12Device>(d3d12.Get())->GetLatencyMarkers(); }
    LatencyMarkers& D3D11Markers() { return As<D3D11Device>(d3d11.Get())->GetLatencyMarkers(); }
};
INSTANTIATE_TEST_SUITE_P(, Latency, testing::Bool(),
                         [](const auto& info) { return info.param ? "WithObjectService" : "WithoutObjectService"; });

TEST_P(Latency, MarkersReachTheStoreOfTheirDeviceNewestTwoInOrder) {
    EXPECT_EQ(SetLatencyMarker(d3d12.Get(), Marker(10, kSimulationStart)), NVAPI_OK);
    EXPECT_EQ(FrameIDs(D3D12Markers()), std::nullopt) << "one marker is not an interval";
    // The queue's marker joins the one sent through the device, which gives the pair 11 and 10.
    EXPECT_EQ(SetAsyncFrameMarker(queue.Get(), Marker(11, kSimulationStart)), NVAPI_OK);
    EXPECT_THAT(FrameIDs(D3D12Markers()), Optional(std::pair(11, 10)));
    // Newest means last to arrive, not highest frame id: 9 after 11 gives the pair 9 and 11.
    EXPECT_EQ(SetLatencyMarker(d3d12.Get(), Marker(9, kSimulationStart)), NVAPI_OK);
    EXPECT_THAT(FrameIDs(D3D12Markers()), Optional(std::pair(9, 11))) << "frame ids are kept as given";

    EXPECT_EQ(SetLatencyMarker(d3d11.Get(), Marker(20, kSimulationStart)), NVAPI_OK);
    // The same device through its DXGI interface must lead to the same store.
    EXPECT_EQ(SetLatencyMarker(QueryAs<IDXGIDevice>(d3d11.Get()).Get(), Marker(21, kSimulationStart)), NVAPI_OK);
    EXPECT_THAT(FrameIDs(D3D11Markers()), Optional(std::pair(21, 20)));
    // The Direct3D 11 markers must not have reached the other device's store.
    EXPECT_THAT(FrameIDs(D3D12Markers()), Optional(std::pair(9, 11)));
}

TEST_P(Latency, OnlyTheAsynchronousMarkerCarriesAValue) {
    // The order matters below: this marker is the older, so it is the second of the pair and keeps
    // its 77. The later one was given 88, which is not stored.
    EXPECT_EQ(SetAsyncFrameMarker(queue.Get(), Marker(1, kLastType, 77)), NVAPI_OK);
    EXPECT_EQ(SetLatencyMarker(d3d12.Get(), Marker(2, kLastType, 88)), NVAPI_OK);
    const auto newest = D3D12Markers().query2MostRecentMarkers(kLastType);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->first.value, std::nullopt);
    EXPECT_EQ(newest->second.value, 77u);
}

TEST_P(Latency, MarkersThatNameNoDeviceOrTypeAreDropped) {
    // A real object of the same device that is neither a device nor a queue, so it has to be
    // recognized by its kind.
    AppRef<ID3D12Resource> texture;
    const D3D12_HEAP_PROPERTIES heap{.Type = D3D12_HEAP_TYPE_DEFAULT};
    const D3D12_RESOURCE_DESC desc{.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D,
                                   .Width = 4,
                                   .Height = 4,
                                   .DepthOrArraySize = 1,
                                   .MipLevels = 1,
                                   .Format = DXGI_FORMAT_R8G8B8A8_UNORM,
                                   .SampleDesc = {1, 0}};
    ASSERT_EQ(d3d12->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr,
                                             IID_PPV_ARGS(texture.Put())),
              S_OK);
    // Two rounds, because a single marker stored by mistake would still read back as nothing.
    // Dropped markers report NVAPI_OK, so only the store can show the difference.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(SetAsyncFrameMarker(texture.Get(), Marker(1, kSimulationStart)), NVAPI_OK) << "not a queue";
        EXPECT_EQ(SetAsyncFrameMarker(nullptr, Marker(1, kSimulationStart)), NVAPI_OK);
        EXPECT_EQ(SetLatencyMarker(texture.Get(), Marker(1, kSimulationStart)), NVAPI_OK) << "not a device";
        // A queue counts only for the asynchronous call. Here it is dropped like the texture.
        EXPECT_EQ(SetLatencyMarker(queue.Get(), Marker(1, kSimulationStart)), NVAPI_OK);
        EXPECT_EQ(SetLatencyMarker(nullptr, Marker(1, kSimulationStart)), NVAPI_OK);
        EXPECT_EQ(SetLatencyMarker(d3d12.Get(), Marker(1, kLastType + 1)), NVAPI_OK);
    }
    EXPECT_EQ(FrameIDs(D3D12Markers()), std::nullopt);
    EXPECT_EQ(D3D12Markers().query2MostRecentMarkers(kLastType + 1), std::nullopt);

    // Unlike an unknown object or type, a wrong version word is an error to the caller. The marker
    // is valid otherwise, so the version alone causes it.
    auto wrong = Marker(1, kSimulationStart);
    Put(wrong, 0, VersionWord(2, 88));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(SetLatencyMarker(d3d12.Get(), wrong), NVAPI_ERROR);
        EXPECT_EQ(SetAsyncFrameMarker(queue.Get(), wrong), NVAPI_ERROR);
    }
    EXPECT_EQ(FrameIDs(D3D12Markers()), std::nullopt);
    EXPECT_EQ(NvAPI<NvAPI_Status(IUnknown*, const std::byte*)>("NvAPI_D3D_SetLatencyMarker")(d3d12.Get(), nullptr),
              NVAPI_INVALID_ARGUMENT);
}

TEST_P(Latency, SleepIsAcceptedAndNeverWaits) {
    // Apart from the version word the mode is all 0xCD, so no particular setting is needed for it
    // to be accepted.
    auto mode = Versioned<44>(VersionWord(1, 44));
    using SetSleepMode = NvAPI_Status(IUnknown*, const std::byte*);
    EXPECT_EQ(NvAPI<SetSleepMode>("NvAPI_D3D_SetSleepMode")(d3d12.Get(), mode.data()), NVAPI_OK);
    Put(mode, 0, VersionWord(2, 44));
    EXPECT_EQ(NvAPI<SetSleepMode>("NvAPI_D3D_SetSleepMode")(d3d12.Get(), mode.data()), NVAPI_ERROR);
    // The mode just refused leaves no trace here: each call succeeds.
    for (int frame = 0; frame < 100; ++frame)
        EXPECT_EQ(NvAPI<NvAPI_Status(IUnknown*)>("NvAPI_D3D_Sleep")(d3d12.Get()), NVAPI_OK);
    EXPECT_EQ(NvAPI<NvAPI_Status(IUnknown*, uint32_t)>("NvAPI_D3D12_NotifyOutOfBandCommandQueue")(queue.Get(), 1),
              NVAPI_OK);
}

} // namespace
