/*
 * Checks Direct3D 12 resolves by drawing multisampled textures whose samples are known numbers,
 * resolving them, and comparing the bytes read back with an image worked out on the CPU. The
 * colour test runs through a table of formats: shaders write the numbers, Encode turns the same
 * numbers into texel bytes, and Put places them into an image that starts as noise, so a stray
 * write shows as well as a wrong value. Two further tests cover averaging through an sRGB format
 * and resolving depth and stencil planes. In each test the source must be drawn and moved to the
 * resolve source state before a resolve reads it.
 */
#include "d3d12_lists/list_fixture.h"

#include <bit>

namespace {

using namespace hlsl;

// Every pixel of the source holds four different samples, whose smallest, largest and mean each lie in a sample of
// their own: sample s of pixel (x, y) is kSampleBase[s] + 4x + y. The mean of the four bases is 100.
constexpr UINT kSampleBase[] = {60, 100, 200, 40};
// The largest number is 200 + 4 * 3 + 1 = 213, which fits an 8-bit component. A larger image or
// base could pass 255 and break the one-byte formats.
constexpr UINT kWidth = 4, kHeight = 2, kSamples = 4;
// Numbers from 40 to 213 become -110 to 63, which fits a signed byte. Each pixel's smallest sample
// is negative and its largest positive, so comparing them as unsigned would pick the wrong one.
constexpr int kSignedBias = 150; // signed formats hold the number less this

// Must stay in step with the expression in the three sample shaders below. As y is below 2, 4x + y
// differs for every pixel, so a texel taken from the wrong place shows up.
UINT NumberAt(UINT sample, UINT x, UINT y) {
    return kSampleBase[sample] + 4 * x + y;
}

enum class Kind { Uint, Sint, Float, Unorm };

// Float and UNORM targets receive the number times the constant, so that UNORM stores the number itself.
const auto kUintSamplesPS =
    PixelShader("resolves.uintSamplesPS", [](In<float4, "SV_Position"> position, SV_SampleIndex sample) {
        // Reading SV_SampleIndex makes the shader run once per sample, and that is what lets
        // samples of one pixel differ. The conversion to uint drops the fraction of the position,
        // leaving the pixel's index.
        return uint4(kSampleBase[sample] + 4 * uint(position.x) + uint(position.y));
    });
const auto kSintSamplesPS =
    PixelShader("resolves.sintSamplesPS", [](In<float4, "SV_Position"> position, SV_SampleIndex sample) {
        return int4(int(kSampleBase[sample] + 4 * uint(position.x) + uint(position.y)) - kSignedBias);
    });
const auto kFloatSamplesPS =
    PixelShader("resolves.floatSamplesPS",
                [](In<float4, "SV_Position"> position, SV_SampleIndex sample, ConstantBuffer<float, 0> scale) {
                    return float4(float(kSampleBase[sample] + 4 * uint(position.x) + uint(position.y)) * scale);
                });

struct Format {
    DXGI_FORMAT format;
    Kind kind;
    UINT componentBytes, components;

    UINT TexelBytes() const { return componentBytes * components; }

    // One byte gives 1/255, so the number 213 is written as 213/255 and stored as 213; two bytes
    // give 1/65535. The one is 64 bits wide so that the shift stays defined even for a four-byte
    // component.
    float Scale() const { return kind == Kind::Unorm ? 1.0f / float((uint64_t{1} << 8 * componentBytes) - 1) : 1.0f; }

    // The bytes of a texel that holds the number in every component.
    Bytes Encode(UINT number) const {
        // The low bytes of this word become the component. For a signed format, 40 becomes -110,
        // or 0xFFFFFF92, which gives the byte 92 in R8G8 and the bytes 92 FF in R16; UINT and
        // UNORM keep the number as it is.
        uint32_t bits = number;
        if (kind == Kind::Sint)
            bits = uint32_t(int32_t(number) - kSignedBias);
        // The pattern is that of a 32-bit float, so a float format here needs components of four
        // bytes.
        if (kind == Kind::Float)
            bits = std::bit_cast<uint32_t>(float(number));
        Bytes texel;
        // Components are laid down one after another, each with its lowest byte first, as the
        // texture holds them in memory.
        for (UINT c = 0; c < components; ++c)
            for (UINT b = 0; b < componentBytes; ++b)
                texel.push_back(uint8_t(bits >> 8 * b));
        return texel;
    }
};

// A new entry must hold 0 to 213, or -110 to 63 if signed, and its kind must match the format,
// since the kind picks both the shader and the encoding.
constexpr Format kFormats[] = {
    {DXGI_FORMAT_R32_UINT, Kind::Uint, 4, 1},      {DXGI_FORMAT_R16G16_UINT, Kind::Uint, 2, 2},
    {DXGI_FORMAT_R8G8B8A8_UINT, Kind::Uint, 1, 4}, {DXGI_FORMAT_R32G32B32A32_SINT, Kind::Sint, 4, 4},
    {DXGI_FORMAT_R16_SINT, Kind::Sint, 2, 1},      {DXGI_FORMAT_R8G8_SINT, Kind::Sint, 1, 2},
    {DXGI_FORMAT_R32_FLOAT, Kind::Float, 4, 1},    {DXGI_FORMAT_R32G32B32A32_FLOAT, Kind::Float, 4, 4},
    {DXGI_FORMAT_R16G16_UNORM, Kind::Unorm, 2, 2}, {DXGI_FORMAT_R8G8B8A8_UNORM, Kind::Unorm, 1, 4},
};

// Decides which formats skip the averaging region and the whole resolve, both of which take a
// mean.
bool IsInteger(Kind kind) {
    return kind == Kind::Uint || kind == Kind::Sint;
}

// A linear congruential generator that wraps at 32 bits and yields its top byte at each step. The
// same seed gives the same bytes, so a failure repeats.
Bytes Noise(size_t size, uint32_t seed) {
    Bytes bytes(size);
    for (uint8_t& byte : bytes)
        byte = uint8_t((seed = seed * 1664525 + 1013904223) >> 24);
    return bytes;
}

// A destination subresource as a program reads it back, with the pixels that a resolve writes.
struct Image {
    // Rows are packed with no padding: in an image 8 wide with 4-byte texels, (3, 1) starts at
    // byte (1 * 8 + 3) * 4 = 44. Nothing checks the range, so x must be below the width and y
    // below the height.
    void Put(UINT x, UINT y, const Bytes& texel) {
        std::ranges::copy(texel, bytes.begin() + (y * width + x) * texel.size());
    }

    UINT width;
    Bytes bytes;
};

class ResolveTest : public ListTest {
protected:
    // Float and UNORM share the shader that multiplies by the root constant; the integer shaders
    // do not read it. The shader's output type has to match the kind of the render target.
    D3D12_SHADER_BYTECODE SamplesPS(Kind kind) {
        switch (kind) {
        case Kind::Uint: return kUintSamplesPS;
        case Kind::Sint: return kSintSamplesPS;
        default: return kFloatSamplesPS;
        }
    }

    // Slice 1 of a two-slice multisampled array holds the samples; slice 0 holds ones everywhere, which a resolve
    // of the wrong slice would bring.
    AppRef<ID3D12Resource> DrawSamples(const Format& f) {
        auto source = CreateResource(
            Texture2DDesc(f.format, kWidth, kHeight, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, 1, 2, kSamples));
        const Descriptors views = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2);
        for (UINT slice = 0; slice < 2; ++slice) {
            // Each view covers a single slice, so the clear reaches only slice 0 and the draw only
            // slice 1.
            const D3D12_RENDER_TARGET_VIEW_DESC desc{.Format = f.format,
                                                     .ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY,
                                                     .Texture2DMSArray = {slice, 1}};
            Device()->CreateRenderTargetView(source.Get(), &desc, views.Cpu(slice));
        }
        const FLOAT ones[] = {1, 1, 1, 1};
        List()->ClearRenderTargetView(views.Cpu(0), ones, 0, nullptr);

        const auto signature = CreateRootSignature({RootConstants(0, 1)});
        auto desc = GraphicsPipelineDesc(signature.Get(), shaders::kFullScreenVS, SamplesPS(f.kind), f.format);
        // The pipeline's sample count must equal that of the render target it draws to.
        desc.SampleDesc.Count = kSamples;
        const auto pipeline = CreateGraphicsPipeline(desc);
        const D3D12_VIEWPORT viewport{0, 0, kWidth, kHeight, 0, 1};
        const D3D12_RECT scissor{0, 0, kWidth, kHeight};
        const D3D12_CPU_DESCRIPTOR_HANDLE target = views.Cpu(1);
        List()->OMSetRenderTargets(1, &target, FALSE, nullptr);
        List()->RSSetViewports(1, &viewport);
        List()->RSSetScissorRects(1, &scissor);
        List()->SetGraphicsRootSignature(signature.Get());
        List()->SetPipelineState(pipeline.Get());
        // The call takes a UINT, so the float's bits are passed unchanged. Converting the value
        // instead would turn 1/255 into 0.
        List()->SetGraphicsRoot32BitConstant(0, std::bit_cast<UINT>(f.Scale()), 0);
        List()->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        List()->DrawInstanced(3, 1, 0, 0);
        Transition(List(), source.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);
        // The signature, pipeline and views are local to this method, so the commands that use
        // them are submitted before it returns.
        Submit();
        return source;
    }
};
INSTANTIATE_D3D12_TEST_SUITE(ResolveTest);

// The destination has two levels of two slices: 8 by 4 at level 0, 4 by 2 at level 1. The resolves of regions name
// rectangles that do not start at the origin and places other than the origin, and the whole resolves into the last
// subresource.
TEST_P(ResolveTest, EachModeTakesTheSampleThatDirect3DNamesIntoTheNamedPlace) {
    struct Region {
        D3D12_RESOLVE_MODE mode;
        UINT subresource, x, y;
        D3D12_RECT rect;
    };
    // Subresource is level + 2 * slice, so 1 is the small level of slice 0 and 2 the large level
    // of slice 1. In the first entry source pixel (1, 0) lands at (3, 1) and holds 40 + 4 = 44.
    // The two entries that share subresource 2 write different rows, and none writes subresource
    // 3.
    constexpr Region kRegions[] = {
        {D3D12_RESOLVE_MODE_MIN, 2, 3, 1, {1, 0, 3, 2}},
        {D3D12_RESOLVE_MODE_MAX, 1, 0, 1, {2, 1, 4, 2}},
        {D3D12_RESOLVE_MODE_AVERAGE, 0, 5, 2, {0, 0, 3, 2}},
        {D3D12_RESOLVE_MODE_MAX, 2, 0, 0, {1, 1, 4, 2}}, // wider than tall, with rows of the level below it
    };
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.format);
        const auto source = DrawSamples(f);
        const auto destination = CreateResource(Texture2DDesc(f.format, 2 * kWidth, 2 * kHeight, {}, 2, 2));
        std::vector<Image> expected;
        for (UINT subresource = 0; subresource < 4; ++subresource) {
            const UINT width = subresource % 2 ? kWidth : 2 * kWidth, height = subresource % 2 ? kHeight : 2 * kHeight;
            // Each subresource gets its own seed, so that one mistaken for another is noticed. The
            // noise may form NaNs in float formats, which is one reason to compare bytes rather
            // than floats.
            expected.push_back({width, Noise(width * height * f.TexelBytes(), subresource + 1)});
            Upload(destination.Get(), expected.back().bytes, subresource);
        }
        Transition(List(), destination.Get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_RESOLVE_DEST);

        for (const Region& region : kRegions) {
            // Direct3D has no mean of integers.
            if (region.mode == D3D12_RESOLVE_MODE_AVERAGE && IsInteger(f.kind))
                continue;
            // The call takes a pointer to a rectangle that is not const, so it needs a copy of the
            // constant one.
            D3D12_RECT rect = region.rect;
            List()->ResolveSubresourceRegion(destination.Get(), region.subresource, region.x, region.y, source.Get(), 1,
                                             &rect, f.format, region.mode);
            for (LONG y = rect.top; y < rect.bottom; ++y) {
                for (LONG x = rect.left; x < rect.right; ++x) {
                    // Pixel (2, 1) holds 69, 109, 209 and 49: the minimum is 49, the maximum 209
                    // and the mean 436 / 4 = 109. The division is exact for every pixel, as the
                    // bases sum to 400. Encode applies the signed bias afterwards, which does not
                    // change the order of the samples.
                    UINT minimum = UINT32_MAX, maximum = 0, sum = 0;
                    for (UINT s = 0; s < kSamples; ++s) {
                        minimum = std::min(minimum, NumberAt(s, x, y));
                        maximum = std::max(maximum, NumberAt(s, x, y));
                        sum += NumberAt(s, x, y);
                    }
                    const UINT number = region.mode == D3D12_RESOLVE_MODE_MIN   ? minimum
                                        : region.mode == D3D12_RESOLVE_MODE_MAX ? maximum
                                                                                : sum / kSamples;
                    expected[region.subresource].Put(region.x + (x - rect.left), region.y + (y - rect.top),
                                                     f.Encode(number));
                }
            }
        }

        // The whole of a float source averages into a subresource of its size.
        if (!IsInteger(f.kind)) {
            // A whole resolve needs both subresources to be the same size, and subresource 3 is 4
            // by 2 like the source. For integer formats it keeps its noise and is still compared
            // below.
            List()->ResolveSubresource(destination.Get(), 3, source.Get(), 1, f.format);
            for (UINT y = 0; y < kHeight; ++y)
                for (UINT x = 0; x < kWidth; ++x)
                    expected[3].Put(x, y, f.Encode(100 + 4 * x + y));
        }

        // Whole subresources are compared, so the texels outside the resolved rectangles must
        // still hold their noise.
        for (UINT subresource = 0; subresource < 4; ++subresource)
            EXPECT_EQ(ReadBack<uint8_t>(destination.Get(), subresource), expected[subresource].bytes)
                << "subresource " << subresource;
    }
}

// Two samples of each pixel are black and two white. Resolved as sRGB, they average in linear light to half, whose
// sRGB code is 188; alpha is linear.
const auto kHalfWhitePS = PixelShader("resolves.halfWhitePS", [](SV_SampleIndex sample) {
    // Averaging the stored codes instead would give (0 + 255) / 2, about 128, which is far enough
    // from 188 to tell the two apart.
    const float white = sample == 1 || sample == 2 ? 1.0f : 0.0f;
    return float4(white, white, white, 1);
});

TEST_P(ResolveTest, AnSRGBResolveAveragesInLinearLight) {
    // The typeless resource lets the samples be drawn through a UNORM view and resolved as sRGB.
    // Black and white have the codes 0 and 255 in both, so the drawing needs no conversion.
    constexpr auto kTypeless = DXGI_FORMAT_R8G8B8A8_TYPELESS, kUnorm = DXGI_FORMAT_R8G8B8A8_UNORM;
    const auto source = CreateResource(
        Texture2DDesc(kTypeless, kWidth, kHeight, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, 1, 1, kSamples));
    const Descriptors view = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1);
    const D3D12_RENDER_TARGET_VIEW_DESC desc{.Format = kUnorm, .ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DMS};
    Device()->CreateRenderTargetView(source.Get(), &desc, view.Cpu());
    const auto signature = CreateRootSignature();
    auto pipelineDesc = GraphicsPipelineDesc(signature.Get(), shaders::kFullScreenVS, kHalfWhitePS, kUnorm);
    pipelineDesc.SampleDesc.Count = kSamples;
    const auto pipeline = CreateGraphicsPipeline(pipelineDesc);
    const D3D12_VIEWPORT viewport{0, 0, kWidth, kHeight, 0, 1};
    const D3D12_RECT scissor{0, 0, kWidth, kHeight};
    const D3D12_CPU_DESCRIPTOR_HANDLE target = view.Cpu();
    List()->OMSetRenderTargets(1, &target, FALSE, nullptr);
    List()->RSSetViewports(1, &viewport);
    List()->RSSetScissorRects(1, &scissor);
    List()->SetGraphicsRootSignature(signature.Get());
    List()->SetPipelineState(pipeline.Get());
    List()->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    List()->DrawInstanced(3, 1, 0, 0);
    Transition(List(), source.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);

    const auto whole = CreateResource(Texture2DDesc(kTypeless, kWidth, kHeight));
    const auto region = CreateResource(Texture2DDesc(kTypeless, kWidth, kHeight));
    Transition(List(), whole.Get(), D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RESOLVE_DEST);
    Transition(List(), region.Get(), D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RESOLVE_DEST);
    List()->ResolveSubresource(whole.Get(), 0, source.Get(), 0, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB);
    // The null rectangle takes the whole source, so this must give the same result as the plain
    // resolve above.
    List()->ResolveSubresourceRegion(region.Get(), 0, 0, 0, source.Get(), 0, nullptr, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB,
                                     D3D12_RESOLVE_MODE_AVERAGE);
    // 0xBC is 188 for red, green and blue; alpha is the top byte and stays 0xFF because every
    // sample has alpha 1.
    const Words halfWhite(kWidth * kHeight, 0xFFBCBCBC);
    EXPECT_EQ(ReadBack(whole.Get()), halfWhite);
    EXPECT_EQ(ReadBack(region.Get()), halfWhite);
}

// The depth of a full-screen triangle is its root constant.
const auto kDepthVS = VertexShader("resolves.depthVS", [](SV_VertexID id, ConstantBuffer<float, 0> depth) {
    // Vertices 0, 1 and 2 give corners (0, 0), (2, 0) and (0, 2), which become (-1, 1), (3, 1) and
    // (-1, -3) in clip space, a triangle that covers the viewport. As w is 1, the constant reaches
    // the depth buffer undivided.
    const float2 corner((id << 1) & 2, id & 2);
    return float4(corner.x * 2 - 1, 1 - corner.y * 2, depth, 1);
});

// Sample 0 of every pixel holds depth 0.25 and stencil 10, samples 1 and 2 hold 0.75 and 50, and sample 3 the
// cleared 0.5 and 30. Each plane resolves into its own plane of another subresource.
TEST_P(ResolveTest, DepthAndStencilTakeTheSampleThatEachModeNames) {
    constexpr auto kFormat = DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
    const auto source = CreateResource(
        Texture2DDesc(kFormat, kWidth, kHeight, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL, 1, 1, kSamples));
    const Descriptors view = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1);
    Device()->CreateDepthStencilView(source.Get(), nullptr, view.Cpu());
    // The cleared values lie between the drawn ones, so neither the minimum nor the maximum may
    // come from sample 3.
    List()->ClearDepthStencilView(view.Cpu(), D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL, 0.5f, 30, 0, nullptr);

    const auto signature = CreateRootSignature({RootConstants(0, 1)});
    auto desc = GraphicsPipelineDesc(signature.Get(), kDepthVS, shaders::kRedPS, DXGI_FORMAT_UNKNOWN);
    desc.SampleDesc.Count = kSamples;
    desc.DSVFormat = kFormat;
    // With every test passing and every operation a replace, each covered sample takes the stencil
    // reference, whatever it held before.
    const D3D12_DEPTH_STENCILOP_DESC replace{D3D12_STENCIL_OP_REPLACE, D3D12_STENCIL_OP_REPLACE,
                                             D3D12_STENCIL_OP_REPLACE, D3D12_COMPARISON_FUNC_ALWAYS};
    desc.DepthStencilState = {
        TRUE, D3D12_DEPTH_WRITE_MASK_ALL, D3D12_COMPARISON_FUNC_ALWAYS, TRUE, 0xFF, 0xFF, replace, replace};
    const D3D12_VIEWPORT viewport{0, 0, kWidth, kHeight, 0, 1};
    const D3D12_RECT scissor{0, 0, kWidth, kHeight};
    const D3D12_CPU_DESCRIPTOR_HANDLE depth = view.Cpu();
    List()->OMSetRenderTargets(0, nullptr, FALSE, &depth);
    List()->RSSetViewports(1, &viewport);
    List()->RSSetScissorRects(1, &scissor);
    List()->SetGraphicsRootSignature(signature.Get());
    List()->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    // The sample mask belongs to the pipeline, so each draw needs its own. The vector keeps both
    // alive after the loop, because a command list does not hold references to the pipelines it
    // uses.
    std::vector<AppRef<ID3D12PipelineState>> pipelines;
    for (const auto& [mask, z, stencil] : {std::tuple{0b0001u, 0.25f, 10u}, std::tuple{0b0110u, 0.75f, 50u}}) {
        desc.SampleMask = mask;
        pipelines.push_back(CreateGraphicsPipeline(desc));
        List()->SetPipelineState(pipelines.back().Get());
        List()->OMSetStencilRef(stencil);
        List()->SetGraphicsRoot32BitConstant(0, std::bit_cast<UINT>(z), 0);
        List()->DrawInstanced(3, 1, 0, 0);
    }
    Transition(List(), source.Get(), D3D12_RESOURCE_STATE_DEPTH_WRITE, D3D12_RESOURCE_STATE_RESOLVE_SOURCE);

    struct Case {
        D3D12_RESOLVE_MODE mode;
        float depth;
        uint8_t stencil;
    };
    constexpr Case kCases[] = {{D3D12_RESOLVE_MODE_MIN, 0.25f, 10}, {D3D12_RESOLVE_MODE_MAX, 0.75f, 50}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mode);
        const auto destination = CreateResource(Texture2DDesc(kFormat, kWidth, kHeight));
        Transition(List(), destination.Get(), D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RESOLVE_DEST);
        // With one level and one slice, the subresource index equals the plane index. A region
        // resolve handles one subresource, hence a call for each plane.
        constexpr UINT kDepthPlane = 0, kStencilPlane = 1;
        List()->ResolveSubresourceRegion(destination.Get(), kDepthPlane, 0, 0, source.Get(), kDepthPlane, nullptr,
                                         kFormat, c.mode);
        List()->ResolveSubresourceRegion(destination.Get(), kStencilPlane, 0, 0, source.Get(), kStencilPlane, nullptr,
                                         kFormat, c.mode);
        // 0.25 and 0.75 are exact in binary and a minimum or maximum only selects a sample, so
        // exact equality holds.
        EXPECT_EQ(ReadBack<float>(destination.Get(), kDepthPlane), std::vector<float>(kWidth * kHeight, c.depth));
        EXPECT_EQ(ReadBack<uint8_t>(destination.Get(), kStencilPlane), Bytes(kWidth * kHeight, c.stencil));
    }
}

} // namespace
