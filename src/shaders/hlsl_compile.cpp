// The entry points for programs that compile HLSL while they run. They do what a pipeline needs and no more: there are
// no flags, no error blobs and no include handlers of the application's.

#include "boundary/blob.h"
#include "boundary/export.h"
#include "boundary/log.h"
#include "boundary/ref.h"
#include "boundary/text.h"
#include "converter/container.h"

#include <d3dcompiler.h>

#include <cstring>
#include <filesystem>
#include <fstream>

// Hands converted bytecode back through the D3D blob interface. The bytecode is moved in and held
// const, so the pointer and size it reports stay the same for the blob's whole life.
class D3D12ShaderBlob final : public D3D12Blob {
public:
    explicit D3D12ShaderBlob(ShaderBytecode bytecode) : m_bytecode(std::move(bytecode)) {}

    // The interface asks for a writable pointer, so the const is cast away here. The blob itself
    // writes nothing through it.
    void* GetBufferPointer() override { return const_cast<void*>(m_bytecode.data); }
    SIZE_T GetBufferSize() override { return m_bytecode.size; }

private:
    const ShaderBytecode m_bytecode;
};

namespace {

// D3D_COMPILE_STANDARD_FILE_INCLUDE is a marker value and not an object, so it is compared and
// must never be called through. It counts like null as no handler of the application's.
bool IsApplicationIncludeHandler(const ID3DInclude* include) {
    return include && include != D3D_COMPILE_STANDARD_FILE_INCLUDE;
}

// "NAME" or "NAME=definition", each byte widened with its sign.
std::vector<std::wstring> DefineTexts(const D3D_SHADER_MACRO* defines) {
    std::vector<std::wstring> texts;
    // The array has no count: it ends at the first entry with a null Name, and a null array gives
    // no texts.
    for (const D3D_SHADER_MACRO* define = defines; define && define->Name; ++define) {
        const std::string text =
            define->Definition ? StringPrintf("%s=%s", define->Name, define->Definition) : define->Name;
        // Going through signed char makes the result the same whether or not plain char is signed:
        // the byte 0xE9 becomes wchar_t(-23), not 233.
        std::wstring& wide = texts.emplace_back();
        for (char character : text)
            wide += wchar_t(static_cast<signed char>(character));
    }
    return texts;
}

// Gives the extension without its dot, so "fx/sky.hlsl" yields "hlsl". An empty extension is
// returned early because substr(1) on an empty string throws.
std::string ExtensionOf(const std::string& path) {
    const std::string extension = std::filesystem::path(path).extension();
    return extension.empty() ? extension : extension.substr(1);
}

std::optional<std::string> ReadTextFile(const std::string& path) {
    std::error_code error;
    // The overload with an error code reports a missing file as a value instead of throwing, which
    // matters below an extern "C" entry point.
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return std::nullopt;

    std::string text(size, '\0');
    // A read that comes up short sets the stream's fail bit, so a file that shrank after it was
    // measured gives nothing rather than text padded with zeros.
    if (!std::ifstream(path, std::ios::binary).read(text.data(), std::streamsize(size)))
        return std::nullopt;

    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark))
        text.erase(0, kByteOrderMark.size());
    return text;
}

} // namespace

extern "C" VLM_EXPORT HRESULT WINAPI D3DCompile(LPCVOID source, SIZE_T sourceSize, LPCSTR,
                                                const D3D_SHADER_MACRO* defines, ID3DInclude* include,
                                                LPCSTR entryPoint, LPCSTR target, UINT, UINT, ID3DBlob** code,
                                                ID3DBlob** errors) {
    // Cleared before the first return, so that a caller never finds a stale pointer here. No
    // message is put in later, even when compilation fails.
    if (errors)
        *errors = nullptr;
    if (!code)
        return E_FAIL;
    if (IsApplicationIncludeHandler(include)) {
        VLM_UNSUPPORTED("Function not implemented: %s", "D3DCompile");
        return E_FAIL;
    }
    if (!source)
        return E_FAIL;

    const auto* text = static_cast<const char*>(source);
    ShaderBytecode dxil;
    // The source ends at its first zero byte or at sourceSize, whichever comes first: 10 bytes
    // with a zero at index 6 compile as 6.
    DXCompiler::HLSLToDXIL({text, strnlen(text, sourceSize)}, entryPoint, target, DefineTexts(defines),
                           {L"-no-warnings"}, dxil);
    if (!dxil.data)
        return E_FAIL;
    return HandOut(MakeAppRef<D3D12ShaderBlob>(std::move(dxil)), IID_PPV_ARGS(code));
}

extern "C" VLM_EXPORT HRESULT WINAPI D3DCompileFromFile(LPCWSTR fileName, const D3D_SHADER_MACRO* defines,
                                                        ID3DInclude* include, LPCSTR entryPoint, LPCSTR target,
                                                        UINT flags1, UINT flags2, ID3DBlob** code, ID3DBlob** errors) {
    if (errors)
        *errors = nullptr;
    if (!code)
        return E_FAIL;
    if (IsApplicationIncludeHandler(include)) {
        VLM_UNSUPPORTED("Function not implemented: %s", "D3DCompileFromFile");
        return E_FAIL;
    }

    const PKString path = PKStringFromLPCWSTR(fileName).value_or("");
    // The comparison is case-sensitive, so "HLSL" is refused, as is a path without an extension.
    if (const std::string extension = ExtensionOf(path); extension != "hlsl" && extension != "fxh") {
        VLM_NOTICE(Error, "D3DCompileFromFile unknown file extension: %s - %s", path.c_str(), extension.c_str());
        return E_FAIL;
    }

    const std::optional<std::string> text = ReadTextFile(path);
    if (!text)
        return E_FAIL;
    return D3DCompile(text->data(), text->size(), path.c_str(), defines, include, entryPoint, target, flags1, flags2,
                      code, errors);
}
