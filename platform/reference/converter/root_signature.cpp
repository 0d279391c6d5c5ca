/*
 * Translates root signatures between Direct3D's descriptions, their serialized form and
 * RootSignature, which holds either version in the terms of 1.1. Input of either kind is first
 * turned into a RootSignature, and output is made from that alone. Version1_0 and Version1_1
 * supply the types and conversions as template arguments, so that copying, parsing, writing and
 * describing are each written once. Descriptions handed out own the arrays that they point to and
 * go back through IRVersionedRootSignatureDescriptorRelease.
 */
#include "reference/converter/root_signature.h"

#include "converter/dxil2zir.h"
#include "reference/converter/archive.h"
#include "reference/converter/container_builder.h"
#include "reference/converter/failure.h"

namespace converter {
namespace {

// Ranges, root descriptors, constants and static samplers are serialized as Direct3D declares them. All offsets count
// from the header.
struct SerializedArray {
    uint32_t count, offset;
};

// Lies at the very start of the part, where Parser reads it at offset 0.
struct SerializedHeader {
    uint32_t version;
    SerializedArray parameters, staticSamplers;
    uint32_t flags;
};

// What lies at the offset depends on the type: a SerializedArray that leads on to the ranges of a
// table, the constants, or a root descriptor.
struct SerializedParameter {
    uint32_t type, visibility, offset;
};

// Version 1.0 promises nothing about what a descriptor or its data will hold.
D3D12_DESCRIPTOR_RANGE1 Upgrade(const D3D12_DESCRIPTOR_RANGE& range) {
    uint32_t flags = D3D12_DESCRIPTOR_RANGE_FLAG_DESCRIPTORS_VOLATILE;
    // A sampler has no data behind its descriptor, and Direct3D refuses data flags on sampler
    // ranges.
    if (range.RangeType != D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER)
        flags |= D3D12_DESCRIPTOR_RANGE_FLAG_DATA_VOLATILE;
    return {range.RangeType,
            range.NumDescriptors,
            range.BaseShaderRegister,
            range.RegisterSpace,
            D3D12_DESCRIPTOR_RANGE_FLAGS(flags),
            range.OffsetInDescriptorsFromTableStart};
}

D3D12_ROOT_DESCRIPTOR1 Upgrade(const D3D12_ROOT_DESCRIPTOR& descriptor) {
    return {descriptor.ShaderRegister, descriptor.RegisterSpace, D3D12_ROOT_DESCRIPTOR_FLAG_DATA_VOLATILE};
}

// Values of version 1.1 pass through unchanged. The plain overloads above win for the types of
// 1.0, so callers can write Upgrade for either version.
template <class Current>
Current Upgrade(const Current& value) {
    return value;
}

// Stands for version 1.0 as a template argument. From drops the flags, which 1.0 cannot express,
// so a signature that goes from 1.1 to 1.0 and back returns with volatile flags.
struct Version1_0 {
    static constexpr auto kNumber = D3D_ROOT_SIGNATURE_VERSION_1_0;
    // Points to the union member that is in use for this version.
    static constexpr auto kDescription = &D3D12_VERSIONED_ROOT_SIGNATURE_DESC::Desc_1_0;
    using Parameter = D3D12_ROOT_PARAMETER;
    using Range = D3D12_DESCRIPTOR_RANGE;
    using Descriptor = D3D12_ROOT_DESCRIPTOR;

    static Range From(const D3D12_DESCRIPTOR_RANGE1& range) {
        return {range.RangeType, range.NumDescriptors, range.BaseShaderRegister, range.RegisterSpace,
                range.OffsetInDescriptorsFromTableStart};
    }
    static Descriptor From(const D3D12_ROOT_DESCRIPTOR1& descriptor) {
        return {descriptor.ShaderRegister, descriptor.RegisterSpace};
    }
};

struct Version1_1 {
    static constexpr auto kNumber = D3D_ROOT_SIGNATURE_VERSION_1_1;
    static constexpr auto kDescription = &D3D12_VERSIONED_ROOT_SIGNATURE_DESC::Desc_1_1;
    using Parameter = D3D12_ROOT_PARAMETER1;
    using Range = D3D12_DESCRIPTOR_RANGE1;
    using Descriptor = D3D12_ROOT_DESCRIPTOR1;

    static auto From(const auto& value) { return value; }
};

constexpr auto kTable = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
constexpr auto kConstants = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;

// The types count up from the descriptor table at 0 to the UAV at 4. After this test, whatever is
// neither a table nor constants is a root descriptor, which the final else branches below rely on.
bool IsParameterType(uint32_t type) {
    return type <= D3D12_ROOT_PARAMETER_TYPE_UAV;
}

// Copies deeply, so the result holds no pointers into the caller's description. A null array is
// accepted where its count is zero; an unknown parameter type refuses the whole signature.
template <class Version>
std::optional<RootSignature> CopyDescription(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC& versioned) {
    const auto& desc = versioned.*Version::kDescription;
    if ((desc.NumParameters && !desc.pParameters) || (desc.NumStaticSamplers && !desc.pStaticSamplers))
        return std::nullopt;

    RootSignature signature{Version::kNumber, desc.Flags};
    signature.staticSamplers.assign(desc.pStaticSamplers, desc.pStaticSamplers + desc.NumStaticSamplers);
    for (const auto& given : std::span(desc.pParameters, desc.NumParameters)) {
        if (!IsParameterType(given.ParameterType))
            return std::nullopt;
        // The members left out here are zeroed or empty, so those that do not belong to the type
        // still have definite values.
        RootSignature::Parameter parameter{given.ParameterType, given.ShaderVisibility};
        if (parameter.type == kTable) {
            const auto& table = given.DescriptorTable;
            if (table.NumDescriptorRanges && !table.pDescriptorRanges)
                return std::nullopt;
            for (const auto& range : std::span(table.pDescriptorRanges, table.NumDescriptorRanges))
                parameter.ranges.push_back(Upgrade(range));
        } else if (parameter.type == kConstants) {
            parameter.constants = given.Constants;
        } else {
            parameter.descriptor = Upgrade(given.Descriptor);
        }
        signature.parameters.push_back(std::move(parameter));
    }
    return signature;
}

// Reads one part, once: the failure flag and the budget for arrays build up over the whole parse.
// Reads do not report errors themselves but set m_failed, which Parse looks at in the end. The
// bytes are borrowed and must outlive the parser.
class Parser {
public:
    explicit Parser(std::span<const std::byte> part) : m_part(part), m_unclaimed(part.size()) {}

    template <class Version>
    std::optional<RootSignature> Parse() {
        const auto header = Read<SerializedHeader>(0);
        RootSignature signature{Version::kNumber, D3D12_ROOT_SIGNATURE_FLAGS(header.flags)};
        signature.staticSamplers = ReadArray<D3D12_STATIC_SAMPLER_DESC>(header.staticSamplers);
        for (const SerializedParameter& parameter : ReadArray<SerializedParameter>(header.parameters)) {
            // Tested before the cast in ReadParameter, whose last branch would take an unknown
            // type for a root descriptor.
            if (!IsParameterType(parameter.type))
                return std::nullopt;
            signature.parameters.push_back(ReadParameter<Version>(parameter));
        }
        // This one test covers all the reads above, including those of ranges, constants and
        // descriptors.
        return m_failed ? std::nullopt : std::optional(std::move(signature));
    }

private:
    template <class Version>
    RootSignature::Parameter ReadParameter(const SerializedParameter& serialized) {
        RootSignature::Parameter parameter{D3D12_ROOT_PARAMETER_TYPE(serialized.type),
                                           D3D12_SHADER_VISIBILITY(serialized.visibility)};
        if (parameter.type == kTable) {
            for (const auto& range : ReadArray<typename Version::Range>(Read<SerializedArray>(serialized.offset)))
                parameter.ranges.push_back(Upgrade(range));
        } else if (parameter.type == kConstants) {
            parameter.constants = Read<D3D12_ROOT_CONSTANTS>(serialized.offset);
        } else {
            parameter.descriptor = Upgrade(Read<typename Version::Descriptor>(serialized.offset));
        }
        return parameter;
    }

    template <class T>
    T Read(uint64_t offset) {
        // Offsets may lead anywhere in the part, so each read starts a reader of its own.
        ByteReader reader(m_part, offset);
        const T value = reader.TakeImage<T>();
        m_failed |= reader.Failed();
        return value;
    }

    // Arrays cannot together be larger than the part, so that a small blob cannot ask for much memory.
    template <class T>
    std::vector<T> ReadArray(SerializedArray array) {
        // In 64 bits, so that a huge count cannot wrap to a small size. In a part of 100 bytes,
        // three parameters of 12 bytes leave 64 to claim: a table may then have three 1.0 ranges
        // of 20 bytes, but not four.
        const uint64_t size = uint64_t(array.count) * sizeof(T);
        m_failed |= size > m_unclaimed;
        // Also true after an earlier failed read, so a count that came from one allocates nothing.
        if (m_failed)
            return {};
        m_unclaimed -= size;
        std::vector<T> values;
        for (uint64_t i = 0; i < array.count; ++i)
            values.push_back(Read<T>(array.offset + i * sizeof(T)));
        return values;
    }

    std::span<const std::byte> m_part;
    // Bytes that arrays may still claim. Arrays that overlap are charged separately.
    uint64_t m_unclaimed;
    bool m_failed = false;
};

// Writes the header, the parameters, their contents and the static samplers, in that order.
// Parameters have a fixed size, so the place of the contents is known beforehand. With a table of
// two 1.1 ranges and one set of constants, the contents start at 24 + 2 * 12 = 48, the ranges at
// 56, the constants at 104 and the samplers at 116.
template <class Version>
std::vector<std::byte> SerializeAs(const RootSignature& signature) {
    const auto parameterCount = static_cast<uint32_t>(signature.parameters.size());
    const uint32_t contentsOffset = sizeof(SerializedHeader) + parameterCount * sizeof(SerializedParameter);
    ByteWriter parameters, contents;
    for (const RootSignature::Parameter& parameter : signature.parameters) {
        // Must be taken before anything is appended for this parameter.
        const uint32_t offset = contentsOffset + contents.Size();
        parameters.AppendImage(SerializedParameter{parameter.type, parameter.visibility, offset});
        if (parameter.type == kTable) {
            contents.AppendImage(
                SerializedArray{uint32_t(parameter.ranges.size()), offset + uint32_t(sizeof(SerializedArray))});
            for (const D3D12_DESCRIPTOR_RANGE1& range : parameter.ranges)
                contents.AppendImage(Version::From(range));
        } else if (parameter.type == kConstants) {
            contents.AppendImage(parameter.constants);
        } else {
            contents.AppendImage(Version::From(parameter.descriptor));
        }
    }

    ByteWriter part;
    part.AppendImage(SerializedHeader{Version::kNumber,
                                      {parameterCount, sizeof(SerializedHeader)},
                                      {uint32_t(signature.staticSamplers.size()), contentsOffset + contents.Size()},
                                      uint32_t(signature.flags)});
    // The order has to match the offsets computed above.
    part.Append(parameters.Take());
    part.Append(contents.Take());
    part.Append(std::as_bytes(std::span(signature.staticSamplers)));
    return part.Take();
}

// The virtual destructor lets a description be deleted without knowing its version.
struct OwnedDescription : D3D12_VERSIONED_ROOT_SIGNATURE_DESC {
    virtual ~OwnedDescription() = default;
};

// Builds a description whose pointers lead into its own vectors. A copy would still point into the
// original, so the object stays where DescribeAs allocates it.
template <class AsVersion>
class Description final : public OwnedDescription {
public:
    explicit Description(const RootSignature& signature) : m_staticSamplers(signature.staticSamplers) {
        for (const RootSignature::Parameter& parameter : signature.parameters)
            Add(parameter);
        Version = AsVersion::kNumber;
        // Must follow the loop, since m_parameters may move its elements while it grows.
        this->*AsVersion::kDescription = {uint32_t(m_parameters.size()), m_parameters.data(),
                                          uint32_t(m_staticSamplers.size()), m_staticSamplers.data(), signature.flags};
    }

private:
    void Add(const RootSignature::Parameter& parameter) {
        auto& described = m_parameters.emplace_back();
        described.ParameterType = parameter.type;
        described.ShaderVisibility = parameter.visibility;
        if (parameter.type == kTable) {
            // Growth of m_tables moves the inner vectors but not the ranges they hold, so pointers
            // taken for earlier tables stay good. The pointer for this table is taken once its
            // ranges are complete.
            auto& ranges = m_tables.emplace_back();
            for (const D3D12_DESCRIPTOR_RANGE1& range : parameter.ranges)
                ranges.push_back(AsVersion::From(range));
            described.DescriptorTable = {uint32_t(ranges.size()), ranges.data()};
        } else if (parameter.type == kConstants) {
            described.Constants = parameter.constants;
        } else {
            described.Descriptor = AsVersion::From(parameter.descriptor);
        }
    }

    std::vector<typename AsVersion::Parameter> m_parameters;
    std::vector<std::vector<typename AsVersion::Range>> m_tables;
    std::vector<D3D12_STATIC_SAMPLER_DESC> m_staticSamplers;
};

template <class Version>
IRRootSignatureDescriptor DescribeAs(const RootSignature& signature) {
    return IRRootSignatureDescriptor(new Description<Version>(signature));
}

} // namespace

std::optional<RootSignature> RootSignature::FromDescription(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* desc) {
    if (desc && desc->Version == Version1_0::kNumber)
        return CopyDescription<Version1_0>(*desc);
    if (desc && desc->Version == Version1_1::kNumber)
        return CopyDescription<Version1_1>(*desc);
    return std::nullopt;
}

// Reads the header for its version alone; the parser chosen by it then reads the header again.
std::optional<RootSignature> RootSignature::Parse(std::span<const std::byte> part) {
    switch (ByteReader(part).TakeImage<SerializedHeader>().version) {
    case Version1_0::kNumber: return Parser(part).Parse<Version1_0>();
    case Version1_1::kNumber: return Parser(part).Parse<Version1_1>();
    default: return std::nullopt;
    }
}

// Keeps the version that the signature came in. For 1.0 this drops the volatile flags that Upgrade
// added, and parsing adds them again.
std::vector<std::byte> RootSignature::Serialize() const {
    return version == Version1_0::kNumber ? SerializeAs<Version1_0>(*this) : SerializeAs<Version1_1>(*this);
}

} // namespace converter

using namespace converter;

IRRootSignatureDescriptor IRVersionedRootSignatureDescriptorCreateFromBlob(const void* blob, size_t size,
                                                                           std::unique_ptr<IRError>* error) {
    // The result is in the terms of 1.1 even when the blob holds version 1.0.
    if (const std::optional parsed = RootSignature::Parse(DXIL2ZIR::extractRootSignatureFromDXILContainer(blob, size)))
        return DescribeAs<Version1_1>(*parsed);
    ReportError(error, {IRErrorCode::InvalidRootSignature, "The blob holds no root signature of version 1.0 or 1.1"});
    return nullptr;
}

// Takes only descriptions made by DescribeAs: the cast assumes an OwnedDescription, so one that
// the caller filled in must not come here. Null does nothing.
void IRVersionedRootSignatureDescriptorRelease(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* desc) {
    delete static_cast<const OwnedDescription*>(desc);
}

// Returns an empty vector for a null description, another version or one that cannot be copied.
std::vector<std::byte> DXIL2ZIR::serializeRootSignature(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* desc) {
    const std::optional signature = RootSignature::FromDescription(desc);
    if (!signature)
        return {};
    return ContainerBuilder().AddPart(kDXILPartRootSignature, signature->Serialize()).Build();
}

// Takes the bare part, not a container around it. The two descriptions are separate objects, and
// the version tells which of them matches the input.
std::optional<IRDeserializedRootSignature> DXIL2ZIR::deserializeRootSignature(std::span<const std::byte> part) {
    const std::optional signature = RootSignature::Parse(part);
    if (!signature)
        return std::nullopt;
    return IRDeserializedRootSignature{DescribeAs<Version1_0>(*signature), DescribeAs<Version1_1>(*signature),
                                       signature->version};
}
