/*
 * Builds render and compute pipelines from descriptors, along with the function handles and tables
 * used with them. A descriptor's functions are unpacked into Programs, whose bodies are checked
 * for the right kind before a pipeline object takes them over. The newer compiler first resolves
 * its library descriptors to functions, then joins the same path. A description with a flaw is
 * refused with a message. Handles are made while functions are linked into a Program and looked up
 * by name later; tables store the targets of such handles behind a lock.
 */
#include "reference/gpu/pipelines.h"

#include "reference/gpu/resources.h"
#include "reference/gpu/switches.h"

namespace reference::gpu {
namespace {

// The cast is unchecked, so every function that reaches a pipeline must be a Function of this
// implementation.
const LinkedFunction& LinkedOf(const Ref<ZRLFunction>& function) {
    return static_cast<const Function&>(*function).Linked();
}

// Shares its target with the tables it is put into, so that a table entry stays valid after the
// handle itself is released.
class FunctionHandle final : public Labelled<ZRLFunctionHandle> {
public:
    explicit FunctionHandle(const LinkedFunction& function) : m_target(std::make_shared<NamedFunction>(function)) {}

    ZRLResourceID gpuResourceID() const override { return m_name.ID(); }
    const std::shared_ptr<NamedFunction>& Target() const { return m_target; }

private:
    // Must stay declared before m_name, whose initializer reads it.
    const std::shared_ptr<NamedFunction> m_target;
    const Name m_name{m_target};
};

// Common base of both table kinds. The entries live in a shared FunctionTable, and the interface
// type alone decides which kind of function may be stored.
template <class Interface>
class Table : public Labelled<Interface> {
public:
    explicit Table(uint64_t count) : m_table(std::make_shared<FunctionTable>(count)) {}

    uint64_t allocatedSize() const override { return 0; }
    ZRLResourceOptions resourceOptions() const override { return {}; }
    ZRLHeap* heap() const override { return nullptr; }
    uint64_t heapOffset() const override { return 0; }
    ZRLResourceID gpuResourceID() const override { return m_name.ID(); }

    // A null handle clears the entry. Any other handle must be a FunctionHandle, because the cast
    // does not check.
    void setFunction(ZRLFunctionHandle* handle, uint64_t index) override {
        Set(index, handle ? static_cast<FunctionHandle*>(handle)->Target() : nullptr);
    }

protected:
    void Set(uint64_t index, std::shared_ptr<const NamedFunction> entry) {
        constexpr bool kTakesIntersectionFunctions = std::is_same_v<Interface, ZRLIntersectionFunctionTable>;
        // A mismatch in either direction is misuse: an intersection function in a visible table,
        // or another function in an intersection table. A null entry skips this test and goes on
        // to clear its slot, but its index must still lie inside the table.
        if (entry && (entry->function.As<IntersectionFunction>() != nullptr) != kTakesIntersectionFunctions)
            ReportFault(ReportKind::Misuse, "setFunction: a function of another kind than the table's");
        else if (!m_table->Set(index, std::move(entry)))
            ReportFault(ReportKind::OutOfBounds, "setFunction: an entry outside the table");
    }

private:
    // Must stay declared before m_name, which is built from it.
    const std::shared_ptr<FunctionTable> m_table;
    const Name m_name{m_table};
};

using VisibleFunctionTable = Table<ZRLVisibleFunctionTable>;

class IntersectionFunctionTable final : public Table<ZRLIntersectionFunctionTable> {
public:
    using Table::Table;

    void setOpaqueTriangleIntersectionFunctionWithSignature(Flags<ZRLIntersectionFunctionSignature>,
                                                            uint64_t index) override {
        // The built-in opaque test is wrapped as an ordinary intersection function, so it passes
        // the kind check in Set and is stored like an entry from a handle. The signature has no
        // influence on it.
        FunctionDefinition opaque{"opaque triangle", std::make_shared<const OpaqueTriangleFunction>()};
        Set(index, std::make_shared<NamedFunction>(LinkedFunction{std::make_shared<FunctionDefinition>(opaque)}));
    }
};

// Rejects formats without a texel size, block-compressed formats, and those with a depth or
// stencil part.
bool CanBeColorTarget(ZRLPixelFormat format) {
    const TexelLayout& layout = LayoutOf(format);
    return layout.bytes != 0 && !layout.IsCompressed() && !HasDepth(format) && !HasStencil(format);
}

// Why no pipeline can be made of the description; null when one can.
const char* FindFlaw(const ZRLRasterPipelineDescriptor& raster, const RenderPrograms& programs) {
    // One of the two is enough, since classic pipelines leave the mesh program empty and mesh
    // pipelines leave the vertex program empty. As() gives null both for an absent function and
    // for one of another kind.
    if (!programs.vertex.As<VertexFunction>() && !programs.mesh.As<MeshFunction>())
        return "A render pipeline needs a vertex or mesh function";
    // Object and fragment functions are optional, so they are checked only when present.
    if (programs.object && !programs.object.As<ObjectFunction>())
        return "The object function is of another kind";
    if (programs.fragment && !programs.fragment.As<FragmentFunction>())
        return "The fragment function is of another kind";
    // Accepts powers of two up to kMaxSamples. Zero has no bit set and is refused, as is 3 with
    // its two bits.
    if (!std::has_single_bit(raster.rasterSampleCount) || raster.rasterSampleCount > kMaxSamples)
        return "The sample count is not supported";
    // An Invalid format marks an unused slot and is skipped.
    for (const ZRLRenderPipelineColorAttachmentDescriptor& color : raster.colorAttachments) {
        if (color.pixelFormat != ZRLPixelFormat::Invalid && !CanBeColorTarget(color.pixelFormat))
            return "A colour attachment has a format that cannot be rendered to";
    }
    return nullptr;
}

// The common end of the three ways to make a render pipeline. Flaws in the description come first,
// then RefusesPipeline may still turn it down, and only a pipeline that is really about to be made
// is counted.
Ref<ZRLRenderPipelineState> MakeRenderPipeline(const ZRLRasterPipelineDescriptor& raster, RenderPrograms programs,
                                               PKError* error) {
    if (const char* flaw = FindFlaw(raster, programs))
        return Refuse(error, flaw);
    if (RefusesPipeline(error))
        return nullptr;
    CountPipeline();
    return MakeRef<RenderPipeline>(raster, std::move(programs));
}

// Turns the function descriptors of the newer generation into functions, and remembers whether one was missing.
class FunctionResolver {
public:
    explicit FunctionResolver(PKError* error) : m_error(error) {}

    // A descriptor without a library means that the stage is unused: the result is null, but that
    // is no failure. Only a library that cannot deliver the function sets the flag, and the flag
    // stays set through later successes.
    Ref<ZRLFunction> operator()(const ZRL4LibraryFunctionDescriptor& wanted) {
        if (!wanted.library)
            return nullptr;
        Ref<ZRLFunction> function = wanted.library->newFunctionWithName(wanted.name, wanted.constantValues, m_error);
        m_failed |= !function;
        return function;
    }

    // Unused descriptors leave null entries in the lists, which Program::Link skips.
    ZRLLinkedFunctions operator()(const ZRL4StaticLinkingDescriptor& wanted) {
        ZRLLinkedFunctions linked;
        for (const ZRL4LibraryFunctionDescriptor& function : wanted.functionDescriptors)
            linked.functions.push_back((*this)(function));
        for (const ZRL4LibraryFunctionDescriptor& function : wanted.privateFunctionDescriptors)
            linked.privateFunctions.push_back((*this)(function));
        return linked;
    }

    // Meaningful only once all descriptors have been resolved, so callers ask after building their
    // programs.
    bool Failed() const { return m_failed; }

private:
    PKError* const m_error;
    bool m_failed = false;
};

class Compiler final : public Labelled<ZRL4Compiler> {
public:
    Ref<ZRLRenderPipelineState> newRenderPipelineStateWithDescriptor(const ZRL4RenderPipelineDescriptor& descriptor,
                                                                     PKError* error) override {
        // One resolver serves the whole descriptor, so a single missing function is enough to
        // refuse the pipeline.
        FunctionResolver resolve(error);
        RenderPrograms programs{
            .vertex = Program(resolve(descriptor.vertexFunctionDescriptor),
                              resolve(descriptor.vertexStaticLinkingDescriptor)),
            .fragment = Program(resolve(descriptor.fragmentFunctionDescriptor)),
        };
        return resolve.Failed() ? nullptr : MakeRenderPipeline(descriptor, std::move(programs), error);
    }

    Ref<ZRLComputePipelineState> newComputePipelineStateWithDescriptor(const ZRL4ComputePipelineDescriptor& descriptor,
                                                                       PKError* error) override {
        FunctionResolver resolve(error);
        // Translates to the older descriptor so that both generations share the checks and
        // defaults of ComputePipeline::Make.
        const ZRLComputePipelineDescriptor resolved{
            .label = descriptor.label,
            .computeFunction = resolve(descriptor.computeFunctionDescriptor),
            .linkedFunctions = resolve(descriptor.staticLinkingDescriptor),
            .maxTotalThreadsPerThreadgroup = descriptor.maxTotalThreadsPerThreadgroup,
            .supportIndirectCommandBuffers = descriptor.supportIndirectCommandBuffers,
        };
        return resolve.Failed() ? nullptr : ComputePipeline::Make(resolved, error);
    }
};

} // namespace

// Gives null unless the function was created with the PipelineIndependent option. Other functions
// get their handles from a pipeline they are linked to.
Ref<ZRLFunctionHandle> MakeIndependentHandle(const ZRLFunction& function) {
    if (!function.options().Has(ZRLFunctionOption::PipelineIndependent))
        return nullptr;
    return MakeRef<FunctionHandle>(static_cast<const Function&>(function).Linked());
}

// A null function leaves main empty, which makes the Program false, but the others are linked all
// the same.
Program::Program(const Ref<ZRLFunction>& function, const ZRLLinkedFunctions& others) {
    if (function)
        main = LinkedOf(function);
    Link(others);
}

// Can be called again on a filled Program: it appends to what is there and removes nothing.
void Program::Link(const ZRLLinkedFunctions& others) {
    for (const auto* group : {&others.functions, &others.binaryFunctions, &others.privateFunctions}) {
        for (const Ref<ZRLFunction>& other : *group) {
            if (!other)
                continue;
            linked.push_back(LinkedOf(other));
            // Private functions are linked but get no handle, so they cannot be found by name.
            // With duplicate names the first one keeps the handle, because try_emplace leaves an
            // existing key alone.
            if (group != &others.privateFunctions)
                handles.try_emplace(other->name(), MakeRef<FunctionHandle>(linked.back()));
        }
    }
}

Ref<ZRLFunctionHandle> Program::HandleOf(std::string_view name) const {
    const auto found = handles.find(name);
    return found == handles.end() ? nullptr : found->second;
}

// Storing null is allowed and makes At return null for that index again.
bool FunctionTable::Set(uint64_t index, std::shared_ptr<const NamedFunction> function) {
    std::scoped_lock lock(m_lock);
    if (index >= m_count)
        return false;
    // The swap leaves the old entry in the parameter, which is destroyed after the lock is
    // released, so a function's destructor does not run under the lock.
    m_entries[index].swap(function);
    return true;
}

// An index outside the table is never stored, so it needs no test of its own and gives null like
// an empty entry.
std::shared_ptr<const NamedFunction> FunctionTable::At(uint64_t index) const {
    std::scoped_lock lock(m_lock);
    const auto found = m_entries.find(index);
    return found == m_entries.end() ? nullptr : found->second;
}

Ref<ZRLRenderPipelineState> RenderPipeline::Make(const ZRLRenderPipelineDescriptor& descriptor, PKError* error) {
    return MakeRenderPipeline(descriptor,
                              {.vertex = Program(descriptor.vertexFunction, descriptor.vertexLinkedFunctions),
                               .fragment = Program(descriptor.fragmentFunction)},
                              error);
}

// The vertex program stays empty here; FindFlaw accepts that because there is a mesh function.
Ref<ZRLRenderPipelineState> RenderPipeline::Make(const ZRLMeshRenderPipelineDescriptor& descriptor, PKError* error) {
    return MakeRenderPipeline(descriptor,
                              {.fragment = Program(descriptor.fragmentFunction),
                               .object = Program(descriptor.objectFunction, descriptor.objectLinkedFunctions),
                               .mesh = Program(descriptor.meshFunction, descriptor.meshLinkedFunctions)},
                              error);
}

RenderPipeline::RenderPipeline(const ZRLRasterPipelineDescriptor& raster, RenderPrograms programs)
    : m_raster(raster), m_programs(std::move(programs)) {
    setLabel(raster.label);
}

// Null for an unknown name and for a stage that a render pipeline does not have.
Ref<ZRLFunctionHandle> RenderPipeline::functionHandleWithName(std::string_view name, ZRLStage stage) {
    switch (stage) {
    case ZRLStage::Vertex: return m_programs.vertex.HandleOf(name);
    case ZRLStage::Fragment: return m_programs.fragment.HandleOf(name);
    case ZRLStage::Object: return m_programs.object.HandleOf(name);
    case ZRLStage::Mesh: return m_programs.mesh.HandleOf(name);
    default: return nullptr;
    }
}

Ref<ZRLVisibleFunctionTable>
RenderPipeline::newVisibleFunctionTableWithDescriptor(const ZRLVisibleFunctionTableDescriptor& descriptor, ZRLStage) {
    return MakeRef<VisibleFunctionTable>(descriptor.functionCount);
}

Ref<ZRLComputePipelineState> ComputePipeline::Make(const ZRLComputePipelineDescriptor& descriptor, PKError* error) {
    auto kernel = std::make_shared<Kernel>();
    kernel->program = Program(descriptor.computeFunction, descriptor.linkedFunctions);
    // Zero in the descriptor means no wish, and becomes the device's maximum.
    kernel->maxThreadsPerThreadgroup =
        descriptor.maxTotalThreadsPerThreadgroup ? descriptor.maxTotalThreadsPerThreadgroup : kMaxThreadsPerThreadgroup;
    kernel->supportsIndirectCommands = descriptor.supportIndirectCommandBuffers;
    kernel->supportsAddingFunctions = descriptor.supportAddingBinaryFunctions;
    // Checked after linking, on the body itself, so a missing function is refused in the same way
    // as one of another kind.
    if (!kernel->program.As<KernelFunction>())
        return Refuse(error, "A compute pipeline needs a kernel function");
    if (kernel->maxThreadsPerThreadgroup > kMaxThreadsPerThreadgroup)
        return Refuse(error, "The threadgroup is larger than the device allows");
    if (RefusesPipeline(error))
        return nullptr;
    CountPipeline();
    Ref<ComputePipeline> pipeline = MakeRef<ComputePipeline>(std::move(kernel));
    pipeline->setLabel(descriptor.label);
    return pipeline;
}

Ref<ZRLFunctionHandle> ComputePipeline::functionHandleWithName(std::string_view name) {
    return m_kernel->program.HandleOf(name);
}

Ref<ZRLVisibleFunctionTable>
ComputePipeline::newVisibleFunctionTableWithDescriptor(const ZRLVisibleFunctionTableDescriptor& descriptor) {
    return MakeRef<VisibleFunctionTable>(descriptor.functionCount);
}

Ref<ZRLIntersectionFunctionTable>
ComputePipeline::newIntersectionFunctionTableWithDescriptor(const ZRLIntersectionFunctionTableDescriptor& descriptor) {
    return MakeRef<IntersectionFunctionTable>(descriptor.functionCount);
}

Ref<ZRLComputePipelineState>
ComputePipeline::newComputePipelineStateWithAdditionalBinaryFunctions(const std::vector<Ref<ZRLFunction>>& functions,
                                                                      PKError* error) {
    if (!m_kernel->supportsAddingFunctions)
        return Refuse(error, "The pipeline does not support adding binary functions");
    // Null entries fail here, so Link has none to skip. An empty list passes and gives a pipeline
    // with the same functions.
    const auto isBinary = [](const Ref<ZRLFunction>& function) {
        return function && function->options().Has(ZRLFunctionOption::CompileToBinary);
    };
    if (!std::ranges::all_of(functions, isBinary))
        return Refuse(error, "Only functions compiled to binary can be added to a pipeline");
    if (RefusesPipeline(error))
        return nullptr;
    // The addition goes into a copy, so this pipeline and work already using its kernel see no
    // change. Handles of existing names carry over, since Link does not replace them.
    auto kernel = std::make_shared<Kernel>(*m_kernel);
    kernel->program.Link({.binaryFunctions = functions});
    return MakeRef<ComputePipeline>(std::move(kernel));
}

Ref<ZRL4Compiler> MakeCompiler() {
    return MakeRef<Compiler>();
}

} // namespace reference::gpu
