#pragma once

// Shader bytecode and the containers it comes in. Everything here may be called from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class ShaderBytecodeKind : uint8_t { Unstated, DXBC, DXIL };

// Bytes that are either borrowed or owned. Owned ones come from the C allocator and are freed with the holder.
struct ShaderBytecode {
    const void* data = nullptr;
    uint32_t size = 0;
    ShaderBytecodeKind kind = ShaderBytecodeKind::Unstated;
    bool owned = false;

    ShaderBytecode() = default;
    ShaderBytecode(const void* data, uint32_t size, ShaderBytecodeKind kind = ShaderBytecodeKind::Unstated)
        : data(data), size(size), kind(kind) {}
    ShaderBytecode(ShaderBytecode&& other) noexcept { *this = std::move(other); }
    ShaderBytecode& operator=(ShaderBytecode&& other) noexcept {
        std::swap(data, other.data);
        std::swap(size, other.size);
        std::swap(kind, other.kind);
        std::swap(owned, other.owned);
        return *this;
    }
    ~ShaderBytecode() {
        if (owned)
            std::free(const_cast<void*>(data));
    }

    static ShaderBytecode Copy(const void* data, uint32_t size, ShaderBytecodeKind = ShaderBytecodeKind::Unstated);

    std::span<const std::byte> Bytes() const { return {static_cast<const std::byte*>(data), size}; }
};

enum class DXILShaderKind : uint8_t {
    Pixel,
    Vertex,
    Geometry,
    Hull,
    Domain,
    Compute,
    Library,
    RayGeneration,
    Intersection,
    AnyHit,
    ClosestHit,
    Miss,
    Callable,
    Mesh,
    Amplification,
    Node,
    Invalid,
};

constexpr uint32_t DXILFourCC(const char (&code)[5]) {
    return uint32_t(code[0]) | uint32_t(code[1]) << 8 | uint32_t(code[2]) << 16 | uint32_t(code[3]) << 24;
}

inline constexpr uint32_t kDXILPartRuntimeData = DXILFourCC("RDAT");
inline constexpr uint32_t kDXILPartRootSignature = DXILFourCC("RTS0");

struct DXILPart {
    uint32_t code;
    std::span<const std::byte> payload; // within the container's bytes, at any alignment
};

using DXILDigest = std::array<uint8_t, 16>;

inline constexpr uint32_t kDXILParseNothing = 0, kDXILParseEverything = ~0u;

// A view of a DXBC or DXIL container. Any bytes may be given: nothing outside them is read.
class DXILContainer {
public:
    DXILContainer(const void* data, size_t size, uint32_t parseFlags = kDXILParseEverything);

    bool IsValid() const { return m_valid; }

    // Unstated when the container is not valid or holds no program.
    ShaderBytecodeKind BytecodeType() const;

    // All zero when the container is not valid. One that was never signed gets a hash of its bytes.
    const DXILDigest& Digest() const { return m_digest; }

    std::span<const DXILPart> Parts() const { return m_parts; }

private:
    bool m_valid = false;
    DXILDigest m_digest{};
    std::vector<DXILPart> m_parts;
};

class DXCompiler {
public:
    // Both leave `out` empty when they fail, and owning its bytes otherwise.
    static void DXBCToDXIL(const ShaderBytecode& in, ShaderBytecode& out);
    static void HLSLToDXIL(std::string_view source, const char* entryPoint, const char* target,
                           const std::vector<std::wstring>& defines, const std::vector<std::wstring>& arguments,
                           ShaderBytecode& out);

    // The first part with that code, or null. It lives as long as the container.
    static const DXILPart* GetDxilPartByType(const DXILContainer&, uint32_t code);
};
