// Each format as a program sees it: the bytes that clears, draws, resolves, copies into the family's other formats and
// the stores of shaders leave, and the values that shaders load from the bytes of textures and typed buffers that the
// program uploaded.

#include "d3d12_lists/list_fixture.h"
#include "support/format_cases.h"

using namespace format_cases;

namespace {

// Half of these samples are what the mask 0x3 lets a draw reach, so a change here must be matched
// there.
constexpr UINT kResolvedSamples = 4;

class Formats : public ListTest {
protected:
    // Floats may differ by the tolerance. Any other kind of number is compared exactly, as 32-bit
    // signed integers, whatever its own sign. Both ways also need as many values in the buffer as
    // the case lists.
    void ExpectRead(ID3D12Resource* buffer, const FormatCase& c) {
        if (c.numbers == Numbers::Float) {
            EXPECT_THAT(ReadBack<float>(buffer), testing::Pointwise(testing::FloatNear(kReadTolerance), c.read));
        } else {
            std::vector<int32_t> expected(c.read.begin(), c.read.end());
            EXPECT_EQ(ReadBack<int32_t>(buffer), expected);
        }
    }
};
INSTANTIATE_D3D12_TEST_SUITE(Formats);

TEST_P(Formats, AClearLeavesDirect3DsBytes) {
    for (const FormatCase& c : kFormatCases) {
        // A case without a written colour is meant for reading only, and the tests that write pass
        // over it.
        if (!c.written)
            continue;
        // The trace names the format in a failure, and EXPECT lets the loop go on, so one run
        // reports each format that is wrong.
        SCOPED_TRACE(c.format);
        const Target target = CreateTarget(c.format, 1);
        List()->ClearRenderTargetView(target.View(), c.written->data(), 0, nullptr);
        EXPECT_EQ(ReadBack<uint8_t>(target.Get()), c.bytes);
    }
}

// Samples that all hold the colour of a clear resolve, whole or by a region (which the GPU's resolve of a pass does
// not carry out), to the bytes of that clear: every format that is not integral resolves, and keeps its layout.
TEST_P(Formats, AResolveOfClearedSamplesLeavesDirect3DsBytes) {
    for (const FormatCase& c : kFormatCases) {
        if (!c.written || c.numbers != Numbers::Float)
            continue;
        SCOPED_TRACE(c.format);
        const Target samples = CreateTarget(c.format, 1, 1, kResolvedSamples);
        List()->ClearRenderTargetView(samples.View(), c.written->data(), 0, nullptr);
        Transition(List(), samples.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
        // Each way of resolving has a destination of its own, so one that wrote nothing cannot
        // hide behind the other's result.
        const auto whole = CreateResource(Texture2DDesc(c.format, 1, 1));
        const auto region = CreateResource(Texture2DDesc(c.format, 1, 1));
        Transition(List(), whole.Get(), D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RESOLVE_DEST);
        Transition(List(), region.Get(), D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RESOLVE_DEST);
        List()->ResolveSubresource(whole.Get(), 0, samples.Get(), 0, c.format);
        // The rectangle covers the single texel there is, so both calls ask for the same result
        // and only the path to it differs.
        D3D12_RECT texel{0, 0, 1, 1};
        List()->ResolveSubresourceRegion(region.Get(), 0, 0, 0, samples.Get(), 0, &texel, c.format,
                                         D3D12_RESOLVE_MODE_AVERAGE);
        EXPECT_EQ(ReadBack<uint8_t>(whole.Get()), c.bytes);
        EXPECT_EQ(ReadBack<uint8_t>(region.Get()), c.bytes) << "of a region";
    }
}

// With zeros drawn into half of the samples, a resolve of the whole and one of a region take the same mean, which is
// not the colour of the clear.
TEST_P(Formats, ResolvesWholeAndByRegionTakeOneMean) {
    const auto signature = CreateRootSignature({RootConstants(0, 4)});
    // Bits that are all zero are also 0.0f, so these integers serve the float shaders as they are.
    constexpr std::array<uint32_t, 4> kZeros{};
    for (const FormatCase& c : kFormatCases) {
        if (!c.written || c.numbers != Numbers::Float)
            continue;
        SCOPED_TRACE(c.format);
        const Target samples = CreateTarget(c.format, 1, 1, kResolvedSamples);
        List()->ClearRenderTargetView(samples.View(), c.written->data(), 0, nullptr);
        D3D12_GRAPHICS_PIPELINE_STATE_DESC desc =
            GraphicsPipelineDesc(signature.Get(), shaders::kFullScreenVS, PixelShaderFor(c.numbers), c.format);
        // The pipeline's sample count has to equal the target's, or the two may not be used
        // together.
        desc.SampleDesc.Count = kResolvedSamples;
        // Samples 0 and 1 take the zeros, while 2 and 3 keep the clear. A channel cleared to 1 in
        // a linear format then has the mean (0 + 0 + 1 + 1) / 4 = 0.5.
        desc.SampleMask = 0x3;
        const auto pipeline = CreateGraphicsPipeline(desc);
        BindTarget(List(), samples);
        List()->SetGraphicsRootSignature(signature.Get());
        List()->SetPipelineState(pipeline.Get());
        List()->SetGraphicsRoot32BitConstants(0, 4, kZeros.data(), 0);
        List()->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        List()->DrawInstanced(3, 1, 0, 0);
        Transition(List(), samples.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
        const auto whole = CreateResource(Texture2DDesc(c.format, 1, 1));
        const auto region = CreateResource(Texture2DDesc(c.format, 1, 1));
        Transition(List(), whole.Get(), D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RESOLVE_DEST);
        Transition(List(), region.Get(), D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RESOLVE_DEST);
        List()->ResolveSubresource(whole.Get(), 0, samples.Get(), 0, c.format);
        D3D12_RECT texel{0, 0, 1, 1};
        List()->ResolveSubresourceRegion(region.Get(), 0, 0, 0, samples.Get(), 0, &texel, c.format,
                                         D3D12_RESOLVE_MODE_AVERAGE);
        const std::vector<uint8_t> mean = ReadBack<uint8_t>(whole.Get());
        // Had the zeros not been drawn, both resolves would give the bytes of the clear and agree
        // without proving anything.
        EXPECT_NE(mean, c.bytes);
        EXPECT_EQ(ReadBack<uint8_t>(region.Get()), mean);
    }
}

// By integers, which keep their low bits, and by floats, which are converted as a clear of a target converts them.
TEST_P(Formats, AClearOfUnorderedAccessLeavesDirect3DsBytes) {
    const Descriptors view = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1);
    // Each new texture takes over the one descriptor. The bytes of the texture before have been
    // read back by then, so its clear no longer needs the view.
    const auto makeTexture = [&](DXGI_FORMAT format) {
        auto texture = CreateResource(Texture2DDesc(format, 1, 1, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS));
        Device()->CreateUnorderedAccessView(texture.Get(), nullptr, nullptr, view.Cpu());
        return texture;
    };
    for (const RawClearCase& c : kRawClearCases) {
        SCOPED_TRACE(c.format);
        const auto texture = makeTexture(c.format);
        List()->ClearUnorderedAccessViewUint(view.Gpu(), view.Cpu(), texture.Get(), kRawClearValues.data(), 0, nullptr);
        EXPECT_EQ(ReadBack<uint8_t>(texture.Get()), c.bytes);
    }
    for (const FormatCase& c : kFormatCases) {
        // Of the float formats, only those that shaders can write have an unordered access view to
        // clear through.
        if (!c.written || c.numbers != Numbers::Float || !IsWrittenByShaders(c.format))
            continue;
        SCOPED_TRACE(c.format);
        const auto texture = makeTexture(c.format);
        List()->ClearUnorderedAccessViewFloat(view.Gpu(), view.Cpu(), texture.Get(), c.written->data(), 0, nullptr);
        EXPECT_EQ(ReadBack<uint8_t>(texture.Get()), c.bytes);
    }
}

TEST_P(Formats, ADrawLeavesDirect3DsBytes) {
    const auto signature = CreateRootSignature({RootConstants(0, 4)});
    for (const FormatCase& c : kFormatCases) {
        // The GPU writes the channels of its 4:4:4:4 format elsewhere than Direct3D's layout has them, and only reads
        // and clears put them in place (see the README).
        if (!c.written || c.format == DXGI_FORMAT_B4G4R4A4_UNORM)
            continue;
        SCOPED_TRACE(c.format);
        const Target target = CreateTarget(c.format, 1);
        const auto pipeline = CreateGraphicsPipeline(
            GraphicsPipelineDesc(signature.Get(), shaders::kFullScreenVS, PixelShaderFor(c.numbers), c.format));
        // The colour is packed into four 32-bit constants by the kind of number, and the pixel
        // shader is chosen by the same kind. The two must agree, or the shader would read the bits
        // of a float as an integer.
        const std::array<uint32_t, 4> constants = Constants(c.numbers, *c.written);
        BindTarget(List(), target);
        List()->SetGraphicsRootSignature(signature.Get());
        List()->SetPipelineState(pipeline.Get());
        List()->SetGraphicsRoot32BitConstants(0, 4, constants.data(), 0);
        List()->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        // Three vertices make one triangle over the whole target. No vertex buffer is bound, and
        // the pipeline is given no input layout.
        List()->DrawInstanced(3, 1, 0, 0);
        EXPECT_EQ(ReadBack<uint8_t>(target.Get()), c.bytes);
    }
}

TEST_P(Formats, AStoreOfAShaderLeavesDirect3DsBytes) {
    const D3D12_DESCRIPTOR_RANGE texture = DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 0);
    // Parameter 0 holds the colour and parameter 1 the table. Only compute uses this signature, so
    // it needs no flag for an input layout.
    const auto signature =
        CreateRootSignature({RootConstants(0, 4), RootTable({&texture, 1})}, {}, D3D12_ROOT_SIGNATURE_FLAG_NONE);
    const Descriptors views = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1);
    for (const FormatCase& c : kFormatCases) {
        if (!c.written || !IsWrittenByShaders(c.format))
            continue;
        SCOPED_TRACE(c.format);
        const auto image = CreateResource(Texture2DDesc(c.format, 1, 1, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS));
        Device()->CreateUnorderedAccessView(image.Get(), nullptr, nullptr, views.Cpu());
        const std::array<uint32_t, 4> constants = Constants(c.numbers, *c.written);
        ID3D12DescriptorHeap* const heap = views.heap.Get();
        List()->SetDescriptorHeaps(1, &heap);
        List()->SetComputeRootSignature(signature.Get());
        List()->SetPipelineState(CreateComputePipeline(signature.Get(), StoreShaderFor(c.numbers)).Get());
        List()->SetComputeRoot32BitConstants(0, 4, constants.data(), 0);
        List()->SetComputeRootDescriptorTable(1, views.Gpu());
        List()->Dispatch(1, 1, 1);
        // The only descriptor is overwritten in the next turn, and a dispatch looks it up when it
        // runs. This turn's work must therefore be submitted and read back before the loop goes
        // on.
        Submit();
        EXPECT_EQ(ReadBack<uint8_t>(image.Get()), c.bytes);
    }
}

TEST_P(Formats, AShaderLoadsWhatTheUploadedBytesMean) {
    const D3D12_DESCRIPTOR_RANGE texture = DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0);
    const auto signature = CreateRootSignature({RootTable({&texture, 1}), RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0)},
                                               {}, D3D12_ROOT_SIGNATURE_FLAG_NONE);
    const Descriptors views = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1);
    // No case is passed over: formats that are never written here are still read, so this test
    // covers more of them than those that draw or store.
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(c.format);
        const auto image = CreateResource(Texture2DDesc(c.format, 1, 1));
        Upload(image.Get(), c.bytes);
        // Without a description the view takes the format and the size of the texture itself.
        Device()->CreateShaderResourceView(image.Get(), nullptr, views.Cpu());
        // The shader writes one Color, whose size sets how many values ExpectRead finds.
        const auto output = CreateUAVBuffer(sizeof(Color));
        ID3D12DescriptorHeap* const heap = views.heap.Get();
        List()->SetDescriptorHeaps(1, &heap);
        List()->SetComputeRootSignature(signature.Get());
        List()->SetPipelineState(CreateComputePipeline(signature.Get(), LoadShaderFor(c.numbers)).Get());
        List()->SetComputeRootDescriptorTable(0, views.Gpu());
        List()->SetComputeRootUnorderedAccessView(1, output->GetGPUVirtualAddress());
        List()->Dispatch(1, 1, 1);
        Submit();
        ExpectRead(output.Get(), c);
    }
}

TEST_P(Formats, AShaderLoadsWhatTheBytesOfATypedBufferMean) {
    const D3D12_DESCRIPTOR_RANGE elements = DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0);
    const auto signature = CreateRootSignature({RootTable({&elements, 1}), RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0)},
                                               {}, D3D12_ROOT_SIGNATURE_FLAG_NONE);
    const Descriptors views = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1);
    for (const FormatCase& c : kFormatCases) {
        if (!IsBufferFormat(c.format))
            continue;
        SCOPED_TRACE(c.format);
        Bytes bytes = c.bytes;
        // The texel's bytes come first and zeros fill the rest. The view below covers one element,
        // so the filling is never loaded.
        bytes.resize(256);
        const auto buffer = CreateUploadBuffer(bytes);
        // A buffer has no format of its own, so the view must be described in full: one element
        // from the start, with a stride of 0 because it is typed.
        const D3D12_SHADER_RESOURCE_VIEW_DESC desc{.Format = c.format,
                                                   .ViewDimension = D3D12_SRV_DIMENSION_BUFFER,
                                                   .Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING,
                                                   .Buffer = {0, 1, 0, D3D12_BUFFER_SRV_FLAG_NONE}};
        Device()->CreateShaderResourceView(buffer.Get(), &desc, views.Cpu());
        const auto output = CreateUAVBuffer(sizeof(Color));
        ID3D12DescriptorHeap* const heap = views.heap.Get();
        List()->SetDescriptorHeaps(1, &heap);
        List()->SetComputeRootSignature(signature.Get());
        List()->SetPipelineState(CreateComputePipeline(signature.Get(), ElementLoadShaderFor(c.numbers)).Get());
        List()->SetComputeRootDescriptorTable(0, views.Gpu());
        List()->SetComputeRootUnorderedAccessView(1, output->GetGPUVirtualAddress());
        List()->Dispatch(1, 1, 1);
        Submit();
        ExpectRead(output.Get(), c);
    }
}

TEST_P(Formats, ACopyIntoAnotherFormatOfTheFamilyKeepsTheBytes) {
    for (const FormatCase& c : kFormatCases) {
        // An empty result means that there is no other format to copy into, and the case is left
        // out.
        const std::optional<DXGI_FORMAT> copy = FamilyCopyOf(c.format);
        if (!copy)
            continue;
        SCOPED_TRACE(testing::Message() << c.format << " into " << *copy);
        const auto source = CreateResource(Texture2DDesc(c.format, 1, 1));
        Upload(source.Get(), c.bytes);
        const auto destination = CreateResource(Texture2DDesc(*copy, 1, 1));
        // The upload leaves the source as a copy destination, so it has to change state before it
        // is read. The new destination needs no barrier, since D3D12 promotes a texture from the
        // common state when it is first copied into.
        Transition(List(), source.Get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
        // CopyResource moves bits and converts nothing, so the bytes expected are those uploaded
        // in the first format.
        List()->CopyResource(destination.Get(), source.Get());
        EXPECT_EQ(ReadBack<uint8_t>(destination.Get()), c.bytes);
    }
}

// Two rows of two blocks each come back as they went in.
TEST_P(Formats, BlocksKeepTheirBytes) {
    for (const auto& [format, blockBytes] : kBlockFormats) {
        SCOPED_TRACE(format);
        // At 4 by 4 texels a block, 8 by 8 texels are two rows of two blocks. Copies between
        // buffers and textures align each row to 256 bytes, far more than two blocks take, so a
        // row read at the wrong pitch would not match.
        const auto image = CreateResource(Texture2DDesc(format, 8, 8));
        // Four blocks in all: for a format of 8 bytes a block this is 32 bytes, 16 to a row.
        const Bytes blocks = Sequence<uint8_t>(4 * blockBytes, 1);
        Upload(image.Get(), blocks);
        EXPECT_EQ(ReadBack<uint8_t>(image.Get()), blocks);
    }
}

} // namespace
