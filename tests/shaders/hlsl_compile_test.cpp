#include "boundary/ref.h"
#include "reference/converter/control.h"
#include "support/captured_log.h"
#include "support/process.h"
#include "support/shaders.h"

#include <d3dcompiler.h>

#include <gmock/gmock.h>

#include <fstream>
#include <sys/mman.h>

namespace {

using testing::ElementsAre;

constexpr std::string_view kSource = "float4 main() : SV_Target { return float4(1, 0, 0, 1); }";

struct HLSLCompile : testing::Test {
    HLSLCompile() { shaders::kRedPS.CompiledFrom(std::string(kSource), "main"); }

    HRESULT Compile(std::string_view source, const D3D_SHADER_MACRO* defines = nullptr,
                    ID3DInclude* include = nullptr) {
        return D3DCompile(source.data(), source.size(), nullptr, defines, include, "main", "ps_6_0", 0, 0, code.Put(),
                          &errors);
    }

    HRESULT CompileFile(const char* name) {
        return D3DCompileFromFile((TestDirectory() / name).u16string().c_str(), nullptr,
                                  D3D_COMPILE_STANDARD_FILE_INCLUDE, "main", "ps_6_0", 0, 0, code.Put(), &errors);
    }

    bool GaveTheShader() const {
        return code &&
               std::ranges::equal(shaders::kRedPS.Bytes(),
                                  std::span(static_cast<std::byte*>(code->GetBufferPointer()), code->GetBufferSize()));
    }

    CapturedLog log;
    AppRef<ID3DBlob> code;
    ID3DBlob* errors = reinterpret_cast<ID3DBlob*>(0xBAD);
};

TEST_F(HLSLCompile, SourceEndsAtItsSizeOrItsTerminator) {
    const size_t page = sysconf(_SC_PAGESIZE);
    auto* pages =
        static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    char* source = pages + page - kSource.size();
    kSource.copy(source, kSource.size());

    EXPECT_EQ(Compile({source, kSource.size()}), S_OK);
    EXPECT_TRUE(GaveTheShader());
    EXPECT_EQ(errors, nullptr);
    EXPECT_EQ(code.Detach()->Release(), 0u);

    EXPECT_EQ(Compile(std::string(kSource) + '\0' + "rubbish"), S_OK);
    EXPECT_EQ(Compile(kSource.substr(0, 10)), E_FAIL);
    EXPECT_FALSE(code);
}

TEST_F(HLSLCompile, DefinesArriveInOrder) {
    std::vector<std::wstring> defines, arguments;
    reference::SetHLSLObserver([&](const auto& givenDefines, const auto& givenArguments) {
        defines = givenDefines;
        arguments = givenArguments;
    });
    const D3D_SHADER_MACRO macros[] = {{"Z", "1"}, {"BARE", nullptr}, {"A", "\xE9"}, {"EMPTY", ""}, {}};
    Compile(kSource, macros);
    EXPECT_THAT(defines, ElementsAre(L"Z=1", L"BARE", std::wstring(L"A=") + wchar_t(-23), L"EMPTY="));
    EXPECT_THAT(arguments, ElementsAre(L"-no-warnings"));
}

TEST_F(HLSLCompile, IncludeHandlerIsRefusedAndReportedOnce) {
    EXPECT_EQ(Compile(kSource, nullptr, reinterpret_cast<ID3DInclude*>(this)), E_FAIL);
    EXPECT_EQ(errors, nullptr);
    EXPECT_EQ(Compile(kSource, nullptr, reinterpret_cast<ID3DInclude*>(this)), E_FAIL);
    EXPECT_EQ(log.Count("Unsupported: Function not implemented: D3DCompile"), 1u);
    EXPECT_EQ(Compile(kSource, nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE), S_OK);
}

TEST_F(HLSLCompile, FilesNeedAKnownExtension) {
    for (const char* name : {"red.hlsl", "red.fxh", "red.HLSL"})
        std::ofstream(TestDirectory() / name) << kSource;

    for (const char* name : {"red.hlsl", "red.fxh"}) {
        EXPECT_EQ(CompileFile(name), S_OK);
        EXPECT_TRUE(GaveTheShader());
    }
    EXPECT_EQ(CompileFile("missing.hlsl"), E_FAIL);
    EXPECT_EQ(CompileFile("red.HLSL"), E_FAIL);
    EXPECT_TRUE(log.Contains("D3DCompileFromFile unknown file extension: " + (TestDirectory() / "red.HLSL").string() +
                             " - HLSL"));
}

} // namespace
