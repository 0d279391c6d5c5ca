/*
 * C entry points that reach extra controls and repeated indirect draws of a Direct3D 11 context
 * through a COM pointer. The pointer is resolved to the object behind it and then to a context,
 * either the object itself or a device's immediate context. The context functions return nothing,
 * so a call that finds no context or no matching control is silently ignored.
 */
#include "vendor/d3d11_extensions.h"

#include "boundary/export.h"
#include "d3d11/context/deferred_context.h"
#include "d3d11/context/immediate_context.h"
#include "d3d11/context_controls.h"
#include "d3d11/device.h"

namespace {

VLMUnknown* ObjectBehind(IUnknown* pointer) {
    return pointer ? ExternalInterfaceBase::UnknownFromInterface(pointer) : nullptr;
}

// A DXGI device answers for its Direct3D 11 device.
ID3D11DeviceContext* ContextOf(VLMUnknown& object) {
    if (auto* context = static_cast<ID3D11DeviceContext*>(object.AsInterface(__uuidof(ID3D11DeviceContext))))
        return context;
    if (auto* device = object.As<D3D11Device>())
        return device->ImmediateContext().GetInterface();
    return nullptr;
}

// Goes from the pointer to its context and back to the context's object, because a device may have
// been passed and the control belongs to its context. One null result covers both a missing
// context and a missing control.
template <class Control>
Control* ControlOf(IUnknown* object) {
    ID3D11DeviceContext* context = GetD3D11DeviceContext(object);
    return context ? ExternalInterfaceBase::UnknownFromInterface(context)->As<Control>() : nullptr;
}

// Each draw is an ordinary indirect draw of the context, checked and recorded as one.
template <class Draw>
void MultiDraw(IUnknown* object, UINT drawCount, IUnknown* arguments, UINT offset, UINT stride, Draw draw) {
    ID3D11DeviceContext* context = GetD3D11DeviceContext(object);
    if (!context)
        return;
    auto* buffer = reinterpret_cast<ID3D11Buffer*>(arguments);
    VLMUnknown& found = *ExternalInterfaceBase::UnknownFromInterface(context);
    // Generic, so that the same loop serves both context classes, which are separate types here.
    // Arguments for three draws from offset 16 with a stride of 20 are read at 16, 36 and 56. A
    // draw count of zero does nothing.
    const auto drawAll = [&](auto& target) {
        for (UINT index = 0; index < drawCount; ++index, offset += stride)
            draw(target, buffer, offset);
    };
    if (auto* immediate = found.As<D3D11DeviceContext>())
        drawAll(*immediate);
    else if (auto* deferred = found.As<D3D11DeferredDeviceContext>())
        drawAll(*deferred);
}

} // namespace

// Null for a null pointer, and for an object that is neither a context nor able to answer for a
// device.
ID3D11DeviceContext* GetD3D11DeviceContext(IUnknown* object) {
    VLMUnknown* found = ObjectBehind(object);
    return found ? ContextOf(*found) : nullptr;
}

extern "C" VLM_EXPORT void VLM_D3D11DeviceContext_BeginUAVOverlap(IUnknown* object) {
    if (auto* control = ControlOf<VLMUAVOverlapControl>(object))
        control->BeginUAVOverlap();
}

extern "C" VLM_EXPORT void VLM_D3D11DeviceContext_EndUAVOverlap(IUnknown* object) {
    if (auto* control = ControlOf<VLMUAVOverlapControl>(object))
        control->EndUAVOverlap();
}

extern "C" VLM_EXPORT void VLM_D3D11DeviceContext_SetDepthBoundsTest(IUnknown* object, bool enable, float minDepth,
                                                                     float maxDepth) {
    if (auto* control = ControlOf<VLMDepthBoundsTestControl>(object))
        control->SetDepthBoundsTest(enable, minDepth, maxDepth);
}

extern "C" VLM_EXPORT void VLM_D3D11DeviceContext_MultiDrawInstancedIndirect(IUnknown* object, UINT drawCount,
                                                                             IUnknown* arguments, UINT offset,
                                                                             UINT stride) {
    // Offset and stride are in bytes, as the offset of a Direct3D 11 indirect draw is. The lambda
    // only chooses the kind of draw; MultiDraw does the stepping.
    MultiDraw(object, drawCount, arguments, offset, stride,
              [](auto& context, ID3D11Buffer* buffer, UINT at) { context.DrawInstancedIndirect(buffer, at); });
}

extern "C" VLM_EXPORT void VLM_D3D11DeviceContext_MultiDrawIndexedInstancedIndirect(IUnknown* object, UINT drawCount,
                                                                                    IUnknown* arguments, UINT offset,
                                                                                    UINT stride) {
    MultiDraw(object, drawCount, arguments, offset, stride,
              [](auto& context, ID3D11Buffer* buffer, UINT at) { context.DrawIndexedInstancedIndirect(buffer, at); });
}

// No extension of that vendor's is offered.
extern "C" VLM_EXPORT HRESULT WINAPI AmdDxExtCreate11(ID3D11Device*, void** extension) {
    // Cleared before failing, so that a caller who looks only at the pointer also finds no
    // extension.
    if (extension)
        *extension = nullptr;
    return E_FAIL;
}
