// What shaders sample with samplers made in descriptor heaps and with the static samplers of root signatures,
// serialized in either version, against Direct3D's meaning of every field: compute shaders for each field, and each
// graphics stage with the samplers visible to it. Also which descriptions share a GPU sampler.

#include "d3d12/d3d12_fixture.h"

#include "core/resource.h"
#include "d3d12/descriptor_heap.h"
#include "d3d12/root_signature.h"
#include "reference/os/control.h"
#include "support/sampler_cases.h"
#include "support/shaders.h"

namespace {

using sampling::Case;
using sampling::Color;

using Words = std::array<uint64_t, 3>;

// Chooses how CreateStaticRootSignature describes its root signature: with 1.0 structures through
// the fixture, or with 1.1 structures that it serializes itself.
enum class Version { V1_0, V1_1 };

// The cases' border colours are among the three that a static sampler names.
constexpr D3D12_STATIC_BORDER_COLOR StaticBorderOf(const Color& color) {
    // A colour that is neither opaque white nor opaque black comes out as transparent black,
    // without complaint. A case with a fourth colour would need a branch here, or its static form
    // would be tested with the wrong border.
    if (color == sampling::kOpaqueWhite)
        return D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE;
    return color == sampling::kOpaqueBlack ? D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK
                                           : D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK;
}

// Starts from the same D3D12_SAMPLER_DESC that the heap tests use, so both forms agree field by
// field apart from the border, which a static sampler names from a list instead of giving four
// floats. The values are positional: the border sits between the comparison function and the level
// clamps. Register 0, space 0 and visibility to all stages are defaults; Draw and the register and
// stage tests overwrite the ones they need to.
D3D12_STATIC_SAMPLER_DESC StaticSamplerOf(const sampling::Sampler& sampler, D3D12_STATIC_BORDER_COLOR border) {
    const D3D12_SAMPLER_DESC desc = sampling::DescOf<D3D12_SAMPLER_DESC>(sampler);
    return {desc.Filter,
            desc.AddressU,
            desc.AddressV,
            desc.AddressW,
            desc.MipLODBias,
            desc.MaxAnisotropy,
            desc.ComparisonFunc,
            border,
            desc.MinLOD,
            desc.MaxLOD,
            0,
            0,
            D3D12_SHADER_VISIBILITY_ALL};
}

// Derives the border from the sampler's own colour. That cannot name the integer forms, so the
// border test passes the border itself.
D3D12_STATIC_SAMPLER_DESC StaticSamplerOf(const sampling::Sampler& sampler) {
    return StaticSamplerOf(sampler, StaticBorderOf(sampler.border));
}

// Holds the textures that the tests sample and the ways to sample them: a compute dispatch per
// case, with heap or static samplers, or a draw per case. The sampling helpers record into List()
// and end in ReadBack, with results in the order of the cases.
class SamplerTest : public D3D12Test {
protected:
    // The root parameters of the shader: its request as constants, u0, and a table of t0 and t1.
    static constexpr UINT kRequestParameter = 0, kOutputParameter = 1, kTextureParameter = 2, kSamplerParameter = 3;

    // Made on first use, so that a test may choose its profile first.
    const Descriptors& Views() {
        // The heap handle marks that the textures and views exist. Once this has been called,
        // m_views may be read directly, as the sampling helpers do after setting the descriptor
        // heaps.
        if (m_views.heap)
            return m_views;
        using namespace sampling;
        m_volume = CreateResource(Texture3DDesc(DXGI_FORMAT_R32G32B32A32_FLOAT, kVolumeSize, kVolumeSize, kVolumeSize));
        Upload(m_volume.Get(), VolumeTexels());
        m_chain = CreateResource(
            Texture2DDesc(DXGI_FORMAT_R32_FLOAT, kChainSize, kChainSize, D3D12_RESOURCE_FLAG_NONE, kChainLevels));
        for (UINT level = 0; level < kChainLevels; ++level)
            Upload(m_chain.Get(), ChainTexels(level), level);
        // Slot 0 is the volume and slot 1 the chain, in the order of t0 and t1. A table that
        // starts at Gpu(1) therefore begins with the chain, as in Draw. The null descriptions
        // below make views of the whole resources, including the chain's levels.
        m_views = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 2);
        Device()->CreateShaderResourceView(m_volume.Get(), nullptr, m_views.Cpu(0));
        Device()->CreateShaderResourceView(m_chain.Get(), nullptr, m_views.Cpu(1));
        return m_views;
    }

    // Each case with a sampler of its own in a shader-visible heap.
    std::vector<Color> SampleFromHeap(std::span<const Case> cases) {
        // Samplers live in a heap type of their own and may not share a table with SRVs, hence two
        // tables.
        const D3D12_DESCRIPTOR_RANGE textures[] = {DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0, 2)},
                                     samplers[] = {DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0)};
        // The order of these parameters must match kRequestParameter to kSamplerParameter, by
        // which the calls below find them.
        const auto root =
            CreateRootSignature({RootConstants(0, sampling::kRequestWords), RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0),
                                 RootTable(textures), RootTable(samplers)});
        const auto pipeline = CreateComputePipeline(root.Get(), sampling::kSampleCS);
        const Descriptors heap = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, UINT(cases.size()));
        for (UINT i = 0; i < cases.size(); ++i) {
            const D3D12_SAMPLER_DESC desc = sampling::DescOf<D3D12_SAMPLER_DESC>(cases[i].sampler);
            Device()->CreateSampler(&desc, heap.Cpu(i));
        }

        const auto out = CreateUAVBuffer(cases.size() * sizeof(Color));
        // Views() has to run before the m_views.Gpu() below, as it is what fills m_views. The
        // heaps are set before the tables, which point into them.
        ID3D12DescriptorHeap* const heaps[] = {Views().heap.Get(), heap.heap.Get()};
        List()->SetDescriptorHeaps(2, heaps);
        List()->SetComputeRootSignature(root.Get());
        List()->SetPipelineState(pipeline.Get());
        List()->SetComputeRootUnorderedAccessView(kOutputParameter, out->GetGPUVirtualAddress());
        List()->SetComputeRootDescriptorTable(kTextureParameter, m_views.Gpu());
        for (UINT i = 0; i < cases.size(); ++i) {
            // The table starts at slot i, so s0 of the shader is the sampler of case i; the other
            // bindings hold over from one dispatch to the next.
            List()->SetComputeRootDescriptorTable(kSamplerParameter, heap.Gpu(i));
            Dispatch(cases[i].request, i);
        }
        return ReadBack<Color>(out.Get());
    }

    // Each case with its sampler as the static sampler of a root signature of its own.
    std::vector<Color> SampleStatically(std::span<const Case> cases, Version version) {
        std::vector<D3D12_STATIC_SAMPLER_DESC> samplers;
        for (const Case& sample : cases)
            samplers.push_back(StaticSamplerOf(sample.sampler));
        return SampleStatically(cases, samplers, version);
    }

    // The cases' requests, each with its static sampler.
    std::vector<Color> SampleStatically(std::span<const Case> cases,
                                        std::span<const D3D12_STATIC_SAMPLER_DESC> samplers, Version version) {
        // These keep the root signatures and pipelines alive until ReadBack, as a command list
        // holds no references to them. Samplers and cases go by the same index, so samplers must
        // have at least as many entries as cases.
        std::vector<AppRef<ID3D12RootSignature>> roots;
        std::vector<AppRef<ID3D12PipelineState>> pipelines;
        for (const D3D12_STATIC_SAMPLER_DESC& sampler : samplers) {
            roots.push_back(CreateStaticRootSignature(sampler, version));
            pipelines.push_back(CreateComputePipeline(roots.back().Get(), sampling::kSampleCS));
        }

        const auto out = CreateUAVBuffer(cases.size() * sizeof(Color));
        ID3D12DescriptorHeap* const heaps[] = {Views().heap.Get()};
        List()->SetDescriptorHeaps(1, heaps);
        for (UINT i = 0; i < cases.size(); ++i) {
            // Setting another root signature drops the root arguments, so the output and the
            // textures are bound again for each case.
            List()->SetComputeRootSignature(roots[i].Get());
            List()->SetPipelineState(pipelines[i].Get());
            List()->SetComputeRootUnorderedAccessView(kOutputParameter, out->GetGPUVirtualAddress());
            List()->SetComputeRootDescriptorTable(kTextureParameter, m_views.Gpu());
            Dispatch(cases[i].request, i);
        }
        return ReadBack<Color>(out.Get());
    }

    // Each case drawn into a square of its own, with its sampler in a heap or as a static sampler that only pixel
    // shaders see.
    enum class Binding { Heap, Static };
    std::vector<float> Draw(std::span<const sampling::DrawnCase> cases, Binding binding) {
        using namespace sampling;
        // The squares are stacked in one column: the target is kSquareSize wide and kSquareSize
        // times the number of cases high.
        const auto target =
            CreateResource(Texture2DDesc(DXGI_FORMAT_R32_FLOAT, kSquareSize, UINT(cases.size()) * kSquareSize,
                                         D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET));
        const Descriptors targetView = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1);
        Device()->CreateRenderTargetView(target.Get(), nullptr, targetView.Cpu());
        // Made for static samplers too, though left unfilled, so that both bindings set the same
        // two heaps.
        const Descriptors samplers = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, UINT(cases.size()));

        // The pixel shader's registers are t1 and s3, not zero: the static sampler below is moved
        // to register 3 to match.
        const D3D12_DESCRIPTOR_RANGE chain[] = {DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1)},
                                     sampler[] = {DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 3)};
        std::vector<AppRef<ID3D12RootSignature>> roots;
        std::vector<AppRef<ID3D12PipelineState>> pipelines;
        for (UINT i = 0; i < cases.size(); ++i) {
            if (binding == Binding::Heap) {
                const D3D12_SAMPLER_DESC desc = DescOf<D3D12_SAMPLER_DESC>(cases[i].sampler);
                Device()->CreateSampler(&desc, samplers.Cpu(i));
                // One root signature serves the heap cases, since what differs is where the
                // sampler table starts. A static sampler is part of its root signature, so there
                // each case adds one.
                if (i == 0)
                    roots.push_back(CreateRootSignature({RootTable(chain), RootTable(sampler)}));
            } else {
                D3D12_STATIC_SAMPLER_DESC desc = StaticSamplerOf(cases[i].sampler);
                desc.ShaderRegister = 3;
                desc.ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
                roots.push_back(CreateRootSignature({RootTable(chain)}, {desc}));
            }
            // Adds a pipeline just when a root signature was added: with three heap cases that is
            // one pipeline, made at i = 0, and with three static cases it is three.
            if (pipelines.size() < roots.size())
                pipelines.push_back(CreateGraphicsPipeline(
                    GraphicsPipelineDesc(roots.back().Get(), shaders::kFullScreenVS, kChainPS, DXGI_FORMAT_R32_FLOAT)));
        }

        ID3D12DescriptorHeap* const heaps[] = {Views().heap.Get(), samplers.heap.Get()};
        // Covers the whole column; the viewport of each draw keeps it to its own square.
        const D3D12_RECT scissor{0, 0, LONG(kSquareSize), LONG(cases.size() * kSquareSize)};
        List()->SetDescriptorHeaps(2, heaps);
        List()->OMSetRenderTargets(1, &targetView.cpuStart, FALSE, nullptr);
        List()->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        List()->RSSetScissorRects(1, &scissor);
        for (UINT i = 0; i < cases.size(); ++i) {
            // With samplers in a heap there is one root signature and this is 0 for any i; with
            // static samplers there is one per case and this is i.
            const size_t which = std::min<size_t>(i, roots.size() - 1);
            const D3D12_VIEWPORT square{0, float(i * kSquareSize), float(kSquareSize), float(kSquareSize), 0, 1};
            List()->SetGraphicsRootSignature(roots[which].Get());
            List()->SetPipelineState(pipelines[which].Get());
            List()->SetGraphicsRootDescriptorTable(0, Views().Gpu(1));
            // The static root signatures have no second parameter to set.
            if (binding == Binding::Heap)
                List()->SetGraphicsRootDescriptorTable(1, samplers.Gpu(i));
            List()->RSSetViewports(1, &square);
            List()->DrawInstanced(3, 1, 0, 0);
        }
        return ReadBack<float>(target.Get());
    }

    // The GPU sampler that the static sampler of a root signature of its own names.
    ZRLSamplerDescriptor DescribeStatic(const D3D12_STATIC_SAMPLER_DESC& sampler, Version version) {
        // This reference must outlast the read below, as table is a plain pointer that keeps
        // nothing alive.
        const auto root = CreateStaticRootSignature(sampler, version);
        VLMResource* table = D3D12RootSignature::FromInterface(root.Get())->StaticSamplerBuffer();
        // An entry of the buffer is three words, of which the first names the GPU sampler; value()
        // throws if the reference has no description for it.
        return reference::DescribeSampler(static_cast<const Words*>(table->GetCurrentEntry().contents)->at(0)).value();
    }

private:
    // The request is a copy, so setting its slot leaves the case untouched. The slot tells the
    // dispatches apart, which lets them share one output buffer. The root signature and pipeline
    // must be set before this, as the constants go to the bound root signature.
    void Dispatch(sampling::Request request, UINT slot) {
        request.slot = slot;
        List()->SetComputeRoot32BitConstants(kRequestParameter, sampling::kRequestWords, &request, 0);
        List()->Dispatch(1, 1, 1);
    }

    AppRef<ID3D12RootSignature> CreateStaticRootSignature(const D3D12_STATIC_SAMPLER_DESC& sampler, Version version) {
        // The parameters are those of SampleFromHeap without the sampler table, in the same order,
        // so the same parameter indices work. The 1.1 branch must keep that order too.
        if (version == Version::V1_0) {
            const D3D12_DESCRIPTOR_RANGE textures[] = {DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0, 2)};
            return CreateRootSignature({RootConstants(0, sampling::kRequestWords),
                                        RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0), RootTable(textures)},
                                       {sampler});
        }
        // Two SRVs from t0, as in the 1.0 branch. DATA_STATIC, which 1.0 cannot express, promises
        // that the textures do not change once the table is set; Views() fills them before that.
        const D3D12_DESCRIPTOR_RANGE1 textures[] = {{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 2, 0, 0,
                                                     D3D12_DESCRIPTOR_RANGE_FLAG_DATA_STATIC,
                                                     D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND}};
        const D3D12_ROOT_PARAMETER1 parameters[] = {
            {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS, .Constants = {0, 0, sampling::kRequestWords}},
            {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_UAV, .Descriptor = {0, 0, D3D12_ROOT_DESCRIPTOR_FLAG_NONE}},
            {.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE, .DescriptorTable = {1, textures}},
        };
        const D3D12_VERSIONED_ROOT_SIGNATURE_DESC desc{
            .Version = D3D_ROOT_SIGNATURE_VERSION_1_1,
            .Desc_1_1 = {UINT(std::size(parameters)), parameters, 1, &sampler, D3D12_ROOT_SIGNATURE_FLAG_NONE}};
        AppRef<ID3DBlob> blob;
        EXPECT_OK(D3D12SerializeVersionedRootSignature(&desc, blob.Put(), nullptr));
        return Create<ID3D12RootSignature>(&ID3D12Device::CreateRootSignature, 0, blob->GetBufferPointer(),
                                           blob->GetBufferSize());
    }

    // Descriptors do not keep resources alive, so the textures are held here for as long as the
    // views.
    AppRef<ID3D12Resource> m_volume, m_chain;
    Descriptors m_views;
};
INSTANTIATE_D3D12_TEST_SUITE(SamplerTest);

TEST_P(SamplerTest, SamplersInAHeapSampleAsDirect3DMeans) {
    const std::vector<Case> cases = sampling::AllCases();
    sampling::ExpectSamples(cases, SampleFromHeap(cases));
}

TEST_P(SamplerTest, StaticSamplersSampleAsDirect3DMeansInBothVersions) {
    std::vector<Case> cases;
    for (auto&& part : {sampling::AddressCases(), sampling::FilterCases(), sampling::ComparisonCases(),
                        sampling::LevelOfDetailCases()})
        cases.insert(cases.end(), part.begin(), part.end());
    for (const Version version : {Version::V1_0, Version::V1_1}) {
        SCOPED_TRACE(version == Version::V1_0 ? "version 1.0" : "version 1.1");
        sampling::ExpectSamples(cases, SampleStatically(cases, version));
    }
}

// Static samplers name their border colour from a list of five; the GPU shows the integer forms as the float ones.
TEST_P(SamplerTest, StaticSamplersShowTheBorderColourThatTheyName) {
    using namespace sampling;
    // Filled in step: entry i of samplers belongs to entry i of cases, which is what
    // SampleStatically goes by.
    std::vector<Case> cases;
    std::vector<D3D12_STATIC_SAMPLER_DESC> samplers;
    for (const auto& [border, shown] : {std::pair{D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK, kTransparentBlack},
                                        {D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK, kOpaqueBlack},
                                        {D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE, kOpaqueWhite},
                                        {D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK_UINT, kOpaqueBlack},
                                        {D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE_UINT, kOpaqueWhite}}) {
        // The border is left unset here, as StaticSamplerOf is given it separately below. With u
        // at -0.375, outside 0 to 1, border addressing makes the sample show the border colour.
        const Sampler sampler{.address = {kBorder, kBorder, kBorder}};
        cases.push_back(
            {"static border " + std::to_string(border), sampler, {.u = -0.375f, .method = Method::Volume}, shown});
        samplers.push_back(StaticSamplerOf(sampler, border));
    }
    for (const Version version : {Version::V1_0, Version::V1_1})
        ExpectSamples(cases, SampleStatically(cases, samplers, version));
}

// Each register takes its own sampler, whatever the order of the static samplers, and a table's ranges take theirs
// in the order of the table.
TEST_P(SamplerTest, EachRegisterHasItsOwnSampler) {
    using namespace sampling;
    const D3D12_DESCRIPTOR_RANGE volume[] = {DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0)};
    // Ranges follow one another in the table: heap slots 0 to 2 are s0 to s2, and slot 3 is s5.
    // Taking the register for the slot would look for s5 in slot 5, past the end of this heap.
    const D3D12_DESCRIPTOR_RANGE ranges[] = {DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0, 3),
                                             DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 5)};
    const Descriptors heap = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 4);
    std::vector<D3D12_STATIC_SAMPLER_DESC> statics;
    // The order 3, 1, 0, 2 matters for the static list alone, as the heap is written by index. The
    // first static sampler is number 3, so taking list positions for registers would mix the
    // samplers up.
    for (const UINT i : {3, 1, 0, 2}) {
        const D3D12_SAMPLER_DESC desc = DescOf<D3D12_SAMPLER_DESC>(kSeveralSamplers[i]);
        Device()->CreateSampler(&desc, heap.Cpu(i));
        statics.push_back(StaticSamplerOf(kSeveralSamplers[i]));
        statics.back().ShaderRegister = kSeveralRegisters[i];
    }
    const auto fromHeap =
        CreateRootSignature({RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0), RootTable(volume), RootTable(ranges)});
    const auto fromStatics =
        CreateRootSignature({RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0), RootTable(volume)}, statics);

    // Both root signatures put the output at 0 and the volume at 1, so one path binds them and the
    // same expected colours apply.
    for (ID3D12RootSignature* const root : {fromHeap.Get(), fromStatics.Get()}) {
        SCOPED_TRACE(root == fromHeap.Get() ? "in a heap" : "static");
        const auto pipeline = CreateComputePipeline(root, kSeveralSamplersCS);
        const auto out = CreateUAVBuffer(sizeof kSeveralSampled);
        ID3D12DescriptorHeap* const heaps[] = {Views().heap.Get(), heap.heap.Get()};
        List()->SetDescriptorHeaps(2, heaps);
        List()->SetComputeRootSignature(root);
        List()->SetPipelineState(pipeline.Get());
        List()->SetComputeRootUnorderedAccessView(0, out->GetGPUVirtualAddress());
        List()->SetComputeRootDescriptorTable(1, Views().Gpu(0));
        if (root == fromHeap.Get())
            List()->SetComputeRootDescriptorTable(2, heap.Gpu());
        List()->Dispatch(1, 1, 1);
        EXPECT_THAT(ReadBack<Color>(out.Get()), testing::ElementsAreArray(kSeveralSampled));
    }
}

// The vertex, geometry, hull, domain and pixel shaders each see the sampler in s0 that is visible to their own stage.
TEST_P(SamplerTest, EachStageHasItsOwnSamplers) {
    using namespace sampling;
    const D3D12_DESCRIPTOR_RANGE volume[] = {DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0)},
                                 sampler[] = {DescriptorRange(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0)};
    const auto visibleTo = [](D3D12_ROOT_PARAMETER parameter, D3D12_SHADER_VISIBILITY visibility) {
        parameter.ShaderVisibility = visibility;
        return parameter;
    };
    // The hull shader samples nothing. Its sampler is the vertex shader's, which a domain shader that took the hull
    // stage's would show. The static samplers are listed in the other order, so that a stage that took another's
    // place in the list shows too.
    constexpr std::pair<D3D12_SHADER_VISIBILITY, Sampler> kStages[] = {
        {D3D12_SHADER_VISIBILITY_VERTEX, kVertexSampler}, {D3D12_SHADER_VISIBILITY_GEOMETRY, kGeometrySampler},
        {D3D12_SHADER_VISIBILITY_HULL, kVertexSampler},   {D3D12_SHADER_VISIBILITY_DOMAIN, kDomainSampler},
        {D3D12_SHADER_VISIBILITY_PIXEL, kPixelSampler},
    };
    const Descriptors heap = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, UINT(std::size(kStages)));
    // Parameter 0 is the volume, so the table of kStages[i] is parameter i + 1.
    std::vector<D3D12_ROOT_PARAMETER> tables = {RootTable(volume)};
    std::vector<D3D12_STATIC_SAMPLER_DESC> statics;
    for (UINT i = 0; i < std::size(kStages); ++i) {
        const auto& [visibility, stageSampler] = kStages[i];
        const D3D12_SAMPLER_DESC desc = DescOf<D3D12_SAMPLER_DESC>(stageSampler);
        Device()->CreateSampler(&desc, heap.Cpu(i));
        // The five tables name the same s0, which is allowed because their visibilities do not
        // overlap.
        tables.push_back(visibleTo(RootTable(sampler), visibility));
        // Inserting at the front reverses the list: it ends as pixel, domain, hull, geometry,
        // vertex.
        statics.insert(statics.begin(), StaticSamplerOf(stageSampler));
        statics.front().ShaderVisibility = visibility;
    }
    const auto fromHeap = CreateRootSignature(tables);
    const auto fromStatics = CreateRootSignature({RootTable(volume)}, statics);

    // An empty bytecode leaves a stage out. Tessellation needs the patch type and a patch topology
    // together; its three control points are the three vertices of the draw.
    const struct {
        const char* name;
        D3D12_SHADER_BYTECODE geometry, hull, domain;
        D3D12_PRIMITIVE_TOPOLOGY_TYPE type;
        D3D_PRIMITIVE_TOPOLOGY topology;
        Color expected;
    } kPipelines[] = {
        {"vertex and pixel",
         {},
         {},
         {},
         D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE,
         D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         kSampledByStage},
        {"with a geometry shader",
         kSamplingGS,
         {},
         {},
         D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE,
         D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
         kSampledByStageWithGeometry},
        {"with tessellation",
         {},
         shaders::kTriangleHS,
         kSamplingDS,
         D3D12_PRIMITIVE_TOPOLOGY_TYPE_PATCH,
         D3D_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST,
         kSampledByStageWithTessellation},
    };
    for (ID3D12RootSignature* const root : {fromHeap.Get(), fromStatics.Get()}) {
        for (const auto& stages : kPipelines) {
            SCOPED_TRACE(root == fromHeap.Get() ? "in a heap" : "static");
            SCOPED_TRACE(stages.name);
            D3D12_GRAPHICS_PIPELINE_STATE_DESC desc =
                GraphicsPipelineDesc(root, kSamplingVS, kSamplingPS, DXGI_FORMAT_R32G32B32A32_FLOAT);
            desc.GS = stages.geometry;
            desc.HS = stages.hull;
            desc.DS = stages.domain;
            desc.PrimitiveTopologyType = stages.type;
            const auto pipeline = CreateGraphicsPipeline(desc);
            const auto target = CreateResource(
                Texture2DDesc(DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 1, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET));
            const Descriptors targetView = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1);
            Device()->CreateRenderTargetView(target.Get(), nullptr, targetView.Cpu());
            const D3D12_VIEWPORT viewport{0, 0, 1, 1, 0, 1};
            const D3D12_RECT scissor{0, 0, 1, 1};
            ID3D12DescriptorHeap* const heaps[] = {Views().heap.Get(), heap.heap.Get()};
            List()->SetDescriptorHeaps(2, heaps);
            List()->SetGraphicsRootSignature(root);
            List()->SetPipelineState(pipeline.Get());
            List()->SetGraphicsRootDescriptorTable(0, Views().Gpu(0));
            if (root == fromHeap.Get()) {
                // The tables are set for the five stages whatever the pipeline uses. The pixel
                // stage, for example, is i = 4: parameter 5 and heap slot 4.
                for (UINT i = 0; i < std::size(kStages); ++i)
                    List()->SetGraphicsRootDescriptorTable(i + 1, heap.Gpu(i));
            }
            List()->OMSetRenderTargets(1, &targetView.cpuStart, FALSE, nullptr);
            List()->IASetPrimitiveTopology(stages.topology);
            List()->RSSetViewports(1, &viewport);
            List()->RSSetScissorRects(1, &scissor);
            List()->DrawInstanced(3, 1, 0, 0);
            EXPECT_EQ(ReadBack<Color>(target.Get()), std::vector{stages.expected});
        }
    }
}

// A pixel shader's gradients choose the level that the bias moves and the clamps hold.
TEST_P(SamplerTest, APixelShaderSamplesAtTheLevelOfItsFootprint) {
    const std::vector<sampling::DrawnCase> cases = sampling::DrawnCases();
    for (const Binding binding : {Binding::Heap, Binding::Static}) {
        SCOPED_TRACE(binding == Binding::Heap ? "in a heap" : "static");
        sampling::ExpectDrawn(cases, Draw(cases, binding));
    }
}

// Where the GPU has no bias of its own, the shader adds the one that the descriptor carries.
TEST_P(SamplerTest, TheBiasAndClampsHoldOnAnOlderGPU) {
    reference::SetProfile({.gpuFamily = 1007});
    const D3D12_STATIC_SAMPLER_DESC biased = StaticSamplerOf({.mipLODBias = 1});
    // Shows that this profile does leave the bias out: the description asks for 1 and the GPU
    // sampler has 0. Without that, the samples below would not prove that the shader adds it, so
    // the test stops here.
    ASSERT_EQ(DescribeStatic(biased, Version::V1_0).lodBias, 0);
    const std::vector<Case> cases = sampling::LevelOfDetailCases();
    sampling::ExpectSamples(cases, SampleFromHeap(cases));
    sampling::ExpectSamples(cases, SampleStatically(cases, Version::V1_1));
}

// The level of anisotropy cannot be seen in these pixels, as the reference GPU filters isotropically: what it was asked
// for is.
TEST_P(SamplerTest, AnisotropicFiltersTakeTheirLevel) {
    using namespace sampling;
    const Descriptors heap = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, UINT(std::size(kAnisotropyRows)));
    for (UINT i = 0; i < std::size(kAnisotropyRows); ++i) {
        const AnisotropyRow& row = kAnisotropyRows[i];
        const Sampler sampler{.filter = row.filter, .maxAnisotropy = row.maxAnisotropy};
        SCOPED_TRACE(HexOf(sampler.filter) + " at " + std::to_string(sampler.maxAnisotropy));
        const D3D12_SAMPLER_DESC desc = DescOf<D3D12_SAMPLER_DESC>(sampler);
        Device()->CreateSampler(&desc, heap.Cpu(i));
        // A heap descriptor is read as three words like a static entry, the first naming the GPU
        // sampler, so both are looked up alike.
        const auto fromHeap = reference::DescribeSampler(DescriptorAt<Words>(heap.Cpu(i))->at(0)).value();
        EXPECT_EQ(fromHeap.maxAnisotropy, row.expected);
        for (const Version version : {Version::V1_0, Version::V1_1})
            EXPECT_EQ(DescribeStatic(StaticSamplerOf(sampler), version).maxAnisotropy, row.expected);
    }
}

// Equal descriptions share a GPU sampler; one that differs from another in any single field has its own.
TEST_P(SamplerTest, EachFieldOfADescriptionHasASamplerOfItsOwn) {
    const D3D12_SAMPLER_DESC base = sampling::DescOf<D3D12_SAMPLER_DESC>(sampling::kBaseSampler);
    const auto changes = sampling::FieldChanges<D3D12_SAMPLER_DESC>();
    // Slot 0 and the last slot hold the base, and the changed descriptions lie between. With ten
    // changes there are twelve slots, with the base in 0 and 11.
    const Descriptors heap = CreateDescriptorHeap(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, UINT(changes.size() + 2));
    const auto samplerAt = [&](UINT i) { return DescriptorAt<Words>(heap.Cpu(i))->at(0); };
    const uint64_t before = reference::CountGpuObjects().samplers;
    Device()->CreateSampler(&base, heap.Cpu(0));
    for (UINT i = 0; i < changes.size(); ++i) {
        // Each change starts from the base again, so a slot differs from slot 0 in what its one
        // change did.
        D3D12_SAMPLER_DESC changed = base;
        changes[i].change(changed);
        Device()->CreateSampler(&changed, heap.Cpu(i + 1));
        EXPECT_NE(samplerAt(i + 1), samplerAt(0)) << changes[i].field;
    }
    Device()->CreateSampler(&base, heap.Cpu(UINT(changes.size() + 1)));
    EXPECT_EQ(samplerAt(UINT(changes.size() + 1)), samplerAt(0));
    // One sampler for the base and one per change: ten changes add eleven. The second base adds
    // none, and two changes that shared a sampler would make the count too low, which the
    // comparison with slot 0 alone would miss.
    EXPECT_EQ(reference::CountGpuObjects().samplers, before + changes.size() + 1);
}

} // namespace
