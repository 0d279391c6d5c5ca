/*
 * Reads and writes containers, in which a header and a table of offsets lead to parts, each with a
 * code, a size and a payload. No shader code is compiled here: a container carries a program
 * header that tells the kind of shader, and a part that lists registered shaders by name, kind and
 * fingerprint. ContainerBuilder collects parts and lays them out in Build, while DXILContainer
 * parses the bytes once, and the queries then look up parts by code. A container that does not
 * parse is left without parts, so the queries find no program and no shaders in it.
 */
#include "converter/dxil2zir.h"
#include "reference/converter/archive.h"
#include "reference/converter/container_builder.h"
#include "reference/converter/hlsl.h"
#include "reference/converter/hooks.h"

#include <algorithm>
#include <xxhash.h>

namespace converter {

// Gives the archive the fields in the order of the payload. NameShaders writes by it and
// ShadersNamedBy reads by it, so a change of order or fields makes containers written earlier
// unreadable.
static void Describe(auto& archive, NamedShader& shader) {
    archive(shader.name, shader.kind, shader.fingerprint);
}

namespace {

constexpr uint32_t kContainerMagic = DXILFourCC("DXBC");
constexpr uint32_t kPartDXIL = DXILFourCC("DXIL");
constexpr uint32_t kPartShaderModel4 = DXILFourCC("SHDR"), kPartShaderModel5 = DXILFourCC("SHEX");
constexpr uint32_t kPartShaderNames = DXILFourCC("VLMS");

// An offset for each part follows.
struct ContainerHeader {
    uint32_t magic;
    DXILDigest digest;
    uint16_t majorVersion, minorVersion;
    uint32_t size, partCount;
};
// The header is copied as raw bytes, so it must have no padding: 4 + 16 + 2 * 2 + 2 * 4 = 32. The
// table of offsets is read from right behind it.
static_assert(sizeof(ContainerHeader) == 32);

struct PartHeader {
    uint32_t code, size;
};

// Both kinds of program begin with this.
struct ProgramHeader {
    uint16_t shaderModel; // a hexadecimal digit each for the major and the minor number
    uint16_t kind;
    // Counts words of four bytes and includes this header.
    uint32_t sizeInWords;
};

struct BitcodeHeader {
    uint32_t magic, version, offset, size;
};

// A target is judged by its prefix alone: "vs_5_0" and "vs_6_0" both fit a vertex shader.
// Libraries have no row, so HLSLToDXIL gives no bytecode for a library target.
constexpr std::pair<std::string_view, DXILShaderKind> kTargetPrefixes[] = {
    {"vs_", DXILShaderKind::Vertex}, {"ps_", DXILShaderKind::Pixel},         {"gs_", DXILShaderKind::Geometry},
    {"hs_", DXILShaderKind::Hull},   {"ds_", DXILShaderKind::Domain},        {"cs_", DXILShaderKind::Compute},
    {"ms_", DXILShaderKind::Mesh},   {"as_", DXILShaderKind::Amplification},
};

DXILDigest HashOf(std::span<const std::byte> bytes) {
    return std::bit_cast<DXILDigest>(XXH3_128bits(bytes.data(), bytes.size()));
}

bool IsProgram(const DXILPart& part) {
    return part.code == kPartDXIL || part.code == kPartShaderModel4 || part.code == kPartShaderModel5;
}

// Offsets count from the start of the container. One bad offset or size refuses the container as a
// whole, so callers never see a partial list.
std::optional<std::vector<DXILPart>> ParseParts(std::span<const std::byte> container, uint32_t count) {
    std::vector<DXILPart> parts;
    ByteReader offsets(container, sizeof(ContainerHeader));
    // Parts do not overlap. Holding a container to that keeps copies of its parts from outgrowing it.
    uint64_t unclaimed = container.size();
    // The count comes from the container and may be far too large. Nothing is reserved for it, and
    // each turn uses up four bytes of the table, so the loop ends at the latest when the table
    // runs past the container.
    while (parts.size() < count) {
        ByteReader part(container, offsets.TakeImage<uint32_t>());
        const auto header = part.TakeImage<PartHeader>();
        parts.push_back({header.code, part.Take(header.size)});
        // Take a container of 110 bytes with two offsets to one payload of 60. The first turn
        // leaves 50 unclaimed, and the second fails because 60 > 50. The part just added goes away
        // with the vector.
        if (offsets.Failed() || part.Failed() || header.size > unclaimed)
            return std::nullopt;
        unclaimed -= header.size;
    }
    return parts;
}

bool TargetFits(std::string_view target, DXILShaderKind kind) {
    return std::ranges::any_of(kTargetPrefixes,
                               [&](const auto& row) { return target.starts_with(row.first) && kind == row.second; });
}

ShaderBytecode OwnedDXIL(std::span<const std::byte> bytes) {
    return ShaderBytecode::Copy(bytes.data(), static_cast<uint32_t>(bytes.size()), ShaderBytecodeKind::DXIL);
}

} // namespace

ContainerBuilder& ContainerBuilder::AddPart(uint32_t code, std::span<const std::byte> payload) {
    // Copies the payload, so the caller's bytes need not last until Build.
    m_parts.emplace_back(code, std::vector(payload.begin(), payload.end()));
    return *this;
}

ContainerBuilder& ContainerBuilder::AddProgram(ShaderBytecodeKind bytecode, DXILShaderKind kind) {
    constexpr uint16_t kShaderModel5_0 = 0x50, kShaderModel6_0 = 0x60;
    constexpr uint32_t kDXIL1_0 = 0x100;
    ByteWriter program;
    if (bytecode == ShaderBytecodeKind::DXBC) {
        // The program is its header alone, of 8 bytes, so its size is 2 words.
        program.AppendImage(ProgramHeader{kShaderModel5_0, uint16_t(kind), sizeof(ProgramHeader) / 4});
        return AddPart(kPartShaderModel5, program.Take());
    }
    // Here a bitcode header of 16 bytes follows, so the size is (8 + 16) / 4 = 6 words.
    program.AppendImage(
        ProgramHeader{kShaderModel6_0, uint16_t(kind), (sizeof(ProgramHeader) + sizeof(BitcodeHeader)) / 4});
    // The offset equals the size of this header, so the bitcode would begin right behind it. Its
    // size of 0 says that there is none.
    program.AppendImage(BitcodeHeader{kPartDXIL, kDXIL1_0, sizeof(BitcodeHeader), 0});
    return AddPart(kPartDXIL, program.Take());
}

ContainerBuilder& ContainerBuilder::NameShaders(const std::vector<NamedShader>& shaders) {
    std::vector payload = ToBytes(shaders);
    // Pads with zero bytes to a multiple of four: 13 bytes become (13 + 3) / 4 * 4 = 16. Reading
    // the list back does not mind bytes left over at the end.
    payload.resize((payload.size() + 3) / 4 * 4);
    return AddPart(kPartShaderNames, payload);
}

std::vector<std::byte> ContainerBuilder::Build() const {
    const auto count = static_cast<uint32_t>(m_parts.size());
    // With two parts the first begins at 32 + 2 * 4 = 40. If its payload has 24 bytes, the second
    // begins at 40 + 8 + 24 = 72.
    const uint32_t firstPart = sizeof(ContainerHeader) + count * sizeof(uint32_t);
    ByteWriter offsets, parts;
    for (const auto& [code, payload] : m_parts) {
        // Must come before the part is appended, while the size of the parts so far is still the
        // place where this one begins.
        offsets(firstPart + parts.Size());
        parts.AppendImage(PartHeader{code, static_cast<uint32_t>(payload.size())});
        parts.Append(payload);
    }

    const std::vector body = parts.Take();
    ByteWriter container;
    // The digest covers the parts with their headers, but neither this header nor the offsets.
    container.AppendImage(
        ContainerHeader{kContainerMagic, HashOf(body), 1, 0, firstPart + uint32_t(body.size()), count});
    container.Append(offsets.Take());
    container.Append(body);
    return container.Take();
}

std::vector<NamedShader> ShadersNamedBy(const DXILContainer& container) {
    const DXILPart* part = DXCompiler::GetDxilPartByType(container, kPartShaderNames);
    if (!part)
        return {};
    std::vector<NamedShader> shaders;
    ByteReader reader(part->payload);
    reader(shaders);
    // A list that breaks off is dropped entirely, so a damaged part counts as naming no shader.
    return reader.Failed() ? std::vector<NamedShader>() : shaders;
}

DXILShaderKind ProgramKind(const DXILContainer& container) {
    const auto program = std::ranges::find_if(container.Parts(), IsProgram);
    if (program == container.Parts().end())
        return DXILShaderKind::Invalid;
    ByteReader reader(program->payload);
    const uint16_t kind = reader.TakeImage<ProgramHeader>().kind;
    // The number is checked before the cast, so that one beyond the known kinds becomes Invalid. A
    // payload too short for the header does as well.
    return reader.Failed() || kind > uint16_t(DXILShaderKind::Invalid) ? DXILShaderKind::Invalid : DXILShaderKind(kind);
}

} // namespace converter

using namespace converter;

ShaderBytecode ShaderBytecode::Copy(const void* data, uint32_t size, ShaderBytecodeKind kind) {
    // A size of 0 and a failed allocation end alike, in bytecode of the requested kind with no
    // data, which does not own anything.
    void* copy = size ? std::malloc(size) : nullptr;
    if (!copy)
        return {nullptr, 0, kind};
    ShaderBytecode bytecode(std::memcpy(copy, data, size), size, kind);
    bytecode.owned = true;
    return bytecode;
}

DXILContainer::DXILContainer(const void* data, size_t size, uint32_t) {
    // A null pointer counts as no bytes, whatever the size says, and then fails the check of the
    // header.
    const std::span bytes(static_cast<const std::byte*>(data), data ? size : 0);
    const auto header = ByteReader(bytes).TakeImage<ContainerHeader>();
    // The header states the container's own size, which may be less than what was passed in. Bytes
    // beyond it are ignored, but a size beyond the given bytes is refused.
    if (header.magic != kContainerMagic || header.majorVersion != 1 || header.size < sizeof header ||
        header.size > bytes.size())
        return;
    std::optional parts = ParseParts(bytes.first(header.size), header.partCount);
    if (!parts)
        return;
    m_valid = true;
    m_parts = std::move(*parts);
    // A digest of zeros counts as absent, and a hash of the whole container takes its place.
    m_digest = header.digest == DXILDigest{} ? HashOf(bytes.first(header.size)) : header.digest;
}

ShaderBytecodeKind DXILContainer::BytecodeType() const {
    // DXIL wins when a container holds both kinds of program. Without any program the answer is
    // Unstated.
    if (DXCompiler::GetDxilPartByType(*this, kPartDXIL))
        return ShaderBytecodeKind::DXIL;
    return std::ranges::any_of(m_parts, IsProgram) ? ShaderBytecodeKind::DXBC : ShaderBytecodeKind::Unstated;
}

const DXILPart* DXCompiler::GetDxilPartByType(const DXILContainer& container, uint32_t code) {
    // Finds the first part with the code. The pointer leads into the container's own list, so it
    // must not outlive the container.
    const auto found = std::ranges::find(container.Parts(), code, &DXILPart::code);
    return found == container.Parts().end() ? nullptr : &*found;
}

// The instructions are dropped. The kind of shader and every other part are kept.
void DXCompiler::DXBCToDXIL(const ShaderBytecode& in, ShaderBytecode& out) {
    const DXILContainer container(in.data, in.size);
    if (container.BytecodeType() != ShaderBytecodeKind::DXBC) {
        out = {};
        return;
    }
    ContainerBuilder builder;
    // The new program takes only its kind from the first old one. Old program parts are then left
    // out of the copy below.
    builder.AddProgram(ShaderBytecodeKind::DXIL, ProgramKind(container));
    for (const DXILPart& part : container.Parts())
        if (!IsProgram(part))
            builder.AddPart(part.code, part.payload);
    out = OwnedDXIL(builder.Build());
}

// Compiles nothing. The source, entry point and defines together look up a registered shader, and
// the caller gets a copy of its container. The arguments go only to the observer. The output is
// empty if no shader matches, the target is null or the target does not fit the shader's kind.
void DXCompiler::HLSLToDXIL(std::string_view source, const char* entryPoint, const char* target,
                            const std::vector<std::wstring>& defines, const std::vector<std::wstring>& arguments,
                            ShaderBytecode& out) {
    // Runs before the lookup, so the observer also sees requests that find no shader.
    if (const auto& observe = Hooks::Instance().hlslObserver)
        observe(defines, arguments);
    HLSLSource wanted{std::string(source), entryPoint ? entryPoint : ""};
    for (const std::wstring& define : defines)
        wanted.defines.emplace_back(define.begin(), define.end());
    const RegisteredShader* shader = FindSource(std::move(wanted));
    out = shader && target && TargetFits(target, shader->kind) ? OwnedDXIL(shader->dxil) : ShaderBytecode();
}

std::set<DXILEntryPoint> DXIL2ZIR::getEntryPoints() const {
    std::set<DXILEntryPoint> entryPoints;
    for (const NamedShader& shader : ShadersNamedBy(m_container))
        entryPoints.insert({shader.name, shader.kind});

    // A program that names no shader still tells its kind, though it will not convert.
    const DXILShaderKind kind = ProgramKind(m_container);
    // A library is left out because its kind tells nothing of the entry points inside it.
    if (entryPoints.empty() && kind != DXILShaderKind::Invalid && kind != DXILShaderKind::Library)
        entryPoints.insert({"main", kind});
    return entryPoints;
}

std::span<const std::byte> DXIL2ZIR::extractRootSignatureFromDXILContainer(const void* data, size_t size) {
    const std::span bytes(static_cast<const std::byte*>(data), data ? size : 0);
    // Bytes that do not begin as a container are taken for a bare serialized root signature and
    // returned as they are. A container without such a part gives an empty span.
    if (ByteReader(bytes).TakeImage<uint32_t>() != kContainerMagic)
        return bytes;
    const DXILContainer container(data, size);
    const DXILPart* part = DXCompiler::GetDxilPartByType(container, kDXILPartRootSignature);
    return part ? part->payload : std::span<const std::byte>();
}

std::vector<std::byte> hlsl::Shader::WithRootSignature(std::span<const std::byte> serialized) const {
    // The input may be a bare root signature or a container that holds one. The part receives the
    // bare bytes in both cases.
    return ContainerBuilder()
        .AddProgram(ShaderBytecodeKind::DXIL, m_shader->kind)
        .NameShaders({{m_shader->name, m_shader->kind, m_shader->fingerprint}})
        .AddPart(kDXILPartRootSignature,
                 DXIL2ZIR::extractRootSignatureFromDXILContainer(serialized.data(), serialized.size()))
        .Build();
}

std::vector<std::byte> hlsl::Library(std::initializer_list<Shader> shaders,
                                     std::initializer_list<DXILPart> furtherParts) {
    std::vector<NamedShader> names;
    for (const Shader& shader : shaders)
        names.push_back({shader.Definition().name, shader.Definition().kind, shader.Definition().fingerprint});
    ContainerBuilder builder;
    // The program header says only Library, so the kind of each shader survives solely in the part
    // with the names.
    builder.AddProgram(ShaderBytecodeKind::DXIL, DXILShaderKind::Library).NameShaders(names);
    for (const DXILPart& part : furtherParts)
        builder.AddPart(part.code, part.payload);
    return builder.Build();
}
