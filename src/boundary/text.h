#pragma once

// Conversions between the strings of the Windows side and ours. All but PKStringFromLPCWSTR go unit by unit, widening
// or cutting each and decoding nothing. Null gives an empty string.

#include "boundary/export.h"
#include "os/process.h"

#include <cstdarg>
#include <string>

// Nothing when the text is not well-formed UTF-16. Exported under its plain name.
VLM_EXPORT std::optional<PKString> PKStringFromLPCWSTR(const char16_t* text) __asm__("PKStringFromLPCWSTR");

std::string stringFromLPCWSTR(const char16_t* text);
std::u16string wstringFromLPCSTR(const char* text); // bytes from 0x80 are sign-extended
VLM_EXPORT std::wstring wstringFromChar16(const char16_t* text);
VLM_EXPORT std::wstring wstringFromLPCWSTR(const char16_t* text);
VLM_EXPORT std::u16string Char16StringFromWString(const wchar_t* text);
VLM_EXPORT std::u16string Char16StringFromChar32String(const char32_t* text);

[[gnu::format(printf, 1, 2)]] std::string StringPrintf(const char* format, ...);
[[gnu::format(printf, 1, 0)]] std::string StringPrintfV(const char* format, va_list arguments);
