/*
 * Drives root signatures through serializing, parsing and layout, and checks the results by value.
 * kEverything is the shared sample: it is serialized to a container, parsed back, cut short,
 * overwritten word by word and laid out, so its contents fix many expected numbers. A hand-written
 * container covers version 1.0 without relying on the serializer. The parser gets both whole
 * containers and the bare part extracted from them.
 */
#include "root_signatures.h"

#include <gmock/gmock.h>

#include <cstring>

namespace {

using testing::ElementsAre;
using testing::FieldsAre;
using testing::HasSubstr;

// The unbounded range (~0u) comes last and has an explicit offset, 9. Table keeps a pointer to
// this array, so the array must outlive kEverything.
const D3D12_DESCRIPTOR_RANGE1 kRanges[] = {
    {kSRV, 4, 2, 1, D3D12_DESCRIPTOR_RANGE_FLAG_DATA_STATIC, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND},
    Range(kUAV, 0, ~0u, 0, 9)};

const RootSignatureDescription kEverything{
    {Constants(3, 3, D3D12_SHADER_VISIBILITY_PIXEL), Table(kRanges), RootView(D3D12_ROOT_PARAMETER_TYPE_CBV, 7, 5),
     Constants(4, 1)},
    {{.Filter = D3D12_FILTER_ANISOTROPIC, .MipLODBias = 0.5f, .MaxLOD = 9, .ShaderRegister = 6}},
    D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT};

// Compares raw memory, so T must have no padding; the sampler description passed here consists of
// 4-byte fields.
template <class T>
bool SameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(RootSignature, ParsesToTheDescriptionThatWasSerialized) {
    const std::vector blob = kEverything.Serialize();
    EXPECT_TRUE(DXILContainer(blob.data(), blob.size()).IsValid());
    const auto parsed = IRVersionedRootSignatureDescriptorCreateFromBlob(blob.data(), blob.size());
    ASSERT_TRUE(parsed);

    const D3D12_ROOT_SIGNATURE_DESC1& desc = parsed->Desc_1_1;
    ASSERT_EQ(desc.NumParameters, 4u);
    EXPECT_EQ(desc.Flags, kEverything.flags);
    EXPECT_EQ(desc.pParameters[0].ShaderVisibility, D3D12_SHADER_VISIBILITY_PIXEL);
    EXPECT_THAT(desc.pParameters[0].Constants, FieldsAre(3, 0, 3));
    ASSERT_EQ(desc.pParameters[1].DescriptorTable.NumDescriptorRanges, 2u);
    EXPECT_EQ(std::memcmp(desc.pParameters[1].DescriptorTable.pDescriptorRanges, kRanges, sizeof kRanges), 0);
    EXPECT_THAT(desc.pParameters[2].Descriptor, FieldsAre(7, 5, 0));
    ASSERT_EQ(desc.NumStaticSamplers, 1u);
    EXPECT_TRUE(SameBytes(desc.pStaticSamplers[0], kEverything.samplers[0]));
    // Byte equality shows that parsing lost nothing the serializer writes, including fields not
    // checked above.
    EXPECT_EQ(DXIL2ZIR::serializeRootSignature(parsed.get()), blob);
}

// clang-format off
constexpr uint32_t kHandWritten[] = {
    DXILFourCC("DXBC"), 1, 2, 3, 4, 1, 128, 1, 36, DXILFourCC("RTS0"), 84,
    1, 2, 24, 0, 84, 0x20, // version 1.0, two parameters, no samplers, the pixel stage denied
    0, 1, 48,              // a table for the vertex stage
    4, 0, 76,              // a root UAV
    1, 56,
    3, 8, 2, 1, 5,         // eight samplers from s2 in space 1, at offset 5
    6, 7,
};
// clang-format on

TEST(RootSignature, ReadsAndWritesThePublicFormatOfVersion1_0) {
    // Offsets inside the part count from its own start: a 24-byte header plus two 12-byte
    // parameters puts the table's words at 48, its range at 56 and the UAV's register and space at
    // 76, which ends the part at 84.
    const std::span part = DXIL2ZIR::extractRootSignatureFromDXILContainer(kHandWritten, sizeof kHandWritten);
    const std::optional both = DXIL2ZIR::deserializeRootSignature(part);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->serializedVersion, D3D_ROOT_SIGNATURE_VERSION_1_0);

    const D3D12_ROOT_PARAMETER* old = both->version1_0->Desc_1_0.pParameters;
    EXPECT_THAT(old[0].DescriptorTable.pDescriptorRanges[0],
                FieldsAre(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 8, 2, 1, 5));
    EXPECT_EQ(old[1].ParameterType, D3D12_ROOT_PARAMETER_TYPE_UAV);

    const D3D12_ROOT_PARAMETER1* upgraded = both->version1_1->Desc_1_1.pParameters;
    // Version 1.0 has no flags, so the upgrade must spell out its volatile behaviour. Samplers
    // have no data behind them, hence just the descriptor flag.
    EXPECT_EQ(upgraded[0].DescriptorTable.pDescriptorRanges[0].Flags, D3D12_DESCRIPTOR_RANGE_FLAG_DESCRIPTORS_VOLATILE);
    EXPECT_THAT(upgraded[1].Descriptor, FieldsAre(6, 7, D3D12_ROOT_DESCRIPTOR_FLAG_DATA_VOLATILE));

    const std::vector again = DXIL2ZIR::serializeRootSignature(both->version1_0.get());
    // Comparing the parts leaves out the container header, whose words 1, 2, 3, 4 are made up.
    EXPECT_TRUE(std::ranges::equal(DXIL2ZIR::extractRootSignatureFromDXILContainer(again.data(), again.size()), part));
    EXPECT_EQ(IRVersionedRootSignatureDescriptorCreateFromBlob(part.data(), part.size())->Version,
              D3D_ROOT_SIGNATURE_VERSION_1_1);
}

TEST(RootSignature, RefusesEveryTruncation) {
    const std::vector container = kEverything.Serialize();
    for (const std::span whole :
         {std::span(container), DXIL2ZIR::extractRootSignatureFromDXILContainer(container.data(), container.size())}) {
        for (size_t size = 0; size < whole.size(); ++size) {
            // An exact-size copy ends the allocation at the cut, so a read past it leaves the
            // vector instead of finding the rest of the original.
            const std::vector cut(whole.begin(), whole.begin() + size);
            EXPECT_FALSE(IRVersionedRootSignatureDescriptorCreateFromBlob(cut.data(), cut.size())) << size;
        }
    }
}

TEST(RootSignature, SurvivesAnyWordBeingHostile) {
    const std::vector original = kEverything.Serialize();
    size_t refused = 0;
    for (size_t offset = 0; offset < original.size(); offset += 4) {
        // Multiplied by 24, the size of a D3D12_DESCRIPTOR_RANGE1, 0x0AAAAAAB wraps to 8 in 32
        // bits; size - 4 is the offset of the last word.
        for (const uint32_t word : {0xFFFFFFFFu, 0x80000000u, 0x0AAAAAABu, uint32_t(original.size() - 4), 0u}) {
            std::vector blob = original;
            std::memcpy(&blob[offset], &word, sizeof word);
            const auto desc = IRVersionedRootSignatureDescriptorCreateFromBlob(blob.data(), blob.size());
            std::unique_ptr<IRError> error;
            // A blob the parser refuses arrives here as a null descriptor, which the call must
            // survive.
            const ABLayout layout = DXIL2ZIR::createABLayoutFromRootSignatureDesc(desc.get(), &error);
            refused += error != nullptr;
            // Four parameters plus one entry for the static samplers is the most the sample can
            // yield, whichever word was replaced.
            EXPECT_LE(layout.entries.size(), 5u);
        }
    }
    EXPECT_GT(refused, 0u);
}

TEST(RootSignature, LaysOutParametersAlignedWithStaticSamplersLast) {
    using enum ABLayoutEntryKind;
    // Fields are offset, size and kind. Three constants end at 12, so the 8-byte table moves up to
    // 16; the single constant ends at 36, so the samplers start at 40.
    EXPECT_THAT(kEverything.Layout().entries,
                ElementsAre(FieldsAre(0, 12, Constants), FieldsAre(16, 8, DescriptorTable), FieldsAre(24, 8, RootView),
                            FieldsAre(32, 4, Constants), FieldsAre(40, 8, StaticSamplers)));
}

TEST(RootSignature, RefusesToLayOutWhatMakesNoSense) {
    // The first table covers registers 0 to 3 and so collides with a constant at 3, in either
    // order; the later parameter is blamed. In the second, the UAV range is appended to one
    // without an end, so it has no offset.
    const D3D12_DESCRIPTOR_RANGE1 buffers[] = {Range(kCBV, 0, 4)},
                                  afterUnbounded[] = {Range(kSRV, 0, ~0u), Range(kUAV, 0, 1)};
    // Visibility 8 is one past the last enumerator, and 0x40000000 constants of 4 bytes come to
    // 2^32, which wraps to 0 in 32 bits.
    const std::pair<RootSignatureDescription, const char*> cases[] = {
        {{{Table(buffers), Constants(3, 1, D3D12_SHADER_VISIBILITY_PIXEL)}}, "parameter 1 binds a register"},
        {{{Constants(3, 1), Table(buffers)}}, "parameter 1 binds a register"},
        {{{Table(afterUnbounded)}}, "unbounded"},
        {{{Constants(0, 1, D3D12_SHADER_VISIBILITY(8))}}, "unknown visibility"},
        {{{Constants(0, 0x40000000)}}, "does not fit"},
    };
    for (const auto& [description, message] : cases) {
        std::unique_ptr<IRError> error;
        description.Layout(&error);
        ASSERT_TRUE(error) << message;
        EXPECT_THAT(error->message, HasSubstr(message));
    }

    // Sharing register 0 is fine here because no stage sees both parameters.
    const RootSignatureDescription perStage{
        {Constants(0, 1, D3D12_SHADER_VISIBILITY_VERTEX), Constants(0, 1, D3D12_SHADER_VISIBILITY_PIXEL)}};
    EXPECT_EQ(perStage.Layout().entries.size(), 2u);
}

} // namespace
