/*
 * Connects shader calls to the bindings of one stage and holds what those calls look up. One
 * object is made for a stage, and BeginThreadgroup comes before each threadgroup that expects
 * cleared memory. Const queries fill some caches too, and no lock guards them, so calls must not
 * run at the same time.
 */
#pragma once

#include "reference/gpu/bindings.h"
#include "reference/gpu/execution.h"
#include "reference/gpu/pipelines.h"
#include "reference/gpu/traversal.h"

#include <unordered_map>

namespace reference::gpu {

class FiberGroup;

// The ShaderContext of one stage of one draw or dispatch.
class StageContext final : public ShaderContext {
public:
    // The program and bindings are kept by reference and must outlive the object. The lengths are
    // only read here, so a temporary will do.
    StageContext(Execution&, Stage, const Program&, const Bindings&, const ThreadgroupLengths& = {});

    // Gives the next threadgroup fresh memory. Its barriers go to `fibers`; without them its threads run in turn.
    void BeginThreadgroup(FiberGroup* fibers = nullptr);

    // The address may stand for inline bytes, so it is to be used through this same context.
    BufferBinding Buffer(uint32_t index) const override;
    ZRLResourceID Resource(uint32_t bufferIndex) const override;
    ZRLResourceID Texture(uint32_t index) const override;
    ZRLResourceID Sampler(uint32_t index) const override;

    void Read(ZRLGPUAddress, void* bytes, uint64_t size) override;
    void Write(ZRLGPUAddress, const void* bytes, uint64_t size) override;
    // Says how far a read from this address may go, for inline bytes as for memory.
    uint64_t BytesAfter(ZRLGPUAddress) const override;
    // Returns the value from before the update, or 0 if the word could not be reached.
    uint64_t Atomic(ZRLGPUAddress, uint32_t size, const std::function<uint64_t(uint64_t)>& update) override;

    const ZRLTextureDescriptor* Describe(ZRLResourceID texture) const override;
    Texel LoadTexel(ZRLResourceID texture, const TexelAddress&) override;
    void StoreTexel(ZRLResourceID texture, const TexelAddress&, const Texel&) override;
    uint64_t AtomicTexel(ZRLResourceID texture, const TexelAddress&,
                         const std::function<uint64_t(uint64_t)>& update) override;
    Texel Sample(ZRLResourceID texture, ZRLResourceID sampler, const SampleRequest&) override;
    Texel Sample(ZRLResourceID texture, const ZRLSamplerDescriptor&, const SampleRequest&) override;

    void WriteIndirectCommand(ZRLResourceID commandBuffer, uint32_t index, const IndirectCommand&) override;

    void TraverseRay(ZRLResourceID instanceStructure, const Ray&, const RayVisitor&) override;
    bool StructureFollows(ZRLResourceID, ZRLGPUAddress) const override;

    const ZRLFunctionConstantValues& Constants() const override { return m_program.main.constants; }
    std::span<const LinkedFunction> LinkedFunctions() const override { return m_program.linked; }
    const LinkedFunction* TableFunction(ZRLResourceID functionTable, uint32_t index) override;
    const LinkedFunction* HandleFunction(ZRLResourceID functionHandle) override;

    std::span<std::byte> ThreadgroupMemory(uint32_t index) override;
    void ThreadgroupBarrier() override;
    void Fail(std::string_view message) override;

private:
    // A slot of the recent textures. A view without a footprint can still be described but not
    // read or written.
    struct OpenTexture {
        ZRLResourceID id = 0;
        const TextureView* view = nullptr;
        Footprint* footprint = nullptr;
    };
    // Points into a slot of m_recentTextures, so it must be used before another texture is opened.
    struct TexelPlace {
        const OpenTexture* texture;
        // In bytes from the start of the footprint's storage, with slice, block and sample already
        // counted.
        uint64_t offset;
    };

    // Null, after a report, when the ID names nothing of this kind.
    template <class T>
    T* Resolve(ZRLResourceID, const char* kind) const;

    const OpenTexture* Open(ZRLResourceID texture);
    std::optional<TexelPlace> Locate(ZRLResourceID texture, const TexelAddress&);
    std::span<const std::byte> InlineBytesAt(ZRLGPUAddress) const;
    uint64_t UpdateAtomically(Footprint&, uint64_t offset, uint32_t size, const std::function<uint64_t(uint64_t)>&);

    Execution& m_execution;
    const Stage m_stage;
    const Program& m_program;
    const Bindings& m_bindings;
    Accesses m_accesses;
    // Must be declared after m_execution and m_accesses, because members are initialized in order
    // and it is built from both.
    Traversal m_traversal{m_execution, m_accesses};

    // What the stage has looked up stays alive, and is found quickly, until it ends.
    mutable std::unordered_map<ZRLResourceID, std::shared_ptr<Named>> m_named;
    // Filled by Buffer, which is const. An empty optional means not yet asked for, which differs
    // from a binding of length 0.
    mutable std::array<std::optional<BufferBinding>, kZRLMaxBufferBindings> m_buffers;
    // The views are plain pointers that stay valid because m_named owns them, even after a slot is
    // reused.
    std::array<OpenTexture, 8> m_recentTextures;
    // Starts with ID 0, which never matches because Sample handles that ID earlier.
    std::pair<ZRLResourceID, const gpu::Sampler*> m_recentSampler;
    // Needed beside m_named because functions reached through a table have no entry there under an
    // ID of their own.
    std::unordered_set<std::shared_ptr<const NamedFunction>> m_tableFunctions;

    // One block for each index, sized in the constructor and not resized later, so spans from
    // ThreadgroupMemory stay valid.
    std::vector<std::vector<std::byte>> m_threadgroupMemory;
    // Not owned. It must last until the threadgroup's threads are done, and null means that
    // barriers cannot switch threads.
    FiberGroup* m_fibers = nullptr;
};

} // namespace reference::gpu
