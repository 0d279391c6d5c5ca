#pragma once

#include "pipelines.h"
#include "reference/converter/control.h"
#include "reference/os/control.h"
#include "support/captured_log.h"
#include "support/gpu_fixture.h"

#include <gmock/gmock.h>

class PipelineFixture : public GpuFixture {
protected:
    // Made on first use, so that a test can choose its machine and environment before.
    VLMDevice* Device(VLMDevice::API api = VLMDevice::API::D3D12) {
        AppRef<TestDevice>& device = m_devices[api == VLMDevice::API::D3D12];
        if (!device)
            device = MakeAppRef<TestDevice>(api);
        return device.Get();
    }

    ZRLDevice& GPU() { return *m_gpu; }
    VLMCompiler& Compiler() { return Device()->GetCompiler(); }

    // What four threads of the pipeline write to u0 with the constant at b0.
    std::array<uint32_t, 4> Dispatch(VLMComputePipelineState& pipeline, const FillRootSignature& rootSignature,
                                     uint32_t constant) {
        std::array<uint32_t, 4> output{};
        const Ref<ZRLBuffer> buffer = GPU().newBufferWithLength(sizeof output, {});
        const std::vector<std::byte> arguments = rootSignature.Arguments(constant, buffer->gpuAddress());
        Run([&](ZRLCommandBuffer& commands) {
            const auto pass = commands.computeCommandEncoderWithDescriptor();
            pass->setComputePipelineState(pipeline.CompilePipeline(false));
            pass->useResource(buffer.Get(), ZRLResourceUsage::Write);
            pass->setBytes(arguments.data(), arguments.size(), 2);
            pass->dispatchThreadgroups({output.size(), 1, 1}, pipeline.ThreadgroupSize());
            pass->endEncoding();
        });
        std::memcpy(output.data(), buffer->contents(), sizeof output);
        return output;
    }

    void Run(const std::function<void(ZRLCommandBuffer&)>& encode) {
        const Ref<ZRLCommandQueue> queue = GPU().newCommandQueue();
        const Ref<ZRLCommandBuffer> commands = queue->commandBuffer();
        encode(*commands);
        commands->commit();
        commands->waitUntilCompleted();
    }

    CapturedLog log;

private:
    const Ref<ZRLDevice> m_gpu = ZRLCopyAllDevices().front();
    std::array<AppRef<TestDevice>, 2> m_devices;
};
