// Pipeline-state streams, as CreatePipelineState and the pipeline library's LoadPipeline take them.
//
// An input is a u32 stream size, the stream, and the bytes behind it. A stream holds pointers, which a program would
// have made valid: each pointer of a subobject that the library follows is replaced by one into the bytes behind the
// stream, into a registered shader or to the process's root signature, chosen by the pointer's own value.

#include "fuzz_support.h"

#include "support/shaders.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

using Type = D3D12_PIPELINE_STATE_SUBOBJECT_TYPE;

// Which repair FixPointers makes to a payload. None leaves the payload exactly as the input gave
// it, even where its type has a pointer member, so a pointer that the library comes to follow
// needs a kind here.
enum class Pointers { None, Shader, RootSignature, InputLayout, StreamOutput };

// How each subobject lies in a stream: a type word, then its payload aligned as the payload's own type is.
struct Layout {
    Type type;
    size_t size, alignment;
    Pointers pointers;
};

// Size and alignment come from the payload type itself, so the table agrees with the headers for
// whatever pointer size the build has.
template <class Payload>
constexpr Layout Of(Type type, Pointers pointers = Pointers::None) {
    return {type, sizeof(Payload), alignof(Payload), pointers};
}

// FixStream finds a subobject's extent here and stops at a type that has no entry. What follows
// such a type in a stream keeps its raw pointers, so a type that the library reads needs an entry.
constexpr Layout kLayouts[] = {
    Of<ID3D12RootSignature*>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_ROOT_SIGNATURE, Pointers::RootSignature),
    Of<D3D12_SHADER_BYTECODE>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_VS, Pointers::Shader),
    Of<D3D12_SHADER_BYTECODE>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PS, Pointers::Shader),
    Of<D3D12_SHADER_BYTECODE>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DS, Pointers::Shader),
    Of<D3D12_SHADER_BYTECODE>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_HS, Pointers::Shader),
    Of<D3D12_SHADER_BYTECODE>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_GS, Pointers::Shader),
    Of<D3D12_SHADER_BYTECODE>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_CS, Pointers::Shader),
    Of<D3D12_STREAM_OUTPUT_DESC>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_STREAM_OUTPUT, Pointers::StreamOutput),
    Of<D3D12_BLEND_DESC>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_BLEND),
    Of<UINT>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_SAMPLE_MASK),
    Of<D3D12_RASTERIZER_DESC>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RASTERIZER),
    Of<D3D12_DEPTH_STENCIL_DESC>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL),
    Of<D3D12_INPUT_LAYOUT_DESC>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_INPUT_LAYOUT, Pointers::InputLayout),
    Of<UINT>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_IB_STRIP_CUT_VALUE),
    Of<UINT>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PRIMITIVE_TOPOLOGY),
    Of<D3D12_RT_FORMAT_ARRAY>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RENDER_TARGET_FORMATS),
    Of<DXGI_FORMAT>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL_FORMAT),
    Of<DXGI_SAMPLE_DESC>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_SAMPLE_DESC),
    Of<UINT>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_NODE_MASK),
    Of<D3D12_CACHED_PIPELINE_STATE>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_CACHED_PSO),
    Of<UINT>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_FLAGS),
    Of<D3D12_DEPTH_STENCIL_DESC1>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL1),
    Of<D3D12_VIEW_INSTANCING_DESC>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_VIEW_INSTANCING),
    Of<D3D12_SHADER_BYTECODE>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_AS, Pointers::Shader),
    Of<D3D12_SHADER_BYTECODE>(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_MS, Pointers::Shader),
};

// A shader's position is its name in an input: SeedWriter::Shader writes the index as the pointer,
// and FixShader takes it back modulo the table's size plus two. Adding, removing or reordering
// entries therefore changes what saved inputs mean.
const hlsl::Shader* const kShaders[] = {
    &shaders::kFullScreenVS, &shaders::kPositionVS, &shaders::kRedPS,      &shaders::kVertexColorPS,
    &shaders::kFillCS,       &shaders::kTriangleHS, &shaders::kTriangleDS, &shaders::kOneGroupAS,
    &shaders::kFullScreenMS, &shaders::kInvertGS,
};

// The null must stay last. Input elements choose among the four names before it, while
// stream-output declarations choose among all five, because a declaration without a name is how
// D3D12 describes a gap in the output.
constexpr const char* kSemantics[] = {"POSITION", "COLOR", "TEXCOORD", "SV_Position", nullptr};

// The arrays that input layouts and stream output point at, refilled from each input's trailing bytes.
struct Arrays {
    // Sized by the limit that D3D12 sets on the elements of one input layout.
    std::array<D3D12_INPUT_ELEMENT_DESC, D3D12_IA_VERTEX_INPUT_STRUCTURE_ELEMENT_COUNT> elements;
    // Room for each component of each stream: 4 streams of 128 components make 512 entries.
    std::array<D3D12_SO_DECLARATION_ENTRY, D3D12_SO_STREAM_COUNT * D3D12_SO_OUTPUT_COMPONENT_COUNT> declarations;
    std::array<UINT, D3D12_SO_BUFFER_SLOT_COUNT> strides;

    // Each array is read from the start of the same bytes, not one behind the other, so the three
    // overlap in the input. A short input fills only the front of an array, and the rest stays
    // zero.
    void Fill(fuzz::Bytes data) {
        const auto fill = [&](auto& array) {
            // The lambda's parameter is a reference, so sizeof gives the size of the whole array.
            // The smaller of the two sizes keeps the copy within both the input and the array.
            std::memcpy(array.data(), data.data(), std::min(data.size(), sizeof array));
        };
        // Clearing first keeps the entries of an earlier input from showing through behind a
        // shorter one, which would make a finding depend on the inputs before it.
        elements = {};
        declarations = {};
        strides = {};
        fill(elements);
        fill(declarations);
        fill(strides);
        // The copied name is an arbitrary number, not an address, and must be replaced before
        // anything follows it. A zeroed element gets index 0, POSITION; a value of 6 gives 6 % 4 =
        // 2, TEXCOORD.
        for (size_t i = 0; i < elements.size(); ++i)
            elements[i].SemanticName = kSemantics[reinterpret_cast<uintptr_t>(elements[i].SemanticName) % 4];
        // The remainder is of five here, so a value of 4 or 9 leaves the declaration without a
        // name.
        for (size_t i = 0; i < declarations.size(); ++i)
            declarations[i].SemanticName =
                kSemantics[reinterpret_cast<uintptr_t>(declarations[i].SemanticName) % std::size(kSemantics)];
    }
};

// Static, because the pointers that FixPointers puts in a stream must hold for as long as the run
// uses its description. There is one set for the process, so only one input can be in work at a
// time.
Arrays g_arrays;

// Copying avoids reading a T through a byte pointer where no T was ever made, and puts no demand
// on the alignment of the address. T must be trivially copyable, here and in Store.
template <class T>
T Load(const std::byte* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <class T>
void Store(std::byte* at, const T& value) {
    std::memcpy(at, &value, sizeof value);
}

// With ten registered shaders the choice is taken modulo 12: 0 to 9 pick a shader, 10 gives no
// bytecode at all, and 11 points into the trailing bytes. A pointer value of 4 so becomes kFillCS.
void FixShader(std::byte* at, fuzz::Bytes behind) {
    auto bytecode = Load<D3D12_SHADER_BYTECODE>(at);
    const uintptr_t choice = reinterpret_cast<uintptr_t>(bytecode.pShaderBytecode);
    const size_t shader = choice % (std::size(kShaders) + 2);
    if (shader == std::size(kShaders)) {
        bytecode = {};
    } else if (shader == std::size(kShaders) + 1) {
        // The bits above the lowest eight choose where the bytecode starts. For a choice of 515,
        // 515 % 12 is 11 and 515 >> 8 is 2, so with 100 trailing bytes it starts at byte 2 and may
        // be at most 98 long. The test for emptiness keeps the remainder from dividing by zero.
        const size_t offset = behind.empty() ? 0 : (choice >> 8) % behind.size();
        bytecode = {behind.data() + offset, std::min<SIZE_T>(bytecode.BytecodeLength, behind.size() - offset)};
    } else {
        const hlsl::Shader& registered = *kShaders[shader];
        // The length is capped and otherwise kept, so a mutated length hands over a truncated
        // shader, and never reads past the registered one.
        bytecode = {registered.data(), std::min<SIZE_T>(bytecode.BytecodeLength, registered.size())};
    }
    Store(at, bytecode);
}

// Rewrites one payload in place. The caller must have checked that the whole payload lies in the
// stream, since nothing here knows where the stream ends.
void FixPointers(Pointers pointers, std::byte* at, fuzz::Bytes behind) {
    switch (pointers) {
    case Pointers::None: return;
    case Pointers::Shader: return FixShader(at, behind);
    // An odd value stands for the root signature and an even one for null, so streams without a
    // root signature are tried as well.
    case Pointers::RootSignature: return Store(at, Load<uintptr_t>(at) % 2 ? fuzz::RootSignature() : nullptr);
    case Pointers::InputLayout: {
        // Only the pointer is replaced; the element count stays the input's own.
        auto layout = Load<D3D12_INPUT_LAYOUT_DESC>(at);
        layout.pInputElementDescs = g_arrays.elements.data();
        return Store(at, layout);
    }
    case Pointers::StreamOutput: {
        auto output = Load<D3D12_STREAM_OUTPUT_DESC>(at);
        output.pSODeclaration = g_arrays.declarations.data();
        output.pBufferStrides = g_arrays.strides.data();
        return Store(at, output);
    }
    }
}

// Rounds up to a multiple of the alignment, which must not be zero: with 8, an offset of 4 becomes
// 8, 8 stays 8, and 9 becomes 16.
size_t AlignUp(size_t offset, size_t alignment) {
    return (offset + alignment - 1) / alignment * alignment;
}

// Walks the stream as the library reads one, up to the first subobject that it would not read past.
void FixStream(std::span<std::byte> stream, fuzz::Bytes behind) {
    size_t offset = 0;
    // A tail too short for a type word ends the walk. The aligned offset may also lie past the end
    // after the last subobject, which this test covers too.
    while (offset + sizeof(UINT) <= stream.size()) {
        const auto type = Load<Type>(stream.data() + offset);
        const Layout* layout = std::ranges::find(kLayouts, type, &Layout::type);
        // Without a known size there is no telling where the next subobject starts.
        if (layout == std::end(kLayouts))
            return;
        offset = AlignUp(offset + sizeof(UINT), layout->alignment);
        // A payload cut off by the end of the stream is left alone, as patching it would write
        // past the end.
        if (offset + layout->size > stream.size())
            return;
        FixPointers(layout->pointers, stream.data() + offset, behind);
        // Each subobject starts at pointer alignment. With 8-byte pointers, a sample description
        // has its type word at 0 and its payload from 4 to 12, so the next type word is at 16;
        // shader bytecode lies from 8 to 24, and the next follows at once.
        offset = AlignUp(offset + layout->size, alignof(void*));
    }
}

// Writes inputs as a program lays out its streams, with each pointer given as the choice that the target makes of it.
class SeedWriter {
public:
    // Pads just as FixStream skips, so the two must change together. The payload's size and
    // alignment must be those of the entry for its type in kLayouts, or the walk loses its place.
    template <class Payload>
    SeedWriter& Add(Type type, const Payload& payload) {
        Append(m_stream, type, alignof(void*));
        Append(m_stream, payload, alignof(Payload));
        return *this;
    }

    SeedWriter& RootSignature() {
        // Any odd value would do, as FixPointers looks only at the lowest bit.
        return Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_ROOT_SIGNATURE, reinterpret_cast<ID3D12RootSignature*>(1));
    }

    SeedWriter& Shader(Type type, const hlsl::Shader& shader) {
        // The shader must be in kShaders: for any other the search ends at index 10, which
        // FixShader turns into no bytecode. The largest possible length is cut down to the
        // shader's own size there.
        const size_t choice = std::ranges::find(kShaders, &shader) - std::begin(kShaders);
        return Add(type, D3D12_SHADER_BYTECODE{reinterpret_cast<const void*>(choice), ~SIZE_T{0}});
    }

    // A target in RGBA8, with the defaults for all else.
    SeedWriter& Target(D3D12_PRIMITIVE_TOPOLOGY_TYPE topology = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE) {
        // The enumeration takes the same four bytes as the UINT that kLayouts gives for this type.
        Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PRIMITIVE_TOPOLOGY, topology);
        return Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RENDER_TARGET_FORMATS,
                   D3D12_RT_FORMAT_ARRAY{{DXGI_FORMAT_R8G8B8A8_UNORM}, 1});
    }

    // Elements in the trailing bytes, all named by the first semantic.
    SeedWriter& Inputs(std::initializer_list<D3D12_INPUT_ELEMENT_DESC> elements) {
        // Packed without padding and from the start of the trailing bytes, because Arrays::Fill
        // copies those bytes straight over its array of elements.
        for (const D3D12_INPUT_ELEMENT_DESC& element : elements)
            Append(m_behind, element, 1);
        // The pointer can be null, since FixPointers sets it whatever its value is.
        return Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_INPUT_LAYOUT,
                   D3D12_INPUT_LAYOUT_DESC{nullptr, UINT(elements.size())});
    }

    // The size word counts the stream alone, and the target takes all that is behind the stream as
    // the trailing bytes.
    void Write(const std::filesystem::path& path) const {
        std::vector<std::byte> input;
        Append(input, uint32_t(m_stream.size()), 1);
        input.insert(input.end(), m_stream.begin(), m_stream.end());
        input.insert(input.end(), m_behind.begin(), m_behind.end());
        fuzz::WriteFile(path, input);
    }

private:
    template <class T>
    static void Append(std::vector<std::byte>& bytes, const T& value, size_t alignment) {
        // Growing the vector fills the gap with zeros, so the padding between values is the same
        // each time the seeds are written.
        bytes.resize(AlignUp(bytes.size(), alignment));
        const auto* image = reinterpret_cast<const std::byte*>(&value);
        bytes.insert(bytes.end(), image, image + sizeof value);
    }

    std::vector<std::byte> m_stream, m_behind;
};

void WriteSeeds(const std::filesystem::path& directory) {
    // The null name is choice 0, which Arrays::Fill turns into POSITION.
    constexpr D3D12_INPUT_ELEMENT_DESC kPosition{nullptr,
                                                 0,
                                                 DXGI_FORMAT_R32G32B32A32_FLOAT,
                                                 0,
                                                 D3D12_APPEND_ALIGNED_ELEMENT,
                                                 D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA,
                                                 0};
    // Choice 1 becomes COLOR. A reinterpret_cast cannot be part of a constant expression, so this
    // one is const where kPosition is constexpr.
    const D3D12_INPUT_ELEMENT_DESC kColour{reinterpret_cast<LPCSTR>(1),
                                           0,
                                           DXGI_FORMAT_R8G8B8A8_UNORM,
                                           1,
                                           0,
                                           D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA,
                                           1};
    const D3D12_RASTERIZER_DESC rasterizer{.FillMode = D3D12_FILL_MODE_WIREFRAME,
                                           .CullMode = D3D12_CULL_MODE_NONE,
                                           .DepthBias = 4,
                                           .SlopeScaledDepthBias = 0.5f,
                                           .DepthClipEnable = TRUE};
    D3D12_BLEND_DESC blend{.IndependentBlendEnable = TRUE};
    blend.RenderTarget[0] = {TRUE,
                             FALSE,
                             D3D12_BLEND_SRC_ALPHA,
                             D3D12_BLEND_INV_SRC_ALPHA,
                             D3D12_BLEND_OP_ADD,
                             D3D12_BLEND_ONE,
                             D3D12_BLEND_ZERO,
                             D3D12_BLEND_OP_ADD,
                             D3D12_LOGIC_OP_NOOP,
                             D3D12_COLOR_WRITE_ENABLE_ALL};

    SeedWriter()
        .RootSignature()
        .Shader(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_CS, shaders::kFillCS)
        .Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_NODE_MASK, UINT{0})
        .Write(directory / "compute");
    // Gathers much of the fixed-function state in one stream. The mask 0xF has one bit for each of
    // the four samples.
    SeedWriter()
        .RootSignature()
        .Shader(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_VS, shaders::kFullScreenVS)
        .Shader(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PS, shaders::kRedPS)
        .Target()
        .Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RASTERIZER, rasterizer)
        .Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_BLEND, blend)
        .Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL_FORMAT, DXGI_FORMAT_D32_FLOAT)
        .Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DEPTH_STENCIL1, D3D12_DEPTH_STENCIL_DESC1{.DepthEnable = TRUE})
        .Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_SAMPLE_DESC, DXGI_SAMPLE_DESC{4, 0})
        .Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_SAMPLE_MASK, UINT{0xF})
        .Write(directory / "graphics");
    SeedWriter()
        .RootSignature()
        .Shader(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_VS, shaders::kPositionVS)
        .Shader(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PS, shaders::kVertexColorPS)
        .Inputs({kPosition, kColour})
        .Target()
        .Write(directory / "input_layout");
    // A hull shader takes patches, so this seed cannot use the triangle topology that Target has
    // by default.
    SeedWriter()
        .RootSignature()
        .Shader(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_VS, shaders::kPositionVS)
        .Shader(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_HS, shaders::kTriangleHS)
        .Shader(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_DS, shaders::kTriangleDS)
        .Shader(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PS, shaders::kRedPS)
        .Inputs({kPosition})
        .Target(D3D12_PRIMITIVE_TOPOLOGY_TYPE_PATCH)
        .Write(directory / "tessellation");
    // One declaration and one stride, both read from the bytes of kPosition, because Arrays::Fill
    // starts all its arrays at the same place.
    SeedWriter()
        .RootSignature()
        .Shader(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_VS, shaders::kPositionVS)
        .Shader(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_GS, shaders::kInvertGS)
        .Inputs({kPosition})
        .Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_STREAM_OUTPUT, D3D12_STREAM_OUTPUT_DESC{nullptr, 1, nullptr, 1, 0})
        .Target()
        .Write(directory / "stream_output");
    // Mesh pipelines have no input assembler, so there is no input layout and nothing in the
    // trailing bytes.
    SeedWriter()
        .RootSignature()
        .Shader(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_AS, shaders::kOneGroupAS)
        .Shader(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_MS, shaders::kFullScreenMS)
        .Shader(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PS, shaders::kRedPS)
        .Target()
        .Add(D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_VIEW_INSTANCING, D3D12_VIEW_INSTANCING_DESC{})
        .Write(directory / "mesh");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::PrepareProcess();
    fuzz::RootSignature();
    fuzz::WriteSeedsIfAsked(*argc, *argv, WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t streamSize = 0;
    if (size < sizeof streamSize)
        return 0;
    std::memcpy(&streamSize, data, sizeof streamSize);
    const fuzz::Bytes input = fuzz::AsBytes(data, size).subspan(sizeof streamSize);
    // The size word is arbitrary, and first and subspan below need it within the input. In an
    // input of 40 bytes that claims a stream of 100, the stream is the 36 bytes after the word and
    // nothing is behind it.
    streamSize = std::min<size_t>(streamSize, input.size());

    // A program's stream is a structure of its own, aligned like one.
    std::vector<void*> storage((streamSize + sizeof(void*) - 1) / sizeof(void*));
    // Ends at the stream's true size, not at the rounded storage, so a truncated last subobject is
    // still seen as truncated.
    const std::span stream(reinterpret_cast<std::byte*>(storage.data()), streamSize);
    std::ranges::copy(input.first(streamSize), stream.begin());
    const fuzz::Bytes behind = input.subspan(streamSize);
    g_arrays.Fill(behind);
    FixStream(stream, behind);

    const D3D12_PIPELINE_STATE_STREAM_DESC desc{stream.size(), stream.data()};
    AppRef<ID3D12PipelineState> pipeline;
    fuzz::Device()->CreatePipelineState(&desc, IID_PPV_ARGS(pipeline.Put()));

    AppRef<ID3D12PipelineLibrary1> library;
    // Most mutated streams may well be refused, which is no finding; only a pipeline that was
    // created goes on to the library.
    if (pipeline && SUCCEEDED(fuzz::Device()->CreatePipelineLibrary(nullptr, 0, IID_PPV_ARGS(library.Put())))) {
        AppRef<ID3D12PipelineState> loaded;
        library->StorePipeline(u"stream", pipeline.Get());
        library->LoadPipeline(u"stream", &desc, IID_PPV_ARGS(loaded.Put()));
        // The description and all that it points at are unchanged since the pipeline was created
        // from them, so the library must find the stored pipeline by its name and accept the
        // description.
        if (!loaded)
            __builtin_trap();
    }
    return 0;
}
