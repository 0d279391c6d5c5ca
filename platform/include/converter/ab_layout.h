#pragma once

// Where the parameters of a root signature lie in the root-argument block, and which registers they serve.

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

enum class ABLayoutEntryKind : uint32_t { DescriptorTable, Constants, RootView, StaticSamplers };

struct ABLayoutEntry {
    uint32_t offset = 0, size = 0;
    ABLayoutEntryKind kind = ABLayoutEntryKind::DescriptorTable;
};

struct ABLayout {
    static constexpr uint32_t kVisibilityCount = 8, kRangeTypeCount = 4;

    // Register space -> {first register, register count} -> {index of the entry, descriptors from its table's start}.
    using BindingMap = std::map<uint32_t, std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>>>;

    // One for each root parameter, and a last one for the table of static samplers if there are any.
    std::vector<ABLayoutEntry> entries;

    // By D3D12_SHADER_VISIBILITY, then by D3D12_DESCRIPTOR_RANGE_TYPE.
    std::array<std::array<BindingMap, kRangeTypeCount>, kVisibilityCount> bindingMaps;

    uint32_t flags = 0; // D3D12_ROOT_SIGNATURE_FLAGS
};

// A root signature as the pipeline code sees it. IDs count from 1; 0 means that there is none.
struct VLMRootSignature {
    const ABLayout* layout = nullptr;
    uint32_t id = 0;
};
