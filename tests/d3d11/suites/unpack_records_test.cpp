// The host's call mechanism packs each call into a record laid out as the published examples show. These records are
// written byte by byte at those offsets, so a layout that both sides of the library got wrong in the same way would
// fail here.

#include "d3d11/d3d11_fixture.h"
#include "reference/gpu/control.h"
#include "support/call_roads.h"
#include "support/raw_record.h"

#include <future>

DECLARE_TABLE_EXPORTS(D3D11Device);
DECLARE_TABLE_EXPORTS(D3D11DeviceContext);
DECLARE_TABLE_EXPORTS(D3D11Multithread);

namespace {

using UnpackRecords = D3D11Fixture;

// Each argument shows: the subresource by a refusal, the type and the flags by whether a busy resource is waited for.
TEST_F(UnpackRecords, MapTakesItsArgumentsAndGivesItsResultAtTheirOffsets) {
    const uint32_t values[] = {5, 6, 7, 8};
    const auto source = CreateBuffer(BufferDesc11(sizeof values), values);
    const auto staging = CreateBuffer(Staging(BufferDesc11(sizeof values)));
    const auto dynamic = CreateBuffer(DynamicBufferDesc11(sizeof values, D3D11_BIND_VERTEX_BUFFER));
    const auto map = [&](ID3D11Buffer* buffer, UINT subresource, D3D11_MAP type, UINT flags,
                         D3D11_MAPPED_SUBRESOURCE* mapped, HRESULT result) {
        RawRecord(Context())
            .Put(8, static_cast<ID3D11Resource*>(buffer))
            .Put(16, subresource)
            .Put(20, type)
            .Put(24, flags)
            .Put(32, mapped)
            .Expect(D3D11DeviceContext_GetUnpackTable(), SlotOf(&ID3D11DeviceContext::Map), 40, result);
    };

    D3D11_MAPPED_SUBRESOURCE mapped{};
    map(dynamic.Get(), 1, D3D11_MAP_WRITE_DISCARD, 0, &mapped, E_INVALIDARG);
    EXPECT_FALSE(mapped.pData);
    {
        reference::GpuHold hold;
        Context()->CopyResource(staging.Get(), source.Get());
        Context()->CopyResource(source.Get(), dynamic.Get());
        std::future<void> answers = std::async(std::launch::async, [&] {
            map(staging.Get(), 0, D3D11_MAP_READ, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped, DXGI_ERROR_WAS_STILL_DRAWING);
            EXPECT_FALSE(mapped.pData);
            map(dynamic.Get(), 0, D3D11_MAP_WRITE_NO_OVERWRITE, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped, S_OK);
            EXPECT_TRUE(mapped.pData);
        });
        if (answers.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
            ADD_FAILURE() << "Map waited for the GPU though it was told not to";
            hold.Release();
        }
        answers.get();
    }
    Context()->Unmap(dynamic.Get(), 0);

    map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped, S_OK);
    ASSERT_TRUE(mapped.pData);
    EXPECT_EQ(std::vector(static_cast<const uint32_t*>(mapped.pData), static_cast<const uint32_t*>(mapped.pData) + 4),
              std::vector(std::begin(values), std::end(values)));
    Context()->Unmap(staging.Get(), 0);
}

TEST_F(UnpackRecords, DeviceRecordsPackThirtyTwoBitValuesAndWidenForSixtyFourBitOnes) {
    const CallTable device = D3D11Device_GetUnpackTable();

    // Three 32-bit arguments side by side, then a pointer at the next multiple of 8.
    for (const UINT samples : {1u, 3u, 4u}) {
        SCOPED_TRACE(samples);
        UINT expected = ~0u, levels = ~0u;
        const HRESULT result =
            Device()->CheckMultisampleQualityLevels1(DXGI_FORMAT_R8G8B8A8_UNORM, samples, 0, &expected);
        RawRecord(Device())
            .Put(8, DXGI_FORMAT_R8G8B8A8_UNORM)
            .Put(12, samples)
            .Put(16, 0u)
            .Put(24, &levels)
            .Expect(device, SlotOf(&ID3D11Device2::CheckMultisampleQualityLevels1), 32, result);
        EXPECT_EQ(levels, expected);
    }

    // A 64-bit value after the pointer, and a 32-bit one after it that the next pointer leaves a gap behind.
    constexpr UINT64 kInitialValue = 0x1'0000'0005;
    ID3D11Fence* fence = nullptr;
    RawRecord(Device())
        .Put(8, kInitialValue)
        .Put(16, UINT(D3D11_FENCE_FLAG_NONE))
        .Put(24, &__uuidof(ID3D11Fence))
        .Put(32, &fence)
        .Expect(device, SlotOf(&ID3D11Device5::CreateFence), 40, S_OK);
    ASSERT_TRUE(fence);
    EXPECT_EQ(fence->GetCompletedValue(), kInitialValue);
    fence->Release();
}

TEST_F(UnpackRecords, MultithreadGivesThePreviousStateAfterTheNewOne) {
    const AppRef<ID3D11Multithread> multithread = QueryAs<ID3D11Multithread>(Context());
    ASSERT_TRUE(multithread);
    const size_t slot = SlotOf(&ID3D11Multithread::SetMultithreadProtected);
    const BOOL before = multithread->GetMultithreadProtected();
    RawRecord(multithread.Get()).Put(8, BOOL(!before)).Expect(D3D11Multithread_GetUnpackTable(), slot, 12, before);
    EXPECT_EQ(multithread->GetMultithreadProtected(), !before);
    RawRecord(multithread.Get()).Put(8, before).Expect(D3D11Multithread_GetUnpackTable(), slot, 12, BOOL(!before));
}

} // namespace
