/*
 * Converts a Direct3D root signature description into the layout of its argument block, which
 * tells where an argument lies and which argument serves a register. The description is parsed
 * into a RootSignature, then a LayoutBuilder walks the parameters in order, adding an entry with
 * AddEntry before Bind attaches registers to it. Static samplers follow as one last entry. A
 * conflict does not stop the walk: the builder keeps the first problem as text, and the caller
 * must look at it before taking the layout.
 */
#include "converter/dxil2zir.h"
#include "reference/converter/failure.h"
#include "reference/converter/root_signature.h"
#include "reference/converter/shader_definition.h"

namespace converter {
namespace {

// A local root signature has no smaller limit than the shader record that holds its arguments.
constexpr uint64_t kMaxArgumentBytes = D3D12_RAYTRACING_MAX_SHADER_RECORD_STRIDE;

struct RegisterRange {
    uint32_t visibility, type, space, first, count;

    // Added in 64 bits, since an unbounded count would wrap: first 5 and count 0xFFFFFFFF end at
    // 0x100000004, not at 4.
    uint64_t End() const { return uint64_t(first) + count; }
};

D3D12_DESCRIPTOR_RANGE_TYPE RangeTypeOf(D3D12_ROOT_PARAMETER_TYPE rootView) {
    switch (rootView) {
    case D3D12_ROOT_PARAMETER_TYPE_SRV: return D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
    case D3D12_ROOT_PARAMETER_TYPE_UAV: return D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
    default: return D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
    }
}

// The ranges of a map do not overlap each other, so only the last one that starts before the end can reach in.
bool Overlaps(const ABLayout::BindingMap& map, const RegisterRange& range) {
    const auto space = map.find(range.space);
    if (space == map.end())
        return false;
    const auto last = static_cast<uint32_t>(std::min<uint64_t>(range.End() - 1, kUnbounded));
    // Keys sort by first register, then by count, so this steps past whatever starts at or before
    // the last register. Against {0, 4} and {8, 2}, registers 3 to 4 find {0, 4}, and 0 + 4 > 3 is
    // an overlap; registers 4 to 7 find it too, but 4 > 4 fails.
    const auto after = space->second.upper_bound({last, kUnbounded});
    if (after == space->second.begin())
        return false;
    const auto [first, count] = std::prev(after)->first;
    return uint64_t(first) + count > range.first;
}

class LayoutBuilder {
public:
    explicit LayoutBuilder(const RootSignature& signature) {
        m_layout.flags = signature.flags;
        // An entry is added per parameter and in the same order, which lets Refuse use the entry's
        // index as the parameter's number.
        for (const RootSignature::Parameter& parameter : signature.parameters)
            AddParameter(parameter);
        if (!signature.staticSamplers.empty())
            AddStaticSamplers(signature.staticSamplers);
    }

    const std::string& Problem() const { return m_problem; }
    ABLayout Take() { return std::move(m_layout); }

private:
    void AddParameter(const RootSignature::Parameter& parameter) {
        if (parameter.type == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) {
            AddTable(parameter);
        } else if (parameter.type == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS) {
            const D3D12_ROOT_CONSTANTS& constants = parameter.constants;
            AddEntry(ABLayoutEntryKind::Constants, uint64_t(constants.Num32BitValues) * sizeof(uint32_t));
            Bind({parameter.visibility, D3D12_DESCRIPTOR_RANGE_TYPE_CBV, constants.RegisterSpace,
                  constants.ShaderRegister, 1});
        } else {
            AddEntry(ABLayoutEntryKind::RootView);
            Bind({parameter.visibility, RangeTypeOf(parameter.type), parameter.descriptor.RegisterSpace,
                  parameter.descriptor.ShaderRegister, 1});
        }
    }

    void AddTable(const RootSignature::Parameter& table) {
        AddEntry(ABLayoutEntryKind::DescriptorTable);
        uint64_t next = 0;
        for (const D3D12_DESCRIPTOR_RANGE1& range : table.ranges) {
            if (range.OffsetInDescriptorsFromTableStart != D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND)
                next = range.OffsetInDescriptorsFromTableStart;
            // An unbounded range pushes the position to this limit or beyond, so a range appended
            // after it has no place, whereas an explicit offset starts afresh. Two appended ranges
            // of 4 and 2 descriptors get positions 0 and 4.
            if (next >= kUnbounded)
                return Refuse("appends a range to an unbounded one");
            Bind({table.visibility, range.RangeType, range.RegisterSpace, range.BaseShaderRegister,
                  range.NumDescriptors},
                 static_cast<uint32_t>(next));
            next += range.NumDescriptors;
        }
    }

    void AddStaticSamplers(std::span<const D3D12_STATIC_SAMPLER_DESC> samplers) {
        AddEntry(ABLayoutEntryKind::StaticSamplers);
        uint32_t position = 0;
        for (const D3D12_STATIC_SAMPLER_DESC& sampler : samplers)
            Bind({sampler.ShaderVisibility, D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, sampler.RegisterSpace,
                  sampler.ShaderRegister, 1},
                 position++);
    }

    // Naturally aligned, as Direct3D lays out the arguments of a shader record.
    void AddEntry(ABLayoutEntryKind kind, uint64_t size = sizeof(uint64_t)) {
        const uint64_t alignment = kind == ABLayoutEntryKind::Constants ? sizeof(uint32_t) : sizeof(uint64_t);
        // Three constants at offset 0 take 12 bytes, so a root view after them moves up to offset
        // 16 and ends at 24.
        const uint64_t offset = (m_size + alignment - 1) / alignment * alignment;
        m_layout.entries.push_back({uint32_t(offset), uint32_t(size), kind});
        // Kept in 64 bits, so a size that was cut short in the 32-bit entry still exceeds the
        // limit below.
        m_size = offset + size;
        if (m_size > kMaxArgumentBytes)
            Refuse("does not fit into the argument block");
    }

    // Has the latest entry serve the registers.
    void Bind(const RegisterRange& range, uint32_t positionInTable = 0) {
        if (range.visibility >= ABLayout::kVisibilityCount || range.type >= ABLayout::kRangeTypeCount)
            return Refuse("has an unknown visibility or range type");
        // An empty range has no last register, which Overlaps relies on, so it must not get that
        // far.
        if (range.count == 0)
            return;
        // Pixel and vertex shaders may have a b0 of their own, but a range visible to all stages
        // clashes with the same registers of a single stage. Maps are separate by range type, so
        // t0 and u0 do not meet.
        for (uint32_t other = 0; other < ABLayout::kVisibilityCount; ++other) {
            const bool sharesStage = other == range.visibility || other == D3D12_SHADER_VISIBILITY_ALL ||
                                     range.visibility == D3D12_SHADER_VISIBILITY_ALL;
            if (sharesStage && Overlaps(m_layout.bindingMaps[other][range.type], range))
                return Refuse("binds a register that is already bound");
        }
        m_layout.bindingMaps[range.visibility][range.type][range.space][{range.first, range.count}] = {
            uint32_t(m_layout.entries.size() - 1), positionInTable};
    }

    // Keeps the first problem and ignores later ones. It names the latest entry, so an entry must
    // have been added before.
    void Refuse(const char* why) {
        if (!m_problem.empty())
            return;
        const bool isSampler = m_layout.entries.back().kind == ABLayoutEntryKind::StaticSamplers;
        m_problem = (isSampler ? "A static sampler" : "Root parameter " + std::to_string(m_layout.entries.size() - 1)) +
                    " " + why;
    }

    ABLayout m_layout;
    uint64_t m_size = 0;
    std::string m_problem;
};

} // namespace
} // namespace converter

ABLayout DXIL2ZIR::createABLayoutFromRootSignatureDesc(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* desc,
                                                       std::unique_ptr<IRError>* error) {
    using namespace converter;
    const std::optional signature = RootSignature::FromDescription(desc);
    if (!signature) {
        ReportError(error, {IRErrorCode::InvalidRootSignature, "The description is malformed"});
        return {};
    }
    LayoutBuilder builder(*signature);
    if (!builder.Problem().empty()) {
        ReportError(error, {IRErrorCode::InvalidRootSignature, builder.Problem()});
        return {};
    }
    return builder.Take();
}
