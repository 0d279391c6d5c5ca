// Each format as a program sees it: the bytes that clears, draws, resolves, copies into the family's other formats and
// the stores of shaders leave, the values that shaders load from the bytes of textures and typed buffers that the
// program updated, and the device's answers about the format, with the textures that it then makes.

#include "d3d11/d3d11_fixture.h"
#include "support/format_cases.h"
#include "support/format_support_cases.h"
#include "support/shaders.h"

#include <numeric>

using namespace format_cases;

namespace {

// The last test of the file asks each format with a written colour for four samples, so the
// multisampled textures of the resolve test rely on no more than that.
constexpr UINT kResolvedSamples = 4;

// Joins the case table to the shaders: ConstantsOf hands a case's colour to a shader that writes
// it, and ExpectRead checks what a shader that loads has stored. The tests loop over the tables
// themselves and name the format in a trace, since one test body covers many formats.
class Formats : public D3D11Test {
protected:
    // Dereferences c.written without a check, so callers must first skip the cases that have none.
    // The four 32-bit words make 16 bytes, which meets Direct3D's rule that the size of a constant
    // buffer is a multiple of 16.
    AppRef<ID3D11Buffer> ConstantsOf(const FormatCase& c) {
        const std::array<uint32_t, 4> constants = Constants(c.numbers, *c.written);
        return CreateBuffer(BufferDesc11(sizeof constants, D3D11_BIND_CONSTANT_BUFFER), constants.data());
    }

    // The shader that filled the buffer must have been picked by the same c.numbers, because that
    // alone decides here whether the words are taken as floats or as integers.
    void ExpectRead(ID3D11Buffer* buffer, const FormatCase& c) {
        if (c.numbers == Numbers::Float) {
            EXPECT_THAT(ReadBack<float>(buffer), testing::Pointwise(testing::FloatNear(kReadTolerance), c.read));
        } else {
            // Integers must match exactly, so the case's values are converted one by one to
            // int32_t and compared without a tolerance. The vectors are compared whole, so a
            // buffer of another length fails too.
            std::vector<int32_t> expected(c.read.begin(), c.read.end());
            EXPECT_EQ(ReadBack<int32_t>(buffer), expected);
        }
    }
};
// The bodies of TEST_P run only for a suite that is instantiated.
INSTANTIATE_D3D11_TEST_SUITE(Formats);

TEST_P(Formats, AClearLeavesDirect3DsBytes) {
    for (const FormatCase& c : kFormatCases) {
        // A case without a written colour describes bytes that are only read, so there is nothing
        // to clear with.
        if (!c.written)
            continue;
        SCOPED_TRACE(c.format);
        // With one texel, the bytes that are read back are the whole texture and can be compared
        // with c.bytes directly.
        const auto texture = CreateTexture(Texture2DDesc11(c.format, 1, 1, D3D11_BIND_RENDER_TARGET));
        const auto view = CreateRTV(texture.Get());
        Context()->ClearRenderTargetView(view.Get(), c.written->data());
        EXPECT_EQ(ReadBack<uint8_t>(texture.Get()), c.bytes);
        // Zeroes wipe the result of the first clear. Without them the check of ClearView could
        // pass on bytes that ClearRenderTargetView had left.
        Context()->ClearRenderTargetView(view.Get(), std::array<float, 4>{}.data());
        // No rectangles means that the whole view is cleared.
        Context()->ClearView(view.Get(), c.written->data(), nullptr, 0);
        EXPECT_EQ(ReadBack<uint8_t>(texture.Get()), c.bytes) << "by ClearView";
    }
}

// By integers, which keep their low bits, and by floats, which are converted as a clear of a target converts them.
TEST_P(Formats, AClearOfUnorderedAccessLeavesDirect3DsBytes) {
    for (const RawClearCase& c : kRawClearCases) {
        SCOPED_TRACE(c.format);
        const auto texture = CreateTexture(Texture2DDesc11(c.format, 1, 1, D3D11_BIND_UNORDERED_ACCESS));
        // The view is a temporary that lives until the end of the full expression, so it outlasts
        // the call that uses it. All cases share the same four integers; for example, an 8-bit
        // channel given 0x1234 would keep 0x34.
        Context()->ClearUnorderedAccessViewUint(CreateUAV(texture.Get()).Get(), kRawClearValues.data());
        EXPECT_EQ(ReadBack<uint8_t>(texture.Get()), c.bytes);
    }
    for (const FormatCase& c : kFormatCases) {
        // Integral formats are left to the loop above, as Direct3D defines the clear by floats
        // only for float, UNORM and SNORM views.
        if (!c.written || c.numbers != Numbers::Float || !IsWrittenByShaders(c.format))
            continue;
        SCOPED_TRACE(c.format);
        const auto texture = CreateTexture(Texture2DDesc11(c.format, 1, 1, D3D11_BIND_UNORDERED_ACCESS));
        Context()->ClearUnorderedAccessViewFloat(CreateUAV(texture.Get()).Get(), c.written->data());
        EXPECT_EQ(ReadBack<uint8_t>(texture.Get()), c.bytes);
    }
}

TEST_P(Formats, ADrawLeavesDirect3DsBytes) {
    // No vertex buffer or input layout is bound in this test, so the three vertices get their
    // positions from the shader alone. The state set before the loop holds for every case; only
    // the target, the pixel shader and the constants change.
    const auto vertexShader = CreateShader(&ID3D11Device::CreateVertexShader, shaders::kFullScreenVS.DXBC());
    // Covers exactly the one texel of each target. Nothing would be drawn without a viewport, as
    // Direct3D 11 has none by default.
    const D3D11_VIEWPORT viewport{0, 0, 1, 1, 0, 1};
    Context()->VSSetShader(vertexShader.Get(), nullptr, 0);
    Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    Context()->RSSetViewports(1, &viewport);
    for (const FormatCase& c : kFormatCases) {
        // The GPU writes the channels of its 4:4:4:4 format elsewhere than Direct3D's layout has them, and only reads
        // and clears put them in place (see the README).
        if (!c.written || c.format == DXGI_FORMAT_B4G4R4A4_UNORM)
            continue;
        SCOPED_TRACE(c.format);
        const auto texture = CreateTexture(Texture2DDesc11(c.format, 1, 1, D3D11_BIND_RENDER_TARGET));
        const auto target = CreateRTV(texture.Get());
        // The type that the shader returns has to agree with the numbers of the target, so the
        // shader follows the case.
        const auto pixelShader = CreateShader(&ID3D11Device::CreatePixelShader, PixelShaderFor(c.numbers).DXBC());
        const auto constants = ConstantsOf(c);
        ID3D11RenderTargetView* const targets[] = {target.Get()};
        ID3D11Buffer* const buffers[] = {constants.Get()};
        Context()->OMSetRenderTargets(1, targets, nullptr);
        Context()->PSSetShader(pixelShader.Get(), nullptr, 0);
        Context()->PSSetConstantBuffers(0, 1, buffers);
        Context()->Draw(3, 0);
        EXPECT_EQ(ReadBack<uint8_t>(texture.Get()), c.bytes);
    }
}

// Samples that all hold the colour of a clear resolve to the bytes of that clear: every format that is not integral
// resolves, and keeps its layout.
TEST_P(Formats, AResolveOfClearedSamplesLeavesDirect3DsBytes) {
    for (const FormatCase& c : kFormatCases) {
        // Direct3D does not average integral samples. For the others, equal samples average to
        // themselves: four of 0.5 give 2.0 / 4 = 0.5.
        if (!c.written || c.numbers != Numbers::Float)
            continue;
        SCOPED_TRACE(c.format);
        const auto samples =
            CreateTexture(Texture2DDesc11(c.format, 1, 1, D3D11_BIND_RENDER_TARGET, 1, 1, kResolvedSamples));
        Context()->ClearRenderTargetView(CreateRTV(samples.Get()).Get(), c.written->data());
        const auto resolved = CreateTexture(Texture2DDesc11(c.format, 1, 1));
        // Both textures are typed, so the format given here must be the one they were made with.
        Context()->ResolveSubresource(resolved.Get(), 0, samples.Get(), 0, c.format);
        EXPECT_EQ(ReadBack<uint8_t>(resolved.Get()), c.bytes);
    }
}

TEST_P(Formats, AStoreOfAShaderLeavesDirect3DsBytes) {
    for (const FormatCase& c : kFormatCases) {
        // Two conditions must hold: the case has a colour to store, and shaders can store to its
        // format.
        if (!c.written || !IsWrittenByShaders(c.format))
            continue;
        SCOPED_TRACE(c.format);
        const auto texture = CreateTexture(Texture2DDesc11(c.format, 1, 1, D3D11_BIND_UNORDERED_ACCESS));
        const auto view = CreateUAV(texture.Get());
        const auto shader = CreateShader(&ID3D11Device::CreateComputeShader, StoreShaderFor(c.numbers).DXBC());
        const auto constants = ConstantsOf(c);
        ID3D11UnorderedAccessView* const outputs[] = {view.Get()};
        ID3D11Buffer* const buffers[] = {constants.Get()};
        Context()->CSSetShader(shader.Get(), nullptr, 0);
        Context()->CSSetConstantBuffers(0, 1, buffers);
        // Takes slot 0 from the view of the case before. The null stands for initial counts, which
        // matter only to views with a hidden counter.
        Context()->CSSetUnorderedAccessViews(0, 1, outputs, nullptr);
        Context()->Dispatch(1, 1, 1);
        EXPECT_EQ(ReadBack<uint8_t>(texture.Get()), c.bytes);
    }
}

// Has no test of c.written, unlike the tests that write, so formats that can only be read are
// covered here as well.
TEST_P(Formats, AShaderLoadsWhatTheUpdatedBytesMean) {
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(c.format);
        const auto texture = CreateTexture(Texture2DDesc11(c.format, 1, 1, D3D11_BIND_SHADER_RESOURCE));
        // The texture is a single row, so the row pitch is the size of all the bytes. The depth
        // pitch has no meaning for a 2D texture and stays 0.
        Context()->UpdateSubresource(texture.Get(), 0, nullptr, c.bytes.data(), UINT(c.bytes.size()), 0);
        const auto view = CreateSRV(texture.Get());
        // Made anew for each case, so a value that an earlier shader stored cannot satisfy this
        // check. It holds one Color, the whole of what ExpectRead compares.
        const auto output = CreateBuffer(BufferDesc11(sizeof(Color), D3D11_BIND_UNORDERED_ACCESS, sizeof(Color)));
        const auto unordered = CreateUAV(output.Get());
        const auto shader = CreateShader(&ID3D11Device::CreateComputeShader, LoadShaderFor(c.numbers).DXBC());
        ID3D11ShaderResourceView* const views[] = {view.Get()};
        ID3D11UnorderedAccessView* const outputs[] = {unordered.Get()};
        Context()->CSSetShader(shader.Get(), nullptr, 0);
        Context()->CSSetShaderResources(0, 1, views);
        Context()->CSSetUnorderedAccessViews(0, 1, outputs, nullptr);
        Context()->Dispatch(1, 1, 1);
        ExpectRead(output.Get(), c);
    }
}

TEST_P(Formats, AShaderLoadsWhatTheBytesOfATypedBufferMean) {
    for (const FormatCase& c : kFormatCases) {
        if (!IsBufferFormat(c.format))
            continue;
        SCOPED_TRACE(c.format);
        std::vector<uint8_t> bytes = c.bytes;
        // The element's bytes stay in front and zeroes follow: a 4-byte format gets 252 of them.
        // The view below never reaches the padding.
        bytes.resize(256);
        const auto buffer = CreateBuffer(BufferDesc11(UINT(bytes.size()), D3D11_BIND_SHADER_RESOURCE), bytes.data());
        // A buffer carries no format of its own, so the view has to name the one by which the
        // bytes are read.
        D3D11_SHADER_RESOURCE_VIEW_DESC desc{.Format = c.format, .ViewDimension = D3D11_SRV_DIMENSION_BUFFER};
        // The first member is the index of the first element and the second is the number of
        // elements: one element, from the start.
        desc.Buffer = {{0}, {1}};
        const auto view = CreateSRV(buffer.Get(), &desc);
        const auto output = CreateBuffer(BufferDesc11(sizeof(Color), D3D11_BIND_UNORDERED_ACCESS, sizeof(Color)));
        const auto unordered = CreateUAV(output.Get());
        const auto shader = CreateShader(&ID3D11Device::CreateComputeShader, ElementLoadShaderFor(c.numbers).DXBC());
        ID3D11ShaderResourceView* const views[] = {view.Get()};
        ID3D11UnorderedAccessView* const outputs[] = {unordered.Get()};
        Context()->CSSetShader(shader.Get(), nullptr, 0);
        Context()->CSSetShaderResources(0, 1, views);
        Context()->CSSetUnorderedAccessViews(0, 1, outputs, nullptr);
        Context()->Dispatch(1, 1, 1);
        ExpectRead(output.Get(), c);
    }
}

TEST_P(Formats, ACopyIntoAnotherFormatOfTheFamilyKeepsTheBytes) {
    for (const FormatCase& c : kFormatCases) {
        // Empty for a format that has no other format to be copied into, and the case is then
        // skipped.
        const std::optional<DXGI_FORMAT> copy = FamilyCopyOf(c.format);
        if (!copy)
            continue;
        SCOPED_TRACE(testing::Message() << c.format << " into " << *copy);
        const D3D11_SUBRESOURCE_DATA data{c.bytes.data(), UINT(c.bytes.size())};
        const auto source = CreateTexture(Texture2DDesc11(c.format, 1, 1, D3D11_BIND_SHADER_RESOURCE), &data);
        const auto destination = CreateTexture(Texture2DDesc11(*copy, 1, 1, D3D11_BIND_SHADER_RESOURCE));
        // Direct3D copies between formats of one family bit by bit, without conversion, so the
        // destination is held to the bytes of the source format.
        Context()->CopyResource(destination.Get(), source.Get());
        EXPECT_EQ(ReadBack<uint8_t>(destination.Get()), c.bytes);
    }
}

// Two rows of two blocks each come back as they went in.
TEST_P(Formats, BlocksKeepTheirBytes) {
    for (const auto& [format, blockBytes] : kBlockFormats) {
        SCOPED_TRACE(format);
        // Eight by eight texels are two by two blocks of 4x4. With 8-byte blocks that is 32 bytes
        // numbered 1 to 32 and a row pitch of 16; with 16-byte blocks, 64 bytes and a pitch of 32.
        // No value repeats or is zero, so a block that is lost or swapped shows.
        std::vector<uint8_t> blocks(4 * blockBytes);
        std::iota(blocks.begin(), blocks.end(), uint8_t{1});
        const D3D11_SUBRESOURCE_DATA data{blocks.data(), 2 * blockBytes};
        const auto texture = CreateTexture(Texture2DDesc11(format, 8, 8, D3D11_BIND_SHADER_RESOURCE), &data);
        EXPECT_EQ(ReadBack<uint8_t>(texture.Get()), blocks);
    }
}

// Direct3D 11 answers what Direct3D 12 answers, and tells also of the levels that GenerateMips makes of each format
// that is rendered and filtered, and of maps, which the staging textures of every format that is sampled take.
TEST_P(Formats, EachFormatAnswersWhatDirect3DRequiresOfItAndNothingThatItRulesOut) {
    using namespace format_support_cases;
    constexpr UINT kAutogenNeeds = kTarget | kSample;
    for (const Expected& expected : kFormats) {
        SCOPED_TRACE(expected.format);
        const UINT autogen = D3D11_FORMAT_SUPPORT_MIP_AUTOGEN;
        // Follows the required sampling bit only, so the answer about maps is not checked for
        // formats that need not be sampled.
        const UINT lockable = expected.required1 & kSample ? D3D11_FORMAT_SUPPORT_CPU_LOCKABLE : 0;
        // Mips are required only when both bits of kAutogenNeeds are, hence the comparison with
        // the whole mask. A format required to be sampled but not to be a target adds nothing
        // here.
        const UINT required1 =
            expected.required1 | ((expected.required1 & kAutogenNeeds) == kAutogenNeeds ? autogen : 0) | lockable;
        // One refused bit is enough to rule mips out, as making them needs both. A format that
        // neither requires both nor refuses either leaves the answer about mips open.
        const UINT refused1 = expected.refused1 | (expected.refused1 & kAutogenNeeds ? autogen : 0);
        UINT support = 0;
        EXPECT_OK(Device()->CheckFormatSupport(expected.format, &support));
        EXPECT_EQ(Missing(support, required1), 0u) << std::hex << support;
        // Bits that are in neither mask are free: the device may report them or not.
        EXPECT_EQ(support & refused1, 0u) << std::hex << support;
        // Only the format is filled in; the answer starts at zero and is written by the call
        // below.
        D3D11_FEATURE_DATA_FORMAT_SUPPORT2 data{expected.format};
        EXPECT_OK(Device()->CheckFeatureSupport(D3D11_FEATURE_FORMAT_SUPPORT2, &data, sizeof data));
        EXPECT_EQ(Missing(data.OutFormatSupport2, expected.required2), 0u) << std::hex << data.OutFormatSupport2;
        EXPECT_EQ(data.OutFormatSupport2 & expected.refused2, 0u) << std::hex << data.OutFormatSupport2;
    }
}

// A program that picks a format by its answer gets a texture of it. Format 191 is A4B4G4R4_UNORM, which the GPU has
// no format for, as for the others that answer nothing.
TEST_P(Formats, TexturesAreMadeForWhatTheFormatIsSaidToSupport) {
    // Pairs each bit of the answer with the bind flag that it promises.
    constexpr std::pair<UINT, UINT> kBindings[] = {
        {D3D11_FORMAT_SUPPORT_RENDER_TARGET, D3D11_BIND_RENDER_TARGET},
        {D3D11_FORMAT_SUPPORT_DEPTH_STENCIL, D3D11_BIND_DEPTH_STENCIL},
        {D3D11_FORMAT_SUPPORT_TYPED_UNORDERED_ACCESS_VIEW, D3D11_BIND_UNORDERED_ACCESS},
    };
    for (const format_support_cases::Expected& expected : format_support_cases::kFormats) {
        // Starts at zero so that a call that writes nothing leaves no binding to try.
        UINT support = 0;
        EXPECT_OK(Device()->CheckFormatSupport(expected.format, &support));
        for (const auto& [bit, binding] : kBindings) {
            if (!(support & bit))
                continue;
            SCOPED_TRACE(testing::Message() << expected.format << " bound as " << binding);
            const D3D11_TEXTURE2D_DESC desc = Texture2DDesc11(expected.format, 4, 4, binding);
            AppRef<ID3D11Texture2D> texture;
            // Asks the device directly, since the result of the creation is the thing under test.
            EXPECT_OK(Device()->CreateTexture2D(&desc, nullptr, texture.Put()));
        }
    }
    for (const DXGI_FORMAT format :
         {DXGI_FORMAT_R1_UNORM, DXGI_FORMAT_R8G8_B8G8_UNORM, DXGI_FORMAT_R10G10B10_XR_BIAS_A2_UNORM, DXGI_FORMAT_AYUV,
          DXGI_FORMAT_P8, DXGI_FORMAT(191)}) {
        SCOPED_TRACE(format);
        // Starts at one so that the zero expected below must come from the call, which has to
        // succeed as well.
        UINT support = 1;
        EXPECT_OK(Device()->CheckFormatSupport(format, &support));
        EXPECT_EQ(support, 0u);
    }
}

// Four samples are required of every format that can be a render target, and blocks have none.
TEST_P(Formats, EachTargetFormatHoldsFourSamples) {
    const auto levels = [&](DXGI_FORMAT format) {
        // Seven is neither of the answers expected below, so a call that leaves the count
        // untouched fails for targets and blocks alike.
        UINT count = 7;
        EXPECT_OK(Device()->CheckMultisampleQualityLevels(format, 4, &count));
        return count;
    };
    for (const FormatCase& c : kFormatCases) {
        if (c.written) {
            SCOPED_TRACE(c.format);
            // One level means that quality 0 is the only one to choose.
            EXPECT_EQ(levels(c.format), 1u);
        }
    }
    for (const auto& [format, blockBytes] : kBlockFormats) {
        SCOPED_TRACE(format);
        // Zero levels is how Direct3D says that a sample count is not supported, while the call
        // itself still succeeds.
        EXPECT_EQ(levels(format), 0u);
    }
}

} // namespace
