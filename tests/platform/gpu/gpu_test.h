/*
 * Shared fixture for the GPU tests: it owns one device, a command queue of each of the two
 * generations, and helpers that create resources and encode work. Run, Blit and Compute go to the
 * older queue and return only when the work has completed, so results can be read at once.
 * CommitNewer goes to the newer queue and returns without waiting, so a test calls
 * WaitUntilGpuSettles before it reads. Resources that newer work touches are first handed to
 * MakeResident, which fills the residency set that CommitNewer attaches.
 */
#pragma once

// Talks to the reference GPU directly.

#include "reference/gpu/shader.h"
#include "support/gpu_fixture.h"

#include <gmock/gmock.h>

#include <cstring>
#include <numeric>

using namespace reference;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;

inline constexpr ZRLResourceOptions kUntracked{.hazardTrackingMode = ZRLHazardTrackingMode::Untracked};
inline constexpr ZRLResourceOptions kPrivate{ZRLStorageMode::Private, ZRLHazardTrackingMode::Untracked};
inline constexpr ZRLSize kOne{1, 1, 1};

inline std::vector<uint32_t> Words(const Ref<ZRLBuffer>& buffer) {
    return ValuesOf<uint32_t>(ReadBuffer(*buffer));
}

// Ends the pass at the end of a scope or a statement.
template <class T>
class Scoped {
public:
    // Takes over the reference; the destructor is what ends the pass, so a pass belongs in one
    // Scoped only. Used as a temporary, as in Scoped(x)->fillBuffer(...), it ends the pass at the
    // semicolon.
    Scoped(Ref<T> encoder) : m_encoder(std::move(encoder)) {}
    ~Scoped() { m_encoder->endEncoding(); }

    T* operator->() const { return m_encoder.Get(); }
    T& operator*() const { return *m_encoder; }

private:
    Ref<T> m_encoder;
};

class GpuTest : public GpuFixture {
public:
    Ref<ZRLBuffer> NewBuffer(uint64_t length) { return device->newBufferWithLength(length, kUntracked); }

    // A braced list needs T spelled out, as in NewBuffer<uint32_t>({5, 6}), because T cannot be
    // deduced from it. A plain number picks the overload that takes a length.
    template <class T>
    Ref<ZRLBuffer> NewBuffer(const std::vector<T>& values) {
        return device->newBufferWithBytes(values.data(), values.size() * sizeof(T), kUntracked);
    }

    Ref<ZRLTexture> NewTexture(ZRLPixelFormat format, uint64_t width, uint64_t height, uint64_t samples = 1) {
        return device->newTextureWithDescriptor(
            {.textureType = samples > 1 ? ZRLTextureType::Type2DMultisample : ZRLTextureType::Type2D,
             .pixelFormat = format,
             .width = width,
             .height = height,
             .sampleCount = samples,
             .resourceOptions = kUntracked});
    }

    // Replaces one whole level of one slice with tightly packed rows. T must be as large as a
    // texel, since the row pitch is the level's width times sizeof(T).
    template <class T>
    static void Upload(ZRLTexture& texture, const std::vector<T>& texels, uint64_t level = 0, uint64_t slice = 0) {
        // Halves an extent once per level but never below 1: 8 at level 3 gives 1, and so does 2
        // at level 3.
        const auto at = [&](uint64_t extent) { return std::max<uint64_t>(extent >> level, 1); };
        texture.replaceRegion({{}, {at(texture.width()), at(texture.height()), at(texture.depth())}}, level, slice,
                              texels.data(), at(texture.width()) * sizeof(T), 0);
    }

    static Ref<ZRLFunction> NewFunction(FunctionDefinition definition) {
        // Overwrites whatever name the caller gave, so that the lookup below finds the function.
        definition.name = "function";
        return MakeLibrary({std::move(definition)})->newFunctionWithName("function");
    }

    Ref<ZRLComputePipelineState> NewKernel(KernelFunction body) {
        return device->newComputePipelineStateWithDescriptor(
            {.computeFunction = NewFunction({.body = std::move(body)}), .supportIndirectCommandBuffers = true});
    }

    // One thread.
    void Dispatch(ZRLDispatchEncoder& pass, std::function<void(ShaderContext&)> body) {
        // The kernel keeps its own copy of body, but anything body captures by reference must live
        // until the pass has run.
        pass.setComputePipelineState(NewKernel([body](ShaderContext& gpu, const ThreadInput&) { body(gpu); }).Get());
        pass.dispatchThreads(kOne, kOne);
    }

    void Run(const std::function<void(ZRLCommandBuffer&)>& encode) {
        const Ref<ZRLCommandBuffer> commands = queue->commandBuffer();
        encode(*commands);
        commands->commit();
        commands->waitUntilCompleted();
    }

    void Blit(const std::function<void(ZRLBlitCommandEncoder&)>& encode) {
        // The temporary Scoped ends the pass when encode returns, which is before Run commits the
        // buffer.
        Run([&](ZRLCommandBuffer& commands) { encode(*Scoped(commands.blitCommandEncoder())); });
    }

    void Compute(const std::function<void(ZRLComputeCommandEncoder&)>& encode) {
        Run([&](ZRLCommandBuffer& commands) { encode(*Scoped(commands.computeCommandEncoderWithDescriptor())); });
    }

    // Encoding has to sit between the begin and end calls, and the residency set is attached
    // before the caller encodes.
    void CommitNewer(const std::function<void(ZRL4CommandBuffer&)>& encode, ZRL4CommitOptions options = {}) {
        const Ref<ZRL4CommandBuffer> commands = device->newCommandBuffer();
        commands->beginCommandBufferWithAllocator(allocator.Get());
        commands->useResidencySet(residents.Get());
        encode(*commands);
        commands->endCommandBuffer();
        newerQueue->commit(std::array{commands.Get()}, std::move(options));
    }

    void MakeResident(std::initializer_list<ZRLAllocation*> allocations) {
        for (ZRLAllocation* allocation : allocations)
            residents->addAllocation(allocation);
        // One commit after the loop covers all the additions.
        residents->commit();
    }

    // Declared first because the members below are created from it; they are also destroyed before
    // it.
    const Ref<ZRLDevice> device = ZRLCopyAllDevices().at(0);
    const Ref<ZRLCommandQueue> queue = device->newCommandQueue();
    const Ref<ZRL4CommandQueue> newerQueue = device->newZRL4CommandQueue();
    const Ref<ZRL4CommandAllocator> allocator = device->newCommandAllocator();
    const Ref<ZRLResidencySet> residents = device->newResidencySetWithDescriptor({});

    // What has been committed may name the members above.
    void TearDown() override { WaitUntilGpuSettles(); }
};
