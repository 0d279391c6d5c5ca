// The device's entries that take state-object descriptions and DXIL libraries.

#include "boundary/log.h"
#include "boundary/text.h"
#include "d3d12/device.h"
#include "d3d12/state_objects/raytracing_state_object.h"
#include "d3d12/state_objects/runtime_data.h"
#include "d3d12/state_objects/work_graph_state_object.h"

namespace {

// The first of that name, or the first of all without one.
std::optional<std::span<const std::byte>> FindRootSignatureInLibrary(std::span<const std::byte> library, LPCWSTR name) {
    // A library whose subobjects cannot be read is treated like one that has no root signature.
    const std::optional subobjects = ReadRuntimeSubobjects(library);
    if (!subobjects)
        return std::nullopt;
    const std::string wanted = stringFromLPCWSTR(name);
    for (const RuntimeSubobject& subobject : *subobjects) {
        const auto* rootSignature = std::get_if<RuntimeSubobject::RootSignature>(&subobject.contents);
        // Subobjects of other kinds are passed over even if their name matches. The span outlives
        // the local list, so it has to view the library's own bytes, and the caller must keep the
        // library until the root signature is built.
        if (rootSignature && (!name || subobject.name == wanted))
            return rootSignature->blob;
    }
    return std::nullopt;
}

} // namespace

HRESULT D3D12Device::CreateStateObject(const D3D12_STATE_OBJECT_DESC* desc, REFIID id, void** stateObject) {
    if (!stateObject)
        return E_FAIL;
    if (!desc)
        return Refuse(stateObject);
    // The type alone decides which class is made, and that class gets the whole description to
    // work through. Types not matched below are logged and refused with E_NOTIMPL.
    if (desc->Type == D3D12_STATE_OBJECT_TYPE_COLLECTION)
        return CreateObject<D3D12CollectionObject>(id, stateObject, *this, *desc);
    if (desc->Type == D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE)
        return CreateObject<D3D12RaytracingStateObject>(id, stateObject, *this, *desc);
    // Work graphs are made although the device reports no tier for them.
    if (desc->Type == D3D12_STATE_OBJECT_TYPE_EXECUTABLE)
        return CreateObject<D3D12ExecutableStateObject>(id, stateObject, *this, *desc);
    VLM_UNSUPPORTED("ID3D12Device5::CreateStateObject, unhandled D3D12_STATE_OBJECT_TYPE");
    return Refuse(stateObject, E_NOTIMPL);
}

// The result is an ID3D12StateObject, whatever was asked for.
HRESULT D3D12Device::AddToStateObject(const D3D12_STATE_OBJECT_DESC* addition, ID3D12StateObject* base, REFIID,
                                      void** stateObject) {
    const D3D12RaytracingStateObject* source = D3D12RaytracingStateObject::From(base);
    // The base is reached through a const pointer, and the result is returned as a state object in
    // its own right. A missing addition, or a base that From does not resolve, leaves `grown` null
    // and ends in a refusal.
    AppRef<D3D12RaytracingStateObject> grown = source && addition ? source->addToStateObject(*addition) : nullptr;
    if (!grown)
        return Refuse(stateObject);
    // Detach passes the reference on to the caller; otherwise it would be released at the end of
    // this function. Without a result pointer the new object is dropped, and the call still
    // succeeds.
    if (stateObject)
        *stateObject = grown.Detach()->GetInterface();
    return S_OK;
}

HRESULT D3D12Device::CreateRootSignatureFromSubobjectInLibrary(UINT, const void* library, SIZE_T size, LPCWSTR name,
                                                               REFIID id, void** rootSignature) {
    if (!rootSignature || !library)
        return Refuse(rootSignature, E_FAIL);
    // From here the blob takes the same path as one given to CreateRootSignature. An unreadable
    // library and a name that is not found both end in E_FAIL.
    const std::optional blob = FindRootSignatureInLibrary({static_cast<const std::byte*>(library), size}, name);
    return blob ? CreateObject<D3D12RootSignature>(id, rootSignature, *this, *blob) : Refuse(rootSignature, E_FAIL);
}
