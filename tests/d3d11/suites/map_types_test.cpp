#include "d3d11/d3d11_fixture.h"

namespace {

using Words = std::vector<uint32_t>;

D3D11_TEST_SUITE(MapTypes);

constexpr UINT kRead = D3D11_CPU_ACCESS_READ, kWrite = D3D11_CPU_ACCESS_WRITE;

D3D11_BUFFER_DESC MappableBuffer(D3D11_USAGE usage, UINT cpuAccess) {
    const UINT bind = usage == D3D11_USAGE_STAGING ? 0u : UINT(D3D11_BIND_SHADER_RESOURCE);
    return {16, usage, bind, cpuAccess};
}

Words Mapped(const D3D11_MAPPED_SUBRESOURCE& mapped) {
    const auto* words = static_cast<const uint32_t*>(mapped.pData);
    return Words(words, words + 4);
}

void Write(const D3D11_MAPPED_SUBRESOURCE& mapped, const Words& words) {
    std::memcpy(mapped.pData, words.data(), 16);
}

// Direct3D maps a resource only as its usage and CPU access allow: reading needs read access, writing write access,
// and a dynamic resource is mapped by discarding or not overwriting and by nothing else.
TEST_P(MapTypes, ATypeThatTheResourceDoesNotAllowIsRefused) {
    static constexpr D3D11_MAP kTypes[] = {D3D11_MAP_READ, D3D11_MAP_WRITE, D3D11_MAP_READ_WRITE,
                                           D3D11_MAP_WRITE_DISCARD, D3D11_MAP_WRITE_NO_OVERWRITE};
    const struct {
        const char* resource;
        D3D11_USAGE usage;
        UINT cpuAccess;
        bool allowed[std::size(kTypes)]; // read, write, read-write, discard, no-overwrite
    } kResources[] = {
        {"staging, read", D3D11_USAGE_STAGING, kRead, {true, false, false, false, false}},
        {"staging, write", D3D11_USAGE_STAGING, kWrite, {false, true, false, false, false}},
        {"staging, read and write", D3D11_USAGE_STAGING, kRead | kWrite, {true, true, true, false, false}},
        {"dynamic, write", D3D11_USAGE_DYNAMIC, kWrite, {false, false, false, true, true}},
        {"default", D3D11_USAGE_DEFAULT, 0, {false, false, false, false, false}},
        {"immutable", D3D11_USAGE_IMMUTABLE, 0, {false, false, false, false, false}},
    };
    const Words initial{1, 2, 3, 4};
    for (const auto& given : kResources) {
        const auto buffer = CreateBuffer(MappableBuffer(given.usage, given.cpuAccess), initial.data());
        for (size_t type = 0; type < std::size(kTypes); ++type) {
            SCOPED_TRACE(std::string(given.resource) + ", map type " + std::to_string(kTypes[type]));
            D3D11_MAPPED_SUBRESOURCE mapped{};
            const HRESULT result = Context()->Map(buffer.Get(), 0, kTypes[type], 0, &mapped);
            EXPECT_EQ(result, given.allowed[type] ? S_OK : E_INVALIDARG);
            if (SUCCEEDED(result)) {
                EXPECT_NE(mapped.pData, nullptr);
                Context()->Unmap(buffer.Get(), 0);
            }
        }
    }
    const D3D11_MAP kNoSuchType = D3D11_MAP(6);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const auto staging = CreateBuffer(MappableBuffer(D3D11_USAGE_STAGING, kRead | kWrite));
    EXPECT_EQ(Context()->Map(staging.Get(), 0, kNoSuchType, 0, &mapped), E_INVALIDARG);
    EXPECT_EQ(Context()->Map(staging.Get(), 1, D3D11_MAP_READ, 0, &mapped), E_INVALIDARG)
        << "a buffer has one subresource";

    // A deferred context records discards alone, and only of what may be discarded.
    const auto deferred = CreateDeferredContext();
    const auto dynamic = CreateBuffer(MappableBuffer(D3D11_USAGE_DYNAMIC, kWrite));
    const auto plain = CreateBuffer(MappableBuffer(D3D11_USAGE_DEFAULT, 0));
    EXPECT_EQ(deferred->Map(staging.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG);
    EXPECT_EQ(deferred->Map(plain.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG);
    EXPECT_EQ(deferred->Map(dynamic.Get(), 0, D3D11_MAP_WRITE, 0, &mapped), E_INVALIDARG);
    EXPECT_EQ(deferred->Map(dynamic.Get(), 0, D3D11_MAP_WRITE_DISCARD, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped),
              E_INVALIDARG);
    EXPECT_OK(deferred->Map(dynamic.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
    deferred->Unmap(dynamic.Get(), 0);
}

// What each type lets the program see and change: a read shows what the GPU wrote, a write reaches the GPU, a discard
// starts from memory that no copy still to run reads, and a write that promises not to overwrite keeps what is there.
TEST_P(MapTypes, EachTypeReadsAndWritesWhatItSays) {
    const Words fromGpu{5, 6, 7, 8};
    const auto source = CreateBuffer(BufferDesc11(16), fromGpu.data());
    const auto staging = CreateBuffer(MappableBuffer(D3D11_USAGE_STAGING, kRead | kWrite), Words{1, 2, 3, 4}.data());
    D3D11_MAPPED_SUBRESOURCE mapped{};

    Context()->CopyResource(staging.Get(), source.Get());
    ASSERT_OK(Context()->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped));
    EXPECT_EQ(Mapped(mapped), fromGpu);
    Context()->Unmap(staging.Get(), 0);

    ASSERT_OK(Context()->Map(staging.Get(), 0, D3D11_MAP_WRITE, 0, &mapped));
    Write(mapped, {9, 10, 11, 12});
    Context()->Unmap(staging.Get(), 0);
    EXPECT_EQ(ReadBack(staging.Get()), (Words{9, 10, 11, 12}));

    ASSERT_OK(Context()->Map(staging.Get(), 0, D3D11_MAP_READ_WRITE, 0, &mapped));
    EXPECT_EQ(Mapped(mapped), (Words{9, 10, 11, 12}));
    static_cast<uint32_t*>(mapped.pData)[2] = 99;
    Context()->Unmap(staging.Get(), 0);
    EXPECT_EQ(ReadBack(staging.Get()), (Words{9, 10, 99, 12}));

    const auto dynamic = CreateBuffer(MappableBuffer(D3D11_USAGE_DYNAMIC, kWrite));
    const auto before = CreateBuffer(BufferDesc11(16));
    const auto after = CreateBuffer(BufferDesc11(16));
    ASSERT_OK(Context()->Map(dynamic.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
    Write(mapped, {1, 1, 0, 0});
    Context()->Unmap(dynamic.Get(), 0);
    Context()->CopyResource(before.Get(), dynamic.Get());
    ASSERT_OK(Context()->Map(dynamic.Get(), 0, D3D11_MAP_WRITE_NO_OVERWRITE, 0, &mapped));
    EXPECT_EQ(Mapped(mapped), (Words{1, 1, 0, 0}));
    static_cast<uint32_t*>(mapped.pData)[2] = 2;
    Context()->Unmap(dynamic.Get(), 0);
    ASSERT_OK(Context()->Map(dynamic.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
    Write(mapped, {3, 3, 3, 3});
    Context()->Unmap(dynamic.Get(), 0);
    Context()->CopyResource(after.Get(), dynamic.Get());
    // The copy made before the second discard reads the first instance, with what the no-overwrite map added.
    EXPECT_EQ(ReadBack(before.Get()), (Words{1, 1, 2, 0}));
    EXPECT_EQ(ReadBack(after.Get()), (Words{3, 3, 3, 3}));
}

// With D3D11_MAP_FLAG_DO_NOT_WAIT, a map that would wait for the GPU answers DXGI_ERROR_WAS_STILL_DRAWING and maps
// nothing; a discard and a map that promises not to overwrite never wait, and so succeed.
TEST_P(MapTypes, OnlyMapsThatWouldWaitAnswerStillDrawing) {
    const auto source = CreateBuffer(BufferDesc11(16), Words{5, 6, 7, 8}.data());
    const auto staging = CreateBuffer(MappableBuffer(D3D11_USAGE_STAGING, kRead | kWrite));
    const auto dynamic = CreateBuffer(MappableBuffer(D3D11_USAGE_DYNAMIC, kWrite));
    const auto gathered = CreateBuffer(BufferDesc11(16));
    const struct {
        ID3D11Buffer* buffer;
        D3D11_MAP type;
        HRESULT result;
    } kCases[] = {
        {staging.Get(), D3D11_MAP_READ, DXGI_ERROR_WAS_STILL_DRAWING},
        {staging.Get(), D3D11_MAP_WRITE, DXGI_ERROR_WAS_STILL_DRAWING},
        {staging.Get(), D3D11_MAP_READ_WRITE, DXGI_ERROR_WAS_STILL_DRAWING},
        {dynamic.Get(), D3D11_MAP_WRITE_DISCARD, S_OK},
        {dynamic.Get(), D3D11_MAP_WRITE_NO_OVERWRITE, S_OK},
    };
    reference::GpuHold hold;
    Context()->CopyResource(staging.Get(), source.Get());
    Context()->CopyResource(gathered.Get(), dynamic.Get());
    Context()->Flush();
    for (const auto& given : kCases) {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(MapWithoutWaiting(Context(), given.buffer, given.type, &mapped, [&] { hold.Release(); }),
                  given.result)
            << "map type " << given.type;
        EXPECT_EQ(mapped.pData != nullptr, given.result == S_OK) << "map type " << given.type;
        if (given.result == S_OK)
            Context()->Unmap(given.buffer, 0);
    }
    hold.Release();
    WaitForIdle();

    D3D11_MAPPED_SUBRESOURCE mapped{};
    ASSERT_OK(Context()->Map(staging.Get(), 0, D3D11_MAP_READ, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped));
    EXPECT_EQ(Mapped(mapped), (Words{5, 6, 7, 8}));
    Context()->Unmap(staging.Get(), 0);
}

} // namespace
