/*
 * Converts zero-terminated strings between character widths, mostly through one shared loop, and
 * formats printf-style text in two passes.
 */
#include "boundary/text.h"

#include <algorithm>
#include <cstdio>

namespace {

// Each unit is cast alone, so U+20AC ends as 0xAC in a char and U+1F600 as 0xF600 in a char16_t.
template <class To, class From>
std::basic_string<To> ConvertUnits(const From* text) {
    std::basic_string<To> result;
    for (; text && *text; ++text)
        result.push_back(static_cast<To>(*text));
    return result;
}

} // namespace

std::optional<PKString> PKStringFromLPCWSTR(const char16_t* text) {
    return PKStringFromUTF16(text ? text : u"");
}

std::string stringFromLPCWSTR(const char16_t* text) {
    return ConvertUnits<char>(text);
}

std::u16string wstringFromLPCSTR(const char* text) {
    return ConvertUnits<char16_t>(text);
}

std::wstring wstringFromChar16(const char16_t* text) {
    return ConvertUnits<wchar_t>(text);
}

std::wstring wstringFromLPCWSTR(const char16_t* text) {
    return wstringFromChar16(text);
}

std::u16string Char16StringFromWString(const wchar_t* text) {
    return ConvertUnits<char16_t>(text);
}

std::u16string Char16StringFromChar32String(const char32_t* text) {
    return ConvertUnits<char16_t>(text);
}

std::string StringPrintf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string result = StringPrintfV(format, arguments);
    va_end(arguments);
    return result;
}

std::string StringPrintfV(const char* format, va_list arguments) {
    // Measuring uses up a va_list, so it runs on a copy and leaves the caller's for the real pass.
    va_list measured;
    va_copy(measured, arguments);
    // For "%d" and 42 this gives two characters. An error is negative and counts as 0.
    std::string result(std::max(std::vsnprintf(nullptr, 0, format, measured), 0), '\0');
    va_end(measured);
    // The extra byte is the string's own terminator, which vsnprintf sets to zero again.
    std::vsnprintf(result.data(), result.size() + 1, format, arguments);
    return result;
}
