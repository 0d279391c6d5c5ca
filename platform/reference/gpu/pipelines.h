/*
 * Declares functions, the programs linked from them, and the pipeline objects that carry those
 * programs. A Function wraps a LinkedFunction; a Program joins one stage's main function with its
 * linked ones and their handles; render pipelines keep a Program for each stage, and compute
 * pipelines keep one inside a Kernel. Objects that need a GPU resource ID hold a shared Named
 * object and a Name built from it. Apart from FunctionTable, whose entries change under its lock,
 * the state of functions and pipelines is fixed at construction.
 */
#pragma once

// The objects of zirel/pipelines.h.

#include "reference/gpu/names.h"
#include "reference/gpu/object.h"
#include "reference/gpu/shader.h"

#include <unordered_map>

namespace reference::gpu {

Ref<ZRLLibrary> LoadLibraryFile(std::string_view path, PKError*);
Ref<ZRLLibrary> LoadLibraryData(std::span<const std::byte>, PKError*);

// Its data is const, so it can be read from several threads without a lock.
class Function final : public Labelled<ZRLFunction> {
public:
    Function(std::string name, LinkedFunction linked, Flags<ZRLFunctionOption> options)
        : m_name(std::move(name)), m_linked(std::move(linked)), m_options(options) {}

    const std::string& name() const override { return m_name; }
    ZRLFunctionType functionType() const override;
    Flags<ZRLFunctionOption> options() const override { return m_options; }
    const LinkedFunction& Linked() const { return m_linked; }

private:
    const std::string m_name;
    const LinkedFunction m_linked;
    const Flags<ZRLFunctionOption> m_options;
};

// Null when the function was not created as pipeline independent.
Ref<ZRLFunctionHandle> MakeIndependentHandle(const ZRLFunction&);

// The function of one stage of a pipeline, with what was linked to it.
struct Program {
    Program() = default;
    explicit Program(const Ref<ZRLFunction>&, const ZRLLinkedFunctions& = {});

    // Tells whether the stage has a main function at all, whatever its kind.
    explicit operator bool() const { return main.definition != nullptr; }

    // The body as the wanted type, or null when the stage is empty or its function is of another
    // kind. Validation relies on this to treat both cases alike. The pointer stays valid as long
    // as the definition does.
    template <class Body>
    const Body* As() const {
        return main.definition ? std::get_if<Body>(&main.definition->body) : nullptr;
    }

    void Link(const ZRLLinkedFunctions&);
    Ref<ZRLFunctionHandle> HandleOf(std::string_view name) const;

    LinkedFunction main;
    std::vector<LinkedFunction> linked;
    // std::less<> allows lookup by string_view without building a string.
    std::map<std::string, Ref<ZRLFunctionHandle>, std::less<>> handles;
};

// A linked function as its handle names it.
struct NamedFunction final : Named {
    explicit NamedFunction(LinkedFunction function) : function(std::move(function)) {}
    const LinkedFunction function;
};

// The lock covers the entries only; the count never changes. At returns a shared pointer, so a
// caller can go on using a function after another thread has replaced its entry.
class FunctionTable final : public Named {
public:
    explicit FunctionTable(uint64_t count) : m_count(count) {}

    // False, or null, outside the table.
    bool Set(uint64_t index, std::shared_ptr<const NamedFunction>);
    std::shared_ptr<const NamedFunction> At(uint64_t index) const;

private:
    const uint64_t m_count;
    mutable UnfairLock m_lock;
    std::unordered_map<uint64_t, std::shared_ptr<const NamedFunction>> m_entries; // large tables are mostly empty
};

// Stages that a pipeline does not use stay empty and convert to false. Designated initializers
// must follow this order of members.
struct RenderPrograms {
    Program vertex, fragment, object, mesh;
};

class RenderPipeline final : public Labelled<ZRLRenderPipelineState> {
public:
    static Ref<ZRLRenderPipelineState> Make(const ZRLRenderPipelineDescriptor&, PKError*);
    static Ref<ZRLRenderPipelineState> Make(const ZRLMeshRenderPipelineDescriptor&, PKError*);
    RenderPipeline(const ZRLRasterPipelineDescriptor&, RenderPrograms);

    uint64_t allocatedSize() const override { return 0; }
    Ref<ZRLFunctionHandle> functionHandleWithName(std::string_view name, ZRLStage) override;
    Ref<ZRLVisibleFunctionTable> newVisibleFunctionTableWithDescriptor(const ZRLVisibleFunctionTableDescriptor&,
                                                                       ZRLStage) override;

    const ZRLRasterPipelineDescriptor& Raster() const { return m_raster; }
    const RenderPrograms& Programs() const { return m_programs; }

private:
    // A copy of the raster part of the descriptor, so later changes to the caller's descriptor
    // have no effect on the pipeline.
    const ZRLRasterPipelineDescriptor m_raster;
    const RenderPrograms m_programs;
};

// A compute pipeline as dispatches and indirect commands see it.
struct Kernel final : Named {
    Program program;
    uint64_t maxThreadsPerThreadgroup = 0;
    bool supportsIndirectCommands = false, supportsAddingFunctions = false;
};

// A thin shell around a shared Kernel. Make fills the kernel in completely before the constructor
// takes it; from then on it is only read, and adding functions builds a new kernel for a new
// pipeline.
class ComputePipeline final : public Labelled<ZRLComputePipelineState> {
public:
    static Ref<ZRLComputePipelineState> Make(const ZRLComputePipelineDescriptor&, PKError*);
    explicit ComputePipeline(std::shared_ptr<Kernel> kernel) : m_kernel(std::move(kernel)) {}

    uint64_t allocatedSize() const override { return 0; }
    ZRLResourceID gpuResourceID() const override { return m_name.ID(); }
    uint64_t maxTotalThreadsPerThreadgroup() const override { return m_kernel->maxThreadsPerThreadgroup; }
    uint64_t threadExecutionWidth() const override { return kThreadExecutionWidth; }
    Ref<ZRLFunctionHandle> functionHandleWithName(std::string_view name) override;
    Ref<ZRLVisibleFunctionTable>
    newVisibleFunctionTableWithDescriptor(const ZRLVisibleFunctionTableDescriptor&) override;
    Ref<ZRLIntersectionFunctionTable>
    newIntersectionFunctionTableWithDescriptor(const ZRLIntersectionFunctionTableDescriptor&) override;
    Ref<ZRLComputePipelineState>
    newComputePipelineStateWithAdditionalBinaryFunctions(const std::vector<Ref<ZRLFunction>>&, PKError*) override;

    const Kernel& GetKernel() const { return *m_kernel; }

private:
    // Must stay declared before m_name, which is built from it.
    const std::shared_ptr<Kernel> m_kernel;
    const Name m_name{m_kernel};
};

// Keeps its own copy of the descriptor, which stays unchanged for the object's lifetime.
class DepthStencilState final : public Labelled<ZRLDepthStencilState> {
public:
    explicit DepthStencilState(const ZRLDepthStencilDescriptor& descriptor) : m_descriptor(descriptor) {
        setLabel(descriptor.label);
    }

    const ZRLDepthStencilDescriptor& Descriptor() const { return m_descriptor; }

private:
    const ZRLDepthStencilDescriptor m_descriptor;
};

Ref<ZRL4Compiler> MakeCompiler();

} // namespace reference::gpu
