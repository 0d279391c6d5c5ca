/*
 * Records D3D12 copy commands and immediate writes on command lists, then checks the bytes they
 * leave behind. A test fills its resources with noise or counting words, records the operation,
 * and compares what ReadBack returns with a result worked out on the CPU, so a shifted row, a
 * wrong subresource or a lost write shows as a mismatch. The fixture's List() carries the
 * commands, except in the copy queue test, which records on a list of its own. Uploaded resources
 * are treated as being in the copy destination state, which is why the transitions here start from
 * it. The later tests cover rejected copies and the order of immediate writes.
 */
#include "d3d12_lists/list_fixture.h"
#include "support/process.h"

#include <sys/personality.h>

namespace {

LIST_TEST_SUITE(Copies);

// D3D12 wants rows in a buffer 256 bytes apart and each placed subresource at a multiple of 512.
// The footprints below use the smallest legal pitch, and nonzero placements use the smallest legal
// offset.
constexpr UINT kPitch = D3D12_TEXTURE_DATA_PITCH_ALIGNMENT, kPlacement = D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT;

// Steps a linear congruential generator once per byte and keeps the top 8 bits of its state, since
// the low bits of such a generator repeat after short periods. The arithmetic wraps at 32 bits by
// design. Equal seeds give equal bytes, so contents that must be told apart need different seeds.
Bytes Noise(size_t size, uint32_t seed) {
    Bytes bytes(size);
    for (uint8_t& byte : bytes)
        byte = uint8_t((seed = seed * 1664525 + 1013904223) >> 24);
    return bytes;
}

// Runs a 4 by 3 element box through three copies and repeats each on the CPU with blit. Whole
// subresources are compared afterwards, so a write outside the box fails as surely as a missing
// one inside it.
TEST_P(Copies, BoxesGoFromBufferToTextureToTextureToBufferAndLeaveTheirNeighbours) {
    struct Case {
        // The two formats differ for planar textures: NV12 is copied one plane at a time, with a
        // one-byte format for luma and a two-byte format for chroma.
        DXGI_FORMAT format, footprintFormat;
        UINT size;
        UINT16 mips;
        // An index is mip + slice * mips + plane * mips * slices, with two slices here. In the
        // first row, 4 is mip 1 of slice 1 and 1 is mip 1 of slice 0, both 8 by 8 from a size of
        // 16. In the fourth, 2 and 3 are the chroma planes of slices 0 and 1, half of 16 each way.
        UINT from, to; // subresources of 8 by 8 elements
        // An element is a texel, or a whole block in a compressed format. BC1 packs 4 by 4 texels
        // into 8 bytes, so mip 1 of a size of 64 is 32 texels or 8 blocks wide.
        UINT elementSize, blockSize;
    };
    constexpr Case kCases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 3, 4, 1, 4, 1},
        {DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC1_UNORM, 64, 2, 1, 3, 8, 4},
        {DXGI_FORMAT_NV12, DXGI_FORMAT_R8_TYPELESS, 8, 1, 1, 0, 1, 1},
        {DXGI_FORMAT_NV12, DXGI_FORMAT_R8G8_TYPELESS, 16, 1, 2, 3, 2, 1},
        {DXGI_FORMAT_R32G32B32_FLOAT, DXGI_FORMAT_R32G32B32_FLOAT, 16, 3, 4, 1, 12, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.footprintFormat);
        const UINT e = c.elementSize, b = c.blockSize, texturePitch = 8 * e;
        const auto desc = Texture2DDesc(c.format, c.size, c.size, D3D12_RESOURCE_FLAG_NONE, c.mips, 2);
        const auto first = CreateResource(desc), second = CreateResource(desc);
        // Eight rows follow the placement offset: 512 + 8 * 256 = 2560 bytes. The bytes in front
        // are noise too, so a copy that ignored the offset would deliver the wrong ones.
        const Bytes source = Noise(kPlacement + 8 * kPitch, 1);
        Bytes inFirst = Noise(8 * texturePitch, 2), inSecond = Noise(8 * texturePitch, 3),
              result = Noise(source.size(), 4);
        const Bytes inNeighbour = Noise(8 * texturePitch, 5);
        const auto upload = CreateUploadBuffer(source), out = CreateResource(BufferDesc(result.size()));
        Upload(first.Get(), inFirst, c.from);
        Upload(second.Get(), inSecond, c.to);
        // The target texture also gets known contents in the subresource that the first texture
        // uses as its source, to show that the copy does not spill into it.
        Upload(second.Get(), inNeighbour, c.from);
        Upload(out.Get(), result);

        const D3D12_SUBRESOURCE_FOOTPRINT footprint{c.footprintFormat, 8 * b, 8 * b, 1, kPitch};
        // Takes element coordinates and gives texels, as D3D12 boxes demand. For BC1, box(1, 2)
        // spans x 4 to 20 and y 8 to 20; right and bottom are exclusive.
        const auto box = [b](UINT x, UINT y) { return D3D12_BOX{x * b, y * b, 0, (x + 4) * b, (y + 3) * b, 1}; };
        // Works in elements, with pitches in bytes, so the same code serves texels and compressed
        // blocks. Its size of 4 by 3 must match that of box.
        const auto blit = [e](uint8_t* to, UINT toPitch, UINT toX, UINT toY, const uint8_t* from, UINT fromPitch,
                              UINT x, UINT y) {
            for (UINT row = 0; row < 3; ++row)
                std::copy_n(from + (y + row) * fromPitch + x * e, 4 * e, to + (toY + row) * toPitch + toX * e);
        };
        Copy(InTexture(first.Get(), c.from), 2 * b, 3 * b, InBuffer(upload.Get(), kPlacement, footprint), box(1, 2));
        blit(inFirst.data(), texturePitch, 2, 3, &source[kPlacement], kPitch, 1, 2);
        // Only the subresource about to be read changes state; the others stay copy destinations,
        // as the CopyResource at the end needs for c.to.
        Transition(List(), first.Get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE, c.from);
        // The source box covers columns 1 to 4 and rows 4 to 6, while the previous copy wrote
        // columns 2 to 5 and rows 3 to 5. It therefore mixes fresh and old elements, and the copy
        // is right only if the earlier one has landed.
        Copy(InTexture(second.Get(), c.to), 4 * b, 0, InTexture(first.Get(), c.from), box(1, 4));
        blit(inSecond.data(), texturePitch, 4, 0, inFirst.data(), texturePitch, 1, 4);
        Transition(List(), second.Get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
        // Reads columns 3 to 6 and rows 1 to 3, again only partly covered by the previous copy,
        // and writes rows 5 to 7, the last that the footprint holds.
        Copy(InBuffer(out.Get(), kPlacement, footprint), b, 5 * b, InTexture(second.Get(), c.to), box(3, 1));
        blit(&result[kPlacement], kPitch, 1, 5, inSecond.data(), texturePitch, 3, 1);

        EXPECT_EQ(ReadBack<uint8_t>(out.Get()), result);
        EXPECT_EQ(ReadBack<uint8_t>(first.Get(), c.from), inFirst);
        EXPECT_EQ(ReadBack<uint8_t>(second.Get(), c.to), inSecond);
        EXPECT_EQ(ReadBack<uint8_t>(second.Get(), c.from), inNeighbour);

        // Subresource c.to of the first texture has had no upload so far, so finding inSecond
        // there shows that the whole-resource copy reached it.
        List()->CopyResource(first.Get(), second.Get());
        EXPECT_EQ(ReadBack<uint8_t>(first.Get(), c.to), inSecond);
    }
}

// The GPU holds these texels in 16 bytes, a buffer in 12.
TEST_P(Copies, TexelsOfThreeWordsComeBackFromEverySubresource) {
    struct Shape {
        const char* name;
        D3D12_RESOURCE_DIMENSION dimension;
        UINT width, height;
        UINT16 depthOrSlices, mips;
    };
    constexpr auto k2D = D3D12_RESOURCE_DIMENSION_TEXTURE2D, k3D = D3D12_RESOURCE_DIMENSION_TEXTURE3D;
    constexpr Shape kShapes[] = {
        {"1x1", k2D, 1, 1, 1, 1},
        {"2x2", k2D, 2, 2, 1, 1},
        {"4x4", k2D, 4, 4, 1, 1},
        {"64x1", k2D, 64, 1, 1, 1},
        {"16x16x1", k3D, 16, 16, 1, 1},
        {"16x16x2", k3D, 16, 16, 2, 1},
        {"16x16 x2 slices", k2D, 16, 16, 2, 1},
        {"64x64 7 levels", k2D, 64, 64, 1, 7},
        {"16x16x8", k3D, 16, 16, 8, 1},
    };
    constexpr DXGI_FORMAT kFormats[] = {DXGI_FORMAT_R32G32B32_FLOAT, DXGI_FORMAT_R32G32B32_UINT,
                                        DXGI_FORMAT_R32G32B32_SINT, DXGI_FORMAT_R32G32B32_TYPELESS};
    // Runs on through all formats, shapes and subresources, so each upload has a seed of its own
    // and stale data from another one does not pass for it.
    uint32_t seed = 1;
    for (const DXGI_FORMAT format : kFormats) {
        for (const Shape& shape : kShapes) {
            SCOPED_TRACE(testing::Message() << format << " " << shape.name);
            D3D12_RESOURCE_DESC desc = Texture2DDesc(format, shape.width, shape.height, D3D12_RESOURCE_FLAG_NONE,
                                                     shape.mips, shape.depthOrSlices);
            // The description was built as a 2D array; switching the dimension makes D3D12 read
            // the same DepthOrArraySize field as a depth.
            desc.Dimension = shape.dimension;
            const auto texture = CreateResource(desc), copy = CreateResource(desc);
            // Depth slices of a 3D texture are part of one subresource, array slices are not:
            // 16x16x2 has one subresource, 16x16 with two slices has two.
            const UINT count = shape.mips * (shape.dimension == k3D ? 1 : shape.depthOrSlices);
            std::vector<Bytes> written;
            for (UINT subresource = 0; subresource < count; ++subresource) {
                const UINT level = subresource % shape.mips;
                // Each side halves per level but stops at 1. Level 6 of the 64x64 shape is a
                // single texel of 12 bytes, and level 0 of 16x16x8 has 2048 texels, or 24576
                // bytes.
                const UINT texels = std::max(shape.width >> level, 1u) * std::max(shape.height >> level, 1u) *
                                    std::max(shape.dimension == k3D ? shape.depthOrSlices >> level : 1, 1);
                written.push_back(Noise(texels * 12, seed++));
                Upload(texture.Get(), written.back(), subresource);
            }
            // The texture passes through a shader-readable state on its way from copy destination
            // to copy source, so the texels must survive both changes.
            Transition(List(), texture.Get(), D3D12_RESOURCE_STATE_COPY_DEST,
                       D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
            Transition(List(), texture.Get(), D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                       D3D12_RESOURCE_STATE_COPY_SOURCE);
            List()->CopyResource(copy.Get(), texture.Get());
            for (UINT subresource = 0; subresource < count; ++subresource) {
                EXPECT_EQ(ReadBack<uint8_t>(texture.Get(), subresource), written[subresource]) << subresource;
                EXPECT_EQ(ReadBack<uint8_t>(copy.Get(), subresource), written[subresource]) << subresource;
            }
        }
    }
}

// Uses a queue and list of the copy type, which can neither draw nor dispatch, so the conversion
// between 12-byte texels and their GPU form must work without either.
TEST_P(Copies, TexelsOfThreeWordsGoThroughACopyQueueBothWays) {
    const auto queue = CreateQueue(D3D12_COMMAND_LIST_TYPE_COPY);
    const CommandList list = CreateList(D3D12_COMMAND_LIST_TYPE_COPY);
    const auto texture = CreateResource(Texture2DDesc(DXGI_FORMAT_R32G32B32_UINT, 5, 3));
    const D3D12_SUBRESOURCE_FOOTPRINT footprint{DXGI_FORMAT_R32G32B32_UINT, 5, 3, 1, kPitch};
    // The last row needs no padding: two full pitches and 5 * 12 bytes make 572.
    const Bytes texels = Noise(2 * kPitch + 5 * 12, 1);
    const auto upload = CreateUploadBuffer(texels);
    const auto out = CreateResource(BufferDesc(texels.size()), D3D12_HEAP_TYPE_READBACK);

    const D3D12_TEXTURE_COPY_LOCATION inTexture = InTexture(texture.Get()),
                                      inUpload = InBuffer(upload.Get(), 0, footprint),
                                      inOut = InBuffer(out.Get(), 0, footprint);
    list->CopyTextureRegion(&inTexture, 0, 0, 0, &inUpload, nullptr);
    Transition(list.Get(), texture.Get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
    list->CopyTextureRegion(&inOut, 0, 0, 0, &inTexture, nullptr);
    Execute(list.Get(), queue.Get());
    // The readback buffer is filled by this queue, so its work must be finished before the
    // contents are read.
    WaitForIdle(queue.Get());

    const Bytes read = ReadBack<uint8_t>(out.Get());
    for (UINT row = 0; row < 3; ++row) {
        const auto first = texels.begin() + row * kPitch;
        // Only the 60 texel bytes of a row are compared. The copy does not write the padding up to
        // the next pitch, so those bytes of the output are not the noise of the source.
        EXPECT_TRUE(std::equal(first, first + 5 * 12, read.begin() + row * kPitch)) << row;
    }
}

// Copies run whatever the predicate says, also those that the GPU makes by drawing or dispatching: texels of three
// words, which it widens, and 24-bit depth.
TEST_P(Copies, TexelsThatTheGpuRepacksArriveUnderAPredicateAsOthersDo) {
    const auto predicates = CreateResource(BufferDesc(8));
    Upload(predicates.Get(), Bytes(8));
    Transition(List(), predicates.Get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PREDICATION);
    // The predicate's 64 bits are zero, and EQUAL_ZERO holds work back when they are, so a draw
    // recorded inside this bracket would be skipped. Predication ends after the copy, so that what
    // the fixture records later is not held back.
    const auto predicated = [&](const D3D12_TEXTURE_COPY_LOCATION& to, const D3D12_TEXTURE_COPY_LOCATION& from) {
        List()->SetPredication(predicates.Get(), 0, D3D12_PREDICATION_OP_EQUAL_ZERO);
        Copy(to, 0, 0, from);
        List()->SetPredication(nullptr, 0, D3D12_PREDICATION_OP_EQUAL_ZERO);
    };

    // The 16-byte format is the yardstick: its texels have the same size in a buffer and on the
    // GPU. The 12-byte one must behave no differently.
    for (const auto& [format, texelBytes] :
         {std::pair{DXGI_FORMAT_R32G32B32A32_UINT, 16u}, std::pair{DXGI_FORMAT_R32G32B32_UINT, 12u}}) {
        SCOPED_TRACE(format);
        const auto texture = CreateResource(Texture2DDesc(format, 4, 2));
        const D3D12_SUBRESOURCE_FOOTPRINT footprint{format, 4, 2, 1, kPitch};
        const Bytes texels = Noise(kPitch + 4 * texelBytes, 7);
        const auto upload = CreateUploadBuffer(texels), out = CreateResource(BufferDesc(texels.size()));
        // Zeros go in first, so that a copy skipped by the predicate leaves something other than
        // the expected noise.
        Upload(out.Get(), Bytes(texels.size()));
        predicated(InTexture(texture.Get()), InBuffer(upload.Get(), 0, footprint));
        Transition(List(), texture.Get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
        predicated(InBuffer(out.Get(), 0, footprint), InTexture(texture.Get()));

        const Bytes read = ReadBack<uint8_t>(out.Get());
        for (UINT row = 0; row < 2; ++row) {
            const auto first = texels.begin() + row * kPitch;
            EXPECT_TRUE(std::equal(first, first + 4 * texelBytes, read.begin() + row * kPitch)) << row;
        }
    }

    // With 64 texels of 4 bytes a row fills the pitch of 256 exactly, so the words lie in the
    // buffer without padding and can be compared whole.
    const Target depth = CreateDepthTarget(DXGI_FORMAT_D24_UNORM_S8_UINT, kPitch / 4, 2);
    const Words values = Sequence(kPitch / 4 * 2, 1000u);
    const auto upload = CreateUploadBuffer(values);
    predicated(InTexture(depth.Get()), InBuffer(upload.Get(), 0, {DXGI_FORMAT_R32_TYPELESS, kPitch / 4, 2, 1, kPitch}));
    EXPECT_EQ(ReadBack(depth.Get()), values);
}

// Such a copy leaves the program's predicate as it found it, operation and all: a draw after it is held back, or not,
// as the predicate says.
TEST_P(Copies, DrawsAfterACopyThatTheGpuRepacksKeepTheirPredicate) {
    // The operation names the condition for holding draws back, so a value of 0 under EQUAL_ZERO
    // does not pass and a value of 1 does.
    struct Case {
        UINT64 value;
        D3D12_PREDICATION_OP operation;
        bool passes;
    };
    constexpr Case kCases[] = {{0, D3D12_PREDICATION_OP_EQUAL_ZERO, false},
                               {1, D3D12_PREDICATION_OP_EQUAL_ZERO, true},
                               {1, D3D12_PREDICATION_OP_NOT_EQUAL_ZERO, false},
                               {0, D3D12_PREDICATION_OP_NOT_EQUAL_ZERO, true}};
    constexpr DXGI_FORMAT kWide = DXGI_FORMAT_R32G32B32_UINT;
    const auto wide = CreateResource(Texture2DDesc(kWide, 4, 2));
    const auto texels = CreateUploadBuffer(Noise(kPitch + 4 * 12, 3));
    const Target depth = CreateDepthTarget(DXGI_FORMAT_D24_UNORM_S8_UINT, kPitch / 4, 2);
    const auto depths = CreateUploadBuffer(Sequence(kPitch / 4 * 2, 1000u));

    for (const auto& [value, operation, passes] : kCases) {
        SCOPED_TRACE(testing::Message() << "predicate " << value << " under operation " << operation);
        const auto predicate = CreateUploadBuffer(std::array<UINT64, 1>{value});
        const Target row = BeginPainting();
        List()->SetPredication(predicate.Get(), 0, operation);
        // Each of the two predicated draws directly follows one kind of repacking copy, wide
        // texels before 7 and depth before 8, so a failure tells which copy upset the predicate.
        Copy(InTexture(wide.Get()), 0, 0, InBuffer(texels.Get(), 0, {kWide, 4, 2, 1, kPitch}));
        Paint(List(), 7, 0);
        Copy(InTexture(depth.Get()), 0, 0,
             InBuffer(depths.Get(), 0, {DXGI_FORMAT_R32_TYPELESS, kPitch / 4, 2, 1, kPitch}));
        Paint(List(), 8, 1);
        // The last draw runs without a predicate and must appear in every case. It shows that
        // missing numbers come from the predicate and not from painting that failed altogether.
        List()->SetPredication(nullptr, 0, D3D12_PREDICATION_OP_EQUAL_ZERO);
        Paint(List(), 9, 2);

        const Words painted = ReadBack(row.Get());
        const Words expected = passes ? Words{7, 8, 9} : Words{0, 0, 9};
        EXPECT_EQ(Words(painted.begin(), painted.begin() + 3), expected);
    }
}

// With one mip and two slices, subresources 0 and 1 are the depth of the slices and 2 and 3 their
// stencil. Depth moves from slice 1 to slice 0 while stencil stays in slice 1, so a copy that took
// both planes along would be caught.
TEST_P(Copies, DepthAndStencilArePlanesOfTheirOwn) {
    const auto desc = Texture2DDesc(DXGI_FORMAT_D24_UNORM_S8_UINT, 4, 4, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL, 1, 2);
    const auto first = CreateResource(desc), second = CreateResource(desc);
    // Sixteen values from 0xFFFFF0 end at 0xFFFFFF, the largest that 24 bits hold, where a
    // rounding error in a conversion would show.
    const Words depth = Sequence(16, 0xFFFFF0u);
    const Bytes stencil = Noise(16, 1), otherStencil = Noise(16, 2);
    // Stencil goes in before the depth of the same slice, so a depth upload that overwrote it
    // would be seen in the last comparison.
    Upload(first.Get(), stencil, 3);
    Upload(first.Get(), depth, 1);
    Upload(second.Get(), otherStencil, 2);

    Copy(InTexture(second.Get(), 0), 0, 0, InTexture(first.Get(), 1));
    Copy(InTexture(second.Get(), 3), 0, 0, InTexture(first.Get(), 3));
    EXPECT_EQ(ReadBack(second.Get(), 0), depth);
    // This slice received stencil only, so its depth must still be zero.
    EXPECT_EQ(ReadBack(second.Get(), 1), Words(16));
    EXPECT_EQ(ReadBack<uint8_t>(second.Get(), 2), otherStencil);
    EXPECT_EQ(ReadBack<uint8_t>(second.Get(), 3), stencil);
}

// The same outline is drawn before and after a depth upload, the second time without setting any
// state again. If the upload changed the list's pipeline, topology, vertices or target, the second
// outline would differ; if it took on the wireframe mode, the depth would have holes.
TEST_P(Copies, DepthUploadBetweenWireframeDrawsIsWholeAndDisturbsNeither) {
    auto desc = GraphicsPipelineDesc(NumberSignature(), shaders::kPositionVS, kNumberPS, DXGI_FORMAT_R32_UINT);
    const D3D12_INPUT_ELEMENT_DESC position{"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT};
    desc.InputLayout = {&position, 1};
    desc.RasterizerState.FillMode = D3D12_FILL_MODE_WIREFRAME;
    const auto corners = CreateUploadBuffer(std::array{-0.9f, -0.9f, -0.9f, 0.9f, 0.9f, -0.9f});
    // Three corners of two floats make 24 bytes, at a stride of 8.
    const D3D12_VERTEX_BUFFER_VIEW vertices{corners->GetGPUVirtualAddress(), 24, 8};
    const Target target = CreateTarget(DXGI_FORMAT_R32_UINT, 8, 8);
    const Target depth = CreateDepthTarget(DXGI_FORMAT_D24_UNORM_S8_UINT, kPitch / 4, 16);
    const Words values = Sequence(kPitch / 4 * 16, 1000u);
    const auto upload = CreateUploadBuffer(values);
    const auto draw = [&](UINT number) {
        List()->SetGraphicsRootSignature(NumberSignature());
        List()->SetPipelineState(CreateGraphicsPipeline(desc).Get());
        List()->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        List()->IASetVertexBuffers(0, 1, &vertices);
        BindTarget(List(), target);
        Paint(List(), number, 0, 3);
    };

    draw(1);
    Words outline = ReadBack(target.Get());
    // Filled, the triangle would cover at least 28 pixel centres, 7 + 6 + ... + 1, so fewer than
    // that shows that wireframe is in force. The rest of the test means nothing without it, hence
    // the ASSERT.
    ASSERT_THAT(std::ranges::count(outline, 1), testing::AllOf(testing::Gt(8), testing::Lt(28)));

    draw(1);
    Copy(InTexture(depth.Get()), 0, 0,
         InBuffer(upload.Get(), 0, {DXGI_FORMAT_R32_TYPELESS, kPitch / 4, 16, 1, kPitch}));
    // Records only the draw and relies on everything that draw(1) has set before the copy.
    Paint(List(), 2, 0, 3);
    std::ranges::replace(outline, 1, 2);
    EXPECT_EQ(ReadBack(target.Get()), outline);
    EXPECT_EQ(ReadBack(depth.Get()), values);
}

// Copies four tiles starting at the second tile of slice 1, which runs past the end of level 0
// into level 1, then reads one column of tiles back into a buffer.
TEST_P(Copies, TilesOfALaterSliceHaveItsSizeAndRunOnIntoTheNextLevel) {
    // A 64 KiB tile of 4-byte texels is 128 by 128. A side of 200 needs two tiles, the second only
    // 72 texels wide or high, and level 1, at 100, fits in one.
    constexpr UINT kSide = 128, kTileWords = kSide * kSide, kSize = 200;
    const auto texture =
        CreateResource(Texture2DDesc(DXGI_FORMAT_R32_UINT, kSize, kSize, D3D12_RESOURCE_FLAG_NONE, 2, 2));
    const Words tiles = Sequence(4 * kTileWords, 1u);
    const auto upload = CreateUploadBuffer(tiles), out = CreateResource(BufferDesc(tiles.size() * 4));
    Upload(out.Get(), Words(tiles.size()));

    // Subresource 2 is level 0 of slice 1, as there are two levels. From X = 1, the four tiles are
    // (1, 0), (0, 1) and (1, 1) of that level and then the single tile of level 1.
    const D3D12_TILED_RESOURCE_COORDINATE start{.X = 1, .Subresource = 2};
    // The first region counts tiles in running order. The second is a box, one tile wide and two
    // high, whose tile count must equal its volume.
    const D3D12_TILE_REGION_SIZE four{.NumTiles = 4}, column{2, TRUE, 1, 2, 1};
    List()->CopyTiles(texture.Get(), &start, &four, upload.Get(), 0,
                      D3D12_TILE_COPY_FLAG_LINEAR_BUFFER_TO_SWIZZLED_TILED_RESOURCE);
    Transition(List(), texture.Get(), D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
    List()->CopyTiles(texture.Get(), &start, &column, out.Get(), 0,
                      D3D12_TILE_COPY_FLAG_SWIZZLED_TILED_RESOURCE_TO_LINEAR_BUFFER);

    Words level0(kSize * kSize), level1, linear(tiles.size());
    for (UINT y = 0; y < kSize; ++y) {
        for (UINT x = 0; x < kSize; ++x) {
            // Tiles count row by row, two to a row. Texel (130, 5) lies in tile 1 at 5 * 128 + 2 =
            // 642.
            const UINT tile = y / kSide * 2 + x / kSide, within = y % kSide * kSide + x % kSide;
            // The copy began at tile 1, so tile 0 still holds zero and each later tile finds its
            // data one place earlier in the buffer.
            level0[y * kSize + x] = tile ? tiles[(tile - 1) * kTileWords + within] : 0;
            // The column comes back as tile 0 for the upper half and tile 1 for the lower. Parts
            // of these tiles beyond the texture's edge stay zero, as does the rest of the output.
            if (x >= kSide)
                linear[y / kSide * kTileWords + within] = level0[y * kSize + x];
            // Level 1 takes the fourth tile of the upload. Its sides of 100 are below 128, so
            // within needs no tile offset, and the loop order yields its rows tightly packed.
            if (x < kSize / 2 && y < kSize / 2)
                level1.push_back(tiles[3 * kTileWords + within]);
        }
    }
    EXPECT_EQ(ReadBack(texture.Get(), 2), level0);
    EXPECT_EQ(ReadBack(texture.Get(), 3), level1);
    EXPECT_EQ(ReadBack(texture.Get(), 0), Words(kSize * kSize));
    EXPECT_EQ(ReadBack(out.Get()), linear);
}

// A texture copy that does not fit is dropped whole, whereas a buffer copy that runs too long is
// cut to the room left. None of these calls may stop the ones after it, which the last, partly
// valid copy proves.
TEST_P(Copies, WhatDoesNotFitIsCutOrDroppedAndTheRestRuns) {
    const auto upload = CreateUploadBuffer(Sequence(128, 1u));
    const auto buffer = CreateResource(BufferDesc(16));
    const auto texture = CreateResource(Texture2DDesc(DXGI_FORMAT_R32_UINT, 2, 2));
    Upload(texture.Get(), Words{1, 2, 3, 4});
    Upload(buffer.Get(), Words(4));

    const D3D12_SUBRESOURCE_FOOTPRINT footprint{DXGI_FORMAT_R32_UINT, 2, 2, 1, kPitch};
    const auto from = InBuffer(upload.Get(), 0, footprint);
    Copy(InTexture(texture.Get(), 1), 0, 0, from);
    // Two texels from x = 1 overrun a width of 2. Had the copy been clipped instead of dropped,
    // texel (1, 0) would turn from 2 into 1.
    Copy(InTexture(texture.Get()), 1, 0, from);
    // Left equals right, so the box is empty and there is nothing to copy.
    Copy(InTexture(texture.Get()), 0, 0, from, D3D12_BOX{1, 0, 0, 1, 2, 1});
    // The offset of 508 leaves 4 bytes of the 512 in the upload buffer, too few for even the first
    // row of 8.
    Copy(InTexture(texture.Get()), 0, 0, InBuffer(upload.Get(), 2 * kPitch - 4, footprint));
    // Two rows at this pitch need 256 + 8 bytes, and the buffer has 16.
    Copy(InBuffer(buffer.Get(), 0, footprint), 0, 0, InTexture(texture.Get()));
    Copy(InBuffer(buffer.Get(), 0, footprint), 0, 0, from);
    Copy(InTexture(nullptr), 0, 0, from);
    List()->CopyResource(texture.Get(), upload.Get());
    List()->CopyResource(buffer.Get(), texture.Get());
    // Offset 16 is the very end of the buffer, so no room is left and nothing is written.
    List()->CopyBufferRegion(buffer.Get(), 16, upload.Get(), 0, 4);
    // From offset 8 only 8 of the 100 bytes fit. They come from source offset 4, which holds the
    // words 2 and 3.
    List()->CopyBufferRegion(buffer.Get(), 8, upload.Get(), 4, 100);
    EXPECT_EQ(ReadBack(buffer.Get()), (Words{0, 0, 2, 3}));
    EXPECT_EQ(ReadBack(texture.Get()), (Words{1, 2, 3, 4}));
}

// Without the call to RunAsProgramWithImmediateWrites that the next tests make, the write of 2 has
// no effect and the buffer keeps its 1.
TEST_P(Copies, ImmediateWritesAreOnlyForProgramsThatNeedThem) {
    const auto buffer = CreateResource(BufferDesc(4));
    Upload(buffer.Get(), Words{1});
    const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER write{buffer->GetGPUVirtualAddress(), 2};
    List()->WriteBufferImmediate(1, &write, nullptr);
    EXPECT_EQ(ReadBack(buffer.Get()), Words{1});
}

TEST_P(Copies, ImmediateWritesLandBeforeTheirReadersAndInOrder) {
    RunAsProgramWithImmediateWrites();
    const auto buffer = CreateResource(BufferDesc(8)), seen = CreateResource(BufferDesc(8));
    const D3D12_GPU_VIRTUAL_ADDRESS address = buffer->GetGPUVirtualAddress();
    // Address 16 belongs to no buffer of the test; that write must vanish without taking its
    // neighbours in the batch along. The last entry goes to the same word as the first and must
    // win.
    const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER writes[] = {{address, 1}, {16, 9}, {address + 4, 2}, {address, 3}};
    const D3D12_WRITEBUFFERIMMEDIATE_MODE after = D3D12_WRITEBUFFERIMMEDIATE_MODE_MARKER_OUT;

    List()->WriteBufferImmediate(3, writes, nullptr);
    List()->WriteBufferImmediate(1, &writes[3], &after);
    BufferBarrier(buffer.Get(), D3D12_BARRIER_SYNC_COPY, D3D12_BARRIER_ACCESS_COPY_DEST, D3D12_BARRIER_SYNC_COPY,
                  D3D12_BARRIER_ACCESS_COPY_SOURCE);
    // The copy reads in the same list, so even the marker-out write has to be in memory by now;
    // otherwise the first word would still be 1.
    List()->CopyResource(seen.Get(), buffer.Get());
    EXPECT_EQ(ReadBack(seen.Get()), (Words{3, 2}));

    // The highest defined mode is 2, so 3 is the first unknown one. WriteBufferImmediate returns
    // nothing, and the error therefore surfaces when the list is closed.
    const auto unknown = std::bit_cast<D3D12_WRITEBUFFERIMMEDIATE_MODE>(3);
    List()->WriteBufferImmediate(1, writes, &unknown);
    EXPECT_EQ(List()->Close(), E_INVALIDARG);
}

// Writes held to the end of the list keep the order of their calls wherever the list's memory lies. Each lies in a
// chunk of its own, and the chunks of a list follow one another downwards in the usual layout of a process and upwards
// in the compatible one.
// The thread checker's shadow memory lies where the compatible layout maps everything else, so it runs only the usual.
#if defined(__SANITIZE_THREAD__)
constexpr bool kUsualLayoutOnly = true;
#elif defined(__has_feature)
// GCC announces its thread sanitizer with a macro, while Clang is asked through __has_feature.
constexpr bool kUsualLayoutOnly = __has_feature(thread_sanitizer);
#else
constexpr bool kUsualLayoutOnly = false;
#endif

TEST_P(Copies, HeldImmediateWritesKeepTheirOrderWhereverTheListsChunksLie) {
    // 6000 rounds of 800 bytes make 4.8 million, more than the 4194304 of a chunk, so two
    // successive writes cannot share one.
    constexpr UINT kWrites = 4, kPaddingRounds = 6000; // a round takes 800 bytes, a chunk 4 MiB
    const std::vector narrow(16, D3D12_VIEWPORT{0, 0, 1, 1, 0, 1}), wide(16, D3D12_VIEWPORT{0, 0, 2, 1, 0, 1});
    // If held writes were ordered by address, one of the two layouts would still give the right
    // result by luck; only running both tells call order from address order.
    for (const bool upwards : {false, true}) {
        if (upwards && kUsualLayoutOnly)
            break;
        SCOPED_TRACE(upwards ? "upwards" : "downwards");
        // This argument asks Linux for the current persona without changing it.
        const int persona = personality(0xFFFFFFFF);
        // The flag is cleared as well as set, so the downward pass holds even if the test was
        // started in the compatible layout. The layout is chosen when a program is started, so
        // this process keeps its own mappings.
        ASSERT_NE(personality(upwards ? persona | ADDR_COMPAT_LAYOUT : persona & ~ADDR_COMPAT_LAYOUT), -1);
        ExpectInChild([&] {
            RunAsProgramWithImmediateWrites();
            const auto buffer = CreateResource(BufferDesc(4));
            const D3D12_WRITEBUFFERIMMEDIATE_MODE mode = D3D12_WRITEBUFFERIMMEDIATE_MODE_MARKER_OUT;
            for (UINT value = 1; value <= kWrites; ++value) {
                const D3D12_WRITEBUFFERIMMEDIATE_PARAMETER write{buffer->GetGPUVirtualAddress(), value};
                List()->WriteBufferImmediate(1, &write, &mode);
                // No padding follows the last write. Narrow and wide viewports alternate so that
                // no call repeats the state already set.
                for (UINT round = 0; round < kPaddingRounds && value < kWrites; ++round) {
                    List()->RSSetViewports(16, narrow.data());
                    List()->RSSetViewports(16, wide.data());
                }
            }
            EXPECT_EQ(ReadBack(buffer.Get()), Words{kWrites});
        });
        // Puts back the persona of this process, which children started by later tests would
        // otherwise inherit.
        personality(persona);
    }
}

} // namespace
