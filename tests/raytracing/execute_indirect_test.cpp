// ExecuteIndirect with a ray-dispatch signature: which of the commands dispatch, up to the maximum or the count that
// the GPU finds, whether one pipeline finds each ray-generation shader or each has a pipeline of its own.

#include "raytracing/pipelines.h"
#include "support/captured_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace {

using namespace hlsl;

constexpr UINT kCommands = 4, kStride = 128, kMarker = 100;

// Each dispatch is one ray, which writes the number that its ray-generation record holds to its place.
Shader MarkAs(std::string name) {
    return RayGenerationShader(std::move(name), [](ConstantBuffer<uint, 1> number, RWStructuredBuffer<uint, 0> out) {
        out[number] = kMarker + number;
    });
}

class RayExecuteIndirect : public RayMachineTest {
protected:
    // With more ray-generation shaders than one pipeline finds, each has a pipeline of its own, chosen on the GPU.
    AppRef<ID3D12StateObject> Pipeline(bool ownPipelines) {
        const std::vector<std::byte> library = ownPipelines
                                                   ? RayLibrary({MarkAs("Mark"), MarkAs("Spare"), MarkAs("Other")})
                                                   : RayLibrary({MarkAs("Mark")});
        StateObjectDescription description;
        description.Configs().Local(local.Get()).Library(library);
        return CreateStateObject(*this, description);
    }

    // kCommands descriptions from `offset` on, command i naming record i, which names dispatch i and the output.
    // Before them, whole commands name the last record.
    AppRef<ID3D12Resource> Arguments(ID3D12StateObject* pipeline, D3D12_GPU_VIRTUAL_ADDRESS output, UINT offset = 0) {
        std::vector<Identifier> records;
        for (uint64_t number = 0; number < kCommands; ++number)
            records.insert(records.end(), {IdentifierOf(pipeline, u"Mark").value(), {number, output}});
        m_records = CreateUploadBuffer(records);

        constexpr UINT64 kRecord = 2 * sizeof(Identifier);
        std::vector<std::byte> arguments(offset + kCommands * kStride);
        const auto put = [&](UINT at, UINT number) {
            const D3D12_DISPATCH_RAYS_DESC rays{
                {m_records->GetGPUVirtualAddress() + number * kRecord, kRecord}, {}, {}, {}, 1, 1, 1};
            std::memcpy(arguments.data() + at, &rays, sizeof rays);
        };
        for (UINT decoy = 0; decoy < offset; decoy += kStride)
            put(decoy, kCommands - 1);
        for (UINT number = 0; number < kCommands; ++number)
            put(offset + number * kStride, number);
        return CreateUploadBuffer(arguments);
    }

    static std::vector<uint32_t> Ran(UINT dispatches) {
        std::vector<uint32_t> marks(kCommands);
        for (UINT number = 0; number < dispatches; ++number)
            marks[number] = kMarker + number;
        return marks;
    }

    const AppRef<ID3D12RootSignature> local =
        CreateRootSignature({RootConstants(1, 1), RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0)}, {},
                            D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE);
    const D3D12_INDIRECT_ARGUMENT_DESC m_rays{D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH_RAYS};
    const D3D12_COMMAND_SIGNATURE_DESC m_signatureDesc{kStride, 1, &m_rays};
    const AppRef<ID3D12CommandSignature> signature = Create<ID3D12CommandSignature>(
        &ID3D12Device::CreateCommandSignature, &m_signatureDesc, static_cast<ID3D12RootSignature*>(nullptr));

private:
    AppRef<ID3D12Resource> m_records;
};
INSTANTIATE_RAY_MACHINE_SUITE(RayExecuteIndirect);

// The count buffer holds 1 wherever the count is not, and what lies before the arguments dispatches the last record.
TEST_P(RayExecuteIndirect, DispatchesEachCommandUpToTheMaximumOrTheCountThatTheGPUReads) {
    struct Case {
        UINT maxCommandCount;
        std::optional<uint32_t> count; // in a buffer of the GPU
        UINT dispatches;
        UINT argumentOffset = 0, countOffset = 0;
    };
    constexpr Case kCases[] = {{1, {}, 1},
                               {3, {}, 3},
                               {4, 2, 2},
                               {2, 9, 2},
                               {4, 0, 0},
                               {3, {}, 3, kStride},
                               {3, 2, 2, kStride, 8},
                               {1, {}, 1, 2 * kStride},
                               {2, 0, 0, kStride, 4}};

    CapturedLog log;
    bool counted = false;
    for (const bool ownPipelines : {false, true}) {
        const auto pipeline = Pipeline(ownPipelines);
        for (const auto& [maxCommandCount, count, dispatches, argumentOffset, countOffset] : kCases) {
            SCOPED_TRACE(testing::Message() << (ownPipelines ? "own pipelines, " : "one pipeline, ") << "maximum "
                                            << maxCommandCount << ", count " << count.value_or(~0u) << " at "
                                            << countOffset << ", arguments at " << argumentOffset);
            const auto output = CreateUAVBuffer(kCommands * sizeof(uint32_t));
            const auto arguments = Arguments(pipeline.Get(), output->GetGPUVirtualAddress(), argumentOffset);
            std::vector<uint32_t> counts(countOffset / 4 + 1, 1);
            counts[countOffset / 4] = count.value_or(0);
            const auto countBuffer = CreateUploadBuffer(counts);

            ID3D12GraphicsCommandList10* list = List();
            list->SetPipelineState1(pipeline.Get());
            list->ExecuteIndirect(signature.Get(), maxCommandCount, arguments.Get(), argumentOffset,
                                  count ? countBuffer.Get() : nullptr, countOffset);
            EXPECT_EQ(ReadBack(output.Get()), Ran(dispatches));
            // The report is made once per process.
            counted |= count.has_value();
            if (!counted) {
                EXPECT_FALSE(log.Contains("Unsupported")) << "a call without a count is whole";
            }
        }
    }
    EXPECT_EQ(log.Count(UsesJRL() ? "Unsupported: ExecuteIndirect with DispatchRays type and Root Arguments, Count "
                                    "Buffer or Predication is not supported"
                                  : "Unsupported: Function not implemented: ExecuteIndirect"),
              1u);
}

// A predicated call without a count buffer is whole on both paths: it has nothing to report.
TEST_P(RayExecuteIndirect, APassingPredicateLetsEveryDispatchThrough) {
    CapturedLog log;
    const auto pipeline = Pipeline(true);
    const auto output = CreateUAVBuffer(kCommands * sizeof(uint32_t));
    const auto arguments = Arguments(pipeline.Get(), output->GetGPUVirtualAddress());
    const auto predicate = CreateUploadBuffer(std::array<UINT64, 1>{1});

    ID3D12GraphicsCommandList10* list = List();
    list->SetPipelineState1(pipeline.Get());
    list->SetPredication(predicate.Get(), 0, D3D12_PREDICATION_OP_EQUAL_ZERO);
    list->ExecuteIndirect(signature.Get(), 2, arguments.Get(), 0, nullptr, 0);
    list->SetPredication(nullptr, 0, D3D12_PREDICATION_OP_EQUAL_ZERO);
    EXPECT_EQ(ReadBack(output.Get()), Ran(2));
    EXPECT_EQ(log.Count("Unsupported"), 0u);
}

// The predicate lets every dispatch of a call through or none, for ExecuteIndirect with and without a count that the
// GPU reads and for DispatchRays, whether one pipeline finds each ray-generation shader or each has a pipeline of its
// own, chosen on the GPU through indirect commands. The list is recorded first without a predicate, with the same
// allocator, which leaves commands in the range that the predicated call takes.
TEST_P(RayExecuteIndirect, APredicateLetsEveryDispatchOfACallThroughOrNone) {
    struct Predicate {
        UINT64 value;
        D3D12_PREDICATION_OP operation;
        bool passes;
    };
    constexpr std::optional<Predicate> kPredicates[] = {
        std::nullopt, Predicate{0, D3D12_PREDICATION_OP_EQUAL_ZERO, false},
        Predicate{1, D3D12_PREDICATION_OP_NOT_EQUAL_ZERO, false}, Predicate{1, D3D12_PREDICATION_OP_EQUAL_ZERO, true},
        Predicate{0, D3D12_PREDICATION_OP_NOT_EQUAL_ZERO, true}};

    const auto output = CreateUAVBuffer(kCommands * sizeof(uint32_t));
    const auto countBuffer = CreateUploadBuffer(std::array<uint32_t, 1>{2});
    for (const bool ownPipelines : {false, true}) {
        const auto pipeline = Pipeline(ownPipelines);
        const auto arguments = Arguments(pipeline.Get(), output->GetGPUVirtualAddress());
        ShaderTables tables(*this, pipeline.Get(), {u"Mark", {0, output->GetGPUVirtualAddress()}});
        const std::pair<UINT, std::function<void(ID3D12GraphicsCommandList10*)>> kCalls[] = {
            {kCommands,
             [&](ID3D12GraphicsCommandList10* list) {
                 list->ExecuteIndirect(signature.Get(), kCommands, arguments.Get(), 0, nullptr, 0);
             }},
            {2,
             [&](ID3D12GraphicsCommandList10* list) {
                 list->ExecuteIndirect(signature.Get(), kCommands, arguments.Get(), 0, countBuffer.Get(), 0);
             }},
            {1, [&](ID3D12GraphicsCommandList10* list) { list->DispatchRays(tables.Rays(1)); }},
        };
        for (const auto& [dispatches, call] : kCalls) {
            const CommandList list = CreateList();
            bool recorded = false;
            for (const std::optional<Predicate>& predicate : kPredicates) {
                SCOPED_TRACE(testing::Message() << (ownPipelines ? "own pipelines, " : "one pipeline, ") << dispatches
                                                << " dispatches, predicate "
                                                << (predicate ? std::to_string(predicate->value) + " under operation " +
                                                                    std::to_string(predicate->operation)
                                                              : std::string("none")));
                Upload(output.Get(), std::vector<uint32_t>(kCommands));
                if (std::exchange(recorded, true)) {
                    ASSERT_EQ(list.allocator->Reset(), S_OK);
                    ASSERT_EQ(list->Reset(list.allocator.Get(), nullptr), S_OK);
                }
                const auto buffer = CreateUploadBuffer(std::array<UINT64, 1>{predicate ? predicate->value : 0});
                list->SetPipelineState1(pipeline.Get());
                if (predicate)
                    list->SetPredication(buffer.Get(), 0, predicate->operation);
                call(list.Get());
                Execute(list.Get());
                WaitForIdle();
                EXPECT_EQ(ReadBack(output.Get()), Ran(!predicate || predicate->passes ? dispatches : 0));
            }
        }
    }
}

// The GPU reads the predicate, all 64 bits of it, each time it runs the list, for ExecuteIndirect and for DispatchRays,
// also one from a bundle; what follows SetPredication without a buffer runs whatever the buffer holds.
TEST_P(RayExecuteIndirect, AListExecutedAgainFollowsWhatThePredicateHoldsThenUntilItIsTurnedOff) {
    struct Run {
        UINT64 value;
        bool passes;
    };
    constexpr Run kRuns[] = {{1, true}, {0, false}, {UINT64{1} << 32, true}, {0, false}};

    const auto output = CreateUAVBuffer(kCommands * sizeof(uint32_t));
    for (const bool ownPipelines : {false, true}) {
        const auto pipeline = Pipeline(ownPipelines);
        const auto arguments = Arguments(pipeline.Get(), output->GetGPUVirtualAddress());
        ShaderTables bundled(*this, pipeline.Get(), {u"Mark", {1, output->GetGPUVirtualAddress()}});
        ShaderTables predicated(*this, pipeline.Get(), {u"Mark", {2, output->GetGPUVirtualAddress()}});
        ShaderTables after(*this, pipeline.Get(), {u"Mark", {3, output->GetGPUVirtualAddress()}});
        std::array<UINT64, 1> value{};
        const auto predicate = CreateUploadBuffer(value);

        const auto bundleAllocator =
            Create<ID3D12CommandAllocator>(&ID3D12Device::CreateCommandAllocator, D3D12_COMMAND_LIST_TYPE_BUNDLE);
        const auto bundle =
            Create<ID3D12GraphicsCommandList6>(&ID3D12Device::CreateCommandList, 0, D3D12_COMMAND_LIST_TYPE_BUNDLE,
                                               bundleAllocator.Get(), static_cast<ID3D12PipelineState*>(nullptr));
        bundle->SetPipelineState1(pipeline.Get());
        bundle->DispatchRays(bundled.Rays(1));
        ASSERT_EQ(bundle->Close(), S_OK);

        const CommandList list = CreateList();
        list->SetPipelineState1(pipeline.Get());
        list->SetPredication(predicate.Get(), 0, D3D12_PREDICATION_OP_EQUAL_ZERO);
        list->ExecuteIndirect(signature.Get(), 1, arguments.Get(), 0, nullptr, 0);
        list->ExecuteBundle(bundle.Get());
        list->DispatchRays(predicated.Rays(1));
        list->SetPredication(nullptr, 0, D3D12_PREDICATION_OP_EQUAL_ZERO);
        list->DispatchRays(after.Rays(1));
        ASSERT_EQ(list->Close(), S_OK);

        for (const auto& [held, passes] : kRuns) {
            SCOPED_TRACE(testing::Message()
                         << (ownPipelines ? "own pipelines, " : "one pipeline, ") << "predicate " << held);
            Upload(output.Get(), std::vector<uint32_t>(kCommands));
            void* mapped = nullptr;
            ASSERT_EQ(predicate->Map(0, nullptr, &mapped), S_OK);
            std::memcpy(mapped, &held, sizeof held);
            predicate->Unmap(0, nullptr);
            ID3D12CommandList* const lists[] = {list.Get()};
            Queue()->ExecuteCommandLists(1, lists);
            WaitForIdle();
            std::vector<uint32_t> expected = Ran(passes ? 3 : 0);
            expected[3] = kMarker + 3;
            EXPECT_EQ(ReadBack(output.Get()), expected);
        }
    }
}

// A list that the program executes again dispatches again, from what the argument buffer holds then.
TEST_P(RayExecuteIndirect, RunsAgainFromTheArgumentsOfTheTime) {
    const auto pipeline = Pipeline(true);
    const auto output = CreateUAVBuffer(kCommands * sizeof(uint32_t));
    const auto arguments = Arguments(pipeline.Get(), output->GetGPUVirtualAddress());
    std::array<uint32_t, 1> count{1};
    const auto countBuffer = CreateUploadBuffer(count);

    const CommandList list = CreateList();
    list->SetPipelineState1(pipeline.Get());
    list->ExecuteIndirect(signature.Get(), kCommands, arguments.Get(), 0, countBuffer.Get(), 0);
    Execute(list.Get());
    WaitForIdle();
    EXPECT_EQ(ReadBack(output.Get()), Ran(1));

    void* mapped = nullptr;
    ASSERT_EQ(countBuffer->Map(0, nullptr, &mapped), S_OK);
    *static_cast<uint32_t*>(mapped) = 3;
    countBuffer->Unmap(0, nullptr);
    ID3D12CommandList* const lists[] = {list.Get()};
    Queue()->ExecuteCommandLists(1, lists);
    WaitForIdle();
    EXPECT_EQ(ReadBack(output.Get()), Ran(3));
}

} // namespace
