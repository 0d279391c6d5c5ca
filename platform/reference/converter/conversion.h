#pragma once

// The objects behind the converter's handles.

#include "reference/converter/converted_shader.h"

struct IRRootSignature {
    const ABLayout* layout;
};

struct IRCompiler {
    converter::ShaderOptions options;
    const ABLayout *globalRootSignature = nullptr, *localRootSignature = nullptr;
    std::string shaderID;
    bool appendsShaderID = false, ignoresEmbeddedRootSignature = false;
    bool detectsShaders = false, streamsOut = false, proceduralHitGroup = false;
    std::span<const std::shared_ptr<NodeShaderDescriptor>> nodes; // of the graph whose node is being converted
};

// Either bytecode to convert or the result.
struct IRObject {
    DXILContainer container{nullptr, 0};

    IRShaderStage stage = IRShaderStage::Invalid;
    IRZirelLibBinary library;
    IRShaderReflection reflection;
};
