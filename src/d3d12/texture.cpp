/*
 * Builds a texture in memory of its own or at an offset in a heap, and unregisters it when it
 * goes. Both constructors pass a new entry to Complete, which adopts it, sees to the chroma plane
 * and registers the texture last. A failure on the way returns early, so a texture that could not
 * be built never reaches Register.
 */
#include "d3d12/texture.h"

#include "boundary/arithmetic.h"
#include "boundary/log.h"
#include "d3d12/device.h"
#include "d3d12/heap.h"
#include "d3d12/resource_description.h"

D3D12Texture::D3D12Texture(D3D12Device& device, const D3D12ResourceMemory& memory, const D3D12_RESOURCE_DESC& desc,
                           bool sparse, bool needsView, DeviceHold hold)
    : D3D12ResourceObject(device, hold, desc, memory, &device, VLMHeapType::Upload,
                          D3D12ToVLMCPUCaching(memory.properties), VLMHeapFlag::None,
                          D3D12ToVLMResourceDesc(desc, needsView), sparse) {
    Complete(CreateTexture(sparse), 0);
}

D3D12Texture::D3D12Texture(D3D12Device& device, D3D12Heap& heap, uint64_t offset, const D3D12_RESOURCE_DESC& desc,
                           bool needsView)
    : D3D12ResourceObject(device, DeviceHold::Application, desc, {heap.GetDesc().Properties, heap.GetDesc().Flags},
                          &device, &heap, D3D12ToVLMResourceDesc(desc, needsView)) {
    // The size that the program was told for a small texture leaves room to move it up to the GPU's alignment.
    if (desc.Alignment == D3D12_SMALL_RESOURCE_PLACEMENT_ALIGNMENT) {
        const uint64_t alignment =
            device.GetZirelDevice()->heapTextureSizeAndAlignWithDescriptor(GetTextureDescriptor()).align;
        // With an offset of 4096 and a GPU alignment of 16384, the texture lands at 16384. The
        // moved offset is also what Complete receives, so the chroma plane is created relative to
        // where the texture really lies.
        if (alignment > desc.Alignment)
            offset = AlignUp(offset, alignment);
    }
    Complete(PlaceTexture(offset), offset);
}

void D3D12Texture::Complete(Entry entry, uint64_t heapOffset) {
    if (!Adopt(std::move(entry)))
        return;
    if (!CreateChromaPlane(heapOffset)) {
        m_constructionResult = E_OUTOFMEMORY;
        return;
    }
    Register();
    Finalize();
}

D3D12Texture::~D3D12Texture() {
    // Runs as well for a texture that Complete left unregistered, since a failed construction
    // still yields an object.
    Unregister();
}

void D3D12Texture::IterateResources(const ResourceVisitor& visit) const {
    D3D12ResourceObject::IterateResources(visit);
    if (const ChromaPlane* chroma = GetChromaPlane())
        visit(chroma->entry.resource.Get());
}

HRESULT D3D12Texture::GetProtectedResourceSession(REFIID, void**) {
    VLM_UNSUPPORTED("ID3D12Resource1(Texture)::GetProtectedResourceSession");
    return E_NOTIMPL;
}
