// The worker's part of a present: it draws the back buffer into a drawable of the window, and shows that.

#include "boundary/log.h"
#include "core/device.h"
#include "core/gpu_events.h"
#include "display/layer.h"
#include "encoding/command_queue.h"
#include "encoding/helper_draws.h"
#include "encoding/texture_layout.h"
#include "shaders/pipeline_creation.h"

#include <algorithm>

namespace {

// The two present paths don't call this again: DoPresent turns the answer into `copied`, and a
// non-null fence tells them that there are copies to encode and to wait for. Without a persistent
// texture the seed and the dirty rects are ignored.
bool HasCopies(const VLMPresentRequest& request) {
    return request.persistentTexture && (request.seed || !request.dirtyRects.empty());
}

// The persistent texture wins when there is one, because the copies above went into it. The
// pointer is borrowed from the request, so the request must outlive the encoding.
ZRLTexture* ShownTexture(const VLMPresentRequest& request) {
    return (request.persistentTexture ? request.persistentTexture : request.backBuffer).Get();
}

// `afterCopy` keeps the copies in order on an encoder that would not.
void UpdatePersistentTexture(ZRLCopyEncoder& encoder, const VLMPresentRequest& request, auto afterCopy) {
    ZRLTexture* const persistent = request.persistentTexture.Get();
    const auto copy = [&](ZRLTexture* source, const RECT& rect) {
        // The clip is against the source, which turns the huge rect passed for the seed into the
        // seed's whole extent.
        const ZRLScissorRect area = ClipToTexture(rect, *source);
        const ZRLRegion region{{area.x, area.y}, {area.width, area.height, 1}};
        // The persistent texture may differ in size from the source, so the clipped region is
        // tested against it as well. A region that doesn't fit is left out as a whole, not
        // trimmed.
        if (!TextureSubresource::At(persistent, 0)->Holds(region))
            return;
        encoder.copyFromTexture(source, 0, 0, region.origin, region.size, persistent, 0, 0, region.origin);
        afterCopy();
    };

    // The seed has to go first: the dirty rects come from the newer back buffer and must overwrite
    // it where the two overlap.
    if (request.seed)
        copy(request.seed.Get(), {0, 0, INT32_MAX, INT32_MAX});
    for (const RECT& rect : request.dirtyRects)
        copy(request.backBuffer.Get(), rect);
}

ZRLRenderPassDescriptor PassInto(const LYZirelDrawable& drawable) {
    ZRLRenderPassDescriptor descriptor;
    descriptor.colorAttachments[0].texture = drawable.texture();
    return descriptor;
}

// The pipeline is null when its creation failed. The pass then stays without a draw, but the
// caller still ends, commits and presents it, so the queue keeps moving.
void DrawImage(ZRLRenderStateEncoder& pass, ZRLRenderPipelineState* pipeline) {
    if (!pipeline)
        return;
    pass.setRenderPipelineState(pipeline);
    DrawQuad(pass);
}

} // namespace

// Pipelines are cached by drawable format and found by a linear search. The cache owns what is
// returned. A failed creation gives null and isn't cached, so the next present in that format
// tries again.
ZRLRenderPipelineState* VLMCommandQueue::GetBlitPipeline(ZRLPixelFormat format) {
    for (const auto& [cachedFormat, pipeline] : m_presentPipelines) {
        if (cachedFormat == format)
            return pipeline.Get();
    }

    ZRLRenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = m_device->Helpers().Function(Helper::simpleVS);
    descriptor.fragmentFunction = m_device->Helpers().Function(Helper::simple2DFS);
    descriptor.colorAttachments[0].pixelFormat = format;
    Ref<ZRLRenderPipelineState> pipeline = CreateRenderPipelineStateWithDescriptor(m_device.Get(), descriptor);
    if (pipeline)
        m_presentPipelines.emplace_back(format, pipeline);
    return pipeline.Get();
}

// One table is made on first use and kept. Each ZRL4 present overwrites its only texture slot,
// index 0.
ZRL4ArgumentTable* VLMCommandQueue::GetZirel4ArgumentTableForPresent() {
    if (!m_presentArguments)
        m_presentArguments = m_device->GetZirelDevice()->newArgumentTableWithDescriptor({.maxTextureBindCount = 1});
    return m_presentArguments.Get();
}

void VLMCommandQueueWorker::DoPresent(std::shared_ptr<PresentCommand> command) {
    VLMDevice& device = m_queue.GetCoreDevice();
    command->drawable = command->request.getDrawable();
    if (!command->drawable)
        VLM_ERROR("Failed to get drawable for HWND. Run with VLM_NO_WINDOW=1 env.");
    if (HasCopies(command->request))
        command->copied = device.GetZirelDevice()->newFence();

    // PresentZRL4 dereferences the drawable, so a present that got none takes the ZRL3 path even
    // on a device that presents on ZRL4.
    if (command->drawable && device.presentOnZirel4())
        PresentZRL4(command);
    else
        PresentZRL3(command);
    // This runs once the work is committed, not once the GPU has finished it; `completion` is the
    // callback for that.
    command->request.afterPresent();
    m_queue.ReleaseLater(std::move(command));
}

// Without a drawable nothing is shown, but the queue and the swap chain go on as if it had been.
void VLMCommandQueueWorker::PresentZRL3(const std::shared_ptr<PresentCommand>& command) {
    const VLMPresentRequest& request = command->request;
    // Moving the drawable out leaves the command without it, so the completion handler below,
    // which keeps the command alive, doesn't hold the drawable until the GPU is done.
    const Ref<LYZirelDrawable> drawable = std::move(command->drawable);
    const Ref<ZRLCommandBuffer> commandBuffer = NewGatedCommandBuffer(command->sequence);

    if (command->copied) {
        const Ref<ZRLBlitCommandEncoder> blit = commandBuffer->blitCommandEncoder();
        UpdatePersistentTexture(*blit, request, [] {});
        blit->updateFence(command->copied.Get());
        blit->endEncoding();
    }
    if (drawable) {
        const Ref<ZRLRenderCommandEncoder> pass =
            commandBuffer->renderCommandEncoderWithDescriptor(PassInto(*drawable));
        // Only the fragment stage samples the copied texture, so only that stage has to wait for
        // the copies.
        if (command->copied)
            pass->waitForFence(command->copied.Get(), ZRLStage::Fragment);
        pass->setFragmentTexture(ShownTexture(request), 0);
        DrawImage(*pass, m_queue.GetBlitPipeline(drawable->texture()->pixelFormat()));
        pass->endEncoding();
    }

    OnCompletion(*commandBuffer, "Present ZRL3", [command](ZRLCommandBuffer* completed) {
        if (command->request.completion)
            command->request.completion(completed);
    });
    // This is signalled with or without a drawable, since the next command waits for it. A present
    // with sequence 7 starts when the event reaches 7 and raises it to 8.
    VLMEncodeSignalEvent(*commandBuffer, m_event.Get(), command->sequence + 1);
    // A negative duration is raised to zero here.
    if (drawable)
        commandBuffer->presentDrawable(drawable.Get(), std::max(request.minimumDuration, 0.0));
    commandBuffer->commit();
}

void VLMCommandQueueWorker::PresentZRL4(const std::shared_ptr<PresentCommand>& command) {
    const VLMPresentRequest& request = command->request;
    LYZirelDrawable& drawable = *command->drawable;
    VLMDevice& device = m_queue.GetCoreDevice();
    VLMDevice::ZRL4CmdPair pair = device.AcquireFromPool(VLMDevice::CmdPairPool::Present);
    ZRL4CommandBuffer* const commandBuffer = pair.commandBuffer.Get();
    commandBuffer->beginCommandBufferWithAllocator(pair.allocator.Get());

    if (command->copied) {
        const Ref<ZRL4ComputeCommandEncoder> copies = commandBuffer->computeCommandEncoder();
        UpdatePersistentTexture(*copies, request, [&] {
            // This runs after each copy, so a dirty rect that overlaps the seed or an earlier rect
            // lands on top of it.
            copies->barrierAfterEncoderStages(ZRLStage::Blit, ZRLStage::Blit, ZRL4VisibilityOption::Device);
        });
        copies->updateFence(command->copied.Get(), ZRLStage::Dispatch | ZRLStage::Blit);
        copies->endEncoding();
    }
    const Ref<ZRL4RenderCommandEncoder> pass = commandBuffer->renderCommandEncoderWithDescriptor(PassInto(drawable));
    if (command->copied)
        pass->waitForFence(command->copied.Get(), ZRLStage::Fragment);
    ZRL4ArgumentTable* const arguments = m_queue.GetZirel4ArgumentTableForPresent();
    arguments->setTexture(ShownTexture(request)->gpuResourceID(), 0);
    pass->setArgumentTable(arguments, ZRLStage::Fragment);
    DrawImage(*pass, m_queue.GetBlitPipeline(drawable.texture()->pixelFormat()));
    pass->endEncoding();
    commandBuffer->endCommandBuffer();

    ZRL4CommandQueue& queue = *m_queue.GetZirel4Queue();
    // The drawable's textures have to be resident before the commit below. A drawable may have no
    // layer, and then there is no set to add.
    if (LYZirelLayer* layer = drawable.layer()) {
        queue.addResidencySet(layer->residencySet());
        layer->residencySet()->commit();
    }
    device.CommitResidencySet();

    // The pair moves into the completion, which keeps the command buffer behind the raw pointer
    // alive until the GPU is done. Only then may the allocator be reused. The request's callback
    // gets null, as this path has no ZRLCommandBuffer to pass.
    auto completion = [command, &device, pair = std::move(pair)](ZRLCommandBuffer*) mutable {
        device.ReturnToPool(VLMDevice::CmdPairPool::Present, std::move(pair));
        if (command->request.completion)
            command->request.completion(nullptr);
    };
    // Here the gating is done on the queue and not in the command buffer, so the order of these
    // calls is the order of execution: earlier work, then the drawable's availability, then the
    // pass. The event is raised and the drawable signalled after the commit, and presenting comes
    // last.
    VLMEncodeWaitForEvent(queue, m_event.Get(), command->sequence);
    queue.waitForDrawable(&drawable);
    queue.commit({&commandBuffer, 1}, OnZRL4Completion("Present ZRL4", std::move(completion)));
    VLMEncodeSignalEvent(queue, m_event.Get(), command->sequence + 1);
    queue.signalDrawable(&drawable);
    if (request.minimumDuration > 0)
        drawable.presentAfterMinimumDuration(request.minimumDuration);
    else
        drawable.present();
}
