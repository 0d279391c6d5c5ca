#pragma once

// The part of a resource that a view or an access touches, in the form in which hazards are looked for.

#include "core/format_table.h"

#include <algorithm>

// Bounds are inclusive. The default is empty.
struct D3D11SubresourceSet {
    uint16_t firstSlice = UINT16_MAX, lastSlice = 0;
    uint16_t firstMip = UINT16_MAX, lastMip = 0;

    bool operator==(const D3D11SubresourceSet&) const = default;

    constexpr bool IsEmpty() const { return firstSlice > lastSlice || firstMip > lastMip; }

    constexpr D3D11SubresourceSet Intersection(D3D11SubresourceSet other) const {
        return {std::max(firstSlice, other.firstSlice), std::min(lastSlice, other.lastSlice),
                std::max(firstMip, other.firstMip), std::min(lastMip, other.lastMip)};
    }
    constexpr D3D11SubresourceSet Bounds(D3D11SubresourceSet other) const {
        return {std::min(firstSlice, other.firstSlice), std::max(lastSlice, other.lastSlice),
                std::min(firstMip, other.firstMip), std::max(lastMip, other.lastMip)};
    }
};

struct D3D11SubresourceDesc {
    struct ByteRange {
        uint32_t begin, end;
    };

    static constexpr D3D11SubresourceDesc OfBuffer(uint32_t begin, uint32_t end) {
        return {.bytes = {begin, end}, .isBuffer = true};
    }
    static D3D11SubresourceDesc OfTexture(D3D11SubresourceSet, Flags<FormatAspect>, uint32_t mipsOfTexture);

    // Both are of one resource. Byte ranges that only touch count as overlapping.
    bool Overlaps(const D3D11SubresourceDesc& other) const {
        if (isBuffer)
            return bytes.begin <= other.bytes.end && other.bytes.begin <= bytes.end;
        if (!aspect.Has(other.aspect))
            return false;
        return maskValid && other.maskValid ? (mask & other.mask) != 0 : !set.Intersection(other.set).IsEmpty();
    }

    bool operator==(const D3D11SubresourceDesc& other) const {
        if (isBuffer != other.isBuffer || mask != other.mask || aspect != other.aspect || maskValid != other.maskValid)
            return false;
        return isBuffer ? bytes.begin == other.bytes.begin && bytes.end == other.bytes.end : set == other.set;
    }

    // Grows to cover the other as well.
    void Merge(const D3D11SubresourceDesc& other) {
        if (isBuffer) {
            bytes = {std::min(bytes.begin, other.bytes.begin), std::max(bytes.end, other.bytes.end)};
            return;
        }
        set = set.Bounds(other.set);
        aspect |= other.aspect;
        mask |= other.mask;
        maskValid &= other.maskValid;
    }

    uint64_t mask = 0; // a bit for each subresource, where they all fit
    union {
        D3D11SubresourceSet set{};
        ByteRange bytes;
    };
    Flags<FormatAspect> aspect;
    bool maskValid = false;
    bool isBuffer = false;
};
