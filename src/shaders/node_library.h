#pragma once

#include "converter/container.h"
#include "converter/nodes.h"

// One DXIL library of a work graph, as it is handed to the listing and the conversion of its nodes. It borrows the
// bytes and stays where it is made, since the overrides point into it.
struct NodeShaderDXILLibrary {
    using Renames = std::unordered_map<std::u16string, std::u16string>; // function name -> exported name

    NodeShaderDXILLibrary(const ShaderBytecode& bytecode, Renames renames)
        : bytecode(bytecode.data, bytecode.size, bytecode.kind), exportRenames(std::move(renames)) {}
    NodeShaderDXILLibrary(NodeShaderDXILLibrary&&) = delete;

    ShaderBytecode bytecode;
    Renames exportRenames;
    NodeShaderDescriptorOverrides overrides;
};
