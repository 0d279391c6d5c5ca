#pragma once

#include "boundary/hash_map.h"
#include "d3d12/pipeline_description.h"
#include "d3d12/pipeline_state.h"
#include "os/lock.h"

#include <span>
#include <string>

// Pipelines by name. Its blob holds no compiled code, which the disk cache keeps anyway: only the compiler's version
// record, a u32 count, and for each entry a u32 length, that many UTF-16 units and the u64 hash of the description.
// A pipeline that comes from a blob is built when it is first loaded. Usable from any thread.
class D3D12PipelineLibrary final
    : public D3D12ChildObject<D3D12PipelineLibrary, ID3D12PipelineLibrary1, ID3D12PipelineLibrary> {
public:
    // A blob of another build or another GPU gives an empty library.
    D3D12PipelineLibrary(D3D12Device&, std::span<const std::byte> blob);

    HRESULT StorePipeline(LPCWSTR name, ID3D12PipelineState*);
    HRESULT LoadGraphicsPipeline(LPCWSTR name, const D3D12_GRAPHICS_PIPELINE_STATE_DESC*, REFIID, void** pipeline);
    HRESULT LoadComputePipeline(LPCWSTR name, const D3D12_COMPUTE_PIPELINE_STATE_DESC*, REFIID, void** pipeline);
    HRESULT LoadPipeline(LPCWSTR name, const D3D12_PIPELINE_STATE_STREAM_DESC*, REFIID, void** pipeline);
    SIZE_T GetSerializedSize();
    HRESULT Serialize(void* data, SIZE_T size);

private:
    struct Entry {
        uint64_t hash;
        InternalRef<D3D12PipelineState> pipeline;
    };

    void ReadEntries(std::span<const std::byte>);
    bool Insert(std::u16string name, Entry);
    std::optional<Entry> Find(const std::u16string& name);
    InternalRef<D3D12PipelineState> KeepFirst(const std::u16string& name, const InternalRef<D3D12PipelineState>&);
    HRESULT LookupPipeline(LPCWSTR name, const std::optional<D3D12PipelineDescription>&, REFIID, void** pipeline);

    UnfairLock m_lock;
    HashMap<std::u16string, Entry> m_entries;
    size_t m_serializedSize;
};
