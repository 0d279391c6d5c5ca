/*
 * Pairs C++ versions of ImGui's vertex and pixel shaders with the HLSL sources that its Direct3D
 * 11 and 12 renderers carry. The vertex shader hands colour and texture coordinates to the pixel
 * shader through outputs whose semantics match its inputs.
 */
#include "hlsl_twins.h"

#include "imgui_hlsl.h"
#include "reference/converter/hlsl.h"

namespace {

using namespace hlsl;

// HLSL reads the cbuffer's matrix by columns, so its mul(ProjectionMatrix, v) is the row-vector product here.
const Shader kVertexShader =
    VertexShader("imgui.vertex",
                 [](ConstantBuffer<float4x4, 0> projection, In<float2, "POSITION"> position, In<float4, "COLOR0"> color,
                    In<float2, "TEXCOORD0"> uv, Out<float4, "COLOR0"> colorOut, Out<float2, "TEXCOORD0"> uvOut) {
                     colorOut = color;
                     uvOut = uv;
                     // The w of 1 makes the matrix's fourth row, its translation, count in full.
                     return mul(float4(position.x, position.y, 0, 1), projection);
                 });

const Shader kPixelShader =
    PixelShader("imgui.pixel", [](In<float4, "COLOR0"> color, In<float2, "TEXCOORD0"> uv, Texture2D<float4, 0> texture,
                                  SamplerState<0> sampler) { return color * texture.Sample(sampler, uv); });

} // namespace

// Has to run before a renderer compiles its shaders. Each twin stands for both renderers' source.
void RegisterImGuiShaders() {
    kVertexShader.CompiledFrom(k_dx11_vertexShader, "main");
    kVertexShader.CompiledFrom(k_dx12_vertexShader, "main");
    kPixelShader.CompiledFrom(k_dx11_pixelShader, "main");
    kPixelShader.CompiledFrom(k_dx12_pixelShader, "main");
}
