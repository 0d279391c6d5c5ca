/*
 * Answers what a running shader asks of its stage. Buffer hands out addresses that come back
 * through Read, Write and Atomic, while texture calls go through Open and Locate, which yield a
 * footprint and a byte offset in it. Memory is reached through one Accesses object, whose
 * footprints record what the stage touches. Lookups are cached, so the bindings must not change
 * while the stage runs. A request that cannot be met gives zeros, null or an empty result, or is
 * dropped, often with a report.
 */
#include "reference/gpu/stage_context.h"

#include "reference/gpu/acceleration_structures.h"
#include "reference/gpu/fibers.h"
#include "reference/gpu/sampling.h"
#include "reference/gpu/switches.h"

namespace reference::gpu {
namespace {

// Inline bytes have addresses below those of all memory, which mean something only to their own stage.
constexpr ZRLGPUAddress kInlineBase = uint64_t(1) << 32;
// Each buffer index owns a window of this size, so an address alone gives both index and offset.
// Longer inline bytes would run into the window of the next index.
constexpr uint64_t kInlineStride = 1 << 20;

bool IsInline(ZRLGPUAddress address) {
    // The subtraction is unsigned, so an address below the base wraps to a huge value and one
    // comparison checks both ends.
    return address - kInlineBase < kZRLMaxBufferBindings * kInlineStride;
}

ZRLResourceID EntryOf(const std::vector<ZRLResourceID>& table, uint32_t index) {
    // An index past the table reads as 0, which the texture and sampler calls take to mean that
    // nothing is bound.
    return index < table.size() ? table[index] : 0;
}

uint32_t BindLimit(const ZRLIndirectCommandBufferDescriptor& descriptor, ZRLStage stage) {
    switch (stage) {
    case ZRLStage::Vertex: return descriptor.maxVertexBufferBindCount;
    case ZRLStage::Fragment: return descriptor.maxFragmentBufferBindCount;
    case ZRLStage::Object: return descriptor.maxObjectBufferBindCount;
    case ZRLStage::Mesh: return descriptor.maxMeshBufferBindCount;
    case ZRLStage::Dispatch: return descriptor.maxKernelBufferBindCount;
    default: return 0;
    }
}

// A command without a type is judged by its buffers alone. Limits are exclusive: a count of 4
// admits indices 0 to 3, and a stage that BindLimit does not list admits none.
bool Allows(const ZRLIndirectCommandBufferDescriptor& descriptor, const IndirectCommand& command) {
    return (!command.type || descriptor.commandTypes.Has(*command.type)) &&
           std::ranges::all_of(command.buffers, [&](const BoundBuffer& buffer) {
               return buffer.index < std::min(BindLimit(descriptor, buffer.stage), kZRLMaxBufferBindings);
           });
}

} // namespace

StageContext::StageContext(Execution& execution, Stage stage, const Program& program, const Bindings& bindings,
                           const ThreadgroupLengths& lengths)
    : m_execution(execution), m_stage(stage), m_program(program), m_bindings(bindings), m_accesses(execution, stage) {
    for (const uint64_t length : lengths)
        m_threadgroupMemory.emplace_back(length);
    // The program's own memory is block 0, which is made if need be and can only grow. Lengths of
    // 16 and 64 with an own length of 32 give blocks of 32 and 64 bytes.
    if (const uint32_t ownLength = program ? program.main.definition->threadgroupMemoryLength : 0) {
        m_threadgroupMemory.resize(std::max<size_t>(lengths.size(), 1));
        m_threadgroupMemory[0].resize(std::max<size_t>(m_threadgroupMemory[0].size(), ownLength));
    }
}

void StageContext::BeginThreadgroup(FiberGroup* fibers) {
    m_fibers = fibers;
    // Clearing in place keeps the blocks' sizes and addresses, while nothing that one threadgroup
    // wrote reaches the next.
    for (std::vector<std::byte>& block : m_threadgroupMemory)
        std::ranges::fill(block, std::byte{});
}

BufferBinding StageContext::Buffer(uint32_t index) const {
    if (index >= kZRLMaxBufferBindings)
        return {};
    // Worked out at the first request for an index and kept, so later calls see the same address
    // and length.
    std::optional<BufferBinding>& binding = m_buffers[index];
    if (binding)
        return *binding;
    const BufferSlot& slot = m_bindings.buffers[index];
    if (slot.bytes) {
        binding = {kInlineBase + index * kInlineStride, slot.bytes->size()};
    } else if (slot.buffer) {
        const ZRLGPUAddress end = slot.buffer->location + slot.buffer->length;
        // What is left from the slot's address to the buffer's end. For a buffer at 1000 of 256
        // bytes, address 1200 leaves 56, and 1300 leaves 0 because min keeps the subtraction from
        // wrapping.
        binding = {slot.address, end - std::min(slot.address, end)};
    } else {
        binding = {slot.address, BytesAfterAddress(slot.address)};
    }
    return *binding;
}

ZRLResourceID StageContext::Resource(uint32_t bufferIndex) const {
    return bufferIndex < kZRLMaxBufferBindings ? m_bindings.buffers[bufferIndex].resource : 0;
}

ZRLResourceID StageContext::Texture(uint32_t index) const {
    return EntryOf(m_bindings.textures, index);
}

ZRLResourceID StageContext::Sampler(uint32_t index) const {
    return EntryOf(m_bindings.samplers, index);
}

// Callers must check IsInline first, since the index is not checked here. An offset at or past the
// end gives an empty span.
std::span<const std::byte> StageContext::InlineBytesAt(ZRLGPUAddress address) const {
    const auto& bytes = m_bindings.buffers[(address - kInlineBase) / kInlineStride].bytes;
    // The base is a multiple of the stride, so it drops out of the remainder. The base plus two
    // strides plus 16 is index 2, offset 16.
    const uint64_t offset = address % kInlineStride;
    return bytes && offset < bytes->size() ? std::span(*bytes).subspan(offset) : std::span<const std::byte>();
}

void StageContext::Read(ZRLGPUAddress address, void* bytes, uint64_t size) {
    if (size == 0)
        return;
    if (!IsInline(address))
        return m_accesses.Read(address, bytes, size);
    // An inline read is all or nothing: 8 bytes asked for where 4 remain come back as 8 zeros with
    // a report.
    if (const std::span<const std::byte> source = InlineBytesAt(address); size <= source.size()) {
        std::memcpy(bytes, source.data(), size);
        return;
    }
    std::memset(bytes, 0, size);
    m_execution.Report(ReportKind::OutOfBounds, m_program.main.definition->name + " reads past the bytes at index " +
                                                    std::to_string((address - kInlineBase) / kInlineStride));
}

// Unlike Read, this has no branch for inline addresses, whose bytes are const. A write of no bytes
// opens nothing, and one without a footprint is dropped.
void StageContext::Write(ZRLGPUAddress address, const void* bytes, uint64_t size) {
    if (Footprint* buffer = size ? m_accesses.OpenAddress(address, size) : nullptr)
        buffer->Write(address - buffer->Address(), bytes, size);
}

uint64_t StageContext::BytesAfter(ZRLGPUAddress address) const {
    return IsInline(address) ? InlineBytesAt(address).size() : BytesAfterAddress(address);
}

uint64_t StageContext::UpdateAtomically(Footprint& footprint, uint64_t offset, uint32_t size,
                                        const std::function<uint64_t(uint64_t)>& update) {
    // The whole address must be aligned, not the offset: an 8-byte word at offset 4 of a footprint
    // at 4100 lies at 4104 and passes.
    if ((size != sizeof(uint32_t) && size != sizeof(uint64_t)) || (footprint.Address() + offset) % size) {
        m_execution.Report(ReportKind::Misuse, "an atomic needs an aligned word of 4 or 8 bytes");
        return 0;
    }
    // Recorded once as an atomic access, after which the storage is used directly.
    footprint.Touch(Access::Atomic, offset, size);
    // Starts at zero because a 4-byte read fills only half of it.
    uint64_t old = 0;
    footprint.Storage().Read(offset, &old, size);
    const uint64_t value = update(old);
    footprint.Storage().Write(offset, &value, size);
    return old;
}

uint64_t StageContext::Atomic(ZRLGPUAddress address, uint32_t size, const std::function<uint64_t(uint64_t)>& update) {
    Footprint* buffer = m_accesses.OpenAddress(address, size);
    return buffer ? UpdateAtomically(*buffer, address - buffer->Address(), size, update) : 0;
}

template <class T>
T* StageContext::Resolve(ZRLResourceID id, const char* kind) const {
    const auto [entry, isNew] = m_named.try_emplace(id);
    // Each ID is looked up once, even when that finds nothing. The map's share in the object keeps
    // the returned pointer valid until the stage ends.
    if (isNew)
        entry->second = FindAnyNamed(id);
    // An ID that names another kind of object fails here and is reported like an unknown one.
    T* object = dynamic_cast<T*>(entry->second.get());
    if (!object) {
        const bool retired = IsRetiredName(id);
        m_execution.Report(retired ? ReportKind::Freed : ReportKind::OutOfBounds,
                           m_program.main.definition->name + " uses " + kind + ' ' + std::to_string(id) +
                               (retired ? ", which has been released" : ", which does not exist"));
    }
    return object;
}

const StageContext::OpenTexture* StageContext::Open(ZRLResourceID id) {
    if (id == 0)
        return nullptr;
    // Each ID has one possible slot, so IDs 3 and 11 replace each other in slot 3. The returned
    // pointer therefore holds only until another texture is opened.
    OpenTexture& texture = m_recentTextures[id % m_recentTextures.size()];
    // A failed lookup is kept as well, so using the same bad ID again is not reported until its
    // slot has been reused.
    if (texture.id != id) {
        const auto* view = Resolve<TextureView>(id, "texture");
        texture = {id, view, view ? m_accesses.Open(*view) : nullptr};
    }
    return texture.footprint ? &texture : nullptr;
}

// Uses a recent slot but never fills one or opens a footprint, so asking about a texture does not
// count as an access.
const ZRLTextureDescriptor* StageContext::Describe(ZRLResourceID id) const {
    const OpenTexture& recent = m_recentTextures[id % m_recentTextures.size()];
    const TextureView* view = id == 0 ? nullptr : recent.id == id ? recent.view : Resolve<TextureView>(id, "texture");
    return view ? &view->descriptor : nullptr;
}

std::optional<StageContext::TexelPlace> StageContext::Locate(ZRLResourceID id, const TexelAddress& at) {
    const OpenTexture* texture = Open(id);
    if (!texture)
        return std::nullopt;
    const TextureView& view = *texture->view;
    // A level, slice, sample or position outside the view is not reported: loads then give an
    // empty texel, and stores do nothing.
    if (at.level >= view.descriptor.mipmapLevelCount || at.slice >= view.sliceCount ||
        at.sample >= view.descriptor.sampleCount)
        return std::nullopt;
    const Surface& surface = view.SurfaceAt(at.level);
    // Surfaces are measured in blocks. With blocks of 4 by 4, texel (6, 1) lies in block (1, 0).
    const uint32_t x = at.x / view.layout.BlockExtent(), y = at.y / view.layout.BlockExtent();
    if (x >= surface.extent[0] || y >= surface.extent[1] || at.z >= surface.extent[2])
        return std::nullopt;
    // The samples of a texel lie side by side, so at 4 bytes each, sample 2 starts 8 bytes in.
    return TexelPlace{texture,
                      surface.BlockOffset(view.firstSlice + at.slice, x, y, at.z) + at.sample * view.layout.bytes};
}

Texel StageContext::LoadTexel(ZRLResourceID id, const TexelAddress& at) {
    const std::optional<TexelPlace> place = Locate(id, at);
    if (!place)
        return {};
    const TextureView& view = *place->texture->view;
    Footprint& footprint = *place->texture->footprint;

    // Only where shaders also write can two commands rightly share a subresource, so only there do texels count.
    if (view.descriptor.usage.Has(ZRLTextureUsage::ShaderWrite) ||
        footprint.Storage().scope == ZRLBarrierScope::Buffers) {
        footprint.Touch(Access::Read, place->offset, view.layout.bytes);
    } else {
        const Surface& surface = view.SurfaceAt(at.level);
        // Otherwise the whole slice of the level is recorded, however few texels are read.
        footprint.Touch(Access::Read, surface.SliceOffset(view.firstSlice + at.slice), surface.size);
    }
    // The view's swizzle applies to loads only; StoreTexel encodes the components as they are
    // given.
    return Swizzle(view, FetchTexel(footprint.Storage(), view.layout, place->offset));
}

void StageContext::StoreTexel(ZRLResourceID id, const TexelAddress& at, const Texel& texel) {
    const std::optional<TexelPlace> place = Locate(id, at);
    if (!place)
        return;
    const TexelLayout& layout = place->texture->view->layout;
    // A compressed block holds several texels, so one cannot be written alone.
    if (layout.IsCompressed())
        return m_execution.Report(ReportKind::Misuse, "a shader cannot write a compressed texture");
    // The bits of a Texel serve as scratch room for the encoded bytes, of which layout.bytes are
    // written.
    Texel encoded;
    EncodeTexel(layout, texel, encoded.bits.data());
    place->texture->footprint->Write(place->offset, encoded.bits.data(), layout.bytes);
}

// The update sees the stored bits undecoded. The texel's size is the word's size, so a format of
// other than 4 or 8 bytes is reported.
uint64_t StageContext::AtomicTexel(ZRLResourceID id, const TexelAddress& at,
                                   const std::function<uint64_t(uint64_t)>& update) {
    const std::optional<TexelPlace> place = Locate(id, at);
    return place
               ? UpdateAtomically(*place->texture->footprint, place->offset, place->texture->view->layout.bytes, update)
               : 0;
}

Texel StageContext::Sample(ZRLResourceID texture, ZRLResourceID sampler, const SampleRequest& request) {
    if (texture == 0)
        return {};
    // Without a sampler, the default descriptor is used.
    if (sampler == 0)
        return Sample(texture, ZRLSamplerDescriptor(), request);
    // The last sampler is remembered even if its lookup failed, so repeated use reports once. The
    // gpu:: is needed because the method Sampler hides the type.
    if (m_recentSampler.first != sampler)
        m_recentSampler = {sampler, Resolve<gpu::Sampler>(sampler, "sampler")};
    return m_recentSampler.second ? Sample(texture, m_recentSampler.second->descriptor, request) : Texel();
}

Texel StageContext::Sample(ZRLResourceID id, const ZRLSamplerDescriptor& sampler, const SampleRequest& request) {
    const OpenTexture* texture = Open(id);
    return texture ? SampleTexture(*texture->view, *texture->footprint, sampler, request) : Texel();
}

void StageContext::WriteIndirectCommand(ZRLResourceID id, uint32_t index, const IndirectCommand& command) {
    auto* commands = Resolve<IndirectCommands>(id, "indirect command buffer");
    // The range counts commands, not bytes. Nothing below checks the index again, so a null
    // footprint must stop the write.
    Footprint* footprint = commands ? m_accesses.Open(commands->allocation, index, 1) : nullptr;
    if (!footprint)
        return;
    // Checked before the write is recorded, so a refused command leaves the old one in place.
    if (!Allows(commands->descriptor, command))
        return m_execution.Report(ReportKind::Misuse, "the indirect command buffer was not made for such a command");
    footprint->Touch(Access::Write, index, 1);
    commands->commands[index] = command;
}

void StageContext::TraverseRay(ZRLResourceID instanceStructure, const Ray& ray, const RayVisitor& visitor) {
    m_traversal.Trace(instanceStructure, ray, visitor);
}

// True if the structure's storage starts at the first aligned address at or after the given one:
// with an alignment of 256, address 1000 would need storage at 1024. An unknown ID gives false
// without a report.
bool StageContext::StructureFollows(ZRLResourceID id, ZRLGPUAddress address) const {
    const auto structure = FindNamed<NamedStructure>(id);
    return structure && structure->storage->Address() == RoundUp(address, kStructureAlignment);
}

const LinkedFunction* StageContext::TableFunction(ZRLResourceID id, uint32_t index) {
    const auto* table = Resolve<FunctionTable>(id, "function table");
    std::shared_ptr<const NamedFunction> entry = table ? table->At(index) : nullptr;
    // The set shares ownership of the entry, so the returned pointer lasts for the stage even if
    // the table lets go of it. Asking again finds the same element and adds nothing.
    return entry ? &(*m_tableFunctions.insert(std::move(entry)).first)->function : nullptr;
}

const LinkedFunction* StageContext::HandleFunction(ZRLResourceID id) {
    const auto* handle = Resolve<NamedFunction>(id, "function handle");
    // Resolve already keeps the handle alive, so no further owner is needed.
    return handle ? &handle->function : nullptr;
}

std::span<std::byte> StageContext::ThreadgroupMemory(uint32_t index) {
    return index < m_threadgroupMemory.size() ? std::span(m_threadgroupMemory[index]) : std::span<std::byte>();
}

void StageContext::ThreadgroupBarrier() {
    // Yielding lets the group's other threads reach the barrier. Without fibers a dispatch runs
    // its threads one after another, so they cannot meet and the shader fails; in other stages the
    // call does nothing.
    if (m_fibers)
        m_fibers->Yield();
    else if (m_stage == Stage::Dispatch)
        Fail("it meets at a barrier without having said that it uses them");
}

void StageContext::Fail(std::string_view message) {
    // Needs a program with a definition, although the constructor also takes an empty one.
    m_execution.Report(ReportKind::ShaderFault, m_program.main.definition->name + ": " + std::string(message));
}

} // namespace reference::gpu
