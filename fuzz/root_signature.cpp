// Serialized root signatures, bare or inside a shader container, through the deserializers and the device.

#include "fuzz_support.h"

namespace {

// Reads every part of a description, as a program that inspects one would.
size_t Touch(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC& desc) {
    // The sum has no meaning of its own. It makes the result depend on what was read, so that a
    // wrong count or a dangling pointer in the description shows up as a bad access.
    size_t sum = desc.Version;
    if (desc.Version == D3D_ROOT_SIGNATURE_VERSION_1_0) {
        for (const D3D12_ROOT_PARAMETER& parameter : std::span(desc.Desc_1_0.pParameters, desc.Desc_1_0.NumParameters))
            if (parameter.ParameterType == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE)
                for (const D3D12_DESCRIPTOR_RANGE& range : std::span(parameter.DescriptorTable.pDescriptorRanges,
                                                                     parameter.DescriptorTable.NumDescriptorRanges))
                    sum += range.NumDescriptors;
        for (const D3D12_STATIC_SAMPLER_DESC& sampler :
             std::span(desc.Desc_1_0.pStaticSamplers, desc.Desc_1_0.NumStaticSamplers))
            sum += sampler.ShaderRegister;
        return sum;
    }
    const D3D12_ROOT_SIGNATURE_DESC1& newer = desc.Desc_1_1;
    for (const D3D12_ROOT_PARAMETER1& parameter : std::span(newer.pParameters, newer.NumParameters))
        if (parameter.ParameterType == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE)
            for (const D3D12_DESCRIPTOR_RANGE1& range :
                 std::span(parameter.DescriptorTable.pDescriptorRanges, parameter.DescriptorTable.NumDescriptorRanges))
                sum += range.NumDescriptors + range.Flags;
    for (const D3D12_STATIC_SAMPLER_DESC& sampler : std::span(newer.pStaticSamplers, newer.NumStaticSamplers))
        sum += sampler.ShaderRegister;
    return sum;
}

// The seeds are descriptions that must serialize, so a failure stops the process instead of
// leaving a seed out unnoticed. The bytes belong to the blob, which stays alive until the file is
// written.
void WriteSerialized(const std::filesystem::path& path, const D3D12_VERSIONED_ROOT_SIGNATURE_DESC& desc) {
    AppRef<ID3DBlob> blob;
    if (FAILED(D3D12SerializeVersionedRootSignature(&desc, blob.Put(), nullptr)))
        __builtin_trap();
    fuzz::WriteFile(path, {static_cast<const std::byte*>(blob->GetBufferPointer()), blob->GetBufferSize()});
}

// Every kind of parameter, range and sampler, at both versions.
void WriteSeeds(const std::filesystem::path& directory) {
    // The appended UAV range starts at offset 4, right behind the four SRVs. It is unbounded, and
    // nothing can be appended to an unbounded range, so the last range names its offset, 8,
    // itself.
    const D3D12_DESCRIPTOR_RANGE1 ranges[] = {
        {D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 4, 0, 0, D3D12_DESCRIPTOR_RANGE_FLAG_DATA_STATIC, 0},
        {D3D12_DESCRIPTOR_RANGE_TYPE_UAV, UINT_MAX, 1, 2, D3D12_DESCRIPTOR_RANGE_FLAG_DESCRIPTORS_VOLATILE,
         D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND},
        {D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 1, 3, 0, D3D12_DESCRIPTOR_RANGE_FLAG_NONE, 8},
    };
    // D3D12 does not let samplers share a table with other kinds of descriptor, hence a range, and
    // below a table, of their own.
    const D3D12_DESCRIPTOR_RANGE1 samplers{D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 2, 0, 0,
                                           D3D12_DESCRIPTOR_RANGE_FLAG_NONE,    0};
    // No two bindings may claim the same register, space and visibility. The table's SRVs take
    // registers 0 to 3 and the root SRV takes 5; the constants use register 0 in space 1, away
    // from the root CBV in space 0. An added parameter has to keep clear of these too.
    const D3D12_ROOT_PARAMETER1 parameters[] = {
        {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE, .DescriptorTable = {3, ranges}},
        {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE,
         .DescriptorTable = {1, &samplers},
         .ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL},
        {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS, .Constants = {0, 1, 4}},
        {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV, .Descriptor = {1, 0, D3D12_ROOT_DESCRIPTOR_FLAG_NONE}},
        {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_SRV, .Descriptor = {5, 0, D3D12_ROOT_DESCRIPTOR_FLAG_DATA_STATIC}},
        {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_UAV,
         .Descriptor = {6, 0, D3D12_ROOT_DESCRIPTOR_FLAG_DATA_VOLATILE}},
    };
    // Register 4 lies beyond the registers 0 and 1 of the sampler table. Both the newer and the
    // older seed use this sampler.
    const D3D12_STATIC_SAMPLER_DESC staticSampler{.Filter = D3D12_FILTER_ANISOTROPIC,
                                                  .AddressU = D3D12_TEXTURE_ADDRESS_MODE_WRAP,
                                                  .AddressV = D3D12_TEXTURE_ADDRESS_MODE_BORDER,
                                                  .AddressW = D3D12_TEXTURE_ADDRESS_MODE_MIRROR,
                                                  .MaxAnisotropy = 8,
                                                  .ComparisonFunc = D3D12_COMPARISON_FUNC_LESS,
                                                  .MaxLOD = D3D12_FLOAT32_MAX,
                                                  .ShaderRegister = 4};
    const D3D12_ROOT_SIGNATURE_FLAGS flags = D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT;

    WriteSerialized(directory / "newer",
                    {.Version = D3D_ROOT_SIGNATURE_VERSION_1_1,
                     .Desc_1_1 = {UINT(std::size(parameters)), parameters, 1, &staticSampler, flags}});
    // Version 1.0 has structures of its own without flags, so the arrays above cannot be used
    // again. Appending as the first range gives offset 0.
    const D3D12_DESCRIPTOR_RANGE olderRange{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 2, 0, 0,
                                            D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
    const D3D12_ROOT_PARAMETER olderParameters[] = {
        {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE, .DescriptorTable = {1, &olderRange}},
        {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS, .Constants = {0, 0, 2}},
        {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_UAV, .Descriptor = {0, 0}},
    };
    WriteSerialized(directory / "older",
                    {.Version = D3D_ROOT_SIGNATURE_VERSION_1_0,
                     .Desc_1_0 = {UINT(std::size(olderParameters)), olderParameters, 1, &staticSampler, flags}});
    // All but the version is zero: no parameters, no samplers and no flags.
    WriteSerialized(directory / "empty", {.Version = D3D_ROOT_SIGNATURE_VERSION_1_1});
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::PrepareProcess();
    fuzz::Device();
    fuzz::WriteSeedsIfAsked(*argc, *argv, WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Being volatile, it makes each store count, so the compiler cannot drop the reads in Touch as
    // having no effect.
    volatile size_t sum = 0;

    AppRef<ID3D12RootSignatureDeserializer> plain;
    if (SUCCEEDED(D3D12CreateRootSignatureDeserializer(data, size, IID_PPV_ARGS(plain.Put())))) {
        // Wraps the plain description so that Touch can take it. The copy is shallow: its arrays
        // still belong to the deserializer, which must outlive the description.
        const D3D12_VERSIONED_ROOT_SIGNATURE_DESC desc{D3D_ROOT_SIGNATURE_VERSION_1_0,
                                                       {.Desc_1_0 = *plain->GetRootSignatureDesc()}};
        sum = sum + Touch(desc);
    }

    AppRef<ID3D12VersionedRootSignatureDeserializer> versioned;
    if (SUCCEEDED(D3D12CreateVersionedRootSignatureDeserializer(data, size, IID_PPV_ARGS(versioned.Put())))) {
        // First the description in the version that the input was written in, then below in each
        // version by request.
        sum = sum + Touch(*versioned->GetUnconvertedRootSignatureDesc());
        for (const D3D_ROOT_SIGNATURE_VERSION version :
             {D3D_ROOT_SIGNATURE_VERSION_1_0, D3D_ROOT_SIGNATURE_VERSION_1_1, D3D_ROOT_SIGNATURE_VERSION_1_2}) {
            const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* desc = nullptr;
            // A version that cannot be delivered is passed over, and the pointer is followed only
            // after success.
            if (SUCCEEDED(versioned->GetRootSignatureDescAtVersion(version, &desc)))
                sum = sum + Touch(*desc);
        }
    }

    AppRef<ID3D12RootSignature> rootSignature;
    // The device gets the bytes even if both deserializers refused them, since it has to judge
    // them for itself. Refusal is an ordinary outcome, so the result is not looked at.
    fuzz::Device()->CreateRootSignature(0, data, size, IID_PPV_ARGS(rootSignature.Put()));
    return 0;
}
