/*
 * Takes root signature descriptions through serialization to bytes and back, between versions 1.0
 * and 1.1, and on to device objects, then feeds the same entry points truncated, overwritten and
 * over-limit input. Serialize and SerializeVersion1_0 turn a description into a plain byte vector,
 * so a round trip is proved by comparing bytes rather than fields. kParameters is the shared
 * description whose blob the round trip and damage tests start from.
 */
#include "d3d12/d3d12_fixture.h"

#include "d3d12/root_signature.h"
#include "support/captured_log.h"

namespace {

using testing::FieldsAre;
using Bytes = std::vector<std::byte>;

D3D12_TEST_SUITE(RootSignatureTest);
using RootSignatureRulesTest = D3D12Fixture;

Bytes BytesOf(ID3DBlob* blob) {
    const auto* bytes = static_cast<const std::byte*>(blob->GetBufferPointer());
    return {bytes, bytes + blob->GetBufferSize()};
}

Bytes Serialize(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC& desc) {
    AppRef<ID3DBlob> blob;
    EXPECT_OK(D3D12SerializeVersionedRootSignature(&desc, blob.Put(), nullptr));
    return blob ? BytesOf(blob.Get()) : Bytes();
}

Bytes SerializeVersion1_0(const std::vector<D3D12_ROOT_PARAMETER>& parameters) {
    static constexpr D3D12_STATIC_SAMPLER_DESC kSampler = StaticSampler(3);
    return Serialize({.Version = D3D_ROOT_SIGNATURE_VERSION_1_0,
                      .Desc_1_0 = {static_cast<UINT>(parameters.size()), parameters.data(), 1, &kSampler}});
}

// The arguments are type, first register and count: the first range is five SRVs from t2, which
// the round trip test reads back as count 5, base 2.
const D3D12_DESCRIPTOR_RANGE kRanges[] = {DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 2, 5),
                                          DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1)};
// The table parameter keeps a pointer to kRanges, so that array has to be defined first and stay
// alive while this vector is in use.
const std::vector kParameters = {RootConstants(0, 3), RootTable(kRanges), RootView(D3D12_ROOT_PARAMETER_TYPE_CBV, 1)};

TEST_P(RootSignatureTest, BothVersionsComeBackAsTheyWent) {
    ID3D12Device* const device = Device();
    const Bytes older = SerializeVersion1_0(kParameters);
    AppRef<ID3D12RootSignatureDeserializer> plain;
    ASSERT_OK(D3D12CreateRootSignatureDeserializer(older.data(), older.size(), IID_PPV_ARGS(plain.Put())));
    const D3D12_ROOT_SIGNATURE_DESC& desc = *plain->GetRootSignatureDesc();
    ASSERT_EQ(desc.NumParameters, 3u);
    EXPECT_THAT(desc.pParameters[1].DescriptorTable.pDescriptorRanges[0],
                FieldsAre(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 5, 2, 0, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND));
    EXPECT_EQ(desc.pStaticSamplers[0].ShaderRegister, 3u);

    AppRef<ID3D12VersionedRootSignatureDeserializer> versioned;
    const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* converted = nullptr;
    ASSERT_OK(D3D12CreateVersionedRootSignatureDeserializer(older.data(), older.size(), IID_PPV_ARGS(versioned.Put())));
    EXPECT_EQ(Serialize(*versioned->GetUnconvertedRootSignatureDesc()), older);
    ASSERT_OK(versioned->GetRootSignatureDescAtVersion(D3D_ROOT_SIGNATURE_VERSION_1_2, &converted));
    ASSERT_EQ(converted->Version, D3D_ROOT_SIGNATURE_VERSION_1_1);

    // The description belongs to the deserializer, so it must be serialized before versioned takes
    // a new object.
    const Bytes newer = Serialize(*converted);
    ASSERT_OK(D3D12CreateVersionedRootSignatureDeserializer(newer.data(), newer.size(), IID_PPV_ARGS(versioned.Put())));
    EXPECT_EQ(Serialize(*versioned->GetUnconvertedRootSignatureDesc()), newer);
    ASSERT_OK(versioned->GetRootSignatureDescAtVersion(D3D_ROOT_SIGNATURE_VERSION_1_0, &converted));
    EXPECT_EQ(Serialize(*converted), older);

    AppRef<D3D12RootSignature> made[3];
    // The first and third objects come from identical bytes and share an ID. The second says the
    // same in version 1.1 and gets another ID, yet its binding hash is equal.
    for (size_t i = 0; const Bytes& blob : {older, newer, older})
        ASSERT_OK(device->CreateRootSignature(0, blob.data(), blob.size(), IID_PPV_ARGS(made[i++].Put())));
    for (const AppRef<D3D12RootSignature>& root : made) {
        // The static sampler entry is the last eight bytes of the arguments.
        EXPECT_EQ(root->ArgSize(), root->StaticSamplerOffset().value() + 8);
        EXPECT_EQ(root->BindingHash(), made[0]->BindingHash());
        EXPECT_FALSE(root->Parameter(3));
    }
    EXPECT_EQ(made[2]->ID(), made[0]->ID());
    EXPECT_NE(made[1]->ID(), made[0]->ID());
}

TEST_F(RootSignatureRulesTest, DamagedBlobsFailCleanly) {
    // Hands one blob to the three entry points and checks that an object comes back exactly when
    // the call succeeded. The codes are returned for callers that expect particular ones.
    const auto attempt = [this](const Bytes& blob) {
        AppRef<ID3D12RootSignature> root;
        AppRef<ID3D12RootSignatureDeserializer> plain;
        AppRef<ID3D12VersionedRootSignatureDeserializer> versioned;
        const std::array results = {
            Device()->CreateRootSignature(0, blob.data(), blob.size(), IID_PPV_ARGS(root.Put())),
            D3D12CreateRootSignatureDeserializer(blob.data(), blob.size(), IID_PPV_ARGS(plain.Put())),
            D3D12CreateVersionedRootSignatureDeserializer(blob.data(), blob.size(), IID_PPV_ARGS(versioned.Put()))};
        EXPECT_EQ((std::array{!root, !plain, !versioned}),
                  (std::array<bool, 3>{FAILED(results[0]), FAILED(results[1]), FAILED(results[2])}));
        return results;
    };
    const Bytes whole = SerializeVersion1_0(kParameters);
    for (size_t size = 1; size < whole.size(); ++size)
        ASSERT_EQ(attempt({whole.begin(), whole.begin() + size}), (std::array{E_FAIL, E_INVALIDARG, E_INVALIDARG}))
            << size;

    // None of those has taken an ID.
    EXPECT_EQ(D3D12RootSignature::FromInterface(CreateRootSignature().Get())->ID(), 1u);

    // Any word may be an offset or a count. Some of these blobs are still valid; none may be read out of bounds.
    for (size_t offset = 0; offset < whole.size(); offset += sizeof(uint32_t)) {
        // The last value, used as an offset, points at the final word of the blob: in range
        // itself, with room for just four bytes.
        for (const uint32_t hostile : {UINT32_MAX, 0x7FFFFFF0u, static_cast<uint32_t>(whole.size() - 4)}) {
            Bytes blob = whole;
            std::memcpy(&blob[offset], &hostile, sizeof hostile);
            attempt(blob);
        }
    }
}

TEST_F(RootSignatureRulesTest, Limits) {
    const auto create = [this](const std::vector<D3D12_ROOT_PARAMETER>& parameters) {
        const Bytes blob = SerializeVersion1_0(parameters);
        AppRef<ID3D12RootSignature> root;
        return Device()->CreateRootSignature(0, blob.data(), blob.size(), IID_PPV_ARGS(root.Put()));
    };
    std::vector<D3D12_ROOT_PARAMETER> many;
    // A root signature may cost 64 words and a constant costs one, so 64 fit and the 65th is
    // refused. The static sampler adds nothing to the cost.
    for (UINT i = 0; i < 64; ++i)
        many.push_back(RootConstants(i, 1));
    EXPECT_OK(create(many));
    many.push_back(RootConstants(64, 1));
    EXPECT_EQ(create(many), E_INVALIDARG);

    // Opened after the failure above, so the log counts just the two that follow: a sampler mixed
    // with SRVs in one table, and two parameters on the same register.
    const CapturedLog log;
    const D3D12_DESCRIPTOR_RANGE mixed[] = {kRanges[0], DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0)};
    EXPECT_EQ(create({RootTable(mixed)}), E_INVALIDARG);
    EXPECT_EQ(create({RootConstants(0, 1), RootConstants(0, 1)}), E_INVALIDARG);
    EXPECT_EQ(log.Count("Failed to create root signature: 0x80070057"), 2u);
    EXPECT_EQ(log.Count("Invalid root signature description"), 1u);

    // A local root signature takes no argument space, even with parameters and a static sampler.
    const auto local =
        CreateRootSignature(kParameters, {StaticSampler(0)}, D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE);
    EXPECT_EQ(D3D12RootSignature::FromInterface(local.Get())->ArgSize(), 0u);
    EXPECT_FALSE(D3D12RootSignature::FromInterface(local.Get())->StaticSamplerOffset());
    EXPECT_EQ(D3D12RootSignature::FromInterface(CreateRootSignature().Get())->ArgSize(), 8u);

    AppRef<ID3DBlob> blob;
    // This call takes 1.0 descriptions, so asking it for 1.1 fails; the second description counts
    // a parameter but has a null pointer to it.
    const D3D12_ROOT_SIGNATURE_DESC empty{}, withoutItsParameters{.NumParameters = 1};
    EXPECT_EQ(D3D12SerializeRootSignature(&empty, D3D_ROOT_SIGNATURE_VERSION_1_1, blob.Put(), nullptr), E_INVALIDARG);
    EXPECT_EQ(D3D12SerializeRootSignature(&withoutItsParameters, D3D_ROOT_SIGNATURE_VERSION_1_0, blob.Put(), nullptr),
              E_INVALIDARG);
    // Serialize also expects success, so here the call must report success and still give no
    // bytes.
    EXPECT_EQ(Serialize({.Version = D3D_ROOT_SIGNATURE_VERSION_1_2}), Bytes());
}

} // namespace
