// Evaluating a super sampler as a program's frame does it, on the direct Direct3D 12 path: what one evaluation costs
// against the floor of recording a draw, and what a steady frame of them allocates (the target is none); and what a
// steady frame of spatial scales, of frame generation and of ray reconstruction allocates.

#include "boundary/ref.h"
#include "d3d12/lists/zrl_list.h"
#include "host/host.h"
#include "reference/gpu/control.h"
#include "support/allocations.h"
#include "support/floor.h"
#include "vendor/ngx/denoiser.h"
#include "vendor/ngx/entry_points.h"
#include "vendor/ngx/frame_generator.h"
#include "vendor/ngx/image_signal_processor.h"
#include "vendor/own_object.h"

#include <d3d12.h>

#include <cstdlib>

namespace {

constexpr UINT kRender = 960, kOutput = 1920;

class Scene {
public:
    Scene() {
        setenv("VLM_ZRL4", "0", 1);
        Host::Install();
        reference::SetGpuExecutes(false);
        D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(m_device.Put()));
        m_device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(m_allocator.Put()));
        m_device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, m_allocator.Get(), nullptr,
                                    IID_PPV_ARGS(m_list.Put()));

        NVSDK_NGX_D3D12_AllocateParameters(&m_block);
        m_block->Set("Width", kRender);
        m_block->Set("Height", kRender);
        m_block->Set("OutWidth", kOutput);
        m_block->Set("OutHeight", kOutput);
        NVSDK_NGX_D3D12_CreateFeature(m_list.Get(), NVSDK_NGX_Feature_SuperSampling, m_block, &m_sampler);
        // No entry point makes the spatial scaler, and the others' gates ask for the vendor's libraries beside the
        // program; the exports evaluate each once it is made.
        const AppRef<D3D12GraphicsCommandList> list = FindOwnObject<D3D12GraphicsCommandList>(m_list.Get());
        if (auto* direct = dynamic_cast<D3D12GraphicsCommandListZRL*>(list.Get())) {
            const auto handOut = [](std::unique_ptr<ngx::Feature> made) {
                return made ? made.release()->Handle() : nullptr;
            };
            m_processor = handOut(ngx::ImageSignalProcessor::Create(*direct, *m_block));
            m_generator = handOut(ngx::FrameGenerator::Create(*direct, *m_block));
            m_denoiser = handOut(ngx::Denoiser::Create(*direct, *m_block));
        }

        const auto texture = [&](const char* key, DXGI_FORMAT format, UINT size) {
            const D3D12_HEAP_PROPERTIES heap{.Type = D3D12_HEAP_TYPE_DEFAULT};
            const D3D12_RESOURCE_DESC desc{.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D,
                                           .Width = size,
                                           .Height = size,
                                           .DepthOrArraySize = 1,
                                           .MipLevels = 1,
                                           .Format = format,
                                           .SampleDesc = {1, 0},
                                           .Flags = D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS};
            AppRef<ID3D12Resource>& made = m_textures.emplace_back();
            m_device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON, nullptr,
                                              IID_PPV_ARGS(made.Put()));
            m_block->Set(key, made.Get());
        };
        texture("Color", DXGI_FORMAT_R16G16B16A16_FLOAT, kRender);
        texture("Depth", DXGI_FORMAT_R32_FLOAT, kRender);
        texture("MotionVectors", DXGI_FORMAT_R16G16_FLOAT, kRender);
        texture("Output", DXGI_FORMAT_R16G16B16A16_FLOAT, kOutput);
        texture("DLSS.Input.DiffuseAlbedo", DXGI_FORMAT_R8G8B8A8_UNORM, kRender);
        texture("DLSS.Input.SpecularAlbedo", DXGI_FORMAT_R8G8B8A8_UNORM, kRender);
        texture("GBuffer.Normals", DXGI_FORMAT_R16G16B16A16_FLOAT, kRender);
        // Frame generation at the render size, as a program interpolates the frames that it presents.
        texture("DLSSG.Backbuffer", DXGI_FORMAT_R16G16B16A16_FLOAT, kRender);
        texture("DLSSG.Depth", DXGI_FORMAT_R32_FLOAT, kRender);
        texture("DLSSG.MVecs", DXGI_FORMAT_R16G16_FLOAT, kRender);
        texture("DLSSG.OutputInterpolated", DXGI_FORMAT_R16G16B16A16_FLOAT, kRender);
        texture("DLSSG.OutputReal", DXGI_FORMAT_R16G16B16A16_FLOAT, kRender);
        m_block->Set("DLSSG.CameraNear", 0.1f);
        m_block->Set("DLSSG.CameraFar", 1000.0f);
        m_block->Set("DLSSG.CameraFOV", 1.0f);
        m_block->Set("DLSSG.CameraAspectRatio", 1.0f);
        m_block->Set("DLSS.Render.Subrect.Dimensions.Width", kRender);
        m_block->Set("DLSS.Render.Subrect.Dimensions.Height", kRender);
        m_block->Set("Jitter.Offset.X", 0.25f);
        m_block->Set("Jitter.Offset.Y", -0.25f);
        // The spatial scaler's rectangle lies away from the origin, so that each of its records holds a temporary.
        m_block->Set("Rect.X", 16u);
        m_block->Set("Rect.Y", 8u);
        m_block->Set("Rect.W", kRender - 16);
        m_block->Set("Rect.H", kRender - 8);
    }

    ~Scene() {
        NVSDK_NGX_D3D12_ReleaseFeature(m_denoiser);
        NVSDK_NGX_D3D12_ReleaseFeature(m_generator);
        NVSDK_NGX_D3D12_ReleaseFeature(m_processor);
        NVSDK_NGX_D3D12_ReleaseFeature(m_sampler);
        NVSDK_NGX_D3D12_DestroyParameters(m_block);
    }

    // Null when the feature could not be made.
    NVSDK_NGX_Handle* Sampler() const { return m_sampler; }
    NVSDK_NGX_Handle* Processor() const { return m_processor; }
    NVSDK_NGX_Handle* Generator() const { return m_generator; }
    NVSDK_NGX_Handle* Denoiser() const { return m_denoiser; }

    // A frame's evaluation, in a list begun anew as frames are.
    NVSDK_NGX_Result Frame(NVSDK_NGX_Handle* feature) {
        m_list->Close();
        m_allocator->Reset();
        m_list->Reset(m_allocator.Get(), nullptr);
        return Evaluate(feature);
    }

    NVSDK_NGX_Result Evaluate(NVSDK_NGX_Handle* feature) {
        return NVSDK_NGX_D3D12_EvaluateFeature(m_list.Get(), feature, m_block, nullptr);
    }

private:
    AppRef<ID3D12Device> m_device;
    AppRef<ID3D12CommandAllocator> m_allocator;
    AppRef<ID3D12GraphicsCommandList> m_list;
    std::vector<AppRef<ID3D12Resource>> m_textures;
    NVSDK_NGX_Parameter* m_block = nullptr;
    NVSDK_NGX_Handle* m_sampler = nullptr;
    NVSDK_NGX_Handle* m_processor = nullptr;
    NVSDK_NGX_Handle* m_generator = nullptr;
    NVSDK_NGX_Handle* m_denoiser = nullptr;
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

// What a frame of one evaluation allocates once the feature has made its scaler.
void MeasureSteadyFrames(benchmark::State& state, NVSDK_NGX_Handle* feature) {
    if (!feature)
        return state.SkipWithError("no such feature");
    Scene& scene = TheScene();
    for (auto _ : state) {
        for (int warmUp = 0; warmUp < 5; ++warmUp) {
            if (!NVSDK_NGX_SUCCEED(scene.Frame(feature)))
                return state.SkipWithError("the evaluation fails");
        }
        const uint64_t allocations = AllocationCount();
        constexpr int kFrames = 100;
        for (int frame = 0; frame < kFrames; ++frame)
            scene.Frame(feature);
        state.counters["allocations"] = double(AllocationCount() - allocations) / kFrames;
    }
}

void SteadyEvaluation(benchmark::State& state) {
    MeasureSteadyFrames(state, TheScene().Sampler());
}
BENCHMARK(SteadyEvaluation)->Iterations(1);

void SteadySpatialScaling(benchmark::State& state) {
    MeasureSteadyFrames(state, TheScene().Processor());
}
BENCHMARK(SteadySpatialScaling)->Iterations(1);

void SteadyFrameGeneration(benchmark::State& state) {
    MeasureSteadyFrames(state, TheScene().Generator());
}
BENCHMARK(SteadyFrameGeneration)->Iterations(1);

void SteadyRayReconstruction(benchmark::State& state) {
    MeasureSteadyFrames(state, TheScene().Denoiser());
}
BENCHMARK(SteadyRayReconstruction)->Iterations(1);

// Evaluations of one list, begun anew every thousand of them. One reads some forty keys of the locked block, resolves
// four textures and writes a 224-byte record: at most 500 draws' worth.
void EvaluationAgainstFloor(benchmark::State& state) {
    Scene& scene = TheScene();
    NVSDK_NGX_Handle* const sampler = scene.Sampler();
    if (!sampler)
        return state.SkipWithError("no super sampler");
    for (auto _ : state) {
        uint32_t evaluations = 0;
        const double ns = NanosecondsPerCall(10'000, [&] {
            if (evaluations++ % 1000 == 0)
                scene.Frame(sampler);
            else
                scene.Evaluate(sampler);
        });
        state.counters["ns"] = ns;
        ReportRatio(state, ns, RecordingFloor(), 500);
    }
}
BENCHMARK(EvaluationAgainstFloor)->Iterations(1);

} // namespace
