// Growth of the raytracing paths' costs: recording and encoding many bottom-level builds, and making a pipeline of many
// hit groups. Each is measured at two sizes in one run and reported as their ratio, which stays near the ratio of the
// sizes when the cost of each item does not grow with their number. The GPU does not run the work.

#include "boundary/ref.h"
#include "host/host.h"
#include "raytracing/descriptions.h"
#include "reference/gpu/control.h"
#include "support/floor.h"

#include <d3d12.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Holds the device, queue, allocator, list and fence that both benchmarks share. Between
// submissions the list is open for recording: CreateCommandList hands it out open, and Submit ends
// by resetting it.
class Device {
public:
    Device() {
        setenv("VLM_ZRL4", "0", 1);
        Host::Install();
        reference::SetGpuExecutes(false);
        D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(m_device.Put()));
        const D3D12_COMMAND_QUEUE_DESC queue{D3D12_COMMAND_LIST_TYPE_DIRECT};
        m_device->CreateCommandQueue(&queue, IID_PPV_ARGS(m_queue.Put()));
        m_device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(m_allocator.Put()));
        m_device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, m_allocator.Get(), nullptr,
                                    IID_PPV_ARGS(m_list.Put()));
        m_device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(m_fence.Put()));
    }

    ID3D12Device5* Get() const { return m_device.Get(); }

    // Unordered access is left out for upload buffers, because D3D12 does not allow it in that
    // heap. The other buffers here need it, since acceleration structures and their scratch memory
    // must be created with that flag.
    AppRef<ID3D12Resource> Buffer(UINT64 size, D3D12_HEAP_TYPE type, D3D12_RESOURCE_STATES state) const {
        const D3D12_HEAP_PROPERTIES heap{type};
        const D3D12_RESOURCE_DESC desc{.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER,
                                       .Width = size,
                                       .Height = 1,
                                       .DepthOrArraySize = 1,
                                       .MipLevels = 1,
                                       .SampleDesc = {1, 0},
                                       .Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR,
                                       .Flags = type == D3D12_HEAP_TYPE_UPLOAD
                                                    ? D3D12_RESOURCE_FLAG_NONE
                                                    : D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS};
        AppRef<ID3D12Resource> buffer;
        m_device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                          IID_PPV_ARGS(buffer.Put()));
        return buffer;
    }

    // Records what `record` puts in the list, and has the queue encode it.
    template <class Record>
    void Submit(Record record) {
        record(m_list.Get());
        m_list->Close();
        ID3D12CommandList* const lists[] = {m_list.Get()};
        m_queue->ExecuteCommandLists(1, lists);
        // The value rises with each submission, so the wait below cannot be met by an earlier
        // signal.
        m_queue->Signal(m_fence.Get(), ++m_value);
        // With a null event this call itself blocks until the fence reaches the value. The
        // allocator may only be reset once the work recorded from it is finished, so the wait has
        // to come before the resets.
        m_fence->SetEventOnCompletion(m_value, nullptr);
        m_allocator->Reset();
        m_list->Reset(m_allocator.Get(), nullptr);
    }

private:
    AppRef<ID3D12Device5> m_device;
    AppRef<ID3D12CommandQueue> m_queue;
    AppRef<ID3D12CommandAllocator> m_allocator;
    AppRef<ID3D12GraphicsCommandList4> m_list;
    AppRef<ID3D12Fence> m_fence;
    // The last value signalled. The fence starts at 0, so the first submission signals 1.
    UINT64 m_value = 0;
};

// Made at the first call and kept until the program ends. Both measures call it before their timed
// bodies, so the cost of setting up the device stays out of the results.
Device& TheDevice() {
    static Device device;
    return device;
}

// One triangle each, into structures side by side.
double NanosecondsForBuilds(UINT count) {
    Device& device = TheDevice();
    const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const auto vertexBuffer = device.Buffer(sizeof vertices, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_STATE_GENERIC_READ);
    D3D12_RAYTRACING_GEOMETRY_DESC geometry{D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES,
                                            D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE};
    geometry.Triangles.VertexFormat = DXGI_FORMAT_R32G32B32_FLOAT;
    geometry.Triangles.VertexCount = 3;
    // The stride is 12 bytes, three floats to a vertex, so three vertices span the 36 bytes of the
    // buffer.
    geometry.Triangles.VertexBuffer = {vertexBuffer->GetGPUVirtualAddress(), 12};
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS inputs{
        D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL,
        {},
        1,
        D3D12_ELEMENTS_LAYOUT_ARRAY,
        {.pGeometryDescs = &geometry}};
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
    // The inputs are the same for every build, so one query gives the sizes for all of them.
    device.Get()->GetRaytracingAccelerationStructurePrebuildInfo(&inputs, &info);

    // Structure number `index` starts at index times the maximum result size, so none overlaps the
    // next. With a count of 10,000 the last one starts at 9,999 times that size.
    const auto structures = device.Buffer(count * info.ResultDataMaxSizeInBytes, D3D12_HEAP_TYPE_DEFAULT,
                                          D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE);
    const auto scratch =
        device.Buffer(info.ScratchDataSizeInBytes, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    // The inputs point to `geometry`, and the lambda refers to the locals above, so it must not
    // outlive this function.
    const auto record = [&](ID3D12GraphicsCommandList4* list) {
        for (UINT index = 0; index < count; ++index) {
            const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC desc{structures->GetGPUVirtualAddress() +
                                                                              index * info.ResultDataMaxSizeInBytes,
                                                                          inputs, 0, scratch->GetGPUVirtualAddress()};
            list->BuildRaytracingAccelerationStructure(&desc, 0, nullptr);
        }
    };
    device.Submit(record); // the addresses have their structures from now on
    // The best of 15 submissions, each timed from recording to the fence's signal. The result is
    // for all `count` builds together, not for one.
    return NanosecondsPerCall(1, [&] { device.Submit(record); }, 15);
}

// The bodies are empty, so the shaders add as little as they can to the cost of the pipeline. Hit
// and miss take the same payload type.
const hlsl::Shader kRayGeneration = hlsl::RayGenerationShader("Trace", [](hlsl::DispatchRaysIndex) {});
const hlsl::Shader kHit = hlsl::ClosestHitShader("Hit", [](hlsl::RayPayload<uint32_t>) {});
const hlsl::Shader kMiss = hlsl::MissShader("Miss", [](hlsl::RayPayload<uint32_t>) {});

// Times the making of one pipeline with this many hit groups, as the best of five. The library,
// the names and the description are prepared once, outside the timed body.
double NanosecondsForPipeline(UINT hitGroups) {
    Device& device = TheDevice();
    const std::vector<std::byte> library = RayLibrary({kRayGeneration, kHit, kMiss});
    std::vector<std::u16string> names;
    for (UINT index = 0; index < hitGroups; ++index) {
        // Each group needs a name of its own within the pipeline, though all of them use the one
        // closest-hit shader.
        const std::string name = "Group" + std::to_string(index);
        // Copying character by character widens the name to UTF-16, which is right because it
        // holds only ASCII.
        names.emplace_back(name.begin(), name.end());
    }
    // All names are in place before pointers to them are taken. A vector that grows moves its
    // strings, and a short string may keep its characters inside itself, so an earlier pointer
    // could be left dangling.
    StateObjectDescription description;
    description.Configs().Library(library);
    for (const std::u16string& name : names)
        description.HitGroup(name.c_str(), u"Hit");
    return NanosecondsPerCall(
        1,
        [&] {
            // The holder is local to the call, so its destruction is timed along with the
            // creation.
            AppRef<ID3D12StateObject> pipeline;
            device.Get()->CreateStateObject(description.Get(), IID_PPV_ARGS(pipeline.Put()));
            benchmark::DoNotOptimize(pipeline.Get());
        },
        5);
}

// Divides the time at the large size by the time at the small one. For 1,000 and 10,000 items the
// sizes' ratio is 10: a constant cost per item gives a growth near 10, a cost per item that rises
// with the count gives more, up to about 100 if the total is quadratic.
template <class Measure>
void ReportGrowth(benchmark::State& state, Measure measure, UINT small, UINT large) {
    double ratio = 0;
    for (auto _ : state)
        ratio = measure(large) / measure(small);
    state.counters["growth"] = ratio;
    // The cast keeps the division from being done in integers, which would drop a fraction.
    state.counters["items_ratio"] = double(large) / small;
}

void BottomLevelBuilds(benchmark::State& state) {
    ReportGrowth(state, NanosecondsForBuilds, 1'000, 10'000);
}
// One iteration is enough, because the measure repeats its own batches and keeps the best. The
// time shown for the benchmark also includes setup and both sizes, so the counters are the result
// to read.
BENCHMARK(BottomLevelBuilds)->Iterations(1)->Unit(benchmark::kMillisecond);

// Sizes of 200 and 2,000 give the same ratio of 10 as the builds above.
void HitGroups(benchmark::State& state) {
    ReportGrowth(state, NanosecondsForPipeline, 200, 2'000);
}
BENCHMARK(HitGroups)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
