/*
 * Each copy is made twice, once by Direct3D and once by a model in memory, and the two are then
 * compared. The main test uploads a model's texels into a texture, records one CopyTextureRegion,
 * applies the same box to the model and reads back every subresource, so a texel written to the
 * wrong place shows up as surely as one that was not written. Placed footprints go through the
 * same model, laid out as the bytes of a buffer. The last test does the same for writes and reads
 * by the CPU, and a short one covers plain buffer regions.
 */
#include "d3d12_lists/list_fixture.h"
#include "support/texel_boxes.h"

#include <optional>

// Copies of boxes that start away from the origin, into places away from the origin, at levels and slices other
// than the first, between textures of every dimension and placed footprints at offsets and pitches of their own.
// Every other texel and byte stays as it was.

namespace {

using texel_boxes::Box;
using texel_boxes::DescOf;
using texel_boxes::kPadding;
using texel_boxes::kTexelBytes;
using texel_boxes::ModelOf;
using texel_boxes::Shape;
using texel_boxes::ShapeDesc;
using texel_boxes::Texel;
using Model = texel_boxes::Texture;

constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_R16G16B16A16_UINT; // eight bytes, as the model's texels

// A placed footprint and the model of its texels.
struct PlacedTexels {
    // Byte position of the first texel in the buffer. Direct3D wants a multiple of 512 here, a
    // rule that the cases' 0, 512, 1024 and 1536 keep.
    UINT64 offset;
    // The extents count texels, while rowPitch counts bytes: a multiple of 256 that holds at least
    // width × 8.
    UINT width, height, depth, rowPitch;

    D3D12_SUBRESOURCE_FOOTPRINT Placed() const { return {kFormat, width, height, depth, rowPitch}; }
    // With one level and one slice, the footprint's texels are subresource 0 of this model.
    Model Texels(uint32_t seed) const { return Model(width, height, depth, 1, 1, seed); }

    // The buffer's bytes, with padding before the offset and between rows and depth slices.
    Bytes Layout(const Model& texels) const {
        // Texel (x, y, z) lies at offset + z × rowPitch × height + y × rowPitch + x × 8. With
        // offset 512, height 5 and a pitch of 256, texel (1, 2, 1) is at 512 + 1280 + 512 + 8 =
        // 2312.
        Bytes bytes(offset, kPadding);
        // A footprint has no depth pitch of its own; Direct3D takes its slices to be rowPitch ×
        // height bytes apart.
        const Bytes rows = texels.Rows(0, texels.Whole(0), rowPitch, rowPitch * height);
        bytes.insert(bytes.end(), rows.begin(), rows.end());
        return bytes;
    }
};

class BoxedCopiesTest : public ListTest {
protected:
    // The model has to be of the same shape as the texture, since its count and numbering of
    // subresources drive the uploads.
    AppRef<ID3D12Resource> Make(Shape shape, const Model& model) {
        const ShapeDesc d = DescOf(shape);
        // The description starts out as a 2D texture, which already suits plane arrays and cubes;
        // the branches below change it for the other two shapes.
        D3D12_RESOURCE_DESC desc =
            Texture2DDesc(kFormat, d.width, d.height, D3D12_RESOURCE_FLAG_NONE, UINT16(d.mips), UINT16(d.slices));
        if (shape == Shape::LineArray)
            desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE1D;
        // DepthOrArraySize is one field with two meanings, slices for an array and depth for a
        // volume, so the slice count given above must be replaced.
        if (shape == Shape::Volume) {
            desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE3D;
            desc.DepthOrArraySize = UINT16(d.depth);
        }
        auto texture = CreateResource(desc);
        for (UINT i = 0; i < model.Count(); ++i)
            Upload(texture.Get(), model.Texels(i), i);
        return texture;
    }

    AppRef<ID3D12Resource> MakeBuffer(const Bytes& bytes) {
        auto buffer = CreateResource(BufferDesc(bytes.size()));
        Upload(buffer.Get(), bytes);
        return buffer;
    }

    // Subresources that the copy did not name are compared as well, which is how a write to a
    // wrong level or slice is caught.
    void ExpectHolds(ID3D12Resource* texture, const Model& model) {
        for (UINT i = 0; i < model.Count(); ++i)
            EXPECT_EQ(ReadBack<Texel>(texture, i), model.Texels(i)) << "subresource " << i;
    }
};
INSTANTIATE_D3D12_TEST_SUITE(BoxedCopiesTest);

// Subresources are numbered as Direct3D numbers them: level + slice × levels. A footprint's box and place are in its
// own texels. Each case runs on a direct queue and on a copy queue.
TEST_P(BoxedCopiesTest, ABoxLandsAtItsPlaceInTheNamedSubresourceOrFootprint) {
    enum class Kind { TextureToTexture, FootprintToTexture, TextureToFootprint };
    struct Case {
        const char* name;
        Shape shape;
        Kind kind;
        // The numbers to and from are subresources, and x, y, z is where the box's first corner
        // lands. On the footprint side of a copy the subresource number has no effect and is left
        // at 0.
        UINT to, x, y, z;
        UINT from;
        // Lies in the source, with right, bottom and back exclusive: the first case moves texels 2
        // to 5 of subresource 4 to texels 3 to 6 of subresource 1.
        Box box;
        PlacedTexels footprint{};
        bool whole = false; // copies the whole source subresource or footprint, given no box
    };
    // In "3D into a footprint" the box is 3 × 2 × 1 texels and goes to (0, 1, 2). With offset
    // 1536, pitch 512 and height 3, its first texel lands at byte 1536 + 2 × 1536 + 512 = 5120.
    // Cases with whole set still state the full extent as their box, because the model needs it
    // while Direct3D is given none.
    constexpr Case kCases[] = {
        {"1D", Shape::LineArray, Kind::TextureToTexture, 1, 3, 0, 0, 4, {2, 0, 0, 6, 1, 1}},
        {"1D from a footprint",
         Shape::LineArray,
         Kind::FootprintToTexture,
         5,
         1,
         0,
         0,
         0,
         {2, 0, 0, 5, 1, 1},
         {512, 8, 1, 1, 256}},
        {"1D into a footprint",
         Shape::LineArray,
         Kind::TextureToFootprint,
         0,
         2,
         0,
         0,
         4,
         {3, 0, 0, 7, 1, 1},
         {1024, 8, 1, 1, 256}},
        {"2D array", Shape::PlaneArray, Kind::TextureToTexture, 4, 3, 1, 0, 7, {1, 2, 0, 5, 7, 1}},
        {"2D array from a footprint",
         Shape::PlaneArray,
         Kind::FootprintToTexture,
         6,
         4,
         5,
         0,
         0,
         {2, 1, 0, 7, 4, 1},
         {512, 12, 8, 1, 256}},
        {"2D array into a footprint",
         Shape::PlaneArray,
         Kind::TextureToFootprint,
         0,
         2,
         1,
         0,
         5,
         {1, 1, 0, 4, 3, 1},
         {512, 8, 4, 1, 512}},
        {"3D", Shape::Volume, Kind::TextureToTexture, 1, 2, 1, 0, 1, {1, 1, 1, 5, 3, 4}},
        {"3D at level 2", Shape::Volume, Kind::TextureToTexture, 2, 1, 0, 1, 2, {0, 1, 0, 2, 2, 1}},
        {"3D at level 3", Shape::Volume, Kind::TextureToTexture, 3, 1, 0, 0, 3, {0, 0, 0, 1, 1, 1}},
        {"3D's last level into a footprint",
         Shape::Volume,
         Kind::TextureToFootprint,
         0,
         1,
         1,
         1,
         4,
         {0, 0, 0, 1, 1, 1},
         {512, 2, 2, 2, 256}},
        {"3D from a footprint",
         Shape::Volume,
         Kind::FootprintToTexture,
         1,
         0,
         1,
         2,
         0,
         {1, 2, 1, 4, 5, 3},
         {512, 6, 5, 4, 256}},
        {"3D into a footprint",
         Shape::Volume,
         Kind::TextureToFootprint,
         0,
         0,
         1,
         2,
         2,
         {1, 0, 1, 4, 2, 2},
         {1536, 4, 3, 3, 512}},
        {"a whole level of a 2D array",
         Shape::PlaneArray,
         Kind::TextureToTexture,
         3,
         2,
         3,
         0,
         5,
         {0, 0, 0, 4, 4, 1},
         {},
         true},
        {"a whole footprint into a 3D level",
         Shape::Volume,
         Kind::FootprintToTexture,
         1,
         3,
         1,
         1,
         0,
         {0, 0, 0, 4, 3, 2},
         {512, 4, 3, 2, 256},
         true},
        {"cube face", Shape::Cube, Kind::TextureToTexture, 11, 1, 1, 0, 7, {2, 0, 0, 4, 3, 1}},
        {"cube face from a footprint",
         Shape::Cube,
         Kind::FootprintToTexture,
         8,
         3,
         2,
         0,
         0,
         {0, 3, 0, 5, 7, 1},
         {0, 8, 8, 1, 256}},
    };
    // One copy list serves the cases in turn and so has to be reset after each; the direct runs
    // record into the fixture's own list.
    const auto copyQueue = CreateQueue(D3D12_COMMAND_LIST_TYPE_COPY);
    const CommandList copyList = CreateList(D3D12_COMMAND_LIST_TYPE_COPY);
    for (const bool onCopyQueue : {false, true}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.name << (onCopyQueue ? ", on a copy queue" : ""));
            ID3D12GraphicsCommandList* const list = onCopyQueue ? copyList.Get() : List();
            // Target, source and footprint texels come from seeds 1, 2 and 3, to tell what was
            // there from what was copied in.
            Model model = ModelOf(c.shape, 1);
            const Model source = ModelOf(c.shape, 2);
            const auto texture = Make(c.shape, model);
            const D3D12_BOX box{c.box.left, c.box.top, c.box.front, c.box.right, c.box.bottom, c.box.back};
            // Both locations name the texture under test, and a copy uses just one of them: into
            // when the texture is written, outOf when it is read.
            const D3D12_TEXTURE_COPY_LOCATION into = InTexture(texture.Get(), c.to),
                                              outOf = InTexture(texture.Get(), c.from);
            // Declared outside the switch because a command list holds no reference to the
            // resources it names.
            AppRef<ID3D12Resource> from; // until the copy has run
            AppRef<ID3D12Resource> footprint;
            std::optional<Model> placedAfter; // what the footprint holds after a copy into it
            switch (c.kind) {
            case Kind::TextureToTexture: {
                from = Make(c.shape, source);
                const D3D12_TEXTURE_COPY_LOCATION location = InTexture(from.Get(), c.from);
                list->CopyTextureRegion(&into, c.x, c.y, c.z, &location, c.whole ? nullptr : &box);
                model.Copy(c.to, c.x, c.y, c.z, source, c.from, c.box);
                break;
            }
            case Kind::FootprintToTexture: {
                // The whole footprint is laid out though only the box is read, so a wrong offset
                // or pitch would pick up padding or other texels.
                const Model placed = c.footprint.Texels(3);
                from = MakeBuffer(c.footprint.Layout(placed));
                const auto location = InBuffer(from.Get(), c.footprint.offset, c.footprint.Placed());
                list->CopyTextureRegion(&into, c.x, c.y, c.z, &location, c.whole ? nullptr : &box);
                model.Copy(c.to, c.x, c.y, c.z, placed, 0, c.box);
                break;
            }
            case Kind::TextureToFootprint: {
                // The buffer starts with these texels and padding, and the same model then takes
                // the copy, so the comparison below covers the bytes around the box too.
                placedAfter = c.footprint.Texels(3);
                footprint = MakeBuffer(c.footprint.Layout(*placedAfter));
                const auto location = InBuffer(footprint.Get(), c.footprint.offset, c.footprint.Placed());
                list->CopyTextureRegion(&location, c.x, c.y, c.z, &outOf, &box);
                // The model still holds what Make uploaded, as this kind of copy does not write to
                // the texture; ExpectHolds then shows that the source was left alone.
                placedAfter->Copy(0, c.x, c.y, c.z, model, c.from, c.box);
                break;
            }
            }
            if (onCopyQueue) {
                Execute(copyList.Get(), copyQueue.Get());
                // The wait has two uses: an allocator may not be reset while the GPU still runs
                // its commands, and the copy must be finished before its result is read back.
                WaitForIdle(copyQueue.Get());
                ASSERT_OK(copyList.allocator->Reset());
                ASSERT_OK(copyList->Reset(copyList.allocator.Get(), nullptr));
            }
            if (placedAfter) {
                EXPECT_EQ(ReadBack<uint8_t>(footprint.Get()), c.footprint.Layout(*placedAfter));
            }
            ExpectHolds(texture.Get(), model);
        }
    }
}

// The first region takes bytes 20 to 35 to bytes 8 to 23. The second ends with the source's very
// last byte, 251 + 5 = 256, and goes to bytes 200 to 204.
TEST_P(BoxedCopiesTest, ABufferRegionGoesFromItsOffsetToItsOffset) {
    Bytes expected = Sequence<uint8_t>(256, 0);
    const Bytes source = Sequence<uint8_t>(256, 100);
    const auto destination = MakeBuffer(expected), from = MakeBuffer(source);
    List()->CopyBufferRegion(destination.Get(), 8, from.Get(), 20, 16);
    std::copy_n(source.begin() + 20, 16, expected.begin() + 8);
    List()->CopyBufferRegion(destination.Get(), 200, from.Get(), 251, 5);
    std::copy_n(source.begin() + 251, 5, expected.begin() + 200);
    EXPECT_EQ(ReadBack<uint8_t>(destination.Get()), expected);
}

// The CPU writes and reads boxes of a texture in a heap that it can reach, at pitches wider than the boxes' rows.
TEST_P(BoxedCopiesTest, TheCpuWritesAndReadsBoxesAtItsPitches) {
    struct Case {
        const char* name;
        Shape shape;
        UINT subresource;
        Box written, read;
        // A depth pitch of 0 goes with boxes one slice deep, which have no next slice to step to.
        UINT rowPitch, depthPitch; // of both
    };
    // The "3D" case reads rows of 8 texels, 64 bytes, at a pitch of 72, and its two rows take up
    // 144 of the 400 bytes from slice to slice, so there are gaps of both kinds.
    constexpr Case kCases[] = {
        {"1D", Shape::LineArray, 4, {1, 0, 0, 6, 1, 1}, {3, 0, 0, 8, 1, 1}, 64, 64},
        {"2D array", Shape::PlaneArray, 7, {2, 3, 0, 7, 6, 1}, {1, 1, 0, 4, 8, 1}, 48, 0},
        {"3D", Shape::Volume, 1, {1, 1, 1, 4, 3, 4}, {0, 2, 0, 8, 4, 3}, 72, 400},
        {"3D's last levels", Shape::Volume, 3, {1, 0, 0, 2, 1, 1}, {0, 0, 0, 2, 1, 1}, 16, 16},
        {"cube face", Shape::Cube, 9, {0, 1, 0, 3, 4, 1}, {2, 0, 0, 4, 4, 1}, 40, 0},
    };
    D3D12_HEAP_PROPERTIES reachable;
    // This gives the custom equivalent of a readback heap, since a heap of the readback type
    // itself does not take such textures.
    Device()->GetCustomHeapProperties(&reachable, 0, D3D12_HEAP_TYPE_READBACK);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const ShapeDesc d = DescOf(c.shape);
        D3D12_RESOURCE_DESC desc = Texture2DDesc(kFormat, d.width, d.height, D3D12_RESOURCE_FLAG_NONE, UINT16(d.mips),
                                                 UINT16(c.shape == Shape::Volume ? d.depth : d.slices));
        if (c.shape == Shape::LineArray)
            desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE1D;
        if (c.shape == Shape::Volume)
            desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE3D;
        // The common state is the one in which WriteToSubresource and ReadFromSubresource expect
        // the texture.
        const auto texture = Create<ID3D12Resource>(&ID3D12Device::CreateCommittedResource, &reachable,
                                                    D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr);
        Model model = ModelOf(c.shape, 1);
        const Model source = ModelOf(c.shape, 2);
        for (UINT i = 0; i < model.Count(); ++i) {
            const auto [width, height, depth] = model.ExtentOf(i);
            // A subresource must be mapped before the CPU writes or reads it this way. No pointer
            // is asked for, as the layout is opaque to the program, and the mapping stays in place
            // for the calls below.
            ASSERT_OK(texture->Map(i, nullptr, nullptr));
            // Tightly packed: a level of 4 × 4 texels has rows of 32 bytes and slices of 128.
            const Bytes rows = model.Rows(i, model.Whole(i), width * kTexelBytes, width * height * kTexelBytes);
            ASSERT_OK(texture->WriteToSubresource(i, nullptr, rows.data(), width * kTexelBytes,
                                                  width * height * kTexelBytes));
        }

        // The new texels come from the same coordinates that they are written to, spread out at
        // the case's pitches.
        const Bytes written = source.Rows(c.subresource, c.written, c.rowPitch, c.depthPitch);
        const D3D12_BOX box{c.written.left,  c.written.top,    c.written.front,
                            c.written.right, c.written.bottom, c.written.back};
        EXPECT_OK(texture->WriteToSubresource(c.subresource, &box, written.data(), c.rowPitch, c.depthPitch));
        model.Copy(c.subresource, c.written.left, c.written.top, c.written.front, source, c.subresource, c.written);
        ExpectHolds(texture.Get(), model);

        // What was not read keeps the padding.
        Bytes read(model.Rows(c.subresource, c.read, c.rowPitch, c.depthPitch).size(), texel_boxes::kPadding);
        const D3D12_BOX readBox{c.read.left, c.read.top, c.read.front, c.read.right, c.read.bottom, c.read.back};
        EXPECT_OK(texture->ReadFromSubresource(read.data(), c.rowPitch, c.depthPitch, c.subresource, &readBox));
        EXPECT_EQ(read, model.Rows(c.subresource, c.read, c.rowPitch, c.depthPitch));
    }
}

} // namespace
