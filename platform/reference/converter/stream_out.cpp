/*
 * Writes the vertices of finished primitives to stream-output buffers and tracks how full each
 * buffer is. Create turns the declaration into a list of writes per target, and IsSound confirms
 * that these stay within a register and within the stride. For each stream, Run opens the bound
 * targets and AppendStream fills them. The filled sizes pass from one threadgroup to the next
 * through GPU memory, so the threadgroups have to run one after another.
 */
#include "reference/converter/stream_out.h"

#include "reference/converter/converted_shader.h"

#include <algorithm>

namespace converter {
namespace {

constexpr uint32_t kTargetCount = VLMStreamOutDesc::kMaxBuffers;
constexpr uint32_t kComponentSize = sizeof(uint32_t), kComponentsPerRegister = 4;

// A declared target together with its bound buffer during one Run. The filled size is advanced
// here and reaches GPU memory only when AppendStream ends.
struct OpenTarget {
    const StreamOutFunction::Target& declaration;
    ZRLGPUAddress address, filledSizeAddress;
    uint32_t size, filled;

    // Worked out in 64 bits so that a large sum cannot wrap and seem to fit. With 60 of 100 bytes
    // filled and a stride of 16, three vertices would end at 108, so there is no room.
    bool HasRoomFor(uint32_t vertices) const { return filled + uint64_t(vertices) * declaration.stride <= size; }

    // Gaps, and what lies between the last entry and the stride, keep their bytes.
    void Append(reference::ShaderContext& gpu, const Signature& signature, const Texel* vertex) {
        for (const StreamOutFunction::Write& write : declaration.writes) {
            const std::optional source = signature.Find(write.semantic);
            // A semantic that the signature lacks is written as zeros.
            const Texel value = source ? vertex[*source] : Texel{};
            gpu.Write(address + filled + write.offset, value.bits.data() + write.firstComponent,
                      write.componentCount * kComponentSize);
        }
        filled += declaration.stride;
    }
};

// A primitive goes to all the targets of its stream or, once one of them is full, to none.
void AppendStream(reference::ShaderContext& gpu, const Signature& signature, const PrimitiveList& primitives,
                  std::span<OpenTarget> targets) {
    // Tested again before each primitive, as the filled sizes grow. The loop stops at the first
    // one that does not fit, so a later primitive cannot slip in after it.
    const auto hasRoom = [&](const OpenTarget& target) { return target.HasRoomFor(primitives.VerticesPerPrimitive()); };
    for (uint32_t i = 0; i < primitives.PrimitiveCount() && std::ranges::all_of(targets, hasRoom); ++i)
        for (const uint32_t vertex : primitives.Primitive(i))
            for (OpenTarget& target : targets)
                target.Append(gpu, signature, primitives.Vertex(vertex));
    // Stored even if nothing was appended, because the next threadgroup loads its start from here.
    for (const OpenTarget& target : targets)
        gpu.Store(target.filledSizeAddress, target.filled);
}

} // namespace

// Entries are laid end to end in their target. Three components, a gap of one and then two
// components give writes at offsets 0 and 16 and a stride of 24.
std::optional<StreamOutFunction> StreamOutFunction::Create(std::span<const IRVertexAttribute> outputs,
                                                           const VLMStreamOutDesc& desc) {
    if (desc.entryCount > VLMStreamOutDesc::kMaxEntries || desc.strideCount > kTargetCount)
        return std::nullopt;

    // It is the pipeline that turns rasterisation off when no stream is to be rasterised.
    StreamOutFunction function;
    if (desc.rasterizedStream != VLMStreamOutDesc::kNoRasterizedStream)
        function.rasterizedStream = desc.rasterizedStream;

    for (uint32_t i = 0; i < desc.entryCount; ++i) {
        const VLMStreamOutEntry& entry = desc.entries[i];
        if (entry.outputSlot >= kTargetCount)
            return std::nullopt;
        // Until the loop ends, the stride is the running end of the entries so far.
        Target& target = function.targets[entry.outputSlot];
        // A nonzero stride shows that an earlier entry has already tied this target to a stream,
        // and a target cannot serve two.
        if (target.stride != 0 && target.stream != entry.stream)
            return std::nullopt;
        target.stream = entry.stream;

        // An entry without a name is a gap, which only moves the end.
        if (const char* name = desc.semanticNames[i]; name && *name) {
            const uint64_t key = SemanticKey(name + std::to_string(entry.semanticIndex));
            if (std::ranges::none_of(outputs, [&](const auto& output) { return SemanticKey(output.name) == key; }))
                return std::nullopt;
            target.writes.push_back({key, entry.startComponent, entry.componentCount, target.stride});
        }
        target.stride += entry.componentCount * kComponentSize;
    }

    // A target without entries keeps stride 0 and so remains undeclared, whatever stride is given
    // for it. A given stride too short for the entries is caught by IsSound: a write of 8 bytes at
    // offset 16 does not fit in 20.
    for (uint32_t slot = 0; slot < desc.strideCount; ++slot)
        if (function.targets[slot].stride != 0 && desc.strides[slot] != 0)
            function.targets[slot].stride = desc.strides[slot];
    return function.IsSound() ? std::optional(std::move(function)) : std::nullopt;
}

bool StreamOutFunction::IsSound() const {
    const auto isSound = [](const Target& target) {
        return target.stream < kStreamCount &&
               std::ranges::all_of(
                   target.writes,
                   [&](const Write& write) {
                       // The first test limits the count to 4, so the byte size in the second
                       // cannot overflow.
                       return uint64_t(write.firstComponent) + write.componentCount <= kComponentsPerRegister &&
                              uint64_t(write.offset) + write.componentCount * kComponentSize <= target.stride;
                   });
    };
    // Undeclared targets pass too, with their default stream 0 and no writes.
    return rasterizedStream < kStreamCount && std::ranges::all_of(targets, isSound);
}

void StreamOutFunction::Run(reference::ShaderContext& gpu, bool isFirstThreadgroup, const Signature& signature,
                            std::span<const PrimitiveList> streams) const {
    // Without the table of targets there is nothing to append to, and no filled size is stored
    // either.
    if (!gpu.Buffer(binding::kStreamOutputTargets).address)
        return;
    const auto bound = gpu.Argument<StreamOutputTargets>(binding::kStreamOutputTargets);

    for (uint32_t stream = 0; stream < streams.size(); ++stream) {
        std::vector<OpenTarget> open;
        for (uint32_t slot = 0; slot < kTargetCount; ++slot) {
            // An unbound target is left out of the list, so it does not hold back the others of
            // its stream.
            if (targets[slot].stride == 0 || targets[slot].stream != stream || !bound.addresses[slot])
                continue;
            if (!bound.filledSizeAddresses[slot])
                return gpu.Fail("A stream-output target has no place for its filled size");
            const auto filled = isFirstThreadgroup ? gpu.Argument<uint32_t>(binding::kStreamOutputCounters, slot)
                                                   : gpu.Load<uint32_t>(bound.filledSizeAddresses[slot]);
            open.push_back(
                {targets[slot], bound.addresses[slot], bound.filledSizeAddresses[slot], bound.sizes[slot], filled});
        }
        AppendStream(gpu, signature, streams[stream], open);
    }
}

} // namespace converter
