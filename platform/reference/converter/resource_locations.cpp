/*
 * Works out where a shader finds the resources it declares, appending one location per declaration
 * to the shader in the order of declaration. With root signatures, the bindings recorded in the
 * layouts are searched, the local layout before the global one. Without them, the registers are
 * entered in the slot tables of the reflection, numbered, and read back as descriptor indices.
 * Either way, the first resource that cannot be placed ends the work with an error, and the
 * locations are then incomplete.
 */
#include "reference/converter/converted_shader.h"

#include <d3d12.h>

namespace converter {
namespace {

// Ties a shader kind to the visibility by which root parameters address it and to the root
// signature flag that shuts it out.
struct StageAccess {
    DXILShaderKind kind;
    D3D12_SHADER_VISIBILITY visibility;
    uint32_t denyFlag;
};

constexpr StageAccess kStageAccess[] = {
    {DXILShaderKind::Vertex, D3D12_SHADER_VISIBILITY_VERTEX, D3D12_ROOT_SIGNATURE_FLAG_DENY_VERTEX_SHADER_ROOT_ACCESS},
    {DXILShaderKind::Hull, D3D12_SHADER_VISIBILITY_HULL, D3D12_ROOT_SIGNATURE_FLAG_DENY_HULL_SHADER_ROOT_ACCESS},
    {DXILShaderKind::Domain, D3D12_SHADER_VISIBILITY_DOMAIN, D3D12_ROOT_SIGNATURE_FLAG_DENY_DOMAIN_SHADER_ROOT_ACCESS},
    {DXILShaderKind::Geometry, D3D12_SHADER_VISIBILITY_GEOMETRY,
     D3D12_ROOT_SIGNATURE_FLAG_DENY_GEOMETRY_SHADER_ROOT_ACCESS},
    {DXILShaderKind::Pixel, D3D12_SHADER_VISIBILITY_PIXEL, D3D12_ROOT_SIGNATURE_FLAG_DENY_PIXEL_SHADER_ROOT_ACCESS},
    {DXILShaderKind::Amplification, D3D12_SHADER_VISIBILITY_AMPLIFICATION,
     D3D12_ROOT_SIGNATURE_FLAG_DENY_AMPLIFICATION_SHADER_ROOT_ACCESS},
    {DXILShaderKind::Mesh, D3D12_SHADER_VISIBILITY_MESH, D3D12_ROOT_SIGNATURE_FLAG_DENY_MESH_SHADER_ROOT_ACCESS},
};

StageAccess AccessOf(DXILShaderKind kind) {
    for (const StageAccess& access : kStageAccess)
        if (access.kind == kind)
            return access;
    // Kinds without a row, such as compute, have just the common visibility. A flag of 0 makes the
    // deny test in Find come out false for them.
    return {kind, D3D12_SHADER_VISIBILITY_ALL, 0};
}

IRError Unbound(const ShaderDefinition& shader, const ResourceDeclaration& resource, const char* why) {
    // Indexed by RegisterType, so the letters must keep the order of that enum: a Sampler at
    // register 3 is reported as s3.
    constexpr char kRegisterLetters[] = "tubs";
    return {IRErrorCode::UnboundResource,
            "Shader '" + shader.name + "' uses " + kRegisterLetters[size_t(resource.type)] +
                std::to_string(resource.firstRegister) + " in space " + std::to_string(resource.space) + ", " + why};
}

bool InShaderRecord(const ABLayout& layout, DXILShaderKind kind) {
    return (layout.flags & D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE) && kind != DXILShaderKind::Node;
}

std::optional<ResourceLocation> Find(const ABLayout& layout, DXILShaderKind kind, D3D12_SHADER_VISIBILITY visibility,
                                     const ResourceDeclaration& resource) {
    const ABLayout::BindingMap& map = layout.bindingMaps[visibility][size_t(resource.type)];
    const auto space = map.find(resource.space);
    if (space == map.end())
        return std::nullopt;
    // Ranges are ordered by first register, then by count. The greatest possible count in the key
    // puts the result past all ranges that start at or before the register, so the range just
    // before it is the nearest candidate.
    const auto after = space->second.upper_bound({resource.firstRegister, kUnbounded});
    if (after == space->second.begin())
        return std::nullopt;

    const auto& [registers, place] = *std::prev(after);
    const uint32_t skipped = resource.firstRegister - registers.first;
    // Summed in 64 bits because a large count could wrap. An unbounded array is content with one
    // register. For t6 with count 2 in a range of 8 from t4, 2 are skipped and 2 + 2 fits; with
    // count 7 it would not.
    if (uint64_t(skipped) + (resource.count == kUnbounded ? 1 : resource.count) > registers.second)
        return std::nullopt;

    using enum ResourceLocation::Form;
    const ABLayoutEntry& entry = layout.entries[place.first];
    switch (entry.kind) {
    case ABLayoutEntryKind::Constants: return {{.form = Constants, .offset = entry.offset, .extent = entry.size}};
    case ABLayoutEntryKind::RootView: return {{.form = Address, .offset = entry.offset}};
    default:
        // An unbounded array is cut to what is left of the range: 6 descriptors when 2 of 8 are
        // skipped.
        return {{.form = entry.kind == ABLayoutEntryKind::StaticSamplers && InShaderRecord(layout, kind) ? LocalSamplers
                                                                                                         : TableAddress,
                 .offset = entry.offset,
                 .firstDescriptor = place.second + skipped,
                 .extent = std::min(resource.count, registers.second - skipped)}};
    }
}

std::optional<ResourceLocation> Find(const ABLayout* layout, DXILShaderKind kind, const ResourceDeclaration& resource) {
    const StageAccess access = AccessOf(kind);
    if (!layout || (layout->flags & access.denyFlag))
        return std::nullopt;
    // A binding for this stage alone takes precedence over one that all stages see.
    const std::optional location = Find(*layout, kind, access.visibility, resource);
    return location ? location : Find(*layout, kind, D3D12_SHADER_VISIBILITY_ALL, resource);
}

struct SlotTable {
    std::vector<uint16_t> IRShaderReflection::* entries;
    uint32_t maxSlots;
};

// By RegisterType.
constexpr SlotTable kSlotTables[] = {
    {&IRShaderReflection::shaderResourceSlots, IRShaderReflection::kMaxShaderResourceSlots},
    {&IRShaderReflection::unorderedAccessSlots, IRShaderReflection::kMaxUnorderedAccessSlots},
    {&IRShaderReflection::constantBufferSlots, IRShaderReflection::kMaxConstantBufferSlots},
    {&IRShaderReflection::samplerSlots, IRShaderReflection::kMaxSamplerSlots},
};

} // namespace

std::optional<IRError> LocateThroughRootSignatures(ConvertedShader& shader, const ABLayout* global,
                                                   const ABLayout* local) {
    const ShaderDefinition& definition = *shader.definition;
    for (const ResourceDeclaration& resource : definition.resources) {
        std::optional location = Find(local, definition.kind, resource);
        if (location)
            location->isLocal = true;
        else
            location = Find(global, definition.kind, resource);

        if (!location)
            return Unbound(definition, resource, "which the root signature does not give its stage");
        using enum ResourceLocation::Form;
        if (resource.needsDescriptor && (location->form == Address || location->form == Constants))
            return Unbound(definition, resource, "which cannot be a root view");
        shader.locations.push_back(*location);
    }
    return std::nullopt;
}

std::optional<IRError> LocateThroughSlotTables(ConvertedShader& shader, IRShaderReflection& reflection) {
    const ShaderDefinition& definition = *shader.definition;
    for (const ResourceDeclaration& resource : definition.resources) {
        const SlotTable& table = kSlotTables[size_t(resource.type)];
        // An unbounded array at t1 ends at 4294967296, which 32 bits would wrap to 0 and let
        // through.
        const uint64_t end = uint64_t(resource.firstRegister) + resource.count;
        if (resource.space != 0 || end > table.maxSlots)
            return Unbound(definition, resource, "which needs a root signature");
        std::vector<uint16_t>& entries = reflection.*table.entries;
        entries.resize(std::max<size_t>(entries.size(), end), IRShaderReflection::kUnusedSlot);
        // The 0 merely marks the slots as used. Numbers must wait until all declarations are
        // entered, since they depend on the used slots before them.
        std::fill_n(entries.begin() + resource.firstRegister, resource.count, 0);
    }

    // Numbering in slot order keeps the entries of an array together.
    reflection.hasSlotTables = true;
    // With t0, t2 and b0 in use and a count that starts at 0, t0 gets 0, t2 gets 1 and b0 gets 2.
    // A slot that two declarations share is numbered once.
    for (const SlotTable& table : kSlotTables)
        for (uint16_t& entry : reflection.*table.entries)
            if (entry != IRShaderReflection::kUnusedSlot)
                entry = static_cast<uint16_t>(reflection.argumentEntryCount++);

    for (const ResourceDeclaration& resource : definition.resources) {
        const std::vector<uint16_t>& entries = reflection.*kSlotTables[size_t(resource.type)].entries;
        shader.locations.push_back({.firstDescriptor = entries[resource.firstRegister], .extent = resource.count});
    }
    return std::nullopt;
}

} // namespace converter
