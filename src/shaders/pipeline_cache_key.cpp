/*
 * Packs what decides a pipeline's converted stages into one run of bytes that serves as table key
 * and as file content. Create appends the parts one after another while the header gathers their
 * flags, the total length and a checksum of shader sizes. No offsets are stored, so the order of
 * the appends is itself the format, and RootSignatureID works out its position from the flags.
 * Parse restores a key from stored bytes, and Hash and equality work on the packed form.
 */
#include "shaders/pipeline_cache_key.h"

#include "core/clear_value.h"
#include "core/format_table.h"
#include "shaders/cache_file.h"
#include "shaders/hashing.h"

namespace {

using enum PipelineKeyPart;

constexpr Flags<PipelineKeyPart> kVertexPipelineShaders = Vertex | Hull | Domain | Geometry;
constexpr Flags<PipelineKeyPart> kShaders = kVertexPipelineShaders | Pixel | Mesh | Amplification | Compute;

uint64_t HashInputLayout(const VLMInputLayoutDesc& layout) {
    // The element records are hashed as raw bytes, while the names lie behind pointers and are
    // merged in by content. Equal layouts at different addresses therefore hash alike.
    return MergeSemanticNames(HashRecords(layout.Elements()), {layout.semanticNames, layout.elementCount});
}

uint64_t HashStreamOut(const VLMStreamOutDesc& declaration, uint64_t seed) {
    HashStream hash(seed);
    hash.AddBytes(std::as_bytes(declaration.Entries()));
    for (const char* name : std::span(declaration.semanticNames, declaration.entryCount))
        hash.AddText(SemanticName(name));
    hash.AddBytes(std::as_bytes(declaration.Strides()));
    // The rasterized stream enters only under this condition. All other declarations hash as if
    // the field did not exist.
    if (RasterizesLaterStream(declaration))
        hash.Add(declaration.rasterizedStream);
    return hash.Digest();
}

} // namespace

FragmentStageOptions GetFragmentStageOptions(const VLMGraphicsPipelineStateDesc& desc, bool patchFloatToUnorm) {
    FragmentStageOptions options{
        .dualSourceBlending = IsDualSourceBlendingEnabled(desc.blend.renderTargets[0]),
        .depthFeedback = IsDepthFeedbackEnabled(desc),
        .sampleMask = GetFinalSampleMask(desc.sampleCount, desc.sampleMask),
    };
    // Each mask has one bit per render target: integer formats in targets 0 and 2 give 1 | 4 = 5.
    // The key stores a mask in eight bits, so a target index above 7 would be lost there.
    for (uint32_t target = 0; target < std::min(desc.numRenderTargets, kVLMMaxRenderTargets); ++target) {
        const DXGIInfo& format = dxgi_info[desc.rtvFormats[target]];
        if (format.IsInteger())
            options.integerTargets |= 1 << target;
        if (patchFloatToUnorm && ZRLPixelFormatNeedsFloat2UnormBias(format.pixelFormat))
            options.floatToUnormTargets |= 1 << target;
    }
    return options;
}

template <class T>
void PipelineCacheKey::Append(PipelineKeyPart part, const T& value) {
    // The length counts the header too, so with n bytes of parts present it is sizeof(Header) + n
    // and the write lands at offset n. The length must grow after the write, not before.
    WriteRecordPart(std::span(m_parts).subspan(m_header.length - sizeof m_header), value);
    m_header.parts.Set(part);
    m_header.length += sizeof value;
}

void PipelineCacheKey::AppendShader(PipelineKeyPart part, const VLMShaderBytecode& shader, uint32_t sizeWeight) {
    if (!shader.IsPresent())
        return;
    Append(part, shader.digest);
    // The weights tie each size to its stage. A vertex shader of 100 bytes and a pixel shader of
    // 200 give 100 + 200 * 13 = 2700, and the sizes swapped give 1500. The sum wraps at 32 bits.
    m_header.sizeChecksum += shader.size * sizeWeight;
}

void PipelineCacheKey::AppendRootSignature(const VLMRootSignature& rootSignature) {
    if (rootSignature.id)
        Append(RootSignature, rootSignature.id);
}

PipelineCacheKey PipelineCacheKey::Create(const VLMGraphicsPipelineStateDesc& desc, bool patchFloatToUnorm) {
    PipelineCacheKey key;
    key.AppendShader(Vertex, desc.vertexShader, 1);
    key.AppendShader(Hull, desc.hullShader, 3);
    key.AppendShader(Domain, desc.domainShader, 7);
    key.AppendShader(Geometry, desc.geometryShader, 11);
    key.AppendShader(Pixel, desc.pixelShader, 13);
    if (desc.pixelShader.IsPresent()) {
        const FragmentStageOptions options = GetFragmentStageOptions(desc, patchFloatToUnorm);
        // Appended under the same flag and directly behind the pixel digest, where RootSignatureID
        // expects it. The unused bits are set to 0 because keys are compared byte by byte.
        key.Append(Pixel, PixelOutputs{options.dualSourceBlending, options.depthFeedback, 0, options.integerTargets,
                                       options.floatToUnormTargets, options.sampleMask});
    }
    key.AppendShader(Mesh, desc.meshShader, 17);
    key.AppendShader(Amplification, desc.amplificationShader, 19);
    key.AppendRootSignature(desc.rootSignature);

    if (key.Parts().Has(kVertexPipelineShaders))
        key.Append(InputLayout, HashInputLayout(desc.inputLayout));
    // The checksum seeds this hash, so the step has to follow all the shaders.
    if (desc.streamOut.entryCount)
        key.Append(StreamOut, HashStreamOut(desc.streamOut, key.m_header.sizeChecksum));
    if (key.Parts().Has(kVertexPipelineShaders | Mesh | Amplification))
        key.Append(StripCut, desc.ibStripCutValue);
    if (key.Parts().Has(Vertex))
        key.Append(Topology, desc.primitiveTopologyType);
    return key;
}

PipelineCacheKey PipelineCacheKey::Create(const VLMComputePipelineStateDesc& desc) {
    PipelineCacheKey key;
    key.AppendShader(Compute, desc.computeShader, 1);
    key.AppendRootSignature(desc.rootSignature);
    return key;
}

std::optional<PipelineCacheKey> PipelineCacheKey::Parse(std::span<const std::byte> bytes) {
    const auto header = ReadRecordPart<Header>(bytes);
    // The upper limit keeps the copy below inside m_parts. Bytes past the length stay zero from
    // construction, as in a key made by Create.
    if (!header || header->length != bytes.size() || bytes.size() > sizeof(PipelineCacheKey))
        return std::nullopt;

    PipelineCacheKey key;
    key.m_header = *header;
    std::ranges::copy(bytes.subspan(sizeof *header), key.m_parts.begin());
    return key;
}

uint32_t PipelineCacheKey::RootSignatureID() const {
    if (!Parts().Has(RootSignature))
        return 0;
    // Ahead of the ID lie one digest per shader and, with a pixel shader, the 7 packed bytes of
    // PixelOutputs. For a vertex and a pixel shader that is two digests plus 7.
    const size_t offset = std::popcount((Parts() & kShaders).ToBits()) * sizeof(VLMDigest) +
                          (Parts().Has(Pixel) ? sizeof(PixelOutputs) : 0);
    return *ReadRecordPart<uint32_t>(std::span(m_parts).subspan(offset));
}

uint64_t PipelineCacheKey::Hash() const {
    // The flags take the upper half and the checksum the lower: a compute shader of 0x1000 bytes
    // without a root signature gives 0x8000001000. Only the first eight bytes of the parts are
    // mixed in, so keys that differ further on can share a hash and are told apart by operator==.
    const uint64_t shape = uint64_t(Parts().ToBits()) << 32 | m_header.sizeChecksum;
    return shape * m_header.length ^ *ReadRecordPart<uint64_t>(m_parts);
}

// Equal lengths are checked first, so the comparison covers the header and the used parts of both
// keys and nothing past them.
bool PipelineCacheKey::operator==(const PipelineCacheKey& other) const {
    return m_header.length == other.m_header.length && std::memcmp(this, &other, m_header.length) == 0;
}
