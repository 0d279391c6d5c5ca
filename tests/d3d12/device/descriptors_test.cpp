/*
 * Writes descriptors through the device's public calls and checks them from three sides: the raw
 * contents of heap memory, the reference layer's account of the view or sampler that an ID names,
 * and what shaders and clears do with them. A view slot holds three 64-bit words: a GPU address, a
 * view ID, and a last word with the size or the level clamp. A sampler slot holds a sampler ID,
 * zero and the LOD bias, while target and depth slots hold an attachment record instead. Several
 * tests fill a slot with junk before a write, so that a field the device leaves alone shows up.
 * The last test drives the heap registry by itself, without a device.
 */
#include "d3d12/d3d12_fixture.h"

#include "d3d12/descriptor_heap.h"
#include "d3d12/descriptor_heap_registry.h"
#include "reference/converter/hlsl.h"
#include "reference/os/control.h"
#include "support/captured_log.h"

#include <thread>

namespace {

using namespace hlsl;
using testing::_;
using testing::ElementsAre;
using testing::FieldsAre;

constexpr DXGI_FORMAT kRGBA8 = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr auto kViews = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
// D3D12 reads this value in a level, slice or cube count as all that remain after the first.
constexpr UINT kAll = UINT32_MAX;

using Words = std::array<uint64_t, 3>;

// Returns a copy of the slot, so the words stay comparable after the slot is written again.
Words WordsAt(D3D12_CPU_DESCRIPTOR_HANDLE handle) {
    return *DescriptorAt<Words>(handle);
}

// The first level, the level count, the first slice and the array length of the view that a resource ID names.
std::array<uint64_t, 4> RangeOf(ZRLResourceID id) {
    const auto view = reference::DescribeView(id);
    // An ID that names no view gives four zeros. The attachment test relies on this, since it
    // passes ID 0 for a null view.
    if (!view)
        return {};
    return {view->firstLevel, view->descriptor.mipmapLevelCount, view->firstSlice, view->descriptor.arrayLength};
}

// Builds a view description from whichever union member the caller passes. For an acceleration
// structure that is just a 64-bit address, which has the same bytes as the member's single field.
template <class Fields>
D3D12_SHADER_RESOURCE_VIEW_DESC SRV(D3D12_SRV_DIMENSION dimension, Fields fields,
                                    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN) {
    D3D12_SHADER_RESOURCE_VIEW_DESC desc{format, dimension, D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING};
    // All members of the union start at the same address, so copying to Buffer fills the one that
    // the dimension selects. The format is a separate argument because it lies outside the union.
    std::memcpy(&desc.Buffer, &fields, sizeof fields);
    return desc;
}

D3D12_TEST_SUITE(DescriptorTest);
using DescriptorRulesTest = D3D12Fixture;

TEST_P(DescriptorTest, ConstantBufferViewsLieAtTheirHandles) {
    const Descriptors heap = CreateDescriptorHeap(kViews, 3);
    // The top 16 bits of a CPU handle carry the heap's registry index. Indices start at 1, which
    // leaves 0 for heaps whose handles name none.
    EXPECT_EQ(heap.cpuStart.ptr >> 48, 1u);
    EXPECT_EQ(heap.increment, 24u);
    for (UINT i = 0; i < 3; ++i) {
        const D3D12_CONSTANT_BUFFER_VIEW_DESC desc{0x1000 * (i + 1), 256};
        // A new heap reads as zeros. The nines written next prove that a creation replaces all
        // three words, also in slot 1, where the description is null and the result must be zeros
        // again.
        EXPECT_THAT(WordsAt(heap.Cpu(i)), ElementsAre(0, 0, 0));
        *DescriptorAt<Words>(heap.Cpu(i)) = {9, 9, 9};
        Device()->CreateConstantBufferView(i == 1 ? nullptr : &desc, heap.Cpu(i));
    }
    // The words are the buffer's address, no view, and the size in bytes.
    EXPECT_THAT(WordsAt(heap.Cpu(0)), ElementsAre(0x1000, 0, 256));
    EXPECT_THAT(WordsAt(heap.Cpu(1)), ElementsAre(0, 0, 0));
    EXPECT_THAT(WordsAt(heap.Cpu(2)), ElementsAre(0x3000, 0, 256));
}

// The parameter says whether views go into pools.
class ViewTest : public testing::WithParamInterface<bool>, public D3D12Fixture {
protected:
    // The path is set before the heap is created, because the heap's handle already depends on it:
    // with this path its index is 0, otherwise 1.
    ViewTest() {
        if (!GetParam())
            reference::SetExecutablePath("/games/ff7rebirth_.exe");
        heap = CreateDescriptorHeap(kViews, 2);
    }

    // Writes a shader resource view over a slot full of nines and returns what is there
    // afterwards. Without a description the device gets a null pointer and must choose the default
    // view of the resource.
    Words Write(ID3D12Resource* resource, std::optional<D3D12_SHADER_RESOURCE_VIEW_DESC> desc) {
        *DescriptorAt<Words>(heap.Cpu(1)) = {9, 9, 9};
        Device()->CreateShaderResourceView(resource, desc ? &*desc : nullptr, heap.Cpu(1));
        return WordsAt(heap.Cpu(1));
    }

    // Unlike Write, this does not refill the slot, so the words of the previous call lie there
    // until the device replaces them. A null-resource check therefore means most after a call that
    // left nonzero words.
    Words WriteUAV(ID3D12Resource* resource, const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc,
                   ID3D12Resource* counter = nullptr) {
        Device()->CreateUnorderedAccessView(resource, counter, desc, heap.Cpu(1));
        return WordsAt(heap.Cpu(1));
    }

    // Views go to slot 1 rather than slot 0, so that a handle's offset within the heap matters
    // too.
    Descriptors heap;
};
INSTANTIATE_TEST_SUITE_P(, ViewTest, testing::Bool());

TEST_P(ViewTest, OfTextures) {
    EXPECT_EQ(heap.cpuStart.ptr >> 48, GetParam());
    const auto array = CreateResource(Texture2DDesc(kRGBA8, 16, 16, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, 4, 12));
    // Without a description the view covers the whole texture: all 4 levels and all 12 slices.
    EXPECT_THAT(RangeOf(Write(array.Get(), std::nullopt)[1]), ElementsAre(0, 4, 0, 12));

    // The view starts at level 1 and slice 2 and takes all remaining levels but 3 slices. Its
    // clamp of 1.5 is counted from the texture's level 0, so 1.5 - 1 = 0.5 is stored as float bits
    // in the last word.
    const Words part =
        Write(array.Get(), SRV(D3D12_SRV_DIMENSION_TEXTURE2DARRAY, D3D12_TEX2D_ARRAY_SRV{1, kAll, 2, 3, 0, 1.5f}));
    // The descriptor counts the clamp from the view's first level.
    EXPECT_THAT(part, ElementsAre(0, _, std::bit_cast<uint32_t>(0.5f)));
    // Level 1 of 4 leaves 3 levels.
    EXPECT_THAT(RangeOf(part[1]), ElementsAre(1, 3, 2, 3));

    const Words cubes =
        Write(array.Get(), SRV(D3D12_SRV_DIMENSION_TEXTURECUBEARRAY, D3D12_TEXCUBE_ARRAY_SRV{0, 1, 6, kAll}));
    // The first slice counts faces but the length counts cubes: from face 6 of 12, six faces
    // remain, which make one cube.
    EXPECT_THAT(RangeOf(cubes[1]), ElementsAre(0, 1, 6, 1));
    EXPECT_EQ(reference::DescribeView(cubes[1])->descriptor.textureType, ZRLTextureType::CubeArray);

    const D3D12_UNORDERED_ACCESS_VIEW_DESC slices{.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2DARRAY,
                                                  .Texture2DArray = {2, 5, 2}};
    // An unordered access view has one level, here level 2, with slices 5 and 6.
    EXPECT_THAT(RangeOf(WriteUAV(array.Get(), &slices)[1]), ElementsAre(2, 1, 5, 2));
    // The default differs from that of a shader resource view: level 0 alone instead of all four
    // levels, though still with all 12 slices.
    EXPECT_THAT(RangeOf(WriteUAV(array.Get(), nullptr)[1]), ElementsAre(0, 1, 0, 12));

    const auto multisampled =
        CreateResource(Texture2DDesc(kRGBA8, 4, 4, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, 1, 6, 4));
    const auto volume = CreateResource(Texture3DDesc(kRGBA8, 4, 4, 4, {}, 3));
    EXPECT_THAT(RangeOf(Write(multisampled.Get(), std::nullopt)[1]), ElementsAre(0, 1, 0, 6));
    // The depth of a volume is not an array length, so the view reports one slice next to its
    // three levels.
    EXPECT_THAT(RangeOf(Write(volume.Get(), std::nullopt)[1]), ElementsAre(0, 3, 0, 1));
}

// Handles name a heap only where a copy or a view must find its pool.
TEST_P(ViewTest, HeapsWithoutPoolsNameNoneInTheirHandles) {
    for (const auto type :
         {D3D12_DESCRIPTOR_HEAP_TYPE_RTV, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(CreateDescriptorHeap(type, 4).cpuStart.ptr >> 48, 0u);
    }
}

TEST_P(ViewTest, OfPlanes) {
    // Views one plane of a texture in the given format and describes the result, which is empty if
    // the device made no view.
    const auto plane = [&](ID3D12Resource* texture, DXGI_FORMAT format, UINT slice) {
        return reference::DescribeView(
            Write(texture, SRV(D3D12_SRV_DIMENSION_TEXTURE2D, D3D12_TEX2D_SRV{0, 1, slice}, format))[1]);
    };
    const auto depth =
        CreateResource(Texture2DDesc(DXGI_FORMAT_R24G8_TYPELESS, 4, 4, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL));
    const auto stencil = plane(depth.Get(), DXGI_FORMAT_X24_TYPELESS_G8_UINT, 1);
    ASSERT_TRUE(stencil);
    // D3D12 shaders read stencil from the green channel, while the stencil view delivers it in
    // red. The swizzle has to route red to green, or a shader would not find the value.
    EXPECT_EQ(stencil->descriptor.pixelFormat, ZRLPixelFormat::X32_Stencil8);
    EXPECT_EQ(stencil->descriptor.swizzle.green, ZRLTextureSwizzle::Red);

    // The log is captured before the mismatched view further down, whose message is checked at the
    // end.
    const CapturedLog log;
    const auto video = CreateResource(Texture2DDesc(DXGI_FORMAT_NV12, 8, 8));
    // NV12 keeps full-size luma in plane 0 and half-size chroma in plane 1, so an 8 wide texture
    // gives views 8 and 4 wide. The width thus tells which plane was chosen.
    EXPECT_EQ(plane(video.Get(), DXGI_FORMAT_R8_UNORM, 0).value().descriptor.width, 8u);
    EXPECT_EQ(plane(video.Get(), DXGI_FORMAT_R8G8_UNORM, 1).value().descriptor.width, 4u);
    // An array view names its plane as well.
    const auto chromaOfArray = reference::DescribeView(
        Write(video.Get(), SRV(D3D12_SRV_DIMENSION_TEXTURE2DARRAY, D3D12_TEX2D_ARRAY_SRV{0, 1, 0, 1, 1},
                               DXGI_FORMAT_R8G8_UNORM))[1]);
    ASSERT_TRUE(chromaOfArray);
    EXPECT_EQ(chromaOfArray->descriptor.width, 4u);
    // Chroma has two channels, so a one-channel format does not fit plane 1: no view is made and
    // the refusal is logged. In the message 61 is R8_UNORM and 103 is NV12.
    EXPECT_FALSE(plane(video.Get(), DXGI_FORMAT_R8_UNORM, 1));
    EXPECT_TRUE(log.Contains("SRV format 61 does not describe plane 1 of planar format 103"));
}

TEST_P(ViewTest, OfBuffersAndOfNothing) {
    const auto buffer = CreateUAVBuffer(1024), counter = CreateUAVBuffer(16);
    const UINT64 address = buffer->GetGPUVirtualAddress();
    // The default view of a buffer covers all its bytes and needs no view object, hence the zero
    // in the middle.
    EXPECT_THAT(Write(buffer.Get(), std::nullopt), ElementsAre(address, 0, 1024));
    // Elements are scaled by the stride: first element 2 at 12 bytes gives offset 24, and 5
    // elements give 60 bytes.
    EXPECT_THAT(Write(buffer.Get(), SRV(D3D12_SRV_DIMENSION_BUFFER, D3D12_BUFFER_SRV{2, 5, 12})),
                ElementsAre(address + 24, 0, 60));

    const Words typed =
        Write(buffer.Get(), SRV(D3D12_SRV_DIMENSION_BUFFER, D3D12_BUFFER_SRV{64, 8}, DXGI_FORMAT_R32_FLOAT));
    // A typed view takes its element size from the format: with 4 bytes each, element 64 lies at
    // offset 256 and 8 elements take 32 bytes. The last word holds that size in its low bits, the
    // format from bit 40 upwards, and bit 63 set.
    EXPECT_THAT(typed, ElementsAre(address + 256, _, 1ull << 63 | uint64_t{DXGI_FORMAT_R32_FLOAT} << 40 | 32));
    EXPECT_EQ(reference::DescribeView(typed[1]).value().address, address + 256);

    // A raw view counts in 32-bit units, so first element 4 and count 10 become offset 16 and 40
    // bytes. The structured view after it has 4 elements of stride 12, which is 48 bytes.
    const D3D12_UNORDERED_ACCESS_VIEW_DESC raw{.Format = DXGI_FORMAT_R32_TYPELESS,
                                               .ViewDimension = D3D12_UAV_DIMENSION_BUFFER,
                                               .Buffer = {4, 10, 0, 0, D3D12_BUFFER_UAV_FLAG_RAW}};
    const D3D12_UNORDERED_ACCESS_VIEW_DESC counted{.ViewDimension = D3D12_UAV_DIMENSION_BUFFER, .Buffer = {0, 4, 12}};
    EXPECT_THAT(WriteUAV(buffer.Get(), &raw), ElementsAre(address + 16, _, 40));
    const Words withCounter = WriteUAV(buffer.Get(), &counted, counter.Get());
    EXPECT_THAT(withCounter, ElementsAre(address, _, 48));
    // With a counter, the middle word names a view of the counter's buffer, whereas the first and
    // last words still describe the data buffer.
    EXPECT_EQ(reference::DescribeView(withCounter[1]).value().address, counter->GetGPUVirtualAddress());

    // A null resource gives zeros even where the description has an offset. The offset must not be
    // added to a null address, or the slot would hold a small nonzero one.
    EXPECT_THAT(WriteUAV(nullptr, &raw), ElementsAre(0, 0, 0));
    EXPECT_THAT(Write(nullptr, std::nullopt), ElementsAre(0, 0, 0));
    EXPECT_THAT(Write(nullptr, SRV(D3D12_SRV_DIMENSION_BUFFER, D3D12_BUFFER_SRV{2, 5, 12})), ElementsAre(0, 0, 0));
    // An acceleration structure is the exception: the resource is null and the description itself
    // carries the address, which has to reach the first word. No size is stored.
    EXPECT_THAT(Write(nullptr, SRV(D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE, address)),
                ElementsAre(address, 0, 0));
}

TEST_P(DescriptorTest, AttachmentsAreCutToTheirTexture) {
    const Descriptors targets = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2);
    const D3D12_CPU_DESCRIPTOR_HANDLE handle = targets.Cpu(1);
    // The increment is not a multiple of eight, so the view pointers in neighbouring slots cannot
    // all be aligned to eight bytes.
    EXPECT_EQ(targets.increment, 18u);
    // Takes the descriptor out of the slot and leaves junk behind, so the next creation has to set
    // all five fields to pass. The unary plus turns a field into a temporary value, so that the
    // tuple is built from copies and not from references into the record.
    const auto written = [&] {
        const VLMAttachmentDescriptor at =
            std::exchange(*DescriptorAt<VLMAttachmentDescriptor>(handle), {nullptr, kRGBA8, 9, 9, 9});
        return std::tuple(RangeOf(at.view ? at.view->gpuResourceID() : 0), DXGI_FORMAT{at.format}, +at.firstSlice,
                          +at.sliceCount, +at.depthStencilFlags);
    };
    const auto target = [&](ID3D12Resource* texture, std::optional<D3D12_RENDER_TARGET_VIEW_DESC> desc) {
        Device()->CreateRenderTargetView(texture, desc ? &*desc : nullptr, handle);
        return written();
    };

    const auto array = CreateResource(
        Texture2DDesc(DXGI_FORMAT_R8G8B8A8_TYPELESS, 8, 8, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, 2, 5));
    const auto volume = CreateResource(Texture3DDesc(kRGBA8, 8, 8, 8, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, 2));
    // What a null target looks like: no view, no format, and still one slice. A null depth view,
    // at the end of this test, has zero slices instead.
    const auto null = FieldsAre(ElementsAre(0, 0, 0, 0), 0, 0, 1, 0);
    // From slice 2 of 5, three slices remain. The view itself starts at slice 2, so the
    // descriptor's own first slice is 0.
    EXPECT_THAT(target(array.Get(), {{.Format = kRGBA8,
                                      .ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DARRAY,
                                      .Texture2DArray = {1, 2, kAll}}}),
                FieldsAre(ElementsAre(1, 1, 2, 3), kRGBA8, 0, 3, 0));
    // First slice 5 lies just past the last slice of a five-slice array. Nothing is left to draw
    // to, so the target becomes null.
    EXPECT_THAT(
        target(array.Get(), {{.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DARRAY, .Texture2DArray = {0, 5, 1}}}),
        null);
    // Depth halves with each level, so level 1 of an 8 deep volume has 4 slices, and 3 remain
    // after the first. The view cannot start at a depth slice, so here the descriptor holds the 1
    // itself.
    EXPECT_THAT(target(volume.Get(), {{.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE3D, .Texture3D = {1, 1, kAll}}}),
                FieldsAre(ElementsAre(1, 1, 0, 1), kRGBA8, 1, 3, 0));
    EXPECT_THAT(target(volume.Get(), std::nullopt), FieldsAre(_, kRGBA8, 0, 8, 0));
    // A buffer cannot be a render target, so the slot gets a null target and not whatever it held
    // before.
    EXPECT_THAT(target(CreateResource(BufferDesc(4)).Get(), std::nullopt), null);

    const auto depth =
        CreateResource(Texture2DDesc(DXGI_FORMAT_R32_TYPELESS, 8, 8, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL, 1, 4));
    const D3D12_DEPTH_STENCIL_VIEW_DESC readOnly{.Format = DXGI_FORMAT_D32_FLOAT,
                                                 .ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DARRAY,
                                                 .Flags = D3D12_DSV_FLAG_READ_ONLY_DEPTH,
                                                 .Texture2DArray = {0, 1, kAll}};
    Device()->CreateDepthStencilView(depth.Get(), &readOnly, handle);
    // The final 1 is the read-only depth flag, carried over from the description.
    EXPECT_THAT(written(), FieldsAre(ElementsAre(0, 1, 1, 3), DXGI_FORMAT_D32_FLOAT, 0, 3, 1));
    Device()->CreateDepthStencilView(nullptr, &readOnly, handle);
    EXPECT_THAT(written(), FieldsAre(ElementsAre(0, 0, 0, 0), 0, 0, 0, 0));
}

TEST_F(DescriptorRulesTest, EqualSamplersAreOneEvenWhenThreadsRace) {
    constexpr UINT kThreads = 4, kSamplers = 200;
    const Descriptors heap = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, kThreads * kSamplers);
    // Slots of a new sampler heap already name a usable sampler, unlike view slots, which start at
    // zero. This heap is created before the count below, so its initial samplers are not taken for
    // new ones.
    EXPECT_TRUE(reference::DescribeSampler(WordsAt(heap.Cpu(7))[0]));

    constexpr auto kBorder = D3D12_TEXTURE_ADDRESS_MODE_BORDER;
    const uint64_t before = reference::CountGpuObjects().samplers;
    std::vector<std::jthread> threads;
    for (UINT thread = 0; thread < kThreads; ++thread) {
        // The device is fetched here on the main thread and handed to each thread as a pointer.
        threads.emplace_back([&, thread, device = Device()] {
            for (UINT i = 0; i < kSamplers; ++i) {
                // The border shade alternates between odd and even samplers, and the maximum LOD
                // of i makes all 200 descriptions distinct.
                const float shade = i % 2 ? 2 : 0.5f;
                const D3D12_SAMPLER_DESC desc{
                    {}, kBorder, kBorder, kBorder, 0.25f, 1, D3D12_COMPARISON_FUNC_NEVER, {shade, shade, shade, 2},
                    0,  float(i)};
                // The slots are interleaved: sampler i takes slots 4i to 4i + 3, one from each
                // thread. Threads never write the same slot, so what they share is the device's
                // handling of equal samplers.
                device->CreateSampler(&desc, heap.Cpu(i * kThreads + thread));
            }
        });
    }
    // Destroying the threads joins them. The counts and slots below must not be read before that.
    threads.clear();

    // 800 creations may add just 200 samplers, however the threads interleave.
    EXPECT_EQ(reference::CountGpuObjects().samplers, before + kSamplers);
    for (UINT i = 0; i < kThreads * kSamplers; ++i) {
        const Words words = WordsAt(heap.Cpu(i));
        // Slots in a group of four must share the ID of the group's first slot; slot 7, for
        // example, is compared with slot 7 - 3 = 4. The LOD bias sits in the last word as float
        // bits.
        ASSERT_THAT(words, ElementsAre(WordsAt(heap.Cpu(i - i % kThreads))[0], 0, std::bit_cast<uint32_t>(0.25f)));
        ASSERT_EQ(reference::DescribeSampler(words[0]).value().borderColor,
                  i / kThreads % 2 ? ZRLSamplerBorderColor::OpaqueWhite : ZRLSamplerBorderColor::TransparentBlack);
    }
}

TEST_P(DescriptorTest, CopiesStopWhereEitherSideEnds) {
    const Descriptors source = CreateDescriptorHeap(kViews, 8);
    for (UINT i = 0; i < 8; ++i) {
        const D3D12_CONSTANT_BUFFER_VIEW_DESC desc{10 + i, 256};
        Device()->CreateConstantBufferView(&desc, source.Cpu(i));
    }
    // Taken in order, the source ranges give slot 6, nothing from the empty range, and then slots
    // 1 to 4. The addresses to be copied are therefore 16, 11, 12, 13 and 14.
    const D3D12_CPU_DESCRIPTOR_HANDLE from[] = {source.Cpu(6), source.Cpu(0), source.Cpu(1)};
    const UINT fromSizes[] = {1, 0, 4};
    // Copies those ranges into a new heap of six and returns the first word of its slots, where 0
    // means untouched. Empty sizes are passed as a null pointer, which makes each destination
    // range one descriptor long.
    const auto copy = [&](std::vector<UINT> starts, std::vector<UINT> sizes) {
        const Descriptors heap = CreateDescriptorHeap(kViews, 6);
        std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> to;
        for (const UINT start : starts)
            to.push_back(heap.Cpu(start));
        Device()->CopyDescriptors(static_cast<UINT>(to.size()), to.data(), sizes.empty() ? nullptr : sizes.data(), 3,
                                  from, fromSizes, kViews);
        std::vector<uint64_t> addresses;
        for (UINT i = 0; i < 6; ++i)
            addresses.push_back(WordsAt(heap.Cpu(i))[0]);
        return addresses;
    };
    // The destination ends first: three slots take 16, 11 and 12, and the rest of the source is
    // left over.
    EXPECT_THAT(copy({1}, {3}), ElementsAre(0, 16, 11, 12, 0, 0));
    // The source ends first: slots 4 and 5 take 16 and 11, slots 0 to 2 take 12 to 14, and slot 3
    // stays zero although its range includes it.
    EXPECT_THAT(copy({4, 0}, {2, 4}), ElementsAre(12, 13, 14, 0, 16, 11));
    EXPECT_THAT(copy({5, 2}, {}), ElementsAre(0, 0, 11, 0, 0, 16));
}

// Must match the two 32-bit root constants that the tests set, in this order.
struct SampleConstants {
    float u;
    uint scale;
};

const Shader kSampleCS =
    ComputeShader("d3d12.sampleCS", {1, 1, 1},
                  [](ConstantBuffer<SampleConstants, 0> constants, Texture2D<float4, 0> texture,
                     SamplerState<0> sampler, RWStructuredBuffer<float, 0> out) {
                      out[0] = texture.SampleLevel(sampler, float2(constants.u, 0.5f), 0).x * constants.scale;
                  });

TEST_P(DescriptorTest, AShaderSeesRootArgumentsAndACopyOutlivesItsSource) {
    const auto first = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, 2, 1)),
               second = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, 2, 1));
    Upload(first.Get(), std::array{3.f, 4.f});
    Upload(second.Get(), std::array{5.f, 6.f});
    const Descriptors staging = CreateDescriptorHeap(kViews, 4), visible = CreateDescriptorHeap(kViews, 4);
    Device()->CreateShaderResourceView(first.Get(), nullptr, staging.Cpu(1));
    // Copies staging slots 0 and 1 to visible slots 2 and 3, so the view of the first texture
    // lands in slot 3. Slot 2 receives the empty descriptor of staging slot 0.
    Device()->CopyDescriptorsSimple(2, visible.Cpu(2), staging.Cpu(0), kViews);
    // Reuses the source slot for the other texture. A copy that still referred to its source would
    // now read 5 instead of 3.
    Device()->CreateShaderResourceView(second.Get(), nullptr, staging.Cpu(1));

    const D3D12_DESCRIPTOR_RANGE range[] = {DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0)};
    // A parameter's position in this list is the index that the List() calls below use: 0 for the
    // constants, 1 for the output, 2 for the table.
    const auto root =
        CreateRootSignature({RootConstants(0, 2), RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0), RootTable(range)},
                            {StaticSampler(0, D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_WRAP)});
    const auto pipeline = CreateComputePipeline(root.Get(), kSampleCS);
    const auto out = CreateUAVBuffer(4);
    const SampleConstants constants{.u = 1.25f, .scale = 10}; // wraps round to the left texel
    ID3D12DescriptorHeap* const heaps[] = {visible.heap.Get()};
    List()->SetDescriptorHeaps(1, heaps);
    List()->SetComputeRootSignature(root.Get());
    List()->SetPipelineState(pipeline.Get());
    List()->SetComputeRoot32BitConstants(0, 2, &constants, 0);
    List()->SetComputeRootUnorderedAccessView(1, out->GetGPUVirtualAddress());
    List()->SetComputeRootDescriptorTable(2, visible.Gpu(3));
    List()->Dispatch(1, 1, 1);
    // 1.25 wraps to 0.25, which falls in the left of two texels. Its value 3 times the scale of 10
    // gives 30; the second texture would give 50.
    EXPECT_THAT(ReadBack<float>(out.Get()), ElementsAre(30));
}

// Copies into a heap of six that split ranges on both sides and overlap within the heap, downwards and upwards.
// Afterwards its slots hold, in order, the source's 2 and 0, its own 3 three times, and the source's 1.
void CopyIntoSix(ID3D12Device* device, const Descriptors& source, const Descriptors& six,
                 D3D12_DESCRIPTOR_HEAP_TYPE type) {
    // Slot 3 of the six must be filled by the caller beforehand. The source sequence 2, 0, 1, 2
    // goes to slots 1, 2, 4 and 5, and no source range boundary coincides with the one between the
    // destination ranges.
    const D3D12_CPU_DESCRIPTOR_HANDLE to[] = {six.Cpu(1), six.Cpu(4)}, from[] = {source.Cpu(2), source.Cpu(0)};
    const UINT toSizes[] = {2, 2}, fromSizes[] = {1, 3};
    device->CopyDescriptors(2, to, toSizes, 2, from, fromSizes, type);
    // Moves slots 1 to 3 down by one, giving 2, 0 and the heap's own 3 in slots 0 to 2. Copying
    // from the back would overwrite slots before they are read.
    device->CopyDescriptorsSimple(3, six.Cpu(0), six.Cpu(1), type);
    // Moves slots 3 and 4 up by one. Here copying from the front would be wrong: slot 4 would be
    // overwritten first, and slot 5 would get a 3 instead of the source's 1.
    device->CopyDescriptorsSimple(2, six.Cpu(4), six.Cpu(3), type);
}

TEST_P(DescriptorTest, CopiedSamplersSample) {
    constexpr auto kBorder = D3D12_TEXTURE_ADDRESS_MODE_BORDER;
    const auto sampler = [](D3D12_TEXTURE_ADDRESS_MODE mode, float border) {
        return D3D12_SAMPLER_DESC{D3D12_FILTER_MIN_MAG_MIP_POINT,
                                  mode,
                                  mode,
                                  mode,
                                  0,
                                  1,
                                  D3D12_COMPARISON_FUNC_NEVER,
                                  {border, border, border, border},
                                  0,
                                  D3D12_FLOAT32_MAX};
    };
    const Descriptors source = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 3),
                      six = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 6);
    // The four samplers differ in what they return beyond the edge, so a sampled value tells which
    // one a slot holds.
    const D3D12_SAMPLER_DESC black = sampler(kBorder, 0), white = sampler(kBorder, 1),
                             wrap = sampler(D3D12_TEXTURE_ADDRESS_MODE_WRAP, 0),
                             clamp = sampler(D3D12_TEXTURE_ADDRESS_MODE_CLAMP, 0);
    Device()->CreateSampler(&black, source.Cpu(0));
    Device()->CreateSampler(&white, source.Cpu(1));
    Device()->CreateSampler(&wrap, source.Cpu(2));
    Device()->CreateSampler(&clamp, six.Cpu(3));
    CopyIntoSix(Device(), source, six, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);

    const auto texture = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, 4, 1));
    Upload(texture.Get(), std::array{3.f, 4.f, 5.f, 6.f});
    const Descriptors views = CreateDescriptorHeap(kViews, 1);
    Device()->CreateShaderResourceView(texture.Get(), nullptr, views.Cpu());
    const D3D12_DESCRIPTOR_RANGE textures[] = {DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0)},
                                 samplers[] = {DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0)};
    const auto root = CreateRootSignature(
        {RootConstants(0, 2), RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0), RootTable(textures), RootTable(samplers)});
    const auto pipeline = CreateComputePipeline(root.Get(), kSampleCS);
    const auto out = CreateUAVBuffer(6 * sizeof(float));

    // Beyond the right edge: wrapped round to the second texel, clamped to the last, or the border.
    const SampleConstants constants{.u = 1.375f, .scale = 1};
    // Both heaps are set in one call, because a later call would replace the heaps set before it.
    ID3D12DescriptorHeap* const heaps[] = {views.heap.Get(), six.heap.Get()};
    List()->SetDescriptorHeaps(2, heaps);
    List()->SetComputeRootSignature(root.Get());
    List()->SetPipelineState(pipeline.Get());
    List()->SetComputeRoot32BitConstants(0, 2, &constants, 0);
    List()->SetComputeRootDescriptorTable(2, views.Gpu());
    for (UINT slot = 0; slot < 6; ++slot) {
        // Moves the output on by one float per slot, so that each dispatch keeps its own result
        // although the shader writes to out[0].
        List()->SetComputeRootUnorderedAccessView(1, out->GetGPUVirtualAddress() + slot * sizeof(float));
        List()->SetComputeRootDescriptorTable(3, six.Gpu(slot));
        List()->Dispatch(1, 1, 1);
    }
    // 1.375 wraps to 0.375, and 0.375 * 4 = 1.5 falls in the second texel, 4. Black gives 0, the
    // three clamped slots give the last texel, 6, and white gives 1.
    EXPECT_THAT(ReadBack<float>(out.Get()), ElementsAre(4, 0, 6, 6, 6, 1));
}

TEST_P(DescriptorTest, CopiedTargetAndDepthViewsClearTheirTextures) {
    struct Kind {
        D3D12_DESCRIPTOR_HEAP_TYPE type;
        DXGI_FORMAT format;
        D3D12_RESOURCE_FLAGS flags;
    };
    for (const Kind kind :
         {Kind{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, DXGI_FORMAT_R32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET},
          Kind{D3D12_DESCRIPTOR_HEAP_TYPE_DSV, DXGI_FORMAT_D32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL}}) {
        SCOPED_TRACE(kind.type);
        const bool depth = kind.type == D3D12_DESCRIPTOR_HEAP_TYPE_DSV;
        const Descriptors source = CreateDescriptorHeap(kind.type, 3), six = CreateDescriptorHeap(kind.type, 6);
        std::vector<AppRef<ID3D12Resource>> textures;
        // The textures are stored in the order of their views: source 0, 1 and 2, then the heap's
        // own slot 3. The expectation at the end uses the same order.
        for (const D3D12_CPU_DESCRIPTOR_HANDLE view : {source.Cpu(0), source.Cpu(1), source.Cpu(2), six.Cpu(3)}) {
            textures.push_back(CreateResource(Texture2DDesc(kind.format, 1, 1, kind.flags)));
            depth ? Device()->CreateDepthStencilView(textures.back().Get(), nullptr, view)
                  : Device()->CreateRenderTargetView(textures.back().Get(), nullptr, view);
        }
        CopyIntoSix(Device(), source, six, kind.type);

        // The last clear through any of a texture's views is the one it keeps.
        for (UINT slot = 0; slot < 6; ++slot) {
            // Eighths stay within the depth range of 0 to 1 and are exact as floats, so the
            // results can be compared for equality.
            const float value = float(slot + 1) / 8;
            const FLOAT color[] = {value, 0, 0, 0};
            depth ? List()->ClearDepthStencilView(six.Cpu(slot), D3D12_CLEAR_FLAG_DEPTH, value, 0, 0, nullptr)
                  : List()->ClearRenderTargetView(six.Cpu(slot), color, 0, nullptr);
        }
        std::vector<float> kept;
        for (const AppRef<ID3D12Resource>& texture : textures)
            kept.push_back(ReadBack<float>(texture.Get()).at(0));
        // Source 0 ended up in slot 1 and keeps 2/8, source 1 in slot 5 keeps 6/8, and source 2 in
        // slot 0 keeps 1/8. The heap's own view lies in slots 2 to 4, so the clear of slot 4, 5/8,
        // is its last.
        EXPECT_THAT(kept, ElementsAre(2 / 8.f, 6 / 8.f, 1 / 8.f, 5 / 8.f));
    }
}

TEST_F(DescriptorRulesTest, RefusesHeapsThatCannotBe) {
    // One type lies past the last valid one; the other is valid, but depth heaps cannot be visible
    // to shaders.
    for (const D3D12_DESCRIPTOR_HEAP_DESC desc :
         {D3D12_DESCRIPTOR_HEAP_DESC{D3D12_DESCRIPTOR_HEAP_TYPE_NUM_TYPES, 1},
          {D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE}}) {
        // A non-null start value shows that the failing call clears the output pointer itself.
        void* heap = this;
        EXPECT_EQ(Device()->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, &heap), E_INVALIDARG);
        EXPECT_EQ(heap, nullptr);
    }
    const D3D12_DESCRIPTOR_HEAP_DESC desc{D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 1};
    void* heap = this;
    // Set immediately before the call under test, so that the failure strikes the heap's creation
    // and not the setup.
    reference::FailNextAllocations();
    EXPECT_EQ(Device()->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, &heap), E_OUTOFMEMORY);
    EXPECT_EQ(heap, nullptr);
}

TEST(DescriptorHeapRegistryTest, ReusesIndicesAndEndsAtSixteenBits) {
    const auto registry = std::make_unique<DescriptorHeapRegistry>();
    // These pointers are plain numbers, so the registry may store and return them but must not
    // dereference them.
    const auto heap = [](uintptr_t number) { return reinterpret_cast<D3D12DescriptorHeap*>(number); };
    // The counter is wider than 16 bits on purpose: a 16-bit one would wrap from 65535 to 0 and
    // the loop would not end.
    for (uint32_t index = 1; index <= UINT16_MAX; ++index)
        ASSERT_EQ(registry->Register(heap(index)), index);
    // With all 65535 indices taken there is no index left, and a heap that is already registered
    // is not given its old one again.
    EXPECT_EQ(registry->Register(heap(1)), std::nullopt);
    EXPECT_EQ(registry->Find(64), heap(64));

    registry->Unregister(64);
    EXPECT_EQ(registry->Find(64), nullptr);
    // The one free index is 64, so the next registration must reuse it.
    EXPECT_EQ(registry->Register(heap(1)), 64);
}

} // namespace
