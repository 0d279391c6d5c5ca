/*
 * Keeps the buffers, textures and samplers that shaders will see, either bound one by one to a
 * stage or gathered in an argument table. Each setter checks its index before it edits a slot, so
 * a refused call changes none, and the bindings are handed out as const snapshots. Resolve turns a
 * command range into numbers, reading them from memory if it is given an address.
 */
#include "reference/gpu/encoders.h"

namespace reference::gpu {

void DirectBindings::SetBuffer(PassRecorder& pass, ZRLBuffer* buffer, uint64_t offset, uint32_t index) {
    if (!RequireIndex("setBuffer", index, kZRLMaxBufferBindings))
        return;
    // The whole slot is replaced, so earlier inline bytes go too. The buffer's start and length
    // are kept for SetBufferOffset; a null buffer leaves them empty.
    BufferSlot& slot = m_bindings.Edit().buffers[index] = {pass.Name(buffer, offset)};
    if (buffer)
        slot.buffer = {buffer->gpuAddress(), buffer->length()};
}

void DirectBindings::SetBufferOffset(uint64_t offset, uint32_t index) {
    if (!RequireIndex("setBufferOffset", index, kZRLMaxBufferBindings))
        return;
    BufferSlot& slot = m_bindings.Edit().buffers[index];
    if (!slot.buffer)
        return ReportMisuse("setBufferOffset", "no buffer is bound at index " + std::to_string(index));
    // Counts from the buffer's start, not from the last offset: start 4096 with offset 256, then
    // 512, ends at 4608.
    slot.address = slot.buffer->location + offset;
}

void DirectBindings::SetBytes(PassRecorder& pass, const void* bytes, uint64_t length, uint32_t index) {
    if (!RequireIndex("setBytes", index, kZRLMaxBufferBindings))
        return;
    if (length > kMaxInlineBytes)
        return ReportMisuse("setBytes", std::to_string(length) + " bytes are more than the device takes inline");
    // The slot is emptied first, so null bytes, or a pass that does not execute, leave it without
    // data. Otherwise the bytes are copied and the caller may reuse its memory at once.
    BufferSlot& slot = m_bindings.Edit().buffers[index] = {};
    if (const auto* first = static_cast<const std::byte*>(bytes); first && pass.Executes())
        slot.bytes = std::make_shared<const std::vector<std::byte>>(first, first + length);
}

void DirectBindings::SetTexture(PassRecorder& pass, ZRLTexture* texture, uint32_t index) {
    if (!RequireIndex("setTexture", index, kZRLMaxTextureBindings))
        return;
    if (texture)
        pass.Name(*texture);
    SetGrowing(m_bindings.Edit().textures, index, texture ? texture->gpuResourceID() : 0);
}

Ref<ZRL4ArgumentTable> ArgumentTable::Make(const ZRL4ArgumentTableDescriptor& descriptor, PKError* error) {
    if (descriptor.maxBufferBindCount > kZRLMaxBufferBindings ||
        descriptor.maxTextureBindCount > kZRLMaxTextureBindings ||
        descriptor.maxSamplerStateBindCount > kZRLMaxSamplerBindings)
        return Refuse(error, "The argument table is larger than the device allows");
    return MakeRef<ArgumentTable>(descriptor);
}

ArgumentTable::ArgumentTable(const ZRL4ArgumentTableDescriptor& descriptor) : m_limits(descriptor) {
    setLabel(descriptor.label);
}

void ArgumentTable::setAddress(ZRLGPUAddress address, uint32_t index) {
    // Setting an address clears a resource at the same index, and setResource clears the address:
    // both share the buffer slots.
    if (RequireIndex("setAddress", index, m_limits.maxBufferBindCount))
        m_bindings.Edit().buffers[index] = {.address = address};
}

void ArgumentTable::setResource(ZRLResourceID resource, uint32_t index) {
    if (RequireIndex("setResource", index, m_limits.maxBufferBindCount))
        m_bindings.Edit().buffers[index] = {.resource = resource};
}

void ArgumentTable::setTexture(ZRLResourceID texture, uint32_t index) {
    if (RequireIndex("setTexture", index, m_limits.maxTextureBindCount))
        SetGrowing(m_bindings.Edit().textures, index, texture);
}

void ArgumentTable::setSamplerState(ZRLResourceID sampler, uint32_t index) {
    if (RequireIndex("setSamplerState", index, m_limits.maxSamplerStateBindCount))
        SetGrowing(m_bindings.Edit().samplers, index, sampler);
}

std::shared_ptr<const Bindings> ArgumentTable::SnapshotOf(const Ref<ArgumentTable>& table) {
    if (table)
        return table->m_bindings.Snapshot();
    // The aliasing constructor with an empty owner gives a pointer that is not null, yet counts
    // and frees nothing, so callers can dereference it without a check.
    return {std::shared_ptr<void>(), &Immortal<Bindings>()};
}

ZRLRange Resolve(Execution& execution, Stage stage, const CommandRange& range) {
    if (const auto* given = std::get_if<ZRLRange>(&range))
        return *given;
    const auto stored =
        Accesses(execution, stage).Load<ZRLIndirectCommandBufferExecutionRange>(std::get<ZRLGPUAddress>(range));
    return {stored.location, stored.length};
}

} // namespace reference::gpu
