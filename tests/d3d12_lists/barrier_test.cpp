// The GPU's validation fails these when an edge is missing.

#include "d3d12_lists/list_fixture.h"
#include "support/view_probes.h"

#include <functional>

using namespace hlsl;

namespace {

// Checks that a texture's or buffer's contents reach their next use in the right order, whichever
// barrier calls a program makes. Each style is one way to record the same step: Move takes a Use
// before and a Use after and turns them into legacy or enhanced calls, whole or split in two. The
// tests write a known number, move the resource, read it by draw, copy or dispatch, and then
// compare both the number and the validation reports. The depth-stencil test also derives its
// values from the order of the enumerators.
enum class Style { Legacy, LegacySplit, Enhanced, EnhancedSplit, EnhancedRange, Global };
constexpr Style kStyles[] = {Style::Legacy,        Style::LegacySplit,   Style::Enhanced,
                             Style::EnhancedSplit, Style::EnhancedRange, Style::Global};

// One use of a texture in both vocabularies: state serves the legacy barriers; sync, access and
// layout serve the enhanced ones. The two halves must describe the same use, or the styles would
// no longer test the same step.
struct Use {
    D3D12_RESOURCE_STATES state;
    D3D12_BARRIER_SYNC sync;
    D3D12_BARRIER_ACCESS access;
    D3D12_BARRIER_LAYOUT layout;
};
constexpr Use kRendered{D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_BARRIER_SYNC_RENDER_TARGET,
                        D3D12_BARRIER_ACCESS_RENDER_TARGET, D3D12_BARRIER_LAYOUT_RENDER_TARGET};
constexpr Use kDepthWritten{D3D12_RESOURCE_STATE_DEPTH_WRITE, D3D12_BARRIER_SYNC_DEPTH_STENCIL,
                            D3D12_BARRIER_ACCESS_DEPTH_STENCIL_WRITE, D3D12_BARRIER_LAYOUT_DEPTH_STENCIL_WRITE};
constexpr Use kReadByPixels{D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, D3D12_BARRIER_SYNC_PIXEL_SHADING,
                            D3D12_BARRIER_ACCESS_SHADER_RESOURCE, D3D12_BARRIER_LAYOUT_SHADER_RESOURCE};
// Differs from kReadByPixels only in its state and sync. A move between the two changes neither
// access nor layout in the enhanced styles, only the stage that waits.
constexpr Use kReadByCompute{D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE, D3D12_BARRIER_SYNC_COMPUTE_SHADING,
                             D3D12_BARRIER_ACCESS_SHADER_RESOURCE, D3D12_BARRIER_LAYOUT_SHADER_RESOURCE};
constexpr Use kCopiedTo{D3D12_RESOURCE_STATE_COPY_DEST, D3D12_BARRIER_SYNC_COPY, D3D12_BARRIER_ACCESS_COPY_DEST,
                        D3D12_BARRIER_LAYOUT_COPY_DEST};
constexpr Use kCopiedFrom{D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_BARRIER_SYNC_COPY, D3D12_BARRIER_ACCESS_COPY_SOURCE,
                          D3D12_BARRIER_LAYOUT_COPY_SOURCE};

class Barriers : public ListTest {
protected:
    // The passes that hold a dispatch. A copy takes a pass of its own on either path.
    static size_t PassesThatDispatch(std::span<const reference::GpuLogEntry> log) {
        size_t passes = 0;
        // Set by the first dispatch of a pass and cleared when the pass ends, so further
        // dispatches in it add nothing. Dispatch, Dispatch, EndPass, Dispatch counts 2.
        bool counted = false;
        for (const reference::GpuLogEntry& entry : log) {
            if (entry.event == reference::GpuEvent::EndPass)
                counted = false;
            else if (entry.event == reference::GpuEvent::Dispatch && !std::exchange(counted, true))
                ++passes;
        }
        return passes;
    }

    // Records the step from before to after on the current list: one call for most styles, two for
    // the split ones. EnhancedRange and Global ignore the subresource.
    void Move(Style style, ID3D12Resource* texture, UINT subresource, const Use& before, const Use& after) {
        D3D12_RESOURCE_BARRIER legacy{.Transition = {texture, subresource, before.state, after.state}};
        // With only its first member set, the range has a level count of zero, which makes
        // Direct3D 12 read that member as a subresource index and not as a level.
        D3D12_TEXTURE_BARRIER enhanced{before.sync,   after.sync,   before.access, after.access,
                                       before.layout, after.layout, texture,       {subresource}};
        const D3D12_GLOBAL_BARRIER global{before.sync, after.sync, before.access, after.access};
        // The group holds a pointer to the texture barrier, so the changes that the switch makes
        // to it below reach the calls without the group being built again.
        D3D12_BARRIER_GROUP group{.Type = D3D12_BARRIER_TYPE_TEXTURE, .NumBarriers = 1, .pTextureBarriers = &enhanced};
        switch (style) {
        // The begin half goes out here. The flag then turns to the end half, and the fall through
        // sends it with the Legacy call. Both halves must name the same subresource and states.
        case Style::LegacySplit:
            legacy.Flags = D3D12_RESOURCE_BARRIER_FLAG_BEGIN_ONLY;
            List()->ResourceBarrier(1, &legacy);
            legacy.Flags = D3D12_RESOURCE_BARRIER_FLAG_END_ONLY;
            [[fallthrough]];
        case Style::Legacy: return List()->ResourceBarrier(1, &legacy);
        case Style::Enhanced: break;
        case Style::EnhancedSplit:
            // The first half has SPLIT as its sync after, the second has SPLIT as its sync before.
            // The exchange moves SPLIT across and restores the real sync after in one step; access
            // and layout stay equal in both halves, as Direct3D 12 requires for a pair.
            enhanced.SyncAfter = D3D12_BARRIER_SYNC_SPLIT;
            List()->Barrier(1, &group);
            enhanced.SyncBefore = std::exchange(enhanced.SyncAfter, after.sync);
            break;
        // From the first level, slice and plane with the largest counts, so the whole texture
        // moves, neighbours of the subresource included.
        case Style::EnhancedRange: enhanced.Subresources = {0, UINT_MAX, 0, UINT_MAX, 0, UINT_MAX}; break;
        case Style::Global:
            // A global barrier carries sync and access only; it names neither a texture nor a
            // layout.
            group = {.Type = D3D12_BARRIER_TYPE_GLOBAL, .NumBarriers = 1, .pGlobalBarriers = &global};
            break;
        }
        List()->Barrier(1, &group);
    }
};
INSTANTIATE_D3D12_TEST_SUITE(Barriers);

// Writes the source's first texel plus the number, so a drawn value shows which value the draw
// read.
const Shader kAddPS = PixelShader(
    "lists.addPS", [](ConstantBuffer<uint, 0> number, Texture2D<uint, 0> in) { return in[uint2(0, 0)] + number; });
const Shader kLoadCS = ComputeShader("lists.loadCS", {1, 1, 1},
                                     [](ConstantBuffer<uint, 0> index, Texture2D<uint, 0> in,
                                        RWStructuredBuffer<uint, 0> out) { out[index] = in[uint2(0, 0)]; });

// Every step reads what the step before it wrote: a is cleared to 1, b becomes 1 + 10 = 11, the
// copy brings 11 back to a, and a then becomes 11 + 100 = 111. A step that runs too early carries
// an older number on to the end.
TEST_P(Barriers, AValueTravelsThroughClearsDrawsCopiesAndDispatches) {
    const std::array range{DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0)};
    // Draws and dispatches share this layout: parameter 0 is the constant (the number to add or
    // the index to store at), 1 the output buffer, 2 the table with the source texture.
    const auto signature =
        CreateRootSignature({RootConstants(0, 1), RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0), RootTable(range)});
    auto desc = PaintDesc();
    desc.pRootSignature = signature.Get();
    desc.PS = kAddPS;
    const auto add = CreateGraphicsPipeline(desc), load = CreateComputePipeline(signature.Get(), kLoadCS);
    const Target a = CreateTarget(), b = CreateTarget();
    const auto seen = CreateUAVBuffer(12);
    const Descriptors views = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 2);
    // View 0 reads a and view 1 reads b. The sourceView argument of addTo picks between them and
    // must not name the target being drawn to.
    Device()->CreateShaderResourceView(a.Get(), nullptr, views.Cpu(0));
    Device()->CreateShaderResourceView(b.Get(), nullptr, views.Cpu(1));
    ID3D12DescriptorHeap* heap = views.heap.Get();

    for (const Style style : kStyles) {
        SCOPED_TRACE(int(style));
        // Stores a's first texel in seen[index]. It relies on the compute table bound below, which
        // stays on view 0 for the whole round.
        const auto observeA = [&](UINT index) {
            List()->SetComputeRoot32BitConstant(0, index, 0);
            List()->Dispatch(1, 1, 1);
        };
        const auto addTo = [&](const Target& target, UINT sourceView, UINT number) {
            BindTarget(List(), target);
            List()->SetGraphicsRootDescriptorTable(2, views.Gpu(sourceView));
            Paint(List(), number, 0);
        };
        PreparePainting(List());
        List()->SetDescriptorHeaps(1, &heap);
        // The root signatures come before any root argument, since setting a different one
        // discards the arguments already bound.
        List()->SetGraphicsRootSignature(signature.Get());
        List()->SetComputeRootSignature(signature.Get());
        List()->SetPipelineState(add.Get());
        List()->SetPipelineState(load.Get());
        List()->SetComputeRootUnorderedAccessView(1, seen->GetGPUVirtualAddress());
        List()->SetComputeRootDescriptorTable(2, views.Gpu(0));

        const FLOAT one[] = {1, 0, 0, 0};
        List()->ClearRenderTargetView(a.View(), one, 0, nullptr);
        Move(style, a.Get(), 0, kRendered, kReadByCompute);
        observeA(0);
        Move(style, a.Get(), 0, kReadByCompute, kReadByPixels);
        addTo(b, 0, 10);
        Move(style, b.Get(), 0, kRendered, kCopiedFrom);
        Move(style, a.Get(), 0, kReadByPixels, kCopiedTo);
        // Replaces the 1 in a by b's 11, so that the second observation can tell whether the copy
        // ran before it.
        List()->CopyResource(a.Get(), b.Get());
        Move(style, a.Get(), 0, kCopiedTo, kReadByCompute);
        observeA(1);
        Move(style, b.Get(), 0, kCopiedFrom, kReadByPixels);
        Move(style, a.Get(), 0, kReadByCompute, kRendered);
        addTo(a, 1, 100);
        Move(style, a.Get(), 0, kRendered, kReadByCompute);
        observeA(2);
        EXPECT_EQ(ReadBack(seen.Get()), (Words{1, 11, 111}));
        EXPECT_THAT(reference::TakeReports(), testing::IsEmpty());
    }
}

// Three levels of four slices, so that a decoding which mixes up levels, slices and planes names another subresource.
TEST_P(Barriers, OnePlaneOfOneSliceOfADepthStencilTexture) {
    // The index counts levels first, then slices, then planes: 1 + 3 * (2 + 4 * 1) = 19. The depth
    // plane of the same level and slice is 1 + 3 * 2 = 7.
    constexpr UINT kLevels = 3, kSlices = 4, kStencilOfLevel1Slice2 = 1 + kLevels * (2 + kSlices * 1);
    const auto texture = CreateResource(Texture2DDesc(DXGI_FORMAT_D32_FLOAT_S8X24_UINT, 8, 2,
                                                      D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL, kLevels, kSlices));
    const auto out = CreateResource(BufferDesc(4));
    const Descriptors view = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1);
    // Level 1, starting at slice 2, one slice. The clears through this view touch no other slice
    // or level.
    const D3D12_DEPTH_STENCIL_VIEW_DESC desc{.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DARRAY,
                                             .Texture2DArray = {1, 2, 1}};
    Device()->CreateDepthStencilView(texture.Get(), &desc, view.Cpu());
    for (const Style style : kStyles) {
        // From 1 to 6, so neither the zero left by the clear at the end of a round nor the value
        // of an earlier style can pass for this one.
        const auto value = uint8_t(1 + int(style));
        List()->ClearDepthStencilView(view.Cpu(), D3D12_CLEAR_FLAG_STENCIL, 0, value, 0, nullptr);
        Move(style, texture.Get(), kStencilOfLevel1Slice2, kDepthWritten, kCopiedFrom);
        // Level 1 of an 8 by 2 texture is 4 by 1, and the stencil plane copies as one byte a
        // texel, so the row fills the four bytes of the buffer. The pitch of 256 is the row
        // alignment that Direct3D 12 asks for.
        Copy(InBuffer(out.Get(), 0, {DXGI_FORMAT_R8_TYPELESS, 4, 1, 1, 256}), 0, 0,
             InTexture(texture.Get(), kStencilOfLevel1Slice2));
        Move(style, texture.Get(), kStencilOfLevel1Slice2, kCopiedFrom, kDepthWritten);
        // Also checks the way back: if this clear overtook the copy, the buffer would hold 0 in
        // place of the value.
        List()->ClearDepthStencilView(view.Cpu(), D3D12_CLEAR_FLAG_STENCIL, 0, 0, 0, nullptr);
        EXPECT_EQ(ReadBack<uint8_t>(out.Get()), Bytes(4, value));
        EXPECT_THAT(reference::TakeReports(), testing::IsEmpty()) << int(style);
    }
}

TEST_P(Barriers, AliasedBuffersTakeTurnsAndDependentDispatchesShareAPass) {
    const auto heap = CreateHeap(1 << 16);
    const auto desc = BufferDesc(8, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
    // Both buffers lie at offset 0 of the heap and so share their eight bytes.
    const auto first = CreatePlacedResource(heap.Get(), 0, desc), second = CreatePlacedResource(heap.Get(), 0, desc);
    const auto upload = CreateUploadBuffer(Words{5, 6});
    // Gets earlier work out of the list and empties the log, so that the count below covers this
    // test's commands alone.
    Submit();
    reference::TakeGpuLog();

    List()->CopyResource(first.Get(), upload.Get());
    const D3D12_RESOURCE_BARRIER aliasing{.Type = D3D12_RESOURCE_BARRIER_TYPE_ALIASING,
                                          .Aliasing = {first.Get(), second.Get()}};
    List()->ResourceBarrier(1, &aliasing);
    PrepareCompute(List(), shaders::kFillCS, second.Get());
    // Both dispatches write the same word, so only the barrier between them makes 20 the final
    // value.
    for (const UINT number : {10, 20}) {
        List()->SetComputeRoot32BitConstant(0, number, 0);
        List()->Dispatch(1, 1, 1);
        UAVBarrier(List(), second.Get());
    }
    Submit();
    // The two dispatches must share a pass although a barrier stands between them. The log is
    // taken after the submission and before ReadBack adds work of its own.
    EXPECT_EQ(PassesThatDispatch(reference::TakeGpuLog()), 1);
    // 20 comes from the second dispatch; 6 was copied in through the first buffer and is seen
    // through the second, as the dispatches leave that word alone.
    EXPECT_EQ(ReadBack(second.Get()), (Words{20, 6}));
}

// Subresources of a colour array with levels, and levels of a 3D texture, each written, moved to be read, read and
// moved back on its own while its neighbours stay render targets. A barrier that names a subresource by its level and
// slice as well as by its index must name the same one. The older generation runs copies after the passes before them,
// so only the newer one needs the barrier before a copy; a dispatch may overlap the pass that drew, on either.
TEST_P(Barriers, OneLevelOfOneSliceOfAnArrayWithLevelsOrOfAVolume) {
    constexpr UINT kLevels = 3, kSlices = 4, kWidth = 8, kVolumeDepth = 8;
    struct Case {
        const char* name;
        bool volume;
        UINT level, slice;
    };
    constexpr Case kCases[] = {
        {"level 1 of slice 2", false, 1, 2}, {"level 2 of slice 0", false, 2, 0}, {"level 0 of slice 3", false, 0, 3},
        {"level 2 of a volume", true, 2, 0}, {"level 1 of a volume", true, 1, 0},
    };
    const auto array = CreateResource(
        Texture2DDesc(DXGI_FORMAT_R32_UINT, kWidth, kWidth, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, kLevels, kSlices));
    const auto volume = CreateResource(Texture3DDesc(DXGI_FORMAT_R32_UINT, kWidth, kWidth, kVolumeDepth,
                                                     D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, kLevels));
    const auto out = CreateResource(BufferDesc(4));
    // Sixteen words: the probe writes a count and then the texels, at most 1 + 4 here.
    const auto probed = CreateUAVBuffer(4 * 16);
    const Descriptors view = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1);
    const Descriptors source = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1);
    static constexpr D3D12_DESCRIPTOR_RANGE kSource = DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0);
    const auto signature = CreateRootSignature({RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0), RootTable({&kSource, 1})});
    const auto probeArray = CreateComputePipeline(signature.Get(), view_probes::kTexture2DArray);
    const auto probeVolume = CreateComputePipeline(signature.Get(), view_probes::kTexture3D);
    // Done once for each texture. Each round below ends by moving its subresource back to this
    // state, and the next round counts on that.
    Transition(List(), array.Get(), D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET);
    Transition(List(), volume.Get(), D3D12_RESOURCE_STATE_COMMON, D3D12_RESOURCE_STATE_RENDER_TARGET);

    // Grows with every round over all cases, readers and styles, so a result left in a buffer by
    // an earlier round never matches.
    UINT value = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ID3D12Resource* const texture = c.volume ? volume.Get() : array.Get();
        // Level 1 of slice 2 is 1 + 2 * 3 = 7. A volume has no array slices, so its index is the
        // level itself.
        const UINT subresource = c.level + c.slice * kLevels;
        // For a volume the view takes in every depth slice of the level, so the clear gives all of
        // them the number that the probe later looks for.
        const D3D12_RENDER_TARGET_VIEW_DESC target =
            c.volume ? D3D12_RENDER_TARGET_VIEW_DESC{.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE3D,
                                                     .Texture3D = {c.level, 0, UINT_MAX}}
                     : D3D12_RENDER_TARGET_VIEW_DESC{.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DARRAY,
                                                     .Texture2DArray = {c.level, c.slice, 1}};
        Device()->CreateRenderTargetView(texture, &target, view.Cpu());
        // Of this subresource alone.
        const D3D12_SHADER_RESOURCE_VIEW_DESC read =
            c.volume
                ? D3D12_SHADER_RESOURCE_VIEW_DESC{.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D,
                                                  .Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING,
                                                  .Texture3D = {c.level, 1}}
                : D3D12_SHADER_RESOURCE_VIEW_DESC{.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY,
                                                  .Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING,
                                                  .Texture2DArray = {c.level, 1, c.slice, 1}};
        // Overwrites the one shader-visible descriptor that the previous case used. That is
        // allowed because each round reads its results back, so the GPU has finished with it by
        // now.
        Device()->CreateShaderResourceView(texture, &read, source.Cpu());
        // Depth halves with each level: 8 >> 1 = 4 texels at level 1 and 8 >> 2 = 2 at level 2,
        // one for each depth slice.
        const UINT texels = c.volume ? kVolumeDepth >> c.level : 1;

        // Cleared, and drawn to at texel (0, 0) of its first depth slice: a draw's pass, unlike a clear's, is one
        // that the encoder cannot put off until the texture is next used.
        const auto write = [&](UINT number) {
            const FLOAT color[] = {float(number), 0, 0, 0};
            List()->ClearRenderTargetView(view.Cpu(), color, 0, nullptr);
            // Repeated for every write, since dispatchOut leaves a compute pipeline set on the
            // list.
            PreparePainting(List());
            const D3D12_CPU_DESCRIPTOR_HANDLE rtv = view.Cpu();
            const D3D12_VIEWPORT row{0, 0, float(kRowWidth), 1, 0, 1};
            const D3D12_RECT all{0, 0, LONG(kWidth), LONG(kWidth)};
            List()->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
            List()->RSSetViewports(1, &row);
            List()->RSSetScissorRects(1, &all);
            Paint(List(), number, 0);
        };
        // Takes texel (0, 0, 0) alone, the one that the draw wrote, so a volume gives one word
        // here too.
        const auto copyOut = [&] {
            Copy(InBuffer(out.Get(), 0, {DXGI_FORMAT_R32_UINT, 1, 1, 1, 256}), 0, 0, InTexture(texture, subresource),
                 D3D12_BOX{0, 0, 0, 1, 1, 1});
            return ReadBack(out.Get());
        };
        const auto dispatchOut = [&] {
            ID3D12DescriptorHeap* const heaps[] = {source.heap.Get()};
            List()->SetDescriptorHeaps(1, heaps);
            List()->SetComputeRootSignature(signature.Get());
            List()->SetPipelineState(c.volume ? probeVolume.Get() : probeArray.Get());
            List()->SetComputeRootUnorderedAccessView(0, probed->GetGPUVirtualAddress());
            List()->SetComputeRootDescriptorTable(1, source.Gpu());
            List()->Dispatch(1, 1, 1);
            const Words written = ReadBack(probed.Get());
            // The first word is the count of texels that follow: {4, v, v, v, v, ...} becomes {v,
            // v, v, v}.
            return Words(written.begin() + 1, written.begin() + 1 + written[0]);
        };
        struct Reader {
            const char* name;
            const Use& use;
            std::function<Words()> readOut;
            UINT texelsSeen;
        };
        const Reader readers[] = {{"copy", kCopiedFrom, copyOut, 1}, {"dispatch", kReadByCompute, dispatchOut, texels}};
        for (const Reader& reader : readers) {
            SCOPED_TRACE(reader.name);
            // EnhancedRange and Global are left out because they are not confined to one
            // subresource, and the neighbours must stay render targets.
            for (const Style style : {Style::Legacy, Style::LegacySplit, Style::Enhanced, Style::EnhancedSplit}) {
                for (const bool byRange : {false, true}) {
                    // Only an enhanced barrier can name a range, so each reader gets five rounds:
                    // four by index and one by range.
                    if (byRange && style != Style::Enhanced)
                        continue;
                    write(++value);
                    // The same subresource, as a range of one level, one slice and one plane.
                    const D3D12_BARRIER_SUBRESOURCE_RANGE one{c.level, 1, c.slice, 1, 0, 1};
                    const auto move = [&](const Use& before, const Use& after) {
                        if (!byRange)
                            return Move(style, texture, subresource, before, after);
                        const D3D12_TEXTURE_BARRIER barrier{before.sync,   after.sync,   before.access, after.access,
                                                            before.layout, after.layout, texture,       one};
                        const D3D12_BARRIER_GROUP group{
                            .Type = D3D12_BARRIER_TYPE_TEXTURE, .NumBarriers = 1, .pTextureBarriers = &barrier};
                        List()->Barrier(1, &group);
                    };
                    // readOut submits and waits in the middle, so the move back is recorded after
                    // the read has finished and readies the subresource for the next write.
                    move(kRendered, reader.use);
                    const Words seen = reader.readOut();
                    move(reader.use, kRendered);
                    // With parentheses this is texelsSeen copies of value; braces would make a
                    // list of those two numbers.
                    EXPECT_EQ(seen, Words(reader.texelsSeen, value));
                    EXPECT_THAT(reference::TakeReports(), testing::IsEmpty()) << int(style) << " by range " << byRange;
                }
            }
        }
    }
}

} // namespace
