#include "shaders/bytecode.h"

#include "shaders/hashing.h"

VLMDigest VLMDigest::OfContainer(const void* data, uint32_t size) {
    // A container that was never signed has a digest of zeros, which would make all of one size the same shader.
    const DXILContainer container(data, size, kDXILParseEverything);
    if (const auto digest = std::bit_cast<VLMDigest>(container.Digest()); container.IsValid() && digest != VLMDigest())
        return digest;

    // Cache files hold the halves of this hash the other way round.
    const XXH128_hash_t hash = XXH3_128bits_withSeed(data, size, size);
    return {.low = hash.high64, .high = hash.low64};
}

VLMShaderBytecode::VLMShaderBytecode(const void* library, uint32_t size) : data(library), size(size) {
    const XXH128_hash_t hash = XXH3_128bits(library, size);
    digest = {.low = hash.low64, .high = hash.high64};
}

VLMShaderBytecode VLMShaderBytecode::FromContainer(const void* container, uint32_t size) {
    if (!container || size == 0)
        return {};
    return {container, size, VLMDigest::OfContainer(container, size)};
}

std::set<DXILEntryPoint> getEntryPointsFromBytecode(const ShaderBytecode& bytecode) {
    if (bytecode.kind == ShaderBytecodeKind::DXIL)
        return DXIL2ZIR(bytecode, {}).getEntryPoints();
    if (bytecode.kind != ShaderBytecodeKind::DXBC)
        return {};

    ShaderBytecode dxil;
    DXCompiler::DXBCToDXIL(bytecode, dxil);
    return DXIL2ZIR(dxil, {}).getEntryPoints();
}
