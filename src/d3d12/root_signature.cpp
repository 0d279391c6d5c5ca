/*
 * Turns a serialized root signature into the object that the device hands out. CreateRootSignature
 * checks its arguments and makes the object, whose constructor runs Build. Build parses the blob,
 * refuses bad parameters, takes the block layout from the converter, and then derives the size,
 * the binding hash, the static samplers and the ID from them. Each step reads members set by the
 * ones before it, so their order matters.
 */
#include "d3d12/root_signature.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "converter/dxil2zir.h"
#include "d3d12/device.h"
#include "shaders/compiler.h"

#include <algorithm>

namespace {

// Each root parameter costs at least one unit of the root cost limit, so a greater count cannot be
// valid.
constexpr uint32_t kMaxParameters = D3D12_MAX_ROOT_COST;
constexpr uint32_t kBlockAlignment = 8;

// Samplers and views live in separate descriptor heaps, so one table cannot hold both. Three
// ranges of which one is a sampler range give 1, which is neither 0 nor 3, and the table is
// refused; a table without ranges passes. The type is tested first because DescriptorTable is a
// union member that only a table fills.
bool MixesSamplersAndViews(const D3D12_ROOT_PARAMETER1& parameter) {
    if (parameter.ParameterType != D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE)
        return false;
    const std::span ranges(parameter.DescriptorTable.pDescriptorRanges, parameter.DescriptorTable.NumDescriptorRanges);
    const auto samplers =
        std::ranges::count(ranges, D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, &D3D12_DESCRIPTOR_RANGE1::RangeType);
    return samplers != 0 && samplers != std::ssize(ranges);
}

// Even a root signature without parameters has a block to bind.
uint32_t BlockSize(const ABLayout& layout) {
    if (layout.entries.empty())
        return kBlockAlignment;
    // This relies on the last entry lying furthest into the block. An entry at offset 16 of size 4
    // ends at 20, which gives a block of 24 bytes.
    return AlignUp(layout.entries.back().offset + layout.entries.back().size, kBlockAlignment);
}

// Only the visibility, the range type, the space and registers.first enter the hash. The location
// is left out, so the place of a binding in the block makes no difference.
uint64_t HashBindings(const ABLayout& layout) {
    constexpr uint64_t kGoldenRatio = 0x9E3779B9;
    const auto mix = [](uint64_t hash, uint64_t value) {
        return hash ^ (value + kGoldenRatio + (hash << 6) + (hash >> 2));
    };

    uint64_t hash = 0;
    for (const auto& mapsOfVisibility : layout.bindingMaps) {
        uint64_t visibilityHash = 0;
        for (uint64_t rangeType = 0; rangeType < mapsOfVisibility.size(); ++rangeType) {
            for (const auto& [space, bindings] : mapsOfVisibility[rangeType]) {
                const uint64_t spaceHash = mix(rangeType, space);
                for (const auto& [registers, location] : bindings)
                    visibilityHash = mix(visibilityHash, mix(spaceHash, registers.first));
            }
        }
        // Each visibility is hashed from zero and then folded in by position, even when it is
        // empty, so the same register under another visibility gives another hash.
        hash = mix(hash, visibilityHash);
    }
    return hash;
}

} // namespace

D3D12RootSignature::D3D12RootSignature(D3D12Device& device, std::span<const std::byte> blob)
    : D3D12ChildObject(device) {
    // A constructor cannot return an HRESULT, so the outcome is left in m_constructionResult.
    m_constructionResult = Build(blob);
    if (FAILED(m_constructionResult))
        VLM_ERROR("Failed to create root signature: 0x%x", static_cast<unsigned>(m_constructionResult));
}

D3D12RootSignature::~D3D12RootSignature() = default;

HRESULT D3D12RootSignature::Build(std::span<const std::byte> blob) {
    const IRRootSignatureDescriptor parsed = IRVersionedRootSignatureDescriptorCreateFromBlob(blob.data(), blob.size());
    if (!parsed)
        return E_FAIL;
    // The description refers into what `parsed` owns, so `parsed` has to live until the static
    // samplers have been made.
    const D3D12_ROOT_SIGNATURE_DESC1& desc = parsed->Desc_1_1;
    if (desc.NumParameters > kMaxParameters ||
        std::ranges::any_of(std::span(desc.pParameters, desc.NumParameters), MixesSamplersAndViews))
        return E_INVALIDARG;

    std::unique_ptr<IRError> error;
    m_layout = DXIL2ZIR::createABLayoutFromRootSignatureDesc(parsed.get(), &error);
    if (error) {
        VLM_ERROR("Invalid root signature description %s", IRErrorGetPayload(*error));
        return E_INVALIDARG;
    }

    // IsLocal reads the flags, so they must be set before the block size is chosen and before
    // CreateStaticSamplers runs.
    m_flags = desc.Flags;
    m_parameterCount = desc.NumParameters;
    m_argSize = IsLocal() ? 0 : BlockSize(m_layout);
    m_bindingHash = HashBindings(m_layout);
    if (const HRESULT result = CreateStaticSamplers({desc.pStaticSamplers, desc.NumStaticSamplers}); FAILED(result))
        return result;

    // The ID is kept on disk, so only a blob that has proved valid gets one.
    m_id = OwningDevice().GetCompiler().GetRootSignatureID(blob.data(), static_cast<uint32_t>(blob.size()));
    return S_OK;
}

HRESULT D3D12RootSignature::CreateStaticSamplers(std::span<const D3D12_STATIC_SAMPLER_DESC> samplers) {
    if (samplers.empty())
        return S_OK;
    D3D12Device& device = OwningDevice();
    m_staticSamplerBuffer = device.CreateInternalBuffer(samplers.size() * sizeof(ABEntry), false);
    if (!m_staticSamplerBuffer)
        return E_OUTOFMEMORY;

    const VLMResource::Entry& table = m_staticSamplerBuffer->GetCurrentEntry();
    auto* entry = static_cast<ABEntry*>(table.contents);
    for (const D3D12_STATIC_SAMPLER_DESC& desc : samplers) {
        // The reference into the vector is used up within this turn, since the next emplace_back
        // may move the elements. The vector keeps the samplers alive as long as the root
        // signature, and the table follows the order of the descriptions.
        const auto& sampler =
            m_staticSamplers.emplace_back(CreateSampler(*device.GetZirelDevice(), D3D12ToVLMSamplerDesc(desc)));
        ABEncoder::SetSampler(*entry++, sampler.Get(), ABEncoder::GetSamplerMetadata(desc.MipLODBias));
    }
    // The last layout entry is taken as the slot for the table's address, so the converter has to
    // place it behind the parameters. A local root signature has no block, so its offset stays
    // empty and its address 0.
    if (!IsLocal()) {
        m_staticSamplerOffset = m_layout.entries.back().offset;
        m_staticSamplerTableAddress = table.gpuAddress;
    }
    return S_OK;
}

HRESULT D3D12Device::CreateRootSignature(UINT, const void* blob, SIZE_T size, REFIID id, void** rootSignature) {
    if (!rootSignature || !blob || size == 0)
        return Refuse(rootSignature);
    return CreateObject<D3D12RootSignature>(
        id, rootSignature, *this, std::span(static_cast<const std::byte*>(blob), static_cast<uint32_t>(size)));
}
