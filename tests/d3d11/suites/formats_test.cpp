// Each format as a program sees it: the bytes that clears, draws and the stores of shaders leave, the values that
// shaders load from the bytes of textures and typed buffers that the program updated, and the device's answers about
// the format.

#include "d3d11/d3d11_fixture.h"
#include "support/format_cases.h"
#include "support/shaders.h"

#include <numeric>

using namespace format_cases;

namespace {

class Formats : public D3D11Test {
protected:
    AppRef<ID3D11Buffer> ConstantsOf(const FormatCase& c) {
        const std::array<uint32_t, 4> constants = Constants(c.numbers, *c.written);
        return CreateBuffer(BufferDesc11(sizeof constants, D3D11_BIND_CONSTANT_BUFFER), constants.data());
    }

    void ExpectRead(ID3D11Buffer* buffer, const FormatCase& c) {
        if (c.numbers == Numbers::Float) {
            EXPECT_THAT(ReadBack<float>(buffer), testing::Pointwise(testing::FloatNear(kReadTolerance), c.read));
        } else {
            std::vector<int32_t> expected(c.read.begin(), c.read.end());
            EXPECT_EQ(ReadBack<int32_t>(buffer), expected);
        }
    }
};
INSTANTIATE_D3D11_TEST_SUITE(Formats);

TEST_P(Formats, AClearLeavesDirect3DsBytes) {
    for (const FormatCase& c : kFormatCases) {
        if (!c.written)
            continue;
        SCOPED_TRACE(c.format);
        const auto texture = CreateTexture(Texture2DDesc11(c.format, 1, 1, D3D11_BIND_RENDER_TARGET));
        const auto view = CreateRTV(texture.Get());
        Context()->ClearRenderTargetView(view.Get(), c.written->data());
        EXPECT_EQ(ReadBack<uint8_t>(texture.Get()), c.bytes);
        Context()->ClearRenderTargetView(view.Get(), std::array<float, 4>{}.data());
        Context()->ClearView(view.Get(), c.written->data(), nullptr, 0);
        EXPECT_EQ(ReadBack<uint8_t>(texture.Get()), c.bytes) << "by ClearView";
    }
}

// By integers, which keep their low bits, and by floats, which are converted as a clear of a target converts them.
TEST_P(Formats, AClearOfUnorderedAccessLeavesDirect3DsBytes) {
    for (const RawClearCase& c : kRawClearCases) {
        SCOPED_TRACE(c.format);
        const auto texture = CreateTexture(Texture2DDesc11(c.format, 1, 1, D3D11_BIND_UNORDERED_ACCESS));
        Context()->ClearUnorderedAccessViewUint(CreateUAV(texture.Get()).Get(), kRawClearValues.data());
        EXPECT_EQ(ReadBack<uint8_t>(texture.Get()), c.bytes);
    }
    for (const FormatCase& c : kFormatCases) {
        if (!c.written || c.numbers != Numbers::Float || !IsWrittenByShaders(c.format))
            continue;
        SCOPED_TRACE(c.format);
        const auto texture = CreateTexture(Texture2DDesc11(c.format, 1, 1, D3D11_BIND_UNORDERED_ACCESS));
        Context()->ClearUnorderedAccessViewFloat(CreateUAV(texture.Get()).Get(), c.written->data());
        EXPECT_EQ(ReadBack<uint8_t>(texture.Get()), c.bytes);
    }
}

TEST_P(Formats, ADrawLeavesDirect3DsBytes) {
    const auto vertexShader = CreateShader(&ID3D11Device::CreateVertexShader, shaders::kFullScreenVS.DXBC());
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

TEST_P(Formats, AStoreOfAShaderLeavesDirect3DsBytes) {
    for (const FormatCase& c : kFormatCases) {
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
        Context()->CSSetUnorderedAccessViews(0, 1, outputs, nullptr);
        Context()->Dispatch(1, 1, 1);
        EXPECT_EQ(ReadBack<uint8_t>(texture.Get()), c.bytes);
    }
}

TEST_P(Formats, AShaderLoadsWhatTheUpdatedBytesMean) {
    for (const FormatCase& c : kFormatCases) {
        SCOPED_TRACE(c.format);
        const auto texture = CreateTexture(Texture2DDesc11(c.format, 1, 1, D3D11_BIND_SHADER_RESOURCE));
        Context()->UpdateSubresource(texture.Get(), 0, nullptr, c.bytes.data(), UINT(c.bytes.size()), 0);
        const auto view = CreateSRV(texture.Get());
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
        bytes.resize(256);
        const auto buffer = CreateBuffer(BufferDesc11(UINT(bytes.size()), D3D11_BIND_SHADER_RESOURCE), bytes.data());
        D3D11_SHADER_RESOURCE_VIEW_DESC desc{.Format = c.format, .ViewDimension = D3D11_SRV_DIMENSION_BUFFER};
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

// Two rows of two blocks each come back as they went in.
TEST_P(Formats, BlocksKeepTheirBytes) {
    for (const auto& [format, blockBytes] : kBlockFormats) {
        SCOPED_TRACE(format);
        std::vector<uint8_t> blocks(4 * blockBytes);
        std::iota(blocks.begin(), blocks.end(), uint8_t{1});
        const D3D11_SUBRESOURCE_DATA data{blocks.data(), 2 * blockBytes};
        const auto texture = CreateTexture(Texture2DDesc11(format, 8, 8, D3D11_BIND_SHADER_RESOURCE), &data);
        EXPECT_EQ(ReadBack<uint8_t>(texture.Get()), blocks);
    }
}

// Whatever the GPU has a format for is answered with every capability, and the rest with none. Format 191 is
// A4B4G4R4_UNORM.
TEST_P(Formats, EachFormatThatAProgramCanMakeIsSupported) {
    std::vector<std::pair<DXGI_FORMAT, UINT>> cases;
    for (const FormatCase& c : kFormatCases)
        cases.emplace_back(c.format, UINT32_MAX);
    for (const auto& [format, blockBytes] : kBlockFormats)
        cases.emplace_back(format, UINT32_MAX);
    for (const DXGI_FORMAT format :
         {DXGI_FORMAT_D32_FLOAT_S8X24_UINT, DXGI_FORMAT_D32_FLOAT, DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D16_UNORM,
          DXGI_FORMAT_R24_UNORM_X8_TYPELESS, DXGI_FORMAT_X24_TYPELESS_G8_UINT})
        cases.emplace_back(format, UINT32_MAX);
    for (const DXGI_FORMAT format :
         {DXGI_FORMAT_R1_UNORM, DXGI_FORMAT_R8G8_B8G8_UNORM, DXGI_FORMAT_R10G10B10_XR_BIAS_A2_UNORM, DXGI_FORMAT_AYUV,
          DXGI_FORMAT_P8, DXGI_FORMAT(191)})
        cases.emplace_back(format, 0);
    for (const auto& [format, expected] : cases) {
        SCOPED_TRACE(format);
        UINT support = 1;
        EXPECT_OK(Device()->CheckFormatSupport(format, &support));
        EXPECT_EQ(support, expected);
    }
}

// Four samples are required of every format that can be a render target, and blocks have none.
TEST_P(Formats, EachTargetFormatHoldsFourSamples) {
    const auto levels = [&](DXGI_FORMAT format) {
        UINT count = 7;
        EXPECT_OK(Device()->CheckMultisampleQualityLevels(format, 4, &count));
        return count;
    };
    for (const FormatCase& c : kFormatCases) {
        if (c.written) {
            SCOPED_TRACE(c.format);
            EXPECT_EQ(levels(c.format), 1u);
        }
    }
    for (const auto& [format, blockBytes] : kBlockFormats) {
        SCOPED_TRACE(format);
        EXPECT_EQ(levels(format), 0u);
    }
}

} // namespace
