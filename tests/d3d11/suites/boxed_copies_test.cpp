#include "d3d11/d3d11_fixture.h"

#include "support/texel_boxes.h"

#include <numeric>

// Copies and updates of boxes that start away from the origin, into places away from the origin, at levels and
// slices other than the first, of every kind of resource. Every other texel and byte stays as it was.

namespace {

using texel_boxes::Box;
using texel_boxes::DescOf;
using texel_boxes::kTexelBytes;
using texel_boxes::ModelOf;
using texel_boxes::Shape;
using texel_boxes::ShapeDesc;
using texel_boxes::Texel;
using Model = texel_boxes::Texture;

constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_R16G16B16A16_UINT; // eight bytes, as the model's texels

class BoxedCopiesTest : public D3D11Test {
protected:
    // A texture that holds what the model holds.
    AppRef<ID3D11Resource> Make(Shape shape, const Model& model) {
        std::vector<std::vector<uint8_t>> contents;
        std::vector<D3D11_SUBRESOURCE_DATA> data;
        for (UINT i = 0; i < model.Count(); ++i) {
            const auto [width, height, depth] = model.ExtentOf(i);
            contents.push_back(model.Rows(i, model.Whole(i), width * kTexelBytes, width * height * kTexelBytes));
            data.push_back({contents.back().data(), width * kTexelBytes, width * height * kTexelBytes});
        }
        const ShapeDesc d = DescOf(shape);
        AppRef<ID3D11Resource> texture;
        if (shape == Shape::LineArray) {
            const D3D11_TEXTURE1D_DESC desc{d.width, d.mips, d.slices, kFormat, D3D11_USAGE_DEFAULT};
            Device()->CreateTexture1D(&desc, data.data(), reinterpret_cast<ID3D11Texture1D**>(texture.Put()));
        } else if (shape == Shape::Volume) {
            texture = CreateTexture(Texture3DDesc11(kFormat, d.width, d.height, d.depth, 0, d.mips), data.data());
        } else {
            auto desc = Texture2DDesc11(kFormat, d.width, d.height, D3D11_BIND_SHADER_RESOURCE, d.mips, d.slices);
            if (shape == Shape::Cube)
                desc.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
            texture = CreateTexture(desc, data.data());
        }
        EXPECT_TRUE(texture);
        return texture;
    }

    void ExpectHolds(ID3D11Resource* texture, const Model& model) {
        for (UINT i = 0; i < model.Count(); ++i)
            EXPECT_EQ(ReadBack<Texel>(texture, i), model.Texels(i)) << "subresource " << i;
    }
};
INSTANTIATE_D3D11_TEST_SUITE(BoxedCopiesTest);

// Subresources are numbered as Direct3D numbers them: level + slice × levels. Each case runs on the immediate context
// and through a deferred one.
TEST_P(BoxedCopiesTest, ABoxLandsAtItsPlaceInTheNamedSubresource) {
    enum class Kind { Copy, Update };
    struct Case {
        const char* name;
        Shape shape;
        Kind kind;
        UINT to, x, y, z;
        UINT from; // for copies
        Box box;
        UINT rowPitch = 0, depthPitch = 0; // for updates, in bytes
        bool whole = false;                // copies the whole source subresource, given no box
        bool dropped = false;              // a box or a place that leaves its subresource: nothing is written
    };
    constexpr Case kCases[] = {
        {"1D copy", Shape::LineArray, Kind::Copy, 1, 3, 0, 0, 4, {2, 0, 0, 6, 1, 1}},
        {"1D update", Shape::LineArray, Kind::Update, 5, 1, 0, 0, 0, {1, 0, 0, 3, 1, 1}, 64, 64},
        {"2D array copy", Shape::PlaneArray, Kind::Copy, 4, 3, 1, 0, 7, {1, 2, 0, 5, 7, 1}},
        {"2D array copy at a lower level", Shape::PlaneArray, Kind::Copy, 2, 1, 1, 0, 8, {0, 1, 0, 3, 4, 1}},
        {"2D array update", Shape::PlaneArray, Kind::Update, 6, 4, 5, 0, 0, {4, 5, 0, 9, 8, 1}, 5 * 8 + 24, 0},
        {"3D copy", Shape::Volume, Kind::Copy, 1, 2, 1, 0, 1, {1, 1, 1, 5, 3, 4}},
        {"3D copy into a later depth slice", Shape::Volume, Kind::Copy, 1, 0, 0, 2, 0, {3, 2, 5, 7, 6, 7}},
        {"3D copy at level 2", Shape::Volume, Kind::Copy, 2, 1, 0, 1, 2, {0, 1, 0, 2, 2, 1}},
        {"3D copy at level 3", Shape::Volume, Kind::Copy, 3, 1, 0, 0, 3, {0, 0, 0, 1, 1, 1}},
        {"3D update", Shape::Volume, Kind::Update, 1, 0, 1, 2, 0, {0, 1, 2, 3, 4, 4}, 3 * 8 + 8, 4 * 40},
        {"3D update at level 2", Shape::Volume, Kind::Update, 2, 1, 0, 1, 0, {1, 0, 1, 4, 2, 2}, 256, 1024},
        {"3D update of the last level", Shape::Volume, Kind::Update, 4, 0, 0, 0, 0, {0, 0, 0, 1, 1, 1}, 8, 8},
        {"a whole level of a 2D array", Shape::PlaneArray, Kind::Copy, 3, 2, 3, 0, 5, {0, 0, 0, 4, 4, 1}, 0, 0, true},
        {"a whole level of a 3D texture", Shape::Volume, Kind::Copy, 0, 9, 3, 5, 2, {0, 0, 0, 4, 2, 2}, 0, 0, true},
        {"cube face copy", Shape::Cube, Kind::Copy, 11, 1, 1, 0, 7, {2, 0, 0, 4, 3, 1}},
        {"cube face update", Shape::Cube, Kind::Update, 8, 3, 2, 0, 0, {3, 2, 0, 8, 6, 1}, 48, 0},
        // Direct3D 11 drops a copy or an update that would reach outside either subresource.
        {"update past a level's right edge",
         Shape::PlaneArray,
         Kind::Update,
         4,
         0,
         0,
         0,
         0,
         {4, 0, 0, 9, 2, 1},
         64,
         0,
         false,
         true},
        {"update past a volume level's back",
         Shape::Volume,
         Kind::Update,
         1,
         0,
         0,
         0,
         0,
         {0, 0, 2, 2, 2, 5},
         16,
         32,
         false,
         true},
        {"copy from past the source's bottom",
         Shape::PlaneArray,
         Kind::Copy,
         0,
         0,
         0,
         0,
         1,
         {0, 6, 0, 2, 9, 1},
         0,
         0,
         false,
         true},
        {"copy to past the destination's right edge",
         Shape::PlaneArray,
         Kind::Copy,
         1,
         6,
         0,
         0,
         0,
         {0, 0, 0, 4, 2, 1},
         0,
         0,
         false,
         true},
        {"copy to past a volume level's back",
         Shape::Volume,
         Kind::Copy,
         2,
         0,
         0,
         1,
         2,
         {0, 0, 0, 2, 2, 2},
         0,
         0,
         false,
         true},
    };
    for (const bool deferred : {false, true}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.name << (deferred ? ", deferred" : ""));
            Model model = ModelOf(c.shape, 1);
            const Model source = ModelOf(c.shape, 2);
            const auto destination = Make(c.shape, model), from = Make(c.shape, source);
            const AppRef<ID3D11DeviceContext4> recorder =
                deferred ? CreateDeferredContext() : AppRef<ID3D11DeviceContext4>(Context());
            const D3D11_BOX box{c.box.left, c.box.top, c.box.front, c.box.right, c.box.bottom, c.box.back};
            if (c.kind == Kind::Copy) {
                recorder->CopySubresourceRegion(destination.Get(), c.to, c.x, c.y, c.z, from.Get(), c.from,
                                                c.whole ? nullptr : &box);
                if (!c.dropped)
                    model.Copy(c.to, c.x, c.y, c.z, source, c.from, c.box);
            } else {
                // The update's rows come from the same box of another texture's subresource, at the given pitches.
                // The call takes them as it is made, so the program may then write over them.
                std::vector<uint8_t> rows = c.dropped
                                                ? std::vector<uint8_t>(c.depthPitch * (c.box.back - c.box.front - 1) +
                                                                           c.rowPitch * (c.box.bottom - c.box.top - 1) +
                                                                           (c.box.right - c.box.left) * kTexelBytes,
                                                                       0x55)
                                                : source.Rows(c.to, c.box, c.rowPitch, c.depthPitch);
                recorder->UpdateSubresource(destination.Get(), c.to, &box, rows.data(), c.rowPitch, c.depthPitch);
                std::ranges::fill(rows, 0x77);
                if (!c.dropped)
                    model.Copy(c.to, c.box.left, c.box.top, c.box.front, source, c.to, c.box);
            }
            if (deferred) {
                AppRef<ID3D11CommandList> list;
                ASSERT_OK(recorder->FinishCommandList(FALSE, list.Put()));
                Context()->ExecuteCommandList(list.Get(), FALSE);
            }
            ExpectHolds(destination.Get(), model);
        }
    }
}

// Buffers' boxes are in bytes. A structure count lands at its offset.
TEST_P(BoxedCopiesTest, BuffersTakeBytesAtTheirOffsets) {
    using Bytes = std::vector<uint8_t>;
    const auto sequence = [](size_t size, uint8_t first) {
        Bytes bytes(size);
        std::iota(bytes.begin(), bytes.end(), first);
        return bytes;
    };
    Bytes expected = sequence(64, 0);
    const Bytes source = sequence(64, 100), update = sequence(16, 200);
    const auto destination = CreateBuffer(BufferDesc11(64, D3D11_BIND_SHADER_RESOURCE), expected.data());

    const D3D11_BOX copied{20, 0, 0, 36, 1, 1};
    Context()->CopySubresourceRegion(destination.Get(), 0, 4, 0, 0,
                                     CreateBuffer(BufferDesc11(64, D3D11_BIND_SHADER_RESOURCE), source.data()).Get(), 0,
                                     &copied);
    std::copy_n(source.begin() + 20, 16, expected.begin() + 4);

    const D3D11_BOX updated{40, 0, 0, 52, 1, 1};
    Context()->UpdateSubresource(destination.Get(), 0, &updated, update.data(), 0, 0);
    std::copy_n(update.begin(), 12, expected.begin() + 40);

    // Without a box, the whole of a smaller buffer.
    Context()->CopySubresourceRegion(destination.Get(), 0, 52, 0, 0,
                                     CreateBuffer(BufferDesc11(8, D3D11_BIND_SHADER_RESOURCE), update.data()).Get(), 0,
                                     nullptr);
    std::copy_n(update.begin(), 8, expected.begin() + 52);

    // A box that ends at the end of the buffer holds only the bytes from its left edge on.
    const Bytes tail = sequence(4, 240);
    const D3D11_BOX last{60, 0, 0, 64, 1, 1};
    Context()->UpdateSubresource(destination.Get(), 0, &last, tail.data(), 0, 0);
    std::ranges::copy(tail, expected.begin() + 60);
    EXPECT_EQ(ReadBack<uint8_t>(destination.Get()), expected);

    // An append view that starts with 7 structures.
    const auto structures = CreateBuffer(BufferDesc11(64, D3D11_BIND_UNORDERED_ACCESS, 16));
    const D3D11_UNORDERED_ACCESS_VIEW_DESC appendDesc{
        DXGI_FORMAT_UNKNOWN, D3D11_UAV_DIMENSION_BUFFER, {.Buffer = {0, 4, D3D11_BUFFER_UAV_FLAG_APPEND}}};
    const auto append = CreateUAV(structures.Get(), &appendDesc);
    ID3D11UnorderedAccessView* const views[] = {append.Get()};
    const UINT seven = 7;
    Context()->CSSetUnorderedAccessViews(0, 1, views, &seven);
    Context()->CopyStructureCount(destination.Get(), 12, append.Get());
    std::ranges::copy(Bytes{7, 0, 0, 0}, expected.begin() + 12);
    EXPECT_EQ(ReadBack<uint8_t>(destination.Get()), expected);
}

} // namespace
