#pragma once

// Opens the passes of a recording.

#include "reference/gpu/bindings.h"
#include "reference/gpu/recording.h"

namespace reference::gpu {

Ref<ZRLRenderCommandEncoder> OpenRenderPass(std::shared_ptr<Recording>, const ZRLRenderPassDescriptor&);
Ref<ZRLComputeCommandEncoder> OpenComputePass(std::shared_ptr<Recording>, ZRLDispatchType);
Ref<ZRLBlitCommandEncoder> OpenBlitPass(std::shared_ptr<Recording>);
Ref<ZRLAccelerationStructureCommandEncoder> OpenAccelerationStructurePass(std::shared_ptr<Recording>);
Ref<ZRL4RenderCommandEncoder> OpenNewerRenderPass(std::shared_ptr<Recording>, const ZRL4RenderPassDescriptor&);
Ref<ZRL4ComputeCommandEncoder> OpenNewerComputePass(std::shared_ptr<Recording>);

// The bindings of one stage of a pass of the older generation.
class DirectBindings {
public:
    void SetBuffer(PassRecorder&, ZRLBuffer*, uint64_t offset, uint32_t index);
    void SetBufferOffset(uint64_t offset, uint32_t index);
    void SetBytes(PassRecorder&, const void* bytes, uint64_t length, uint32_t index);
    void SetTexture(PassRecorder&, ZRLTexture*, uint32_t index);

    const std::shared_ptr<const Bindings>& Snapshot() { return m_bindings.Snapshot(); }

private:
    Versioned<Bindings> m_bindings;
};

class ArgumentTable final : public Labelled<ZRL4ArgumentTable> {
public:
    static Ref<ZRL4ArgumentTable> Make(const ZRL4ArgumentTableDescriptor&, PKError*);
    explicit ArgumentTable(const ZRL4ArgumentTableDescriptor&);

    void setAddress(ZRLGPUAddress, uint32_t index) override;
    void setResource(ZRLResourceID, uint32_t bufferIndex) override;
    void setTexture(ZRLResourceID, uint32_t index) override;
    void setSamplerState(ZRLResourceID, uint32_t index) override;

    // Of a stage without a table: empty.
    static std::shared_ptr<const Bindings> SnapshotOf(const Ref<ArgumentTable>&);

private:
    const ZRL4ArgumentTableDescriptor m_limits;
    Versioned<Bindings> m_bindings;
};

// Which commands of an indirect command buffer run: a range, or the one at an address.
using CommandRange = std::variant<ZRLRange, ZRLGPUAddress>;
ZRLRange Resolve(Execution&, Stage, const CommandRange&);

} // namespace reference::gpu
