#include "d3d11/d3d11_fixture.h"

#include "reference/converter/hlsl.h"

namespace {

using namespace hlsl;
using Words = std::vector<uint32_t>;

D3D11_TEST_SUITE(StreamOutput);

const Shader kNumbersVS = VertexShader("d3d11.numbersVS", [](SV_VertexID id, ConstantBuffer<uint, 0> base,
                                                             Out<uint, "NUMBER"> number, Out<uint, "OTHER"> other) {
    number = base + id;
    other = base + id + 100;
    return float4(0, 0, 0, 1);
});

constexpr uint32_t kUnwritten = 0xEEEEEEEE;

// Two declarations over one vertex shader stream different outputs; an offset of -1 goes on where the last one ended.
TEST_P(StreamOutput, OutputGoesToItsOffsetAndAppendsAfterIt) {
    const Words unwritten(8, kUnwritten);
    const auto output = CreateBuffer(BufferDesc11(32, D3D11_BIND_STREAM_OUTPUT), unwritten.data());
    const uint32_t base[4] = {1};
    const auto constants = CreateBuffer(BufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER), base);
    const auto vs = kNumbersVS.DXBC();
    const D3D11_SO_DECLARATION_ENTRY numbers{0, "NUMBER", 0, 0, 1, 0}, others{0, "OTHER", 0, 0, 1, 0};
    const UINT stride = 4;
    const auto streamNumbers = Create<ID3D11GeometryShader>(
        &ID3D11Device::CreateGeometryShaderWithStreamOutput, vs.data(), SIZE_T(vs.size()), &numbers, 1u, &stride, 1u,
        UINT(D3D11_SO_NO_RASTERIZED_STREAM), static_cast<ID3D11ClassLinkage*>(nullptr));
    const auto streamOthers = Create<ID3D11GeometryShader>(
        &ID3D11Device::CreateGeometryShaderWithStreamOutput, vs.data(), SIZE_T(vs.size()), &others, 1u, &stride, 1u,
        UINT(D3D11_SO_NO_RASTERIZED_STREAM), static_cast<ID3D11ClassLinkage*>(nullptr));

    ID3D11DeviceContext* const context = Context();
    ID3D11Buffer* const buffers[] = {constants.Get()};
    ID3D11Buffer* const targets[] = {output.Get()};
    const UINT at8 = 8, append = UINT(-1);
    context->VSSetConstantBuffers(0, 1, buffers);
    context->VSSetShader(CreateShader(&ID3D11Device::CreateVertexShader, vs).Get(), nullptr, 0);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    context->SOSetTargets(1, targets, &at8);
    context->GSSetShader(streamNumbers.Get(), nullptr, 0);
    context->Draw(2, 0);
    context->SOSetTargets(1, targets, &append);
    context->GSSetShader(streamOthers.Get(), nullptr, 0);
    context->Draw(2, 0);
    context->SOSetTargets(0, nullptr, nullptr);
    EXPECT_EQ(ReadBack(output.Get()), (Words{kUnwritten, kUnwritten, 1, 2, 101, 102, kUnwritten, kUnwritten}));
}

// A first bind with -1 has no earlier end to go on from, and starts at the beginning.
TEST_P(StreamOutput, AppendingToAFreshTargetStartsAtItsBeginning) {
    const Words unwritten(4, kUnwritten);
    const auto output = CreateBuffer(BufferDesc11(16, D3D11_BIND_STREAM_OUTPUT), unwritten.data());
    const uint32_t base[4] = {7};
    const auto constants = CreateBuffer(BufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER), base);
    const auto vs = kNumbersVS.DXBC();
    const D3D11_SO_DECLARATION_ENTRY numbers{0, "NUMBER", 0, 0, 1, 0};
    const UINT stride = 4;
    const auto stream = Create<ID3D11GeometryShader>(
        &ID3D11Device::CreateGeometryShaderWithStreamOutput, vs.data(), SIZE_T(vs.size()), &numbers, 1u, &stride, 1u,
        UINT(D3D11_SO_NO_RASTERIZED_STREAM), static_cast<ID3D11ClassLinkage*>(nullptr));
    ID3D11Buffer* const buffers[] = {constants.Get()};
    ID3D11Buffer* const targets[] = {output.Get()};
    const UINT append = UINT(-1);
    Context()->VSSetConstantBuffers(0, 1, buffers);
    Context()->VSSetShader(CreateShader(&ID3D11Device::CreateVertexShader, vs).Get(), nullptr, 0);
    Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    Context()->SOSetTargets(1, targets, &append);
    Context()->GSSetShader(stream.Get(), nullptr, 0);
    Context()->Draw(2, 0);
    EXPECT_EQ(ReadBack(output.Get()), (Words{7, 8, kUnwritten, kUnwritten}));
}

// A strip streams each of its primitives whole, as a list of them: lines (0, 1) and (1, 2) of three vertices.
TEST_P(StreamOutput, AStripStreamsEachOfItsPrimitives) {
    const Words unwritten(6, kUnwritten);
    const auto output = CreateBuffer(BufferDesc11(24, D3D11_BIND_STREAM_OUTPUT), unwritten.data());
    const uint32_t base[4] = {10};
    const auto constants = CreateBuffer(BufferDesc11(16, D3D11_BIND_CONSTANT_BUFFER), base);
    const auto vs = kNumbersVS.DXBC();
    const D3D11_SO_DECLARATION_ENTRY numbers{0, "NUMBER", 0, 0, 1, 0};
    const UINT stride = 4, offset = 0;
    const auto stream = Create<ID3D11GeometryShader>(
        &ID3D11Device::CreateGeometryShaderWithStreamOutput, vs.data(), SIZE_T(vs.size()), &numbers, 1u, &stride, 1u,
        UINT(D3D11_SO_NO_RASTERIZED_STREAM), static_cast<ID3D11ClassLinkage*>(nullptr));
    ID3D11Buffer* const buffers[] = {constants.Get()};
    ID3D11Buffer* const targets[] = {output.Get()};
    Context()->VSSetConstantBuffers(0, 1, buffers);
    Context()->VSSetShader(CreateShader(&ID3D11Device::CreateVertexShader, vs).Get(), nullptr, 0);
    Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP);
    Context()->SOSetTargets(1, targets, &offset);
    Context()->GSSetShader(stream.Get(), nullptr, 0);
    Context()->Draw(3, 0);
    Context()->SOSetTargets(0, nullptr, nullptr);
    EXPECT_EQ(ReadBack(output.Get()), (Words{10, 11, 11, 12, kUnwritten, kUnwritten}));
}

} // namespace
