/*
 * Checks how resources are described, created, sized and filled, mostly by walking tables of
 * descriptors with the outcome each must give. With varies one field of a descriptor, Pattern
 * supplies recognisable bytes, and ExpectRefusal runs a failing creation and looks for leftovers.
 * Creation calls and size queries are also held against each other, since both must judge a shape
 * alike. The last tests poison memory before they create resources, so that one left uncleared
 * would show.
 */
#include "d3d12/d3d12_fixture.h"

#include "boundary/external_interface.h"
#include "core/resource.h"
#include "reference/os/control.h"

#include <dxgi.h>

namespace {

using testing::Each;
using testing::ElementsAre;
using testing::FieldsAre;

constexpr UINT64 k64KiB = 64 << 10;
constexpr DXGI_FORMAT kRGBA8 = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr auto kRenderTarget = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
constexpr auto kDepthStencil = D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
constexpr auto kUnorderedAccess = D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;

D3D12_TEST_SUITE(ResourceTest);
using ResourceRulesTest = D3D12Fixture;

// The sum wraps at 256, so seed 0 starts 1, 8, 15 and seed 1 starts at 32. The i / 251 term breaks
// the 256-byte period: byte 256 is 2 where byte 0 is 1, so rows swapped at a 256-byte pitch are
// noticed.
std::vector<uint8_t> Pattern(size_t size, unsigned seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251 + seed * 31 + 1);
    return bytes;
}

// Field is deduced from the member pointer alone, because type_identity_t blocks deduction from
// value, and a plain 16 then converts to the member's own type. The descriptor is taken by value,
// so the caller's stays as it was.
template <class Field>
D3D12_RESOURCE_DESC With(D3D12_RESOURCE_DESC desc, Field D3D12_RESOURCE_DESC::* field,
                         std::type_identity_t<Field> value) {
    desc.*field = value;
    return desc;
}

TEST_P(ResourceTest, EverySubresourceSurvivesUploadAndReadBack) {
    // BC1 at 10 by 10 has 3 by 3 blocks of 8 bytes, 72 in total, and its mips follow with 2 by 2
    // blocks, then one and one. A mip count of 0 asks for the full chain. Depth-stencil and NV12
    // textures have one entry per plane: NV12 at 6 by 4 holds 24 bytes of luma and 12 of chroma.
    const struct {
        D3D12_RESOURCE_DESC desc;
        std::vector<size_t> sizes; // of each subresource, without padding
    } cases[] = {
        {Texture2DDesc(DXGI_FORMAT_BC1_UNORM, 10, 10, {}, 0), {72, 32, 8, 8}},
        {Texture3DDesc(kRGBA8, 9, 4, 5, {}, 0), {720, 64, 8, 4}},
        {Texture2DDesc(DXGI_FORMAT_D24_UNORM_S8_UINT, 5, 3, kDepthStencil), {60, 15}},
        {Texture2DDesc(DXGI_FORMAT_NV12, 6, 4), {24, 12}},
        {BufferDesc(1000), {1000}},
    };
    for (const auto& [desc, sizes] : cases) {
        SCOPED_TRACE(desc.Format);
        const AppRef<ID3D12Resource> resource = CreateResource(desc);
        std::vector<std::vector<uint8_t>> contents;
        // The uploads all come before the first read back, so one that spilled into a neighbouring
        // subresource would be caught. The index doubles as the seed to keep the contents apart.
        for (UINT i = 0; i < sizes.size(); ++i) {
            std::vector<uint8_t>& bytes = contents.emplace_back(Pattern(sizes[i], i));
            // Depth takes 24 of each texel's 32 bits. The spare byte, at 3, 7, 11 and so on, is
            // expected to read back as zero.
            const bool depth24 = desc.Format == DXGI_FORMAT_D24_UNORM_S8_UINT && i == 0;
            for (size_t unused = 3; depth24 && unused < bytes.size(); unused += 4)
                bytes[unused] = 0;
            Upload(resource.Get(), bytes, i);
        }
        for (UINT i = 0; i < sizes.size(); ++i)
            EXPECT_EQ(ReadBack<uint8_t>(resource.Get(), i), contents[i]) << "subresource " << i;
    }
}

TEST_F(ResourceRulesTest, Footprints) {
    // Offsets are listed for a base of 0. Mip 0 of the 100 by 4 by 4 volume has 400-byte rows
    // padded to 512, 4 rows by 4 slices, so mip 1 begins at 8192. Its four 200-byte rows sit 256
    // apart and the last has no padding: 8192 + 3 * 256 + 200 = 9160.
    const struct {
        D3D12_RESOURCE_DESC desc;
        UINT count;
        // Of the last of those subresources.
        UINT64 offset;
        // BC1 sizes are rounded up to whole blocks, so 10 by 10 becomes 12 by 12. For the
        // depth-stencil format, subresource 1 is the second slice's depth when there are two
        // slices and the stencil plane when there is one, hence the two different formats
        // expected.
        D3D12_SUBRESOURCE_FOOTPRINT shape;
        UINT rows;
        // A row's size leaves out its padding, and the total stops at the last byte of the last
        // row: three BC1 rows of 24 bytes give 2 * 256 + 24 = 536.
        UINT64 rowSize, total;
    } cases[] = {
        {BufferDesc(300), 1, 0, {DXGI_FORMAT_UNKNOWN, 300, 1, 1, 512}, 1, 300, 300},
        {Texture2DDesc(DXGI_FORMAT_BC1_UNORM, 10, 10), 1, 0, {DXGI_FORMAT_BC1_UNORM, 12, 12, 1, 256}, 3, 24, 536},
        {Texture3DDesc(kRGBA8, 100, 4, 4, {}, 2), 2, 8192, {kRGBA8, 50, 2, 2, 256}, 2, 200, 9160},
        {Texture2DDesc(DXGI_FORMAT_D24_UNORM_S8_UINT, 4, 4, {}, 1, 2),
         2,
         2048,
         {DXGI_FORMAT_R32_TYPELESS, 4, 4, 1, 512},
         4,
         16,
         3600},
        {Texture2DDesc(DXGI_FORMAT_D24_UNORM_S8_UINT, 4, 4),
         2,
         2048,
         {DXGI_FORMAT_R8_TYPELESS, 4, 4, 1, 512},
         4,
         4,
         3588},
        {Texture2DDesc(DXGI_FORMAT_NV12, 7, 3), 2, 1024, {DXGI_FORMAT_R8G8_TYPELESS, 4, 2, 1, 256}, 2, 8, 1288},
        // Formats that no texture here can have, laid out all the same.
        {Texture2DDesc(DXGI_FORMAT_YUY2, 10, 4), 1, 0, {DXGI_FORMAT_YUY2, 10, 4, 1, 256}, 4, 20, 788},
        {Texture2DDesc(DXGI_FORMAT_R8G8_B8G8_UNORM, 7, 1),
         1,
         0,
         {DXGI_FORMAT_R8G8_B8G8_UNORM, 7, 1, 1, 256},
         1,
         16,
         16},
        {Texture2DDesc(DXGI_FORMAT_G8R8_G8B8_UNORM, 4, 2, {}, 2),
         2,
         512,
         {DXGI_FORMAT_G8R8_G8B8_UNORM, 2, 1, 1, 256},
         1,
         4,
         516},
        {Texture2DDesc(DXGI_FORMAT_Y210, 5, 2), 1, 0, {DXGI_FORMAT_Y210, 5, 2, 1, 256}, 2, 24, 280},
        {Texture2DDesc(DXGI_FORMAT_Y216, 3, 1), 1, 0, {DXGI_FORMAT_Y216, 3, 1, 1, 256}, 1, 16, 16},
        {Texture2DDesc(DXGI_FORMAT_P010, 10, 4), 2, 1024, {DXGI_FORMAT_P010, 10, 4, 1, 256}, 4, 20, 1812},
        {Texture2DDesc(DXGI_FORMAT_P016, 3, 2), 2, 512, {DXGI_FORMAT_P016, 3, 2, 1, 256}, 2, 8, 776},
        {Texture2DDesc(DXGI_FORMAT_420_OPAQUE, 5, 3), 2, 1024, {DXGI_FORMAT_420_OPAQUE, 5, 3, 1, 256}, 3, 6, 1542},
        {Texture2DDesc(DXGI_FORMAT_NV11, 6, 2), 2, 512, {DXGI_FORMAT_NV11, 6, 2, 1, 256}, 2, 8, 776},
    };
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT layouts[2];
    UINT rows[2];
    UINT64 rowSizes[2], total;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.total);
        // The base of 100 has to be added to the returned offsets but must leave the total alone.
        Device()->GetCopyableFootprints(&test.desc, 0, test.count, 100, layouts, rows, rowSizes, &total);
        const UINT last = test.count - 1;
        const auto& [format, width, height, depth, pitch] = test.shape;
        EXPECT_THAT(layouts[last], FieldsAre(test.offset + 100, FieldsAre(format, width, height, depth, pitch)));
        EXPECT_EQ(std::tie(rows[last], rowSizes[last], total), std::tie(test.rows, test.rowSize, test.total));
    }

    const D3D12_RESOURCE_DESC plain = Texture2DDesc(kRGBA8, 4, 2);
    // One mip, one slice and one plane leave 0 as the sole valid first subresource. Starting at
    // UINT32_MAX also makes first + count wrap to 0, which a bounds check on the plain sum would
    // miss.
    const std::pair<D3D12_RESOURCE_DESC, UINT> invalid[] = {
        {plain, 1},
        {plain, UINT32_MAX},
        {With(plain, &D3D12_RESOURCE_DESC::Dimension, D3D12_RESOURCE_DIMENSION_TEXTURE1D), 0},
        {With(plain, &D3D12_RESOURCE_DESC::MipLevels, 16), 0},
        {With(plain, &D3D12_RESOURCE_DESC::Format, DXGI_FORMAT_UNKNOWN), 0},
        {Texture2DDesc(kRGBA8, 0, 0, {}, 0), 0}};
    for (const auto& [desc, first] : invalid) {
        Device()->GetCopyableFootprints(&desc, first, 1, 0, layouts, rows, rowSizes, &total);
        EXPECT_THAT((std::array{layouts[0].Offset, rowSizes[0], total}), Each(UINT64_MAX));
        EXPECT_THAT((std::array{layouts[0].Footprint.RowPitch, rows[0]}), Each(UINT32_MAX));
    }
}

TEST_P(ResourceTest, AllocationInfo) {
    const auto infoOf = [this](std::vector<D3D12_RESOURCE_DESC> descs,
                               D3D12_RESOURCE_ALLOCATION_INFO1* each = nullptr) {
        D3D12_RESOURCE_ALLOCATION_INFO info;
        // The call returns the address of info, and the lambda's deduced return type copies the
        // value out before info goes out of scope.
        return *Device()->GetResourceAllocationInfo1(&info, 0, static_cast<UINT>(descs.size()), descs.data(), each);
    };
    const auto aligned = [](D3D12_RESOURCE_DESC desc, UINT64 alignment) {
        return With(desc, &D3D12_RESOURCE_DESC::Alignment, alignment);
    };
    const D3D12_RESOURCE_DESC small = Texture2DDesc(kRGBA8, 64, 64),
                              multisampled = Texture2DDesc(kRGBA8, 64, 64, {}, 1, 1, 4);

    D3D12_RESOURCE_ALLOCATION_INFO1 each[3];
    EXPECT_THAT(infoOf({}), FieldsAre(0, 1));
    // The small texture takes 16384 bytes at 0, the buffer starts at the next 64 KiB boundary and
    // the multisampled texture at the next 4 MiB boundary, where it fills a 4 MiB unit. The sum is
    // 8 MiB, and the alignment is the strictest of the three.
    EXPECT_THAT(infoOf({aligned(small, 4096), BufferDesc(100), multisampled}, each), FieldsAre(8 << 20, 4 << 20));
    EXPECT_THAT(each, ElementsAre(FieldsAre(0, 4096, 16384), FieldsAre(k64KiB, k64KiB, k64KiB),
                                  FieldsAre(4 << 20, 4 << 20, 4 << 20)));
    // Four samples of 64 * 64 * 4 bytes make exactly 64 KiB, so with the smaller alignment
    // requested the texture no longer grows to 4 MiB.
    EXPECT_THAT(infoOf({aligned(multisampled, k64KiB)}), FieldsAre(k64KiB, k64KiB));

    // Rounding UINT64_MAX - 5 up to 64 KiB, or multiplying out a width of 2^60, would wrap to a
    // small number. The 257 by 256 texture needs more than 64 KiB, which is too much for 4 KiB
    // alignment.
    for (const D3D12_RESOURCE_DESC& impossible :
         {aligned(multisampled, 4096), aligned(Texture2DDesc(kRGBA8, 257, 256), 4096), aligned(BufferDesc(1), 4096),
          BufferDesc(0), BufferDesc(UINT64_MAX - 5), With(small, &D3D12_RESOURCE_DESC::Width, UINT64{1} << 60),
          D3D12_RESOURCE_DESC{}}) {
        // One bad descriptor spoils the whole answer: the valid textures on either side of it are
        // reported as refused too.
        EXPECT_THAT(infoOf({small, impossible, small}, each), FieldsAre(UINT64_MAX, k64KiB));
        EXPECT_THAT(each, Each(FieldsAre(UINT64_MAX, k64KiB, UINT64_MAX)));
    }
    // Five times 2^62 is 2^64 + 2^62, which would wrap to 2^62, so the sum has to saturate
    // instead.
    EXPECT_EQ(infoOf(std::vector(5, BufferDesc(UINT64{1} << 62))).SizeInBytes, UINT64_MAX);
}

TEST_P(ResourceTest, PlacedBuffersAliasAndMustFit) {
    const AppRef<ID3D12Heap> heap = CreateHeap(2 * k64KiB);
    const auto whole = CreatePlacedResource(heap.Get(), 0, BufferDesc(2 * k64KiB));
    const auto secondHalf = CreatePlacedResource(heap.Get(), k64KiB, BufferDesc(k64KiB));
    EXPECT_EQ(secondHalf->GetGPUVirtualAddress(), whole->GetGPUVirtualAddress() + k64KiB);

    // Bytes go in through one resource and come out through the other, behind a first half that is
    // still zero.
    const std::vector<uint8_t> bytes = Pattern(k64KiB, 0);
    std::vector<uint8_t> expected(k64KiB);
    expected.insert(expected.end(), bytes.begin(), bytes.end());
    Upload(secondHalf.Get(), bytes);
    EXPECT_EQ(ReadBack<uint8_t>(whole.Get()), expected);

    const D3D12_RESOURCE_DESC oneMore = BufferDesc(k64KiB + 1);
    // The extra byte carries the buffer past the heap's end when it starts half-way, but it fits
    // from offset 0. With no output pointer, an acceptable request answers S_FALSE rather than
    // S_OK, which lets a caller test its arguments.
    EXPECT_EQ(Device()->CreatePlacedResource(heap.Get(), k64KiB, &oneMore, {}, nullptr, IID_ID3D12Resource, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(Device()->CreatePlacedResource(heap.Get(), 0, &oneMore, {}, nullptr, IID_ID3D12Resource, nullptr),
              S_FALSE);
}

// The call must fail with that code and clear its output, and make nothing.
void ExpectRefusal(HRESULT code, const std::function<HRESULT(void**)>& create) {
    const reference::GpuObjectCounts before = reference::CountGpuObjects();
    // The pointer starts at a non-null address, so the check below can tell a cleared output from
    // an untouched one.
    void* object = &code;
    EXPECT_EQ(create(&object), code);
    EXPECT_EQ(object, nullptr);
    // Comparing the counts catches an object that was half built and then leaked when the call
    // failed.
    EXPECT_EQ(reference::CountGpuObjects(), before);
}

TEST_F(ResourceRulesTest, CommittedRefusals) {
    const D3D12_RESOURCE_DESC buffer = BufferDesc(16), texture = Texture2DDesc(kRGBA8, 4, 4);
    const D3D12_CLEAR_VALUE clear{kRGBA8};
    // The defaults describe an ordinary request, so a row spells out just what departs from it.
    // Upload buffers must start as generic read and readback buffers as copy destinations, hence
    // the two buffer rows that name another state. A clear value belongs to render targets and
    // depth-stencil textures, not to buffers.
    const struct {
        D3D12_RESOURCE_DESC desc;
        D3D12_HEAP_TYPE heap = D3D12_HEAP_TYPE_DEFAULT;
        D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_COMMON;
        const D3D12_CLEAR_VALUE* clear = nullptr;
    } cases[] = {
        {{}},
        {BufferDesc(0)},
        {BufferDesc(UINT64_MAX)},
        {With(buffer, &D3D12_RESOURCE_DESC::MipLevels, 0)},
        {BufferDesc(16, D3D12_RESOURCE_FLAG_ALLOW_SIMULTANEOUS_ACCESS)},
        {BufferDesc(16, kDepthStencil)},
        {BufferDesc(16, kUnorderedAccess), D3D12_HEAP_TYPE_UPLOAD},
        {buffer, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_COPY_DEST},
        {buffer, D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_STATE_COPY_SOURCE},
        {.desc = buffer, .clear = &clear},
        {texture, D3D12_HEAP_TYPE_UPLOAD},
        {.desc = texture, .state = D3D12_RESOURCE_STATE_RENDER_TARGET},
        {With(texture, &D3D12_RESOURCE_DESC::Alignment, 512)},
        {Texture2DDesc(kRGBA8, 4, 0)},
        {Texture2DDesc(kRGBA8, 4, 4, {}, 1, 1, 3)},
        {Texture3DDesc(kRGBA8, 4, 4, 0)},
        {Texture2DDesc(DXGI_FORMAT_UNKNOWN, 4, 4)},
        {Texture2DDesc(DXGI_FORMAT_P010, 4, 4)},
        {Texture2DDesc(static_cast<DXGI_FORMAT>(200), 4, 4)},
        {Texture2DDesc(DXGI_FORMAT_NV12, 4, 4, kRenderTarget)},
        {Texture2DDesc(kRGBA8, 4, 4, kDepthStencil)},
        {Texture2DDesc(DXGI_FORMAT_R32_UINT, 4, 4, kDepthStencil)},
        {With(Texture2DDesc(DXGI_FORMAT_BC1_UNORM, 4, 1), &D3D12_RESOURCE_DESC::Dimension,
              D3D12_RESOURCE_DIMENSION_TEXTURE1D)},
    };
    ID3D12Device14* const device = Device();
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        const D3D12_HEAP_PROPERTIES heap{test.heap};
        ExpectRefusal(E_INVALIDARG, [&](void** out) {
            return device->CreateCommittedResource(&heap, {}, &test.desc, test.state, test.clear, IID_ID3D12Resource,
                                                   out);
        });
    }

    const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT};
    // The returned callable holds its own copy of the id, but the properties and the descriptor
    // are kept as pointers and must still exist when it runs.
    const auto create = [&](const D3D12_HEAP_PROPERTIES* properties, const D3D12_RESOURCE_DESC* desc, REFIID id) {
        return [=](void** out) { return device->CreateCommittedResource(properties, {}, desc, {}, nullptr, id, out); };
    };
    ExpectRefusal(E_INVALIDARG, create(nullptr, &buffer, IID_ID3D12Resource));
    ExpectRefusal(E_INVALIDARG, create(&heap, nullptr, IID_ID3D12Resource));
    EXPECT_EQ(create(&heap, &texture, IID_ID3D12Resource)(nullptr), S_FALSE);
    for (const D3D12_RESOURCE_DESC& desc : {buffer, texture}) {
        // The failure is armed again for each descriptor, right before the creation it should hit,
        // so buffers and textures both have to clean up after it.
        reference::FailNextAllocations();
        ExpectRefusal(E_OUTOFMEMORY, create(&heap, &desc, IID_ID3D12Resource));
    }
    void* object = device;
    EXPECT_EQ(create(&heap, &buffer, IID_ID3D12Heap)(&object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
}

TEST_F(ResourceRulesTest, HeapPlacedAndReservedRefusals) {
    ID3D12Device14* const device = Device();
    const D3D12_HEAP_PROPERTIES plain{D3D12_HEAP_TYPE_DEFAULT};
    // The list type is written out because nested braces alone give the loop nothing to deduce.
    // UINT64_MAX - 1 wraps when rounded up to the heap alignment, a default heap must leave its
    // page property unknown, and a custom heap must state both page property and pool.
    for (const D3D12_HEAP_DESC& desc : std::initializer_list<D3D12_HEAP_DESC>{
             {0, plain},
             {UINT64_MAX - 1, plain},
             {1, plain, 8192},
             {1, plain, 0, D3D12_HEAP_FLAG_ALLOW_DISPLAY},
             {1, {D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_WRITE_BACK}},
             {1, {D3D12_HEAP_TYPE_CUSTOM}},
             {1, {D3D12_HEAP_TYPE_CUSTOM, D3D12_CPU_PAGE_PROPERTY_WRITE_BACK, D3D12_MEMORY_POOL_L1}}})
        ExpectRefusal(E_INVALIDARG, [&](void** out) { return device->CreateHeap(&desc, IID_ID3D12Heap, out); });
    const D3D12_HEAP_DESC valid{1, plain};
    reference::FailNextAllocations();
    ExpectRefusal(E_OUTOFMEMORY, [&](void** out) { return device->CreateHeap(&valid, IID_ID3D12Heap, out); });

    // Each placement goes into a heap of 64 KiB. The third offset is 2^64 - 64 KiB: it is aligned,
    // and adding the buffer's 64 KiB wraps to 0, so a check on the plain sum would accept it. The
    // 256 by 256 texture needs 256 KiB. The last three would fit and are turned away by the heap's
    // flags.
    const struct {
        D3D12_HEAP_FLAGS flags;
        UINT64 offset;
        D3D12_RESOURCE_DESC desc;
    } placements[] = {
        {{}, 0, BufferDesc(0)},
        {{}, 0, BufferDesc(UINT64_MAX - 100)},
        {{}, UINT64{0} - k64KiB, BufferDesc(k64KiB)},
        {{}, 0, Texture2DDesc(kRGBA8, 256, 256)},
        {D3D12_HEAP_FLAG_DENY_BUFFERS, 0, BufferDesc(1)},
        {D3D12_HEAP_FLAG_DENY_RT_DS_TEXTURES, 0, Texture2DDesc(kRGBA8, 4, 4, kRenderTarget)},
        {D3D12_HEAP_FLAG_DENY_NON_RT_DS_TEXTURES, 0, Texture2DDesc(kRGBA8, 4, 4)},
    };
    for (const auto& test : placements) {
        const AppRef<ID3D12Heap> heap = CreateHeap(k64KiB, D3D12_HEAP_TYPE_DEFAULT, test.flags);
        ExpectRefusal(E_INVALIDARG, [&](void** out) {
            return device->CreatePlacedResource(heap.Get(), test.offset, &test.desc, {}, nullptr, IID_ID3D12Resource,
                                                out);
        });
    }

    // A reserved buffer needs the row-major layout and a reserved texture the 64 KiB undefined
    // swizzle. The two array cases fail on tile size: a tile of four-byte texels is 128 by 128,
    // which mip 1 doesn't fill, and a BC1 tile is 512 by 256, which even mip 0 doesn't.
    for (const D3D12_RESOURCE_DESC& desc :
         {With(BufferDesc(1), &D3D12_RESOURCE_DESC::Layout, D3D12_TEXTURE_LAYOUT_UNKNOWN),
          Texture2DDesc(kRGBA8, 128, 128), ReservedTextureDesc(DXGI_FORMAT_D24_UNORM_S8_UINT, 128, 128),
          ReservedTextureDesc(DXGI_FORMAT_NV12, 256, 256), ReservedTextureDesc(kRGBA8, 128, 128, 2, 2),
          ReservedTextureDesc(DXGI_FORMAT_BC1_UNORM, 256, 256, 1, 2)})
        ExpectRefusal(E_INVALIDARG, [&](void** out) {
            return device->CreateReservedResource(&desc, {}, nullptr, IID_ID3D12Resource, out);
        });
    const D3D12_RESOURCE_DESC volume = Texture3DDesc(kRGBA8, 64, 64, 64);
    EXPECT_EQ(device->CreateReservedResource(&volume, {}, nullptr, IID_ID3D12Resource, nullptr), E_NOTIMPL);
}

// Whatever creation accepts, the queries describe; what it refuses, the allocation query refuses too.
TEST_F(ResourceRulesTest, CreationAndQueriesJudgeTextureShapesAlike) {
    // The 1D descriptor keeps the square's height of 4, which a 1D texture can't have, so the
    // cases built on it set Height themselves.
    const D3D12_RESOURCE_DESC square = Texture2DDesc(kRGBA8, 4, 4),
                              line = With(square, &D3D12_RESOURCE_DESC::Dimension, D3D12_RESOURCE_DIMENSION_TEXTURE1D);
    // The longest side limits the mips: 4 by 4 shrinks through 4, 2, 1 and allows three, while the
    // 2 by 2 by 8 volume allows four because its depth counts.
    const struct {
        D3D12_RESOURCE_DESC desc;
        bool valid;
    } cases[] = {
        {With(square, &D3D12_RESOURCE_DESC::MipLevels, 3), true},
        {With(square, &D3D12_RESOURCE_DESC::MipLevels, 0), true},
        {With(square, &D3D12_RESOURCE_DESC::MipLevels, 4), false},
        {With(square, &D3D12_RESOURCE_DESC::MipLevels, 20), false},
        {With(square, &D3D12_RESOURCE_DESC::DepthOrArraySize, 0), false},
        {Texture3DDesc(kRGBA8, 2, 2, 8, {}, 4), true},
        {Texture3DDesc(kRGBA8, 2, 2, 8, {}, 5), false},
        {With(line, &D3D12_RESOURCE_DESC::Height, 1), true},
        {With(line, &D3D12_RESOURCE_DESC::Height, 4), false},
        {With(With(line, &D3D12_RESOURCE_DESC::Height, 1), &D3D12_RESOURCE_DESC::DepthOrArraySize, 0), false},
    };
    ID3D12Device14* const device = Device();
    const D3D12_HEAP_PROPERTIES defaultHeap{D3D12_HEAP_TYPE_DEFAULT};
    const AppRef<ID3D12Heap> heap = CreateHeap(4 * k64KiB);
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        const auto& [desc, valid] = test;
        // Reserved creation refuses a texture with the ordinary layout, which would hide its
        // verdict on the shape, so it gets a copy with the tiled one.
        const D3D12_RESOURCE_DESC reserved =
            With(desc, &D3D12_RESOURCE_DESC::Layout, D3D12_TEXTURE_LAYOUT_64KB_UNDEFINED_SWIZZLE);
        std::vector<std::function<HRESULT(void**)>> creations = {
            [&](void** out) {
                return device->CreateCommittedResource(&defaultHeap, {}, &desc, {}, nullptr, IID_ID3D12Resource, out);
            },
            [&](void** out) {
                return device->CreatePlacedResource(heap.Get(), 0, &desc, {}, nullptr, IID_ID3D12Resource, out);
            }};
        // Volumes are left out because reserved creation answers E_NOTIMPL for them, not a
        // judgement of their shape.
        if (desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE2D)
            creations.emplace_back([&](void** out) {
                return device->CreateReservedResource(&reserved, {}, nullptr, IID_ID3D12Resource, out);
            });

        D3D12_RESOURCE_ALLOCATION_INFO allocation;
        device->GetResourceAllocationInfo(&allocation, 0, 1, &desc);
        EXPECT_EQ(allocation.SizeInBytes == UINT64_MAX, !valid);
        for (const auto& create : creations) {
            if (!valid) {
                ExpectRefusal(E_INVALIDARG, create);
                continue;
            }
            AppRef<ID3D12Resource> resource;
            ASSERT_OK(create(reinterpret_cast<void**>(resource.Put())));
            // The descriptor is read back because a requested mip count of 0 has to be a real
            // count by now. Depth is no array size: the volume 8 deep with 4 mips has 4
            // subresources, not 32.
            D3D12_RESOURCE_DESC made;
            resource->GetDesc(&made);
            const bool volume = made.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D;
            const UINT subresources = made.MipLevels * (volume ? 1 : made.DepthOrArraySize);
            UINT64 total = 0;
            device->GetCopyableFootprints(&made, 0, subresources, 0, nullptr, nullptr, nullptr, &total);
            EXPECT_NE(total, UINT64_MAX);
        }
    }
}

TEST_F(ResourceRulesTest, CastableFormatsAndLayouts) {
    const auto check = [this](const D3D12_RESOURCE_DESC& older, DXGI_FORMAT cast, D3D12_BARRIER_LAYOUT layout = {}) {
        const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_DEFAULT};
        // D3D12_RESOURCE_DESC1 opens with the same members as the older descriptor, so copying up
        // to the first new one fills it, and the braces leave the rest zero.
        D3D12_RESOURCE_DESC1 desc{};
        std::memcpy(&desc, &older, offsetof(D3D12_RESOURCE_DESC1, SamplerFeedbackMipRegion));
        return Device()->CreateCommittedResource3(&heap, {}, &desc, layout, nullptr, nullptr, 1, &cast,
                                                  IID_ID3D12Resource, nullptr);
    };
    const D3D12_RESOURCE_DESC plain = Texture2DDesc(kRGBA8, 4, 4),
                              compressed = Texture2DDesc(DXGI_FORMAT_BC1_UNORM, 4, 4);
    // S_FALSE means accepted, since no output pointer is passed. A cast needs elements of equal
    // size: RGBA8 and R32_UINT both have 32 bits, the half-float format has 64. A BC1 block has 64
    // bits and so matches R32G32_UINT but not BC3 with 128. The cast isn't allowed from the
    // uncompressed format to BC1.
    EXPECT_EQ(check(plain, DXGI_FORMAT_R32_UINT), S_FALSE);
    EXPECT_EQ(check(plain, DXGI_FORMAT_R16G16B16A16_FLOAT), E_INVALIDARG);
    EXPECT_EQ(check(compressed, DXGI_FORMAT_R32G32_UINT), S_FALSE);
    EXPECT_EQ(check(compressed, DXGI_FORMAT_BC3_UNORM), E_INVALIDARG);
    EXPECT_EQ(check(Texture2DDesc(DXGI_FORMAT_R32G32_UINT, 4, 4), DXGI_FORMAT_BC1_UNORM), E_INVALIDARG);
    // The texture lacks the render target flag, so it can't start in that layout, and buffers
    // accept just the undefined one.
    EXPECT_EQ(check(plain, kRGBA8, D3D12_BARRIER_LAYOUT_RENDER_TARGET), E_INVALIDARG);
    EXPECT_EQ(check(BufferDesc(4), DXGI_FORMAT_UNKNOWN, D3D12_BARRIER_LAYOUT_COMMON), E_INVALIDARG);
    EXPECT_EQ(check(BufferDesc(4), DXGI_FORMAT_UNKNOWN, D3D12_BARRIER_LAYOUT_UNDEFINED), S_FALSE);
}

TEST_P(ResourceTest, TellsOfItselfAndLetsTheCPUIn) {
    const auto multisampled = CreateResource(Texture2DDesc(kRGBA8, 4, 4, kRenderTarget, 1, 1, 4));
    EXPECT_EQ(DescOf(multisampled.Get()).Alignment, 4u << 20);
    void* bytes = nullptr;
    // Default heap memory can't be mapped, and a reserved resource has no heap whose properties it
    // could report.
    EXPECT_EQ(CreateResource(BufferDesc(4))->Map(0, nullptr, &bytes), E_INVALIDARG);
    EXPECT_EQ(CreateReservedResource(BufferDesc(4))->GetHeapProperties(nullptr, nullptr), E_INVALIDARG);

    D3D12_HEAP_PROPERTIES custom, reported;
    // This spells the readback type out as a custom heap with write-back pages in L0, memory the
    // CPU can reach, which the direct reads and writes below depend on.
    Device()->GetCustomHeapProperties(&custom, 0, D3D12_HEAP_TYPE_READBACK);
    const D3D12_RESOURCE_DESC desc = Texture2DDesc(DXGI_FORMAT_R32_UINT, 4, 2, {}, 0);
    const auto texture = Create<ID3D12Resource2>(&ID3D12Device::CreateCommittedResource, &custom, D3D12_HEAP_FLAG_NONE,
                                                 &desc, D3D12_RESOURCE_STATE_COMMON, nullptr);
    D3D12_RESOURCE_DESC1 stored;
    EXPECT_EQ(texture->GetDesc1(&stored)->MipLevels, 3);
    EXPECT_OK(texture->GetHeapProperties(&reported, nullptr));
    EXPECT_THAT(reported,
                FieldsAre(D3D12_HEAP_TYPE_CUSTOM, D3D12_CPU_PAGE_PROPERTY_WRITE_BACK, D3D12_MEMORY_POOL_L0, 1, 1));
    // The texture's layout is opaque, so there is no useful address to hand out. Mapping it
    // without an output pointer is allowed and opens the way for the two subresource copies below.
    EXPECT_EQ(texture->Map(0, nullptr, &bytes), E_INVALIDARG);
    EXPECT_OK(texture->Map(0, nullptr, nullptr));
    EXPECT_TRUE(QueryAs<IDXGIResource>(texture.Get()));

    const uint32_t column[] = {5, 6};
    // The box spans x from 2 up to 3 and y from 0 up to 2, one texel wide and two high. With four
    // texels to a row, 5 lands at index 2 and 6 at index 4 + 2, and the texels outside the box
    // stay zero.
    const D3D12_BOX box{2, 0, 0, 3, 2, 1};
    uint32_t texels[8];
    EXPECT_OK(texture->WriteToSubresource(0, &box, column, 4, 8));
    EXPECT_OK(texture->ReadFromSubresource(texels, 16, 32, 0, nullptr));
    EXPECT_THAT(texels, ElementsAre(0, 0, 5, 0, 0, 0, 6, 0));

    texture->SetName(u"shadow map");
    EXPECT_EQ(As<VLMResource>(texture.Get())->GetCurrentEntry().resource->label(), "shadow_map");
}

// This program's resources are sub-allocated, so they get memory that others have used.
class InitialisationTest : public D3D12Test {
protected:
    InitialisationTest() {
        // Both settings are made in the constructor so that they hold before a test body creates
        // its first heap or resource.
        reference::SetExecutablePath("/games/ff7rebirth_.exe");
        reference::SetPoisonsPrivateMemory(true);
    }

    // Fills 2 MiB with the poison byte and drops its reference to the buffer on return, so that
    // later sub-allocations can land in memory known to be dirty.
    void PoisonRecycledMemory() {
        constexpr size_t kSize = 2 << 20;
        const auto buffer = CreateResource(BufferDesc(kSize), D3D12_HEAP_TYPE_UPLOAD);
        void* bytes = nullptr;
        ASSERT_OK(buffer->Map(0, nullptr, &bytes));
        std::memset(bytes, reference::kPoisonByte, kSize);
    }
};
INSTANTIATE_D3D12_TEST_SUITE(InitialisationTest);

TEST_P(InitialisationTest, NewResourcesReadZero) {
    // The second value counts subresources as mips times slices times planes: the depth-stencil
    // case has 2 * 2 * 2 = 8. A volume counts its mips alone.
    const std::pair<D3D12_RESOURCE_DESC, UINT> cases[] = {
        {Texture2DDesc(kRGBA8, 16, 16, kRenderTarget, 3, 2), 6},
        {Texture3DDesc(DXGI_FORMAT_R16G16_TYPELESS, 8, 8, 8, kRenderTarget, 4), 4},
        {Texture2DDesc(DXGI_FORMAT_R32G8X24_TYPELESS, 8, 8, kDepthStencil, 2, 2), 8},
        {Texture2DDesc(DXGI_FORMAT_R32_UINT, 16, 16, kUnorderedAccess, 2), 2},
        {Texture2DDesc(kRGBA8, 16, 16, {}, 2, 2), 4},
        {BufferDesc(4096), 1},
    };
    Submit();
    PoisonRecycledMemory();
    // The vector keeps the resources alive together, so none can be handed memory that another one
    // left behind already cleared. They have to be created after the poisoning for the zeros to
    // mean anything.
    std::vector<AppRef<ID3D12Resource>> resources;
    for (const auto& [desc, subresourceCount] : cases)
        resources.push_back(CreateResource(desc));
    for (size_t i = 0; i < resources.size(); ++i) {
        for (UINT subresource = 0; subresource < cases[i].second; ++subresource)
            EXPECT_THAT(ReadBack<uint8_t>(resources[i].Get(), subresource), Each(0)) << i << ", " << subresource;
    }
}

TEST_P(InitialisationTest, EveryQueueWaitsForAHeapToBeZeroed) {
    const auto zeroed = CreateHeap(k64KiB);
    // This heap opts out of zeroing and serves as the control: it must still show the poison at
    // the end, which proves that new memory starts dirty and the zeros elsewhere were written.
    const auto left = CreateHeap(k64KiB, D3D12_HEAP_TYPE_DEFAULT, D3D12_HEAP_FLAG_CREATE_NOT_ZEROED);
    const auto inZeroed = CreatePlacedResource(zeroed.Get(), 0, BufferDesc(k64KiB));
    const auto copy = CreateResource(BufferDesc(k64KiB));
    // The pattern makes sure that an all-zero result in this buffer comes from the later copy and
    // not from its own creation.
    Upload(copy.Get(), Pattern(k64KiB, 0));

    // The direct queue's submission starts the zeroing of a second heap, which the copy queue then finds under way.
    const auto late = CreateHeap(k64KiB);
    const auto inLate = CreatePlacedResource(late.Get(), 0, BufferDesc(k64KiB));
    const auto copyQueue = CreateQueue(D3D12_COMMAND_LIST_TYPE_COPY);
    const CommandList list = CreateList(D3D12_COMMAND_LIST_TYPE_COPY);
    list->CopyResource(copy.Get(), inLate.Get());
    {
        // Holding the GPU keeps the zeroing unfinished while the copy queue submits, so the copy
        // has to wait for work begun on another queue. The scope ends the hold before the wait
        // below, which needs the GPU to make progress.
        const reference::GpuHold hold;
        Queue()->ExecuteCommandLists(0, nullptr);
        Execute(list.Get(), copyQueue.Get());
    }
    // The copy ran on its own queue, so that queue is waited for before the result is read.
    WaitForIdle(copyQueue.Get());

    EXPECT_THAT(ReadBack<uint8_t>(copy.Get()), Each(0));
    EXPECT_THAT(ReadBack<uint8_t>(inZeroed.Get()), Each(0));
    EXPECT_THAT(ReadBack<uint8_t>(CreatePlacedResource(left.Get(), 0, BufferDesc(k64KiB)).Get()),
                Each(reference::kPoisonByte));
}

} // namespace
