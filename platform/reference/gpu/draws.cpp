/*
 * Turns draw calls, mesh calls and indirect commands into primitives for the rasteriser. Both Draw
 * overloads first check the pipeline against the pass, then run the geometry shaders one after
 * another and pass finished primitives on as they go, which keeps them in order. Without
 * rasterisation the shaders still run, but no Rasterizer receives their output. ExecuteDraws
 * translates each command it accepts into one of the two calls, with a state of its own.
 */
#include "reference/gpu/draws.h"

#include "reference/gpu/compute.h"
#include "reference/gpu/rasterizer.h"
#include "reference/os/control.h"

namespace reference::gpu {
namespace {

constexpr uint32_t kMostVerticesInPrimitive = 6;

// A primitive takes the last `span` vertices, and the next one comes `step` vertices later.
struct Assembly {
    uint32_t span, step;
    uint32_t cornerCount;
    std::array<uint32_t, 3> corners; // which of the span are drawn
};

// By ZRLPrimitiveType.
constexpr Assembly kAssemblies[] = {
    {1, 1, 1, {0}},       {2, 2, 2, {0, 1}}, {2, 1, 2, {0, 1}},    {3, 3, 3, {0, 1, 2}},
    {3, 1, 3, {0, 1, 2}}, {4, 4, 2, {1, 2}}, {6, 6, 3, {0, 2, 4}}, {4, 1, 2, {1, 2}},
};

// Keeps the last six vertex outputs in a ring and works out from the count since the last restart
// whether a primitive is complete. The span from Completed points into the assembler, so it must
// be used before the next call of NextVertex or Completed.
class PrimitiveAssembler {
public:
    explicit PrimitiveAssembler(ZRLPrimitiveType type)
        : m_assembly(kAssemblies[size_t(type)]), m_alternates(type == ZRLPrimitiveType::TriangleStrip) {}

    bool IsStrip() const { return m_assembly.step < m_assembly.span; }
    void Restart() { m_count = 0; }
    // Clearing the slot keeps outputs of the vertex that used it six vertices earlier from showing
    // through where the shader writes nothing.
    VertexOutput& NextVertex() { return m_vertices[m_count++ % m_vertices.size()] = {}; }

    // The primitive that the last vertex completed, if any.
    std::span<const VertexOutput* const> Completed() {
        // The first test also keeps the unsigned subtraction from wrapping. With span 3, a list of
        // step 3 completes at counts 3, 6 and 9, a strip of step 1 at 3, 4 and 5.
        if (m_count < m_assembly.span || (m_count - m_assembly.span) % m_assembly.step)
            return {};
        const uint32_t first = m_count - m_assembly.span;
        for (uint32_t i = 0; i < m_assembly.cornerCount; ++i)
            m_corners[i] = &m_vertices[(first + m_assembly.corners[i]) % m_vertices.size()];
        // Every other triangle of a strip has the opposite winding, so its last two corners change
        // places: vertices 1, 2, 3 are drawn as 1, 3, 2. Parity counts from the last restart.
        if (m_alternates && first % 2)
            std::swap(m_corners[1], m_corners[2]);
        return std::span(m_corners).first(m_assembly.cornerCount);
    }

private:
    const Assembly& m_assembly;
    const bool m_alternates;
    std::array<VertexOutput, kMostVerticesInPrimitive> m_vertices;
    std::array<const VertexOutput*, 3> m_corners{};
    uint32_t m_count = 0;
};

uint32_t RestartIndex(ZRLIndexType type) {
    return type == ZRLIndexType::UInt16 ? UINT16_MAX : UINT32_MAX;
}

uint32_t FetchIndex(Accesses& accesses, const IndexBuffer& indices, uint64_t position) {
    const uint64_t size = indices.type == ZRLIndexType::UInt16 ? sizeof(uint16_t) : sizeof(uint32_t);
    uint32_t index = 0;
    // With 16-bit indices and a length of 10, position 4 reads bytes 8 and 9, while position 5
    // yields 0 without touching memory. A 16-bit read fills only the low half of the zeroed value,
    // which relies on a little-endian host.
    if (indices.address != 0 && Fits(position * size, size, indices.length))
        accesses.Read(indices.address + position * size, &index, size);
    return index;
}

// Why the pipeline cannot draw in this pass; null when it can.
const char* FindMismatch(const DrawState& state, bool drawsMeshes) {
    const RenderState& fixed = *state.fixed;
    if (!fixed.pipeline)
        return "there is no pipeline";
    if (bool(fixed.pipeline->Programs().mesh) != drawsMeshes)
        return "the pipeline is for the other kind of draw";
    const ZRLRasterPipelineDescriptor& raster = fixed.pipeline->Raster();
    const RenderTargets& targets = *state.targets;
    // Nothing is written to the attachments then, so their formats and sample counts need not
    // agree.
    if (!raster.rasterizationEnabled)
        return nullptr;
    if (targets.sampleCount != 0 && targets.sampleCount != raster.rasterSampleCount)
        return "the pipeline has another sample count than the pass";

    const auto differs = [](ZRLPixelFormat format, const std::optional<Attachment>& attachment) {
        return format != ZRLPixelFormat::Invalid && attachment && attachment->View().descriptor.pixelFormat != format;
    };
    for (uint32_t index = 0; index < kZRLMaxColorAttachments; ++index) {
        // Pipeline formats go by index, attachments by the physical slot it maps to. A slot out of
        // range has no attachment to compare.
        const uint32_t physical = fixed.PhysicalColor(index);
        if (physical < kZRLMaxColorAttachments &&
            differs(raster.colorAttachments[index].pixelFormat, targets.colors[physical]))
            return "the pipeline has another colour format than the pass";
    }
    if (differs(raster.depthAttachmentPixelFormat, targets.depth) ||
        differs(raster.stencilAttachmentPixelFormat, targets.stencil))
        return "the pipeline has another depth or stencil format than the pass";
    return nullptr;
}

bool CanDraw(Execution& execution, const DrawState& state, bool drawsMeshes) {
    const char* mismatch = FindMismatch(state, drawsMeshes);
    if (mismatch)
        execution.Report(ReportKind::Misuse, mismatch);
    return !mismatch;
}

// Null when the pipeline does not rasterise.
std::unique_ptr<Rasterizer> MakeRasterizer(Execution& execution, const DrawState& state) {
    if (!state.fixed->pipeline->Raster().rasterizationEnabled)
        return nullptr;
    return std::make_unique<Rasterizer>(execution, *state.targets, *state.fixed, state.BindingsFor(ZRLStage::Fragment));
}

void Rasterize(Rasterizer& rasterizer, ShaderContext& context, const MeshOutput& mesh) {
    const size_t cornerCount = mesh.topology == ZRLPrimitiveTopologyClass::Point  ? 1
                               : mesh.topology == ZRLPrimitiveTopologyClass::Line ? 2
                                                                                  : 3;
    // All indices are checked before the first primitive, so a bad one rejects the whole mesh and
    // the loop below can use them unchecked.
    if (std::ranges::any_of(mesh.indices, [&](uint32_t index) { return index >= mesh.vertices.size(); }))
        return context.Fail("an index names no vertex of the mesh");
    // The division drops an incomplete last primitive: 7 indices of triangles give 2 primitives.
    for (uint32_t primitive = 0; primitive < mesh.indices.size() / cornerCount; ++primitive) {
        std::array<const VertexOutput*, 3> corners;
        for (size_t i = 0; i < cornerCount; ++i)
            corners[i] = &mesh.vertices[mesh.indices[primitive * cornerCount + i]];
        // A primitive without an ID from the shader gets its position in the mesh: with the single
        // ID 9, three primitives get 9, 1 and 2.
        rasterizer.Draw(std::span(corners).first(cornerCount),
                        primitive < mesh.primitiveIDs.size() ? mesh.primitiveIDs[primitive] : primitive);
    }
}

DrawCall DrawCallOf(const IndirectCommand& command) {
    DrawCall call{command.primitive,   {}, command.vertexStart, command.count, command.instanceCount,
                  command.baseInstance};
    if (command.type == ZRLIndirectCommandType::DrawIndexed) {
        // An address in no buffer is left unbounded, so that reading it is reported.
        const uint64_t length = BytesAfterAddress(command.indexBuffer);
        call.indices = {command.indexType, command.indexBuffer, length ? length : UINT64_MAX};
        call.first = 0;
        call.baseVertex = command.baseVertex;
    }
    return call;
}

} // namespace

void Draw(Execution& execution, const DrawState& state, const DrawCall& call) {
    if (!CanDraw(execution, state, false) || call.count == 0)
        return;
    // The type indexes kAssemblies in the assembler's constructor, so it has to be checked before
    // that.
    if (size_t(call.primitive) >= std::size(kAssemblies))
        return execution.Report(ReportKind::Misuse, "there is no such primitive type");

    const Program& program = state.fixed->pipeline->Programs().vertex;
    Accesses indexAccesses(execution, Stage::Geometry);
    StageContext context(execution, Stage::Geometry, program, state.BindingsFor(ZRLStage::Vertex));
    const std::unique_ptr<Rasterizer> rasterizer = MakeRasterizer(execution, state);
    PrimitiveAssembler assembler(call.primitive);
    // A negative base works through unsigned wrap-around: base -2 and index 5 give vertex 3.
    // Without indices the first vertex serves as the base and i counts from 0.
    const uint32_t baseVertex = call.indices ? uint32_t(call.baseVertex) : call.first;

    for (uint32_t instance = 0; instance < call.instanceCount; ++instance) {
        // Primitives never span two instances, and their IDs start again from 0 in each.
        assembler.Restart();
        uint32_t primitiveID = 0;
        for (uint64_t i = 0; i < call.count; ++i) {
            const uint32_t index =
                call.indices ? FetchIndex(indexAccesses, *call.indices, call.first + i) : uint32_t(i);
            // Only strips can be cut; in a list the all-ones value is an ordinary index. The cut
            // runs no vertex function and leaves primitiveID as it is.
            if (call.indices && assembler.IsStrip() && index == RestartIndex(call.indices->type)) {
                assembler.Restart();
                continue;
            }
            const VertexInput input{baseVertex + index, call.baseInstance + instance, baseVertex, call.baseInstance};
            (*program.As<VertexFunction>())(context, input, assembler.NextVertex());
            if (const auto primitive = assembler.Completed(); rasterizer && !primitive.empty())
                rasterizer->Draw(primitive, primitiveID++);
        }
    }
}

void Draw(Execution& execution, const DrawState& state, const MeshCall& call) {
    if (!CanDraw(execution, state, true))
        return;
    const RenderPrograms& programs = state.fixed->pipeline->Programs();
    StageContext objectContext(execution, Stage::Geometry, programs.object, state.BindingsFor(ZRLStage::Object),
                               state.fixed->objectThreadgroupLengths);
    StageContext meshContext(execution, Stage::Geometry, programs.mesh, state.BindingsFor(ZRLStage::Mesh));
    const std::unique_ptr<Rasterizer> rasterizer = MakeRasterizer(execution, state);

    const auto runMeshes = [&](const UInt3& grid, std::span<const std::byte> payload) {
        ForEachIn(grid, [&](const UInt3& position) {
            MeshOutput mesh;
            meshContext.BeginThreadgroup();
            (*programs.mesh.As<MeshFunction>())(meshContext, {position, call.threadsPerMeshThreadgroup, grid}, payload,
                                                mesh);
            if (rasterizer)
                Rasterize(*rasterizer, meshContext, mesh);
        });
    };
    // Without an object stage the call's own grid counts mesh threadgroups, and they get no
    // payload.
    if (!programs.object)
        return runMeshes(call.threadgroups, {});
    ForEachIn(call.threadgroups, [&](const UInt3& position) {
        ObjectOutput output;
        objectContext.BeginThreadgroup();
        (*programs.object.As<ObjectFunction>())(
            objectContext, {position, call.threadsPerObjectThreadgroup, call.threadgroups}, output);
        // The meshes run before output goes out of scope, as they read its payload, and before the
        // next object threadgroup, which keeps the primitives in order.
        runMeshes(output.meshThreadgroups, output.payload);
    });
}

DrawCall WithArguments(Execution& execution, DrawCall call, ZRLGPUAddress address) {
    Accesses accesses(execution, Stage::Geometry);
    if (call.indices) {
        const auto given = accesses.Load<ZRLDrawIndexedPrimitivesIndirectArguments>(address);
        // Everything but the primitive type and the index buffer comes from memory; the stored
        // start counts indices from the beginning of that buffer.
        return {call.primitive,      call.indices,       given.indexStart, given.indexCount,
                given.instanceCount, given.baseInstance, given.baseVertex};
    }
    const auto given = accesses.Load<ZRLDrawPrimitivesIndirectArguments>(address);
    return {call.primitive, {}, given.vertexStart, given.vertexCount, given.instanceCount, given.baseInstance};
}

MeshCall WithArguments(Execution& execution, MeshCall call, ZRLGPUAddress address) {
    // Only the grid is stored at the address; the threadgroup sizes stay as the call gave them.
    call.threadgroups = Accesses(execution, Stage::Geometry).Load<UInt3>(address);
    return call;
}

bool DrawsMeshesFromCommandBuffers() {
    return CurrentProfile().gpuFamily >= uint32_t(ZRLGPUFamily::Orvelle10);
}

void ExecuteDraws(Execution& execution, const DrawState& ofEncoder, const IndirectCommands& buffer, ZRLRange range,
                  bool meshesAllowed) {
    using enum ZRLIndirectCommandType;
    const Ref<RenderPipeline>& pipeline = ofEncoder.fixed->pipeline;
    for (const IndirectCommand& command : FetchIndirectCommands(execution, Stage::Geometry, buffer, range)) {
        // A refused command ends the whole range: those before it have drawn, those after it do
        // not run.
        if (command.type == ConcurrentDispatch || command.type == ConcurrentDispatchThreads)
            return execution.Report(ReportKind::Misuse, "a dispatch is among the commands");
        if (command.type == DrawMeshThreadgroups && !meshesAllowed)
            return execution.Report(ReportKind::Misuse,
                                    "this GPU draws no mesh threadgroups from an indirect command buffer");
        // A missing pipeline passes this test and is reported by CanDraw instead.
        if (!buffer.descriptor.inheritPipelineState || (pipeline && !pipeline->Raster().supportIndirectCommandBuffers))
            return execution.Report(ReportKind::Misuse, "no pipeline that supports indirect commands is inherited");

        // Each command starts from the encoder's state, so bindings of one command do not leak
        // into the next.
        DrawState state = ofEncoder;
        for (const ZRLStage stage : kDrawStages)
            state.bindings[IndexOf(stage)] = BindingsOf(buffer, command, stage, ofEncoder.bindings[IndexOf(stage)]);
        if (command.objectThreadgroupMemoryLength != 0) {
            // The render state is shared and const, so the command changes a copy.
            auto fixed = std::make_shared<RenderState>(*ofEncoder.fixed);
            fixed->objectThreadgroupLengths = {command.objectThreadgroupMemoryLength};
            state.fixed = std::move(fixed);
        }
        execution.BeginNextCommand();
        if (command.type == DrawMeshThreadgroups)
            gpu::Draw(execution, state,
                      MeshCall{command.grid, command.threadsPerThreadgroup, command.threadsPerMeshThreadgroup});
        else
            gpu::Draw(execution, state, DrawCallOf(command));
    }
}

} // namespace reference::gpu
