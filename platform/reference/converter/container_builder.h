#pragma once

// Makes containers of the public format. Those for shaders have a part of our own, which names registered ones.

#include "reference/converter/shader_definition.h"

namespace converter {

struct NamedShader {
    std::string name;
    DXILShaderKind kind;
    uint64_t fingerprint;
};

class ContainerBuilder {
public:
    ContainerBuilder& AddPart(uint32_t code, std::span<const std::byte> payload);

    // The header of a program with no instructions.
    ContainerBuilder& AddProgram(ShaderBytecodeKind, DXILShaderKind);
    ContainerBuilder& NameShaders(const std::vector<NamedShader>&);

    std::vector<std::byte> Build() const;

private:
    std::vector<std::pair<uint32_t, std::vector<std::byte>>> m_parts;
};

std::vector<NamedShader> ShadersNamedBy(const DXILContainer&);

// Invalid for a container without a program.
DXILShaderKind ProgramKind(const DXILContainer&);

} // namespace converter
