#pragma once

// How tests and benchmarks watch and steer the reference converter. All of it is process-wide. A hook is set while
// nothing converts, and then runs on the converting thread, on several at once.

#include "converter/reflection.h"

#include <functional>

namespace reference {

// Shaders converted and functions generated since the process began, failures included.
uint64_t ConversionCount();

// Called as each of them begins.
using ConversionObserver = std::function<void(std::string_view shaderID)>;
void SetConversionObserver(ConversionObserver);

// Has the last word on the reflection of each converted shader.
using ReflectionEditor = std::function<void(IRShaderReflection&)>;
void SetReflectionEditor(ReflectionEditor);

using HLSLObserver =
    std::function<void(const std::vector<std::wstring>& defines, const std::vector<std::wstring>& arguments)>;
void SetHLSLObserver(HLSLObserver);

} // namespace reference
