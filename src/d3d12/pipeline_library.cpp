/*
 * Keeps pipelines under names, so that a program can save the list and later load them again by
 * name and description. The constructor fills the table from an earlier blob, where an entry has
 * only a name and a hash; StorePipeline adds entries that already have a pipeline. The three load
 * methods convert their descriptions and meet in LookupPipeline, which compares hashes and builds
 * the pipeline if the entry has none yet. The lock guards the table and the running blob size,
 * which must change together because Serialize accepts only a buffer of exactly that size.
 */
#include "d3d12/pipeline_library.h"

#include "d3d12/device.h"
#include "shaders/compiler.h"

namespace {

// Nothing in a blob is aligned.
bool ReadBytes(std::span<const std::byte>& blob, void* value, size_t size) {
    if (size > blob.size())
        return false;
    std::memcpy(value, blob.data(), size);
    blob = blob.subspan(size);
    return true;
}

void WriteBytes(std::byte*& blob, const void* value, size_t size) {
    std::memcpy(blob, value, size);
    blob += size;
}

} // namespace

D3D12PipelineLibrary::D3D12PipelineLibrary(D3D12Device& device, std::span<const std::byte> blob)
    : D3D12ChildObject(device) {
    const VLMCompiler& compiler = device.GetCompiler();
    const size_t versionSize = compiler.WriteVersion(nullptr);
    m_serializedSize = versionSize + sizeof(uint32_t);
    // Even an empty library takes the version record and the count, so this size check also
    // guarantees that ReadEntries can read its count.
    if (blob.size() >= m_serializedSize && compiler.CheckVersion(blob.data(), versionSize))
        ReadEntries(blob.subspan(versionSize));
}

// Keeps the entries that lie wholly within the blob.
void D3D12PipelineLibrary::ReadEntries(std::span<const std::byte> blob) {
    uint32_t count = 0;
    ReadBytes(blob, &count, sizeof count);
    for (; count != 0; --count) {
        uint32_t length = 0;
        // The length is checked before the name is allocated, and by division so that a huge
        // length cannot overflow. With 9 bytes left, 9 / 2 allows 4 units, and a length of 5 ends
        // the reading; entries read before it stay.
        if (!ReadBytes(blob, &length, sizeof length) || length > blob.size() / sizeof(char16_t))
            return;
        std::u16string name(length, u'\0');
        uint64_t hash = 0;
        if (!ReadBytes(blob, name.data(), length * sizeof(char16_t)) || !ReadBytes(blob, &hash, sizeof hash))
            return;
        Insert(std::move(name), {hash});
    }
}

// The size is worked out before the name is moved from. A name of 3 units adds 4 + 6 + 8 = 18
// bytes; a name already present changes nothing and gives false.
bool D3D12PipelineLibrary::Insert(std::u16string name, Entry entry) {
    const size_t size = sizeof(uint32_t) + name.size() * sizeof(char16_t) + sizeof entry.hash;
    std::scoped_lock lock(m_lock);
    const bool inserted = m_entries.try_emplace(std::move(name), std::move(entry)).second;
    m_serializedSize += inserted ? size : 0;
    return inserted;
}

// Returns a copy, whose reference keeps the pipeline usable after the lock is released.
std::optional<D3D12PipelineLibrary::Entry> D3D12PipelineLibrary::Find(const std::u16string& name) {
    std::scoped_lock lock(m_lock);
    const auto entry = m_entries.find(name);
    return entry != m_entries.end() ? std::optional(entry->second) : std::nullopt;
}

// Threads that load one name at the same time each build a pipeline, and all get the same.
InternalRef<D3D12PipelineState> D3D12PipelineLibrary::KeepFirst(const std::u16string& name,
                                                                const InternalRef<D3D12PipelineState>& built) {
    std::scoped_lock lock(m_lock);
    // Entries are never removed, so a name that Find has seen is still here.
    InternalRef<D3D12PipelineState>& kept = m_entries.at(name).pipeline;
    if (!kept)
        kept = built;
    return kept;
}

HRESULT D3D12PipelineLibrary::StorePipeline(LPCWSTR name, ID3D12PipelineState* pipelineInterface) {
    D3D12PipelineState* pipeline = D3D12PipelineState::FromInterface(pipelineInterface);
    // A name already in the library is refused, so the first pipeline stored under it stays.
    return name && pipeline && Insert(name, {pipeline->Pipeline().Hash(), pipeline}) ? S_OK : E_INVALIDARG;
}

HRESULT D3D12PipelineLibrary::LookupPipeline(LPCWSTR nameText,
                                             const std::optional<D3D12PipelineDescription>& description, REFIID id,
                                             void** pipeline) {
    if (!nameText || !description || !pipeline)
        return Refuse(pipeline);
    const std::u16string name = nameText;
    std::optional<Entry> entry = Find(name);
    if (!entry || entry->hash != std::visit([](const auto& desc) { return ComputeHash(desc); }, *description))
        return Refuse(pipeline);

    if (!entry->pipeline) {
        const auto build = [this](const auto& desc) {
            return MakeInternalRef<D3D12PipelineState>(OwningDevice(), desc);
        };
        // The build runs before KeepFirst takes the lock, so a slow compile does not hold up other
        // threads.
        entry->pipeline = KeepFirst(name, std::visit(build, *description));
    }
    return entry->pipeline->QueryInterface(id, pipeline);
}

HRESULT D3D12PipelineLibrary::LoadGraphicsPipeline(LPCWSTR name, const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc,
                                                   REFIID id, void** pipeline) {
    return desc ? LookupPipeline(name, D3D12ToVLMGraphicsPipelineStateDesc(*desc), id, pipeline) : Refuse(pipeline);
}

HRESULT D3D12PipelineLibrary::LoadComputePipeline(LPCWSTR name, const D3D12_COMPUTE_PIPELINE_STATE_DESC* desc,
                                                  REFIID id, void** pipeline) {
    return desc ? LookupPipeline(name, D3D12ToVLMComputePipelineStateDesc(*desc), id, pipeline) : Refuse(pipeline);
}

HRESULT D3D12PipelineLibrary::LoadPipeline(LPCWSTR name, const D3D12_PIPELINE_STATE_STREAM_DESC* desc, REFIID id,
                                           void** pipeline) {
    return desc ? LookupPipeline(name, D3D12StreamToVLMPipelineStateDesc(*desc), id, pipeline) : Refuse(pipeline);
}

SIZE_T D3D12PipelineLibrary::GetSerializedSize() {
    std::scoped_lock lock(m_lock);
    return m_serializedSize;
}

HRESULT D3D12PipelineLibrary::Serialize(void* data, SIZE_T size) {
    // Held to the end, so that the size checked and the entries written agree.
    std::scoped_lock lock(m_lock);
    if (!data || size != m_serializedSize)
        return E_INVALIDARG;

    auto* blob = static_cast<std::byte*>(data);
    blob += OwningDevice().GetCompiler().WriteVersion(blob);
    const auto count = static_cast<uint32_t>(m_entries.size());
    WriteBytes(blob, &count, sizeof count);
    for (const auto& [name, entry] : m_entries) {
        const auto length = static_cast<uint32_t>(name.size());
        WriteBytes(blob, &length, sizeof length);
        WriteBytes(blob, name.data(), length * sizeof(char16_t));
        WriteBytes(blob, &entry.hash, sizeof entry.hash);
    }
    return S_OK;
}

HRESULT D3D12Device::CreatePipelineLibrary(const void* blob, SIZE_T size, REFIID id, void** library) {
    if (!library)
        return S_FALSE;
    // A null blob counts as empty whatever its size says, and gives an empty library.
    return CreateObject<D3D12PipelineLibrary>(id, library, *this,
                                              std::span(static_cast<const std::byte*>(blob), blob ? size : 0));
}
