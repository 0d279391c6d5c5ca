/*
 * Classifies, checks and hashes pipeline descriptions that are already filled in. The graphics
 * hash is built in steps, each fed into the next: root signature and shaders, then fixed-function
 * state, then the input layout, then the blend record. Nothing here keeps state, so the results
 * depend on the description and the format table alone.
 */
#include "shaders/pipeline_desc.h"

#include "core/format_table.h"
#include "shaders/hashing.h"

#include <algorithm>

namespace {

uint64_t HashDigest(const VLMDigest& digest) {
    return HashMerge(digest.low, digest.high);
}

uint64_t HashShaders(const VLMGraphicsPipelineStateDesc& desc) {
    uint64_t hash = desc.rootSignature.id ? HashFold(0, desc.rootSignature.id) : 0;
    for (const VLMShaderBytecode* shader :
         {&desc.vertexShader, &desc.hullShader, &desc.geometryShader, &desc.domainShader, &desc.pixelShader,
          &desc.meshShader, &desc.amplificationShader}) {
        // An absent stage adds nothing. The order of the list above shapes the hash, so reordering
        // it would break matches with stored libraries.
        if (shader->IsPresent())
            hash = HashFold(hash, HashDigest(shader->digest));
    }
    return hash;
}

uint64_t HashInputLayout(const VLMInputLayoutDesc& layout) {
    // The count is clamped because a hash may be asked of a description that does not fit, and a
    // larger count would read past both arrays.
    const size_t count = std::min<size_t>(layout.elementCount, VLMInputLayoutDesc::kMaxElements);
    uint64_t hash = HashRecords(std::span(layout.elements, count));
    // The names lie in an array of their own, which the element records above do not cover.
    for (const char* name : std::span(layout.semanticNames, count))
        hash = HashFold(hash, HashName(SemanticName(name)));
    return hash;
}

bool ReadsSecondSource(VLMBlend factor) {
    // Relies on the four second-source factors being consecutive, 16 to 19 in Direct3D 12.
    return factor >= VLMBlend::Src1Color && factor <= VLMBlend::InvSrc1Alpha;
}

} // namespace

VLMPipelineDescType VLMGraphicsPipelineStateDescType(const VLMGraphicsPipelineStateDesc& desc) {
    // A vertex shader decides the type even when a mesh shader is present too.
    if (desc.vertexShader.IsPresent())
        return VLMPipelineDescType::Vertex;
    return desc.meshShader.IsPresent() ? VLMPipelineDescType::Mesh : VLMPipelineDescType::None;
}

bool VLMGraphicsPipelineDescIsValid(const VLMGraphicsPipelineStateDesc& desc) {
    const bool hull = desc.hullShader.IsPresent(), domain = desc.domainShader.IsPresent();
    switch (VLMGraphicsPipelineStateDescType(desc)) {
    // Hull and domain shaders come as a pair or not at all.
    case VLMPipelineDescType::Vertex: return hull == domain;
    case VLMPipelineDescType::Mesh: return !hull && !domain && !desc.geometryShader.IsPresent();
    default: return false;
    }
}

bool VLMGraphicsPipelineDescFitsRecords(const VLMGraphicsPipelineStateDesc& desc) {
    // The counts are tested first, so the elements are walked only once their count is known to
    // fit.
    return desc.inputLayout.elementCount <= VLMInputLayoutDesc::kMaxElements &&
           desc.streamOut.entryCount <= VLMStreamOutDesc::kMaxEntries &&
           desc.streamOut.strideCount <= VLMStreamOutDesc::kMaxBuffers &&
           std::ranges::all_of(desc.inputLayout.Elements(), [](const VLMInputElementDesc& element) {
               return element.inputSlot < kVLMMaxVertexBuffers;
           });
}

bool IsDualSourceBlendingEnabled(const VLMRenderTargetBlendDesc& target) {
    return target.blendEnable && (ReadsSecondSource(target.srcBlend) || ReadsSecondSource(target.destBlend) ||
                                  ReadsSecondSource(target.srcBlendAlpha) || ReadsSecondSource(target.destBlendAlpha));
}

bool IsDepthFeedbackEnabled(const VLMGraphicsPipelineStateDesc& desc) {
    return desc.depthStencil.depthEnable && dxgi_info[desc.dsvFormat].Has(FormatFlagDepth);
}

uint32_t GetFinalSampleMask(uint32_t sampleCount, uint32_t mask) {
    // Shifting by 32 would be undefined, hence the separate case, and a count of 0 is taken as 1.
    // With 4 samples this is 0xF: a mask of 0xFF covers it and gives all ones, while 0x5 stays
    // 0x5.
    const uint32_t samples = sampleCount >= 32 ? ~0u : (1u << std::max(sampleCount, 1u)) - 1;
    return (mask & samples) == samples ? ~0u : mask & samples;
}

uint64_t ComputeHash(const VLMGraphicsPipelineStateDesc& desc) {
    HashStream state(HashShaders(desc));
    state.Add(desc.sampleMask, desc.rasterizer, desc.depthStencil, desc.primitiveTopologyType, desc.ibStripCutValue,
              desc.numRenderTargets, desc.rtvFormats, desc.dsvFormat, desc.sampleCount, desc.sampleQuality);
    const uint64_t hash = HashFold(state.Digest(), HashInputLayout(desc.inputLayout));
    // The blend record can be hashed raw: its 82 bytes are two flags and eight targets of ten
    // one-byte fields, with no padding between.
    return HashFold(hash, HashRecords(std::span(&desc.blend, 1)));
}

uint64_t ComputeHash(const VLMComputePipelineStateDesc& desc) {
    return HashMerge(HashDigest(desc.computeShader.digest), desc.rootSignature.id);
}
