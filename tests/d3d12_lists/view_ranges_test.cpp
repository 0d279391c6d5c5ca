#include "d3d12_lists/list_fixture.h"
#include "reference/os/control.h"
#include "support/view_probes.h"

#include <bit>
#include <variant>

// Each view dimension with its mip, slice, plane and element fields, written into a descriptor heap and seen by a
// shader, a clear or a copy. Every subresource of the textures holds a number of its own, so that a view that reaches
// one subresource too many, too few or another shows in what is read or written.

namespace {

constexpr UINT kAll = UINT32_MAX;
constexpr UINT kSize = 8, kMips = 4; // 8, 4, 2, 1 texels on each side
constexpr UINT kLineSlices = 3, kPlaneSlices = 12;
constexpr DXGI_FORMAT kFormat = DXGI_FORMAT_R32_UINT;
constexpr auto kWritable = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;

UINT Extent(UINT mip) {
    return std::max(kSize >> mip, 1u);
}

// What subresource (mip, slice) holds, in Direct3D's numbering of subresources; 3D textures hold 100 × (mip + 1) + z.
constexpr UINT Mark(UINT mip, UINT slice) {
    return 1 + mip + slice * kMips;
}
UINT VolumeMark(UINT mip, UINT z) {
    return 100 * (mip + 1) + z;
}

enum class Shape { Line, Plane, Volume };

// A range of subresources in Direct3D's terms. A volume's slices are the depth slices of one level; a shader that reads
// a volume reads every depth slice of each level.
struct Range {
    UINT firstMip, mips, firstSlice = 0, slices = 1;
};

UINT Slices(Shape shape) {
    return shape == Shape::Line ? kLineSlices : shape == Shape::Plane ? kPlaneSlices : 1;
}

// What each subresource holds at first, as ReadBack gives it.
Words Initially(Shape shape, UINT mip, UINT slice) {
    if (shape == Shape::Volume) {
        Words words;
        for (UINT z = 0; z < Extent(mip); ++z)
            words.insert(words.end(), Extent(mip) * Extent(mip), VolumeMark(mip, z));
        return words;
    }
    return Words(Extent(mip) * (shape == Shape::Line ? 1 : Extent(mip)), Mark(mip, slice));
}

// The values that a probe sees through a view of the range: levels outermost, then slices, depth slices or faces.
Words Seen(Shape shape, const Range& range) {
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

template <class Fields>
D3D12_SHADER_RESOURCE_VIEW_DESC SRV(D3D12_SRV_DIMENSION dimension, Fields fields,
                                    UINT mapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING) {
    D3D12_SHADER_RESOURCE_VIEW_DESC desc{kFormat, dimension, mapping};
    std::memcpy(&desc.Buffer, &fields, sizeof fields);
    return desc;
}

// Views go into the descriptor heap's pool of GPU views, or, for programs that run without such pools, into each
// texture's and buffer's cache of them.
struct ViewVariant {
    D3D12Variant lists;
    bool pools;
};

void PrintTo(const ViewVariant& variant, std::ostream* out) {
    PrintTo(variant.lists, out);
    *out << (variant.pools ? "" : "WithoutPools");
}

std::vector<ViewVariant> AllViewVariants() {
    std::vector<ViewVariant> variants;
    for (const bool pools : {true, false})
        for (const D3D12Variant& lists : kAllD3D12Variants)
            variants.push_back({lists, pools});
    return variants;
}

class ViewRanges : public testing::WithParamInterface<ViewVariant>, public D3D12Fixture {
protected:
    ViewRanges() : D3D12Fixture(GetParam().lists) {
        if (!GetParam().pools)
            reference::SetExecutablePath("/games/ff7rebirth_.exe");
        D3D12_RESOURCE_DESC line = Texture2DDesc(kFormat, kSize, 1, kWritable, kMips, kLineSlices);
        line.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE1D;
        m_line = CreateResource(line);
        m_plane = CreateResource(Texture2DDesc(kFormat, kSize, kSize, kWritable, kMips, kPlaneSlices));
        m_volume = CreateResource(Texture3DDesc(kFormat, kSize, kSize, kSize, kWritable, kMips));
        for (const Shape shape : {Shape::Line, Shape::Plane, Shape::Volume})
            Restore(shape);
        m_views = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1);
    }

    ID3D12Resource* Of(Shape shape) const {
        switch (shape) {
        case Shape::Line: return m_line.Get();
        case Shape::Plane: return m_plane.Get();
        case Shape::Volume: return m_volume.Get();
        }
        return nullptr;
    }

    void Restore(Shape shape) {
        for (UINT slice = 0; slice < Slices(shape); ++slice)
            for (UINT mip = 0; mip < kMips; ++mip)
                Upload(Of(shape), Initially(shape, mip, slice), mip + slice * kMips);
    }

    // What a probe writes through the view at t0: the count, then the values.
    Words Probe(const hlsl::Shader& probe, ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC& desc) {
        static constexpr D3D12_DESCRIPTOR_RANGE kTexture = DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0);
        const auto signature = CreateRootSignature(
            {RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0), RootTable({&kTexture, 1})}, {StaticSampler(0)});
        const auto out = CreateUAVBuffer(4 * 256);
        Device()->CreateShaderResourceView(resource, &desc, m_views.Cpu());
        Dispatch(signature.Get(), probe, out.Get());
        const Words written = ReadBack(out.Get());
        return Words(written.begin() + 1, written.begin() + 1 + std::min<UINT>(written[0], 255));
    }

    // Runs the shader with u0 at the buffer and the heap's first descriptor as the root signature's table.
    void Dispatch(ID3D12RootSignature* signature, D3D12_SHADER_BYTECODE shader, ID3D12Resource* out) {
        ID3D12DescriptorHeap* const heaps[] = {m_views.heap.Get()};
        List()->SetDescriptorHeaps(1, heaps);
        List()->SetComputeRootSignature(signature);
        List()->SetPipelineState(CreateComputePipeline(signature, shader).Get());
        List()->SetComputeRootUnorderedAccessView(0, out->GetGPUVirtualAddress());
        List()->SetComputeRootDescriptorTable(1, m_views.Gpu());
        List()->Dispatch(1, 1, 1);
        Submit();
    }

    AppRef<ID3D12Resource> m_line, m_plane, m_volume;
    Descriptors m_views;
};
INSTANTIATE_TEST_SUITE_P(, ViewRanges, testing::ValuesIn(AllViewVariants()), testing::PrintToStringParamName());

// Cubes list their faces within each cube, and each cube within each level, as the probes read them. A range that
// begins past the resource's last level or slice is moved back onto it, so that the view stays inside the texture.
TEST_P(ViewRanges, AShaderReadsTheLevelsAndSlicesThatEachDimensionNames) {
    using namespace view_probes;
    struct Case {
        const char* name;
        Shape shape;
        D3D12_SHADER_RESOURCE_VIEW_DESC desc;
        const hlsl::Shader& probe;
        Range range;
    };
    const Case kCases[] = {
        {"1D", Shape::Line, SRV(D3D12_SRV_DIMENSION_TEXTURE1D, D3D12_TEX1D_SRV{1, 2}), kTexture1D, {1, 2}},
        {"1D array",
         Shape::Line,
         SRV(D3D12_SRV_DIMENSION_TEXTURE1DARRAY, D3D12_TEX1D_ARRAY_SRV{2, kAll, 1, 2}),
         kTexture1DArray,
         {2, 2, 1, 2}},
        {"2D", Shape::Plane, SRV(D3D12_SRV_DIMENSION_TEXTURE2D, D3D12_TEX2D_SRV{3, 1}), kTexture2D, {3, 1}},
        {"2D from level 1",
         Shape::Plane,
         SRV(D3D12_SRV_DIMENSION_TEXTURE2D, D3D12_TEX2D_SRV{1, kAll}),
         kTexture2D,
         {1, 3}},
        {"2D array",
         Shape::Plane,
         SRV(D3D12_SRV_DIMENSION_TEXTURE2DARRAY, D3D12_TEX2D_ARRAY_SRV{1, 2, 4, 3}),
         kTexture2DArray,
         {1, 2, 4, 3}},
        {"2D array's last slice",
         Shape::Plane,
         SRV(D3D12_SRV_DIMENSION_TEXTURE2DARRAY, D3D12_TEX2D_ARRAY_SRV{0, kAll, 11, kAll}),
         kTexture2DArray,
         {0, 4, 11, 1}},
        {"cube",
         Shape::Plane,
         SRV(D3D12_SRV_DIMENSION_TEXTURECUBE, D3D12_TEXCUBE_SRV{1, kAll}),
         kTextureCube,
         {1, 3, 0, 6}},
        {"second cube",
         Shape::Plane,
         SRV(D3D12_SRV_DIMENSION_TEXTURECUBEARRAY, D3D12_TEXCUBE_ARRAY_SRV{2, 1, 6, 1}),
         kTextureCubeArray,
         {2, 1, 6, 6}},
        {"cubes from a face",
         Shape::Plane,
         SRV(D3D12_SRV_DIMENSION_TEXTURECUBEARRAY, D3D12_TEXCUBE_ARRAY_SRV{0, 2, 3, kAll}),
         kTextureCubeArray,
         {0, 2, 3, 6}},
        {"every cube",
         Shape::Plane,
         SRV(D3D12_SRV_DIMENSION_TEXTURECUBEARRAY, D3D12_TEXCUBE_ARRAY_SRV{3, 1, 0, 2}),
         kTextureCubeArray,
         {3, 1, 0, 12}},
        {"3D", Shape::Volume, SRV(D3D12_SRV_DIMENSION_TEXTURE3D, D3D12_TEX3D_SRV{1, 2}), kTexture3D, {1, 2}},
        {"3D's last level",
         Shape::Volume,
         SRV(D3D12_SRV_DIMENSION_TEXTURE3D, D3D12_TEX3D_SRV{3, kAll}),
         kTexture3D,
         {3, 1}},
        {"past the last level",
         Shape::Plane,
         SRV(D3D12_SRV_DIMENSION_TEXTURE2D, D3D12_TEX2D_SRV{4, 1}),
         kTexture2D,
         {3, 1}},
        {"past the last slice",
         Shape::Plane,
         SRV(D3D12_SRV_DIMENSION_TEXTURE2DARRAY, D3D12_TEX2D_ARRAY_SRV{0, 1, 12, 1}),
         kTexture2DArray,
         {0, 1, 11, 1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Probe(c.probe, Of(c.shape), c.desc), Seen(c.shape, c.range));
    }
}

// A component mapping takes each component from one of the texel's, or from a constant. A format's missing components
// read as Direct3D defines them.
TEST_P(ViewRanges, AShaderReadsWhatTheComponentMappingNames) {
    using namespace view_probes;
    struct Case {
        D3D12_SHADER_COMPONENT_MAPPING red;
        UINT seen;
    };
    constexpr Case kCases[] = {
        {D3D12_SHADER_COMPONENT_MAPPING_FROM_MEMORY_COMPONENT_0, Mark(2, 0)},
        {D3D12_SHADER_COMPONENT_MAPPING_FROM_MEMORY_COMPONENT_1, 0},
        {D3D12_SHADER_COMPONENT_MAPPING_FORCE_VALUE_0, 0},
        {D3D12_SHADER_COMPONENT_MAPPING_FORCE_VALUE_1, 1},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.red);
        const UINT mapping = D3D12_ENCODE_SHADER_4_COMPONENT_MAPPING(c.red, 1, 2, 3);
        EXPECT_EQ(Probe(kTexture2D, m_plane.Get(), SRV(D3D12_SRV_DIMENSION_TEXTURE2D, D3D12_TEX2D_SRV{2, 1}, mapping)),
                  Words{c.seen});
    }

    // Every component, from a texel whose four differ.
    constexpr DXGI_FORMAT kFour = DXGI_FORMAT_R32G32B32A32_UINT;
    constexpr UINT kZero = D3D12_SHADER_COMPONENT_MAPPING_FORCE_VALUE_0,
                   kOne = D3D12_SHADER_COMPONENT_MAPPING_FORCE_VALUE_1;
    const auto texel = CreateResource(Texture2DDesc(kFour, 1, 1));
    Upload(texel.Get(), Words{11, 22, 33, 44});
    struct Mapping {
        UINT red, green, blue, alpha;
        Words seen;
    };
    const Mapping kMappings[] = {
        {0, 1, 2, 3, {11, 22, 33, 44}},      {3, 2, 1, 0, {44, 33, 22, 11}},      {1, 2, 3, 0, {22, 33, 44, 11}},
        {kOne, kZero, 2, 2, {1, 0, 33, 33}}, {0, 0, kOne, kZero, {11, 11, 1, 0}},
    };
    for (const Mapping& m : kMappings) {
        SCOPED_TRACE(testing::Message() << m.red << m.green << m.blue << m.alpha);
        auto desc = SRV(D3D12_SRV_DIMENSION_TEXTURE2DARRAY, D3D12_TEX2D_ARRAY_SRV{0, 1, 0, 1},
                        D3D12_ENCODE_SHADER_4_COMPONENT_MAPPING(m.red, m.green, m.blue, m.alpha));
        desc.Format = kFour;
        EXPECT_EQ(Probe(kTexelBits, texel.Get(), desc), m.seen);
    }
}

// Sampling goes no further up the chain than the view's minimum level of detail, counted from the texture's first.
TEST_P(ViewRanges, SamplingKeepsToTheMinimumLevelOfDetailClamp) {
    using namespace view_probes;
    struct Case {
        UINT mostDetailed;
        float clamp;
        Words seen; // at each level of the view
    };
    const Case kCases[] = {
        {0, 0.0f, {Mark(0, 0), Mark(1, 0), Mark(2, 0), Mark(3, 0)}},
        {0, 2.0f, {Mark(2, 0), Mark(2, 0), Mark(2, 0), Mark(3, 0)}},
        {1, 2.0f, {Mark(2, 0), Mark(2, 0), Mark(3, 0)}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.mostDetailed << " clamped at " << c.clamp);
        EXPECT_EQ(Probe(kSampledTexture2D, m_plane.Get(),
                        SRV(D3D12_SRV_DIMENSION_TEXTURE2D, D3D12_TEX2D_SRV{c.mostDetailed, kAll, 0, c.clamp})),
                  c.seen);
    }
}

// The slices of a multisampled array, each cleared to 1 + its index, as a shader loads their samples.
TEST_P(ViewRanges, AShaderReadsTheSlicesOfAMultisampledArray) {
    constexpr UINT kSlices = 4, kSamples = 4;
    const auto texture =
        CreateResource(Texture2DDesc(kFormat, 2, 2, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, 1, kSlices, kSamples));
    const Descriptors targets = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, kSlices);
    for (UINT slice = 0; slice < kSlices; ++slice) {
        const D3D12_RENDER_TARGET_VIEW_DESC desc{
            .Format = kFormat, .ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY, .Texture2DMSArray = {slice, 1}};
        Device()->CreateRenderTargetView(texture.Get(), &desc, targets.Cpu(slice));
        const FLOAT color[] = {float(1 + slice), 0, 0, 0};
        List()->ClearRenderTargetView(targets.Cpu(slice), color, 0, nullptr);
    }
    Transition(List(), texture.Get(), D3D12_RESOURCE_STATE_RENDER_TARGET,
               D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);

    struct Case {
        D3D12_TEX2DMS_ARRAY_SRV fields;
        Words seen;
    };
    const Case kCases[] = {
        {{1, 2}, {2, 2, 2, 2, 3, 3, 3, 3}},
        {{3, kAll}, {4, 4, 4, 4}},
        {{0, 1}, {1, 1, 1, 1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.fields.FirstArraySlice);
        EXPECT_EQ(
            Probe(view_probes::kTexture2DMSArray, texture.Get(), SRV(D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY, c.fields)),
            c.seen);
    }
}

// Elements are counted from the view's first, in its own element size: four bytes of a raw view, the structure of a
// structured one and the format's texel of a typed one.
TEST_P(ViewRanges, AShaderReadsTheElementsOfEachKindOfBufferView) {
    using namespace view_probes;
    const auto buffer = CreateResource(BufferDesc(4 * 48));
    Upload(buffer.Get(), Sequence<uint32_t>(48, 1000));

    struct Case {
        const char* name;
        D3D12_SHADER_RESOURCE_VIEW_DESC desc;
        const hlsl::Shader& probe;
        Words seen;
    };
    constexpr auto kRaw = D3D12_BUFFER_SRV_FLAG_RAW;
    const Case kCases[] = {
        {"typed", SRV(D3D12_SRV_DIMENSION_BUFFER, D3D12_BUFFER_SRV{3, 4}), kTypedBuffer, {1003, 1004, 1005, 1006}},
        {"typed to the end",
         SRV(D3D12_SRV_DIMENSION_BUFFER, D3D12_BUFFER_SRV{45, 3}),
         kTypedBuffer,
         {1045, 1046, 1047}},
        {"structured",
         SRV(D3D12_SRV_DIMENSION_BUFFER, D3D12_BUFFER_SRV{2, 3, 12}),
         kStructuredBuffer,
         {1006, 1009, 1012}},
        {"raw", SRV(D3D12_SRV_DIMENSION_BUFFER, D3D12_BUFFER_SRV{5, 3, 0, kRaw}), kRawBuffer, {1005, 1006, 1007}},
    };
    for (Case c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.desc.Buffer.StructureByteStride)
            c.desc.Format = DXGI_FORMAT_UNKNOWN;
        if (c.desc.Buffer.Flags & kRaw)
            c.desc.Format = DXGI_FORMAT_R32_TYPELESS;
        EXPECT_EQ(Probe(c.probe, buffer.Get(), c.desc), c.seen);
    }
}

// A shader may read a structured or raw view as a typed one. It then sees the view's elements as texels of 32-bit
// unsigned channels, as many as a structure holds words (a raw view's word is one), each texel from the view's first
// element on; the channels past the structure's read as 0 and alpha as 1.
TEST_P(ViewRanges, AShaderReadsAStructuredOrRawViewAsTexelsOfItsElements) {
    using namespace view_probes;
    if (!GetParam().pools)
        GTEST_SKIP() << "a view kept by its buffer has texels only for the programs known to read it so";
    // Words with both halves set, so that a texel of narrower channels reads otherwise.
    constexpr UINT kFirstWord = 0x12340000;
    const auto buffer = CreateResource(BufferDesc(4 * 48));
    Upload(buffer.Get(), Sequence<uint32_t>(48, kFirstWord));
    constexpr auto w = [](UINT index) { return kFirstWord + index; };

    struct Case {
        const char* name;
        D3D12_BUFFER_SRV elements;
        Words seen; // four channels a texel
    };
    constexpr auto kRaw = D3D12_BUFFER_SRV_FLAG_RAW;
    const Case kCases[] = {
        {"one word", {2, 3, 4}, {w(2), 0, 0, 1, w(3), 0, 0, 1, w(4), 0, 0, 1}},
        {"two words", {2, 3, 8}, {w(4), w(5), 0, 1, w(6), w(7), 0, 1, w(8), w(9), 0, 1}},
        {"four words", {2, 3, 16}, {w(8), w(9), w(10), w(11), w(12), w(13), w(14), w(15), w(16), w(17), w(18), w(19)}},
        {"raw", {5, 3, 0, kRaw}, {w(5), 0, 0, 1, w(6), 0, 0, 1, w(7), 0, 0, 1}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        auto desc = SRV(D3D12_SRV_DIMENSION_BUFFER, c.elements);
        desc.Format = c.elements.Flags & kRaw ? DXGI_FORMAT_R32_TYPELESS : DXGI_FORMAT_UNKNOWN;
        EXPECT_EQ(Probe(kTypedBufferTexels, buffer.Get(), desc), c.seen);
    }
}

// A clear writes every texel of its view and nothing else.
TEST_P(ViewRanges, ClearsReachTheLevelAndSlicesThatEachDimensionNames) {
    using RTV = D3D12_RENDER_TARGET_VIEW_DESC;
    using UAV = D3D12_UNORDERED_ACCESS_VIEW_DESC;
    struct Case {
        const char* name;
        Shape shape;
        std::variant<RTV, UAV> desc;
        Range range; // one level
    };
    const Case kCases[] = {
        {"1D target", Shape::Line, RTV{kFormat, D3D12_RTV_DIMENSION_TEXTURE1D, {.Texture1D = {2}}}, {2, 1}},
        {"1D array target",
         Shape::Line,
         RTV{kFormat, D3D12_RTV_DIMENSION_TEXTURE1DARRAY, {.Texture1DArray = {1, 1, kAll}}},
         {1, 1, 1, 2}},
        {"2D target", Shape::Plane, RTV{kFormat, D3D12_RTV_DIMENSION_TEXTURE2D, {.Texture2D = {1}}}, {1, 1}},
        {"2D array target",
         Shape::Plane,
         RTV{kFormat, D3D12_RTV_DIMENSION_TEXTURE2DARRAY, {.Texture2DArray = {2, 3, 4}}},
         {2, 1, 3, 4}},
        {"depth slices of a 3D target",
         Shape::Volume,
         RTV{kFormat, D3D12_RTV_DIMENSION_TEXTURE3D, {.Texture3D = {1, 1, 2}}},
         {1, 1, 1, 2}},
        {"3D target to the last depth slice",
         Shape::Volume,
         RTV{kFormat, D3D12_RTV_DIMENSION_TEXTURE3D, {.Texture3D = {0, 5, kAll}}},
         {0, 1, 5, 3}},
        {"the single texel of a 3D target's last level",
         Shape::Volume,
         RTV{kFormat, D3D12_RTV_DIMENSION_TEXTURE3D, {.Texture3D = {3, 0, kAll}}},
         {3, 1, 0, 1}},
        {"every depth slice of a lower level",
         Shape::Volume,
         RTV{kFormat, D3D12_RTV_DIMENSION_TEXTURE3D, {.Texture3D = {2, 0, kAll}}},
         {2, 1, 0, 2}},
        {"1D unordered", Shape::Line, UAV{kFormat, D3D12_UAV_DIMENSION_TEXTURE1D, {.Texture1D = {3}}}, {3, 1}},
        {"1D array unordered",
         Shape::Line,
         UAV{kFormat, D3D12_UAV_DIMENSION_TEXTURE1DARRAY, {.Texture1DArray = {0, 2, 1}}},
         {0, 1, 2, 1}},
        {"2D unordered", Shape::Plane, UAV{kFormat, D3D12_UAV_DIMENSION_TEXTURE2D, {.Texture2D = {2}}}, {2, 1}},
        {"2D array unordered",
         Shape::Plane,
         UAV{kFormat, D3D12_UAV_DIMENSION_TEXTURE2DARRAY, {.Texture2DArray = {1, 5, 7}}},
         {1, 1, 5, 7}},
        {"3D unordered",
         Shape::Volume,
         UAV{kFormat, D3D12_UAV_DIMENSION_TEXTURE3D, {.Texture3D = {1, 0, kAll}}},
         {1, 1, 0, 4}},
    };
    constexpr UINT kCleared = 0xABC;
    const Descriptors targets = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        ID3D12Resource* const resource = Of(c.shape);
        if (const RTV* desc = std::get_if<RTV>(&c.desc)) {
            const FLOAT color[] = {float(kCleared), 0, 0, 0};
            Device()->CreateRenderTargetView(resource, desc, targets.Cpu());
            List()->ClearRenderTargetView(targets.Cpu(), color, 0, nullptr);
        } else {
            const UINT values[] = {kCleared, 0, 0, 0};
            Device()->CreateUnorderedAccessView(resource, nullptr, &std::get<UAV>(c.desc), m_views.Cpu());
            List()->ClearUnorderedAccessViewUint(m_views.Gpu(), m_views.Cpu(), resource, values, 0, nullptr);
        }

        for (UINT slice = 0; slice < Slices(c.shape); ++slice) {
            for (UINT mip = 0; mip < kMips; ++mip) {
                Words expected = Initially(c.shape, mip, slice);
                const UINT layer = Extent(mip) * (c.shape == Shape::Line ? 1 : Extent(mip));
                const bool inRange = mip == c.range.firstMip;
                if (inRange && c.shape == Shape::Volume)
                    std::fill_n(expected.begin() + c.range.firstSlice * layer, c.range.slices * layer, kCleared);
                else if (inRange && slice >= c.range.firstSlice && slice < c.range.firstSlice + c.range.slices)
                    std::ranges::fill(expected, kCleared);
                EXPECT_EQ(ReadBack(resource, mip + slice * kMips), expected) << "level " << mip << " slice " << slice;
            }
        }
        Restore(c.shape);
    }
}

// A shader sees the level and the slices of its unordered-access view, from the view's first, and the depth of its
// level of a 3D texture.
TEST_P(ViewRanges, AShaderWritesTheSlicesOfItsUnorderedAccessView) {
    static constexpr D3D12_DESCRIPTOR_RANGE kTexture = DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1);
    const auto signature = CreateRootSignature({RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0), RootTable({&kTexture, 1})});
    const D3D12_UNORDERED_ACCESS_VIEW_DESC desc{
        .Format = kFormat, .ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2DARRAY, .Texture2DArray = {2, 9, 2}};
    Device()->CreateUnorderedAccessView(m_plane.Get(), nullptr, &desc, m_views.Cpu());
    const auto count = CreateUAVBuffer(4);
    Dispatch(signature.Get(), view_probes::kMarkSlices, count.Get());

    EXPECT_EQ(ReadBack(count.Get()), Words{2});
    for (UINT slice = 0; slice < kPlaneSlices; ++slice) {
        for (UINT mip = 0; mip < kMips; ++mip) {
            Words expected = Initially(Shape::Plane, mip, slice);
            if (mip == 2 && (slice == 9 || slice == 10))
                std::ranges::fill(expected, 1 + slice - 9);
            EXPECT_EQ(ReadBack(m_plane.Get(), mip + slice * kMips), expected) << "level " << mip << " slice " << slice;
        }
    }

    const D3D12_UNORDERED_ACCESS_VIEW_DESC level{
        .Format = kFormat, .ViewDimension = D3D12_UAV_DIMENSION_TEXTURE3D, .Texture3D = {1, 0, kAll}};
    Device()->CreateUnorderedAccessView(m_volume.Get(), nullptr, &level, m_views.Cpu());
    Dispatch(signature.Get(), view_probes::kMarkDepthSlices, count.Get());
    EXPECT_EQ(ReadBack(count.Get()), Words{4});
    for (UINT mip = 0; mip < kMips; ++mip) {
        Words expected = Initially(Shape::Volume, mip, 0);
        const UINT layer = Extent(mip) * Extent(mip);
        for (UINT z = 0; mip == 1 && z < 4; ++z)
            std::fill_n(expected.begin() + z * layer, layer, 1 + z);
        EXPECT_EQ(ReadBack(m_volume.Get(), mip), expected) << "level " << mip;
    }
}

// A depth clear reaches the level and the slices of its view, and leaves the others.
TEST_P(ViewRanges, DepthClearsReachTheLevelAndSlicesThatEachDimensionNames) {
    using DSV = D3D12_DEPTH_STENCIL_VIEW_DESC;
    constexpr UINT kSlices = 5;
    const auto depth = CreateResource(
        Texture2DDesc(DXGI_FORMAT_R32_TYPELESS, kSize, kSize, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL, kMips, kSlices));
    const Descriptors view = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 1);
    struct Case {
        const char* name;
        DSV desc;
        Range range;
    };
    constexpr auto kD32 = DXGI_FORMAT_D32_FLOAT;
    const Case kCases[] = {
        {"2D", {kD32, D3D12_DSV_DIMENSION_TEXTURE2D, {}, {.Texture2D = {2}}}, {2, 1}},
        {"2D array", {kD32, D3D12_DSV_DIMENSION_TEXTURE2DARRAY, {}, {.Texture2DArray = {1, 2, 2}}}, {1, 1, 2, 2}},
        {"2D array to the end",
         {kD32, D3D12_DSV_DIMENSION_TEXTURE2DARRAY, {}, {.Texture2DArray = {3, 1, kAll}}},
         {3, 1, 1, 4}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (UINT subresource = 0; subresource < kMips * kSlices; ++subresource)
            Upload(depth.Get(), std::vector<float>(Extent(subresource % kMips) * Extent(subresource % kMips), 0.25f),
                   subresource);
        Device()->CreateDepthStencilView(depth.Get(), &c.desc, view.Cpu());
        List()->ClearDepthStencilView(view.Cpu(), D3D12_CLEAR_FLAG_DEPTH, 0.75f, 0, 0, nullptr);
        for (UINT slice = 0; slice < kSlices; ++slice) {
            for (UINT mip = 0; mip < kMips; ++mip) {
                const bool inRange = mip == c.range.firstMip && slice >= c.range.firstSlice &&
                                     slice < c.range.firstSlice + c.range.slices;
                EXPECT_EQ(ReadBack<float>(depth.Get(), mip + slice * kMips),
                          std::vector<float>(Extent(mip) * Extent(mip), inRange ? 0.75f : 0.25f))
                    << "level " << mip << " slice " << slice;
            }
        }
    }
}

// A shader writes the elements of its unordered-access view of a buffer from the view's first, and no others.
TEST_P(ViewRanges, AShaderWritesTheElementsOfEachKindOfBufferView) {
    using namespace view_probes;
    static constexpr D3D12_DESCRIPTOR_RANGE kView = DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1);
    const auto signature = CreateRootSignature({RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0), RootTable({&kView, 1})});
    using UAV = D3D12_UNORDERED_ACCESS_VIEW_DESC;
    struct Case {
        const char* name;
        UAV desc;
        const hlsl::Shader& probe;
        UINT firstWord;
        Words written;
    };
    constexpr auto kBuffer = D3D12_UAV_DIMENSION_BUFFER;
    const Case kCases[] = {
        {"typed", {kFormat, kBuffer, {.Buffer = {5, 4}}}, kMarkTypedBuffer, 5, {1, 2, 3, 4}},
        {"structured",
         {DXGI_FORMAT_UNKNOWN, kBuffer, {.Buffer = {2, 3, 12}}},
         kMarkStructuredBuffer,
         6,
         {1, 1, 1, 2, 2, 2, 3, 3, 3}},
        {"raw",
         {DXGI_FORMAT_R32_TYPELESS, kBuffer, {.Buffer = {3, 4, 0, 0, D3D12_BUFFER_UAV_FLAG_RAW}}},
         kMarkRawBuffer,
         3,
         {1, 2, 3, 4}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Words words = Sequence<uint32_t>(48, 1000);
        const auto buffer = CreateUAVBuffer(4 * 48), count = CreateUAVBuffer(4);
        Upload(buffer.Get(), words);
        Device()->CreateUnorderedAccessView(buffer.Get(), nullptr, &c.desc, m_views.Cpu());
        Dispatch(signature.Get(), c.probe, count.Get());

        std::ranges::copy(c.written, words.begin() + c.firstWord);
        EXPECT_EQ(ReadBack(buffer.Get()), words);
        EXPECT_EQ(ReadBack(count.Get()), Words{c.desc.Buffer.NumElements});
    }
}

// A view of a depth-stencil texture reads the plane that its format and plane slice name, at its level and slice: depth
// in red, stencil in green. Only level 1 of slice 2 holds depth 1 and stencil 0x5A; the rest holds 0 and 0x11.
TEST_P(ViewRanges, AShaderReadsTheDepthOrTheStencilPlaneThatAViewNames) {
    constexpr UINT kLevels = 2, kSlices = 3, kStencil = 0x5A;
    constexpr UINT kOne = std::bit_cast<UINT>(1.0f);
    struct Case {
        DXGI_FORMAT resource, depthStencil, view;
        UINT plane;
        UINT component, seen; // of texel (0, 0)
    };
    const Case kCases[] = {
        {DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_D32_FLOAT_S8X24_UINT, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS, 0, 0,
         kOne},
        {DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_D32_FLOAT_S8X24_UINT, DXGI_FORMAT_X32_TYPELESS_G8X24_UINT, 1, 1,
         kStencil},
        {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_R24_UNORM_X8_TYPELESS, 0, 0, kOne},
        {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_X24_TYPELESS_G8_UINT, 1, 1, kStencil},
    };
    const Descriptors targets = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 2);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.view);
        const auto texture =
            CreateResource(Texture2DDesc(c.resource, 4, 4, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL, kLevels, kSlices));
        const D3D12_DEPTH_STENCIL_VIEW_DESC all{.Format = c.depthStencil,
                                                .ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DARRAY,
                                                .Texture2DArray = {1, 0, kAll}};
        D3D12_DEPTH_STENCIL_VIEW_DESC one = all;
        one.Texture2DArray = {1, 2, 1};
        Device()->CreateDepthStencilView(texture.Get(), &all, targets.Cpu(0));
        Device()->CreateDepthStencilView(texture.Get(), &one, targets.Cpu(1));
        const auto both = D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL;
        List()->ClearDepthStencilView(targets.Cpu(0), both, 0, 0x11, 0, nullptr);
        List()->ClearDepthStencilView(targets.Cpu(1), both, 1, kStencil, 0, nullptr);
        Transition(List(), texture.Get(), D3D12_RESOURCE_STATE_DEPTH_WRITE,
                   D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);

        D3D12_SHADER_RESOURCE_VIEW_DESC desc =
            SRV(D3D12_SRV_DIMENSION_TEXTURE2DARRAY, D3D12_TEX2D_ARRAY_SRV{1, 1, 2, 1, c.plane});
        desc.Format = c.view;
        const Words texel = Probe(view_probes::kTexelBits, texture.Get(), desc);
        ASSERT_EQ(texel.size(), 4u);
        EXPECT_EQ(texel[c.component], c.seen);
    }
}

const auto kAppendThreeCS =
    hlsl::ComputeShader("viewRanges.appendThreeCS", {1, 1, 1}, [](hlsl::AppendStructuredBuffer<hlsl::uint, 1> out) {
        for (hlsl::uint i = 0; i < 3; ++i)
            out.Append(100 + i);
    });

// An append view counts in the word of its counter resource at the counter's offset, and appends from the count that
// the word held, within the view's elements.
TEST_P(ViewRanges, AppendsCountAtTheCounterOffset) {
    static constexpr D3D12_DESCRIPTOR_RANGE kView = DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1);
    const auto signature = CreateRootSignature({RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0), RootTable({&kView, 1})});
    constexpr UINT kOffset = D3D12_UAV_COUNTER_PLACEMENT_ALIGNMENT;
    const auto buffer = CreateUAVBuffer(4 * 16), counter = CreateUAVBuffer(kOffset + 8), unused = CreateUAVBuffer(4);
    Upload(buffer.Get(), Words(16, 0));
    Words counterWords(DescOf(counter.Get()).Width / 4, 7);
    counterWords[kOffset / 4] = 5;
    Upload(counter.Get(), counterWords);

    const D3D12_UNORDERED_ACCESS_VIEW_DESC desc{.ViewDimension = D3D12_UAV_DIMENSION_BUFFER,
                                                .Buffer = {4, 10, 4, kOffset, D3D12_BUFFER_UAV_FLAG_NONE}};
    Device()->CreateUnorderedAccessView(buffer.Get(), counter.Get(), &desc, m_views.Cpu());
    Dispatch(signature.Get(), kAppendThreeCS, unused.Get());

    Words expected(16, 0);
    for (UINT i = 0; i < 3; ++i)
        expected[4 + 5 + i] = 100 + i;
    EXPECT_EQ(ReadBack(buffer.Get()), expected);
    counterWords[kOffset / 4] = 8;
    EXPECT_EQ(ReadBack(counter.Get()), counterWords);
}

} // namespace
