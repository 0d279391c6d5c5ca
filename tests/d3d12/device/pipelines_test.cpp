/*
 * Exercises the two ways of describing a pipeline, structures and streams of subobjects, and the
 * libraries that store pipelines by name. Streams are assembled byte by byte, so that the tests
 * can also cut them short or pad them. Pipelines made from either form go into a library and are
 * loaded by either form, which shows what counts as the same pipeline. Libraries are then
 * serialized to blobs and read back: in another process, truncated, altered, with a false name
 * length, and while another thread is still storing.
 */
#include "d3d12/d3d12_fixture.h"

#include "support/address_space.h"
#include "support/captured_log.h"
#include "support/process.h"
#include "support/shaders.h"

#include <fstream>
#include <thread>

namespace {

using Bytes = std::vector<char>;

#define SUBOBJECT(name) D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_##name

// Builds a pipeline state stream in memory. Payloads are copied as bytes, so the arrays and
// shaders they point to must outlive the use of the stream. A copy has its own bytes and can be
// changed without touching the one it came from.
class Stream {
public:
    template <class Payload>
    Stream& Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE type, const Payload& payload) {
        // Direct3D wants each subobject aligned to a pointer, with the payload at its own
        // alignment after the type. With 8-byte pointers a UINT payload gives 4 + 4 = 8 bytes, and
        // a pointer payload 4 + 4 of padding + 8 = 16.
        struct alignas(void*) {
            D3D12_PIPELINE_STATE_SUBOBJECT_TYPE type;
            Payload payload;
        } const subobject{type, payload};
        const auto* bytes = reinterpret_cast<const char*>(&subobject);
        m_bytes.insert(m_bytes.end(), bytes, bytes + sizeof subobject);
        return *this;
    }
    // The fixed parameter type lets a caller pass {} for an empty shader, from which Add could not
    // deduce its Payload.
    Stream& Shader(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE type, D3D12_SHADER_BYTECODE shader) { return Add(type, shader); }

    // Adds zeros, or takes bytes away.
    Stream& Resize(ptrdiff_t change) {
        // A negative change wraps when converted to the unsigned size, and the sum comes out
        // right: 40 bytes and -1 give 39. Taking away more than there is would ask for a huge
        // size.
        m_bytes.resize(m_bytes.size() + change);
        // Asks for an allocation that ends where the stream ends, so that a read past the stated
        // size does not land in spare capacity.
        m_bytes.shrink_to_fit();
        return *this;
    }

    // The result points into this object, so it holds only until the stream is changed or
    // destroyed. On a temporary that is the end of the full expression, which is long enough for a
    // call that takes it as an argument.
    const D3D12_PIPELINE_STATE_STREAM_DESC* Desc() { return &(m_desc = {m_bytes.size(), m_bytes.data()}); }

private:
    Bytes m_bytes;
    // Filled anew by each Desc(), since a copied stream would otherwise still carry the address of
    // the other one's bytes.
    D3D12_PIPELINE_STATE_STREAM_DESC m_desc;
};

class PipelineTest : public D3D12Test {
protected:
    // Created on first use and then shared, so that the descriptions and streams of one test name
    // the same root signature. The caller gets a borrowed pointer; m_root keeps the reference.
    ID3D12RootSignature* Root() {
        if (!m_root)
            m_root = CreateRootSignature();
        return m_root.Get();
    }
    D3D12_GRAPHICS_PIPELINE_STATE_DESC Graphics() {
        return GraphicsPipelineDesc(Root(), shaders::kFullScreenVS, shaders::kRedPS);
    }
    // Add returns a reference to the temporary, and returning by value copies the stream out
    // before the temporary dies.
    Stream Begin() { return Stream().Add(SUBOBJECT(ROOT_SIGNATURE), Root()); }

    AppRef<ID3D12PipelineLibrary1> CreateLibrary(const Bytes& blob = {}) {
        return Create<ID3D12PipelineLibrary1>(&ID3D12Device1::CreatePipelineLibrary, blob.data(), blob.size());
    }

    // The size is asked for first and the blob filled second, so no store may come between the two
    // calls. The check is not a fatal one because GoogleTest allows those only in functions that
    // return void.
    static Bytes Serialize(ID3D12PipelineLibrary* library) {
        Bytes blob(library->GetSerializedSize());
        EXPECT_OK(library->Serialize(blob.data(), blob.size()));
        return blob;
    }

private:
    AppRef<ID3D12RootSignature> m_root;
};
INSTANTIATE_D3D12_TEST_SUITE(PipelineTest);

TEST_P(PipelineTest, StreamsAreWalkedWithinTheirSize) {
    // Takes the stream by value because Desc() writes to it and some callers pass a const one. It
    // also checks that a pipeline is handed out exactly when the call succeeds.
    const auto create = [this](Stream stream) {
        AppRef<ID3D12PipelineState> pipeline;
        const HRESULT result = Device()->CreatePipelineState(stream.Desc(), IID_PPV_ARGS(pipeline.Put()));
        EXPECT_EQ(bool(pipeline), SUCCEEDED(result));
        return result;
    };
    const Stream compute = Begin().Shader(SUBOBJECT(CS), shaders::kEmptyCS);
    const Stream mesh = Begin().Shader(SUBOBJECT(MS), shaders::kFullScreenMS).Shader(SUBOBJECT(PS), shaders::kRedPS);
    const auto vertex = [&] { return Begin().Shader(SUBOBJECT(VS), shaders::kFullScreenVS); };
    // One element more than is accepted: a layout of the first 32 passes below, and one of all 33
    // is refused.
    const std::vector<D3D12_INPUT_ELEMENT_DESC> elements(33, {"A", 0, DXGI_FORMAT_R32_FLOAT});
    const std::vector<D3D12_SO_DECLARATION_ENTRY> entries(32, {0, "A", 0, 0, 1});
    const UINT strides[5] = {};

    EXPECT_OK(create(compute));
    EXPECT_OK(create(mesh));
    // The 13 zero bytes are too few for another root signature subobject, whose type is 0 and
    // which takes 16 bytes with 8-byte pointers. Such a tail does not spoil the stream.
    EXPECT_OK(create(Stream(compute).Resize(13)));
    EXPECT_OK(create(vertex().Add(SUBOBJECT(NODE_MASK), 0u)));
    EXPECT_OK(create(vertex()
                         .Add(SUBOBJECT(CACHED_PSO), D3D12_CACHED_PIPELINE_STATE{})
                         .Add(SUBOBJECT(VIEW_INSTANCING), D3D12_VIEW_INSTANCING_DESC{1})));
    EXPECT_OK(create(vertex().Add(SUBOBJECT(INPUT_LAYOUT), D3D12_INPUT_LAYOUT_DESC{elements.data(), 32})));

    const CapturedLog log;
    // With 8-byte pointers, cutting 1 byte off the compute stream damages the shader's length. The
    // blend subobject takes 336 bytes and its payload ends at 332, so cutting 5 removes the
    // padding and one byte of the payload. Nine render target formats exceed the array's eight.
    for (Stream refused :
         {Stream(), Begin(), Begin().Shader(SUBOBJECT(VS), {}), Stream(compute).Resize(-1),
          Stream(mesh).Shader(SUBOBJECT(VS), shaders::kFullScreenVS),
          vertex().Add(SUBOBJECT(BLEND), D3D12_BLEND_DESC{}).Resize(-5),
          vertex().Add(SUBOBJECT(DEPTH_STENCIL2), D3D12_DEPTH_STENCIL_DESC2{}),
          vertex().Add(SUBOBJECT(INPUT_LAYOUT), D3D12_INPUT_LAYOUT_DESC{elements.data(), 33}),
          vertex().Add(SUBOBJECT(INPUT_LAYOUT), D3D12_INPUT_LAYOUT_DESC{nullptr, 1}),
          vertex().Add(SUBOBJECT(STREAM_OUTPUT), D3D12_STREAM_OUTPUT_DESC{entries.data(), 32}),
          vertex().Add(SUBOBJECT(STREAM_OUTPUT), D3D12_STREAM_OUTPUT_DESC{entries.data(), 1, strides, 5}),
          vertex().Add(SUBOBJECT(RENDER_TARGET_FORMATS), D3D12_RT_FORMAT_ARRAY{{}, 9})})
        EXPECT_EQ(create(refused), E_INVALIDARG);
    // 26 is DEPTH_STENCIL2, which one of the refused streams contains. The log has to be captured
    // before the loop for its message to be found here.
    EXPECT_TRUE(log.Contains("Unsupported: Unsupported D3D12_PIPELINE_STATE_SUBOBJECT_TYPE 26"));
}

TEST_P(PipelineTest, OneThatCannotBeBuiltIsHandedOutAllTheSame) {
    const char garbage[] = "no container";
    // Bytes that are no shader still give a pipeline object. Its cached blob is a real object of
    // size 0, not a null pointer or an error.
    const auto pipeline = CreateComputePipeline(Root(), {garbage, sizeof garbage});
    AppRef<ID3DBlob> cached;
    ASSERT_OK(pipeline->GetCachedBlob(cached.Put()));
    EXPECT_EQ(cached->GetBufferSize(), 0u);
}

TEST_P(PipelineTest, AStructureAndAStreamMeetInTheLibrary) {
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = Graphics();
    const auto library = CreateLibrary();
    const auto stored = CreateGraphicsPipeline(desc);
    ASSERT_OK(library->StorePipeline(u"red", stored.Get()));
    // A name that is taken is refused, and the first pipeline stays under it, as the loads below
    // show.
    EXPECT_EQ(library->StorePipeline(u"red", CreateComputePipeline(Root(), shaders::kEmptyCS).Get()), E_INVALIDARG);

    // The blend state, the sample mask and the sample count are the stream's defaults.
    Stream stream = Begin()
                        .Shader(SUBOBJECT(PS), desc.PS)
                        .Shader(SUBOBJECT(VS), desc.VS)
                        .Add(SUBOBJECT(RASTERIZER), desc.RasterizerState)
                        .Add(SUBOBJECT(DEPTH_STENCIL), desc.DepthStencilState)
                        .Add(SUBOBJECT(PRIMITIVE_TOPOLOGY), desc.PrimitiveTopologyType)
                        .Add(SUBOBJECT(RENDER_TARGET_FORMATS), D3D12_RT_FORMAT_ARRAY{{desc.RTVFormats[0]}, 1});
    AppRef<ID3D12PipelineState> loaded;
    EXPECT_OK(library->LoadPipeline(u"red", stream.Desc(), IID_PPV_ARGS(loaded.Put())));
    // The load hands back the stored object itself, although the stream lists the pixel shader
    // before the vertex shader and the structure has no such order.
    EXPECT_EQ(loaded, stored);
    EXPECT_EQ(library->LoadPipeline(u"green", stream.Desc(), IID_PPV_ARGS(loaded.Put())), E_INVALIDARG);

    // While the target does not blend, its source factor is ignored and the load still succeeds.
    // Turning blending on then makes the description a different one.
    desc.BlendState.RenderTarget[0].SrcBlend = D3D12_BLEND_SRC_ALPHA;
    EXPECT_OK(library->LoadGraphicsPipeline(u"red", &desc, IID_PPV_ARGS(loaded.Put())));
    desc.BlendState.RenderTarget[0].BlendEnable = TRUE;
    EXPECT_EQ(library->LoadGraphicsPipeline(u"red", &desc, IID_PPV_ARGS(loaded.Put())), E_INVALIDARG);
}

// A pipeline is found again only by a description that blends as it does: each field of the blend state and the
// sample mask is part of its identity, except the factors, operations and logic operation of what is switched off.
TEST_P(PipelineTest, EveryBlendFieldIsPartOfAPipelinesIdentity) {
    constexpr D3D12_RENDER_TARGET_BLEND_DESC kOver{TRUE,
                                                   FALSE,
                                                   D3D12_BLEND_SRC_ALPHA,
                                                   D3D12_BLEND_INV_SRC_ALPHA,
                                                   D3D12_BLEND_OP_ADD,
                                                   D3D12_BLEND_ONE,
                                                   D3D12_BLEND_INV_SRC_ALPHA,
                                                   D3D12_BLEND_OP_ADD,
                                                   D3D12_LOGIC_OP_NOOP,
                                                   D3D12_COLOR_WRITE_ENABLE_ALL};
    D3D12_GRAPHICS_PIPELINE_STATE_DESC stored = Graphics();
    // With independent blending each target has its own state, so a change to the last slot, 7,
    // has to count as much as one to slot 0.
    stored.BlendState.IndependentBlendEnable = TRUE;
    stored.BlendState.RenderTarget[0] = stored.BlendState.RenderTarget[7] = kOver;
    const auto library = CreateLibrary();
    ASSERT_OK(library->StorePipeline(u"blend", CreateGraphicsPipeline(stored).Get()));

    using Target = D3D12_RENDER_TARGET_BLEND_DESC;
    using TargetChange = void (*)(Target&);
    // The values differ from those of kOver, or the load would succeed. LogicOp is missing because
    // kOver has logic operations off; it is tried separately at the end.
    const std::pair<const char*, TargetChange> kTargetChanges[] = {
        {"BlendEnable", [](Target& t) { t.BlendEnable = FALSE; }},
        {"LogicOpEnable", [](Target& t) { t.LogicOpEnable = TRUE; }},
        {"SrcBlend", [](Target& t) { t.SrcBlend = D3D12_BLEND_DEST_ALPHA; }},
        {"DestBlend", [](Target& t) { t.DestBlend = D3D12_BLEND_DEST_ALPHA; }},
        {"BlendOp", [](Target& t) { t.BlendOp = D3D12_BLEND_OP_MAX; }},
        {"SrcBlendAlpha", [](Target& t) { t.SrcBlendAlpha = D3D12_BLEND_DEST_ALPHA; }},
        {"DestBlendAlpha", [](Target& t) { t.DestBlendAlpha = D3D12_BLEND_DEST_ALPHA; }},
        {"BlendOpAlpha", [](Target& t) { t.BlendOpAlpha = D3D12_BLEND_OP_MAX; }},
        {"RenderTargetWriteMask", [](Target& t) { t.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_BLUE; }},
    };
    const auto loads = [&](const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc) {
        AppRef<ID3D12PipelineState> loaded;
        return library->LoadGraphicsPipeline(u"blend", &desc, IID_PPV_ARGS(loaded.Put()));
    };
    EXPECT_OK(loads(stored));
    // Nine changes to each of two targets make 18 loads, each starting from the stored
    // description.
    for (UINT target : {0u, 7u}) {
        for (const auto& [name, change] : kTargetChanges) {
            D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = stored;
            change(desc.BlendState.RenderTarget[target]);
            EXPECT_EQ(loads(desc), E_INVALIDARG) << name << " of target " << target;
        }
    }
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = stored;
    desc.BlendState.AlphaToCoverageEnable = TRUE;
    EXPECT_EQ(loads(desc), E_INVALIDARG) << "AlphaToCoverageEnable";
    desc = stored;
    desc.BlendState.IndependentBlendEnable = FALSE;
    EXPECT_EQ(loads(desc), E_INVALIDARG) << "IndependentBlendEnable";
    desc = stored;
    desc.SampleMask = 0x7;
    EXPECT_EQ(loads(desc), E_INVALIDARG) << "SampleMask";

    // Target 1 neither blends nor combines bits.
    desc = stored;
    desc.BlendState.RenderTarget[1].SrcBlend = D3D12_BLEND_SRC1_COLOR;
    desc.BlendState.RenderTarget[1].BlendOpAlpha = D3D12_BLEND_OP_MIN;
    desc.BlendState.RenderTarget[1].LogicOp = D3D12_LOGIC_OP_XOR;
    EXPECT_OK(loads(desc));

    // With logic operations on, the operation counts.
    desc = stored;
    desc.BlendState.RenderTarget[1].LogicOpEnable = TRUE;
    desc.BlendState.RenderTarget[1].LogicOp = D3D12_LOGIC_OP_XOR;
    // The pipeline under "blend" has logic operations off, so one with them on needs an entry of
    // its own before a change of the operation alone can be tried.
    ASSERT_OK(library->StorePipeline(u"logic", CreateGraphicsPipeline(desc).Get()));
    AppRef<ID3D12PipelineState> loaded;
    EXPECT_OK(library->LoadGraphicsPipeline(u"logic", &desc, IID_PPV_ARGS(loaded.Put())));
    desc.BlendState.RenderTarget[1].LogicOp = D3D12_LOGIC_OP_EQUIV;
    EXPECT_EQ(library->LoadGraphicsPipeline(u"logic", &desc, IID_PPV_ARGS(loaded.Put())), E_INVALIDARG);
}

// A stream that leaves the blend state out has Direct3D's default one, which is a description's too: whether a
// program names it or not, and in which form, it is one pipeline.
TEST_P(PipelineTest, AStreamWithoutABlendStateHasTheDefaultOne) {
    D3D12_BLEND_DESC defaults{};
    for (D3D12_RENDER_TARGET_BLEND_DESC& target : defaults.RenderTarget)
        target = {FALSE,
                  FALSE,
                  D3D12_BLEND_ONE,
                  D3D12_BLEND_ZERO,
                  D3D12_BLEND_OP_ADD,
                  D3D12_BLEND_ONE,
                  D3D12_BLEND_ZERO,
                  D3D12_BLEND_OP_ADD,
                  D3D12_LOGIC_OP_NOOP,
                  D3D12_COLOR_WRITE_ENABLE_ALL};
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = Graphics();
    desc.BlendState = defaults;
    // Makes a new stream at each call, so that adding a blend state to one leaves the others
    // without it.
    const auto stream = [&] {
        return Begin()
            .Shader(SUBOBJECT(VS), desc.VS)
            .Shader(SUBOBJECT(PS), desc.PS)
            .Add(SUBOBJECT(RASTERIZER), desc.RasterizerState)
            .Add(SUBOBJECT(DEPTH_STENCIL), desc.DepthStencilState)
            .Add(SUBOBJECT(PRIMITIVE_TOPOLOGY), desc.PrimitiveTopologyType)
            .Add(SUBOBJECT(RENDER_TARGET_FORMATS), D3D12_RT_FORMAT_ARRAY{{desc.RTVFormats[0]}, 1});
    };
    const auto library = CreateLibrary();
    const auto stored = Create<ID3D12PipelineState>(&ID3D12Device2::CreatePipelineState, stream().Desc());
    ASSERT_OK(library->StorePipeline(u"defaults", stored.Get()));

    AppRef<ID3D12PipelineState> loaded;
    EXPECT_OK(library->LoadPipeline(u"defaults", stream().Add(SUBOBJECT(BLEND), defaults).Desc(),
                                    IID_PPV_ARGS(loaded.Put())));
    EXPECT_EQ(loaded, stored);
    EXPECT_OK(library->LoadGraphicsPipeline(u"defaults", &desc, IID_PPV_ARGS(loaded.Put())));
    EXPECT_EQ(loaded, stored);
}

TEST_P(PipelineTest, ALibraryLoadsInAnotherProcess) {
    const std::filesystem::path file = TestDirectory() / "library";
    // The pipelines are created and stored in the child only, so what this process loads can come
    // from nothing but the file.
    ExpectInChild([&] {
        const auto library = CreateLibrary();
        ASSERT_OK(library->StorePipeline(u"draw", CreateGraphicsPipeline(Graphics()).Get()));
        ASSERT_OK(library->StorePipeline(u"compute", CreateComputePipeline(Root(), shaders::kEmptyCS).Get()));
        const Bytes blob = Serialize(library.Get());
        // The temporary stream closes the file at the end of the statement, so the blob is
        // complete before the child finishes.
        std::ofstream(file, std::ios::binary).write(blob.data(), blob.size());
    });
    std::ifstream input(file, std::ios::binary);
    const Bytes blob(std::istreambuf_iterator<char>(input), {});

    const D3D12_GRAPHICS_PIPELINE_STATE_DESC graphics = Graphics();
    const D3D12_COMPUTE_PIPELINE_STATE_DESC compute{Root(), shaders::kEmptyCS};
    const auto library = CreateLibrary(blob);
    AppRef<ID3D12PipelineState> first, again;
    EXPECT_OK(library->LoadGraphicsPipeline(u"draw", &graphics, IID_PPV_ARGS(first.Put())));
    EXPECT_OK(library->LoadComputePipeline(u"compute", &compute, IID_PPV_ARGS(first.Put())));
    EXPECT_OK(library->LoadComputePipeline(u"compute", &compute, IID_PPV_ARGS(again.Put())));
    EXPECT_EQ(first, again);
    EXPECT_EQ(Serialize(library.Get()), blob);

    // An entry takes 4 bytes for the name's length, 8 for the pipeline's hash and 2 for each
    // character. "draw" has four, hence 12 + 8 = 20.
    const size_t emptySize = CreateLibrary()->GetSerializedSize(), firstEntrySize = 12 + 2 * 4;
    // Each shorter prefix still makes a library, holding just the entries that are complete. The
    // second entry, "compute", takes 12 + 14 = 26 bytes, so a prefix missing its last byte still
    // yields one entry.
    for (size_t size = 0; size < blob.size(); ++size)
        ASSERT_EQ(CreateLibrary({blob.begin(), blob.begin() + size})->GetSerializedSize(),
                  size < emptySize + firstEntrySize ? emptySize : emptySize + firstEntrySize);

    // A blob for another GPU is not an error either: the library is created, but empty.
    Bytes foreign = blob;
    ++foreign[64]; // the GPU family
    EXPECT_EQ(CreateLibrary(foreign)->GetSerializedSize(), emptySize);

    // Starts out non-null, so that the null check at the end proves that the failed call cleared
    // it.
    void* other = this;
    EXPECT_EQ(library->Serialize(foreign.data(), foreign.size() - 1), E_INVALIDARG);
    EXPECT_EQ(Device()->CreatePipelineLibrary(nullptr, 0, IID_ID3D12Fence, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
}

TEST_P(PipelineTest, ANameLongerThanTheBlobEndsTheReading) {
    const D3D12_COMPUTE_PIPELINE_STATE_DESC compute{Root(), shaders::kEmptyCS};
    const auto library = CreateLibrary();
    ASSERT_OK(library->StorePipeline(u"compute", CreateComputePipeline(Root(), compute.CS).Get()));
    Bytes blob = Serialize(library.Get());
    // An empty library's blob ends with the 32-bit count of entries, so its size less 4 is where
    // the count lies in any blob.
    const size_t countOffset = CreateLibrary()->GetSerializedSize() - sizeof(uint32_t), oneEntry = blob.size();

    // A second entry whose name would take 8 GiB, followed by a few bytes.
    const uint32_t count = 2, length = UINT32_MAX;
    std::memcpy(&blob[countOffset], &count, sizeof count);
    blob.insert(blob.end(), reinterpret_cast<const char*>(&length), reinterpret_cast<const char*>(&length + 1));
    blob.resize(blob.size() + 16, 'a');

    AppRef<ID3D12PipelineLibrary1> read;
    {
        // The limit of 1 GiB is far below the 8 GiB that the false length asks for, so reserving
        // memory by that length would fail. The scope lifts the limit before the checks.
        const AddressSpaceLimit limit(size_t{1} << 30);
        read = CreateLibrary(blob);
    }
    EXPECT_EQ(read->GetSerializedSize(), oneEntry);
    AppRef<ID3D12PipelineState> loaded;
    EXPECT_OK(read->LoadComputePipeline(u"compute", &compute, IID_PPV_ARGS(loaded.Put())));
}

TEST_P(PipelineTest, SerializingBesideStoresGivesAWholeBlobOrNone) {
    const auto library = CreateLibrary();
    const auto pipeline = CreateComputePipeline(Root(), shaders::kEmptyCS);
    std::atomic<bool> done = false;
    // Declared after the library, the pipeline and the flag, so it is destroyed first and joins
    // while they still exist, even when a failed assertion leaves the test early.
    const std::jthread storing([&] {
        // Starts at 1 because a zero character would end the name. That gives 499 distinct names
        // of three equal characters.
        for (char16_t name = 1; name < 500; ++name)
            EXPECT_OK(library->StorePipeline(std::u16string(3, name).c_str(), pipeline.Get()));
        done = true;
    });
    do {
        Bytes blob(library->GetSerializedSize());
        const HRESULT result = library->Serialize(blob.data(), blob.size());
        if (result == S_OK) {
            // Reading the blob and writing it again drops incomplete entries, so equal bytes mean
            // that it was whole.
            ASSERT_EQ(Serialize(CreateLibrary(blob).Get()), blob);
        } else {
            // Only a store between the two calls may leave the size that was asked for behind.
            ASSERT_EQ(result, E_INVALIDARG);
            ASSERT_NE(library->GetSerializedSize(), blob.size());
        }
    } while (!done);

    // Each entry: the name's length, its three characters and the pipeline's hash.
    constexpr size_t kEntrySize = 4 + 3 * 2 + 8;
    // The loop ends only once done is set, after the last store, so the size is now settled: 499
    // entries of 18 bytes add 8982 to an empty library's.
    const Bytes whole = Serialize(library.Get());
    EXPECT_EQ(whole.size(), CreateLibrary()->GetSerializedSize() + 499 * kEntrySize);
    EXPECT_EQ(Serialize(CreateLibrary(whole).Get()), whole);
}

} // namespace
