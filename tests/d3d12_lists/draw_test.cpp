/*
 * Draws and dispatches are recorded on a command list, and the memory they leave is read back and
 * compared with values worked out by hand. Many of the tests paint a row of points, one vertex to
 * a pixel: a root constant gives the number and the vertex gives the place, so a wrong binding
 * shows as a wrong number, and a wrong start or a stray draw shows in the wrong pixel. Bindings
 * often stand from one draw to the next, so the order of calls within a test is part of what it
 * checks, and a call moved or added can change the expected row.
 */
#include "d3d12_lists/list_fixture.h"

using namespace hlsl;

namespace {

LIST_TEST_SUITE(Draws);

// Each argument adds to decimal places of its own, so a wrong sum tells which one was wrong. On a
// texture two texels wide, u = 1.25 lies past the right edge: a clamping sampler takes the second
// texel, while a wrapping one goes on to 0.25 and takes the first.
uint Gather(uint2 constants, uint view, Texture2D<float4, 0> texture, SamplerState<0> sampler) {
    return constants.x + constants.y + view + uint(texture.Sample(sampler, float2(1.25f, 0.5f)).x);
}

const Shader kGatherPS = PixelShader(
    "lists.gatherPS", [](ConstantBuffer<uint2, 0> constants, ConstantBuffer<uint, 1> view, Texture2D<float4, 0> texture,
                         SamplerState<0> sampler) { return Gather(constants, view, texture, sampler); });
const Shader kGatherCS =
    ComputeShader("lists.gatherCS", {1, 1, 1},
                  [](ConstantBuffer<uint2, 0> constants, ConstantBuffer<uint, 1> view, Texture2D<float4, 0> texture,
                     SamplerState<0> sampler,
                     RWStructuredBuffer<uint, 0> out) { out[0] = Gather(constants, view, texture, sampler); });

TEST_P(Draws, EachDrawAndDispatchKeepsItsOwnRootArguments) {
    const std::array range{DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0)};
    // The order gives the indices that the calls below use: 0 for the two constants, 1 for the
    // constant buffer, 2 for the table and 3 for the unordered access view. Index 4 is the first
    // past the end.
    const std::vector parameters{RootConstants(0, 2), RootView(D3D12_ROOT_PARAMETER_TYPE_CBV, 1), RootTable(range),
                                 RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0)};
    // The two signatures differ in their static sampler alone, so arguments set under one fit the
    // other, which the last draw depends on.
    const auto clamping = CreateRootSignature(parameters, {StaticSampler(0)});
    const auto wrapping = CreateRootSignature(
        parameters, {StaticSampler(0, D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_WRAP)});
    const auto pipeline = [&](ID3D12RootSignature* signature) {
        auto desc = PaintDesc();
        desc.pRootSignature = signature;
        desc.PS = kGatherPS;
        return CreateGraphicsPipeline(desc);
    };

    // 512 bytes hold two constant buffers at the 256-byte alignment that D3D12 asks for; word 64
    // is byte 256.
    Words viewed(128);
    viewed[0] = 100;
    viewed[64] = 200;
    const auto constants = CreateUploadBuffer(viewed), sums = CreateUAVBuffer(8);
    const Descriptors views = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 2);
    AppRef<ID3D12Resource> textures[2];
    for (UINT i = 0; i < 2; ++i) {
        textures[i] = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, 2, 1));
        // Texture 0 holds 1000 and 2000, texture 1 holds 3000 and 4000, so the thousands of a sum
        // name both the texture and the texel.
        Upload(textures[i].Get(), std::array{1000.f + 2000 * i, 2000.f + 2000 * i});
        Device()->CreateShaderResourceView(textures[i].Get(), nullptr, views.Cpu(i));
    }

    ID3D12GraphicsCommandList* list = List();
    list->SetGraphicsRoot32BitConstant(0, 9, 0); // no signature yet
    const Target row = BeginPainting();
    ID3D12DescriptorHeap* heap = views.heap.Get();
    const UINT pair[] = {1, 10};
    list->SetDescriptorHeaps(1, &heap);
    list->SetGraphicsRootSignature(clamping.Get());
    list->SetPipelineState(pipeline(clamping.Get()).Get());
    list->SetGraphicsRoot32BitConstants(0, 2, pair, 0);
    list->SetGraphicsRootConstantBufferView(1, constants->GetGPUVirtualAddress());
    list->SetGraphicsRootDescriptorTable(2, views.Gpu(0));
    // 1 + 10 + 100 + 2000 = 2111.
    list->DrawInstanced(1, 1, 0, 0);

    list->SetComputeRootSignature(wrapping.Get());
    list->SetPipelineState(CreateComputePipeline(wrapping.Get(), kGatherCS).Get());
    // Compute gets its second constant only. The first must read as 0, not as the 1 that graphics
    // holds: 0 + 50 + 200 + 1000 = 1250.
    list->SetComputeRoot32BitConstant(0, 50, 1);
    list->SetComputeRootConstantBufferView(1, constants->GetGPUVirtualAddress() + 256);
    list->SetComputeRootDescriptorTable(2, views.Gpu(0));
    list->SetComputeRootUnorderedAccessView(3, sums->GetGPUVirtualAddress());
    list->Dispatch(1, 1, 1);

    // Neither the graphics signature nor its pipeline is set again after the dispatch, so the next
    // draw depends on the list keeping those of graphics and compute apart.
    list->SetGraphicsRoot32BitConstant(0, 20, 1);
    list->SetGraphicsRootDescriptorTable(2, views.Gpu(1));
    // Calls that reach beyond the two constants must change nothing. An offset of 1 << 30 turns
    // into 0 if it is multiplied by 4 in 32 bits. The pair at offset 1 must be dropped whole:
    // writing the half that fits would give 1 + 1 + 100 + 4000 = 4102, not 4121.
    list->SetGraphicsRoot32BitConstant(0, ~0u, 2);
    list->SetGraphicsRoot32BitConstant(0, ~0u, 1u << 30);
    list->SetGraphicsRoot32BitConstants(0, 2, pair, 1);
    list->SetGraphicsRootConstantBufferView(4, ~0ull); // where the static samplers lie
    list->DrawInstanced(1, 1, 1, 0);

    // The constants and the constant buffer stand from the first dispatch, so the second word gets
    // 0 + 50 + 200 + 3000 = 3250.
    list->SetComputeRootDescriptorTable(2, views.Gpu(1));
    list->SetComputeRootUnorderedAccessView(3, sums->GetGPUVirtualAddress() + 4);
    list->Dispatch(1, 1, 1);

    list->SetGraphicsRootSignature(wrapping.Get());
    list->SetPipelineState(pipeline(wrapping.Get()).Get());
    // The constants 1 and 20 and the table of texture 1 must survive the change of signature. With
    // the sampler now wrapping, the sum is 1 + 20 + 200 + 3000 = 3221.
    list->SetGraphicsRootConstantBufferView(1, constants->GetGPUVirtualAddress() + 256);
    list->DrawInstanced(1, 1, 2, 0);

    EXPECT_EQ(ReadBack(row.Get()), Row({2111, 4121, 3221}));
    EXPECT_EQ(ReadBack(sums.Get()), (Words{1250, 3250}));
}

TEST_P(Draws, IndexedDrawAppliesItsStartsWithEitherIndexSize) {
    const auto shortIndices = CreateUploadBuffer(std::array<uint16_t, 5>{9, 9, 9, 3, 5});
    const auto longIndices = CreateUploadBuffer(Words{9, 1});
    // Starting 4 bytes in skips two indices, so this view holds 9, 3, 5.
    const D3D12_INDEX_BUFFER_VIEW shortView{shortIndices->GetGPUVirtualAddress() + 4, 6, DXGI_FORMAT_R16_UINT};
    const D3D12_INDEX_BUFFER_VIEW longView{longIndices->GetGPUVirtualAddress(), 8, DXGI_FORMAT_R32_UINT};

    const Target row = BeginPainting();
    List()->SetGraphicsRoot32BitConstant(0, 7, 0);
    List()->IASetIndexBuffer(&shortView);
    // Start index 1 passes over the 9, and the base of -3 turns 3 and 5 into vertices 0 and 2.
    List()->DrawIndexedInstanced(2, 2, 1, -3, 1);
    List()->IASetIndexBuffer(&longView);
    // The second index is 1, and the base of 3 makes it vertex 4. Were the 16-bit size still in
    // force, the index read would be 0 and pixel 3 would be painted, which must stay 0.
    List()->DrawIndexedInstanced(1, 1, 1, 3, 0);
    // The same memory read as 16-bit indices: 9, 0, 1, 0.
    const D3D12_INDEX_BUFFER_VIEW longAsShort{longView.BufferLocation, longView.SizeInBytes, DXGI_FORMAT_R16_UINT};
    List()->IASetIndexBuffer(&longAsShort);
    // Only the format differs from the view before, so a binding that compared address and size
    // alone would miss the change. The index at 2 is 1, which paints pixel 1.
    List()->DrawIndexedInstanced(1, 1, 2, 0, 0);
    EXPECT_EQ(ReadBack(row.Get()), Row({7, 7, 7, 0, 7}));
}

TEST_P(Draws, ScissorsAreClampedAndCountsBeyondTheLimitsAreCut) {
    const Target row = BeginPainting();
    // The first rectangle has its left beyond its right and encloses nothing, so the first Paint
    // must leave no trace. The second, cut to the target, leaves pixels 0 to 2.
    const D3D12_RECT inverted{9, 1, 2, 0}, overhanging{-5, -5, 3, 20000};
    List()->RSSetScissorRects(1, &inverted);
    Paint(List(), 1, 0, kRowWidth);

    const std::vector viewports(100, D3D12_VIEWPORT{0, 0, kRowWidth, 1, 0, 1});
    const std::vector scissors(100, overhanging);
    const std::vector vertices(100, Pixels(1));
    // D3D12 has 16 viewports and scissors, 32 vertex buffer slots and 4 stream output slots, so
    // the counts of 100 here go past each of them.
    List()->RSSetViewports(100, viewports.data());
    List()->RSSetScissorRects(100, scissors.data());
    List()->IASetVertexBuffers(0, 100, vertices.data());
    // UINT_MAX + 1 wraps to slot 0 in 32 bits. If Pixels(9) landed there, the points would all
    // fall outside the scissor and the row would stay empty.
    List()->IASetVertexBuffers(UINT_MAX, 2, std::vector(2, Pixels(9)).data());
    List()->SOSetTargets(3, 100, nullptr);
    List()->OMSetBlendFactor(nullptr);
    // A null pipeline must leave the earlier one in force, since the Paint that follows still has
    // to draw.
    List()->SetPipelineState(nullptr);
    // The eight points start at pixel 1 and the scissor ends before pixel 3, so pixels 1 and 2 are
    // left.
    Paint(List(), 2, 0, 8);
    EXPECT_EQ(ReadBack(row.Get()), Row({0, 2, 2}));
}

const Shader kTwoNumbersPS =
    PixelShader("lists.twoNumbersPS", [](ConstantBuffer<uint, 0> number, Out<uint, "SV_Target1"> second) {
        second = number + 100;
        return uint(number);
    });

TEST_P(Draws, FewerTargetsOfTheSameFormatAndClearStateTakeEffect) {
    auto desc = PaintDesc();
    desc.PS = kTwoNumbersPS;
    desc.NumRenderTargets = 2;
    desc.RTVFormats[1] = DXGI_FORMAT_R32_UINT;
    const Target first = BeginPainting(), second = CreateTarget();
    const D3D12_CPU_DESCRIPTOR_HANDLE both[] = {first.View(), second.View()};
    List()->SetPipelineState(CreateGraphicsPipeline(desc).Get());
    List()->OMSetRenderTargets(2, both, FALSE, nullptr);
    Paint(List(), 1, 0);
    // The pipeline still writes two targets while only one is bound, and the format is unchanged,
    // so the count alone tells that something is new. Pixel 1 of the second target must stay 0.
    List()->OMSetRenderTargets(1, both, TRUE, nullptr);
    Paint(List(), 2, 1);

    List()->ClearState(nullptr);
    // After a clear to no pipeline there is nothing to draw with, so pixel 2 stays 0.
    Paint(List(), 3, 2);

    // The clear sets this pipeline but drops the other bindings, so target, signature, topology
    // and vertices must be bound again before the next Paint.
    List()->ClearState(PaintPipeline());
    const D3D12_VERTEX_BUFFER_VIEW pixels = Pixels();
    // One vertex, one instance, start vertex 4: the indirect draw paints pixel 4 with the number
    // that the Paint before it left in the constants.
    const auto arguments = CreateUploadBuffer(Words{1, 1, 4, 0});
    const auto draw = CreateSignature({{D3D12_INDIRECT_ARGUMENT_TYPE_DRAW}}, 16);
    BindTarget(List(), first);
    List()->SetGraphicsRootSignature(NumberSignature());
    List()->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_POINTLIST);
    List()->IASetVertexBuffers(0, 1, &pixels);
    Paint(List(), 4, 3);
    List()->ExecuteIndirect(draw.Get(), 1, arguments.Get(), 0, nullptr, 0);

    EXPECT_EQ(ReadBack(first.Get()), Row({1, 2, 0, 4, 4}));
    EXPECT_EQ(ReadBack(second.Get()), Row({101}));
}

// Render-target descriptors are read as they are set, so a program may free their heap at once. A heap made later in
// the same memory, larger than the one before, gives a single range as far as its own end.
TEST_P(Draws, ASingleRangeReachesAsFarAsAHeapMadeWhereAFreedOneWas) {
    auto desc = PaintDesc();
    desc.PS = kTwoNumbersPS;
    desc.NumRenderTargets = 2;
    desc.RTVFormats[1] = DXGI_FORMAT_R32_UINT;
    const Target first = BeginPainting(), second = CreateTarget();
    List()->SetPipelineState(CreateGraphicsPipeline(desc).Get());

    // Another thread may map the freed memory first, and then the heap is freed and made again.
    constexpr uint64_t kAddress = (uint64_t{1} << 48) - 1;
    // Heaps that missed the address stay alive here and hold on to their memory, so the next
    // attempt cannot be given the same place again.
    std::vector<Descriptors> heaps;
    bool found = false;
    for (int round = 0; round < 16 && !found; ++round) {
        uint64_t freed = 0;
        {
            const Descriptors small = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1);
            // The list meets the heap of one descriptor while it is alive; the heap goes at the
            // closing brace. Nothing is drawn until the targets have been set again.
            List()->OMSetRenderTargets(1, &small.cpuStart, TRUE, nullptr);
            freed = small.cpuStart.ptr & kAddress;
        }
        for (int attempt = 0; attempt < 64 && !found; ++attempt) {
            heaps.push_back(CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2));
            found = (heaps.back().cpuStart.ptr & kAddress) == freed;
        }
    }
    ASSERT_TRUE(found) << "no heap was made where a freed one was";
    // Both loops stop at the first match, so the last heap is the one that was found. Pushing
    // another one after this could move the elements and leave the reference dangling.
    const Descriptors& larger = heaps.back();
    Device()->CopyDescriptorsSimple(1, larger.Cpu(0), first.View(), D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    Device()->CopyDescriptorsSimple(1, larger.Cpu(1), second.View(), D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    // With TRUE, a single handle gives the start and the second descriptor is the next in the
    // heap. An end remembered from the freed heap would lie one descriptor in and cut off the
    // second target.
    List()->OMSetRenderTargets(2, &larger.cpuStart, TRUE, nullptr);
    Paint(List(), 1, 0);

    EXPECT_EQ(ReadBack(first.Get()), Row({1}));
    EXPECT_EQ(ReadBack(second.Get()), Row({101})) << "the range ended where the freed heap did";
}

TEST_P(Draws, BlendFactorAndDepthStencilStateReachTheDraw) {
    auto desc = PaintDesc();
    desc.PS = shaders::kRedPS;
    desc.RTVFormats[0] = DXGI_FORMAT_R32_FLOAT;
    desc.DSVFormat = DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
    // The source is multiplied by the blend factor and the target by zero, so with a red of 1 a
    // pixel ends up holding the factor itself.
    desc.BlendState.RenderTarget[0] = {TRUE,
                                       FALSE,
                                       D3D12_BLEND_BLEND_FACTOR,
                                       D3D12_BLEND_ZERO,
                                       D3D12_BLEND_OP_ADD,
                                       D3D12_BLEND_ONE,
                                       D3D12_BLEND_ZERO,
                                       D3D12_BLEND_OP_ADD,
                                       D3D12_LOGIC_OP_NOOP,
                                       D3D12_COLOR_WRITE_ENABLE_ALL};
    const D3D12_DEPTH_STENCILOP_DESC whereEqual{D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP,
                                                D3D12_COMPARISON_FUNC_EQUAL};
    desc.DepthStencilState = {
        TRUE, D3D12_DEPTH_WRITE_MASK_ALL, D3D12_COMPARISON_FUNC_LESS, TRUE, 0xFF, 0xFF, whereEqual, whereEqual};

    const Target row = CreateTarget(DXGI_FORMAT_R32_FLOAT), depth = CreateDepthTarget(desc.DSVFormat, kRowWidth, 1);
    const D3D12_RECT nearer{3, 0, 4, 1};
    const FLOAT quarter[] = {0.25f, 0, 0, 0};
    List()->ClearDepthStencilView(depth.View(), D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL, 1, 5, 0, nullptr);
    // Only depth is named, so the stencil of 5 remains in pixel 3 and that pixel can fail by depth
    // alone.
    List()->ClearDepthStencilView(depth.View(), D3D12_CLEAR_FLAG_DEPTH, 0.25f, 0, 1, &nearer);
    PreparePainting(List());
    BindTarget(List(), row, &depth);
    List()->SetPipelineState(CreateGraphicsPipeline(desc).Get());
    // The stencil reference starts as 0, which does not equal 5: pixel 0 keeps its colour and its
    // depth of 1.
    List()->DrawInstanced(1, 1, 0, 0);
    List()->OMSetStencilRef(5);
    // The reference now matches and the point's depth of 0.5 is less than 1. The blend factor is
    // still its default of 1.
    List()->DrawInstanced(1, 1, 1, 0);
    List()->OMSetBlendFactor(quarter);
    List()->OMSetDepthBounds(0.1f, 0.2f); // the pipeline does not test them
    // Pixel 2 passes and takes 0.25; its stored depth of 1 is outside the bounds above, so a test
    // of them would lose it. Pixel 3 fails because 0.5 is not less than 0.25.
    List()->DrawInstanced(2, 1, 2, 0);

    EXPECT_THAT(std::span<const float>(ReadBack<float>(row.Get())).first(4), testing::ElementsAre(0, 1, 0.25f, 0));
    EXPECT_THAT(std::span<const float>(ReadBack<float>(depth.Get())).first(4),
                testing::ElementsAre(1, 0.5f, 0.5f, 0.25f));
}

// Moves each point on by the constant.
const Shader kShiftGS = GeometryShader("lists.shiftGS", {.input = Primitive::Point, .maxVertexCount = 1},
                                       [](InArray<float4, "SV_Position"> in, ConstantBuffer<uint, 0> shift,
                                          Out<float4, "SV_Position"> position, PointStream stream) {
                                           // Clip space is 2 wide across kRowWidth pixels, so a
                                           // pixel is 2 / kRowWidth. The position has to be
                                           // written before Append, which emits the vertex as it
                                           // then stands.
                                           position = in[0] + float4(shift * 2.0f / kRowWidth, 0, 0, 0);
                                           stream.Append();
                                       });

const Shader kStreamVS =
    VertexShader("lists.streamVS", [](In<uint, "PIXEL"> x, ConstantBuffer<uint, 0> number, Out<uint, "NUMBER"> out) {
        out = number * 100 + x;
        return CentreOfPixel(x);
    });

TEST_P(Draws, EmulatedPipelinesTakeOverTheRootArgumentsAndStreamOutputAppends) {
    const auto signature = CreateRootSignature({RootConstants(0, 1)}, {},
                                               D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT |
                                                   D3D12_ROOT_SIGNATURE_FLAG_ALLOW_STREAM_OUTPUT |
                                                   D3D12_ROOT_SIGNATURE_FLAG_DENY_AMPLIFICATION_SHADER_ROOT_ACCESS |
                                                   D3D12_ROOT_SIGNATURE_FLAG_DENY_MESH_SHADER_ROOT_ACCESS);
    auto plain = PaintDesc();
    plain.pRootSignature = signature.Get();
    auto shifting = plain, streaming = plain;
    shifting.GS = kShiftGS;
    // The pipeline description points at this entry and at the stride, so both must live until the
    // pipelines have been made.
    const D3D12_SO_DECLARATION_ENTRY entry{0, "NUMBER", 0, 0, 1, 0};
    const UINT stride = 4;
    streaming.VS = kStreamVS;
    streaming.PS = {};
    streaming.StreamOutput = {&entry, 1, &stride, 1, D3D12_SO_NO_RASTERIZED_STREAM};

    const auto stream = CreateResource(BufferDesc(32)), filled = CreateResource(BufferDesc(8));
    Upload(stream.Get(), Words(8));
    // The counter starts at 4 bytes, so the first streamed vertex goes to word 1 and word 0 stays
    // 0.
    Upload(filled.Get(), Words{4, 0});
    const D3D12_STREAM_OUTPUT_BUFFER_VIEW view{stream->GetGPUVirtualAddress(), 32, filled->GetGPUVirtualAddress()};
    const auto arguments = CreateUploadBuffer(Words{1, 1, 5, 0, 1, 1, 6, 0, 1, 1, 7, 0, /* count */ 2});
    const auto draw = CreateSignature({{D3D12_INDIRECT_ARGUMENT_TYPE_DRAW}}, 16);
    // Paint puts the number 2 in place under the plain pipeline. The pipelines set afterwards are
    // given no number of their own and must find this one.
    const auto begin = [&] {
        Target row = BeginPainting();
        List()->SetGraphicsRootSignature(signature.Get());
        List()->SetPipelineState(CreateGraphicsPipeline(plain).Get());
        List()->SOSetTargets(0, 1, &view);
        Paint(List(), 2, 0);
        return row;
    };

    const Target row = begin();
    List()->SetPipelineState(CreateGraphicsPipeline(shifting).Get());
    // Moved on by 2, vertices 1 and 2 land in pixels 3 and 4, and vertex 5 of the indirect draw
    // lands in pixel 7.
    List()->DrawInstanced(2, 1, 1, 0);
    List()->ExecuteIndirect(draw.Get(), 1, arguments.Get(), 0, nullptr, 0);
    List()->SetPipelineState(CreateGraphicsPipeline(streaming).Get());
    List()->DrawInstanced(2, 1, 1, 0);
    List()->DrawInstanced(1, 1, 9, 0);
    EXPECT_EQ(ReadBack(row.Get()), Row({2, 0, 0, 2, 2, 0, 0, 2}));

    const Target later = begin();
    List()->SetPipelineState(CreateGraphicsPipeline(streaming).Get());
    // The count at byte 48, which is word 12, is 2, so the third record is not run. Binding the
    // view again leaves the counter alone: 205 and 206 follow 209, and the counter ends at 4 + 5 *
    // 4 = 24.
    List()->ExecuteIndirect(draw.Get(), 3, arguments.Get(), 0, arguments.Get(), 48);
    EXPECT_EQ(ReadBack(stream.Get()), (Words{0, 201, 202, 209, 205, 206, 0, 0}));
    EXPECT_EQ(ReadBack(filled.Get()), (Words{24, 0}));

    // A view holds no more than its size: the vertex that would run past it is not written.
    Upload(stream.Get(), Words(8));
    Upload(filled.Get(), Words{0, 0});
    const D3D12_STREAM_OUTPUT_BUFFER_VIEW small{stream->GetGPUVirtualAddress(), 8, filled->GetGPUVirtualAddress()};
    const Target last = BeginPainting();
    List()->SetGraphicsRootSignature(signature.Get());
    List()->SetPipelineState(CreateGraphicsPipeline(streaming).Get());
    List()->SOSetTargets(0, 1, &small);
    // No number is set in this list, so the values are the bare 1, 2 and 3. The first two fill the
    // 8 bytes of the view.
    List()->DrawInstanced(3, 1, 1, 0);
    EXPECT_EQ(ReadBack(stream.Get()), (Words{1, 2, 0, 0, 0, 0, 0, 0}));
}

// Pipelines that differ in the stride of their stream output alone stream each with its own, though they share their
// shaders.
TEST_P(Draws, PipelinesThatDifferInTheirStreamOutputAloneStreamEachByItsOwn) {
    const auto signature = CreateRootSignature({RootConstants(0, 1)}, {},
                                               D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT |
                                                   D3D12_ROOT_SIGNATURE_FLAG_ALLOW_STREAM_OUTPUT |
                                                   D3D12_ROOT_SIGNATURE_FLAG_DENY_AMPLIFICATION_SHADER_ROOT_ACCESS |
                                                   D3D12_ROOT_SIGNATURE_FLAG_DENY_MESH_SHADER_ROOT_ACCESS);
    auto streaming = PaintDesc();
    streaming.pRootSignature = signature.Get();
    streaming.VS = kStreamVS;
    streaming.PS = {};
    const D3D12_SO_DECLARATION_ENTRY entry{0, "NUMBER", 0, 0, 1, 0};
    const UINT strides[] = {4, 8};
    // At a stride of 8 each value is followed by 4 bytes that streaming does not write, which keep
    // the zeros uploaded below.
    const Words expected[] = {{201, 202, 0, 0, 0, 0, 0, 0}, {201, 0, 202, 0, 0, 0, 0, 0}};

    std::vector<AppRef<ID3D12Resource>> streams, counters;
    // Holding both pipelines to the end keeps the first alive while the second is made.
    std::vector<AppRef<ID3D12PipelineState>> pipelines;
    for (size_t i = 0; i < std::size(strides); ++i) {
        streams.push_back(CreateResource(BufferDesc(32)));
        counters.push_back(CreateResource(BufferDesc(8)));
        Upload(streams.back().Get(), Words(8));
        Upload(counters.back().Get(), Words(2));
    }

    const Target row = BeginPainting();
    List()->SetGraphicsRootSignature(signature.Get());
    List()->SetGraphicsRoot32BitConstant(0, 2, 0);
    for (size_t i = 0; i < std::size(strides); ++i) {
        const UINT& stride = strides[i];
        const D3D12_STREAM_OUTPUT_BUFFER_VIEW view{streams[i]->GetGPUVirtualAddress(), 32,
                                                   counters[i]->GetGPUVirtualAddress()};
        List()->SOSetTargets(0, 1, &view);
        streaming.StreamOutput = {&entry, 1, &stride, 1, D3D12_SO_NO_RASTERIZED_STREAM};
        pipelines.push_back(CreateGraphicsPipeline(streaming));
        List()->SetPipelineState(pipelines.back().Get());
        List()->DrawInstanced(2, 1, 1, 0);
    }
    for (size_t i = 0; i < std::size(strides); ++i)
        EXPECT_EQ(ReadBack(streams[i].Get()), expected[i]) << "stride " << strides[i];
}

// One entry of a pipeline state stream: the type comes first, then the value at its own alignment.
// D3D12 walks the stream in pointer-aligned steps, which is why the whole struct is aligned like a
// pointer.
template <D3D12_PIPELINE_STATE_SUBOBJECT_TYPE kType, class Value>
struct alignas(void*) Subobject {
    D3D12_PIPELINE_STATE_SUBOBJECT_TYPE type = kType;
    Value value;
};

TEST_P(Draws, MeshAndTessellationPipelinesDrawOnlyTheirKindOfWork) {
    struct {
        Subobject<D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_ROOT_SIGNATURE, ID3D12RootSignature*> signature;
        Subobject<D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_MS, D3D12_SHADER_BYTECODE> mesh;
        Subobject<D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PS, D3D12_SHADER_BYTECODE> pixel;
        Subobject<D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RENDER_TARGET_FORMATS, D3D12_RT_FORMAT_ARRAY> formats;
    } stream{{.value = NumberSignature()},
             {.value = shaders::kFullScreenMS},
             {.value = kNumberPS},
             {.value = {{DXGI_FORMAT_R32_UINT}, 1}}};
    const D3D12_PIPELINE_STATE_STREAM_DESC streamDesc{sizeof stream, &stream};
    const auto mesh = Create<ID3D12PipelineState>(&ID3D12Device2::CreatePipelineState, &streamDesc);

    auto patches = GraphicsPipelineDesc(NumberSignature(), shaders::kPositionVS, kNumberPS, DXGI_FORMAT_R32_UINT);
    const D3D12_INPUT_ELEMENT_DESC position{"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT};
    patches.InputLayout = {&position, 1};
    patches.HS = shaders::kTriangleHS;
    patches.DS = shaders::kTriangleDS;
    patches.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_PATCH;
    // A triangle with corners at (-1, 1), (3, 1) and (-1, -3) covers all of clip space, so the
    // scissor alone decides which pixel it paints.
    const auto corners = CreateUploadBuffer(std::array{-1.f, 1.f, 3.f, 1.f, -1.f, -3.f});
    const D3D12_VERTEX_BUFFER_VIEW vertices{corners->GetGPUVirtualAddress(), 24, 8};
    const auto oneGroup = CreateUploadBuffer(Words{1, 1, 1});
    const auto dispatchMesh = CreateSignature({{D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH_MESH}}, 12);

    const Target row = BeginPainting();
    // The pipelines below cover the whole row, so each is held to one pixel and the row tells
    // which of them ran. The number 5 stands from the first Paint throughout.
    const auto confineTo = [&](LONG x) {
        const D3D12_RECT pixel{x, 0, x + 1, 1};
        List()->RSSetScissorRects(1, &pixel);
    };
    Paint(List(), 5, 0);
    // A pipeline without a mesh shader must ignore this, and the mesh pipeline must ignore the
    // draw after it. The scissor is still open here, so a mesh that ran would also fill pixels 1
    // and 4.
    List()->DispatchMesh(1, 1, 1);
    List()->SetPipelineState(mesh.Get());
    List()->DrawInstanced(3, 1, 0, 0);
    confineTo(2);
    List()->DispatchMesh(1, 1, 1);
    confineTo(3);
    List()->ExecuteIndirect(dispatchMesh.Get(), 1, oneGroup.Get(), 0, nullptr, 0);
    confineTo(5);
    List()->SetPipelineState(CreateGraphicsPipeline(patches).Get());
    List()->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST);
    List()->IASetVertexBuffers(0, 1, &vertices);
    List()->DrawInstanced(3, 1, 0, 0);
    EXPECT_EQ(ReadBack(row.Get()), Row({5, 0, 5, 5, 0, 5}));
}

} // namespace
