#pragma once

// Most scenarios paint numbers into a row of pixels: drawing vertex x writes the root constant into pixel x.

#include "d3d12/d3d12_fixture.h"
#include "support/shaders.h"

#include <numeric>

using Words = std::vector<uint32_t>;
using Bytes = std::vector<uint8_t>;

inline constexpr UINT kRowWidth = 32;

inline hlsl::float4 CentreOfPixel(hlsl::uint x) {
    return hlsl::float4((x + 0.5f) * 2 / kRowWidth - 1, 0, 0.5f, 1);
}

inline const auto kPixelVS =
    hlsl::VertexShader("lists.pixelVS", [](hlsl::In<hlsl::uint, "PIXEL"> x) { return CentreOfPixel(x); });
inline const auto kNumberPS =
    hlsl::PixelShader("lists.numberPS", [](hlsl::ConstantBuffer<hlsl::uint, 0> number) { return hlsl::uint(number); });

template <class Element = uint32_t>
std::vector<Element> Sequence(size_t count, Element first = 0) {
    std::vector<Element> elements(count);
    std::iota(elements.begin(), elements.end(), first);
    return elements;
}

// The pixels of a row that begins so, and is zero from there on.
inline Words Row(Words pixels) {
    pixels.resize(kRowWidth);
    return pixels;
}

inline D3D12_TEXTURE_COPY_LOCATION InTexture(ID3D12Resource* texture, UINT subresource = 0) {
    return {.pResource = texture, .SubresourceIndex = subresource};
}

inline D3D12_TEXTURE_COPY_LOCATION InBuffer(ID3D12Resource* buffer, UINT64 offset,
                                            D3D12_SUBRESOURCE_FOOTPRINT footprint) {
    return {
        .pResource = buffer, .Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, .PlacedFootprint = {offset, footprint}};
}

// A render target or a depth-stencil target, with a view.
struct Target {
    ID3D12Resource* Get() const { return texture.Get(); }
    D3D12_CPU_DESCRIPTOR_HANDLE View() const { return views.Cpu(); }

    AppRef<ID3D12Resource> texture;
    Descriptors views;
};

class ListTest : public D3D12Test {
protected:
    Target CreateTarget(DXGI_FORMAT = DXGI_FORMAT_R32_UINT, UINT width = kRowWidth, UINT height = 1, UINT samples = 1);
    Target CreateDepthTarget(DXGI_FORMAT, UINT width, UINT height, UINT samples = 1);
    AppRef<ID3D12QueryHeap> CreateQueryHeap(UINT count);
    AppRef<ID3D12CommandSignature> CreateSignature(const std::vector<D3D12_INDIRECT_ARGUMENT_DESC>&, UINT stride,
                                                   ID3D12RootSignature* = nullptr);

    // With the viewport and the scissor rectangle over all of it.
    static void BindTarget(ID3D12GraphicsCommandList*, const Target&, const Target* depth = nullptr);

    // One constant at b0, and a root view at u0.
    ID3D12RootSignature* NumberSignature();
    D3D12_GRAPHICS_PIPELINE_STATE_DESC PaintDesc();
    ID3D12PipelineState* PaintPipeline();
    D3D12_VERTEX_BUFFER_VIEW Pixels(UINT first = 0);

    // Everything but the target.
    void PreparePainting(ID3D12GraphicsCommandList*);
    // A new row, ready to be painted by List().
    Target BeginPainting();
    static void Paint(ID3D12GraphicsCommandList*, UINT number, UINT firstPixel, UINT pixelCount = 1);

    // Sets a shader that takes NumberSignature(), and its buffer.
    void PrepareCompute(ID3D12GraphicsCommandList*, D3D12_SHADER_BYTECODE, ID3D12Resource* output);

    void Copy(const D3D12_TEXTURE_COPY_LOCATION& to, UINT x, UINT y, const D3D12_TEXTURE_COPY_LOCATION& from,
              std::optional<D3D12_BOX> box = {}) {
        List()->CopyTextureRegion(&to, x, y, 0, &from, box ? &*box : nullptr);
    }
    void BufferBarrier(ID3D12Resource*, D3D12_BARRIER_SYNC before, D3D12_BARRIER_ACCESS, D3D12_BARRIER_SYNC after,
                       D3D12_BARRIER_ACCESS);

    // Called before anything is made.
    static void RunAsProgramWithImmediateWrites();

private:
    AppRef<ID3D12RootSignature> m_numberSignature;
    AppRef<ID3D12PipelineState> m_paintPipeline;
    AppRef<ID3D12Resource> m_pixels;
};

#define LIST_TEST_SUITE(Suite)                                                                                         \
    using Suite = ListTest;                                                                                            \
    INSTANTIATE_D3D12_TEST_SUITE(Suite)
