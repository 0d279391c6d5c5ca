#pragma once

// The state that a command list's setters change. Nothing is recorded until a command needs it; then each dirty bit
// becomes a record.

#include "Submodules/JRL/runtime/jrl_command_store.h"

namespace jrl {

// The slots of one kind of binding. A replayer's tables outlive encoders, so only what changed is ever sent.
template <class Command>
class BindingSlots {
public:
    using Mask = SlotMask<Command::kSlotCount>;

    uint64_t operator[](uint32_t slot) const { return m_values[slot]; }
    const Mask& Bound() const { return m_bound; }

    // Tells whether anything changed. A slot beyond the table is ignored.
    bool Set(uint32_t slot, uint64_t value) {
        if (slot >= Command::kSlotCount || m_values[slot] == value)
            return false;
        m_values[slot] = value;
        m_dirty.Set(slot);
        m_bound.Set(slot, value != 0);
        return true;
    }

    void Invalidate(uint32_t slot) { m_dirty.Set(slot); }

    // Tells whether any slot is bound.
    bool InvalidateBound() {
        m_bound.ForEach([&](uint32_t slot) { Invalidate(slot); });
        return !m_bound.Empty();
    }

    // With `rebind`, the nulls are sent at the next flush.
    void Reset(bool rebind) {
        Mask(m_bound).ForEach([&](uint32_t slot) { Set(slot, 0); });
        if (!rebind)
            m_dirty = {};
    }

    void Flush(CommandStore& store, BindPointIndex bindPoint) {
        if (m_dirty.Empty())
            return;
        const Mask dirty = std::exchange(m_dirty, {});
        auto& command = store.AppendAs<Command>(Command::kOpcode, dirty.Count() * sizeof(uint64_t), bindPoint, dirty);
        uint64_t* value = TrailingArray<uint64_t>(&command);
        dirty.ForEach([&](uint32_t slot) { *value++ = m_values[slot]; });
    }

private:
    Mask m_dirty, m_bound;
    std::array<uint64_t, Command::kSlotCount> m_values{};
};

struct BindingTable {
    BindingSlots<JRLSetBuffersCommand> buffers;
    BindingSlots<SetTexturesCommand> textures;
    BindingSlots<SetSamplersCommand> samplers;
    BindingSlots<SetThreadGroupMemoryLengthsCommand> threadgroupMemory; // a new encoder has none
};

// The binding tables of every bind point.
class BindingCache {
public:
    const BindingTable& operator[](BindPointIndex point) const { return m_tables[point]; }
    bool IsDirty(JRLEncoderType type) const { return m_dirty.Has(BindPointsOf(type)); }

    template <class Slots>
    void Set(Slots BindingTable::* kind, JRLBindPoints points, uint32_t slot, uint64_t value) {
        for (BindPointIndex point : EachBit(points & JRLBindPoint::All)) {
            if ((m_tables[point].*kind).Set(slot, value))
                MarkDirty(point);
        }
    }

    // For slots that the layer's own commands overwrite at replay.
    void InvalidateBuffers(BindPointIndex, uint32_t slotMask);
    void InvalidateTexture(BindPointIndex, uint32_t slot);

    void InvalidateThreadgroupMemory(BindPointIndex);
    void Reset(bool rebind);
    void Flush(JRLEncoderType, CommandStore&);

private:
    static constexpr JRLBindPoints BindPointsOf(JRLEncoderType type) {
        return type == JRLEncoderType::Compute ? JRLBindPoint::Compute
                                               : JRLBindPoints(JRLBindPoint::All).Without(JRLBindPoint::Compute);
    }
    void MarkDirty(BindPointIndex point) { m_dirty |= JRLBindPoints::FromBits(1u << point); }

    JRLBindPoints m_dirty;
    std::array<BindingTable, kBindPointCount> m_tables;
};

enum class RenderDirty : uint32_t {
    Pass = 1 << 0, // the open render encoder cannot take the next command
    PrimitiveType = 1 << 1,
    Viewports = 1 << 2,
    DepthStencilState = 1 << 3,
    Pipeline = 1 << 4,
    BlendColors = 1 << 5,
    StencilRefs = 1 << 6,
    DepthBounds = 1 << 7,
    DepthBias = 1 << 8,
    CullMode = 1 << 9,
    DepthClipMode = 1 << 10,
    Winding = 1 << 11,
    FillMode = 1 << 12,
    IndexBuffer = 1 << 13,
    Visibility = 1 << 14,
    All = (1 << 15) - 1,
};
PK_FLAGS(RenderDirty);

enum class ComputeDirty : uint32_t { Pipeline = 1, ImageBlockSize = 2, All = 3 };
PK_FLAGS(ComputeDirty);

// Up to kCapacity values. Assigning more cuts them off.
template <class T, uint32_t kCapacity>
struct BoundedArray {
    std::array<T, kCapacity> values{};
    uint32_t count = 0;

    std::span<const T> View() const { return {values.data(), count}; }

    // Tells whether anything changed.
    bool Assign(std::span<const T> assigned) {
        assigned = assigned.first(std::min<size_t>(assigned.size(), kCapacity));
        if (std::ranges::equal(assigned, View()))
            return false;
        std::ranges::copy(assigned, values.begin());
        count = assigned.size();
        return true;
    }
};

inline constexpr ZRLViewport JRLEmptyViewport{.zfar = 1};
inline constexpr ZRLScissorRect JRLEmptyScissorRect{};

struct RenderStateCache {
    Flags<RenderDirty> dirty = RenderDirty::All;

    RenderAttachments attachments;
    BoundedArray<ZRLSamplePosition, kMaxSamplePositions> samplePositions;
    uint32_t sampleCount = 1;
    Extent2D tileSize;
    Extent2D attachmentLessSize{1, 1};

    ZRLPrimitiveType primitiveType = ZRLPrimitiveType::Triangle;
    BoundedArray<ZRLViewport, kZRLMaxViewports> viewports{{JRLEmptyViewport}, 1};
    BoundedArray<ZRLScissorRect, kZRLMaxViewports> scissors{{JRLEmptyScissorRect}, 1};
    ZRLDepthStencilState* depthStencilState = nullptr;
    RenderPipeline pipeline;
    std::array<float, 4> blendColors{1, 1, 1, 1};
    StencilRefs stencilRefs;
    DepthBounds depthBounds;
    DepthBias depthBias;
    ZRLCullMode cullMode = ZRLCullMode::Back;
    ZRLDepthClipMode depthClipMode{};
    ZRLWinding winding{};
    ZRLTriangleFillMode fillMode{};
    IndexBuffer indexBuffer;

    VisibilityMode visibility;
    bool queryNeedsReset = false; // it has been begun, and nothing has been drawn since

    template <class T>
    void Set(T& field, const std::type_identity_t<T>& value, Flags<RenderDirty> changed) {
        if (field != value) {
            field = value;
            dirty |= changed;
        }
    }

    // A pass without attachments is as large as its viewports and scissors need.
    void InvalidateAttachmentLessPass();
    Extent2D CoveredArea() const;

    // The sample positions of a pass are the list's only when there is one for each sample.
    std::span<const ZRLSamplePosition> PassSamplePositions() const;
    uint32_t PassSampleCount() const { return attachments.SampleCount(sampleCount); }

    // Whether a pass that was begun with that record is still the one that this state describes.
    bool Describes(const JRLBeginRenderRangeCommand&) const;

    // Records everything that is dirty. The pass must have been begun.
    void Flush(CommandStore&, bool supportsDepthBounds);
};

struct ComputeStateCache {
    Flags<ComputeDirty> dirty = ComputeDirty::All;
    ComputePipeline pipeline;
    Extent2D imageBlockSize;

    void Flush(CommandStore&);
};

} // namespace jrl
