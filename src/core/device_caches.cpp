// The objects that VLMDevice makes on demand and keeps for its encoders and queues.

#include "boundary/log.h"
#include "core/device_state.h"
#include "core/visibility_pool.h"
#include "shaders/pipeline_creation.h"

#include <algorithm>

namespace {

constexpr uint32_t kExecuteIndirectOptionCount = 8;

ZRLStencilDescriptor DescribeFace(const VLMDevice::DepthStencilStateKey& key,
                                  const VLMDevice::DepthStencilStateKey::Face& face) {
    return {.stencilCompareFunction = face.compare,
            .stencilFailureOperation = face.stencilFail,
            .depthFailureOperation = face.depthFail,
            .depthStencilPassOperation = face.pass,
            .readMask = key.stencilReadMask,
            .writeMask = key.stencilWriteMask};
}

// Makes a cache key that ignores order and repeats: options 1 and 3 give 2 | 8 = 10 either way
// round. The remainder keeps the shift within the word.
uint32_t OptionMask(std::span<const ExecuteIndirectOptions> options) {
    uint32_t mask = 0;
    for (ExecuteIndirectOptions option : options)
        mask |= 1u << uint32_t(option) % 32;
    return mask;
}

Ref<ZRLFunction> SpecialiseStep2(ZRLLibrary* library, const char* name, uint32_t optionMask) {
    ZRLFunctionConstantValues constants;
    // Each constant is set, to false where its bit is clear. Mask 10 turns on 1 and 3 and turns
    // off the other six.
    for (uint32_t option = 0; option < kExecuteIndirectOptionCount; ++option)
        constants.setConstantValue(bool(optionMask >> option & 1), option);

    Ref<ZRLFunction> function = library ? library->newFunctionWithName(name, constants) : nullptr;
    if (!function)
        VLM_ERROR("The helper %s is not available", name);
    return function;
}

ZRLRenderPipelineDescriptor DescribeResolve(const VLMHelperLibrary& helpers, ZRLPixelFormat format,
                                            VLMDevice::ResolveVariant variant) {
    // Indexed by ResolveVariant, so the order must follow that enumeration.
    static constexpr Helper kFragmentFunctions[] = {Helper::resolve,      Helper::resolveUint,
                                                    Helper::resolveSint,  Helper::resolveDepthToColor,
                                                    Helper::resolveDepth, Helper::resolveStencil};
    ZRLRenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = helpers.Function(Helper::vertPassthrough);
    descriptor.fragmentFunction = helpers.Function(kFragmentFunctions[size_t(variant)]);
    descriptor.inputPrimitiveTopology = ZRLPrimitiveTopologyClass::Triangle;
    // Exactly one attachment gets the format. DepthToColor ends up in the colour case, since its
    // output goes to a colour target.
    if (variant == VLMDevice::ResolveVariant::Depth)
        descriptor.depthAttachmentPixelFormat = format;
    else if (variant == VLMDevice::ResolveVariant::Stencil)
        descriptor.stencilAttachmentPixelFormat = format;
    else
        descriptor.colorAttachments[0].pixelFormat = format;
    return descriptor;
}

} // namespace

size_t VLMDevice::Caches::DepthStencilKeyHash::operator()(const DepthStencilStateKey& key) const {
    uint64_t hash = 0;
    // The cast compiles only while the key is 12 bytes, and equal keys hash alike only without
    // padding. A new field must keep the key free of gaps, and the word count has to follow its
    // size.
    for (uint32_t word : std::bit_cast<std::array<uint32_t, 3>>(key))
        hash = CombineHash(hash, word);
    return hash;
}

ZRLDepthStencilState* VLMDevice::GetOrCreateDepthStencilState(const DepthStencilStateKey& key) {
    return m_caches->depthStencilStates.FindOrBuild(key, [&] {
        return m_gpuDevice->newDepthStencilStateWithDescriptor({.depthCompareFunction = key.depthCompare,
                                                                .depthWriteEnabled = key.depthWrite,
                                                                .frontFaceStencil = DescribeFace(key, key.front),
                                                                .backFaceStencil = DescribeFace(key, key.back)});
    });
}

ZRLRenderPipelineState*
VLMDevice::GetExecuteIndirectStep2RenderPipeline(std::span<const ExecuteIndirectOptions> options) {
    const uint32_t mask = OptionMask(options);
    return m_caches->executeIndirectRender.FindOrBuild(mask, [&] {
        ZRLRenderPipelineDescriptor descriptor;
        descriptor.vertexFunction = SpecialiseStep2(GetDeviceLibrary(), "executeIndirectStep2Render", mask);
        // No fragment function or attachment is set: the work is done in the vertex function, and
        // nothing is rasterised.
        descriptor.rasterizationEnabled = false;
        return descriptor.vertexFunction ? CreateRenderPipelineStateWithDescriptor(this, descriptor) : nullptr;
    });
}

ZRLComputePipelineState*
VLMDevice::GetExecuteIndirectStep2ComputePipeline(std::span<const ExecuteIndirectOptions> options) {
    const uint32_t mask = OptionMask(options);
    return m_caches->executeIndirectCompute.FindOrBuild(mask, [&] {
        const Ref<ZRLFunction> function = SpecialiseStep2(GetDeviceLibrary(), "executeIndirectStep2Compute", mask);
        return function ? CreateComputePipelineStateWithFunction(this, function.Get()) : nullptr;
    });
}

ZRLRenderPipelineState* VLMDevice::GetResolveSubresourceRegionPipeline(ZRLPixelFormat format, ResolveVariant variant) {
    // Guards the array index here and the one into the fragment function table, which has no check
    // of its own.
    if (size_t(variant) >= m_caches->resolves.size())
        return nullptr;

    // Lives outside the lambda so that the message below can use it. It stays unset on a cache hit
    // or when a helper function is missing, so those cases log nothing here.
    PKError error;
    ZRLRenderPipelineState* pipeline = m_caches->resolves[size_t(variant)].FindOrBuild(format, [&] {
        const ZRLRenderPipelineDescriptor descriptor = DescribeResolve(m_helpers, format, variant);
        return descriptor.vertexFunction && descriptor.fragmentFunction
                   ? CreateRenderPipelineStateWithDescriptor(this, descriptor, {}, &error)
                   : nullptr;
    });
    if (!pipeline && error)
        VLM_ERROR("Error while creating ResolveSubresourceRegion PSO: %s", error.description.c_str());
    return pipeline;
}

VLMDevice::ZRL4CmdPair VLMCmdPairPool::Acquire(ZRLDevice& gpu) {
    std::unique_lock lock(m_lock);
    if (m_slots.empty()) {
        // The pool is unlocked before the GPU objects are made, so other threads need not wait for
        // that.
        lock.unlock();
        return {gpu.newCommandAllocator(), gpu.newCommandBuffer()};
    }
    // Taking the newest leaves surplus pairs untouched at the front, where they grow old enough to
    // be dropped.
    VLMDevice::ZRL4CmdPair pair = std::move(m_slots.back().pair);
    m_slots.pop_back();
    return pair;
}

void VLMCmdPairPool::Return(VLMDevice::ZRL4CmdPair pair) {
    // Recycles the memory behind the recorded commands, so the GPU must have finished with them.
    pair.allocator->reset();
    std::scoped_lock lock(m_lock);
    m_slots.push_back({std::move(pair), ++m_returns});
    DropIdlePairs();
}

// Returns stand in for a clock: now and then, the pairs that have sat out a whole period of them go.
void VLMCmdPairPool::DropIdlePairs() {
    constexpr uint64_t kPeriod = 300;
    constexpr size_t kAlwaysKept = 4;
    if (m_returns % kPeriod != 0 || m_slots.size() <= kAlwaysKept)
        return;
    // Stamps rise from front to back, so all pairs after the first recent one are recent too. At
    // return 600, stamp 299 goes and 300 stays. The search stops four short of the end, which
    // keeps the newest four whatever their age.
    const auto firstKept = std::find_if(m_slots.begin(), m_slots.end() - kAlwaysKept,
                                        [this](const Slot& slot) { return slot.returnStamp + kPeriod >= m_returns; });
    m_slots.erase(m_slots.begin(), firstKept);
}

VLMDevice::ZRL4CmdPair VLMDevice::AcquireFromPool(CmdPairPool pool) {
    return m_caches->commandPairs[size_t(pool)].Acquire(*m_gpuDevice);
}

void VLMDevice::ReturnToPool(CmdPairPool pool, ZRL4CmdPair pair) {
    m_caches->commandPairs[size_t(pool)].Return(std::move(pair));
}

uint32_t VLMDevice::FetchVisibilitySlot(uint64_t queryKey) {
    // m_jrl exists only when the JRL path was enabled, so callers must check isJRLEnabled() first.
    std::scoped_lock lock(m_jrl->visibilitySlotLock);
    return m_jrl->visibilitySlots.Fetch(queryKey);
}

std::shared_ptr<VLMVisibilityPool> VLMDevice::GetVisibilityPool() {
    std::scoped_lock lock(m_caches->visibilityPoolLock);
    if (!m_caches->visibilityPool)
        m_caches->visibilityPool = std::make_shared<VLMVisibilityPool>(*this);
    // Callers share ownership, so a pool they hold outlives its removal from the cache by
    // ReleaseHeldResources().
    return m_caches->visibilityPool;
}

VLMDevice::TextureViewRecord VLMDevice::FindTextureView(ZRLResourceID id) const {
    std::scoped_lock lock(m_caches->textureViewLock);
    const auto found = m_caches->textureViews.find(id);
    // Copied under the lock, so the caller's record keeps its texture even if the view is removed
    // from the cache right afterwards.
    return found == m_caches->textureViews.end() ? TextureViewRecord() : found->second;
}

void VLMDevice::AddTextureView(ZRLTexture* view, DXGI_FORMAT format) {
    std::scoped_lock lock(m_caches->textureViewLock);
    // A resource ID that is already present has its record replaced, where a plain insert would
    // keep the old one.
    m_caches->textureViews.insert_or_assign(view->gpuResourceID(), TextureViewRecord{view, format});
}

void VLMDevice::RemoveTextureView(ZRLTexture* view) {
    std::scoped_lock lock(m_caches->textureViewLock);
    // The key is read from the view, so the view must still be alive here.
    m_caches->textureViews.erase(view->gpuResourceID());
}
