/*
 * Runs converted compute shaders on the GPU and compares the buffers they write with values worked
 * out by hand. A test builds its buffers, describes them in a descriptor table or a block of root
 * arguments, and hands these to Dispatch with the shader. Dispatch returns after the GPU has
 * finished, so Contents can be read at once. DispatchWithSlots converts without a layout, while
 * tests that have an ABLayout place their arguments by it. The last test carries a library and its
 * reflection through files into a second process.
 */
#include "converter_fixture.h"
#include "root_signatures.h"
#include "support/process.h"
#include "support/shaders.h"

#include <fstream>

namespace {

using namespace shaders;
using converter::Descriptor;
using testing::ElementsAre;

class Compute : public ConverterFixture {
protected:
    // Arguments go in at index 2 as raw bytes, so T may be a descriptor, an address or a plain
    // byte. The heap goes in at index 0 and is one empty descriptor unless a test needs more. A
    // failed ASSERT leaves only this helper; the calling test goes on to its own expectations.
    template <class T>
    void Dispatch(const Converted& shader, uint32_t groups, const std::vector<T>& arguments,
                  const std::vector<Descriptor>& heap = {{}}) {
        ASSERT_EQ(shader.error, "");
        const auto pipeline = m_device->newComputePipelineStateWithFunction(Function(shader.library).Get());
        const auto [x, y, z] = shader.reflection.Get<IRComputeInfo>()->threadgroupSize;
        const ZRLSize threads{x, y, z};
        Submit([&](ZRLCommandBuffer& commands) {
            const auto pass = commands.computeCommandEncoderWithDescriptor();
            pass->setComputePipelineState(pipeline.Get());
            pass->setBuffer(NewBuffer(heap).Get(), 0, 0);
            pass->setBytes(arguments.data(), arguments.size() * sizeof(T), 2);
            pass->dispatchThreadgroups({groups, 1, 1}, threads);
            pass->endEncoding();
        });
    }

    // Slot tables hold shader resources, unordered-access views, constant buffers and samplers in that order.
    void DispatchWithSlots(const Shader& shader, uint32_t groups, const std::vector<Descriptor>& table,
                           const Configure& configure = {}) {
        Dispatch(Convert(shader.Bytes(), nullptr, configure), groups, table);
    }

    Ref<ZRLBuffer> Zeros(uint32_t count) { return NewBuffer(std::vector<uint32_t>(count)); }

    // One texel covers 4 bytes, so a 32-byte buffer becomes a view 8 texels wide. ShaderAtomic
    // lets such a view serve as the counter of an append or consume buffer.
    ZRLResourceID TextureView(const Ref<ZRLBuffer>& buffer) {
        using enum ZRLTextureUsage;
        const ZRLTextureDescriptor descriptor{.textureType = ZRLTextureType::TextureBuffer,
                                              .pixelFormat = ZRLPixelFormat::R32Uint,
                                              .width = buffer->length() / 4,
                                              .usage = ShaderRead | ShaderWrite | ShaderAtomic};
        return Resident(buffer->newTextureWithDescriptor(descriptor, 0, buffer->length()))->gpuResourceID();
    }
};

TEST_F(Compute, ReadsConstantsRootViewsAndTablesAtTheLayoutsOffsets) {
    const Shader shader = ComputeShader(
        "rootArguments", {2, 1, 1},
        [](SV_DispatchThreadID id, ConstantBuffer<uint3, 1> constants, StructuredBuffer<uint, 0, 2> rootView,
           ByteAddressBuffer<5> inTable,
           RWStructuredBuffer<uint, 1> out) { out[id.x] = constants.z + rootView[id.x] + inTable.Load(id.x * 4); });
    // The first range puts registers 4 and 5 at table entries 1 and 2, and the second follows with
    // registers 0 and 1 at entries 3 and 4. The shader reads register 5 and writes register 1,
    // which is why entries 2 and 4 are filled below.
    const D3D12_DESCRIPTOR_RANGE1 ranges[] = {Range(kSRV, 4, 2, 0, 1), Range(kUAV, 0, 2)};
    const ABLayout layout = RootSignatureDescription{
        {Constants(1, 3), RootView(D3D12_ROOT_PARAMETER_TYPE_SRV, 0, 2),
         Table(ranges)}}.Layout();

    const auto out = Zeros(4);
    const auto table = NewBuffer<Descriptor>({{}, {}, View(NewBuffer<uint>({10, 20, 30, 40})), {}, View(out)});
    std::vector<std::byte> block(32);
    const auto set = [&](size_t parameter, const auto& value) {
        std::memcpy(&block[layout.entries[parameter].offset], &value, sizeof value);
    };
    set(0, uint3(0, 0, 500));
    set(1, NewBuffer<uint>({1, 2, 3, 4})->gpuAddress());
    set(2, table->gpuAddress());

    // Two groups of two threads give ids 0 to 3; id 1 writes 500 + 2 + 20 = 522.
    Dispatch(Convert(shader.Bytes(), &layout), 2, block);
    EXPECT_THAT(Contents<uint>(out), ElementsAre(511, 522, 533, 544));
}

TEST_F(Compute, IndexesUnboundedArraysAndTheHeap) {
    const Shader shader =
        ComputeShader("bindless", {1, 1, 1},
                      [](SV_GroupID id, Array<ConstantBuffer<uint, 1>> values,
                         DescriptorHeap<RWByteAddressBuffer<>> heap) { heap[1].Store(id.x * 4, values[id.x]); });
    const D3D12_DESCRIPTOR_RANGE1 ranges[] = {Range(kCBV, 0, ~0u)};
    const ABLayout layout = RootSignatureDescription{{Table(ranges)}}.Layout();
    const auto out = Zeros(2);
    // The array starts at register 1, so values[0] is entry 1 with 7 and values[1] is entry 2 with
    // 8.
    const auto table = NewBuffer<Descriptor>({{}, View(NewBuffer<uint>({7})), View(NewBuffer<uint>({8}))});

    const Converted converted = Convert(shader.Bytes(), &layout);
    EXPECT_TRUE(converted.reflection.resourceUsage.Has(IRResourceUsage::BufferWrite));
    Dispatch(converted, 2, std::vector{table->gpuAddress()}, {{}, View(out)});
    EXPECT_THAT(Contents<uint>(out), ElementsAre(7, 8));

    // With a table address of zero the constant read faults although the heap is still valid, and
    // one report is expected.
    Dispatch(converted, 1, std::vector<ZRLGPUAddress>{0}, {{}, View(out)});
    EXPECT_THAT(TakeReportKinds(), ElementsAre(reference::ReportKind::ShaderFault));
}

TEST_F(Compute, StaysWithinViews) {
    const auto in = NewBuffer<uint>({1, 2, 3, 4}), out = NewBuffer<uint>({9, 9, 9, 9});
    // The input view covers two elements and the output view three. Id 2 reads past the input and
    // gets 0; id 3 writes past the output, so the 9 stays.
    DispatchWithSlots(kCopyCS, 4, {{in->gpuAddress(), 0, 8}, {out->gpuAddress(), 0, 12}});
    EXPECT_THAT(Contents<uint>(out), ElementsAre(1, 2, 0, 9));

    DispatchWithSlots(kCopyCS, 1, {{}, View(out)});
    EXPECT_THAT(Contents<uint>(out), ElementsAre(0, 2, 0, 9));
}

TEST_F(Compute, TypedBuffersAreSkewedAndEmulateThreeChannels) {
    const Shader shader = ComputeShader(
        "typed", {1, 1, 1}, [](Buffer<uint, 0> plain, Buffer<uint3, 1> wide, RWStructuredBuffer<uint4> out) {
            // With a skew of two, plain[1] is element 1 + 2 = 3, or 103, and wide[1] starts at
            // element 2 + 3 = 5, giving 105 to 107.
            out[0] = uint4(plain[1], wide[1]);
            // Eight elements less the skew leave 6 single values or 2 triples. Adding the skew to
            // ~0u would wrap to element 1, so the range check has to come before the addition for
            // this read to give 0.
            out[1] = uint4(plain.GetDimensions(), wide.GetDimensions(), plain[~0u], 0);
        });
    const ZRLResourceID view = TextureView(NewBuffer<uint>({100, 101, 102, 103, 104, 105, 106, 107}));
    const uint64_t typed = 1ull << 63, emulated = 1ull << 62, skewOfTwo = 2ull << 32;
    const auto out = Zeros(8);
    DispatchWithSlots(shader, 1, {{0, view, typed | skewOfTwo}, {0, view, typed | emulated | skewOfTwo}, View(out)},
                      [](IRCompiler* compiler) {
                          IRCompilerSupportUnAlignedTypedBuffers(compiler, true);
                          IRCompilerSupportRGB32TypedBuffers(compiler, true);
                      });
    EXPECT_THAT(Contents<uint>(out), ElementsAre(103, 105, 106, 107, 6, 2, 0, 0));
}

TEST_F(Compute, AppendsAndConsumesThroughCounters) {
    const Shader shader =
        ComputeShader("move", {1, 1, 1}, [](ConsumeStructuredBuffer<uint, 0> in, AppendStructuredBuffer<uint, 1> out) {
            out.Append(in.Consume());
        });
    const auto in = NewBuffer<uint>({5, 6, 7}), out = Zeros(3);
    // Consuming lowers the count before it reads, and appending raises it after it writes. The
    // groups take 7 and 6 from the end and put them at 1 and 2, which leaves counts of 1 and 3.
    const auto inCount = NewBuffer<uint>({3}), outCount = NewBuffer<uint>({1});
    DispatchWithSlots(shader, 2,
                      {{in->gpuAddress(), TextureView(inCount), 12}, {out->gpuAddress(), TextureView(outCount), 12}});
    EXPECT_THAT(Contents<uint>(out), ElementsAre(0, 7, 6));
    EXPECT_THAT(Contents<uint>(inCount), ElementsAre(1));
    EXPECT_THAT(Contents<uint>(outCount), ElementsAre(3));
}

TEST_F(Compute, ThreadsMeetAtBarriersAndUpdateAtomically) {
    const Shader shader = ComputeShader(
        "reverse", {4, 1, 1},
        [](SV_GroupIndex i, GroupShared<uint, 4> shared, GroupBarrier barrier, RWStructuredBuffer<int> out) {
            shared[i] = i + 1;
            // Without the barrier a thread could read shared[3 - i] before another thread has
            // written it.
            barrier();
            out[i] = shared[3 - i];
            // Four threads each add -2, which makes -8; the smallest -i is -3.
            InterlockedAdd(out[4], -2);
            InterlockedMin(out[5], -int(i));
        });
    const auto out = Zeros(6);
    DispatchWithSlots(shader, 1, {View(out)});
    EXPECT_THAT(Contents<int>(out), ElementsAre(4, 3, 2, 1, -8, -3));
}

TEST_F(Compute, AppliesTheSamplersBiasAndTheViewsClampWhenAsked) {
    const Shader shader = ComputeShader(
        "levels", {1, 1, 1}, [](Texture2D<float> texture, SamplerState<3> sampler, RWStructuredBuffer<float> out) {
            out[0] = texture.SampleLevel(sampler, {0.5f, 0.5f}, 0);
        });
    const auto texture = Resident(m_device->newTextureWithDescriptor(
        {.pixelFormat = ZRLPixelFormat::R32Float, .width = 4, .height = 4, .mipmapLevelCount = 3}));
    // Each level holds its own number, so the sampled value tells which level was read. Rows are
    // 16 bytes apart at every level, and the smaller levels use only the start of each row.
    for (uint32_t level = 0; level < 3; ++level)
        texture->replaceRegion({{}, {4u >> level, 4u >> level, 1}}, level, 0, std::vector(16, float(level)).data(), 16,
                               0);
    const auto sampler = m_device->newSamplerStateWithDescriptor(
        {.mipFilter = ZRLSamplerMipFilter::Nearest, .supportArgumentBuffers = true});

    const auto out = Zeros(1);
    const D3D12_DESCRIPTOR_RANGE1 ranges[] = {Range(kSRV, 0, 1), Range(kUAV, 0, 1)};
    const ABLayout layout =
        RootSignatureDescription{{Table(ranges)}, {{.ShaderRegister = 0}, {.ShaderRegister = 3}}}.Layout();
    // The texture's third field asks for a clamp to level 2 and the sampler's for a bias of 1. The
    // sampler sits at entry 1 because register 3 is the second static sampler in the layout.
    const std::vector arguments{
        NewBuffer<Descriptor>({{0, texture->gpuResourceID(), asuint(2)}, View(out)})->gpuAddress(),
        NewBuffer<Descriptor>({{}, {sampler->gpuResourceID(), 0, asuint(1)}})->gpuAddress()};

    using enum IRCompatibilityFlag;
    // The shader asks for level 0, so the first row, which enables neither the bias nor the clamp,
    // reads 0.
    for (const auto& row : {std::pair{BoundsCheck, 0}, {SamplerLODBias, 1}, {TextureMinLODClamp, 2}}) {
        Dispatch(Convert(shader.Bytes(), &layout,
                         [&](IRCompiler* compiler) { IRCompilerSetCompatibilityFlags(compiler, row.first); }),
                 1, arguments);
        EXPECT_THAT(Contents<float>(out), ElementsAre(row.second));
    }
}

TEST_F(Compute, AnotherProcessRunsStoredLibraryBytesAndReflection) {
    const auto store = [](const char* name, std::span<const std::byte> bytes) {
        std::ofstream(TestDirectory() / name).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    const auto load = [](const char* name) {
        std::vector<std::byte> bytes(std::filesystem::file_size(TestDirectory() / name));
        std::ifstream(TestDirectory() / name).read(reinterpret_cast<char*>(bytes.data()), bytes.size());
        return bytes;
    };
    // Table positions come from the reflection, so a wrongly restored one would bind the wrong
    // entries or make at() throw.
    const auto run = [&](const Converted& shader) {
        const auto out = Zeros(3);
        std::vector<Descriptor> table(shader.reflection.argumentEntryCount);
        table.at(shader.reflection.constantBufferSlots.at(0)) = View(NewBuffer<uint>({40}));
        table.at(shader.reflection.unorderedAccessSlots.at(0)) = View(out);
        Dispatch(shader, 3, table);
        EXPECT_THAT(Contents<uint>(out), ElementsAre(40, 41, 42));
    };

    ExpectInChild([&] {
        const Converted converted = Convert(kFillCS.Bytes());
        std::vector<std::byte> reflection(IRShaderReflectionGetBinarySize(converted.reflection));
        IRShaderReflectionSerializeToBinary(converted.reflection, reflection.data());
        store("reflection", reflection);
        store("library", *converted.library.data);
        store("unknown", *Convert(ComputeShader("onlyInTheChild", {1, 1, 1}, [] {}).Bytes()).library.data);
        run(converted);
    });

    Converted restored{{std::make_shared<std::vector<std::byte>>(load("library"))}};
    ASSERT_TRUE(IRShaderReflectionDeserializeFromBinary(load("reflection"), restored.reflection));
    run(restored);

    // This shader was made in the child alone, so the parent has nothing that the bytes could
    // refer to.
    EXPECT_FALSE(m_device->newLibraryWithData(load("unknown")));
    for (std::vector cut = load("library"); !cut.empty();) {
        // The shorter copy is built before it replaces cut, and the last round tries an empty
        // library.
        cut = {cut.begin(), cut.end() - 1};
        EXPECT_FALSE(m_device->newLibraryWithData(cut));
    }
}

} // namespace
