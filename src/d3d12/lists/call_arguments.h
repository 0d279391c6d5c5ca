#pragma once

// How the lists read what a program passes them.

#include "core/descriptor_heap.h"
#include "zirel/types.h"

#include <d3d12.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>

class D3D12Device;
struct AttachmentHeapRange;
class VLMBuffer;
class VLMTexture;
struct VLMAttachmentState;

inline constexpr UINT kMaxRenderTargets = D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT;
inline constexpr UINT kMaxVertexBuffers = D3D12_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT;
inline constexpr UINT kMaxViewports = D3D12_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE;
inline constexpr UINT kMaxDescriptorHeaps = 2;
inline constexpr UINT kMaxSamplePositions = 16;
inline constexpr uint64_t kMaxScissorExtent = D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION;
inline constexpr std::array<float, 4> kDefaultBlendFactors{1, 1, 1, 1};

// A null array is empty, whatever its count.
template <class T>
std::span<T> Given(T* values, size_t count) {
    return {values, values ? count : 0};
}

template <class T>
std::array<T, 4> FourOf(const T* values) {
    return {values[0], values[1], values[2], values[3]};
}

constexpr UINT SlotsThatFit(UINT firstSlot, UINT count, UINT slotCount) {
    return std::min(count, slotCount - std::min(firstSlot, slotCount));
}

// The part of the rectangle within that extent. One that is inside out becomes empty.
constexpr D3D12_RECT ClampRect(const D3D12_RECT& rect, uint64_t width, uint64_t height) {
    const LONG left = std::clamp<LONG>(rect.left, 0, LONG(width)), top = std::clamp<LONG>(rect.top, 0, LONG(height));
    return {left, top, std::clamp<LONG>(rect.right, left, LONG(width)),
            std::clamp<LONG>(rect.bottom, top, LONG(height))};
}

constexpr bool IsEmpty(const D3D12_RECT& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

// Of a clamped rectangle.
constexpr ZRLRegion RegionOf(const D3D12_RECT& rect, uint64_t firstPlane = 0, uint64_t planeCount = 1) {
    return {{uint64_t(rect.left), uint64_t(rect.top), firstPlane},
            {uint64_t(rect.right - rect.left), uint64_t(rect.bottom - rect.top), planeCount}};
}

constexpr bool IsOcclusionQuery(D3D12_QUERY_TYPE type) {
    return type == D3D12_QUERY_TYPE_OCCLUSION || type == D3D12_QUERY_TYPE_BINARY_OCCLUSION;
}

constexpr bool IsSamplerFeedbackResolve(D3D12_RESOLVE_MODE mode) {
    return mode == D3D12_RESOLVE_MODE_ENCODE_SAMPLER_FEEDBACK || mode == D3D12_RESOLVE_MODE_DECODE_SAMPLER_FEEDBACK;
}

// Null for null, and for a resource of another kind.
VLMBuffer* BufferOf(ID3D12Resource*);
VLMTexture* TextureOf(ID3D12Resource*);
ZRLBuffer* PlatformBufferOf(ID3D12Resource*);

// Null unless the resource is a buffer with a predicate's eight bytes at the offset.
VLMBuffer* PredicateOf(ID3D12Resource*, UINT64 offset);

// Those that the GPU holds: depth and stencil, or luma and chroma.
uint32_t PlaneCountOf(const VLMTexture&);
bool HasSubresource(const VLMTexture&, UINT subresource);
ZRLSize ExtentOfLevel(const VLMResourceDesc&, uint32_t level);

ZRLSize ExtentOfSubresource(const VLMTexture&, UINT subresource);
inline bool SameExtent(const VLMTexture& a, UINT aSubresource, const VLMTexture& b, UINT bSubresource) {
    return ExtentOfSubresource(a, aSubresource) == ExtentOfSubresource(b, bSubresource);
}

// Whether the rectangle, moved to (x, y), lies within the subresource.
bool Holds(const VLMTexture&, UINT subresource, UINT x, UINT y, const D3D12_RECT&);

// The rectangle cut to the subresource, or all of that without one.
D3D12_RECT RectOfSubresource(const VLMTexture&, UINT subresource, const D3D12_RECT*);

// A render-target view is of a colour format, and a depth-stencil view of one with depth or stencil. The two kinds of
// descriptor are alike, so that a program can give one for the other.
bool IsDepthStencilView(const VLMAttachmentDescriptor&);

// Copies the descriptors that OMSetRenderTargets names, and tells how many there are: without any, one null target.
// A target that its handle's heap does not hold, such as one of a single range beyond the heap's end, is null. `heap`
// is as D3D12Device::AttachmentsAt takes it.
UINT ReadRenderTargets(const D3D12Device&, UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE*, bool singleRange,
                       std::span<VLMAttachmentDescriptor, kMaxRenderTargets> descriptors, AttachmentHeapRange& heap);

// The sample count is that of the first target with a view, and 0 without any.
VLMAttachmentState DescribeTargets(std::span<const VLMAttachmentDescriptor> colors,
                                   const VLMAttachmentDescriptor& depthStencil);

struct DescriptorHeapPair {
    VLMDescriptorHeap *resources = nullptr, *samplers = nullptr;
};

// Nothing for a count other than 1 or 2.
std::optional<DescriptorHeapPair> ReadDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const*);
