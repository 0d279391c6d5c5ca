/*
 * Checks which parts of a graphics pipeline description a pipeline library compares when it loads
 * by name. One pipeline is stored, and the same name is then loaded with descriptions that differ
 * from the stored one in a single place, each expected to be refused with E_INVALIDARG. A load
 * with an equal description comes first and has to succeed, since the refusals would prove nothing
 * otherwise. The changes come from tables that pair a label with a function editing a copy, so the
 * stored description stays intact throughout.
 */
#include "d3d12/d3d12_fixture.h"

#include "support/shaders.h"

#include <functional>
#include <string>

namespace {

using Desc = D3D12_GRAPHICS_PIPELINE_STATE_DESC;
using Element = D3D12_INPUT_ELEMENT_DESC;

D3D12_TEST_SUITE(PipelineIdentity);

// A pipeline stored in a library is found again only by a description that makes the same pipeline: each field
// outside the blend state (which has a test of its own) is part of its identity, every field of the rasterizer and
// depth-stencil states and of every input element too. Semantic names count by their text, not by where it lies.
TEST_P(PipelineIdentity, EachFieldOfTheDescriptionIsPartOfAPipelinesIdentity) {
    const auto root = CreateRootSignature();
    // Differs from root in content and not just in address, since it is given root constants that
    // the other is not.
    const auto otherRoot = CreateRootSignature({RootConstants(0, 1)});
    // The two elements differ in slot, offset, class and step rate, so a changed value has to
    // differ from both: slot 3 is neither 0 nor 1, and step rate 1 is neither 0 nor 2. The array
    // must outlive stored, whose input layout points into it.
    const std::array<Element, 2> elements{
        Element{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        Element{"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 16, D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA, 2}};
    Desc stored = GraphicsPipelineDesc(root.Get(), shaders::kPositionColorVS, shaders::kVertexColorPS);
    stored.InputLayout = {elements.data(), UINT(elements.size())};
    // With two targets in use, RTVFormats[0] and RTVFormats[1] lie within the count and
    // RTVFormats[7] lies past it.
    stored.NumRenderTargets = 2;
    stored.RTVFormats[1] = DXGI_FORMAT_R8G8B8A8_UNORM;
    stored.DSVFormat = DXGI_FORMAT_D32_FLOAT;
    stored.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF;
    constexpr D3D12_DEPTH_STENCILOP_DESC kKeep{D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP, D3D12_STENCIL_OP_KEEP,
                                               D3D12_COMPARISON_FUNC_ALWAYS};
    // Depth and stencil are both on, so that the changes to their functions, masks and operations
    // touch state that is in effect.
    stored.DepthStencilState = {TRUE, D3D12_DEPTH_WRITE_MASK_ALL, D3D12_COMPARISON_FUNC_LESS, TRUE, 0xFF, 0xFF, kKeep,
                                kKeep};

    const auto library = Create<ID3D12PipelineLibrary1>(&ID3D12Device1::CreatePipelineLibrary, nullptr, SIZE_T{0});
    // The test keeps no reference to this pipeline, so the loads below depend on what the library
    // holds.
    ASSERT_OK(library->StorePipeline(u"stored", CreateGraphicsPipeline(stored).Get()));
    // Each load asks for the one stored name, so a refusal comes from the description and not from
    // a missing entry. Only the result leaves the lambda.
    const auto loads = [&](const Desc& desc) {
        AppRef<ID3D12PipelineState> loaded;
        return library->LoadGraphicsPipeline(u"stored", &desc, IID_PPV_ARGS(loaded.Put()));
    };

    // The same elements, named by copies of their names.
    const std::string position = "POSITION", color = "COLOR";
    // Only the name pointers change. The strings hold the same text at other addresses and live
    // until the end of the test, so c_str() stays valid during the load.
    std::array<Element, 2> copies = elements;
    copies[0].SemanticName = position.c_str();
    copies[1].SemanticName = color.c_str();
    Desc same = stored;
    same.InputLayout = {copies.data(), UINT(copies.size())};
    EXPECT_OK(loads(same));

    using ElementChange = void (*)(Element&);
    // Lambdas without captures convert to plain function pointers. Each must set a value that the
    // element does not have yet, or the load would succeed and the test fail.
    const std::pair<const char*, ElementChange> kElementChanges[] = {
        {"SemanticName", [](Element& e) { e.SemanticName = "TEXCOORD"; }},
        {"SemanticIndex", [](Element& e) { e.SemanticIndex = 1; }},
        {"Format", [](Element& e) { e.Format = DXGI_FORMAT_R16G16B16A16_FLOAT; }},
        {"InputSlot", [](Element& e) { e.InputSlot = 3; }},
        {"AlignedByteOffset", [](Element& e) { e.AlignedByteOffset = D3D12_APPEND_ALIGNED_ELEMENT; }},
        {"InputSlotClass",
         [](Element& e) {
             // Flipped rather than set, because element 0 is per vertex and element 1 per
             // instance: a fixed value would leave one of them as it was.
             e.InputSlotClass = e.InputSlotClass == D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA
                                    ? D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA
                                    : D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA;
         }},
        {"InstanceDataStepRate", [](Element& e) { e.InstanceDataStepRate = 1; }},
    };
    for (size_t element = 0; element < elements.size(); ++element) {
        for (const auto& [name, change] : kElementChanges) {
            // A fresh copy keeps the changes from adding up and leaves alone the array that stored
            // points to. The description points into the copy, so the load has to happen in the
            // same pass.
            std::array<Element, 2> changed = elements;
            change(changed[element]);
            Desc desc = stored;
            desc.InputLayout = {changed.data(), UINT(changed.size())};
            // Offsets count as written, not as resolved: D3D12_APPEND_ALIGNED_ELEMENT would put
            // element 0 at offset 0, where it already lies, and is refused all the same.
            EXPECT_EQ(loads(desc), E_INVALIDARG) << name << " of element " << element;
        }
    }

    // The first change captures otherRoot, which a function pointer cannot carry, hence
    // std::function. Changes of a count leave the data behind it: NumElements 1 keeps the pointer
    // to both elements, and NumRenderTargets 1 keeps RTVFormats[1].
    const std::pair<const char*, std::function<void(Desc&)>> changes[] = {
        {"the root signature", [&](Desc& d) { d.pRootSignature = otherRoot.Get(); }},
        {"VS", [](Desc& d) { d.VS = shaders::kPositionVS; }},
        {"PS", [](Desc& d) { d.PS = shaders::kRedPS; }},
        {"GS", [](Desc& d) { d.GS = shaders::kInvertGS; }},
        {"NumElements", [](Desc& d) { d.InputLayout.NumElements = 1; }},
        {"IBStripCutValue", [](Desc& d) { d.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFFFFFF; }},
        {"PrimitiveTopologyType", [](Desc& d) { d.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE; }},
        {"NumRenderTargets", [](Desc& d) { d.NumRenderTargets = 1; }},
        {"RTVFormats[0]", [](Desc& d) { d.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB; }},
        {"RTVFormats[1]", [](Desc& d) { d.RTVFormats[1] = DXGI_FORMAT_R16G16B16A16_FLOAT; }},
        {"RTVFormats[7], past the count", [](Desc& d) { d.RTVFormats[7] = DXGI_FORMAT_R8G8B8A8_UNORM; }},
        {"DSVFormat", [](Desc& d) { d.DSVFormat = DXGI_FORMAT_D16_UNORM; }},
        {"SampleDesc.Count", [](Desc& d) { d.SampleDesc.Count = 4; }},
        {"SampleDesc.Quality", [](Desc& d) { d.SampleDesc.Quality = 1; }},
        {"FillMode", [](Desc& d) { d.RasterizerState.FillMode = D3D12_FILL_MODE_WIREFRAME; }},
        {"CullMode", [](Desc& d) { d.RasterizerState.CullMode = D3D12_CULL_MODE_FRONT; }},
        {"FrontCounterClockwise", [](Desc& d) { d.RasterizerState.FrontCounterClockwise = TRUE; }},
        {"DepthBias", [](Desc& d) { d.RasterizerState.DepthBias = 100; }},
        {"DepthBiasClamp", [](Desc& d) { d.RasterizerState.DepthBiasClamp = 0.5f; }},
        {"SlopeScaledDepthBias", [](Desc& d) { d.RasterizerState.SlopeScaledDepthBias = 2; }},
        {"DepthClipEnable", [](Desc& d) { d.RasterizerState.DepthClipEnable = FALSE; }},
        {"MultisampleEnable", [](Desc& d) { d.RasterizerState.MultisampleEnable = TRUE; }},
        {"AntialiasedLineEnable", [](Desc& d) { d.RasterizerState.AntialiasedLineEnable = TRUE; }},
        {"ForcedSampleCount", [](Desc& d) { d.RasterizerState.ForcedSampleCount = 4; }},
        {"ConservativeRaster",
         [](Desc& d) { d.RasterizerState.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_ON; }},
        {"DepthEnable", [](Desc& d) { d.DepthStencilState.DepthEnable = FALSE; }},
        {"DepthWriteMask", [](Desc& d) { d.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ZERO; }},
        {"DepthFunc", [](Desc& d) { d.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_GREATER; }},
        {"StencilEnable", [](Desc& d) { d.DepthStencilState.StencilEnable = FALSE; }},
        {"StencilReadMask", [](Desc& d) { d.DepthStencilState.StencilReadMask = 0x0F; }},
        {"StencilWriteMask", [](Desc& d) { d.DepthStencilState.StencilWriteMask = 0xF0; }},
        {"FrontFace.StencilFailOp",
         [](Desc& d) { d.DepthStencilState.FrontFace.StencilFailOp = D3D12_STENCIL_OP_ZERO; }},
        {"FrontFace.StencilDepthFailOp",
         [](Desc& d) { d.DepthStencilState.FrontFace.StencilDepthFailOp = D3D12_STENCIL_OP_INCR; }},
        {"FrontFace.StencilPassOp",
         [](Desc& d) { d.DepthStencilState.FrontFace.StencilPassOp = D3D12_STENCIL_OP_DECR; }},
        {"FrontFace.StencilFunc",
         [](Desc& d) { d.DepthStencilState.FrontFace.StencilFunc = D3D12_COMPARISON_FUNC_EQUAL; }},
        {"BackFace.StencilFailOp", [](Desc& d) { d.DepthStencilState.BackFace.StencilFailOp = D3D12_STENCIL_OP_ZERO; }},
        {"BackFace.StencilDepthFailOp",
         [](Desc& d) { d.DepthStencilState.BackFace.StencilDepthFailOp = D3D12_STENCIL_OP_INCR; }},
        {"BackFace.StencilPassOp", [](Desc& d) { d.DepthStencilState.BackFace.StencilPassOp = D3D12_STENCIL_OP_DECR; }},
        {"BackFace.StencilFunc",
         [](Desc& d) { d.DepthStencilState.BackFace.StencilFunc = D3D12_COMPARISON_FUNC_EQUAL; }},
    };
    for (const auto& [name, change] : changes) {
        // The changed descriptions are only looked up and never built, so they need not be
        // combinations that a pipeline could be created from.
        Desc desc = stored;
        change(desc);
        EXPECT_EQ(loads(desc), E_INVALIDARG) << name;
    }
}

} // namespace
