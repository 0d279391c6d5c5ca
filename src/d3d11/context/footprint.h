#pragma once

// How the data of an update or a map lies in the application's memory.

#include "core/resource.h"

#include <d3d11_4.h>

#include <bit>
#include <optional>

// As a pitch: that of rows or images with nothing between them.
inline constexpr UINT kTightPitch = 0xFFFFFFFF;

struct ResourceFootprint {
    // From the first byte to the last.
    uint32_t size;
    uint32_t rowPitch, depthPitch;
    uint32_t rowBytes, rowCount, imageCount; // a row is one of blocks
};

constexpr bool IsEmpty(const D3D11_BOX& box) {
    return box.left >= box.right || box.top >= box.bottom || box.front >= box.back;
}

// All zero for none.
constexpr VLMBox ToVLMBox(const D3D11_BOX* box) {
    return box ? std::bit_cast<VLMBox>(*box) : VLMBox{};
}

// A null box is the whole subresource. Nothing for a subresource that does not exist, for a box that is empty or
// reaches outside it, and for more than 4 GiB.
std::optional<ResourceFootprint> GetResourceFootprint(VLMResource&, uint32_t subresource, uint32_t rowPitch,
                                                      uint32_t depthPitch, const D3D11_BOX*);

// Copies data of that footprint into a mapping, whose pitches may be wider.
void CopyToMapping(const D3D11_MAPPED_SUBRESOURCE& destination, const std::byte* source, const ResourceFootprint&);
