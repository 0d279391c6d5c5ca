// Calls that Direct3D 12 does not allow. Each leaves what it names as it was, and Close tells the same on both paths.

#include "d3d12_lists/list_fixture.h"

#include <functional>

using namespace hlsl;

namespace {

constexpr UINT kPitch = D3D12_TEXTURE_DATA_PITCH_ALIGNMENT;

// One call and what should come of it: the result that Close gives, and the subresource whose
// bytes must not change. The resource is a plain pointer, so the test has to keep it alive until
// the calls have been tried.
struct BadCall {
    const char* what;
    std::function<void(ID3D12GraphicsCommandList10*)> call;
    HRESULT closes;
    ID3D12Resource* watched;
    UINT subresource = 0;
};

// Runs each bad call on a list of its own and compares the watched bytes before and after. For a
// case to prove anything, the watched resource must first hold something other than what the call
// would write if it took effect.
class BadArguments : public ListTest {
protected:
    // A list that closes with an error is not run, and is free of it after a Reset.
    void Expect(const BadCall& bad) {
        SCOPED_TRACE(bad.what);
        const Bytes before = ReadBack<uint8_t>(bad.watched, bad.subresource);
        const CommandList list = CreateList();
        bad.call(list.Get());
        // A wrong result leaves this function only, so ExpectAll still goes on to the next case.
        ASSERT_EQ(list->Close(), bad.closes);
        if (bad.closes == S_OK) {
            ID3D12CommandList* recorded = list.Get();
            Queue()->ExecuteCommandLists(1, &recorded);
            // The list and its allocator go at the end of this function, so the GPU has to be done
            // with them first.
            WaitForIdle();
        } else {
            // The error belongs to the recording and not to the list: once reset, an empty
            // recording closes without one.
            ASSERT_OK(list->Reset(list.allocator.Get(), nullptr));
            EXPECT_OK(list->Close());
        }
        EXPECT_EQ(ReadBack<uint8_t>(bad.watched, bad.subresource), before);
    }

    void ExpectAll(std::span<const BadCall> calls) {
        for (const BadCall& bad : calls)
            Expect(bad);
    }
};
INSTANTIATE_D3D12_TEST_SUITE(BadArguments);

constexpr auto kAverage = D3D12_RESOLVE_MODE_AVERAGE, kMax = D3D12_RESOLVE_MODE_MAX;

TEST_P(BadArguments, ResolvesInFormatsThatCannotResolve) {
    const Target source = CreateTarget(DXGI_FORMAT_R32_FLOAT, 3, 1, 4);
    const FLOAT four[] = {4, 0, 0, 0};
    // The source is cleared to 4 and the destinations hold 1, so a resolve that went through would
    // show in the bytes.
    List()->ClearRenderTargetView(source.View(), four, 0, nullptr);
    Transition(List(), source.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
    const auto result = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, 3, 1));
    Upload(result.Get(), std::array{1.0f, 1.0f, 1.0f});

    const auto wide = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, 4, 1));
    Upload(wide.Get(), std::array{1.0f, 1.0f, 1.0f, 1.0f});

    const auto resolve = [&](DXGI_FORMAT format, UINT sourceSubresource = 0, D3D12_RESOLVE_MODE mode = kAverage) {
        // The format, subresource and mode are captured by copy because they are parameters of the
        // outer lambda and would be gone when the call is made. The textures belong to the test
        // and can be captured by reference.
        return [&, format, sourceSubresource, mode](ID3D12GraphicsCommandList10* list) {
            // Two texels from x = 1 go to x = 1 of a destination three wide, so the region itself
            // fits and only the format, subresource or mode is at fault.
            D3D12_RECT right{1, 0, 3, 1};
            list->ResolveSubresourceRegion(result.Get(), 0, 1, 0, source.Get(), sourceSubresource,
                                           mode == kAverage ? nullptr : &right, format, mode);
        };
    };
    const auto whole = [&](DXGI_FORMAT format) {
        return [&, format](ID3D12GraphicsCommandList10* list) {
            list->ResolveSubresource(result.Get(), 0, source.Get(), 0, format);
        };
    };
    // A missing or typeless format makes Close fail. A value that is no format, a format the GPU
    // lacks, a wrong subresource, size or region, or an unsuitable mode lets Close succeed, and
    // the call just has no effect.
    const BadCall calls[] = {
        {"whole, in no format", whole(DXGI_FORMAT_UNKNOWN), E_INVALIDARG, result.Get()},
        {"whole, typeless", whole(DXGI_FORMAT_R32_TYPELESS), E_INVALIDARG, result.Get()},
        {"a region, typeless", resolve(DXGI_FORMAT_R32_TYPELESS, 0, kMax), E_INVALIDARG, result.Get()},
        {"whole, in a value that is no format", whole(DXGI_FORMAT(200)), S_OK, result.Get()},
        {"whole, in a format that the GPU lacks", whole(DXGI_FORMAT_YUY2), S_OK, result.Get()},
        {"a region, in a format that the GPU lacks", resolve(DXGI_FORMAT_YUY2, 0, kMax), S_OK, result.Get()},
        {"a subresource that the source lacks", resolve(DXGI_FORMAT_R32_FLOAT, 5, kMax), S_OK, result.Get()},
        {"whole, into a destination of another size",
         [&](ID3D12GraphicsCommandList10* list) {
             // The source is three texels wide and this destination four; a resolve of whole
             // subresources needs equal sizes.
             list->ResolveSubresource(wide.Get(), 0, source.Get(), 0, DXGI_FORMAT_R32_FLOAT);
         },
         S_OK, wide.Get()},
        {"a region beyond the destination",
         [&](ID3D12GraphicsCommandList10* list) {
             D3D12_RECT all{0, 0, 3, 1};
             // Three texels placed at x = 2 would reach x = 4, while the destination ends at x =
             // 2. The part that fits must not be written either.
             list->ResolveSubresourceRegion(result.Get(), 0, 2, 0, source.Get(), 0, &all, DXGI_FORMAT_R32_FLOAT, kMax);
         },
         S_OK, result.Get()},
        {"to sampler feedback", resolve(DXGI_FORMAT_R32_FLOAT, 0, D3D12_RESOLVE_MODE_ENCODE_SAMPLER_FEEDBACK), S_OK,
         result.Get()},
    };
    ExpectAll(calls);
}

TEST_P(BadArguments, ResolvesOfOnePlaneInTheFormOfAnother) {
    const Target source = CreateDepthTarget(DXGI_FORMAT_D24_UNORM_S8_UINT, 3, 1, 4);
    List()->ClearDepthStencilView(source.View(), D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL, 0.75f, 3, 0,
                                  nullptr);
    Transition(List(), source.Get(), D3D12_RESOURCE_STATE_DEPTH_WRITE, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
    const Target depth = CreateDepthTarget(DXGI_FORMAT_D24_UNORM_S8_UINT, 3, 1);
    // Both planes start with values unlike those of the source: 0x100000 is about 0.06 in 24 bits
    // against a depth of 0.75, and the stencil is 9 against 3.
    Upload(depth.Get(), Words(3, 0x100000), 0);
    Upload(depth.Get(), Bytes(3, 9), 1);
    const auto color = CreateResource(Texture2DDesc(DXGI_FORMAT_R8_UINT, 3, 1));
    Upload(color.Get(), Bytes{9, 9, 9});

    const auto resolve = [&](ID3D12Resource* destination, UINT subresource, DXGI_FORMAT format) {
        return [&, destination, subresource, format](ID3D12GraphicsCommandList10* list) {
            // The colour texture has one plane only, so stencil, which is subresource 1 of the
            // source, would go to its subresource 0. Between depth textures the plane is the same
            // on both sides.
            list->ResolveSubresourceRegion(destination, destination == color.Get() ? 0 : subresource, 0, 0,
                                           source.Get(), subresource, nullptr, format, kMax);
        };
    };
    // Naming the other plane's format is an error that Close reports. Stencil into a colour
    // texture names a fitting format, so Close succeeds and the texture keeps its nines.
    const BadCall calls[] = {
        {"depth as stencil", resolve(depth.Get(), 0, DXGI_FORMAT_X24_TYPELESS_G8_UINT), E_INVALIDARG, depth.Get(), 0},
        {"stencil as depth", resolve(depth.Get(), 1, DXGI_FORMAT_R24_UNORM_X8_TYPELESS), E_INVALIDARG, depth.Get(), 1},
        {"stencil into colour", resolve(color.Get(), 1, DXGI_FORMAT_R8_UINT), S_OK, color.Get()},
    };
    ExpectAll(calls);
}

TEST_P(BadArguments, ClearsOfViewsOfTheOtherKind) {
    const Target row = CreateTarget(DXGI_FORMAT_R32_UINT, 2, 1);
    Upload(row.Get(), Words{5, 5});
    const Target depth = CreateDepthTarget(DXGI_FORMAT_D32_FLOAT, 2, 1);
    Upload(depth.Get(), std::array{0.5f, 0.5f});
    // A heap of resource views that a careless copy has given the bytes of a render target and a depth view, and
    // views of buffers, whose first word is an address, which read as attachments would name a texture view there.
    const Descriptors views = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 4);
    Device()->CopyDescriptorsSimple(1, views.Cpu(0), row.View(), D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    Device()->CopyDescriptorsSimple(1, views.Cpu(1), depth.View(), D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
    const auto buffer = CreateUploadBuffer(Words(64, 0));
    // The 64 words of the buffer make 256 bytes, and the size of a constant-buffer view must be a
    // multiple of that.
    const D3D12_CONSTANT_BUFFER_VIEW_DESC constants{buffer->GetGPUVirtualAddress(), 256};
    Device()->CreateConstantBufferView(&constants, views.Cpu(2));
    D3D12_SHADER_RESOURCE_VIEW_DESC words{DXGI_FORMAT_R32_UINT, D3D12_SRV_DIMENSION_BUFFER,
                                          D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING};
    words.Buffer.NumElements = 64;
    Device()->CreateShaderResourceView(buffer.Get(), &words, views.Cpu(3));
    // The same bytes in a heap of samplers, and in a heap of render targets where they begin between two descriptors.
    const Descriptors samplers = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 2);
    Device()->CopyDescriptorsSimple(1, samplers.Cpu(0), row.View(), D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    Device()->CopyDescriptorsSimple(1, samplers.Cpu(1), depth.View(), D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
    const Descriptors targets = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 4);
    // Half an increment past descriptors 0 and 2 leaves room for both copies: they cover 0.5 to
    // 1.5 and 2.5 to 3.5 of the four descriptors, so neither overwrites the other or leaves the
    // heap.
    const D3D12_CPU_DESCRIPTOR_HANDLE between{targets.Cpu(0).ptr + targets.increment / 2},
        betweenNext{targets.Cpu(2).ptr + targets.increment / 2};
    Device()->CopyDescriptorsSimple(1, between, row.View(), D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    Device()->CopyDescriptorsSimple(1, betweenNext, depth.View(), D3D12_DESCRIPTOR_HEAP_TYPE_DSV);

    const FLOAT one[] = {1, 1, 1, 1};
    const auto clearDepth = [](D3D12_CPU_DESCRIPTOR_HANDLE view) {
        return [view](ID3D12GraphicsCommandList10* list) {
            // Depth 0 differs from the 0.5 uploaded above, and the colour clears write 1 over 5,
            // so a clear that got through to either texture would change its bytes.
            list->ClearDepthStencilView(view, D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL, 0, 0, 0, nullptr);
        };
    };
    // Each case watches the texture whose view was copied to the handle, or, for the two buffer
    // views, the texture of the kind that the clear is meant for. All of them close with S_OK: a
    // handle of the wrong kind is passed over and not reported.
    const BadCall calls[] = {
        {"a depth view as a render target",
         [&](ID3D12GraphicsCommandList10* list) { list->ClearRenderTargetView(depth.View(), one, 0, nullptr); }, S_OK,
         depth.Get()},
        {"a render target as a depth view", clearDepth(row.View()), S_OK, row.Get()},
        {"a handle of resource views as a render target",
         [&](ID3D12GraphicsCommandList10* list) { list->ClearRenderTargetView(views.Cpu(0), one, 0, nullptr); }, S_OK,
         row.Get()},
        {"a handle of resource views as a depth view", clearDepth(views.Cpu(1)), S_OK, depth.Get()},
        {"a constant-buffer view as a render target",
         [&](ID3D12GraphicsCommandList10* list) { list->ClearRenderTargetView(views.Cpu(2), one, 0, nullptr); }, S_OK,
         row.Get()},
        {"a buffer's shader-resource view as a depth view", clearDepth(views.Cpu(3)), S_OK, depth.Get()},
        {"a handle of samplers as a render target",
         [&](ID3D12GraphicsCommandList10* list) { list->ClearRenderTargetView(samplers.Cpu(0), one, 0, nullptr); },
         S_OK, row.Get()},
        {"a handle of samplers as a depth view", clearDepth(samplers.Cpu(1)), S_OK, depth.Get()},
        {"a handle between two render targets",
         [&](ID3D12GraphicsCommandList10* list) { list->ClearRenderTargetView(between, one, 0, nullptr); }, S_OK,
         row.Get()},
        {"a handle between two depth views", clearDepth(betweenNext), S_OK, depth.Get()},
    };
    ExpectAll(calls);
}

const Shader kFirstAndThirdPS =
    PixelShader("lists.firstAndThirdPS", [](ConstantBuffer<uint, 0> number, Out<uint, "SV_Target2"> third) {
        third = number + 100;
        return uint(number);
    });

// A single range of render targets that runs on past its heap's end binds null targets there, however close the next
// heap lies: the draw reaches the targets inside the heap alone.
TEST_P(BadArguments, RenderTargetsOfASingleRangeBeyondItsHeap) {
    // A heap of 2047 descriptors fills nine pages. When the heap made just before lies at the next page, the second
    // descriptor past the end, were it read, would be that heap's first.
    constexpr UINT kCount = 2047;
    // Only the low 48 bits of two handles are compared, so handles that differ above those bits
    // still count as the same place.
    constexpr uint64_t kAddress = (uint64_t{1} << 48) - 1;
    std::vector<Target> neighbours;
    std::vector<Descriptors> heaps;
    // Each attempt makes a target and then a heap, and stops at the first heap that ends just
    // below that target's. A heap that does not fit is let go, while the targets are all kept, so
    // the last one is the neighbour that matched.
    for (int attempt = 0; attempt < 64 && heaps.empty(); ++attempt) {
        neighbours.push_back(CreateTarget());
        const Descriptors heap = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, kCount);
        if ((heap.Cpu(kCount + 1).ptr & kAddress) == (neighbours.back().View().ptr & kAddress))
            heaps.push_back(heap);
    }
    ASSERT_FALSE(heaps.empty()) << "no heap was made just below another";
    const Target& neighbour = neighbours.back();
    Upload(neighbour.Get(), Words(kRowWidth, 5));
    const Target inside = CreateTarget();
    // The range starts at the last descriptor of the heap. Target 0 is therefore index 2046 and
    // inside, target 1 is 2047, and target 2 is 2048, which is where the neighbour's view lies.
    const D3D12_CPU_DESCRIPTOR_HANDLE last = heaps[0].Cpu(kCount - 1);
    Device()->CreateRenderTargetView(inside.Get(), nullptr, last);

    auto desc = PaintDesc();
    desc.PS = kFirstAndThirdPS;
    desc.NumRenderTargets = 3;
    desc.RTVFormats[1] = desc.RTVFormats[2] = DXGI_FORMAT_R32_UINT;
    const auto pipeline = CreateGraphicsPipeline(desc);
    const CommandList list = CreateList();
    PreparePainting(list.Get());
    BindTarget(list.Get(), inside);
    list->SetPipelineState(pipeline.Get());
    // TRUE says that the one handle begins a run of three descriptors; with FALSE, three handles
    // would be read from the array instead.
    list->OMSetRenderTargets(3, &last, TRUE, nullptr);
    Paint(list.Get(), 7, 1);
    Execute(list.Get());

    EXPECT_EQ(ReadBack(inside.Get()), Row({0, 7}));
    // The neighbour still holds its fives. Had the view past the end been used, the third output
    // would have left 107 in it.
    EXPECT_EQ(ReadBack<uint32_t>(neighbour.Get()), Words(kRowWidth, 5)) << "a target past the heap was drawn into";
}

TEST_P(BadArguments, CopiesThatDoNotMatchOrFit) {
    const auto narrow = CreateResource(Texture2DDesc(DXGI_FORMAT_R16_UINT, 2, 2));
    const auto small = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_UINT, 2, 2)),
               large = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_UINT, 4, 4));
    Upload(narrow.Get(), std::array<uint16_t, 4>{1, 2, 3, 4});
    Upload(small.Get(), Words{5, 6, 7, 8});
    Upload(large.Get(), Sequence(16, 1u));
    // Two rows of kPitch bytes, enough for the 2 by 2 footprint used below, so that copy is wrong
    // only in its destination.
    const auto upload = CreateUploadBuffer(Sequence(2 * kPitch / 4, 1u));

    const auto copy = [&](ID3D12Resource* from, UINT subresource, std::optional<D3D12_BOX> box) {
        return [&, from, subresource, box](ID3D12GraphicsCommandList10* list) {
            const auto to = InTexture(small.Get()), source = InTexture(from, subresource);
            // The box is held by value in the lambda, so its address is good for the length of the
            // call. Without a box the whole source subresource is copied.
            list->CopyTextureRegion(&to, 0, 0, 0, &source, box ? &*box : nullptr);
        };
    };
    // The box from x = 3 to 5 is two texels wide and would fit the destination, but the source
    // ends at 4. None of these copies makes Close fail, and even the texel that does exist at x =
    // 3 must not arrive.
    const BadCall calls[] = {
        {"texels of another size", copy(narrow.Get(), 0, {}), S_OK, small.Get()},
        {"a box beyond the source", copy(large.Get(), 0, D3D12_BOX{3, 0, 0, 5, 1, 1}), S_OK, small.Get()},
        {"a subresource that the source lacks", copy(large.Get(), 5, {}), S_OK, small.Get()},
        {"into subresources that the destination lacks",
         [&](ID3D12GraphicsCommandList10* list) {
             const auto to = InTexture(small.Get(), 3), from = InTexture(large.Get());
             list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
             const auto words = InBuffer(upload.Get(), 0, {DXGI_FORMAT_R32_UINT, 2, 2, 1, kPitch});
             list->CopyTextureRegion(&to, 0, 0, 0, &words, nullptr);
         },
         S_OK, small.Get()},
        {"whole textures of other sizes",
         [&](ID3D12GraphicsCommandList10* list) { list->CopyResource(small.Get(), large.Get()); }, S_OK, small.Get()},
    };
    ExpectAll(calls);
}

TEST_P(BadArguments, RootArgumentsBeyondTheSignature) {
    const Target row = CreateTarget();
    const UINT nines[] = {9, 9};
    const BadCall calls[] = {
        {"parameters and words that the signature lacks",
         [&](ID3D12GraphicsCommandList10* list) {
             BindTarget(list, row);
             PreparePainting(list);
             // The word that exists is set to 0 first. The calls after it carry other values, so
             // that one which landed in that word could show in the draw.
             list->SetGraphicsRoot32BitConstant(0, 0, 0);
             list->SetGraphicsRoot32BitConstant(0, 9, 1);
             // Two words from word 0 on: the first exists and the second does not. The call has to
             // be dropped as a whole, or word 0 would be 9 by the time of the draw.
             list->SetGraphicsRoot32BitConstants(0, 2, nines, 0);
             // Parameter 0 takes constants, as the calls above show, so an address does not belong
             // there.
             list->SetGraphicsRootUnorderedAccessView(0, 0x10009);
             list->SetGraphicsRoot32BitConstant(2, 9, 0);
             list->SetGraphicsRootConstantBufferView(7, 9);
             list->DrawInstanced(1, 1, 0, 0);
         },
         S_OK, row.Get()},
    };
    ExpectAll(calls);
}

TEST_P(BadArguments, QueriesAndIndirectCommandsBeyondTheirBuffers) {
    const D3D12_QUERY_HEAP_DESC timestamps{D3D12_QUERY_HEAP_TYPE_TIMESTAMP, 4};
    const auto timestampHeap = Create<ID3D12QueryHeap>(&ID3D12Device::CreateQueryHeap, &timestamps);
    const auto occlusionHeap = CreateQueryHeap(2);
    const auto results = CreateResource(BufferDesc(32));
    // Four sevens fill the 32 bytes, so a query result, even one of 0, would be seen.
    Upload(results.Get(), std::array<uint64_t, 4>{7, 7, 7, 7});

    const auto signature = CreateSignature({{D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH}}, sizeof(D3D12_DISPATCH_ARGUMENTS));
    // One dispatch takes 12 bytes, which is all that the argument buffer holds. The arguments of a
    // mesh dispatch are three words as well, so the same buffer serves for both signatures.
    const auto arguments = CreateUploadBuffer(Words{1, 1, 1}), count = CreateUploadBuffer(Words{1});
    const auto counted = CreateUAVBuffer(4);
    Upload(counted.Get(), Words{0});
    const auto meshSignature =
        CreateSignature({{D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH_MESH}}, sizeof(D3D12_DISPATCH_MESH_ARGUMENTS));
    const auto draw = CreateSignature({{D3D12_INDIRECT_ARGUMENT_TYPE_DRAW}}, sizeof(D3D12_DRAW_ARGUMENTS));
    const auto drawArguments = CreateUploadBuffer(Words{1, 1, 0, 0});
    const Target row = CreateTarget();

    const BadCall calls[] = {
        {"occlusion queries of a timestamp heap",
         [&](ID3D12GraphicsCommandList10* list) {
             list->BeginQuery(timestampHeap.Get(), D3D12_QUERY_TYPE_OCCLUSION, 0);
             list->EndQuery(timestampHeap.Get(), D3D12_QUERY_TYPE_OCCLUSION, 0);
             list->ResolveQueryData(timestampHeap.Get(), D3D12_QUERY_TYPE_OCCLUSION, 0, 1, results.Get(), 0);
         },
         S_OK, results.Get()},
        {"queries beyond their heap",
         [&](ID3D12GraphicsCommandList10* list) {
             list->BeginQuery(occlusionHeap.Get(), D3D12_QUERY_TYPE_OCCLUSION, 2);
             list->EndQuery(occlusionHeap.Get(), D3D12_QUERY_TYPE_OCCLUSION, 2);
             // Resolves queries 1 and 2 of a heap that has only 0 and 1. Nothing may be written,
             // not even for query 1.
             list->ResolveQueryData(occlusionHeap.Get(), D3D12_QUERY_TYPE_OCCLUSION, 1, 2, results.Get(), 0);
         },
         S_OK, results.Get()},
        {"indirect dispatches beyond their buffers",
         [&](ID3D12GraphicsCommandList10* list) {
             PrepareCompute(list, shaders::kCountCS, counted.Get());
             // Three ways past the end: two commands need 24 bytes of 12, one command at offset 4
             // ends at 16, and a count at offset 4 lies behind the only word of its buffer. The
             // counter must stay 0, so the first command of the pair does not run alone.
             list->ExecuteIndirect(signature.Get(), 2, arguments.Get(), 0, nullptr, 0);
             list->ExecuteIndirect(signature.Get(), 1, arguments.Get(), 4, nullptr, 0);
             list->ExecuteIndirect(signature.Get(), 1, arguments.Get(), 0, count.Get(), 4);
         },
         S_OK, counted.Get()},
        {"mesh dispatches for a pipeline without mesh shaders, and draws beyond their buffer",
         [&](ID3D12GraphicsCommandList10* list) {
             BindTarget(list, row);
             PreparePainting(list);
             // The draws would paint with 9, so one that ran would be visible in the row.
             list->SetGraphicsRoot32BitConstant(0, 9, 0);
             list->ExecuteIndirect(meshSignature.Get(), 1, arguments.Get(), 0, nullptr, 0);
             // A draw takes 16 bytes and the buffer holds one, so asking for two goes past it, and
             // the first is not drawn either.
             list->ExecuteIndirect(draw.Get(), 2, drawArguments.Get(), 0, nullptr, 0);
         },
         S_OK, row.Get()},
    };
    ExpectAll(calls);
}

} // namespace
