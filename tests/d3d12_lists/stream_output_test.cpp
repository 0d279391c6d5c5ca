// Stream output as programs declare and bind it: entries that take a few components of an output from a later one,
// of a semantic index other than 0, into a slot other than the first, with gaps and strides wider than the entries;
// and views that start past the beginning of their buffer, whose filled size lies past the beginning of its own and
// starts above 0.

#include "d3d12_lists/list_fixture.h"

using namespace hlsl;

namespace {

LIST_TEST_SUITE(StreamOutputShapes);

// VALUE0 gives 10 to 13 and VALUE1 20 to 23, plus 100 for each vertex.
const Shader kValuesVS =
    VertexShader("lists.valuesVS", [](SV_VertexID id, Out<uint4, "VALUE0"> first, Out<uint4, "VALUE1"> second) {
        first = uint4(10, 11, 12, 13) + 100 * uint(id);
        second = uint4(20, 21, 22, 23) + 100 * uint(id);
        return float4(0, 0, 0.5f, 1);
    });

TEST_P(StreamOutputShapes, EachEntryWritesItsComponentsAfterWhatTheViewHoldsAlready) {
    constexpr uint32_t U = 0xEEEEEEEE;
    constexpr UINT kSlots = 2, kWords = 16;
    // The view starts 2 words into the buffer and holds 4 bytes already, so that the first vertex lands at word 3.
    constexpr UINT kViewWord = 2, kFilledBytes = 4, kFilledWord = 2;
    struct Row {
        const char* name;
        std::vector<D3D12_SO_DECLARATION_ENTRY> entries;
        std::vector<UINT> strides;
        Words written[kSlots]; // by two vertices, from where the view's filled size says; none for a slot not written
    };
    const Row rows[] = {
        {"whole", {{0, "VALUE", 0, 0, 4, 0}}, {16}, {{10, 11, 12, 13, 110, 111, 112, 113}, {}}},
        {"second semantic index, from a later component", {{0, "VALUE", 1, 1, 2, 0}}, {8}, {{21, 22, 121, 122}, {}}},
        {"with a gap and a wider stride",
         {{0, "VALUE", 0, 3, 1, 0}, {0, nullptr, 0, 0, 2, 0}, {0, "VALUE", 1, 0, 1, 0}},
         {20},
         {{13, U, U, 20, U, 113, U, U, 120, U}, {}}},
        {"both slots",
         {{0, "VALUE", 0, 2, 1, 0}, {0, "VALUE", 1, 0, 2, 1}},
         {4, 12},
         {{12, 112}, {20, 21, U, 120, 121, U}}},
    };

    const auto signature = CreateRootSignature({}, {},
                                               D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT |
                                                   D3D12_ROOT_SIGNATURE_FLAG_ALLOW_STREAM_OUTPUT);
    auto desc = PaintDesc();
    desc.pRootSignature = signature.Get();
    desc.InputLayout = {};
    desc.VS = kValuesVS;
    desc.PS = {};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desc.StreamOutput = {row.entries.data(), UINT(row.entries.size()), row.strides.data(), UINT(row.strides.size()),
                             D3D12_SO_NO_RASTERIZED_STREAM};
        const auto pipeline = CreateGraphicsPipeline(desc);
        std::vector<AppRef<ID3D12Resource>> streams, counters;
        D3D12_STREAM_OUTPUT_BUFFER_VIEW views[kSlots];
        for (UINT slot = 0; slot < kSlots; ++slot) {
            streams.push_back(CreateResource(BufferDesc(kWords * 4)));
            counters.push_back(CreateResource(BufferDesc(16)));
            Upload(streams.back().Get(), Words(kWords, U));
            Upload(counters.back().Get(), Words{U, U, kFilledBytes, 0});
            views[slot] = {streams.back()->GetGPUVirtualAddress() + kViewWord * 4, (kWords - kViewWord) * 4,
                           counters.back()->GetGPUVirtualAddress() + kFilledWord * 4};
        }

        const Target target = BeginPainting();
        List()->SetGraphicsRootSignature(signature.Get());
        List()->SetPipelineState(pipeline.Get());
        List()->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_POINTLIST);
        List()->SOSetTargets(0, kSlots, views);
        List()->DrawInstanced(2, 1, 0, 0);
        List()->SOSetTargets(0, 0, nullptr);
        for (UINT slot = 0; slot < kSlots; ++slot) {
            const Words& written = row.written[slot];
            if (written.empty())
                continue;
            SCOPED_TRACE(testing::Message() << "slot " << slot);
            Words expected(kWords, U);
            std::ranges::copy(written, expected.begin() + kViewWord + kFilledBytes / 4);
            EXPECT_EQ(ReadBack(streams[slot].Get()), expected);
            EXPECT_EQ(ReadBack(counters[slot].Get()), (Words{U, U, UINT(kFilledBytes + written.size() * 4), 0}));
        }
        Submit();
    }
}

} // namespace
