#pragma once

// How a shader is named to the pipeline code: a plain value that owns nothing.

#include "converter/dxil2zir.h"

#include <cstdint>
#include <span>

// Sixteen bytes that identify a shader or root signature in every cache key.
struct VLMDigest {
    // The container's own digest, or a hash of the bytes when they are no signed container.
    static VLMDigest OfContainer(const void* data, uint32_t size);

    bool operator==(const VLMDigest&) const = default;

    uint64_t low = 0, high = 0;
};

struct VLMShaderBytecode {
    // No shader.
    VLMShaderBytecode() = default;

    // A DXIL library, identified by a hash of its bytes.
    VLMShaderBytecode(const void* library, uint32_t size);

    VLMShaderBytecode(const void* data, uint32_t size, VLMDigest digest) : data(data), size(size), digest(digest) {}

    // A whole DXBC or DXIL container, identified by its own digest. No shader when it is null or empty.
    static VLMShaderBytecode FromContainer(const void* container, uint32_t size);

    bool IsPresent() const { return size != 0; }

    const void* data = nullptr;
    uint32_t size = 0;
    VLMDigest digest;
};

// The entry points of a shader or library. Empty unless the bytecode's kind is stated.
std::set<DXILEntryPoint> getEntryPointsFromBytecode(const ShaderBytecode& bytecode);
