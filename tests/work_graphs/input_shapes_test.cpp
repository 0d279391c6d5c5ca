// Graph inputs as programs lay them out, in each of the four modes: records further apart than they are long, node
// inputs further apart than their structures, and entry points other than the first. Whatever lies between two
// records or two inputs is a decoy, which adds a number of its own when it is read.

#include "work_graphs/graphs.h"

#include <set>

namespace {

using namespace graphs;

constexpr uint32_t kDecoyRecord = 1000, kDecoyInputRecord = 100000;

// Element i at i × stride, and between elements copies of the decoy, one after another.
template <class T>
std::vector<std::byte> Strided(const std::vector<T>& elements, UINT64 stride, const T& decoy) {
    std::vector<std::byte> bytes(std::max<UINT64>(elements.size() * stride, stride));
    for (UINT64 offset = 0; offset + sizeof decoy <= bytes.size(); offset += sizeof decoy)
        std::memcpy(bytes.data() + offset, &decoy, sizeof decoy);
    for (size_t index = 0; index < elements.size(); ++index)
        std::memcpy(bytes.data() + index * stride, &elements[index], sizeof(T));
    return bytes;
}

// Entry points "graphs.addOnce", which adds its records' values, and "graphs.addTenTimes", which adds ten times them.
class GraphInputShapes : public WorkGraphTest {
protected:
    void SetUp() override {
        StateObjectDescription description = Description(Library({kAddOnce, kAddTenTimes}));
        graph = Create(description);
        ASSERT_TRUE(graph.object);
        const AppRef<ID3D12WorkGraphProperties> properties = Properties(graph.object.Get());
        once = properties->GetEntrypointIndex(0, {u"graphs.addOnce", 0});
        tenTimes = properties->GetEntrypointIndex(0, {u"graphs.addTenTimes", 0});
        ASSERT_EQ(std::set({once, tenTimes}), std::set({0u, 1u}));
    }

    // The records of one entry point, and how far apart they lie.
    struct Input {
        bool tenTimes;
        std::vector<Work> records;
        UINT64 stride;
    };

    uint32_t EntryOf(const Input& input) const { return input.tenTimes ? tenTimes : once; }

    static uint32_t Sum(const std::vector<Input>& inputs) {
        uint32_t total = 0;
        for (const Input& input : inputs)
            for (const Work& record : input.records)
                total += (input.tenTimes ? 10 : 1) * record.value;
        return total;
    }

    D3D12_GPU_VIRTUAL_ADDRESS Keep(const std::vector<std::byte>& bytes) {
        return m_kept.emplace_back(CreateUploadBuffer(bytes))->GetGPUVirtualAddress();
    }
    const std::vector<std::byte>& KeepOnCPU(std::vector<std::byte> bytes) {
        return m_cpuKept.emplace_back(std::move(bytes));
    }

    D3D12_NODE_CPU_INPUT CPUInput(const Input& input) {
        const std::vector<std::byte>& records = KeepOnCPU(Strided(input.records, input.stride, Work{kDecoyRecord}));
        return {EntryOf(input), UINT(input.records.size()), records.data(), input.stride};
    }
    D3D12_NODE_GPU_INPUT GPUInput(const Input& input) {
        return {EntryOf(input),
                UINT(input.records.size()),
                {Keep(Strided(input.records, input.stride, Work{kDecoyRecord})), input.stride}};
    }
    // A decoy input names the first entry point and one record.
    D3D12_NODE_CPU_INPUT DecoyCPUInput() { return CPUInput({false, {{kDecoyInputRecord}}, sizeof(Work)}); }
    D3D12_NODE_GPU_INPUT DecoyGPUInput() { return GPUInput({false, {{kDecoyInputRecord}}, sizeof(Work)}); }

    // The one input, or all of them, in the mode's form, with node inputs `inputStride` apart.
    D3D12_DISPATCH_GRAPH_DESC Desc(D3D12_DISPATCH_MODE mode, const std::vector<Input>& inputs, UINT64 inputStride) {
        D3D12_DISPATCH_GRAPH_DESC desc{.Mode = mode};
        switch (mode) {
        case D3D12_DISPATCH_MODE_NODE_CPU_INPUT: desc.NodeCPUInput = CPUInput(inputs[0]); break;
        case D3D12_DISPATCH_MODE_NODE_GPU_INPUT:
            desc.NodeGPUInput =
                Keep(Strided(std::vector{GPUInput(inputs[0])}, sizeof(D3D12_NODE_GPU_INPUT), D3D12_NODE_GPU_INPUT{}));
            break;
        case D3D12_DISPATCH_MODE_MULTI_NODE_CPU_INPUT: {
            std::vector<D3D12_NODE_CPU_INPUT> nodes;
            for (const Input& input : inputs)
                nodes.push_back(CPUInput(input));
            const std::vector<std::byte>& laid = KeepOnCPU(Strided(nodes, inputStride, DecoyCPUInput()));
            desc.MultiNodeCPUInput = {UINT(nodes.size()), reinterpret_cast<const D3D12_NODE_CPU_INPUT*>(laid.data()),
                                      inputStride};
            break;
        }
        case D3D12_DISPATCH_MODE_MULTI_NODE_GPU_INPUT: {
            std::vector<D3D12_NODE_GPU_INPUT> nodes;
            for (const Input& input : inputs)
                nodes.push_back(GPUInput(input));
            const D3D12_MULTI_NODE_GPU_INPUT multi{UINT(nodes.size()),
                                                   {Keep(Strided(nodes, inputStride, DecoyGPUInput())), inputStride}};
            desc.MultiNodeGPUInput = Keep(Strided(std::vector{multi}, sizeof multi, D3D12_MULTI_NODE_GPU_INPUT{}));
            break;
        }
        }
        return desc;
    }

    Graph graph;
    UINT once = 0, tenTimes = 0;

private:
    std::vector<AppRef<ID3D12Resource>> m_kept;
    std::deque<std::vector<std::byte>> m_cpuKept;
};
WORK_GRAPH_TEST_SUITE(GraphInputShapes);

TEST_P(GraphInputShapes, EveryModeReadsEachRecordAndEachInputAtItsStride) {
    const std::vector<Work> records{{1}, {2}, {3}};
    struct Shape {
        std::vector<Input> inputs; // the first alone in the single-node modes; one for each entry point at most
        UINT64 inputStride;        // of the multi-node modes, over the size of the structure
    };
    const Shape shapes[] = {
        {{{false, records, sizeof(Work)}}, 0},
        {{{true, records, sizeof(Work)}}, 0},
        {{{true, records, 12}}, 0},
        {{{false, records, 32}, {true, {{4}, {5}}, 8}}, 24},
        {{{true, records, 16}, {false, {{6}, {7}}, 20}}, 48},
    };
    constexpr D3D12_DISPATCH_MODE kModes[] = {D3D12_DISPATCH_MODE_NODE_CPU_INPUT, D3D12_DISPATCH_MODE_NODE_GPU_INPUT,
                                              D3D12_DISPATCH_MODE_MULTI_NODE_CPU_INPUT,
                                              D3D12_DISPATCH_MODE_MULTI_NODE_GPU_INPUT};
    for (const Shape& shape : shapes) {
        for (const D3D12_DISPATCH_MODE mode : kModes) {
            const bool multi =
                mode == D3D12_DISPATCH_MODE_MULTI_NODE_CPU_INPUT || mode == D3D12_DISPATCH_MODE_MULTI_NODE_GPU_INPUT;
            SCOPED_TRACE(testing::Message() << "shape " << &shape - shapes << ", mode " << mode);
            const UINT64 structure = mode == D3D12_DISPATCH_MODE_MULTI_NODE_CPU_INPUT ? sizeof(D3D12_NODE_CPU_INPUT)
                                                                                      : sizeof(D3D12_NODE_GPU_INPUT);
            const std::vector inputs = multi ? shape.inputs : std::vector{shape.inputs[0]};
            Upload(Total(), std::vector<uint32_t>(4, 0));
            Dispatch(graph.identifier, Desc(mode, inputs, structure + shape.inputStride));
            Submit();
            EXPECT_EQ(ReadTotal(), Sum(inputs));
        }
    }
}

} // namespace
