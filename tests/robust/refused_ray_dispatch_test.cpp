// A ray dispatch whose argument block the GPU refuses is dropped, on every way that rays are launched, and the next
// dispatch of the same pipeline is whole. A list that lacks memory it recorded with says so at Close.

#include "raytracing/pipelines.h"

#include <numeric>

namespace {

using namespace hlsl;

constexpr UINT kRays = 16, kFirstValue = 40;

// Finds its buffer in its shader record, so that a list with no root signature asks for nothing before the dispatch.
const Shader kCountUp = RayGenerationShader(
    "CountUp", [](DispatchRaysIndex at, RWStructuredBuffer<uint, 0> out) { out[at.x] = kFirstValue + at.x; });

class RefusedRayDispatch : public RayMachineTest {
protected:
    std::vector<uint32_t> Expected() const {
        std::vector<uint32_t> values(kRays);
        std::iota(values.begin(), values.end(), kFirstValue);
        return values;
    }

    const AppRef<ID3D12RootSignature> local = CreateRootSignature({RootView(D3D12_ROOT_PARAMETER_TYPE_UAV, 0)}, {},
                                                                  D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE);
};
INSTANTIATE_RAY_MACHINE_SUITE(RefusedRayDispatch);

TEST_P(RefusedRayDispatch, IsDroppedAndTheNextIsWhole) {
    StateObjectDescription description;
    description.Configs().Local(local.Get()).Library(RayLibrary({kCountUp}));
    const auto pipeline = CreateStateObject(*this, description);
    const AppRef<ID3D12Resource> image = CreateUAVBuffer(kRays * sizeof(uint32_t));
    ShaderTables tables(*this, pipeline.Get(), {u"CountUp", {image->GetGPUVirtualAddress()}});

    // The list's allocator is new, so the dispatch's block needs a buffer of its own: the one refused.
    const CommandList refused = CreateList();
    refused->SetPipelineState1(pipeline.Get());
    reference::FailNextAllocations();
    refused->DispatchRays(tables.Rays(kRays));
    // The JRL path takes the memory while it records, so Close tells of the refusal; the direct path takes it while it
    // encodes, and loses only the dispatch.
    EXPECT_EQ(refused->Close(), UsesJRL() ? E_OUTOFMEMORY : S_OK);
    ID3D12CommandList* const lists[] = {refused.Get()};
    Queue()->ExecuteCommandLists(1, lists);
    WaitForIdle();
    EXPECT_EQ(reference::AllocationsLeftToRefuse(), 0u) << "the dispatch asked for no memory";
    EXPECT_THAT(TakeReportKinds(), testing::IsEmpty());
    EXPECT_EQ(ReadBack(image.Get()), std::vector<uint32_t>(kRays)) << "the refused dispatch ran";

    List()->SetPipelineState1(pipeline.Get());
    List()->DispatchRays(tables.Rays(kRays));
    EXPECT_EQ(ReadBack(image.Get()), Expected());
}

// With more ray-generation shaders than one pipeline finds, each has a pipeline of its own, and the dispatches go
// through indirect commands. The JRL path takes a range of them while it records; a refused one loses the call, and
// Close says so.
TEST_P(RefusedRayDispatch, ARefusedRangeOfIndirectCommandsDropsTheCallAndCloseSaysSo) {
    if (!UsesJRL() || GetParam().profile.os.major < 15)
        GTEST_SKIP() << "only the JRL path takes indirect commands while it records, from OS 15 on";
    const Shader others[] = {RayGenerationShader("Spare", [](RWStructuredBuffer<uint, 0>) {}),
                             RayGenerationShader("Other", [](RWStructuredBuffer<uint, 0>) {})};
    StateObjectDescription description;
    description.Configs().Local(local.Get()).Library(RayLibrary({kCountUp, others[0], others[1]}));
    const auto pipeline = CreateStateObject(*this, description);
    const AppRef<ID3D12Resource> image = CreateUAVBuffer(kRays * sizeof(uint32_t));
    ShaderTables tables(*this, pipeline.Get(), {u"CountUp", {image->GetGPUVirtualAddress()}});

    // More commands than the range that the first dispatch took has left, in memory that it has already taken.
    constexpr UINT kCommands = 128;
    const std::vector<D3D12_DISPATCH_RAYS_DESC> descriptions(kCommands, *tables.Rays(kRays));
    const auto arguments = CreateUploadBuffer(descriptions);
    const D3D12_INDIRECT_ARGUMENT_DESC rays{D3D12_INDIRECT_ARGUMENT_TYPE_DISPATCH_RAYS};
    const D3D12_COMMAND_SIGNATURE_DESC signatureDesc{sizeof(D3D12_DISPATCH_RAYS_DESC), 1, &rays};
    const auto signature = Create<ID3D12CommandSignature>(&ID3D12Device::CreateCommandSignature, &signatureDesc,
                                                          static_cast<ID3D12RootSignature*>(nullptr));

    const CommandList refused = CreateList();
    refused->SetPipelineState1(pipeline.Get());
    refused->DispatchRays(tables.Rays(kRays));
    reference::FailNextAllocations();
    refused->ExecuteIndirect(signature.Get(), kCommands, arguments.Get(), 0, nullptr, 0);
    EXPECT_EQ(reference::AllocationsLeftToRefuse(), 0u) << "the call asked for no memory";
    EXPECT_EQ(refused->Close(), E_OUTOFMEMORY);
    ID3D12CommandList* const lists[] = {refused.Get()};
    Queue()->ExecuteCommandLists(1, lists);
    WaitForIdle();
    EXPECT_EQ(ReadBack(image.Get()), std::vector<uint32_t>(kRays)) << "a list that lacks memory ran";

    // One command: the others would write the same values beside it.
    List()->SetPipelineState1(pipeline.Get());
    List()->ExecuteIndirect(signature.Get(), 1, arguments.Get(), 0, nullptr, 0);
    EXPECT_EQ(ReadBack(image.Get()), Expected());
}

} // namespace
