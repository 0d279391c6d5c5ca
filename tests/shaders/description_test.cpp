// Both front ends lower their fixed-function and stream-output descriptions through the same templates; a field that
// one Direct3D names or numbers differently would show here as records that differ.

#include "shaders/pipeline_desc.h"

#include <d3d11_4.h>
#include <d3d12.h>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The records are hashed as they lie in memory, so equal means equal bytes.
template <class Record>
bool SameBytes(const Record& a, const Record& b) {
    // memcmp takes in padding as well, so a lowering that leaves padding unset fails here even
    // when every field agrees. Floats are compared by their bits, so 0.0 and -0.0 would differ.
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

// Fills a D3D11 and a D3D12 structure from one row, compares the two records byte for byte, then
// checks single fields against the row. The second step is needed because two records that are
// wrong in the same way would still be equal.
TEST(DescriptionLowering, RasterizerDescriptionsOfEitherDirect3DGiveOneRecord) {
    // The last row gives 2 and 3 as BOOLs. Any nonzero BOOL is true, so the lowering has to bring
    // such values to one form before a record can be matched against a plain true.
    const struct {
        D3D12_FILL_MODE fill;
        D3D12_CULL_MODE cull;
        BOOL frontCounterClockwise, depthClip;
        INT bias;
        float clamp, slope;
        UINT forcedSamples;
        BOOL conservative;
    } cases[] = {
        {D3D12_FILL_MODE_SOLID, D3D12_CULL_MODE_BACK, FALSE, TRUE, 0, 0, 0, 0, FALSE},
        {D3D12_FILL_MODE_WIREFRAME, D3D12_CULL_MODE_FRONT, TRUE, FALSE, -7, 0.5f, 2.25f, 4, TRUE},
        {D3D12_FILL_MODE_SOLID, D3D12_CULL_MODE_NONE, 2, 3, 1 << 20, -1, -3, 16, FALSE},
    };
    for (const auto& c : cases) {
        // Both structures are filled by the same names.
        const auto fill = [&c](auto desc) {
            // The two APIs have enum types of their own, so decltype picks the one that desc has
            // and the cast carries the number over unchanged.
            desc.FillMode = decltype(desc.FillMode)(c.fill);
            desc.CullMode = decltype(desc.CullMode)(c.cull);
            desc.FrontCounterClockwise = c.frontCounterClockwise;
            desc.DepthBias = c.bias;
            desc.DepthBiasClamp = c.clamp;
            desc.SlopeScaledDepthBias = c.slope;
            desc.DepthClipEnable = c.depthClip;
            desc.MultisampleEnable = desc.AntialiasedLineEnable = TRUE;
            desc.ForcedSampleCount = c.forcedSamples;
            desc.ConservativeRaster = decltype(desc.ConservativeRaster)(c.conservative);
            return desc;
        };
        // fill takes its argument by value, so each call works on a fresh zeroed structure.
        // ScissorEnable exists only in the D3D11 one and stays FALSE.
        const D3D11_RASTERIZER_DESC2 d3d11 = fill(D3D11_RASTERIZER_DESC2{});
        const D3D12_RASTERIZER_DESC d3d12 = fill(D3D12_RASTERIZER_DESC{});
        const VLMRasterizerDesc record = ToVLMRasterizerDesc(d3d12);
        EXPECT_TRUE(SameBytes(ToVLMRasterizerDesc(d3d11), record));
        EXPECT_EQ(record.fillMode, VLMFillMode(c.fill));
        EXPECT_EQ(record.cullMode, VLMCullMode(c.cull));
        // For the last row this compares with 2 != 0, which is true, and not with 2 itself.
        EXPECT_EQ(record.frontCounterClockwise, c.frontCounterClockwise != 0);
        EXPECT_EQ(std::tuple(record.depthBias, record.depthBiasClamp, record.slopeScaledDepthBias),
                  std::tuple(c.bias, c.clamp, c.slope));
        EXPECT_EQ(std::tuple(record.forcedSampleCount, record.conservativeRaster),
                  std::tuple(c.forcedSamples, uint8_t(c.conservative)));
    }
}

TEST(DescriptionLowering, DepthStencilDescriptionsOfEitherDirect3DGiveOneRecord) {
    // The six stencil operations of the two faces are all different, and so are the two functions,
    // so a swap of members or of faces shows in the checks below.
    constexpr D3D12_DEPTH_STENCILOP_DESC kFront{D3D12_STENCIL_OP_ZERO, D3D12_STENCIL_OP_INCR_SAT,
                                                D3D12_STENCIL_OP_INVERT, D3D12_COMPARISON_FUNC_NOT_EQUAL};
    constexpr D3D12_DEPTH_STENCILOP_DESC kBack{D3D12_STENCIL_OP_REPLACE, D3D12_STENCIL_OP_DECR, D3D12_STENCIL_OP_KEEP,
                                               D3D12_COMPARISON_FUNC_GREATER_EQUAL};
    // Casting keeps the numbers, so this relies on both APIs numbering stencil operations and
    // comparison functions alike.
    const auto face11 = [](const D3D12_DEPTH_STENCILOP_DESC& face) {
        return D3D11_DEPTH_STENCILOP_DESC{
            D3D11_STENCIL_OP(face.StencilFailOp), D3D11_STENCIL_OP(face.StencilDepthFailOp),
            D3D11_STENCIL_OP(face.StencilPassOp), D3D11_COMPARISON_FUNC(face.StencilFunc)};
    };
    const D3D11_DEPTH_STENCIL_DESC d3d11{
        TRUE,         D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_LESS_EQUAL, TRUE, 0x3C, 0xA5, face11(kFront),
        face11(kBack)};
    const D3D12_DEPTH_STENCIL_DESC d3d12{
        TRUE, D3D12_DEPTH_WRITE_MASK_ZERO, D3D12_COMPARISON_FUNC_LESS_EQUAL, TRUE, 0x3C, 0xA5, kFront, kBack};

    const VLMDepthStencilDesc record = ToVLMDepthStencilDesc(d3d12);
    EXPECT_TRUE(SameBytes(ToVLMDepthStencilDesc(d3d11), record));
    EXPECT_EQ(std::tuple(record.depthWriteMask, record.depthFunc, record.stencilReadMask, record.stencilWriteMask),
              std::tuple(VLMDepthWriteMask::Zero, VLMComparisonFunc::LessEqual, 0x3C, 0xA5));
    EXPECT_EQ(std::tuple(record.frontFace.failOp, record.frontFace.depthFailOp, record.frontFace.passOp,
                         record.frontFace.func),
              std::tuple(VLMStencilOp::Zero, VLMStencilOp::IncrSat, VLMStencilOp::Invert, VLMComparisonFunc::NotEqual));
    EXPECT_EQ(
        std::tuple(record.backFace.failOp, record.backFace.depthFailOp, record.backFace.passOp, record.backFace.func),
        std::tuple(VLMStencilOp::Replace, VLMStencilOp::Decr, VLMStencilOp::Keep, VLMComparisonFunc::GreaterEqual));

    // Only the newer form speaks of depth bounds; the others leave the test as it was.
    EXPECT_FALSE(record.depthBoundsTestEnable);
    // The second argument supplies the depth bounds flag for a description that has no such
    // member.
    EXPECT_TRUE(ToVLMDepthStencilDesc(d3d11, true).depthBoundsTestEnable);
    D3D12_DEPTH_STENCIL_DESC1 withBounds{
        TRUE, D3D12_DEPTH_WRITE_MASK_ZERO, D3D12_COMPARISON_FUNC_LESS_EQUAL, TRUE, 0x3C, 0xA5, kFront, kBack, TRUE};
    EXPECT_TRUE(ToVLMDepthStencilDesc(withBounds).depthBoundsTestEnable);
    withBounds.DepthBoundsTestEnable = FALSE;
    // A description with the member decides for itself: its FALSE wins over the true passed as the
    // second argument.
    EXPECT_FALSE(ToVLMDepthStencilDesc(withBounds, true).depthBoundsTestEnable);
}

TEST(DescriptionLowering, InputElementsOfEitherDirect3DGiveOneRecord) {
    // Index 3, slot 5, offset 12 and step rate 2 are all different, so a member read from the
    // wrong place is caught.
    const D3D11_INPUT_ELEMENT_DESC d3d11{"TEXCOORD", 3, DXGI_FORMAT_R16G16_FLOAT, 5, 12, D3D11_INPUT_PER_INSTANCE_DATA,
                                         2};
    const D3D12_INPUT_ELEMENT_DESC d3d12{
        "TEXCOORD", 3, DXGI_FORMAT_R16G16_FLOAT, 5, 12, D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA, 2};
    const VLMInputElementDesc record = ToVLMInputElementDesc(d3d12);
    EXPECT_TRUE(SameBytes(ToVLMInputElementDesc(d3d11), record));
    EXPECT_EQ(std::tuple(record.semanticIndex, record.format, record.inputSlot, record.alignedByteOffset,
                         record.instanceDataStepRate, record.inputSlotClass),
              std::tuple(3u, uint32_t(DXGI_FORMAT_R16G16_FLOAT), 5u, 12u, 2u, VLMInputClass::PerInstance));
}

TEST(DescriptionLowering, StreamOutputOfEitherDirect3DGivesOneRecordOrNone) {
    // Direct3D marks a gap in the output by an entry without a semantic name, so the null has to
    // come through the lowering as a null.
    const D3D11_SO_DECLARATION_ENTRY entries11[] = {{0, "POSITION", 0, 0, 4, 1}, {1, nullptr, 0, 1, 2, 3}};
    const D3D12_SO_DECLARATION_ENTRY entries12[] = {{0, "POSITION", 0, 0, 4, 1}, {1, nullptr, 0, 1, 2, 3}};
    // One element more than a record takes, so the call that passes too many strides still points
    // at that many real ones.
    const UINT strides[VLMStreamOutDesc::kMaxBuffers + 1] = {16, 0, 8, 4, 4};

    // Lowers the same input through both overloads, demands that they agree on whether there is a
    // record and on its bytes, and returns the D3D12 one for closer checks.
    const auto lowered = [&](UINT entryCount, const UINT* stridesGiven, UINT strideCount, bool withEntries = true) {
        const auto d3d11 =
            ToVLMStreamOutDesc(withEntries ? entries11 : nullptr, entryCount, stridesGiven, strideCount, 1);
        const auto d3d12 =
            ToVLMStreamOutDesc(withEntries ? entries12 : nullptr, entryCount, stridesGiven, strideCount, 1);
        EXPECT_EQ(d3d11.has_value(), d3d12.has_value());
        if (d3d11 && d3d12) {
            EXPECT_TRUE(SameBytes(*d3d11, *d3d12));
        }
        return d3d12;
    };

    const std::optional record = lowered(2, strides, 4);
    ASSERT_TRUE(record);
    EXPECT_EQ(std::tuple(record->entryCount, record->strideCount, record->rasterizedStream), std::tuple(2u, 4u, 1u));
    EXPECT_EQ(std::string(record->semanticNames[0]), "POSITION");
    EXPECT_EQ(record->semanticNames[1], nullptr);
    EXPECT_EQ(std::tuple(record->entries[1].stream, record->entries[1].startComponent,
                         record->entries[1].componentCount, record->entries[1].outputSlot),
              std::tuple(1u, 1u, 2u, 3u));
    EXPECT_EQ(record->strides[2], 8u);

    // No entries and no strides is a valid description, so null pointers are accepted as long as
    // their counts are 0.
    EXPECT_TRUE(lowered(0, nullptr, 0, false));
    EXPECT_FALSE(lowered(1, strides, 1, false)) << "entries counted but missing";
    EXPECT_FALSE(lowered(2, nullptr, 1)) << "strides counted but missing";
    EXPECT_FALSE(lowered(2, strides, VLMStreamOutDesc::kMaxBuffers + 1)) << "more buffers than there are";
    // The entry arrays hold two elements, so the count has to be refused before any entry past
    // them is read.
    EXPECT_FALSE(lowered(VLMStreamOutDesc::kMaxEntries + 1, strides, 1)) << "more entries than a record holds";
}

} // namespace
