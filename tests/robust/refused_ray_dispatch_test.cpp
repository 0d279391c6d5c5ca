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

} // namespace
