/*
 * Answers for the annotation interface itself, but sends a request for ID3DDestructionNotifier to
 * the context, so that notifications are registered there and not here.
 */
#include "d3d11/context/annotation.h"

HRESULT D3DUserDefinedAnnotation::QueryInterface(REFIID id, void** object) {
    return IsOneOf<ID3DDestructionNotifier>(id) ? m_context->QueryInterface(id, object)
                                                : VLMUnknown::QueryInterface(id, object);
}

void* D3DUserDefinedAnnotation::AsInterface(REFGUID id) {
    if (IsOneOf<IUnknown, ID3DUserDefinedAnnotation>(id))
        return GetInterface();
    return IsOneOf<VLMUnknown>(id) ? static_cast<VLMUnknown*>(this) : nullptr;
}
