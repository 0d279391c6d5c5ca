/*
 * Makes what a test needs to paint numbers into rows of pixels and records the state for it.
 * BeginPainting creates a row, binds it and hands over to PreparePainting; from then on Paint
 * needs only a number and a range of pixels. The root signature, the pipeline and the vertex
 * buffer are made on first use and kept as members, so later calls share them. Draws and
 * dispatches use the same root signature, whose parameter order Paint and PrepareCompute rely on.
 */
#include "d3d12_lists/list_fixture.h"

#include "reference/os/control.h"

Target ListTest::CreateTarget(DXGI_FORMAT format, UINT width, UINT height, UINT samples) {
    Target target{
        CreateResource(Texture2DDesc(format, width, height, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, 1, 1, samples)),
        CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1)};
    // A null description takes format and dimension from the texture, so this also serves
    // multisampled targets.
    Device()->CreateRenderTargetView(target.Get(), nullptr, target.View());
    return target;
}

Target ListTest::CreateDepthTarget(DXGI_FORMAT format, UINT width, UINT height, UINT samples) {
    Target target{
        CreateResource(Texture2DDesc(format, width, height, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL, 1, 1, samples)),
        CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1)};
    Device()->CreateDepthStencilView(target.Get(), nullptr, target.View());
    return target;
}

AppRef<ID3D12QueryHeap> ListTest::CreateQueryHeap(UINT count) {
    const D3D12_QUERY_HEAP_DESC desc{D3D12_QUERY_HEAP_TYPE_OCCLUSION, count};
    return Create<ID3D12QueryHeap>(&ID3D12Device::CreateQueryHeap, &desc);
}

AppRef<ID3D12CommandSignature> ListTest::CreateSignature(const std::vector<D3D12_INDIRECT_ARGUMENT_DESC>& arguments,
                                                         UINT stride, ID3D12RootSignature* rootSignature) {
    // The description points into `arguments`, which has to live only until the call below
    // returns. The root signature is needed only when an argument changes root parameters.
    const D3D12_COMMAND_SIGNATURE_DESC desc{stride, UINT(arguments.size()), arguments.data()};
    return Create<ID3D12CommandSignature>(&ID3D12Device::CreateCommandSignature, &desc, rootSignature);
}

void ListTest::BindTarget(ID3D12GraphicsCommandList* list, const Target& target, const Target* depth) {
    const D3D12_RESOURCE_DESC desc = DescOf(target.Get());
    const D3D12_VIEWPORT viewport{0, 0, float(desc.Width), float(desc.Height), 0, 1};
    // Direct3D 12 always applies the scissor rectangle, so a list that sets none draws nothing.
    const D3D12_RECT scissor{0, 0, LONG(desc.Width), LONG(desc.Height)};
    list->OMSetRenderTargets(1, &target.views.cpuStart, FALSE, depth ? &depth->views.cpuStart : nullptr);
    list->RSSetViewports(1, &viewport);
    list->RSSetScissorRects(1, &scissor);
}

ID3D12RootSignature* ListTest::NumberSignature() {
    if (!m_numberSignature) {
        // Parameter 0 is the constant and parameter 1 the view; the indices passed in Paint and
        // PrepareCompute must follow this order. The flag is required by the input layout in
        // PaintDesc.
        m_numberSignature = CreateRootSignature({RootConstants(0, 1), RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0)}, {},
                                                D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
    }
    return m_numberSignature.Get();
}

D3D12_GRAPHICS_PIPELINE_STATE_DESC ListTest::PaintDesc() {
    // Static because the returned description still points at it.
    static constexpr D3D12_INPUT_ELEMENT_DESC kPixel{"PIXEL", 0, DXGI_FORMAT_R32_UINT};
    auto desc = GraphicsPipelineDesc(NumberSignature(), kPixelVS, kNumberPS, DXGI_FORMAT_R32_UINT);
    desc.InputLayout = {&kPixel, 1};
    desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT;
    return desc;
}

ID3D12PipelineState* ListTest::PaintPipeline() {
    if (!m_paintPipeline)
        m_paintPipeline = CreateGraphicsPipeline(PaintDesc());
    return m_paintPipeline.Get();
}

D3D12_VERTEX_BUFFER_VIEW ListTest::Pixels(UINT first) {
    if (!m_pixels)
        m_pixels = CreateUploadBuffer(Sequence(kRowWidth));
    // `first` must not exceed kRowWidth, or the size wraps around. Pixels(8) starts 32 bytes in
    // and spans 24 * 4 = 96 bytes, so its vertex 0 is pixel 8.
    return {m_pixels->GetGPUVirtualAddress() + first * sizeof(UINT), UINT((kRowWidth - first) * sizeof(UINT)),
            sizeof(UINT)};
}

void ListTest::PreparePainting(ID3D12GraphicsCommandList* list) {
    const D3D12_VERTEX_BUFFER_VIEW pixels = Pixels();
    // Has to precede Paint, since a change of root signature discards the root arguments.
    list->SetGraphicsRootSignature(NumberSignature());
    list->SetPipelineState(PaintPipeline());
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_POINTLIST);
    list->IASetVertexBuffers(0, 1, &pixels);
}

Target ListTest::BeginPainting() {
    Target row = CreateTarget();
    BindTarget(List(), row);
    PreparePainting(List());
    return row;
}

void ListTest::Paint(ID3D12GraphicsCommandList* list, UINT number, UINT firstPixel, UINT pixelCount) {
    list->SetGraphicsRoot32BitConstant(0, number, 0);
    // The start vertex selects the pixel: number 9, first pixel 4 and count 3 write 9 into pixels
    // 4 to 6.
    list->DrawInstanced(pixelCount, 1, firstPixel, 0);
}

// The list holds the pipeline.
void ListTest::PrepareCompute(ID3D12GraphicsCommandList* list, D3D12_SHADER_BYTECODE shader, ID3D12Resource* output) {
    list->SetComputeRootSignature(NumberSignature());
    list->SetPipelineState(CreateComputePipeline(NumberSignature(), shader).Get());
    list->SetComputeRootUnorderedAccessView(1, output->GetGPUVirtualAddress());
}

void ListTest::BufferBarrier(ID3D12Resource* buffer, D3D12_BARRIER_SYNC before, D3D12_BARRIER_ACCESS accessBefore,
                             D3D12_BARRIER_SYNC after, D3D12_BARRIER_ACCESS accessAfter) {
    // Both syncs come before both accesses here, unlike in the parameters. Offset 0 with
    // UINT64_MAX covers the whole buffer.
    const D3D12_BUFFER_BARRIER barrier{before, after, accessBefore, accessAfter, buffer, 0, UINT64_MAX};
    const D3D12_BARRIER_GROUP group{.Type = D3D12_BARRIER_TYPE_BUFFER, .NumBarriers = 1, .pBufferBarriers = &barrier};
    List()->Barrier(1, &group);
}

void ListTest::RunAsProgramWithImmediateWrites() {
    reference::SetExecutablePath("/games/Warhammer 40000 Space Marine 2 - Retail.exe");
}
