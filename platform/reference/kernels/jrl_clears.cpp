// The record-and-replay layer's fills, clears and resolves.

#include "reference/kernels/jrl_predicate.h"

#include <algorithm>

namespace reference {
namespace {

using namespace jrl_library;

// The function's arguments, unless it is the predicated variant and the predicate skips it.
template <class Arguments>
std::optional<Arguments> ArgumentsUnlessSkipped(ShaderContext& gpu, uint32_t predicatedConstant) {
    const auto arguments = gpu.Argument<Arguments>(kArgumentsIndex);
    // The constant is tested first, so the variant without predication never evaluates the
    // predicate.
    if (gpu.Constant<bool>(predicatedConstant) && Skips(gpu, arguments.predicate))
        return std::nullopt;
    return arguments;
}

// Each thread fills a run of kWordsPerThread words. Threads that start at or past the end write
// nothing, so the grid may be rounded up.
void ClearBuffer(ShaderContext& gpu, const ThreadInput& thread) {
    const auto fill = ArgumentsUnlessSkipped<ClearBufferArguments>(gpu, kClearPredicated);
    const uint64_t first = uint64_t(thread.positionInGrid[0]) * ClearBufferArguments::kWordsPerThread;
    if (!fill || first >= fill->wordCount)
        return;
    std::array<uint32_t, ClearBufferArguments::kWordsPerThread> words;
    words.fill(fill->value);
    // The last run may be shorter. If a thread took 4 words and the fill had 10, thread 2 would
    // start at word 8 and write 2.
    gpu.Write(fill->destination + first * sizeof(uint32_t), words.data(),
              std::min<uint64_t>(words.size(), fill->wordCount - first) * sizeof(uint32_t));
}

// A texel's bits mean what the texture's format says, so one body serves every numeric type.
void ClearTextureBuffer(ShaderContext& gpu, const ThreadInput& thread) {
    if (const auto fill = ArgumentsUnlessSkipped<ClearTextureBufferArguments>(gpu, kClearPredicated))
        gpu.StoreTexel(fill->texture, {.x = fill->firstTexel + thread.positionInGrid[0]}, {fill->color});
}

// From texture 0 to texture 1, one thread for each texel.
void CopyTextureFloat2D(ShaderContext& gpu, const ThreadInput& thread) {
    // Both textures are addressed with the same coordinates, so the copy neither moves nor scales
    // the image.
    const TexelAddress texel{thread.positionInGrid[0], thread.positionInGrid[1]};
    gpu.StoreTexel(gpu.Texture(1), texel, gpu.LoadTexel(gpu.Texture(0), texel));
}

// Each vertex looks up one query number in the list and zeroes that query's 64-bit slot. The list
// lets a single draw reset queries that aren't adjacent. The vertex output isn't set.
void ResetVisibilityBuffer(ShaderContext& gpu, const VertexInput& vertex, VertexOutput&) {
    const auto query = gpu.Argument<uint32_t>(kQueryListIndex, vertex.vertexID);
    gpu.Store<uint64_t>(gpu.Buffer(kVisibilityBufferIndex).address + query * sizeof(uint64_t), 0);
}

// Covers the whole target with two triangles for each layer, without a vertex buffer. With six
// vertices to a layer, vertex 7 takes corner 1, (-1, 1), on layer 1, so one draw with more
// vertices reaches several layers.
void FullscreenVertex(ShaderContext&, const VertexInput& vertex, VertexOutput& output) {
    constexpr Float2 kCorners[kVerticesPerLayer] = {{-1, -1}, {-1, 1}, {1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    const auto [x, y] = kCorners[vertex.vertexID % kVerticesPerLayer];
    output.position = {x, y, 0, 1};
    output.layer = vertex.vertexID / kVerticesPerLayer;
}

// The values are separate bits, so that one clear can name several planes.
enum Plane { kColor = 1, kDepth = 2, kStencil = 4 };

// The template argument picks the planes to write, and outputs of other planes are left alone.
template <int planes>
void ClearTexture(ShaderContext& gpu, const FragmentInput&, FragmentOutput& output) {
    const auto clear = ArgumentsUnlessSkipped<ClearTextureArguments>(gpu, kClearPredicated);
    // A skipped clear discards the fragment, which keeps the old contents of the attachment.
    output.discard = !clear;
    if (clear && (planes & kColor))
        output.SetColor(0, {clear->color});
    if (clear && (planes & kDepth))
        output.depth = clear->depth;
    if (clear && (planes & kStencil))
        output.stencil = clear->stencil;
}

// A double holds every value of a 32-bit channel exactly.
using Channels = std::array<double, 4>;

template <class From, class To>
std::array<To, 4> Convert(const std::array<From, 4>& channels) {
    return {To(channels[0]), To(channels[1]), To(channels[2]), To(channels[3])};
}

// Function constants tell which numeric type the texel's bits have. The signed case needs a bit
// cast, since a conversion by value would turn the bits of -1 into 4294967295.
Channels LoadSample(ShaderContext& gpu, const TexelAddress& address) {
    const Texel texel = gpu.LoadTexel(gpu.Texture(kResolveSourceIndex), address);
    if (gpu.Constant<bool>(kSourceIsUnsigned))
        return Convert<uint32_t, double>(texel.bits);
    if (gpu.Constant<bool>(kSourceIsSigned))
        return Convert<int32_t, double>(std::bit_cast<std::array<int32_t, 4>>(texel.bits));
    return Convert<float, double>(texel.AsFloat());
}

// Reduces the samples of one texel to a single value, channel by channel. The minimum and maximum
// modes keep an extreme; any other mode averages.
Channels ResolveSamples(ShaderContext& gpu, TexelAddress address) {
    const ZRLTextureDescriptor* source = gpu.Describe(gpu.Texture(kResolveSourceIndex));
    // A texture without a descriptor is treated as having one sample, so the result is that
    // sample.
    const uint32_t sampleCount = source ? source->sampleCount : 1;
    const auto mode = ResolveMode(gpu.Constant<uint32_t>(kResolveMode));
    Channels result = LoadSample(gpu, address);
    // Sample 0 is already in the result, so the increment comes before the test and the loop
    // starts at sample 1.
    while (++address.sample < sampleCount) {
        std::ranges::transform(result, LoadSample(gpu, address), result.begin(), [mode](double a, double b) {
            return mode == ResolveMode::Minimum   ? std::min(a, b)
                   : mode == ResolveMode::Maximum ? std::max(a, b)
                                                  : a + b;
        });
    }
    // Samples of 1, 2, 3 and 6 add up to 12 and average to 3. The sum is held in doubles, so
    // adding large 32-bit integers doesn't wrap. A fractional average is cut off later, when it is
    // converted to an integer channel.
    if (mode != ResolveMode::Minimum && mode != ResolveMode::Maximum)
        std::ranges::for_each(result, [&](double& sum) { sum /= sampleCount; });
    return result;
}

// Resolves the source texel that belongs to this fragment and writes it to one plane. A skipped
// resolve returns early and discards the fragment, so the target keeps its contents and no sample
// is loaded.
template <class Channel, Plane plane>
void ResolveTexture(ShaderContext& gpu, const FragmentInput& fragment, FragmentOutput& output) {
    const auto resolve = ArgumentsUnlessSkipped<ResolveArguments>(gpu, kResolvePredicated);
    output.discard = !resolve;
    if (!resolve)
        return;
    // The offset leads from the target's pixel to the source's: a position of 3.5 with an offset
    // of 10 reads column 13.
    const auto value = Convert<double, Channel>(ResolveSamples(
        gpu, {uint32_t(fragment.position[0]) + resolve->offsetX, uint32_t(fragment.position[1]) + resolve->offsetY}));
    // The bit cast keeps the channel type's representation, so the integer variants store integer
    // bits. Depth and stencil have one channel and take the first.
    if constexpr (plane == kColor)
        output.SetColor(0, std::bit_cast<Texel>(value));
    else if constexpr (plane == kDepth)
        output.depth = value[0];
    else
        output.stencil = value[0];
}

// Several names share a body where the numeric type makes no difference to the code. The resolves
// differ by type, because they convert their result to it.
const bool registered = [] {
    RegisterBuiltInFunctions(kJRLLibrary,
                             {{"clearBuffer", KernelFunction(ClearBuffer)},
                              {"clearTextureBufferInteger", KernelFunction(ClearTextureBuffer)},
                              {"clearTextureBufferFloat", KernelFunction(ClearTextureBuffer)},
                              {"copyTextureFloat2D", KernelFunction(CopyTextureFloat2D)},
                              {"fullscreenVertex", VertexFunction(FullscreenVertex)},
                              {"resetVisibilityBuffer", VertexFunction(ResetVisibilityBuffer)},
                              {"clearTextureFloat", FragmentFunction(ClearTexture<kColor>)},
                              {"clearTextureSignedInteger", FragmentFunction(ClearTexture<kColor>)},
                              {"clearTextureUnsignedInteger", FragmentFunction(ClearTexture<kColor>)},
                              {"clearTextureDepth", FragmentFunction(ClearTexture<kDepth>)},
                              {"clearTextureStencil", FragmentFunction(ClearTexture<kStencil>)},
                              {"clearTextureDepthStencil", FragmentFunction(ClearTexture < kDepth | kStencil >)},
                              {"resolveTextureFloat", FragmentFunction(ResolveTexture<float, kColor>)},
                              {"resolveTextureSignedInteger", FragmentFunction(ResolveTexture<int32_t, kColor>)},
                              {"resolveTextureUnsignedInteger", FragmentFunction(ResolveTexture<uint32_t, kColor>)},
                              {"resolveTextureDepth", FragmentFunction(ResolveTexture<float, kDepth>)},
                              {"resolveTextureStencil", FragmentFunction(ResolveTexture<uint32_t, kStencil>)}});
    return true;
}();

} // namespace
} // namespace reference
