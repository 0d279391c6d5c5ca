#pragma once

// Everything of a pipeline's description that decides which converted stages it gets, packed as it is stored.

#include "shaders/pipeline_desc.h"
#include "shaders/stage_keys.h"

// The parts that a key has follow its header in this order.
enum class PipelineKeyPart : uint16_t {
    Vertex = 0x1,
    Hull = 0x2,
    Domain = 0x4,
    Geometry = 0x8,
    Pixel = 0x10,
    Mesh = 0x20,
    Amplification = 0x40,
    Compute = 0x80,
    RootSignature = 0x100,
    InputLayout = 0x200,
    StreamOut = 0x400,
    StripCut = 0x800,
    Topology = 0x1000,
    Node = 0x2000,
};
PK_FLAGS(PipelineKeyPart);

FragmentStageOptions GetFragmentStageOptions(const VLMGraphicsPipelineStateDesc&, bool patchFloatToUnorm);

class PipelineCacheKey {
public:
    static PipelineCacheKey Create(const VLMGraphicsPipelineStateDesc&, bool patchFloatToUnorm);
    static PipelineCacheKey Create(const VLMComputePipelineStateDesc&);

    // Nothing when the bytes cannot be a key, or it says that it has another length.
    static std::optional<PipelineCacheKey> Parse(std::span<const std::byte>);

    std::span<const std::byte> Bytes() const { return std::as_bytes(std::span(this, 1)).first(m_header.length); }
    Flags<PipelineKeyPart> Parts() const { return m_header.parts; }
    uint32_t RootSignatureID() const;
    uint64_t Hash() const;

    bool operator==(const PipelineCacheKey& other) const;

private:
    struct Header {
        Flags<PipelineKeyPart> parts;
        uint16_t length = sizeof(Header);
        uint32_t sizeChecksum = 0;
    };

    struct [[gnu::packed]] PixelOutputs {
        uint8_t dualSourceBlending : 1, depthFeedback : 1, unused : 6;
        uint8_t integerTargets, floatToUnormTargets;
        uint32_t sampleMask;
    };

    template <class T>
    void Append(PipelineKeyPart, const T& value);
    void AppendShader(PipelineKeyPart, const VLMShaderBytecode&, uint32_t sizeWeight);
    void AppendRootSignature(const VLMRootSignature&);

    Header m_header;
    std::array<std::byte, 144> m_parts{}; // room for every part of a graphics key; zero past the length
};
