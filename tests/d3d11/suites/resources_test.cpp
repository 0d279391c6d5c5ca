/*
 * Puts known bytes into textures and buffers by way of initial data, updates, maps and copies,
 * then reads them back and compares. The parameterised texture tests build two forms of each
 * subresource: a tight one, which is what a read must return, and a padded one, which is what the
 * device is given. Other tests hold the GPU back to see how maps behave while copies are pending.
 * A further group runs on an older system profile and checks new textures in reused memory, mapped
 * textures, and updates that must be dropped.
 */
#include "d3d11/d3d11_fixture.h"

#include "boundary/arithmetic.h"
#include "core/format_table.h"
#include "reference/os/control.h"
#include "support/shaders.h"

#include <numeric>

namespace {

using Bytes = std::vector<std::byte>;

// A subresource's bytes, tight and padded, made of a pattern that differs between subresources.
struct Image {
    // For block-compressed formats a row is a row of blocks, so rows is smaller than the height in
    // texels. The tight size is rowBytes * rows * slices.
    UINT rowBytes, rows, slices;
    // Padded needs rowPitch to be at least rowBytes, and depthPitch to be large enough for all
    // rows of a slice; otherwise its copies would overlap or run past the end.
    UINT rowPitch, depthPitch; // of the padded copy

    // Each byte is (seed * 37 + i * 7 + 1) modulo 256: seed 0 starts 1, 8, 15 and seed 1 starts
    // 38, 45, 52. Seeds less than 256 apart start with different bytes, so data that lands in the
    // wrong subresource does not compare equal.
    Bytes Tight(UINT seed) const {
        Bytes bytes(size_t(rowBytes) * rows * slices);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::byte(seed * 37 + i * 7 + 1);
        return bytes;
    }

    Bytes Padded(const Bytes& tight) const {
        // The gaps hold 0xEE, so a device that took the padding for texels, or ignored a pitch,
        // would return these bytes in place of the pattern.
        Bytes bytes(size_t(depthPitch) * slices, std::byte{0xEE});
        // Moves each row from its tight place to its pitched one. With 20 bytes a row, 4 rows, a
        // row pitch of 32 and a depth pitch of 148, row 1 of slice 1 goes from offset 100 to
        // offset 180.
        for (UINT z = 0; z < slices; ++z)
            for (UINT y = 0; y < rows; ++y)
                std::copy_n(tight.begin() + (z * rows + y) * rowBytes, rowBytes,
                            bytes.begin() + z * depthPitch + y * rowPitch);
        return bytes;
    }
};

struct Shape {
    const char* name;
    D3D11_RESOURCE_DIMENSION dimension;
    DXGI_FORMAT format;
    // The third extent is a depth for volumes and an array size for 2D textures. Only a depth
    // shrinks from level to level.
    UINT width, height, depthOrArraySize, mips;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in failure
// messages in place of the raw bytes of the struct.
void PrintTo(const Shape& shape, std::ostream* out) {
    *out << shape.name;
}

// The extents are mostly not powers of two, so the levels round down: 5 by 4 gives 2 by 2 and 1 by
// 1, and the 3 by 2 by 5 volume gives 1 by 1 by 2. The three-word formats have texels of 12 bytes,
// and BC1 at 6 by 6 needs blocks that are partly outside.
constexpr Shape kShapes[] = {
    {"MippedArray", D3D11_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UINT, 5, 4, 3, 3},
    {"Volume", D3D11_RESOURCE_DIMENSION_TEXTURE3D, DXGI_FORMAT_R32_UINT, 3, 2, 5, 2},
    {"SixBySixBC1", D3D11_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_BC1_UNORM, 6, 6, 1, 2},
    {"ThreeWordVolume", D3D11_RESOURCE_DIMENSION_TEXTURE3D, DXGI_FORMAT_R32G32B32_FLOAT, 3, 2, 5, 2},
    {"ThreeWordArray", D3D11_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_R32G32B32_UINT, 5, 4, 2, 3},
};

class TextureContents : public D3D11Fixture, public testing::WithParamInterface<std::tuple<D3D11Variant, Shape>> {
protected:
    TextureContents() : D3D11Fixture(std::get<0>(GetParam())) {}
    void SetUp() override { Device(); } // which fills the format table

    // The three members are initialised in the order they are declared, and each of the later two
    // reads an earlier one, so the order must stay. The reference is to the test's parameter,
    // which outlives the fixture.
    const Shape& shape = std::get<1>(GetParam());
    const bool isVolume = shape.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
    // Counts array slices and not depth. A volume has one, and its depth appears in the slices of
    // its Image.
    const UINT slices = isVolume ? 1 : shape.depthOrArraySize;

    UINT Subresources() const { return shape.mips * slices; }

    // Direct3D numbers all levels of one array slice before the next slice, so the level is the
    // remainder by the level count. In MippedArray, subresource 4 is level 1 of slice 1: 2 by 2
    // texels, 8 bytes a row, a row pitch of 20 and a depth pitch of 60. The format table must be
    // filled before this runs.
    Image ImageOf(UINT subresource) const {
        const DXGIInfo& format = dxgi_info[shape.format];
        const UINT level = subresource % shape.mips;
        // An extent that would shift down to zero stays at 1, as Direct3D has it for the small end
        // of a mip chain.
        const auto at = [level](UINT extent) { return std::max(extent >> level, 1u); };
        const UINT blockWidth = format.IsCompressed() ? format.blockWidth : 1;
        const UINT blockHeight = format.IsCompressed() ? format.blockHeight : 1;
        // Rounding up counts a block that is only partly covered. BC1 at a width of 6 has 2 blocks
        // of 8 bytes, so 16 bytes a row; its next level is 3 wide and has one block.
        const UINT rowBytes = DivideRoundingUp(at(shape.width), blockWidth) * format.BytesPerElement();
        const UINT rows = DivideRoundingUp(at(shape.height), blockHeight);
        const UINT depth = isVolume ? at(shape.depthOrArraySize) : 1;
        // 12 bytes pad each row and 20 more pad each slice, so neither pitch can be worked out
        // from the texels alone. For BC1 at 6 by 6 the row pitch is 28, which is not a multiple of
        // the 8-byte block.
        return {rowBytes, rows, depth, rowBytes + 12, (rowBytes + 12) * rows + 20};
    }

    // Data is null or points to one entry for each subresource, in the order that ImageOf numbers
    // them. The texture has no bind flags, so it is reached through copies and updates alone.
    AppRef<ID3D11Resource> Make(const D3D11_SUBRESOURCE_DATA* data) {
        if (isVolume)
            return CreateTexture(
                Texture3DDesc11(shape.format, shape.width, shape.height, shape.depthOrArraySize, 0, shape.mips), data);
        return CreateTexture(
            Texture2DDesc11(shape.format, shape.width, shape.height, 0, shape.mips, shape.depthOrArraySize), data);
    }
};

TEST_P(TextureContents, InitialDataWithPaddedRowsReadsBackExactly) {
    std::vector<Bytes> tight, padded;
    std::vector<D3D11_SUBRESOURCE_DATA> data;
    for (UINT i = 0; i < Subresources(); ++i) {
        const Image image = ImageOf(i);
        tight.push_back(image.Tight(i));
        // The outer vector may reallocate as it grows, but that moves the inner vectors and keeps
        // their storage in place. The pointers collected in data therefore stay good until the
        // texture is made.
        padded.push_back(image.Padded(tight.back()));
        data.push_back({padded.back().data(), image.rowPitch, image.depthPitch});
    }
    const auto texture = Make(data.data());
    for (UINT i = 0; i < Subresources(); ++i)
        EXPECT_EQ(ReadBack<std::byte>(texture.Get(), i), tight[i]) << "subresource " << i;
}

TEST_P(TextureContents, UpdatesWithPaddedRowsReadBackExactly) {
    const auto texture = Make(nullptr);
    std::vector<Bytes> tight;
    for (UINT i = 0; i < Subresources(); ++i) {
        const Image image = ImageOf(i);
        // Adding 7 to the seed gives other bytes than the initial data test uses for the same
        // subresource.
        tight.push_back(image.Tight(i + 7));
        // This copy is gone at the end of the round, which is allowed because UpdateSubresource
        // has taken the source data by the time it returns.
        const Bytes padded = image.Padded(tight.back());
        Context()->UpdateSubresource(texture.Get(), i, nullptr, padded.data(), image.rowPitch, image.depthPitch);
    }
    // Reads begin after the last update, so an update that spilled into a subresource written
    // earlier is noticed as well.
    for (UINT i = 0; i < Subresources(); ++i)
        EXPECT_EQ(ReadBack<std::byte>(texture.Get(), i), tight[i]) << "subresource " << i;
}

// The box covers the last column and row of blocks of the last subresource, which for BC1 at 6 by 6 is a block of
// which half lies outside the texture.
TEST_P(TextureContents, ABoxedUpdateChangesOnlyItsTexels) {
    const UINT last = Subresources() - 1;
    const auto texture = Make(nullptr);
    const DXGIInfo& format = dxgi_info[shape.format];
    const Image whole = ImageOf(last);
    const UINT level = last % shape.mips;
    const UINT width = std::max(shape.width >> level, 1u), height = std::max(shape.height >> level, 1u);
    const UINT blockWidth = format.IsCompressed() ? format.blockWidth : 1;
    const UINT blockHeight = format.IsCompressed() ? format.blockHeight : 1;
    // Left and top are rounded down to a block boundary, while right and bottom end at the
    // texture's edge. For BC1 the last level is 3 by 3, so the box runs from 0 to 3 on both axes
    // and takes in one block, although 3 is no multiple of 4.
    const D3D11_BOX box{
        AlignDown(width - 1, blockWidth), AlignDown(height - 1, blockHeight), 0, width, height, whole.slices};

    // The source is one block or texel for each depth slice, with pitches just larger than its
    // size: for a 4-byte texel the row pitch is 8 and the depth pitch 12.
    const Image part{format.BytesPerElement(), 1, whole.slices, format.BytesPerElement() + 4,
                     format.BytesPerElement() + 8};
    const Bytes written = part.Tight(99);
    const Bytes padded = part.Padded(written);
    Context()->UpdateSubresource(texture.Get(), last, &box, padded.data(), part.rowPitch, part.depthPitch);

    // The background comes from a second texture that is never updated, so the comparison relies
    // on two new textures of this shape reading the same.
    Bytes expected = ReadBack<std::byte>(Make(nullptr).Get(), last);
    // Places each slice's block at the end of the last row. The offset is that of the row, plus a
    // full row, less one block: for Volume's last level, with one row of 4 bytes, slice 1 goes to
    // offset 4.
    for (UINT z = 0; z < whole.slices; ++z)
        std::copy_n(written.begin() + z * part.rowBytes, part.rowBytes,
                    expected.begin() + (z * whole.rows + whole.rows - 1) * whole.rowBytes + whole.rowBytes -
                        part.rowBytes);
    EXPECT_EQ(ReadBack<std::byte>(texture.Get(), last), expected);
}

// Crosses two device variants with five shapes, which makes ten runs of each test.
INSTANTIATE_TEST_SUITE_P(, TextureContents,
                         testing::Combine(testing::Values(D3D11Variant{false}, D3D11Variant{true}),
                                          testing::ValuesIn(kShapes)),
                         [](const auto& info) {
                             // GoogleTest requires names that are unique and made of letters,
                             // digits or underscores. The shape's name followed by the variant
                             // gives, for example, VolumeUnpacked.
                             return std::string(std::get<1>(info.param).name) +
                                    (std::get<0>(info.param).unpacked ? "Unpacked" : "Direct");
                         });

D3D11_TEST_SUITE(Maps);

// Each round discards the one dynamic buffer, so each copy must read the instance that was current when it was
// recorded, although none of them has run.
TEST_P(Maps, DiscardedInstancesKeepWhatEachCopyWasGiven) {
    const auto dynamic = CreateBuffer(DynamicBufferDesc11(16, D3D11_BIND_VERTEX_BUFFER));
    const auto gathered = CreateBuffer(BufferDesc11(4 * 20));
    std::set<void*> addresses;
    {
        // While this lives the GPU completes none of the copies, so instances already given to one
        // stay in use. It ends with the block, before the read back that needs them done.
        reference::GpuHold hold;
        for (uint32_t i = 0; i < 20; ++i) {
            D3D11_MAPPED_SUBRESOURCE mapped;
            ASSERT_OK(Context()->Map(dynamic.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
            addresses.insert(mapped.pData);
            *static_cast<uint32_t*>(mapped.pData) = i;
            Context()->Unmap(dynamic.Get(), 0);
            // A box over a buffer counts bytes on its first axis and needs 0 to 1 on the other
            // two. This one takes the single value written above.
            const D3D11_BOX first{0, 0, 0, 4, 1, 1};
            Context()->CopySubresourceRegion(gathered.Get(), 0, 4 * i, 0, 0, dynamic.Get(), 0, &first);
            // Flushes after rounds 6 and 13, so the copies are spread over submitted batches and
            // six rounds that are still unsubmitted when the loop ends.
            if (i % 7 == 6)
                Context()->Flush();
        }
        // With copies pending, handing out one address throughout would mean that later rounds had
        // overwritten earlier values.
        EXPECT_GT(addresses.size(), 1u);
    }
    std::vector<uint32_t> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(ReadBack(gathered.Get()), expected);

    // Now that all of it has completed, discards find free instances among those there are.
    WaitForIdle();
    // Makes twice as many discards as before, with no GPU work between them. An address not seen
    // in the first loop would mean that a new instance was allocated although free ones existed.
    for (int i = 0; i < 40; ++i) {
        D3D11_MAPPED_SUBRESOURCE mapped;
        ASSERT_OK(Context()->Map(dynamic.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
        EXPECT_TRUE(addresses.contains(mapped.pData));
        Context()->Unmap(dynamic.Get(), 0);
    }
}

// The copy is recorded and the test never flushes it. A map that refuses to wait must report that
// the GPU is still busy; the ordinary map afterwards has to get the copy submitted and finished by
// itself, or it would wait for work that never starts.
TEST_P(Maps, AReadMapSubmitsAnUnsubmittedCopyUnlessTheProgramWillNotWait) {
    const uint32_t values[] = {5, 6, 7, 8};
    const auto source = CreateBuffer(BufferDesc11(sizeof values), values);
    const auto staging = CreateBuffer(Staging(BufferDesc11(sizeof values)));
    Context()->CopyResource(staging.Get(), source.Get());

    // Zeroed at the start, so a pointer found here after the refused map could have come only from
    // that call.
    D3D11_MAPPED_SUBRESOURCE mapped{};
    {
        reference::GpuHold hold;
        EXPECT_EQ(MapWithoutWaiting(Context(), staging.Get(), D3D11_MAP_READ, &mapped, [&] { hold.Release(); }),
                  DXGI_ERROR_WAS_STILL_DRAWING);
        EXPECT_EQ(mapped.pData, nullptr);
    }
    ASSERT_OK(Context()->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped));
    EXPECT_EQ(std::vector(static_cast<const uint32_t*>(mapped.pData), static_cast<const uint32_t*>(mapped.pData) + 4),
              std::vector(std::begin(values), std::end(values)));
    Context()->Unmap(staging.Get(), 0);
}

// On a system older than 26, resources share the device's large heaps, whose memory is used again.
class NewResources : public D3D11Test {
protected:
    // Set in the constructor, so that the profile is in place before the body of a test asks for
    // its device. Version 25 is just below the limit named above.
    NewResources() { reference::SetProfile({.os = {25, 0, 0}}); }
};
INSTANTIATE_D3D11_TEST_SUITE(NewResources);

// Memory that a released target leaves behind is dirty; the next resource there must not show it.
TEST_P(NewResources, ARenderTargetReadsZeroAndACpuFilledTextureKeepsItsData) {
    const auto desc = Texture2DDesc11(DXGI_FORMAT_R32_UINT, 8, 8, D3D11_BIND_RENDER_TARGET);
    // The texture is released at the end of each round, and the GPU is idle by then, so its memory
    // is free for the next one. The description is the same throughout, which makes a new texture
    // fit where an old one was.
    for (int round = 0; round < 3; ++round) {
        const auto old = CreateTexture(desc);
        const FLOAT dirty[] = {1234, 0, 0, 0};
        Context()->ClearRenderTargetView(CreateRTV(old.Get()).Get(), dirty);
        WaitForIdle();
    }
    const auto fresh = CreateTexture(desc);
    EXPECT_EQ(ReadBack(fresh.Get()), std::vector<uint32_t>(64, 0));

    std::vector<uint32_t> texels(64);
    std::iota(texels.begin(), texels.end(), 100);
    // The pitch is 8 texels of 4 bytes. The texels run from 100 to 163, so neither a zero nor the
    // clear value can be mistaken for one.
    const D3D11_SUBRESOURCE_DATA data{texels.data(), 8 * 4};
    const auto filled = CreateTexture(desc, &data);
    // Catches zeroing that is ordered after the upload, which would wipe the data.
    EXPECT_EQ(ReadBack(filled.Get()), texels);
}

// Initialisation of new textures must not undo what the CPU wrote into them before the next submission.
TEST_P(NewResources, ACpuWrittenTextureKeepsWhatWasWrittenBeforeItsFirstSubmission) {
    // The cases differ in usage, binding and access, and in the map type that suits them: a
    // dynamic texture takes a discard, the other two a plain write.
    const struct {
        D3D11_USAGE usage;
        UINT bindFlags, cpuAccess;
        D3D11_MAP map;
    } cases[] = {{D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE, D3D11_MAP_WRITE_DISCARD},
                 {D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE | D3D11_CPU_ACCESS_READ, D3D11_MAP_WRITE},
                 // which is made with zeroes to come
                 {D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE,
                  D3D11_CPU_ACCESS_WRITE | D3D11_CPU_ACCESS_READ, D3D11_MAP_WRITE}};
    for (const auto& test : cases) {
        const D3D11_TEXTURE2D_DESC1 desc{.Width = 4,
                                         .Height = 2,
                                         .MipLevels = 1,
                                         .ArraySize = 1,
                                         .Format = DXGI_FORMAT_R32_UINT,
                                         .SampleDesc = {1, 0},
                                         .Usage = test.usage,
                                         .BindFlags = test.bindFlags,
                                         .CPUAccessFlags = test.cpuAccess,
                                         .TextureLayout = D3D11_TEXTURE_LAYOUT_UNDEFINED};
        const auto texture = Create<ID3D11Texture2D1>(&ID3D11Device3::CreateTexture2D1, &desc,
                                                      static_cast<const D3D11_SUBRESOURCE_DATA*>(nullptr));
        D3D11_MAPPED_SUBRESOURCE mapped;
        ASSERT_OK(Context()->Map(texture.Get(), 0, test.map, 0, &mapped));
        // Rows are stepped by the RowPitch that the map returned, which may exceed the 16 bytes of
        // four texels. The value is 10 * y + x + 1, so column 2 of row 1 holds 13.
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                reinterpret_cast<uint32_t*>(static_cast<std::byte*>(mapped.pData) + y * mapped.RowPitch)[x] =
                    10 * y + x + 1;
        Context()->Unmap(texture.Get(), 0);
        // The first submission that the test asks for after the CPU's writes. Zeroing that was
        // still queued would run now and show in the read below.
        Context()->Flush();
        EXPECT_EQ(ReadBack(texture.Get()), (std::vector<uint32_t>{1, 2, 3, 4, 11, 12, 13, 14})) << test.usage;
    }
}

// The device writes and reads the texels of a box of a mapped texture, at the box's place and at the program's pitch.
TEST_P(NewResources, WritesAndReadsOfAMappedTextureTakeTheirBox) {
    const D3D11_TEXTURE2D_DESC1 desc{.Width = 4,
                                     .Height = 2,
                                     .MipLevels = 1,
                                     .ArraySize = 1,
                                     .Format = DXGI_FORMAT_R32_UINT,
                                     .SampleDesc = {1, 0},
                                     .Usage = D3D11_USAGE_DEFAULT,
                                     .BindFlags = D3D11_BIND_SHADER_RESOURCE,
                                     .CPUAccessFlags = D3D11_CPU_ACCESS_WRITE | D3D11_CPU_ACCESS_READ,
                                     .TextureLayout = D3D11_TEXTURE_LAYOUT_UNDEFINED};
    const std::vector<uint32_t> initial{1, 2, 3, 4, 11, 12, 13, 14};
    const D3D11_SUBRESOURCE_DATA data{initial.data(), 16};
    const auto texture = Create<ID3D11Texture2D1>(&ID3D11Device3::CreateTexture2D1, &desc, &data);
    // With no structure to fill, the map returns no pointer; the texels are then reached through
    // WriteToSubresource and ReadFromSubresource while the map lasts.
    ASSERT_OK(Context()->Map(texture.Get(), 0, D3D11_MAP_READ_WRITE, 0, nullptr));

    // Two columns from the second, in rows 12 bytes apart.
    const uint32_t written[] = {50, 51, 0, 60, 61};
    const D3D11_BOX columns{1, 0, 0, 3, 2, 1};
    Device()->WriteToSubresource(texture.Get(), 0, &columns, written, 12, 0);
    // The box read below fills two values. The third is a guard that must still be 0 afterwards.
    uint32_t read[3] = {};
    // Columns 2 and 3 of row 1: the first was just written as 61, and the second keeps its initial
    // 14, so the read covers both kinds.
    const D3D11_BOX corner{2, 1, 0, 4, 2, 1};
    Device()->ReadFromSubresource(read, 8, 0, texture.Get(), 0, &corner);
    Context()->Unmap(texture.Get(), 0);

    EXPECT_THAT(read, testing::ElementsAre(61, 14, 0));
    EXPECT_EQ(ReadBack(texture.Get()), (std::vector<uint32_t>{1, 50, 51, 4, 11, 60, 61, 14}));
}

// Bytes past a buffer's end or a subresource that it has not: the update is dropped whole.
TEST_P(NewResources, AnUpdateOutsideItsResourceChangesNothing) {
    const std::vector<uint32_t> initial{1, 2, 3, 4};
    const auto buffer = CreateBuffer(BufferDesc11(16), initial.data());
    const uint32_t values[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // The first box starts inside the 16 bytes and ends at 20, so an update cut off at the end
    // would still change bytes 8 to 15. The second has its right edge before its left and
    // describes no bytes.
    const D3D11_BOX pastTheEnd{8, 0, 0, 20, 1, 1}, reversed{8, 0, 0, 4, 1, 1};
    Context()->UpdateSubresource(buffer.Get(), 0, &pastTheEnd, values, 0, 0);
    Context()->UpdateSubresource(buffer.Get(), 0, &reversed, values, 0, 0);
    // A buffer has subresource 0 alone, so index 1 names nothing.
    Context()->UpdateSubresource(buffer.Get(), 1, nullptr, values, 0, 0);
    Context()->UpdateSubresource1(buffer.Get(), 0, &pastTheEnd, values, 0, 0, D3D11_COPY_NO_OVERWRITE);
    EXPECT_EQ(ReadBack(buffer.Get()), initial);

    const auto texture = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R32_UINT, 2, 2), nullptr);
    // Three columns on a texture two wide. The values hold enough for the whole box, so only the
    // bounds of the texture are in question.
    const D3D11_BOX wide{0, 0, 0, 3, 1, 1};
    Context()->UpdateSubresource(texture.Get(), 0, &wide, values, 12, 0);
    Context()->UpdateSubresource(texture.Get(), 1, nullptr, values, 8, 0);
    EXPECT_EQ(ReadBack(texture.Get()), std::vector<uint32_t>(4, 0));
}

// The chroma rows of a two-plane texture follow its luma rows in the initial data; a compute shader reads them back
// through a view of the second plane.
TEST_P(Maps, TheInitialDataOfATwoPlaneTextureFillsBothPlanes) {
    // Sixteen luma bytes, then two rows of four chroma bytes: half as many rows, but each with two
    // bytes for every second texel, so one pitch of 4 serves both planes. The largest value is 23
    // * 10 = 230, which still fits a byte.
    std::vector<uint8_t> data(4 * 4 + 4 * 2);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 10);
    const D3D11_SUBRESOURCE_DATA initial{data.data(), 4};
    const auto video = CreateTexture(Texture2DDesc11(DXGI_FORMAT_NV12, 4, 4, D3D11_BIND_SHADER_RESOURCE), &initial);
    // The view's format picks the plane: for NV12, R8G8 means chroma and R8 would mean luma. The
    // two numbers are the first level and the level count.
    const D3D11_SHADER_RESOURCE_VIEW_DESC chromaDesc{
        .Format = DXGI_FORMAT_R8G8_UNORM, .ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D, .Texture2D = {0, 1}};
    const auto chroma = CreateSRV(video.Get(), &chromaDesc);
    const auto copy = CreateTexture(Texture2DDesc11(DXGI_FORMAT_R8G8_UNORM, 2, 2, D3D11_BIND_UNORDERED_ACCESS));
    const auto copyView = CreateUAV(copy.Get());
    const auto shader = CreateShader(&ID3D11Device::CreateComputeShader, shaders::kCopyTextureCS.DXBC());
    ID3D11ShaderResourceView* const views[] = {chroma.Get()};
    ID3D11UnorderedAccessView* const outputs[] = {copyView.Get()};
    Context()->CSSetShaderResources(0, 1, views);
    Context()->CSSetUnorderedAccessViews(0, 1, outputs, nullptr);
    Context()->CSSetShader(shader.Get(), nullptr, 0);
    Context()->Dispatch(2, 2, 1);
    // The chroma starts at byte 16, so the 2 by 2 result must be the eight bytes 160, 170 and so
    // on to 230.
    EXPECT_EQ(ReadBack<uint8_t>(copy.Get()), std::vector<uint8_t>(data.begin() + 16, data.end()));
}

} // namespace
