/*
 * Checks the views through which shaders reach textures and buffers: how long they live, how
 * ranges are cut, and what goes into a descriptor. Texture views are looked up in the device by
 * resource ID, which shows whether a view still exists after its users let go. Buffer views are
 * encoded as descriptors and read by a small compute kernel in Fetch, so an offset, a skew and a
 * size are tested together. Most limits are tried with numbers that would wrap around in 32 bits.
 */
#include "Submodules/JRL/common/jrl_types.h"
#include "core/argument_buffer.h"
#include "core/core_fixture.h"
#include "core/descriptor_heap.h"
#include "reference/gpu/shader.h"

#include <numeric>

class ViewTest : public CoreFixture {
protected:
    static constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_R8G8B8A8_UNORM;

    // A count of ~0u stands for all that is left from the first level or slice.
    static VLMTextureViewDesc Range(uint32_t level, uint32_t levels, uint32_t slice, uint32_t slices) {
        return {{}, ZRLTextureType::Type2DArray, ZRLPixelFormat::RGBA8Unorm, level, levels, slice, slices};
    }

    // The first channel of an element, as a shader would fetch it through a descriptor.
    uint32_t Fetch(const VLMBufferView& view, uint32_t element) {
        ABEntry entry;
        // The kernel sees nothing but the encoded entry, so an error in the encoding shows as a
        // wrong value.
        ABEncoder::SetBuffer(entry, view);
        uint32_t value = 0;
        const auto kernel = [&](reference::ShaderContext& gpu, const reference::ThreadInput&) {
            // The skew is the byte above the low 32 bits of the metadata. It counts the elements
            // between the start of the texture and the start of the view.
            const uint32_t skew = entry.metadata >> 32 & 0xFF;
            value = gpu.LoadTexel(entry.textureID, {element + skew}).bits[0];
        };
        const auto function = reference::MakeLibrary({{"fetch", kernel}})->newFunctionWithName("fetch");
        const auto pipeline = Gpu().newComputePipelineStateWithFunction(function.Get());
        const auto queue = Gpu().newCommandQueue();
        // The view's memory has to be resident before the dispatch, since the kernel reaches it by
        // ID and no binding names it.
        Device().AttachResidencySet(queue.Get());
        Device().CommitResidencySet();

        const auto commands = queue->commandBuffer();
        const auto pass = commands->computeCommandEncoderWithDescriptor();
        pass->setComputePipelineState(pipeline.Get());
        pass->dispatchThreads({1, 1, 1}, {1, 1, 1});
        pass->endEncoding();
        commands->commit();
        // The kernel writes to locals of this function by reference, so it must have run before
        // the return.
        commands->waitUntilCompleted();
        return value;
    }

    // Each byte holds its own offset, so a fetched value tells where it was read.
    InternalRef<TestBuffer> CountingBuffer() {
        auto buffer = Device().NewBuffer(64);
        std::iota(buffer->Contents().begin(), buffer->Contents().end(), 0);
        return buffer;
    }
};

TEST_F(ViewTest, Direct3D11ViewsGoWithTheirLastUser) {
    const auto texture = Device().NewTexture(Texture2DDesc(kFormat, 256, 256, {}, 0, 4));
    // Of nine levels six remain from level 3, so ~0u and 6 ask for the same range and must share a
    // view, while a range from slice 2 must not.
    VLMTextureViewDesc first = Range(3, ~0u, 1, 2), second = Range(3, 6, 1, 2), other = Range(3, 6, 2, 2);
    ZRLTexture* view = texture->GetView(first, DXGI_FORMAT_R8G8B8A8_TYPELESS);
    EXPECT_EQ(texture->GetView(second, kFormat), view);
    EXPECT_NE(texture->GetView(other, kFormat), view);

    // Taken now, because the view may be gone when the ID is looked up.
    const ZRLResourceID id = view->gpuResourceID();
    texture->ReleaseTexView(texture->Gpu(), first);
    // One of the two users is left, so the view stays.
    EXPECT_EQ(Device().FindTextureView(id).texture, view);
    EXPECT_EQ(Device().FindTextureView(id).format, kFormat);
    texture->ReleaseTexView(texture->Gpu(), second);
    EXPECT_FALSE(Device().FindTextureView(id).texture);

    // A view of everything is the texture itself, and releasing it must not take the texture out
    // of the device's table.
    VLMTextureViewDesc whole = Range(0, ~0u, 0, ~0u);
    EXPECT_EQ(texture->GetView(whole, kFormat), texture->Gpu());
    texture->ReleaseTexView(texture->Gpu(), whole);
    EXPECT_TRUE(Device().FindTextureView(texture->Gpu()->gpuResourceID()).texture);
}

TEST_F(ViewTest, ViewsGoWithTheirTexture) {
    const auto heap = Device().NewHeap({.size = 65536, .type = VLMHeapType::Upload});
    auto texture = Device().New<TestTexture>(heap.Get(), 0, Texture2DDesc(kFormat, 4, 4, {}, 2));
    VLMTextureViewDesc desc = Range(1, 1, 0, 1);
    // The view is never released by hand, so only the end of the texture can remove it. The IDs
    // are kept since both objects will be gone.
    const ZRLResourceID ids[] = {texture->GetView(desc, kFormat)->gpuResourceID(), texture->Gpu()->gpuResourceID()};
    for (ZRLResourceID id : ids)
        EXPECT_TRUE(Device().FindTextureView(id).texture);
    texture.Reset();
    for (ZRLResourceID id : ids)
        EXPECT_FALSE(Device().FindTextureView(id).texture);
}

TEST_F(ViewTest, RangesAreCutToTheTexture) {
    const auto texture = Device().NewTexture(Texture2DDesc(kFormat, 256, 256, {}, 0, 4));
    const auto pool = Gpu().newTextureViewPool(2);
    // The texture has nine levels and four slices. A start past the end moves to the last one, as
    // 12 becomes 8 and 7 becomes 3. In the last case 2 + (~0u - 1) is 0 in 32 bits, so the end
    // must not be found by a plain sum; seven levels are left.
    const std::pair<VLMTextureViewDesc, VLMTextureViewDesc> cases[] = {
        {Range(12, 1, 0, 9), Range(8, 1, 0, 4)},
        {Range(12, ~0u, 7, ~0u), Range(8, 1, 3, 1)},
        {Range(2, ~0u - 1, 2, 3), Range(2, 7, 2, 2)},
    };
    for (const auto& [asked, expected] : cases) {
        // Each call gets its own copy, so that what one does to its description cannot reach the
        // other.
        VLMTextureViewDesc cached = asked, pooled = asked;
        for (ZRLResourceID id : {texture->GetView(cached, kFormat)->gpuResourceID(),
                                 texture->CreateView(pooled, kFormat, pool.Get(), 1)}) {
            const reference::ViewDescription view = reference::DescribeView(id).value();
            EXPECT_EQ(
                Range(view.firstLevel, view.descriptor.mipmapLevelCount, view.firstSlice, view.descriptor.arrayLength),
                expected);
        }
    }
}

TEST_F(ViewTest, OlderGPUsViewEverythingAsAnArray) {
    // Set before Device() is first called, as the device is made for the profile in force.
    reference::SetProfile({.gpuFamily = 1009});
    const auto texture = Device().NewTexture(Texture2DDesc(kFormat, 4, 4));
    VLMTextureViewDesc desc{.pixelFormat = ZRLPixelFormat::RGBA8Unorm};
    EXPECT_EQ(texture->GetView(desc, kFormat)->textureType(), ZRLTextureType::Type2DArray);
}

TEST_F(ViewTest, SubresourcesNameTheirPlane) {
    const auto texture =
        Device().NewTexture(Texture2DDesc(DXGI_FORMAT_R24G8_TYPELESS, 8, 8, VLMResourceFlag::DepthStencil, 2, 3));
    // Two levels and three slices make six subresources a plane. 5 is level 1 of slice 2 in the
    // depth plane; 8 is 6 + 2, so level 0 of slice 1 in the stencil plane.
    EXPECT_EQ(SingleSubresourceTextureView(*texture, 5), (JRLTextureView{1, 1, 2, 1, JRLTexturePlane::Depth}));
    EXPECT_EQ(SingleSubresourceTextureView(*texture, 8), (JRLTextureView{0, 1, 1, 1, JRLTexturePlane::Stencil}));
}

TEST_F(ViewTest, AMisalignedBufferViewIsSkewed) {
    const auto buffer = CountingBuffer();
    const auto pool = Gpu().newTextureViewPool(1);
    // A null target gives a view that the buffer makes itself; otherwise it goes into the pool.
    // Both must be skewed alike.
    for (ZRLTextureViewPool* target : {static_cast<ZRLTextureViewPool*>(nullptr), pool.Get()}) {
        const VLMBufferView view = buffer->GetView({DXGI_FORMAT_R8_UINT, 20, 3}, target);
        // The texture starts at byte 16, four elements before the view.
        EXPECT_EQ(view.skew, 4u);
        EXPECT_EQ(Fetch(view, 2), 22u);
        // The buffer goes on after the view's three elements, but a fetch there must give zero and
        // not byte 23.
        EXPECT_EQ(Fetch(view, 3), 0u);

        ABEntry entry;
        ABEncoder::SetBuffer(entry, view);
        // The address needs no skew and is exact. The low half of the metadata is the size of 3
        // bytes, and the 04 above it is the skew.
        EXPECT_EQ(entry, (ABEntry{buffer->Gpu()->gpuAddress() + 20, view.resourceID, 0x8000'3E04'0000'0003}));
    }
}

TEST_F(ViewTest, BufferViewsStayInsideTheBuffer) {
    const auto buffer = CountingBuffer();
    // 16 elements fit in the buffer and 4 are left from the 12th. The asked count times 4 is
    // 0x1'0000'0004, which 32 bits would cut to 4 bytes.
    const VLMBufferView overlong = buffer->GetView({DXGI_FORMAT_R32_UINT, 12, 0x4000'0001});
    EXPECT_EQ(overlong.size, 16u);
    EXPECT_EQ(overlong.textureView->width(), 4u);

    // 16 is just past the end. 0x4000'0000 times 4 wraps to 0 in 32 bits and would look like the
    // buffer's start.
    for (uint32_t first : {16u, 0x4000'0000u}) {
        const VLMBufferView outside = buffer->GetView({DXGI_FORMAT_R32_UINT, first, 1});
        EXPECT_EQ(outside.size, 0u);
        EXPECT_EQ(outside.resourceID, 0u);
    }
}

TEST_F(ViewTest, UntypedViewsHaveATextureOnlyInAPoolOrForACounter) {
    const auto buffer = CountingBuffer(), counter = CountingBuffer();
    const auto pool = Gpu().newTextureViewPool(1);
    VLMBufferViewDesc structured{.firstElement = 1, .elementCount = 2, .structureStride = 12};
    EXPECT_EQ(buffer->GetView(structured, pool.Get()).resourceID, 0u);

    // A raw view of two words from the fourth, so it starts at byte 16.
    constexpr VLMBufferViewDesc kRaw{DXGI_FORMAT_R32_TYPELESS, 4, 2, 0, 0, nullptr, true};
    EXPECT_EQ(buffer->GetView(kRaw).resourceID, 0u);
    EXPECT_FALSE(buffer->GetView(kRaw).typed);
    EXPECT_EQ(Fetch(buffer->GetView(kRaw, pool.Get()), 0), 0x13121110u);

    // With a counter the view's texture shows the counter, while its offset and size still
    // describe the structures: 1 * 12 and 2 * 12 bytes.
    structured.counter = counter.Get();
    structured.counterOffset = 32;
    // Index 8 is the counter's offset of 32 bytes.
    counter->Contents<uint32_t>()[8] = 777;
    const VLMBufferView view = buffer->GetView(structured);
    EXPECT_EQ(view.offset, 12u);
    EXPECT_EQ(view.size, 24u);
    EXPECT_EQ(Fetch(view, 0), 777u);
}

TEST_F(ViewTest, ThreeChannelBuffersAreEmulatedForProgramsThatNeedIt) {
    // Set before the first use of the device, so that it is in force when the view is made.
    setenv("VLM_EXE_OVERRIDE", "Prey.exe", 1);
    const auto buffer = CountingBuffer();
    const VLMBufferView view = buffer->GetView({DXGI_FORMAT_R32G32B32_UINT, 1, 2});
    // The texture has one channel, so the index counts channels. The view starts at byte 12 and
    // channel 5 lies 20 bytes on, at byte 32.
    EXPECT_EQ(Fetch(view, 5), 0x23222120u);

    ABEntry entry;
    ABEncoder::SetBuffer(entry, view);
    // The low half is the size, two elements of 12 bytes, and the 03 is a skew of three channels.
    EXPECT_EQ(entry.metadata, 0xC000'0703'0000'0018);
}

TEST_F(ViewTest, DescriptorHeapsAreSizedIn64Bits) {
    // Four descriptors of 18 bytes follow 8 bytes at the front, which makes 80.
    const auto heap = Device().New<VLMDescriptorHeap>(4, 18);
    const VLMResource::Entry& entry = heap->GetBuffer()->GetCurrentEntry();
    EXPECT_EQ(entry.Buffer()->length(), 80u);
    EXPECT_EQ(heap->GetHeapGPUStartPtr(), entry.gpuAddress + 8);

    // 62 is 8 + 3 * 18. The 7 only has to pass through the handle and plays no part in the index.
    const auto third = VLMCPUDescriptorHandle::Make(7, static_cast<std::byte*>(entry.contents) + 62);
    EXPECT_EQ(third.HeapIndex(), 7);
    EXPECT_EQ(heap->IndexOf(third), 3u);

    // In 32 bits this would be a buffer of a few bytes.
    constexpr uint32_t kCount = 0xAAAA'AAAB;
    // The product is 2^36 + 8, so 32 bits would leave 8 and a buffer of 16 bytes. The GPU may
    // refuse so large a heap, but if there is one its width must be the full sum.
    const auto huge = Device().New<VLMDescriptorHeap>(kCount, 24);
    EXPECT_TRUE(!huge || huge->GetBuffer()->GetResourceDesc().width == 8 + uint64_t{kCount} * 24);
    // A heap whose buffer cannot be had must report it in its construction result, from which New
    // gives null.
    reference::FailNextAllocations();
    EXPECT_FALSE(Device().New<VLMDescriptorHeap>(1, 24));
}
