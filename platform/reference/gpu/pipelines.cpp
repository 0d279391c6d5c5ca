#include "reference/gpu/pipelines.h"

#include "reference/gpu/resources.h"
#include "reference/gpu/switches.h"

namespace reference::gpu {
namespace {

const LinkedFunction& LinkedOf(const Ref<ZRLFunction>& function) {
    return static_cast<const Function&>(*function).Linked();
}

class FunctionHandle final : public Labelled<ZRLFunctionHandle> {
public:
    explicit FunctionHandle(const LinkedFunction& function) : m_target(std::make_shared<NamedFunction>(function)) {}

    ZRLResourceID gpuResourceID() const override { return m_name.ID(); }
    const std::shared_ptr<NamedFunction>& Target() const { return m_target; }

private:
    const std::shared_ptr<NamedFunction> m_target;
    const Name m_name{m_target};
};

class VisibleFunctionTable final : public Labelled<ZRLVisibleFunctionTable> {
public:
    explicit VisibleFunctionTable(uint64_t count) : m_table(std::make_shared<FunctionTable>(count)) {}

    uint64_t allocatedSize() const override { return 0; }
    ZRLResourceOptions resourceOptions() const override { return {}; }
    ZRLHeap* heap() const override { return nullptr; }
    uint64_t heapOffset() const override { return 0; }
    ZRLResourceID gpuResourceID() const override { return m_name.ID(); }

    void setFunction(ZRLFunctionHandle* handle, uint64_t index) override {
        if (!m_table->Set(index, handle ? static_cast<FunctionHandle*>(handle)->Target() : nullptr))
            ReportFault(ReportKind::OutOfBounds, "setFunction: an entry outside the table");
    }

private:
    const std::shared_ptr<FunctionTable> m_table;
    const Name m_name{m_table};
};

bool CanBeColorTarget(ZRLPixelFormat format) {
    const TexelLayout& layout = LayoutOf(format);
    return layout.bytes != 0 && !layout.IsCompressed() && !HasDepth(format) && !HasStencil(format);
}

// Why no pipeline can be made of the description; null when one can.
const char* FindFlaw(const ZRLRasterPipelineDescriptor& raster, const RenderPrograms& programs) {
    if (!programs.vertex.As<VertexFunction>() && !programs.mesh.As<MeshFunction>())
        return "A render pipeline needs a vertex or mesh function";
    if (programs.object && !programs.object.As<ObjectFunction>())
        return "The object function is of another kind";
    if (programs.fragment && !programs.fragment.As<FragmentFunction>())
        return "The fragment function is of another kind";
    if (!std::has_single_bit(raster.rasterSampleCount) || raster.rasterSampleCount > kMaxSamples)
        return "The sample count is not supported";
    for (const ZRLRenderPipelineColorAttachmentDescriptor& color : raster.colorAttachments) {
        if (color.pixelFormat != ZRLPixelFormat::Invalid && !CanBeColorTarget(color.pixelFormat))
            return "A colour attachment has a format that cannot be rendered to";
    }
    return nullptr;
}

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

    Ref<ZRLFunction> operator()(const ZRL4LibraryFunctionDescriptor& wanted) {
        if (!wanted.library)
            return nullptr;
        Ref<ZRLFunction> function = wanted.library->newFunctionWithName(wanted.name, wanted.constantValues, m_error);
        m_failed |= !function;
        return function;
    }

    ZRLLinkedFunctions operator()(const ZRL4StaticLinkingDescriptor& wanted) {
        ZRLLinkedFunctions linked;
        for (const ZRL4LibraryFunctionDescriptor& function : wanted.functionDescriptors)
            linked.functions.push_back((*this)(function));
        for (const ZRL4LibraryFunctionDescriptor& function : wanted.privateFunctionDescriptors)
            linked.privateFunctions.push_back((*this)(function));
        return linked;
    }

    bool Failed() const { return m_failed; }

private:
    PKError* const m_error;
    bool m_failed = false;
};

class Compiler final : public Labelled<ZRL4Compiler> {
public:
    Ref<ZRLRenderPipelineState> newRenderPipelineStateWithDescriptor(const ZRL4RenderPipelineDescriptor& descriptor,
                                                                     PKError* error) override {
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

Program::Program(const Ref<ZRLFunction>& function, const ZRLLinkedFunctions& others) {
    if (function)
        main = LinkedOf(function);
    for (const auto* group : {&others.functions, &others.binaryFunctions, &others.privateFunctions}) {
        for (const Ref<ZRLFunction>& other : *group) {
            if (!other)
                continue;
            linked.push_back(LinkedOf(other));
            if (group != &others.privateFunctions)
                handles.emplace_back(other->name(), MakeRef<FunctionHandle>(linked.back()));
        }
    }
}

Ref<ZRLFunctionHandle> Program::HandleOf(std::string_view name) const {
    const auto found = std::ranges::find_if(handles, [&](const auto& entry) { return entry.first == name; });
    return found == handles.end() ? nullptr : found->second;
}

bool FunctionTable::Set(uint64_t index, std::shared_ptr<const NamedFunction> function) {
    std::scoped_lock lock(m_lock);
    if (index >= m_entries.size())
        return false;
    m_entries[index].swap(function);
    return true;
}

std::shared_ptr<const NamedFunction> FunctionTable::At(uint64_t index) const {
    std::scoped_lock lock(m_lock);
    return index < m_entries.size() ? m_entries[index] : nullptr;
}

Ref<ZRLRenderPipelineState> RenderPipeline::Make(const ZRLRenderPipelineDescriptor& descriptor, PKError* error) {
    return MakeRenderPipeline(descriptor,
                              {.vertex = Program(descriptor.vertexFunction, descriptor.vertexLinkedFunctions),
                               .fragment = Program(descriptor.fragmentFunction)},
                              error);
}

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
    kernel->maxThreadsPerThreadgroup =
        descriptor.maxTotalThreadsPerThreadgroup ? descriptor.maxTotalThreadsPerThreadgroup : kMaxThreadsPerThreadgroup;
    kernel->supportsIndirectCommands = descriptor.supportIndirectCommandBuffers;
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

Ref<ZRL4Compiler> MakeCompiler() {
    return MakeRef<Compiler>();
}

} // namespace reference::gpu
