/*
 * Checks what happens to shader bytes before any GPU work: parsing containers, finding shaders,
 * converting them and reporting errors. The container tests feed in foreign, unsigned, cut and
 * altered bytes and expect a refusal or results that stay inside the input. The conversion tests
 * call Convert and look at the error text or at the reflection, such as the table slot that a
 * register gets. They share no fixture object and use ready-made shaders or build their own. The
 * last test sends reflections through their binary form.
 */
#include "converter_fixture.h"
#include "reference/converter/container_builder.h"
#include "root_signatures.h"
#include "support/shaders.h"

namespace {

using namespace shaders;
using testing::ElementsAre;
using testing::FieldsAre;
using testing::HasSubstr;

// clang-format off
constexpr uint32_t kForeignGeometryShader[] = {
    DXILFourCC("DXBC"), 0x04030201, 0, 0, 0x10000000, 1, 72, 2, 40, 52,
    DXILFourCC("STAT"), 4, 0xABCD,
    DXILFourCC("SHEX"), 12, 0x00020050, 3, 0x0100003E,
};
// clang-format on

ShaderBytecode ToDXIL(const void* data, uint32_t size) {
    ShaderBytecode dxil;
    DXCompiler::DXBCToDXIL({data, size}, dxil);
    return dxil;
}

// The 40 bytes of header and offsets are followed by STAT at 40, with 8 bytes of part header and 4
// of payload, and by SHEX at 52, which ends at the declared size of 72. The digest words are
// little-endian, so 0x04030201 reads back as 1, 2, 3, 4.
TEST(Container, ForeignBytecodeParsesButDoesNotConvert) {
    const DXILContainer container(kForeignGeometryShader, sizeof kForeignGeometryShader);
    ASSERT_TRUE(container.IsValid());
    EXPECT_EQ(container.BytecodeType(), ShaderBytecodeKind::DXBC);
    EXPECT_EQ(container.Digest(), (DXILDigest{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}));
    EXPECT_EQ(DXCompiler::GetDxilPartByType(container, DXILFourCC("STAT"))->payload.size(), 4u);
    EXPECT_EQ(DXCompiler::GetDxilPartByType(container, kDXILPartRuntimeData), nullptr);

    const ShaderBytecode dxil = ToDXIL(kForeignGeometryShader, sizeof kForeignGeometryShader);
    EXPECT_THAT(DXIL2ZIR(dxil, {}).getEntryPoints(), ElementsAre(FieldsAre("main", DXILShaderKind::Geometry)));
    // Parsing needs only a sound structure; conversion has to find a shader that the bytes name.
    EXPECT_THAT(Convert(dxil.Bytes()).error, HasSubstr("names no shader"));
}

TEST(Container, UnsignedContainersStillDiffer) {
    const auto digestUnsigned = [](const Shader& shader) {
        std::vector bytes(shader.data(), shader.data() + shader.size());
        // The digest field follows the 4-byte tag. With both fields zeroed, a difference can only
        // come from the rest of the bytes.
        std::fill_n(bytes.begin() + 4, sizeof(DXILDigest), std::byte());
        return DXILContainer(bytes.data(), bytes.size()).Digest();
    };
    EXPECT_NE(digestUnsigned(kFillCS), digestUnsigned(kCopyCS));
}

TEST(Container, TruncatedOrDamagedBytecodeIsRefusedSafely) {
    const std::span whole = kCopyCS.Bytes();
    // Each proper prefix, starting with no bytes at all, must be refused. The same index then
    // picks the one byte to overwrite in a full copy.
    for (size_t size = 0; size < whole.size(); ++size) {
        const std::vector cut(whole.begin(), whole.begin() + size);
        EXPECT_FALSE(DXILContainer(cut.data(), cut.size()).IsValid());
        EXPECT_THAT(Convert(cut).error, HasSubstr("no DXIL container"));

        std::vector damaged(whole.begin(), whole.end());
        damaged[size] = std::byte(0xFF);
        const Converted converted = Convert(damaged);
        // A changed byte may go unnoticed, but it must not turn the shader into another one.
        EXPECT_TRUE(!converted.error.empty() || converted.reflection.entryPointName == "stock.copyCS");
    }
}

// Counts, offsets and sizes that point past the end, or wrap, find every part within the bytes or none.
TEST(Container, SurvivesAnyWordBeingHostile) {
    // The embedded root signature gives the extraction and parsing below something to work on.
    const std::vector original = kTexturePS.WithRootSignature(RootSignatureDescription{{Constants(0, 4)}}.Serialize());
    size_t refused = 0;
    for (size_t offset = 0; offset + sizeof(uint32_t) <= original.size(); offset += sizeof(uint32_t)) {
        // The values cover wrapping as well as overruns: 0xFFFFFFF8 plus an 8-byte part header is
        // 0 in 32 bits.
        for (const uint32_t word : {0xFFFFFFFFu, 0x80000000u, 0xFFFFFFF8u, uint32_t(original.size() - 4),
                                    uint32_t(original.size()), 1u, 0u}) {
            std::vector blob = original;
            std::memcpy(&blob[offset], &word, sizeof word);
            const DXILContainer container(blob.data(), blob.size());
            refused += !container.IsValid();
            for (const DXILPart& part : container.Parts()) {
                EXPECT_GE(part.payload.data(), blob.data()) << offset;
                EXPECT_LE(part.payload.data() + part.payload.size(), blob.data() + blob.size()) << offset;
            }
            const std::span embedded = DXIL2ZIR::extractRootSignatureFromDXILContainer(blob.data(), blob.size());
            EXPECT_TRUE(embedded.empty() || (embedded.data() >= blob.data() &&
                                             embedded.data() + embedded.size() <= blob.data() + blob.size()));
            // The results of these calls are ignored; they only have to return normally for such
            // input.
            DXIL2ZIR::deserializeRootSignature(embedded);
            DXIL2ZIR(ShaderBytecode(blob.data(), uint32_t(blob.size())), {}).getEntryPoints();
            Convert(blob);
        }
    }
    // Guards against a loop that passes because no change had an effect; the next line shows that
    // the unaltered blob is accepted.
    EXPECT_GT(refused, 0u);
    EXPECT_TRUE(DXILContainer(original.data(), original.size()).IsValid());
}

TEST(Container, OneShaderServesAsDXBCAndAsDXIL) {
    const Bytecode dxbc = kTexturePS.DXBC();
    EXPECT_EQ(DXILContainer(dxbc.data(), dxbc.size()).BytecodeType(), ShaderBytecodeKind::DXBC);
    EXPECT_TRUE(std::ranges::equal(ToDXIL(dxbc.data(), dxbc.size()).Bytes(), kTexturePS.Bytes()));
    EXPECT_EQ(ToDXIL("nonsense", 8).size, 0u);
}

TEST(Container, SourceResolvesByTextEntryPointDefinesAndTarget) {
    // Ties the source text, entry point and defines to existing shaders, which the compile calls
    // below then look up.
    kRedPS.CompiledFrom("source", "main", {"RED=1", "FAST"});
    kGreenPS.CompiledFrom("source", "main");
    const auto compile = [](const char* entry, const char* target, std::vector<std::wstring> defines) {
        ShaderBytecode out;
        DXCompiler::HLSLToDXIL("source", entry, target, defines, {L"-no-warnings"}, out);
        return out.data ? Convert(out.Bytes()).reflection.entryPointName : "";
    };
    // Defines match in any order, and -no-warnings plays no part. Models 5.0 and 6.0 both resolve,
    // while a vertex target does not match a pixel shader.
    EXPECT_EQ(compile("main", "ps_5_0", {L"FAST", L"RED=1"}), "stock.redPS");
    EXPECT_EQ(compile("main", "ps_6_0", {}), "stock.greenPS");
    EXPECT_EQ(compile("main", "ps_5_0", {L"RED=2"}), "");
    EXPECT_EQ(compile("other", "ps_5_0", {}), "");
    EXPECT_EQ(compile("main", "vs_5_0", {}), "");
    EXPECT_EQ(compile(nullptr, nullptr, {}), "");
}

TEST(Conversion, ReflectsSlotsAndUsageFromTheParameters) {
    const Shader shader = PixelShader("reflected", [](SamplerState<1>, Array<Texture2D<float4, 2>, 2>,
                                                      RWBuffer<uint, 1>, ConstantBuffer<float, 0>) {});
    const IRShaderReflection reflection = Convert(shader.Bytes()).reflection;
    constexpr uint16_t kNone = IRShaderReflection::kUnusedSlot;
    EXPECT_TRUE(reflection.hasSlotTables);
    // Each list is indexed by register and holds table slots. The texture array at registers 2 and
    // 3 takes slots 0 and 1, and the other kinds follow in table order, whatever the order of the
    // parameters, up to the sampler in slot 4.
    EXPECT_EQ(reflection.argumentEntryCount, 5u);
    EXPECT_THAT(reflection.shaderResourceSlots, ElementsAre(kNone, kNone, 0, 1));
    EXPECT_THAT(reflection.unorderedAccessSlots, ElementsAre(kNone, 2));
    EXPECT_THAT(reflection.constantBufferSlots, ElementsAre(3));
    EXPECT_THAT(reflection.samplerSlots, ElementsAre(kNone, 4));
    using enum IRResourceUsage;
    EXPECT_EQ(reflection.resourceUsage, BufferRead | BufferWrite | TextureRead);
}

TEST(Conversion, RefusesRegistersThatTheRootSignatureDoesNotGive) {
    // In turn: the wrong register, constants visible to the vertex stage only, pixel access
    // denied, the wrong space, and a root view where the shader needs a texture, which has to come
    // from a table.
    const std::pair<RootSignatureDescription, const Shader&> cases[] = {
        {{{Constants(1, 4)}}, kConstantColorPS},
        {{{Constants(0, 4, D3D12_SHADER_VISIBILITY_VERTEX)}}, kConstantColorPS},
        {{{Constants(0, 4)}, {}, D3D12_ROOT_SIGNATURE_FLAG_DENY_PIXEL_SHADER_ROOT_ACCESS}, kConstantColorPS},
        {{{RootView(D3D12_ROOT_PARAMETER_TYPE_CBV, 0, 1)}}, kConstantColorPS},
        {{{RootView(D3D12_ROOT_PARAMETER_TYPE_SRV, 0)}, {{}}}, kTexturePS},
    };
    for (const auto& [description, shader] : cases) {
        const ABLayout layout = description.Layout();
        EXPECT_THAT(Convert(shader.Bytes(), &layout).error, HasSubstr("0 in space 0"));
    }
}

TEST(Conversion, AnEmbeddedRootSignatureCountsUnlessIgnored) {
    const std::vector dxil =
        kConstantColorPS.WithRootSignature(RootSignatureDescription{{Constants(0, 4)}}.Serialize());
    const Converted embedded = Convert(dxil);
    EXPECT_EQ(embedded.error, "");
    EXPECT_FALSE(embedded.reflection.hasSlotTables);
    EXPECT_TRUE(Convert(dxil, nullptr, [](IRCompiler* compiler) {
                    IRCompilerIgnoreRootSignature(compiler, true);
                }).reflection.hasSlotTables);
}

TEST(Conversion, ConvertsOneExportOfALibrary) {
    // Entry points come back in a different order from the one they are added in here: launch
    // before miss.
    const std::vector library = Library({ShaderOfKind(DXILShaderKind::Miss, "miss", {}, [] {}),
                                         ShaderOfKind(DXILShaderKind::RayGeneration, "launch", {}, [] {})});
    EXPECT_THAT(
        DXIL2ZIR({library.data(), uint32_t(library.size())}, {}).getEntryPoints(),
        ElementsAre(FieldsAre("launch", DXILShaderKind::RayGeneration), FieldsAre("miss", DXILShaderKind::Miss)));

    const Configure withID = [](IRCompiler* compiler) {
        IRCompilerSetShaderID(compiler, "81");
        IRCompilerAppendShaderIDToEntryPointName(compiler, true);
    };
    // The export is looked up by its plain name; the ID appears only in the reflected name.
    EXPECT_EQ(Convert(library, nullptr, withID, {{"miss"}}).reflection.entryPointName, "miss_81");
    EXPECT_THAT(Convert(library, nullptr, withID, {{"hit"}}).error, HasSubstr("no such entry point"));
}

TEST(Conversion, RefusesParametersThatTheStageCannotHave) {
    EXPECT_THAT(Convert(MeshShader("waits", {2, 1, 1}, [](GroupBarrier) {}).Bytes()).error, HasSubstr("barriers"));
    EXPECT_THAT(Convert(MeshShader("oneOutput", {1, 1, 1}, [](Out<float, "A">) {}).Bytes()).error,
                HasSubstr("single outputs"));
    EXPECT_THAT(Convert(MeshShader("dispatches", {1, 1, 1}, [](DispatchMesh<int>) {}).Bytes()).error,
                HasSubstr("payload"));
}

TEST(Reflection, SurvivesSerializationAndRefusesTruncation) {
    const auto serialize = [](const IRShaderReflection& reflection) {
        // Serialising takes only a pointer, so the buffer must first get the size reported for
        // this same reflection.
        std::vector<std::byte> bytes(IRShaderReflectionGetBinarySize(reflection));
        IRShaderReflectionSerializeToBinary(reflection, bytes.data());
        return bytes;
    };
    for (const Shader& shader :
         {kPositionColorVS, kTexturePS, kCopyCS, kInvertGS, kTriangleHS, kTriangleDS, kFullScreenMS, kOneGroupAS}) {
        const IRShaderReflection original = Convert(shader.Bytes()).reflection;
        const std::vector bytes = serialize(original);
        IRShaderReflection restored;
        // The same object takes every attempt, so the full read must also replace anything that a
        // refused prefix left behind.
        for (size_t size = 0; size < bytes.size(); ++size)
            EXPECT_FALSE(
                IRShaderReflectionDeserializeFromBinary(std::vector(bytes.begin(), bytes.begin() + size), restored));
        ASSERT_TRUE(IRShaderReflectionDeserializeFromBinary(bytes, restored));
        EXPECT_EQ(restored, original);
    }
}

} // namespace
