/*
 * Compares what Direct3D 11 views read and write with numbers worked out on the CPU. The fixture
 * fills a 1D array, a cube-capable 2D array and a 3D texture from Mark and VolumeMark, and each
 * test walks a table of view descriptions paired with the range or words they should name. Reads
 * go through Probe, which runs a compute shader and returns what it stored, and are checked
 * against Seen or listed words. Writes go through clears, draws or dispatches, and whole
 * subresources are then read back and checked against Initially with the named part overwritten.
 * Cases of one test share the fixture's textures, so a loop that writes to them puts the contents
 * back before its next case.
 */
#include "d3d11/d3d11_fixture.h"

#include "support/shaders.h"
#include "support/view_probes.h"

#include <bit>
#include <numeric>
#include <variant>

// Each view dimension with its mip, slice and element fields, and the planes that formats name, as shaders, clears and
// GetDesc see it. Every subresource of the textures holds a number of its own, so that a view that reaches one
// subresource too many, too few or another shows in what is read or written.

namespace {

using Words = std::vector<uint32_t>;
using RTV = D3D11_RENDER_TARGET_VIEW_DESC;
using UAV = D3D11_UNORDERED_ACCESS_VIEW_DESC;

// As a count in a view description this is Direct3D's -1: everything from the first level, slice
// or cube to the end. A view from level 1 of 4 therefore gets 3 levels, and one from slice 11 of
// 12 gets a single slice.
constexpr UINT kAll = UINT32_MAX;
// Four levels are the full chain of an 8-texel side. The tables below rely on it: level 3 is used
// as the last one, with a single texel, and level 4 as the first one past the end, so changing
// either number means going through their literal values again.
constexpr UINT kSize = 8, kMips = 4; // 8, 4, 2, 1 texels on each side
// Twelve slices hold two whole cubes, which lets a cube view begin at the second cube (face 6) or
// in the middle of the first: from face 3 there are 9 faces left, enough for one cube.
constexpr UINT kLineSlices = 3, kPlaneSlices = 12;
// One 32-bit integer a texel, so the marks come back exactly, and row pitches are the extent times
// 4.
constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_R32_UINT;
// The three textures are read, rendered to and written as unordered-access views by different
// tests, so each is created with all three bindings.
constexpr UINT kBinds = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS;

// Gives the side of a level in texels, which for the volume is its depth too. The floor of 1
// follows Direct3D's rule that a level does not shrink below one texel, though the four levels
// here reach 1 without it: 8 >> 3 is 1.
UINT Extent(UINT mip) {
    return std::max(kSize >> mip, 1u);
}

// What subresource (mip, slice) holds, in Direct3D's numbering of subresources; 3D textures hold 100 × (mip + 1) + z.
UINT Mark(UINT mip, UINT slice) {
    // The subresource index plus 1: level 2 of slice 1 has index 2 + 1 * 4 = 6 and holds 7. The
    // added 1 keeps 0 out of the marks, which the draw test needs, since there 0 means that the
    // view was unbound. The largest mark is 1 + 3 + 11 * 4 = 48.
    return 1 + mip + slice * kMips;
}
UINT VolumeMark(UINT mip, UINT z) {
    // Depth slice 3 of level 1 holds 203. A level has at most 8 depth slices, so the hundreds tell
    // the level and the rest tells the depth slice without any overlap between levels.
    return 100 * (mip + 1) + z;
}

// Chooses one of the fixture's three textures, and with it how many rows a level has and whether
// slices are subresources (Line, Plane) or parts of one subresource (Volume).
enum class Shape { Line, Plane, Volume };

// A range of subresources in Direct3D's terms. A volume's slices are the depth slices of one level; a shader that reads
// a volume reads every depth slice of each level.
struct Range {
    // The defaults let a table row name levels alone: {1, 2} is levels 1 and 2 of slice 0. Counts
    // here are final numbers; kAll is not resolved, so a row whose description uses it must spell
    // out the result.
    UINT firstMip, mips, firstSlice = 0, slices = 1;
};

// Googletest builds a new fixture for each test, so the textures start with their marks in each
// one, and what one test writes cannot reach another. Within a test nothing is reset by itself.
class ViewRanges : public D3D11Test {
protected:
    ViewRanges() {
        // D3D11_SUBRESOURCE_DATA holds bare pointers, so these vectors own the texels and have to
        // live until the textures below have been created from them.
        std::vector<std::vector<UINT>> contents;
        std::vector<D3D11_SUBRESOURCE_DATA> lines, planes, volumes;
        const auto add = [&](std::vector<D3D11_SUBRESOURCE_DATA>& data, UINT texels, UINT value, UINT rowPitch,
                             UINT slicePitch) {
            // The pointer is taken from the vector just stored in contents, not from a local one
            // that would be gone when the lambda returns.
            contents.emplace_back(texels, value);
            data.push_back({contents.back().data(), rowPitch, slicePitch});
        };
        // Room for 12 line, 48 plane and 4 volume subresources, 64 vectors in all, so that
        // contents is filled without moving what it already holds.
        contents.reserve(kMips * (kLineSlices + kPlaneSlices + 1));
        // Levels run inside slices because Direct3D takes the initial data in subresource order,
        // level + slice * kMips. With the loops swapped, the data would land in other subresources
        // than Mark says. Both pitches are 0 since a 1D level is a single row.
        for (UINT slice = 0; slice < kLineSlices; ++slice)
            for (UINT mip = 0; mip < kMips; ++mip)
                add(lines, Extent(mip), Mark(mip, slice), 0, 0);
        // The same order as for the lines, with a row pitch in bytes: 32, 16, 8 and 4 for the four
        // levels. The slice pitch matters only to 3D textures and stays 0.
        for (UINT slice = 0; slice < kPlaneSlices; ++slice)
            for (UINT mip = 0; mip < kMips; ++mip)
                add(planes, Extent(mip) * Extent(mip), Mark(mip, slice), Extent(mip) * 4, 0);
        // A level of a 3D texture is one subresource that holds all its depth slices, so there is
        // one entry for each level, with the depth slices laid one after another. Level 1 has 4
        // depth slices of 16 texels.
        for (UINT mip = 0; mip < kMips; ++mip) {
            std::vector<UINT> volume;
            for (UINT z = 0; z < Extent(mip); ++z)
                volume.insert(volume.end(), Extent(mip) * Extent(mip), VolumeMark(mip, z));
            contents.push_back(std::move(volume));
            // Both pitches are in bytes. For level 1 a row takes 4 * 4 = 16 bytes and a depth
            // slice 4 * 4 * 4 = 64; a wrong slice pitch would shift the marks from the second
            // depth slice on.
            volumes.push_back({contents.back().data(), Extent(mip) * 4, Extent(mip) * Extent(mip) * 4});
        }

        const D3D11_TEXTURE1D_DESC line{kSize, kMips, kLineSlices, kFormat, D3D11_USAGE_DEFAULT, kBinds};
        m_line = Create<ID3D11Texture1D>(&ID3D11Device::CreateTexture1D, &line, lines.data());
        auto plane = Texture2DDesc11(kFormat, kSize, kSize, kBinds, kMips, kPlaneSlices);
        // Without this flag Direct3D refuses cube views of the texture. It also decides the view
        // that a null description gives, which the GetDesc test expects to be a cube array of 2.
        // Cubes need square faces and at least 6 slices, which kSize and kPlaneSlices provide.
        plane.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
        m_plane = CreateTexture(plane, planes.data());
        m_volume = CreateTexture(Texture3DDesc11(kFormat, kSize, kSize, kSize, kBinds, kMips), volumes.data());
    }

    // Lends the pointer without adding a reference; the fixture's members keep the texture alive.
    // The null at the end is reached only by a value outside the enumeration.
    ID3D11Resource* Of(Shape shape) const {
        switch (shape) {
        case Shape::Line: return m_line.Get();
        case Shape::Plane: return m_plane.Get();
        case Shape::Volume: return m_volume.Get();
        }
        return nullptr;
    }

    // What each subresource held at first, as ReadBack gives it.
    static Words Initially(Shape shape, UINT mip, UINT slice) {
        // For a volume the result is the whole level, its depth slices in order, and the slice
        // argument is ignored. For the other shapes it is one slice: level 1 of plane slice 2 is
        // 16 words of 10, and a line's level 1 is 4 words, as it has only one row.
        if (shape == Shape::Volume) {
            Words words;
            for (UINT z = 0; z < Extent(mip); ++z)
                words.insert(words.end(), Extent(mip) * Extent(mip), VolumeMark(mip, z));
            return words;
        }
        return Words(Extent(mip) * (shape == Shape::Line ? 1 : Extent(mip)), Mark(mip, slice));
    }

    // Puts one level of the texture back as it was at first.
    void Restore(Shape shape, UINT mip) {
        // The same pitches serve all three shapes, because Direct3D ignores the row pitch for 1D
        // data and the depth pitch for anything but 3D. A volume makes one pass of the loop, and
        // that single update carries all depth slices of the level.
        const UINT rowPitch = Extent(mip) * 4;
        for (UINT slice = 0; slice < Slices(shape); ++slice) {
            const Words initially = Initially(shape, mip, slice);
            // The null box makes the update cover the whole subresource, so it does not matter
            // which of its texels were written.
            Context()->UpdateSubresource(Of(shape), D3D11CalcSubresource(mip, slice, kMips), nullptr, initially.data(),
                                         rowPitch, rowPitch * Extent(mip));
        }
    }

    // Counts array slices, which are separate subresources. A volume has 1 whatever its depth, so
    // loops over Slices and kMips visit each subresource of a texture once.
    static UINT Slices(Shape shape) {
        return shape == Shape::Line ? kLineSlices : shape == Shape::Plane ? kPlaneSlices : 1;
    }

    // What a probe writes: the count, then the values.
    Words Probe(const hlsl::Shader& probe, ID3D11ShaderResourceView* view) {
        // Shader, output buffer and sampler are made anew for each call, so the result cannot hold
        // words that an earlier probe wrote. The view is only borrowed, and the caller has to keep
        // it alive until the call returns.
        const auto cs = CreateShader(&ID3D11Device::CreateComputeShader, probe.DXBC());
        // 256 structures of one word each: the count in word 0 and room for 255 values after it.
        const auto out = CreateBuffer(BufferDesc11(4 * 256, D3D11_BIND_UNORDERED_ACCESS, 4));
        const auto outView = CreateUAV(out.Get());
        // Point filtering keeps texels of different marks from being blended. MaxLOD has to be
        // given because the designated initialiser leaves other fields at 0, and a limit of 0
        // would clamp samples of lower levels to the view's first.
        const D3D11_SAMPLER_DESC pointDesc{.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT,
                                           .AddressU = D3D11_TEXTURE_ADDRESS_CLAMP,
                                           .AddressV = D3D11_TEXTURE_ADDRESS_CLAMP,
                                           .AddressW = D3D11_TEXTURE_ADDRESS_CLAMP,
                                           .MaxLOD = D3D11_FLOAT32_MAX};
        const auto point = Create<ID3D11SamplerState>(&ID3D11Device::CreateSamplerState, &pointDesc);
        ID3D11UnorderedAccessView* const outputs[] = {outView.Get()};
        ID3D11SamplerState* const samplers[] = {point.Get()};
        Context()->CSSetShader(cs.Get(), nullptr, 0);
        // Nothing is unbound after the dispatch; the next probe replaces all of these bindings
        // with its own.
        Context()->CSSetShaderResources(0, 1, &view);
        Context()->CSSetSamplers(0, 1, samplers);
        Context()->CSSetUnorderedAccessViews(0, 1, outputs, nullptr);
        Context()->Dispatch(1, 1, 1);
        const Words written = ReadBack(out.Get());
        // The count comes from the shader, so it is limited to the 255 values that the buffer can
        // hold. A larger one then shows as a failed comparison instead of reading past the end of
        // the copied words. With a count of 3, words 1 to 3 are returned.
        return Words(written.begin() + 1, written.begin() + 1 + std::min<UINT>(written[0], 255));
    }

    AppRef<ID3D11Texture1D> m_line;
    AppRef<ID3D11Texture2D> m_plane;
    AppRef<ID3D11Texture3D> m_volume;
};
// The tests below are parameterised, and googletest runs such tests only for the parameters of an
// instantiation.
INSTANTIATE_D3D11_TEST_SUITE(ViewRanges);

// The members of the description's union all start at the same address, so copying the fields over
// Buffer sets whichever member they belong to. Nothing checks that the dimension and the type of
// the fields agree; the caller has to pair them. The format is kFormat until the caller replaces
// it, as the depth and stencil test does.
template <class Fields>
D3D11_SHADER_RESOURCE_VIEW_DESC SRV(D3D11_SRV_DIMENSION dimension, Fields fields) {
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{kFormat, dimension};
    std::memcpy(&desc.Buffer, &fields, sizeof fields);
    return desc;
}

// The values that a probe sees through a view of the range: levels outermost, then slices, depth slices or faces.
Words Seen(Shape shape, const Range& range) {
    // Levels 1 and 2 of the volume give 200, 201, 202, 203, 300, 301: one value for each depth
    // slice, with the slice fields of the range unused. Slices 1 and 2 of a line at levels 2 and 3
    // give 7, 11, 8, 12. The order counts, as the result is compared with the probe's output word
    // by word.
    Words values;
    for (UINT mip = range.firstMip; mip < range.firstMip + range.mips; ++mip) {
        if (shape == Shape::Volume) {
            for (UINT z = 0; z < Extent(mip); ++z)
                values.push_back(VolumeMark(mip, z));
            continue;
        }
        for (UINT slice = range.firstSlice; slice < range.firstSlice + range.slices; ++slice)
            values.push_back(Mark(mip, slice));
    }
    return values;
}

// Cubes list their faces within each cube, and each cube within each level, as the probes read them.
TEST_P(ViewRanges, AShaderReadsTheLevelsAndSlicesThatEachDimensionNames) {
    using namespace view_probes;
    // The range states what the description should come to once kAll is resolved, written by hand
    // so that the expected words do not depend on the code that resolves it. The probe has to
    // match the view's dimension, as its shader declares the kind of texture it reads.
    struct Case {
        const char* name;
        Shape shape;
        D3D11_SHADER_RESOURCE_VIEW_DESC desc;
        const hlsl::Shader& probe;
        Range range;
    };
    // The row "cubes from a face" starts at face 3 with kAll cubes: 12 - 3 = 9 faces are left,
    // which hold one whole cube, so faces 3 to 8 are seen and 9 to 11 are not. "1D array to the
    // end" has 3 - 2 = 1 slice, and "3D's last level" 4 - 3 = 1 level.
    const Case kCases[] = {
        {"1D", Shape::Line, SRV(D3D11_SRV_DIMENSION_TEXTURE1D, D3D11_TEX1D_SRV{1, 2}), kTexture1D, {1, 2}},
        {"1D array",
         Shape::Line,
         SRV(D3D11_SRV_DIMENSION_TEXTURE1DARRAY, D3D11_TEX1D_ARRAY_SRV{2, kAll, 1, 2}),
         kTexture1DArray,
         {2, 2, 1, 2}},
        {"1D array to the end",
         Shape::Line,
         SRV(D3D11_SRV_DIMENSION_TEXTURE1DARRAY, D3D11_TEX1D_ARRAY_SRV{0, 1, 2, kAll}),
         kTexture1DArray,
         {0, 1, 2, 1}},
        {"2D", Shape::Plane, SRV(D3D11_SRV_DIMENSION_TEXTURE2D, D3D11_TEX2D_SRV{3, 1}), kTexture2D, {3, 1}},
        {"2D from level 1",
         Shape::Plane,
         SRV(D3D11_SRV_DIMENSION_TEXTURE2D, D3D11_TEX2D_SRV{1, kAll}),
         kTexture2D,
         {1, 3}},
        {"2D array",
         Shape::Plane,
         SRV(D3D11_SRV_DIMENSION_TEXTURE2DARRAY, D3D11_TEX2D_ARRAY_SRV{1, 2, 4, 3}),
         kTexture2DArray,
         {1, 2, 4, 3}},
        {"2D array's last slice",
         Shape::Plane,
         SRV(D3D11_SRV_DIMENSION_TEXTURE2DARRAY, D3D11_TEX2D_ARRAY_SRV{0, kAll, 11, kAll}),
         kTexture2DArray,
         {0, 4, 11, 1}},
        {"cube",
         Shape::Plane,
         SRV(D3D11_SRV_DIMENSION_TEXTURECUBE, D3D11_TEXCUBE_SRV{1, kAll}),
         kTextureCube,
         {1, 3, 0, 6}},
        {"second cube",
         Shape::Plane,
         SRV(D3D11_SRV_DIMENSION_TEXTURECUBEARRAY, D3D11_TEXCUBE_ARRAY_SRV{2, 1, 6, 1}),
         kTextureCubeArray,
         {2, 1, 6, 6}},
        {"cubes from a face",
         Shape::Plane,
         SRV(D3D11_SRV_DIMENSION_TEXTURECUBEARRAY, D3D11_TEXCUBE_ARRAY_SRV{0, 2, 3, kAll}),
         kTextureCubeArray,
         {0, 2, 3, 6}},
        {"every cube",
         Shape::Plane,
         SRV(D3D11_SRV_DIMENSION_TEXTURECUBEARRAY, D3D11_TEXCUBE_ARRAY_SRV{3, 1, 0, 2}),
         kTextureCubeArray,
         {3, 1, 0, 12}},
        {"3D", Shape::Volume, SRV(D3D11_SRV_DIMENSION_TEXTURE3D, D3D11_TEX3D_SRV{1, 2}), kTexture3D, {1, 2}},
        {"3D's last level",
         Shape::Volume,
         SRV(D3D11_SRV_DIMENSION_TEXTURE3D, D3D11_TEX3D_SRV{3, kAll}),
         kTexture3D,
         {3, 1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto view = CreateSRV(Of(c.shape), &c.desc);
        // Probe cuts its result to the count that the shader stored, so a view with a level or
        // slice too many or too few fails by length even where the values in common agree.
        EXPECT_EQ(Probe(c.probe, view.Get()), Seen(c.shape, c.range));
    }
}

// A clear writes every texel of its view and nothing else; so does a shader through an unordered-access view.
TEST_P(ViewRanges, WritesReachTheLevelAndSlicesThatEachDimensionNames) {
    // The alternative held by desc chooses the path: a render-target view is cleared with floats,
    // an unordered-access view with integers. For a volume the range's slices are depth slices of
    // its one level.
    struct Case {
        const char* name;
        Shape shape;
        std::variant<RTV, UAV> desc;
        Range range; // one level
    };
    // The counts follow from the level as well as from the first slice. A 3D target from depth
    // slice 5 of level 0 has 8 - 5 = 3, while kAll from depth slice 0 gives 2 at level 2 and 1 at
    // level 3, because the depth is halved with each level.
    const Case kCases[] = {
        {"1D target", Shape::Line, RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE1D, {.Texture1D = {2}}}, {2, 1}},
        {"1D array target",
         Shape::Line,
         RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE1DARRAY, {.Texture1DArray = {1, 1, kAll}}},
         {1, 1, 1, 2}},
        {"2D target", Shape::Plane, RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE2D, {.Texture2D = {1}}}, {1, 1}},
        {"2D array target",
         Shape::Plane,
         RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE2DARRAY, {.Texture2DArray = {2, 3, 4}}},
         {2, 1, 3, 4}},
        {"depth slices of a 3D target",
         Shape::Volume,
         RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE3D, {.Texture3D = {1, 1, 2}}},
         {1, 1, 1, 2}},
        {"3D target to the last depth slice",
         Shape::Volume,
         RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE3D, {.Texture3D = {0, 5, kAll}}},
         {0, 1, 5, 3}},
        {"the single texel of a 3D target's last level",
         Shape::Volume,
         RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE3D, {.Texture3D = {3, 0, kAll}}},
         {3, 1, 0, 1}},
        {"every depth slice of a lower level",
         Shape::Volume,
         RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE3D, {.Texture3D = {2, 0, kAll}}},
         {2, 1, 0, 2}},
        {"1D unordered", Shape::Line, UAV{kFormat, D3D11_UAV_DIMENSION_TEXTURE1D, {.Texture1D = {3}}}, {3, 1}},
        {"1D array unordered",
         Shape::Line,
         UAV{kFormat, D3D11_UAV_DIMENSION_TEXTURE1DARRAY, {.Texture1DArray = {0, 2, 1}}},
         {0, 1, 2, 1}},
        {"2D unordered", Shape::Plane, UAV{kFormat, D3D11_UAV_DIMENSION_TEXTURE2D, {.Texture2D = {2}}}, {2, 1}},
        {"2D array unordered",
         Shape::Plane,
         UAV{kFormat, D3D11_UAV_DIMENSION_TEXTURE2DARRAY, {.Texture2DArray = {1, 5, 7}}},
         {1, 1, 5, 7}},
        {"3D unordered",
         Shape::Volume,
         UAV{kFormat, D3D11_UAV_DIMENSION_TEXTURE3D, {.Texture3D = {1, 0, kAll}}},
         {1, 1, 0, 4}},
    };
    // 0xABC is 2748, above any mark of the three textures, so a cleared texel cannot be taken for
    // an untouched one. It is also small enough for a float to hold exactly, which the
    // render-target clear needs.
    constexpr UINT kCleared = 0xABC;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ID3D11Resource* const resource = Of(c.shape);
        if (const RTV* desc = std::get_if<RTV>(&c.desc)) {
            const FLOAT color[] = {float(kCleared), 0, 0, 0};
            // Direct3D converts the float colour to the target's integer format, so 2748.0 is
            // stored as 2748. The view is a temporary that lives until the end of the statement,
            // long enough for the call.
            Context()->ClearRenderTargetView(CreateRTV(resource, desc).Get(), color);
        } else {
            const UINT values[] = {kCleared, 0, 0, 0};
            Context()->ClearUnorderedAccessViewUint(CreateUAV(resource, &std::get<UAV>(c.desc)).Get(), values);
        }

        // Goes through all subresources of the texture, not only those in range, because a clear
        // that spills into a neighbouring level or slice shows only there.
        for (UINT slice = 0; slice < Slices(c.shape); ++slice) {
            for (UINT mip = 0; mip < kMips; ++mip) {
                Words expected = Initially(c.shape, mip, slice);
                // The number of texels in one slice or depth slice. For the 3D target from depth
                // slice 5, layer is 64, so the fill below starts at word 320 and covers 192 words,
                // the last three depth slices of the level.
                const UINT layer = Extent(mip) * (c.shape == Shape::Line ? 1 : Extent(mip));
                const bool inRange = mip == c.range.firstMip;
                // A volume's depth slices lie within one subresource, so part of the expected
                // words is overwritten. In the other shapes a slice is a subresource of its own
                // and is either replaced whole or left alone.
                if (inRange && c.shape == Shape::Volume)
                    std::fill_n(expected.begin() + c.range.firstSlice * layer, c.range.slices * layer, kCleared);
                else if (inRange && slice >= c.range.firstSlice && slice < c.range.firstSlice + c.range.slices)
                    std::ranges::fill(expected, kCleared);
                EXPECT_EQ(ReadBack(resource, D3D11CalcSubresource(mip, slice, kMips)), expected)
                    << "level " << mip << " slice " << slice;
            }
        }

        // Put the texture back as it was for the next case.
        for (UINT slice = 0; slice < Slices(c.shape); ++slice) {
            for (UINT mip = 0; mip < kMips; ++mip) {
                const Words initially = Initially(c.shape, mip, slice);
                const UINT rowPitch = Extent(mip) * 4;
                Context()->UpdateSubresource(resource, D3D11CalcSubresource(mip, slice, kMips), nullptr,
                                             initially.data(), rowPitch, rowPitch * Extent(mip));
            }
        }
    }
}

// Direct3D 11 lets a draw read the subresources of a texture that it does not render to, and unbinds a view that
// shares one with a target. The pixel shader writes what it reads at texel (0, 0) of the view's first level and slice
// over the target: 0 where the view was unbound.
const auto kReadFirstTexelPS =
    hlsl::PixelShader("viewRanges.readFirstTexelPS",
                      [](hlsl::Texture2DArray<hlsl::uint4, 0> in) { return in.Load(hlsl::uint3(0, 0, 0), 0); });

TEST_P(ViewRanges, ADrawReadsTheSubresourcesOfItsTargetsTextureThatItDoesNotRenderTo) {
    // The target's fields are its level, first slice and slice count; those of read are the first
    // level, level count, first slice and slice count. seen is what the draw should leave in each
    // texel of the target's first slice.
    struct Case {
        const char* name;
        D3D11_TEX2D_ARRAY_RTV target;
        D3D11_TEX2D_ARRAY_SRV read;
        UINT seen;
    };
    // The first four rows share no subresource between target and view, so the mark of the view's
    // first subresource is expected, such as Mark(1, 2) = 10. In the fifth, the target has slices
    // 4 and 5 of level 1 and the view levels 0 and 1 of slices 5 to 7. They share only level 1 of
    // slice 5, yet the view is unbound as a whole and the shader reads 0, although its first texel
    // lies in level 0.
    const Case kCases[] = {
        {"later slices", {0, 0, 1}, {0, 1, 1, 2}, Mark(0, 1)},
        {"earlier slices", {0, 3, 2}, {0, 1, 0, 3}, Mark(0, 0)},
        {"later levels of the slice", {0, 2, 1}, {1, kAll, 2, 1}, Mark(1, 2)},
        {"earlier levels of the slice", {2, 5, 1}, {0, 2, 5, 1}, Mark(0, 5)},
        {"a level and slice in common", {1, 4, 2}, {0, 2, 5, 3}, 0},
        {"the whole texture", {3, 11, 1}, {0, kAll, 0, kAll}, 0},
    };
    const auto vs = CreateShader(&ID3D11Device::CreateVertexShader, shaders::kFullScreenVS.DXBC());
    const auto ps = CreateShader(&ID3D11Device::CreatePixelShader, kReadFirstTexelPS.DXBC());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const RTV targetDesc{kFormat, D3D11_RTV_DIMENSION_TEXTURE2DARRAY, {.Texture2DArray = c.target}};
        const auto readDesc = SRV(D3D11_SRV_DIMENSION_TEXTURE2DARRAY, c.read);
        const auto target = CreateRTV(m_plane.Get(), &targetDesc);
        const auto view = CreateSRV(m_plane.Get(), &readDesc);
        ID3D11ShaderResourceView* const read[] = {view.Get()};
        ID3D11RenderTargetView* const targets[] = {target.Get()};
        const UINT extent = Extent(c.target.MipSlice);
        // The viewport has the size of the target's level, not of the texture, so that the
        // full-screen triangle covers just its texels: one texel for the row at level 3.
        const D3D11_VIEWPORT viewport{0, 0, float(extent), float(extent), 0, 1};
        // The view is bound before the target, so it is the binding of the target that has to take
        // the view out of slot 0 when the two overlap.
        Context()->PSSetShaderResources(0, 1, read);
        Context()->OMSetRenderTargets(1, targets, nullptr);
        Context()->RSSetViewports(1, &viewport);
        Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        Context()->VSSetShader(vs.Get(), nullptr, 0);
        Context()->PSSetShader(ps.Get(), nullptr, 0);
        Context()->Draw(3, 0);
        // The target must be unbound before the next case binds its view. The first row renders to
        // slice 0 of level 0 and the second reads slices 0 to 2 of that level; with the old target
        // still bound, Direct3D would refuse to bind that view and the shader would read 0 instead
        // of 1.
        Context()->OMSetRenderTargets(0, nullptr, nullptr);

        // A draw that names no slice renders to the target's first.
        const UINT subresource = D3D11CalcSubresource(c.target.MipSlice, c.target.FirstArraySlice, kMips);
        EXPECT_EQ(ReadBack(m_plane.Get(), subresource), Words(extent * extent, c.seen));
        // As it was, for the next case.
        const Words initially = Initially(Shape::Plane, c.target.MipSlice, c.target.FirstArraySlice);
        // The draw changed only this subresource, so it is the only one that has to be written
        // back.
        Context()->UpdateSubresource(m_plane.Get(), subresource, nullptr, initially.data(), extent * 4,
                                     extent * extent * 4);
    }
}

// A full-screen triangle, which the geometry shader sends to each of the first three layers of the target, each with
// 100 more than its layer to write.
const auto kCornerVS = hlsl::VertexShader("viewRanges.cornerVS", [](hlsl::SV_VertexID id) {
    // Vertices 0, 1 and 2 get the corners (0, 0), (2, 0) and (0, 2), which become (-1, 1), (3, 1)
    // and (-1, -3) in clip space. The triangle contains the whole viewport, and its clockwise
    // order makes it front-facing under the default rasterizer state, so it is not culled.
    const hlsl::float2 corner((id << 1) & 2, id & 2);
    return hlsl::float4(corner.x * 2 - 1, 1 - corner.y * 2, 0, 1);
});
// The drawn numbers 100 to 102 are also the marks of depth slices 0 to 2 in level 0 of the volume.
// The test still sees each draw because its case there starts at depth slice 2, where 102, 103 and
// 104 become 100, 101 and 102. A case that starts at depth slice 0 of that level could not tell a
// draw from none.
constexpr UINT kLayersDrawn = 3, kLayerMark = 100;
// Three vertices for each of three layers need a maximum of 9; vertices appended beyond the
// declared maximum are dropped.
const auto kEachLayerGS = hlsl::GeometryShader(
    "viewRanges.eachLayerGS", {.input = hlsl::Primitive::Triangle, .maxVertexCount = 3 * kLayersDrawn},
    [](hlsl::InArray<hlsl::float4, "SV_Position"> positions, hlsl::Out<hlsl::float4, "SV_Position"> position,
       hlsl::Out<hlsl::uint, "SV_RenderTargetArrayIndex"> layer, hlsl::Out<hlsl::uint, "NUMBER"> number,
       hlsl::TriangleStream stream) {
        for (hlsl::uint index = 0; index < kLayersDrawn; ++index) {
            // All outputs are set again before each Append, since a geometry shader's outputs are
            // undefined after one.
            for (hlsl::uint i = 0; i < 3; ++i) {
                position = positions[i];
                layer = index;
                number = kLayerMark + index;
                stream.Append();
            }
            // Ends the strip, so that the next layer's three vertices form a triangle of their
            // own. Otherwise they would continue this one, and triangles would be made from
            // vertices of two layers.
            stream.RestartStrip();
        }
    });
const auto kNumberPS =
    hlsl::PixelShader("viewRanges.numberPS", [](hlsl::In<hlsl::uint, "NUMBER"> number) { return hlsl::uint4(number); });

// A draw reaches each layer of an array or 3D target by its index, counted from the view's first slice.
TEST_P(ViewRanges, ADrawReachesEachLayerOfItsTargetByIndex) {
    struct Case {
        const char* name;
        Shape shape;
        RTV desc;
        Range range; // one level, the layers drawn
    };
    // The views have exactly as many layers as are drawn. In the last row that follows from kAll:
    // level 1 has 4 depth slices, and from depth slice 1 there are 4 - 1 = 3 left.
    const Case kCases[] = {
        {"slices of an array",
         Shape::Plane,
         RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE2DARRAY, {.Texture2DArray = {1, 3, kLayersDrawn}}},
         {1, 1, 3, kLayersDrawn}},
        {"depth slices of a volume",
         Shape::Volume,
         RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE3D, {.Texture3D = {0, 2, kLayersDrawn}}},
         {0, 1, 2, kLayersDrawn}},
        {"depth slices of a lower level of a volume",
         Shape::Volume,
         RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE3D, {.Texture3D = {1, 1, kAll}}},
         {1, 1, 1, kLayersDrawn}},
    };
    const auto vs = CreateShader(&ID3D11Device::CreateVertexShader, kCornerVS.DXBC());
    const auto gs = CreateShader(&ID3D11Device::CreateGeometryShader, kEachLayerGS.DXBC());
    const auto ps = CreateShader(&ID3D11Device::CreatePixelShader, kNumberPS.DXBC());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ID3D11Resource* const resource = Of(c.shape);
        const auto target = CreateRTV(resource, &c.desc);
        ID3D11RenderTargetView* const targets[] = {target.Get()};
        const UINT extent = Extent(c.range.firstMip);
        const D3D11_VIEWPORT viewport{0, 0, float(extent), float(extent), 0, 1};
        Context()->OMSetRenderTargets(1, targets, nullptr);
        Context()->RSSetViewports(1, &viewport);
        Context()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        Context()->VSSetShader(vs.Get(), nullptr, 0);
        Context()->GSSetShader(gs.Get(), nullptr, 0);
        Context()->PSSetShader(ps.Get(), nullptr, 0);
        Context()->Draw(3, 0);
        // The geometry shader would otherwise stay bound and take part in later draws on this
        // context that do not set one.
        Context()->GSSetShader(nullptr, nullptr, 0);
        Context()->OMSetRenderTargets(0, nullptr, nullptr);

        const UINT mip = c.range.firstMip, layer = extent * extent;
        // The level is one subresource, so the three drawn depth slices are checked together with
        // those around them. At level 1 a depth slice has 16 texels, and index 0 fills words 16 to
        // 31, as the view starts at depth slice 1.
        if (c.shape == Shape::Volume) {
            Words expected = Initially(c.shape, mip, 0);
            for (UINT index = 0; index < kLayersDrawn; ++index)
                std::fill_n(expected.begin() + (c.range.firstSlice + index) * layer, layer, kLayerMark + index);
            // A 3D texture has no array slices, so its subresource index is simply the level.
            EXPECT_EQ(ReadBack(resource, mip), expected);
        } else {
            // All slices of the level are read, so a layer index counted from slice 0 of the
            // texture instead of the view's first would show. With a first slice of 3, slice 4
            // should hold 100 + 4 - 3 = 101 and slice 0 its mark.
            for (UINT slice = 0; slice < Slices(c.shape); ++slice) {
                const bool drawn = slice >= c.range.firstSlice && slice < c.range.firstSlice + kLayersDrawn;
                EXPECT_EQ(ReadBack(resource, D3D11CalcSubresource(mip, slice, kMips)),
                          drawn ? Words(layer, kLayerMark + slice - c.range.firstSlice)
                                : Initially(c.shape, mip, slice))
                    << "slice " << slice;
            }
        }
        // Draws touched only this level, so restoring it is enough for the next case to start from
        // the marks.
        Restore(c.shape, mip);
    }
}

// A shader sees the level and the slices of its unordered-access view, from the view's first.
TEST_P(ViewRanges, AShaderWritesTheSlicesOfItsUnorderedAccessView) {
    // Level 2, from slice 9, two slices: both the level and the first slice differ from 0, so a
    // view that ignored either would write somewhere else.
    const UAV desc{kFormat, D3D11_UAV_DIMENSION_TEXTURE2DARRAY, {.Texture2DArray = {2, 9, 2}}};
    const auto cs = CreateShader(&ID3D11Device::CreateComputeShader, view_probes::kMarkSlices.DXBC());
    const auto count = CreateBuffer(BufferDesc11(4, D3D11_BIND_UNORDERED_ACCESS, 4));
    const auto countView = CreateUAV(count.Get()), slices = CreateUAV(m_plane.Get(), &desc);
    // The order gives the slots that the shader expects: its count in slot 0, the texture under
    // test in slot 1.
    ID3D11UnorderedAccessView* const views[] = {countView.Get(), slices.Get()};
    Context()->CSSetShader(cs.Get(), nullptr, 0);
    Context()->CSSetUnorderedAccessViews(0, 2, views, nullptr);
    Context()->Dispatch(1, 1, 1);

    // The shader stores the number of slices it sees, which has to be the view's 2 and not the
    // texture's 12.
    EXPECT_EQ(ReadBack(count.Get()), Words{2});
    for (UINT slice = 0; slice < kPlaneSlices; ++slice) {
        for (UINT mip = 0; mip < kMips; ++mip) {
            Words expected = Initially(Shape::Plane, mip, slice);
            // The shader counts from the view's first slice, so slice 9 gets 1 and slice 10 gets 2
            // in place of their marks 39 and 43. All other levels and slices are compared too and
            // have to keep their marks.
            if (mip == 2 && (slice == 9 || slice == 10))
                std::ranges::fill(expected, 1 + slice - 9);
            EXPECT_EQ(ReadBack(m_plane.Get(), D3D11CalcSubresource(mip, slice, kMips)), expected)
                << "level " << mip << " slice " << slice;
        }
    }
}

// Elements are counted from the view's first, in its own element size: four bytes of a raw view, the structure of a
// structured one and the format's texel of a typed one.
TEST_P(ViewRanges, AShaderReadsTheElementsOfEachKindOfBufferView) {
    using namespace view_probes;
    // Word i holds 1000 + i, so a value that is read tells its place in the buffer: 1006 can come
    // only from word 6.
    const Words words = [] {
        Words w(48);
        std::iota(w.begin(), w.end(), 1000);
        return w;
    }();
    const auto typed = CreateBuffer(BufferDesc11(4 * 48, D3D11_BIND_SHADER_RESOURCE), words.data());
    // Structures of 12 bytes are three words each, so the 48 words make 16 of them.
    const auto structured = CreateBuffer(BufferDesc11(4 * 48, D3D11_BIND_SHADER_RESOURCE, 12), words.data());
    auto rawDesc = BufferDesc11(4 * 48, D3D11_BIND_SHADER_RESOURCE);
    // Direct3D allows raw views only of buffers created with this flag, hence a third buffer with
    // the same words.
    rawDesc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    const auto raw = CreateBuffer(rawDesc, words.data());

    struct Case {
        const char* name;
        ID3D11Buffer* buffer;
        D3D11_SHADER_RESOURCE_VIEW_DESC desc;
        const hlsl::Shader& probe;
        Words seen;
    };
    // FirstElement is scaled by the element's size. Element 3 of the typed view is word 3, while
    // element 2 of the structured one is word 2 * 3 = 6; its probe gives the first word of each
    // structure, hence 1006, 1009, 1012. The inner braces of Buffer are there because each of its
    // two fields is a union itself. The view of elements 45 to 47 ends exactly at the buffer's
    // end.
    const Case kCases[] = {
        {"typed",
         typed.Get(),
         {kFormat, D3D11_SRV_DIMENSION_BUFFER, {.Buffer = {{3}, {4}}}},
         kTypedBuffer,
         {1003, 1004, 1005, 1006}},
        {"typed to the end",
         typed.Get(),
         {kFormat, D3D11_SRV_DIMENSION_BUFFEREX, {.BufferEx = {45, 3, 0}}},
         kTypedBuffer,
         {1045, 1046, 1047}},
        {"structured",
         structured.Get(),
         {DXGI_FORMAT_UNKNOWN, D3D11_SRV_DIMENSION_BUFFER, {.Buffer = {{2}, {3}}}},
         kStructuredBuffer,
         {1006, 1009, 1012}},
        {"raw",
         raw.Get(),
         {DXGI_FORMAT_R32_TYPELESS, D3D11_SRV_DIMENSION_BUFFEREX, {.BufferEx = {5, 3, D3D11_BUFFEREX_SRV_FLAG_RAW}}},
         kRawBuffer,
         {1005, 1006, 1007}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Probe(c.probe, CreateSRV(c.buffer, &c.desc).Get()), c.seen);
    }
}

// The words of a description, to compare and print.
template <class Desc>
auto WordsOf(const Desc& desc) {
    // The words are copied only if they cover the whole description; a size that is no multiple of
    // 4 would leave bytes uncompared.
    static_assert(sizeof desc % 4 == 0);
    std::array<uint32_t, sizeof desc / 4> words;
    std::memcpy(words.data(), &desc, sizeof desc);
    return words;
}

// A description with zeros past the member of its union that it names, as a program that fills one whole gives it and
// as GetDesc fills it: a braced description leaves the rest of its union undefined.
template <class Desc, class Member>
Desc Exactly(const Desc& braced, Member Desc::* member) {
    Desc desc;
    // Clears the union's unused bytes as well, because the comparison by words looks at them. The
    // fields are then assigned one at a time, as copying the whole of braced would bring its
    // undefined bytes back.
    std::memset(&desc, 0, sizeof desc);
    desc.Format = braced.Format;
    desc.ViewDimension = braced.ViewDimension;
    // Of the four kinds of description used here only the depth-stencil one has Flags outside its
    // union; the others are compiled without this assignment.
    if constexpr (requires { desc.Flags; })
        desc.Flags = braced.Flags;
    // The member has to be the one that ViewDimension names, or the fields that matter would stay
    // 0.
    desc.*member = braced.*member;
    return desc;
}

// What GetDesc gives: the description with the format and the counts of -1 resolved against the resource, or, without
// one, the view of the whole resource that Direct3D describes.
TEST_P(ViewRanges, GetDescResolvesWhatTheDescriptionLeavesOpen) {
    using SRVDesc = D3D11_SHADER_RESOURCE_VIEW_DESC;
    using DSVDesc = D3D11_DEPTH_STENCIL_VIEW_DESC;
    auto depthDesc = Texture2DDesc11(DXGI_FORMAT_D32_FLOAT, kSize, kSize, D3D11_BIND_DEPTH_STENCIL, kMips, 5);
    const auto depth = CreateTexture(depthDesc);
    // 100 bytes are 25 words here, and 5 structures of 20 bytes in the next buffer. These are the
    // element counts that the default views below should report.
    const auto words = CreateBuffer(BufferDesc11(100, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS));
    const auto structures =
        CreateBuffer(BufferDesc11(100, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, 20));
    const auto cubes = [&](UINT slices) {
        auto desc = Texture2DDesc11(kFormat, kSize, kSize, D3D11_BIND_SHADER_RESOURCE, 2, slices);
        desc.MiscFlags = D3D11_RESOURCE_MISC_TEXTURECUBE;
        return CreateTexture(desc);
    };
    // Nine slices hold one whole cube and half of another. The default view of such a texture is
    // expected to be a cube array that counts only the whole one, while exactly 6 slices give a
    // plain cube.
    const auto cube = cubes(6), cubeAndAHalf = cubes(9);
    // Multisampled textures can have only one level, so the level count is 1. One slice and three
    // slices lead to different default dimensions, with and without an array.
    const auto multisampled = [&](UINT slices) {
        auto desc = Texture2DDesc11(DXGI_FORMAT_R8G8B8A8_UNORM, kSize, kSize,
                                    D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 1, slices);
        desc.SampleDesc.Count = 4;
        return CreateTexture(desc);
    };
    const auto samples = multisampled(1), sampleSlices = multisampled(3);
    depthDesc = Texture2DDesc11(DXGI_FORMAT_D32_FLOAT, kSize, kSize, D3D11_BIND_DEPTH_STENCIL);
    depthDesc.SampleDesc.Count = 4;
    const auto depthSamples = CreateTexture(depthDesc);
    constexpr DXGI_FORMAT kColour = DXGI_FORMAT_R8G8B8A8_UNORM;

    using Desc = std::variant<SRVDesc, RTV, UAV, DSVDesc>;
    // An empty given passes a null description and asks for the default view. Otherwise given has
    // to hold the same alternative as expected, since the check takes it out by the type of
    // expected and std::get throws on a mismatch.
    struct Case {
        const char* name;
        ID3D11Resource* resource;
        std::optional<Desc> given;
        Desc expected;
    };
    constexpr auto kUnknown = DXGI_FORMAT_UNKNOWN;
    // Counts of kAll come back as what is left: a first level of 2 leaves 4 - 2 = 2 levels, slice
    // 9 leaves 12 - 9 = 3, face 6 leaves (12 - 6) / 6 = 1 cube, and depth slice 1 of level 2,
    // which is 2 deep, leaves 1. An unknown format turns into the texture's own, but stays unknown
    // for the default views of buffers, which have no format. The last row also checks that a
    // read-only flag is kept.
    const Case kCases[] = {
        {"cube",
         cube.Get(),
         {},
         Exactly(SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURECUBE, {.TextureCube = {0, 2}}}, &SRVDesc::TextureCube)},
        {"cube and a half",
         cubeAndAHalf.Get(),
         {},
         Exactly(SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURECUBEARRAY, {.TextureCubeArray = {0, 2, 0, 1}}},
                 &SRVDesc::TextureCubeArray)},
        {"cube array",
         m_plane.Get(),
         {},
         Exactly(SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURECUBEARRAY, {.TextureCubeArray = {0, 4, 0, 2}}},
                 &SRVDesc::TextureCubeArray)},
        {"1D array",
         m_line.Get(),
         {},
         Exactly(SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURE1DARRAY, {.Texture1DArray = {0, 4, 0, 3}}},
                 &SRVDesc::Texture1DArray)},
        {"3D",
         m_volume.Get(),
         {},
         Exactly(SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURE3D, {.Texture3D = {0, 4}}}, &SRVDesc::Texture3D)},
        {"words",
         words.Get(),
         {},
         Exactly(SRVDesc{kUnknown, D3D11_SRV_DIMENSION_BUFFER, {.Buffer = {{0}, {25}}}}, &SRVDesc::Buffer)},
        {"structures",
         structures.Get(),
         {},
         Exactly(SRVDesc{kUnknown, D3D11_SRV_DIMENSION_BUFFER, {.Buffer = {{0}, {5}}}}, &SRVDesc::Buffer)},
        {"mips from the second", m_plane.Get(),
         Exactly(SRVDesc{kUnknown, D3D11_SRV_DIMENSION_TEXTURE2D, {.Texture2D = {1, kAll}}}, &SRVDesc::Texture2D),
         Exactly(SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURE2D, {.Texture2D = {1, 3}}}, &SRVDesc::Texture2D)},
        {"slices from the tenth", m_plane.Get(),
         Exactly(SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURE2DARRAY, {.Texture2DArray = {2, kAll, 9, kAll}}},
                 &SRVDesc::Texture2DArray),
         Exactly(SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURE2DARRAY, {.Texture2DArray = {2, 2, 9, 3}}},
                 &SRVDesc::Texture2DArray)},
        {"cubes from the seventh face", m_plane.Get(),
         Exactly(SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURECUBEARRAY, {.TextureCubeArray = {0, kAll, 6, kAll}}},
                 &SRVDesc::TextureCubeArray),
         Exactly(SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURECUBEARRAY, {.TextureCubeArray = {0, 4, 6, 1}}},
                 &SRVDesc::TextureCubeArray)},
        {"multisampled",
         samples.Get(),
         {},
         Exactly(SRVDesc{kColour, D3D11_SRV_DIMENSION_TEXTURE2DMS}, &SRVDesc::Texture2DMS)},
        {"multisampled array",
         sampleSlices.Get(),
         {},
         Exactly(SRVDesc{kColour, D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY, {.Texture2DMSArray = {0, 3}}},
                 &SRVDesc::Texture2DMSArray)},
        {"multisampled target",
         samples.Get(),
         {},
         Exactly(RTV{kColour, D3D11_RTV_DIMENSION_TEXTURE2DMS}, &RTV::Texture2DMS)},
        {"multisampled target array",
         sampleSlices.Get(),
         {},
         Exactly(RTV{kColour, D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY, {.Texture2DMSArray = {0, 3}}},
                 &RTV::Texture2DMSArray)},
        {"3D target",
         m_volume.Get(),
         {},
         Exactly(RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE3D, {.Texture3D = {0, 0, kSize}}}, &RTV::Texture3D)},
        {"3D target at a lower level", m_volume.Get(),
         Exactly(RTV{kUnknown, D3D11_RTV_DIMENSION_TEXTURE3D, {.Texture3D = {2, 1, kAll}}}, &RTV::Texture3D),
         Exactly(RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE3D, {.Texture3D = {2, 1, 1}}}, &RTV::Texture3D)},
        {"target slices", m_plane.Get(),
         Exactly(RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE2DARRAY, {.Texture2DArray = {1, 4, kAll}}},
                 &RTV::Texture2DArray),
         Exactly(RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE2DARRAY, {.Texture2DArray = {1, 4, 8}}},
                 &RTV::Texture2DArray)},
        {"unordered array",
         m_plane.Get(),
         {},
         Exactly(UAV{kFormat, D3D11_UAV_DIMENSION_TEXTURE2DARRAY, {.Texture2DArray = {0, 0, 12}}},
                 &UAV::Texture2DArray)},
        {"unordered 3D", m_volume.Get(),
         Exactly(UAV{kFormat, D3D11_UAV_DIMENSION_TEXTURE3D, {.Texture3D = {1, 0, kAll}}}, &UAV::Texture3D),
         Exactly(UAV{kFormat, D3D11_UAV_DIMENSION_TEXTURE3D, {.Texture3D = {1, 0, 4}}}, &UAV::Texture3D)},
        {"unordered words",
         words.Get(),
         {},
         Exactly(UAV{kUnknown, D3D11_UAV_DIMENSION_BUFFER, {.Buffer = {0, 25, 0}}}, &UAV::Buffer)},
        {"depth array",
         depth.Get(),
         {},
         Exactly(DSVDesc{DXGI_FORMAT_D32_FLOAT, D3D11_DSV_DIMENSION_TEXTURE2DARRAY, 0, {.Texture2DArray = {0, 0, 5}}},
                 &DSVDesc::Texture2DArray)},
        {"multisampled depth",
         depthSamples.Get(),
         {},
         Exactly(DSVDesc{DXGI_FORMAT_D32_FLOAT, D3D11_DSV_DIMENSION_TEXTURE2DMS}, &DSVDesc::Texture2DMS)},
        {"depth slices", depth.Get(),
         Exactly(DSVDesc{kUnknown,
                         D3D11_DSV_DIMENSION_TEXTURE2DARRAY,
                         D3D11_DSV_READ_ONLY_DEPTH,
                         {.Texture2DArray = {3, 1, kAll}}},
                 &DSVDesc::Texture2DArray),
         Exactly(DSVDesc{DXGI_FORMAT_D32_FLOAT,
                         D3D11_DSV_DIMENSION_TEXTURE2DARRAY,
                         D3D11_DSV_READ_ONLY_DEPTH,
                         {.Texture2DArray = {3, 1, 4}}},
                 &DSVDesc::Texture2DArray)},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The type held by expected decides which kind of view is made, so that one table can
        // serve all four.
        std::visit(
            [&]<class D>(const D& expected) {
                const D* given = c.given ? &std::get<D>(*c.given) : nullptr;
                D desc{};
                if constexpr (std::is_same_v<D, SRVDesc>)
                    CreateSRV(c.resource, given)->GetDesc(&desc);
                else if constexpr (std::is_same_v<D, RTV>)
                    CreateRTV(c.resource, given)->GetDesc(&desc);
                else if constexpr (std::is_same_v<D, UAV>)
                    CreateUAV(c.resource, given)->GetDesc(&desc);
                else
                    CreateDSV(c.resource, given)->GetDesc(&desc);
                // Compares the whole description, so bytes of the union that the dimension does
                // not use have to come back as 0 too.
                EXPECT_EQ(WordsOf(desc), WordsOf(expected));
            },
            c.expected);
    }
}

// A view that begins past the end of its resource, runs past it, or holds nothing, is refused, one field at a time, as
// Direct3D 11 refuses it.
TEST_P(ViewRanges, ARangeOutsideTheResourceIsRefused) {
    using SRVDesc = D3D11_SHADER_RESOURCE_VIEW_DESC;
    using DSVDesc = D3D11_DEPTH_STENCIL_VIEW_DESC;
    const auto depth =
        CreateTexture(Texture2DDesc11(DXGI_FORMAT_D32_FLOAT, kSize, kSize, D3D11_BIND_DEPTH_STENCIL, kMips, 5));
    const auto words = CreateBuffer(BufferDesc11(100, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS));
    const auto structures =
        CreateBuffer(BufferDesc11(100, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, 20));

    using Desc = std::variant<SRVDesc, RTV, UAV, DSVDesc>;
    struct Case {
        const char* name;
        ID3D11Resource* resource;
        Desc desc;
    };
    // The first group starts at the first index that does not exist or asks for a count of 0:
    // level 4 of 4, element 25 of 25, depth slice 2 of a level 2 deep. Face 7 does exist but
    // leaves only 5 faces, too few for a cube. In the second group the start is valid and the sum
    // is too large: levels 1 + 4 = 5 of 4, elements 20 + 6 = 26 of 25, depth slices 1 + 4 = 5 of
    // 4, and cubes from face 6 that would need 6 + 12 = 18 faces of 12.
    const Case kCases[] = {
        {"MostDetailedMip", m_plane.Get(), SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURE2D, {.Texture2D = {4, 1}}}},
        {"MipLevels", m_plane.Get(), SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURE2D, {.Texture2D = {0, 0}}}},
        {"FirstArraySlice", m_plane.Get(),
         SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURE2DARRAY, {.Texture2DArray = {0, 1, 12, 1}}}},
        {"ArraySize", m_line.Get(),
         SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURE1DARRAY, {.Texture1DArray = {0, 1, 0, 0}}}},
        {"First2DArrayFace", m_plane.Get(),
         SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURECUBEARRAY, {.TextureCubeArray = {0, 1, 7, 1}}}},
        {"NumCubes", m_plane.Get(),
         SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURECUBEARRAY, {.TextureCubeArray = {0, 1, 0, 0}}}},
        {"3D MostDetailedMip", m_volume.Get(),
         SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURE3D, {.Texture3D = {4, kAll}}}},
        {"FirstElement", words.Get(), SRVDesc{kFormat, D3D11_SRV_DIMENSION_BUFFER, {.Buffer = {{25}, {1}}}}},
        {"NumElements", words.Get(), SRVDesc{kFormat, D3D11_SRV_DIMENSION_BUFFER, {.Buffer = {{0}, {0}}}}},
        {"FirstElement of structures", structures.Get(),
         SRVDesc{DXGI_FORMAT_UNKNOWN, D3D11_SRV_DIMENSION_BUFFER, {.Buffer = {{5}, {1}}}}},
        {"target MipSlice", m_plane.Get(), RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE2D, {.Texture2D = {4}}}},
        {"target FirstArraySlice", m_line.Get(),
         RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE1DARRAY, {.Texture1DArray = {0, 3, 1}}}},
        {"target FirstWSlice", m_volume.Get(), RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE3D, {.Texture3D = {2, 2, 1}}}},
        {"target WSize", m_volume.Get(), RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE3D, {.Texture3D = {0, 0, 0}}}},
        {"unordered MipSlice", m_volume.Get(),
         UAV{kFormat, D3D11_UAV_DIMENSION_TEXTURE3D, {.Texture3D = {4, 0, kAll}}}},
        {"unordered FirstArraySlice", m_plane.Get(),
         UAV{kFormat, D3D11_UAV_DIMENSION_TEXTURE2DARRAY, {.Texture2DArray = {0, 12, 1}}}},
        {"raw FirstElement", words.Get(),
         UAV{DXGI_FORMAT_R32_TYPELESS, D3D11_UAV_DIMENSION_BUFFER, {.Buffer = {25, 1, D3D11_BUFFER_UAV_FLAG_RAW}}}},
        {"depth MipSlice", depth.Get(),
         DSVDesc{DXGI_FORMAT_D32_FLOAT, D3D11_DSV_DIMENSION_TEXTURE2D, 0, {.Texture2D = {4}}}},
        {"depth FirstArraySlice", depth.Get(),
         DSVDesc{DXGI_FORMAT_D32_FLOAT, D3D11_DSV_DIMENSION_TEXTURE2DARRAY, 0, {.Texture2DArray = {0, 5, 1}}}},
        // Counts that begin inside the resource and run one past its end.
        {"MipLevels past the last level", m_plane.Get(),
         SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURE2D, {.Texture2D = {1, kMips}}}},
        {"ArraySize past the last slice", m_line.Get(),
         SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURE1DARRAY, {.Texture1DArray = {0, 1, 1, kLineSlices}}}},
        {"NumCubes past the last face", m_plane.Get(),
         SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURECUBEARRAY, {.TextureCubeArray = {0, 1, 6, 2}}}},
        {"3D MipLevels past the last level", m_volume.Get(),
         SRVDesc{kFormat, D3D11_SRV_DIMENSION_TEXTURE3D, {.Texture3D = {2, 3}}}},
        {"NumElements past the end", words.Get(),
         SRVDesc{kFormat, D3D11_SRV_DIMENSION_BUFFER, {.Buffer = {{20}, {6}}}}},
        {"NumElements of structures past the end", structures.Get(),
         SRVDesc{DXGI_FORMAT_UNKNOWN, D3D11_SRV_DIMENSION_BUFFER, {.Buffer = {{1}, {5}}}}},
        {"target ArraySize past the last slice", m_plane.Get(),
         RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE2DARRAY, {.Texture2DArray = {0, 4, 9}}}},
        {"target WSize past the level's depth", m_volume.Get(),
         RTV{kFormat, D3D11_RTV_DIMENSION_TEXTURE3D, {.Texture3D = {1, 1, 4}}}},
        {"unordered ArraySize past the last slice", m_plane.Get(),
         UAV{kFormat, D3D11_UAV_DIMENSION_TEXTURE2DARRAY, {.Texture2DArray = {0, 11, 2}}}},
        {"raw NumElements past the end", words.Get(),
         UAV{DXGI_FORMAT_R32_TYPELESS, D3D11_UAV_DIMENSION_BUFFER, {.Buffer = {24, 2, D3D11_BUFFER_UAV_FLAG_RAW}}}},
        {"depth ArraySize past the last slice", depth.Get(),
         DSVDesc{DXGI_FORMAT_D32_FLOAT, D3D11_DSV_DIMENSION_TEXTURE2DARRAY, 0, {.Texture2DArray = {0, 2, 4}}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::visit(
            [&]<class D>(const D& desc) {
                HRESULT result;
                // Starts as a pointer that is not null, so that the check below proves that the
                // failed call itself cleared it. A null start would pass even if the output were
                // left untouched.
                void* view = this;
                if constexpr (std::is_same_v<D, SRVDesc>)
                    result = Device()->CreateShaderResourceView(c.resource, &desc,
                                                                reinterpret_cast<ID3D11ShaderResourceView**>(&view));
                else if constexpr (std::is_same_v<D, RTV>)
                    result = Device()->CreateRenderTargetView(c.resource, &desc,
                                                              reinterpret_cast<ID3D11RenderTargetView**>(&view));
                else if constexpr (std::is_same_v<D, UAV>)
                    result = Device()->CreateUnorderedAccessView(c.resource, &desc,
                                                                 reinterpret_cast<ID3D11UnorderedAccessView**>(&view));
                else
                    result = Device()->CreateDepthStencilView(c.resource, &desc,
                                                              reinterpret_cast<ID3D11DepthStencilView**>(&view));
                EXPECT_EQ(result, E_INVALIDARG);
                EXPECT_EQ(view, nullptr);
            },
            c.desc);
    }
}

// A shader sees the depth of its unordered-access view's level of a 3D texture.
TEST_P(ViewRanges, AShaderWritesTheDepthSlicesOfItsUnorderedAccessView) {
    // Level 1 is 4 deep while the texture is 8, so the count of 4 that is expected below shows
    // that the shader was given the depth of the view's level.
    const UAV desc{kFormat, D3D11_UAV_DIMENSION_TEXTURE3D, {.Texture3D = {1, 0, kAll}}};
    const auto cs = CreateShader(&ID3D11Device::CreateComputeShader, view_probes::kMarkDepthSlices.DXBC());
    const auto count = CreateBuffer(BufferDesc11(4, D3D11_BIND_UNORDERED_ACCESS, 4));
    const auto countView = CreateUAV(count.Get()), slices = CreateUAV(m_volume.Get(), &desc);
    ID3D11UnorderedAccessView* const views[] = {countView.Get(), slices.Get()};
    Context()->CSSetShader(cs.Get(), nullptr, 0);
    Context()->CSSetUnorderedAccessViews(0, 2, views, nullptr);
    Context()->Dispatch(1, 1, 1);

    EXPECT_EQ(ReadBack(count.Get()), Words{4});
    for (UINT mip = 0; mip < kMips; ++mip) {
        Words expected = Initially(Shape::Volume, mip, 0);
        const UINT layer = Extent(mip) * Extent(mip);
        // The condition on mip stops the loop at once for other levels, which must keep their
        // marks. In level 1 depth slice z becomes 1 + z, so words 0 to 15 hold 1 and words 48 to
        // 63 hold 4.
        for (UINT z = 0; mip == 1 && z < 4; ++z)
            std::fill_n(expected.begin() + z * layer, layer, 1 + z);
        EXPECT_EQ(ReadBack(m_volume.Get(), mip), expected) << "level " << mip;
    }
}

// A shader writes the elements of its unordered-access view of a buffer from the view's first, and no others.
TEST_P(ViewRanges, AShaderWritesTheElementsOfEachKindOfBufferView) {
    using namespace view_probes;
    // firstWord and written describe the result in words of the buffer whatever the element size,
    // so that one comparison serves the three kinds. A stride of 0 stands for a buffer without
    // structures.
    struct Case {
        const char* name;
        UINT structureStride;
        UAV desc;
        const hlsl::Shader& probe;
        UINT firstWord;
        Words written;
    };
    // The structured view starts at element 2 of 12 bytes, which is word 2 * 3 = 6, and its 3
    // elements cover 9 words; the shader gives all three words of an element the same number. The
    // typed and raw views have elements of one word, so firstWord equals their first element.
    const Case kCases[] = {
        {"typed", 0, {kFormat, D3D11_UAV_DIMENSION_BUFFER, {.Buffer = {5, 4}}}, kMarkTypedBuffer, 5, {1, 2, 3, 4}},
        {"structured",
         12,
         {DXGI_FORMAT_UNKNOWN, D3D11_UAV_DIMENSION_BUFFER, {.Buffer = {2, 3}}},
         kMarkStructuredBuffer,
         6,
         {1, 1, 1, 2, 2, 2, 3, 3, 3}},
        {"raw",
         0,
         {DXGI_FORMAT_R32_TYPELESS, D3D11_UAV_DIMENSION_BUFFER, {.Buffer = {3, 4, D3D11_BUFFER_UAV_FLAG_RAW}}},
         kMarkRawBuffer,
         3,
         {1, 2, 3, 4}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Words words(48);
        std::iota(words.begin(), words.end(), 1000);
        auto desc = BufferDesc11(4 * 48, D3D11_BIND_UNORDERED_ACCESS, c.structureStride);
        // The flag has to be set before the buffer is created, as a raw view of a buffer without
        // it is refused.
        if (c.desc.Buffer.Flags & D3D11_BUFFER_UAV_FLAG_RAW)
            desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
        const auto buffer = CreateBuffer(desc, words.data());
        const auto count = CreateBuffer(BufferDesc11(4, D3D11_BIND_UNORDERED_ACCESS, 4));
        const auto cs = CreateShader(&ID3D11Device::CreateComputeShader, c.probe.DXBC());
        const auto countView = CreateUAV(count.Get()), view = CreateUAV(buffer.Get(), &c.desc);
        ID3D11UnorderedAccessView* const views[] = {countView.Get(), view.Get()};
        Context()->CSSetShader(cs.Get(), nullptr, 0);
        Context()->CSSetUnorderedAccessViews(0, 2, views, nullptr);
        Context()->Dispatch(1, 1, 1);

        // Turns the initial words into the expected ones. Those outside the view stay 1000 and
        // above, so a write before its first or after its last element fails the comparison.
        std::ranges::copy(c.written, words.begin() + c.firstWord);
        EXPECT_EQ(ReadBack(buffer.Get()), words);
        // The shader stores how many elements it sees, which has to be the view's count rather
        // than that of the buffer, for example 4 and not 48.
        EXPECT_EQ(ReadBack(count.Get()), Words{c.desc.Buffer.NumElements});
    }
}

// The slices of a multisampled array, each cleared to 1 + its index, as a shader loads their samples.
TEST_P(ViewRanges, AShaderReadsTheSlicesOfAMultisampledArray) {
    constexpr UINT kSlices = 4, kSamples = 4;
    // Direct3D takes no initial data for multisampled textures, so the slices are filled by the
    // clears below, each through a view of just that slice.
    const auto texture = CreateTexture(
        Texture2DDesc11(kFormat, 2, 2, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 1, kSlices, kSamples));
    for (UINT slice = 0; slice < kSlices; ++slice) {
        const RTV desc{kFormat, D3D11_RTV_DIMENSION_TEXTURE2DMSARRAY, {.Texture2DMSArray = {slice, 1}}};
        const FLOAT color[] = {float(1 + slice), 0, 0, 0};
        Context()->ClearRenderTargetView(CreateRTV(texture.Get(), &desc).Get(), color);
    }

    struct Case {
        D3D11_TEX2DMS_ARRAY_SRV fields;
        Words seen;
    };
    // With 4 samples a slice gives four equal values. The view of slices 1 and 2 therefore reads 2
    // four times and then 3 four times, and kAll from slice 3 leaves only the last slice, cleared
    // to 4.
    const Case kCases[] = {
        {{1, 2}, {2, 2, 2, 2, 3, 3, 3, 3}},
        {{3, kAll}, {4, 4, 4, 4}},
        {{0, 1}, {1, 1, 1, 1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.fields.FirstArraySlice);
        const auto desc = SRV(D3D11_SRV_DIMENSION_TEXTURE2DMSARRAY, c.fields);
        EXPECT_EQ(Probe(view_probes::kTexture2DMSArray, CreateSRV(texture.Get(), &desc).Get()), c.seen);
    }
}

// A depth clear reaches the level and the slices of its view, and leaves the others.
TEST_P(ViewRanges, DepthClearsReachTheLevelAndSlicesThatEachDimensionNames) {
    using DSV = D3D11_DEPTH_STENCIL_VIEW_DESC;
    constexpr UINT kSlices = 5;
    constexpr auto kD32 = DXGI_FORMAT_D32_FLOAT;
    struct Case {
        const char* name;
        DSV desc;
        Range range;
    };
    // The plain 2D view names no slice and reaches slice 0 alone. From slice 1 of 5, kAll leaves 4
    // slices, which is the count that the last row's range gives.
    const Case kCases[] = {
        {"2D", {kD32, D3D11_DSV_DIMENSION_TEXTURE2D, 0, {.Texture2D = {2}}}, {2, 1}},
        {"2D array", {kD32, D3D11_DSV_DIMENSION_TEXTURE2DARRAY, 0, {.Texture2DArray = {1, 2, 2}}}, {1, 1, 2, 2}},
        {"2D array to the end",
         {kD32, D3D11_DSV_DIMENSION_TEXTURE2DARRAY, 0, {.Texture2DArray = {3, 1, kAll}}},
         {3, 1, 1, 4}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> contents;
        std::vector<D3D11_SUBRESOURCE_DATA> data;
        // i is the subresource index, so i % kMips is its level: 6 is level 2 of slice 1, with 2 *
        // 2 texels. Growing contents moves the inner vectors but not their texels, so the pointers
        // already in data stay valid.
        for (UINT i = 0; i < kMips * kSlices; ++i) {
            contents.emplace_back(Extent(i % kMips) * Extent(i % kMips), 0.25f);
            data.push_back({contents.back().data(), Extent(i % kMips) * 4});
        }
        // A new texture for each case makes restoring unnecessary. It starts at 0.25 throughout
        // and is cleared to 0.75; floats hold both exactly, so they can be compared for equality
        // after the round trip.
        const auto depth = CreateTexture(
            Texture2DDesc11(DXGI_FORMAT_R32_TYPELESS, kSize, kSize, D3D11_BIND_DEPTH_STENCIL, kMips, kSlices),
            data.data());
        Context()->ClearDepthStencilView(CreateDSV(depth.Get(), &c.desc).Get(), D3D11_CLEAR_DEPTH, 0.75f, 0);
        for (UINT slice = 0; slice < kSlices; ++slice) {
            for (UINT mip = 0; mip < kMips; ++mip) {
                const bool inRange = mip == c.range.firstMip && slice >= c.range.firstSlice &&
                                     slice < c.range.firstSlice + c.range.slices;
                EXPECT_EQ(ReadBack<float>(depth.Get(), D3D11CalcSubresource(mip, slice, kMips)),
                          std::vector<float>(Extent(mip) * Extent(mip), inRange ? 0.75f : 0.25f))
                    << "level " << mip << " slice " << slice;
            }
        }
    }
}

// A view of a depth-stencil texture reads the plane that its format names, at its level and slice: depth in red,
// stencil in green. Only level 1 of slice 2 holds depth 1 and stencil 0x5A; the rest holds 0 and 0x11.
TEST_P(ViewRanges, AShaderReadsTheDepthOrTheStencilPlaneThatAViewNames) {
    constexpr UINT kLevels = 2, kSlices = 3, kStencil = 0x5A;
    // The probe returns the bits of a texel as integers, so a depth of 1 is expected as the bit
    // pattern of 1.0f.
    constexpr UINT kOne = std::bit_cast<UINT>(1.0f);
    struct Case {
        DXGI_FORMAT resource, depthStencil, view;
        UINT component, seen; // of texel (0, 0)
    };
    // Each typeless format is tried with both of its planes. The depth views are checked in
    // component 0 and the stencil views in component 1, where Direct3D places stencil for these
    // formats.
    constexpr Case kCases[] = {
        {DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_D32_FLOAT_S8X24_UINT, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, 0,
         kOne},
        {DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_D32_FLOAT_S8X24_UINT, DXGI_FORMAT_X32_TYPELESS_G8X24_UINT, 1,
         kStencil},
        {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_R24_UNORM_X8_TYPELESS, 0, kOne},
        {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_X24_TYPELESS_G8_UINT, 1, kStencil},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.view);
        const auto texture = CreateTexture(
            Texture2DDesc11(c.resource, 4, 4, D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE, kLevels, kSlices));
        // The order of the two clears matters: the first covers all slices of level 1, and the
        // second then gives slice 2 its own depth and stencil. A view that read another slice of
        // this level would see 0 or 0x11.
        D3D11_DEPTH_STENCIL_VIEW_DESC target{
            c.depthStencil, D3D11_DSV_DIMENSION_TEXTURE2DARRAY, 0, {.Texture2DArray = {1, 0, kAll}}};
        const UINT both = D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL;
        Context()->ClearDepthStencilView(CreateDSV(texture.Get(), &target).Get(), both, 0, 0x11);
        target.Texture2DArray = {1, 2, 1};
        Context()->ClearDepthStencilView(CreateDSV(texture.Get(), &target).Get(), both, 1, kStencil);

        D3D11_SHADER_RESOURCE_VIEW_DESC desc =
            SRV(D3D11_SRV_DIMENSION_TEXTURE2DARRAY, D3D11_TEX2D_ARRAY_SRV{1, 1, 2, 1});
        // The helper fills in kFormat, which cannot view these textures; the format set here is
        // what picks the depth or the stencil plane.
        desc.Format = c.view;
        const Words texel = Probe(view_probes::kTexelBits, CreateSRV(texture.Get(), &desc).Get());
        // An assertion rather than an expectation, because the next line indexes the result and
        // must not run on a shorter one.
        ASSERT_EQ(texel.size(), 4u);
        EXPECT_EQ(texel[c.component], c.seen);
    }
}

// A discard gives a dynamic buffer new memory each time; its views follow, from the same first element.
TEST_P(ViewRanges, BufferViewsFollowTheirBufferThroughDiscards) {
    using namespace view_probes;
    struct Case {
        const char* name;
        UINT structureStride;
        D3D11_SHADER_RESOURCE_VIEW_DESC desc;
        const hlsl::Shader& probe;
        // The distance is counted in words: 3 for structures of 12 bytes, and 1 where an element
        // is a single word.
        UINT firstWord, wordsApart; // of the first word of each element read
    };
    const Case kCases[] = {
        {"typed", 0, {kFormat, D3D11_SRV_DIMENSION_BUFFER, {.Buffer = {{5}, {4}}}}, kTypedBuffer, 5, 1},
        {"structured",
         12,
         {DXGI_FORMAT_UNKNOWN, D3D11_SRV_DIMENSION_BUFFER, {.Buffer = {{2}, {3}}}},
         kStructuredBuffer,
         6,
         3},
        {"raw",
         0,
         {DXGI_FORMAT_R32_TYPELESS, D3D11_SRV_DIMENSION_BUFFEREX, {.BufferEx = {7, 2, D3D11_BUFFEREX_SRV_FLAG_RAW}}},
         kRawBuffer,
         7,
         1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        D3D11_BUFFER_DESC desc = DynamicBufferDesc11(4 * 48, D3D11_BIND_SHADER_RESOURCE);
        desc.StructureByteStride = c.structureStride;
        // The two flags exclude each other in Direct3D. In this table the view dimension BUFFEREX
        // marks the raw case, whose stride is 0, so only one of the two conditions holds for a
        // buffer.
        if (c.structureStride)
            desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
        if (c.desc.ViewDimension == D3D11_SRV_DIMENSION_BUFFEREX)
            desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
        const auto buffer = CreateBuffer(desc);
        // The view is made once, before the first discard, and used in all three rounds. Making it
        // again after each Map would hide a view that still points to the old memory.
        const auto view = CreateSRV(buffer.Get(), &c.desc);
        // Each round writes other numbers, so stale memory can be told apart: in the second round
        // the typed view should start at 2005, and 1005 would mean that it still reads what the
        // first round wrote.
        for (const UINT first : {1000u, 2000u, 3000u}) {
            D3D11_MAPPED_SUBRESOURCE mapped;
            ASSERT_OK(Context()->Map(buffer.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped));
            // All 48 words are written, since the contents of a buffer are undefined after a
            // discard.
            std::iota(static_cast<UINT*>(mapped.pData), static_cast<UINT*>(mapped.pData) + 48, first);
            Context()->Unmap(buffer.Get(), 0);
            Words expected;
            // NumElements is read through Buffer for the raw case too; it works because Buffer and
            // BufferEx both begin with the first element and the count. With first at 2000 the
            // structured view should give 2006, 2009 and 2012.
            for (UINT i = 0; i < c.desc.Buffer.NumElements; ++i)
                expected.push_back(first + c.firstWord + i * c.wordsApart);
            EXPECT_EQ(Probe(c.probe, view.Get()), expected) << first;
        }
    }
}

} // namespace
