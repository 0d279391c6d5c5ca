// Commands of every argument kind, laid out as programs lay them out: further into the buffer than its start, with
// strides wider than the arguments, root constants that start past the first word of their parameter, and counts that
// sit past the start of their buffer, and vertex buffers of their own whose vertices lie further apart than they are
// long; called from the list, and for dispatches through a bundle and under predicates too.
//
// Every byte of an argument buffer that no command occupies holds part of a decoy command, laid end to end from where
// the first command lies, so that a command read from the wrong place runs a decoy and paints or writes its values
// where the test sees them.

#include "d3d12_lists/list_fixture.h"

using namespace hlsl;

namespace {

using Argument = D3D12_INDIRECT_ARGUMENT_DESC;

constexpr Argument Constants(UINT parameter, UINT destination, UINT count) {
    return {.Type = D3D12_INDIRECT_ARGUMENT_TYPE_CONSTANT, .Constant = {parameter, destination, count}};
}
constexpr Argument RootView(D3D12_INDIRECT_ARGUMENT_TYPE type, UINT parameter) {
    return {.Type = type, .ConstantBufferView = {parameter}};
}
constexpr Argument kIndices{D3D12_INDIRECT_ARGUMENT_TYPE_INDEX_BUFFER_VIEW};
constexpr Argument kDraw{D3D12_INDIRECT_ARGUMENT_TYPE_DRAW}, kDrawIndexed{D3D12_INDIRECT_ARGUMENT_TYPE_DRAW_INDEXED},
    kDispatch{D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH};

constexpr uint32_t kDecoy = 0xdec0;

// A buffer of 32-bit words that commands are written into at any byte offset that is a multiple of 4.
class ArgumentWords {
public:
    // Filled with copies of the decoy, one after another from `phase` on, the first cut short where it must be.
    ArgumentWords(size_t bytes, const Words& decoy, UINT64 phase) : m_words(bytes / 4) {
        const size_t shift = decoy.size() - phase / 4 % decoy.size();
        for (size_t word = 0; word < m_words.size(); ++word)
            m_words[word] = decoy[(word + shift) % decoy.size()];
    }

    void Put(UINT64 byteOffset, const Words& command) { std::ranges::copy(command, m_words.begin() + byteOffset / 4); }
    const Words& Get() const { return m_words; }

private:
    Words m_words;
};

void Append(Words& words, D3D12_GPU_VIRTUAL_ADDRESS address) {
    words.insert(words.end(), {uint32_t(address), uint32_t(address >> 32)});
}

// How many commands run: MaxCommandCount, or fewer when the count buffer says so.
UINT CommandsRun(UINT maxCount, std::optional<UINT> count) {
    return count ? std::min(*count, maxCount) : maxCount;
}

// The count buffer holds 1 wherever the count is not, so that a count read from the buffer's start runs one command.
Words CountWords(UINT countOffset, UINT count) {
    Words words(countOffset / 4 + 4, 1);
    words[countOffset / 4] = count;
    return words;
}

// Where the count is, when there is one.
struct CountShape {
    UINT maxCount;
    std::optional<UINT> count;
    UINT countOffset = 0;
};

struct EightWords {
    uint w[8];
};

// Thread (0, 0, 0) notes the root constants, the root constant buffer and the first element of the root shader
// resource in u0[0..9]; every thread counts itself in u0[10] and raises u0[11..13] to the grid's extent on each axis.
constexpr UINT kNoteWords = 16;
const Shader kNoteArgumentsCS =
    ComputeShader("shapes.noteArgumentsCS", {1, 1, 1},
                  [](SV_DispatchThreadID id, ConstantBuffer<EightWords, 0> constants, ConstantBuffer<uint, 1> view,
                     StructuredBuffer<uint, 0> resource, RWStructuredBuffer<uint, 0> out) {
                      if (id.x == 0 && id.y == 0 && id.z == 0) {
                          for (uint word = 0; word < 8; ++word)
                              out[word] = constants.w[word];
                          out[8] = uint(view);
                          out[9] = resource[0];
                      }
                      InterlockedAdd(out[10], 1);
                      InterlockedMax(out[11], id.x + 1);
                      InterlockedMax(out[12], id.y + 1);
                      InterlockedMax(out[13], id.z + 1);
                  });

// Only the counts, for commands that share their output and have no barriers between them.
const Shader kNoteGridCS =
    ComputeShader("shapes.noteGridCS", {1, 1, 1}, [](SV_DispatchThreadID id, RWStructuredBuffer<uint, 0> out) {
        InterlockedAdd(out[10], 1);
        InterlockedMax(out[11], id.x + 1);
        InterlockedMax(out[12], id.y + 1);
        InterlockedMax(out[13], id.z + 1);
    });

constexpr UINT kConstantBufferAlignment = D3D12_CONSTANT_BUFFER_DATA_PLACEMENT_ALIGNMENT;

// How the call is made: on the list, from a bundle, or under a predicate that lies past the start of its buffer, whose
// first word would give the opposite answer.
enum class Call { Direct, Bundled, PassingPredicate, FailingPredicate };

std::ostream& operator<<(std::ostream& out, Call call) {
    constexpr const char* kNames[] = {"direct", "bundled", "passing predicate", "failing predicate"};
    return out << kNames[size_t(call)];
}

// Root parameters: a constant buffer at b1, t0, u0 and 8 constants at b0. The constants come last in a command, next
// to its grid, and are small, so that a grid read from a wrong place is small too.
class DispatchShapes : public ListTest {
protected:
    struct Shape {
        bool rootArguments; // or the dispatch alone
        UINT destination, values;
        UINT padding; // bytes of stride beyond the arguments
        UINT argumentOffset;
        CountShape count;
    };

    // Command i reads 50 + i from its constant buffer and 70 + i from its shader resource, writes into slice i of the
    // output, sets constants 1 + i % 4 + k and runs a grid of {1 + i % 3, 2, 1 + i % 2} groups. The list's own
    // constants are 900 + k, and its views lead to the decoy's values and slice; the decoy's constants are 5.
    static UINT ConstantOf(UINT index, UINT k) { return 1 + index % 4 + k; }
    // A bundle that records the call takes the list's root arguments.
    void Run(const Shape& shape, Call call) {
        const auto root = CreateRootSignature({::RootView(D3D12_ROOT_PARAMETER_TYPE_CBV, 1),
                                               ::RootView(D3D12_ROOT_PARAMETER_TYPE_SRV, 0),
                                               ::RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0), RootConstants(0, 8)});
        const UINT maxCount = shape.count.maxCount, slices = maxCount + 1, decoySlice = maxCount;
        std::vector<std::byte> views(slices * kConstantBufferAlignment);
        Words resources(slices);
        for (UINT slice = 0; slice < slices; ++slice) {
            const uint32_t view = slice == decoySlice ? kDecoy : 50 + slice;
            std::memcpy(views.data() + slice * kConstantBufferAlignment, &view, sizeof view);
            resources[slice] = slice == decoySlice ? kDecoy + 1 : 70 + slice;
        }
        const auto viewBuffer = CreateUploadBuffer(views), resourceBuffer = CreateUploadBuffer(resources);
        const auto out = CreateUAVBuffer(slices * kNoteWords * 4);
        Upload(out.Get(), Words(slices * kNoteWords));
        const auto sliceOf = [&](UINT slice) {
            return std::tuple{viewBuffer->GetGPUVirtualAddress() + slice * kConstantBufferAlignment,
                              resourceBuffer->GetGPUVirtualAddress() + slice * 4,
                              out->GetGPUVirtualAddress() + slice * kNoteWords * 4};
        };
        const auto command = [&](UINT index, UINT slice, std::array<UINT, 3> grid) {
            Words words;
            if (shape.rootArguments) {
                const auto [view, resource, output] = sliceOf(slice);
                Append(words, view);
                Append(words, resource);
                Append(words, output);
                for (UINT k = 0; k < shape.values; ++k)
                    words.push_back(slice == decoySlice ? 5 : ConstantOf(index, k));
            }
            words.insert(words.end(), grid.begin(), grid.end());
            return words;
        };
        const auto gridOf = [](UINT index) { return std::array<UINT, 3>{1 + index % 3, 2, 1 + index % 2}; };

        const Words decoy = command(kDecoy, decoySlice, {1, 1, 1});
        const UINT argumentBytes = UINT(decoy.size() * 4), stride = argumentBytes + shape.padding;
        ArgumentWords arguments(shape.argumentOffset + (maxCount + 1) * stride, decoy, shape.argumentOffset);
        for (UINT index = 0; index < maxCount; ++index)
            arguments.Put(shape.argumentOffset + index * stride, command(index, index, gridOf(index)));
        const auto argumentBuffer = CreateUploadBuffer(arguments.Get());
        const auto countBuffer = CreateUploadBuffer(CountWords(shape.count.countOffset, shape.count.count.value_or(0)));

        std::vector<Argument> layout{kDispatch};
        if (shape.rootArguments)
            layout = {RootView(D3D12_INDIRECT_ARGUMENT_TYPE_CONSTANT_BUFFER_VIEW, 0),
                      RootView(D3D12_INDIRECT_ARGUMENT_TYPE_SHADER_RESOURCE_VIEW, 1),
                      RootView(D3D12_INDIRECT_ARGUMENT_TYPE_UNORDERED_ACCESS_VIEW, 2),
                      Constants(3, shape.destination, shape.values), kDispatch};
        const auto signature = CreateSignature(layout, stride, shape.rootArguments ? root.Get() : nullptr);

        // Without root arguments every command counts into the list's slice, which is then slice 0.
        const UINT listSlice = shape.rootArguments ? decoySlice : 0;
        const Words listConstants = Sequence(8, 900u);
        const auto [listView, listResource, listOutput] = sliceOf(listSlice);
        List()->SetComputeRootSignature(root.Get());
        const auto pipeline = CreateComputePipeline(root.Get(), shape.rootArguments ? kNoteArgumentsCS : kNoteGridCS);
        List()->SetPipelineState(pipeline.Get());
        List()->SetComputeRootConstantBufferView(0, listView);
        List()->SetComputeRootShaderResourceView(1, listResource);
        List()->SetComputeRootUnorderedAccessView(2, listOutput);
        List()->SetComputeRoot32BitConstants(3, 8, listConstants.data(), 0);
        const auto execute = [&](ID3D12GraphicsCommandList* list) {
            list->ExecuteIndirect(signature.Get(), maxCount, argumentBuffer.Get(), shape.argumentOffset,
                                  shape.count.count ? countBuffer.Get() : nullptr, shape.count.countOffset);
        };
        const bool fails = call == Call::FailingPredicate;
        const auto predicate = CreateUploadBuffer(std::array<UINT64, 2>{fails, !fails});
        if (call == Call::PassingPredicate || fails)
            List()->SetPredication(predicate.Get(), sizeof(UINT64), D3D12_PREDICATION_OP_EQUAL_ZERO);
        if (call == Call::Bundled) {
            const auto allocator =
                Create<ID3D12CommandAllocator>(&ID3D12Device::CreateCommandAllocator, D3D12_COMMAND_LIST_TYPE_BUNDLE);
            const auto bundle = Create<ID3D12GraphicsCommandList>(
                &ID3D12Device::CreateCommandList, 0, D3D12_COMMAND_LIST_TYPE_BUNDLE, allocator.Get(), pipeline.Get());
            bundle->SetComputeRootSignature(root.Get());
            execute(bundle.Get());
            ASSERT_OK(bundle->Close());
            List()->ExecuteBundle(bundle.Get());
        } else {
            execute(List());
        }
        List()->SetPredication(nullptr, 0, D3D12_PREDICATION_OP_EQUAL_ZERO);

        Words expected(slices * kNoteWords);
        for (UINT index = 0; index < (fails ? 0 : CommandsRun(maxCount, shape.count.count)); ++index) {
            const UINT slice = shape.rootArguments ? index : 0;
            const auto note = expected.begin() + slice * kNoteWords;
            if (shape.rootArguments) {
                std::ranges::copy(listConstants, note);
                for (UINT k = 0; k < shape.values; ++k)
                    note[shape.destination + k] = ConstantOf(index, k);
                note[8] = 50 + index;
                note[9] = 70 + index;
            }
            const auto grid = gridOf(index);
            note[10] += grid[0] * grid[1] * grid[2];
            for (UINT axis = 0; axis < 3; ++axis)
                note[11 + axis] = std::max(note[11 + axis], grid[axis]);
        }
        EXPECT_EQ(ReadBack(out.Get()), expected);
    }
};
INSTANTIATE_D3D12_TEST_SUITE(DispatchShapes);

TEST_P(DispatchShapes, EachCommandReadsItsOwnArgumentsWhereverTheyLie) {
    // 25 commands and fewer are encoded one by one, more from an indirect command buffer.
    // A command read from a wrong place must not run a grid of billions. Paddings and offsets are whole commands, or
    // so short that a command read that much too early or too late takes its grid from constants.
    const Shape shapes[] = {
        {true, 0, 8, 0, 0, {2}},         {true, 3, 2, 4, 8, {3}},
        {true, 1, 5, 56, 4, {4, 2, 12}}, {true, 7, 1, 80, 40, {2, 5, 4}},
        {true, 4, 4, 8, 8, {3, 0, 8}},   {true, 2, 3, 48, 12, {30, 27, 20}},
        {true, 5, 3, 48, 0, {26}},       {true, 6, 2, 36, 4, {1}},
        {false, 0, 0, 8, 4, {1}}, // a single native indirect dispatch
        {false, 0, 0, 4, 12, {3, 2, 8}}, {false, 0, 0, 20, 24, {27}},
        {false, 0, 0, 20, 4, {3}}, // native indirect dispatches, one stride apart
    };
    for (const Shape& shape : shapes) {
        for (const Call call : {Call::Direct, Call::Bundled, Call::PassingPredicate, Call::FailingPredicate}) {
            SCOPED_TRACE(testing::Message() << "shape " << &shape - shapes << ", " << call);
            Run(shape, call);
            Submit();
        }
    }
}

struct FourWords {
    uint w[4];
};

// Paints the four root constants of b0 into the pixel of the vertex.
const Shader kFourWordsPS = PixelShader("shapes.fourWordsPS", [](ConstantBuffer<FourWords, 0> constants) {
    return uint4(constants.w[0], constants.w[1], constants.w[2], constants.w[3]);
});

// Instance i of vertex PIXEL lights pixel PIXEL + 32 i of a row twice as wide as the lists' own.
constexpr UINT kInstanceRow = kRowWidth;
const Shader kPixelOfInstanceVS =
    VertexShader("shapes.pixelOfInstanceVS", [](In<uint, "PIXEL"> pixel, SV_InstanceID instance) {
        return float4((uint(pixel) + kInstanceRow * instance + 0.5f) * 2 / (2 * kInstanceRow) - 1, 0, 0.5f, 1);
    });

// Root parameters: 4 constants at b0. The pixels are R32G32B32A32_UINT, in a row of 64.
class DrawShapes : public ListTest {
protected:
    struct Shape {
        bool indexed;
        bool rootArguments; // with their own vertex buffers, index buffers and constants; or the draw alone
        UINT destination, values;
        UINT padding;
        UINT argumentOffset;
        CountShape count;
        UINT slot = 0;             // of the vertex buffer
        bool shortIndices = false; // the commands' own are 16-bit
        UINT vertexStride = 4;     // of the commands' own vertex buffers, whose vertices are 4 bytes long
    };

    // Command i draws 1 + i % 2 vertices of 1 + (i / 2) % 2 instances from pixel 3i + 1 on: its vertex buffer starts
    // at pixel i, and its draw adds 2i + 1, by the first vertex or by the first index (which picks index i, holding
    // 2i) and the base vertex (1). Its own index buffer holds 2k at index k, the list's holds zeros. Its constants are
    // 10 (i + 1) + k, the list's 900 + k. Without arguments of its own, the list's vertex buffer starts at pixel 0
    // and its index buffer holds k at index k, and the draw adds 3i + 1. The decoy lights pixel 31, and so does every
    // word between two vertices of a command's own vertex buffer.
    void Run(const Shape& shape) {
        const auto root = CreateRootSignature({RootConstants(0, 4)});
        const D3D12_INPUT_ELEMENT_DESC element{"PIXEL", 0, DXGI_FORMAT_R32_UINT, shape.slot};
        auto pipelineDesc = PaintDesc();
        pipelineDesc.pRootSignature = root.Get();
        pipelineDesc.InputLayout = {&element, 1};
        pipelineDesc.VS = kPixelOfInstanceVS;
        pipelineDesc.PS = kFourWordsPS;
        pipelineDesc.RTVFormats[0] = DXGI_FORMAT_R32G32B32A32_UINT;
        const auto pipeline = CreateGraphicsPipeline(pipelineDesc);

        std::vector<uint16_t> shortDoubled;
        for (UINT index = 0; index < kRowWidth; ++index)
            shortDoubled.push_back(uint16_t(2 * index));
        const Words doubled(shortDoubled.begin(), shortDoubled.end());
        const auto doubledBuffer = shape.shortIndices ? CreateUploadBuffer(shortDoubled) : CreateUploadBuffer(doubled);
        // The list's indices lie past words that a draw reading from the start of their buffer would take.
        constexpr UINT kLeadingWords = 3;
        Words listWords(kLeadingWords, kRowWidth - 1);
        const Words listIndexWords = shape.rootArguments ? Words(kRowWidth) : Sequence(kRowWidth);
        listWords.insert(listWords.end(), listIndexWords.begin(), listIndexWords.end());
        const auto listBuffer = CreateUploadBuffer(listWords);
        const D3D12_INDEX_BUFFER_VIEW ownIndices{doubledBuffer->GetGPUVirtualAddress(),
                                                 shape.shortIndices ? kRowWidth * 2 : kRowWidth * 4,
                                                 shape.shortIndices ? DXGI_FORMAT_R16_UINT : DXGI_FORMAT_R32_UINT};
        const D3D12_INDEX_BUFFER_VIEW listIndices{listBuffer->GetGPUVirtualAddress() + kLeadingWords * 4, kRowWidth * 4,
                                                  DXGI_FORMAT_R32_UINT};
        const UINT vertexWords = shape.vertexStride / 4;
        Words spread(kRowWidth * vertexWords, kRowWidth - 1);
        for (UINT vertex = 0; vertex < kRowWidth; ++vertex)
            spread[vertex * vertexWords] = vertex;
        const auto spreadBuffer = CreateUploadBuffer(spread);
        const auto ownVertices = [&](UINT first) {
            return D3D12_VERTEX_BUFFER_VIEW{spreadBuffer->GetGPUVirtualAddress() + first * shape.vertexStride,
                                            (kRowWidth - first) * shape.vertexStride, shape.vertexStride};
        };

        const auto command = [&](UINT index, const D3D12_VERTEX_BUFFER_VIEW& vertices, UINT pixel) {
            const bool decoy = index == kDecoy;
            const UINT count = decoy ? 1 : 1 + index % 2, instances = decoy ? 1 : 1 + index / 2 % 2;
            Words words;
            if (shape.rootArguments) {
                Append(words, vertices.BufferLocation);
                words.insert(words.end(), {vertices.SizeInBytes, vertices.StrideInBytes});
                if (shape.indexed) {
                    Append(words, ownIndices.BufferLocation);
                    words.insert(words.end(), {ownIndices.SizeInBytes, UINT(ownIndices.Format)});
                }
                for (UINT k = 0; k < shape.values; ++k)
                    words.push_back(decoy ? 7 : 10 * (index + 1) + k);
            }
            // The first vertex, or the first index and the base vertex.
            if (shape.indexed)
                words.insert(words.end(), {count, instances, shape.rootArguments ? (pixel - 1) / 2 : pixel - 1, 1, 0});
            else
                words.insert(words.end(), {count, instances, pixel, 0});
            return words;
        };

        // The constants come next to the draw and are small, so that a draw read from a wrong place is small too.
        const Words decoy = command(kDecoy, Pixels(kRowWidth - 2), shape.rootArguments ? 1 : kRowWidth - 1);
        const UINT argumentBytes = UINT(decoy.size() * 4), stride = argumentBytes + shape.padding;
        const UINT maxCount = shape.count.maxCount;
        ArgumentWords arguments(shape.argumentOffset + (maxCount + 1) * stride, decoy, shape.argumentOffset);
        for (UINT index = 0; index < maxCount; ++index) {
            const UINT first = shape.rootArguments ? index : 0;
            arguments.Put(shape.argumentOffset + index * stride,
                          command(index, ownVertices(first), 3 * index + 1 - first));
        }
        const auto argumentBuffer = CreateUploadBuffer(arguments.Get());
        const auto countBuffer = CreateUploadBuffer(CountWords(shape.count.countOffset, shape.count.count.value_or(0)));

        std::vector<Argument> layout{shape.indexed ? kDrawIndexed : kDraw};
        if (shape.rootArguments) {
            layout.insert(layout.begin(), Constants(0, shape.destination, shape.values));
            if (shape.indexed)
                layout.insert(layout.begin(), kIndices);
            layout.insert(layout.begin(),
                          {.Type = D3D12_INDIRECT_ARGUMENT_TYPE_VERTEX_BUFFER_VIEW, .VertexBuffer = {shape.slot}});
        }
        const auto signature = CreateSignature(layout, stride, shape.rootArguments ? root.Get() : nullptr);

        const Target row = CreateTarget(DXGI_FORMAT_R32G32B32A32_UINT, 2 * kInstanceRow);
        const Words listConstants = Sequence(4, 900u);
        const D3D12_VERTEX_BUFFER_VIEW listVertices = Pixels(shape.rootArguments ? kRowWidth - 1 : 0);
        BindTarget(List(), row);
        List()->SetGraphicsRootSignature(root.Get());
        List()->SetPipelineState(pipeline.Get());
        List()->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_POINTLIST);
        List()->IASetVertexBuffers(shape.slot, 1, &listVertices);
        List()->IASetIndexBuffer(&listIndices);
        List()->SetGraphicsRoot32BitConstants(0, 4, listConstants.data(), 0);
        List()->ExecuteIndirect(signature.Get(), maxCount, argumentBuffer.Get(), shape.argumentOffset,
                                shape.count.count ? countBuffer.Get() : nullptr, shape.count.countOffset);

        Words expected(4 * 2 * kInstanceRow);
        for (UINT index = 0; index < CommandsRun(maxCount, shape.count.count); ++index) {
            for (UINT instance = 0; instance < 1 + index / 2 % 2; ++instance)
                for (UINT vertex = 0; vertex < 1 + index % 2; ++vertex) {
                    const UINT step = shape.indexed && shape.rootArguments ? 2 : 1;
                    const auto pixel = expected.begin() + 4 * (3 * index + 1 + step * vertex + kInstanceRow * instance);
                    std::ranges::copy(listConstants, pixel);
                    if (shape.rootArguments) {
                        for (UINT k = 0; k < shape.values; ++k)
                            pixel[shape.destination + k] = 10 * (index + 1) + k;
                    }
                }
        }
        EXPECT_EQ(ReadBack(row.Get()), expected);
    }
};
INSTANTIATE_D3D12_TEST_SUITE(DrawShapes);

TEST_P(DrawShapes, EachCommandDrawsWithItsOwnArgumentsWhereverTheyLie) {
    // As for dispatches, paddings and offsets that are no multiple of the arguments stay within the constants.
    const Shape shapes[] = {
        {false, true, 0, 4, 0, 0, {2}},
        {false, true, 1, 2, 4, 8, {3}, 3, false, 8},
        {false, true, 3, 1, 36, 4, {4, 2, 4}, 31},
        {false, true, 2, 2, 80, 8, {4, 7, 12}, 0, false, 12},
        {true, true, 0, 4, 0, 0, {2}},
        {true, true, 1, 3, 64, 12, {4}, 1, true, 16},
        {true, true, 1, 2, 4, 8, {4, 3, 8}, 7, false, 8},
        {true, true, 3, 1, 56, 4, {2, 9, 4}, 0, true},
        {false, false, 0, 0, 4, 8, {1}}, // single native indirect draws
        {true, false, 0, 0, 12, 4, {1}},
        {false, false, 0, 0, 8, 12, {4, 3, 4}},
        {true, false, 0, 0, 4, 20, {4, 2, 12}},
        {false, false, 0, 0, 8, 4, {3}}, // native indirect draws, one stride apart
        {true, false, 0, 0, 12, 8, {3}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(testing::Message() << "shape " << &shape - shapes);
        Run(shape);
        Submit();
    }
}

// Group g of a grid paints pixel b1 + g.x + 8 g.y + 16 g.z with a triangle that covers no other pixel's centre.
const Shader kPixelPerGroupMS = MeshShader("shapes.pixelPerGroupMS", {3, 1, 1},
                                           [](SV_GroupID group, SV_GroupIndex vertex, ConstantBuffer<uint, 1> first,
                                              OutArray<float4, "SV_Position"> positions, MeshTriangles triangles) {
                                               triangles.SetMeshOutputCounts(3, 1);
                                               const uint pixel = first + group.x + 8 * group.y + 16 * group.z;
                                               const float left = pixel * 2.0f / kRowWidth - 1,
                                                           right = (pixel + 1) * 2.0f / kRowWidth - 1;
                                               positions[vertex] = vertex == 0   ? float4(left, -3, 0, 1)
                                                                   : vertex == 1 ? float4(left, 3, 0, 1)
                                                                                 : float4(right, 0, 0, 1);
                                               triangles.Set(0, {0, 1, 2});
                                           });

template <D3D12_PIPELINE_STATE_SUBOBJECT_TYPE kType, class Value>
struct alignas(void*) Subobject {
    D3D12_PIPELINE_STATE_SUBOBJECT_TYPE type = kType;
    Value value;
};

// Root parameters: 4 constants at b0, which the pixels show, and the first pixel at b1. The pixels are
// R32G32B32A32_UINT.
class MeshShapes : public ListTest {
protected:
    struct Shape {
        UINT destination, values;
        UINT padding;
        UINT argumentOffset;
        CountShape count;
    };

    // Command i sets constants 1 + i % 4 + k and its first pixel 2i, and runs a grid of {1 + i % 2, 1, 1} groups.
    // The list's constants are 900 + k, and its first pixel 31. The decoy's constants are 7, its first pixel 30.
    void Run(const Shape& shape) {
        const auto root = CreateRootSignature({RootConstants(0, 4), RootConstants(1, 1)});
        struct {
            Subobject<D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_ROOT_SIGNATURE, ID3D12RootSignature*> signature;
            Subobject<D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_MS, D3D12_SHADER_BYTECODE> mesh;
            Subobject<D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_PS, D3D12_SHADER_BYTECODE> pixel;
            Subobject<D3D12_PIPELINE_STATE_SUBOBJECT_TYPE_RENDER_TARGET_FORMATS, D3D12_RT_FORMAT_ARRAY> formats;
        } stream{{.value = root.Get()},
                 {.value = kPixelPerGroupMS},
                 {.value = kFourWordsPS},
                 {.value = {{DXGI_FORMAT_R32G32B32A32_UINT}, 1}}};
        const D3D12_PIPELINE_STATE_STREAM_DESC streamDesc{sizeof stream, &stream};
        const auto pipeline = Create<ID3D12PipelineState>(&ID3D12Device2::CreatePipelineState, &streamDesc);

        const auto command = [&](std::optional<UINT> index) {
            Words words;
            for (UINT k = 0; k < shape.values; ++k)
                words.push_back(index ? 1 + *index % 4 + k : 7);
            words.push_back(index ? 2 * *index : kRowWidth - 2);
            words.insert(words.end(), {index ? 1 + *index % 2 : 1, 1, 1});
            return words;
        };
        const Words decoy = command({});
        const UINT argumentBytes = UINT(decoy.size() * 4), stride = argumentBytes + shape.padding;
        const UINT maxCount = shape.count.maxCount;
        ArgumentWords arguments(shape.argumentOffset + (maxCount + 1) * stride, decoy, shape.argumentOffset);
        for (UINT index = 0; index < maxCount; ++index)
            arguments.Put(shape.argumentOffset + index * stride, command(index));
        const auto argumentBuffer = CreateUploadBuffer(arguments.Get());
        const auto countBuffer = CreateUploadBuffer(CountWords(shape.count.countOffset, shape.count.count.value_or(0)));
        const auto signature = CreateSignature({Constants(0, shape.destination, shape.values),
                                                Constants(1, 0, 1),
                                                {D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH_MESH}},
                                               stride, root.Get());

        const Target row = CreateTarget(DXGI_FORMAT_R32G32B32A32_UINT);
        const Words listConstants = Sequence(4, 900u);
        BindTarget(List(), row);
        List()->SetGraphicsRootSignature(root.Get());
        List()->SetPipelineState(pipeline.Get());
        List()->SetGraphicsRoot32BitConstants(0, 4, listConstants.data(), 0);
        List()->SetGraphicsRoot32BitConstant(1, kRowWidth - 1, 0);
        List()->ExecuteIndirect(signature.Get(), maxCount, argumentBuffer.Get(), shape.argumentOffset,
                                shape.count.count ? countBuffer.Get() : nullptr, shape.count.countOffset);

        Words expected(4 * kRowWidth);
        for (UINT index = 0; index < CommandsRun(maxCount, shape.count.count); ++index) {
            for (UINT group = 0; group < 1 + index % 2; ++group) {
                const auto pixel = expected.begin() + 4 * (2 * index + group);
                std::ranges::copy(listConstants, pixel);
                for (UINT k = 0; k < shape.values; ++k)
                    pixel[shape.destination + k] = 1 + index % 4 + k;
            }
        }
        EXPECT_EQ(ReadBack(row.Get()), expected);
    }
};
INSTANTIATE_D3D12_TEST_SUITE(MeshShapes);

TEST_P(MeshShapes, EachCommandDispatchesWithItsOwnArgumentsWhereverTheyLie) {
    // As for dispatches, paddings and offsets that are no multiple of the arguments stay within the constants.
    const Shape shapes[] = {
        {0, 4, 0, 0, {2}},         {1, 2, 4, 8, {3}},           {3, 1, 20, 4, {4, 2, 4}},
        {2, 2, 48, 8, {5, 3, 12}}, {0, 3, 28, 12, {14, 20, 8}}, {1, 1, 20, 4, {1}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(testing::Message() << "shape " << &shape - shapes);
        Run(shape);
        Submit();
    }
}

} // namespace
