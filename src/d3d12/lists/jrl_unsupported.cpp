/*
 * Answers command-list calls that this class does not carry out. Each method passes a message to
 * VLM_UNSUPPORTED and does nothing else: arguments are not read, apart from the dimension in
 * ReportUntileableCopy, and neither m_state nor the layer behind JRO() is touched. State set by
 * earlier calls therefore stays in force.
 */
#include "d3d12/lists/jrl_list.h"

#include "boundary/log.h"

void D3D12GraphicsCommandListJRL::SetMarker(UINT, const void*, UINT) {
    VLM_UNSUPPORTED("ID3D12GraphicsCommandListJRL::SetMarker");
}

// Begin and end keep no nesting count, so an unbalanced pair has no effect on the list.
void D3D12GraphicsCommandListJRL::BeginEvent(UINT, const void*, UINT) {
    VLM_UNSUPPORTED("D3D12GraphicsCommandListJRL::BeginEvent");
}

void D3D12GraphicsCommandListJRL::EndEvent() {
    VLM_UNSUPPORTED("D3D12GraphicsCommandListJRL::EndEvent");
}

void D3D12GraphicsCommandListJRL::AtomicCopyBufferUINT(ID3D12Resource*, UINT64, ID3D12Resource*, UINT64, UINT,
                                                       ID3D12Resource* const*, const D3D12_SUBRESOURCE_RANGE_UINT64*) {
    // __func__ gives the bare method name without its class, so this is reported as
    // AtomicCopyBufferUINT.
    VLM_UNSUPPORTED("Function not implemented: %s", __func__);
}

void D3D12GraphicsCommandListJRL::AtomicCopyBufferUINT64(ID3D12Resource*, UINT64, ID3D12Resource*, UINT64, UINT,
                                                         ID3D12Resource* const*,
                                                         const D3D12_SUBRESOURCE_RANGE_UINT64*) {
    VLM_UNSUPPORTED("Function not implemented: %s", __func__);
}

void D3D12GraphicsCommandListJRL::SetViewInstanceMask(UINT) {
    VLM_UNSUPPORTED("Function not implemented: %s", __func__);
}

void D3D12GraphicsCommandListJRL::SetProtectedResourceSession(ID3D12ProtectedResourceSession*) {
    VLM_UNSUPPORTED("Function not implemented: %s", __func__);
}

void D3D12GraphicsCommandListJRL::InitializeMetaCommand(ID3D12MetaCommand*, const void*, SIZE_T) {
    VLM_UNSUPPORTED("Function not implemented: %s", __func__);
}

void D3D12GraphicsCommandListJRL::ExecuteMetaCommand(ID3D12MetaCommand*, const void*, SIZE_T) {
    VLM_UNSUPPORTED("Function not implemented: %s", __func__);
}

// Both references are dropped, so stencil tests go on with the value last given to
// OMSetStencilRef.
void D3D12GraphicsCommandListJRL::OMSetFrontAndBackStencilRef(UINT, UINT) {
    VLM_UNSUPPORTED("Function not implemented: %s", __func__);
}

void D3D12GraphicsCommandListJRL::IASetIndexBufferStripCutValue(D3D12_INDEX_BUFFER_STRIP_CUT_VALUE) {
    VLM_UNSUPPORTED("Function not implemented: %s", __func__);
}

void D3D12GraphicsCommandListJRL::RSSetShadingRate(D3D12_SHADING_RATE, const D3D12_SHADING_RATE_COMBINER*) {
    VLM_UNSUPPORTED("D3D12GraphicsCommandListJRL::RSSetShadingRate");
}

void D3D12GraphicsCommandListJRL::RSSetShadingRateImage(ID3D12Resource*) {
    VLM_UNSUPPORTED("D3D12GraphicsCommandListJRL::RSSetShadingRateImage");
}

// The pipelines held in m_state stay current, since no program is recorded in their place.
void D3D12GraphicsCommandListJRL::SetProgram(const D3D12_SET_PROGRAM_DESC*) {
    VLM_UNSUPPORTED("Function not implemented: %s", __func__);
}

void D3D12GraphicsCommandListJRL::DispatchGraph(const D3D12_DISPATCH_GRAPH_DESC*) {
    VLM_UNSUPPORTED("Function not implemented: %s", __func__);
}

// The dimension picks the message and nothing more. Whatever is not TEXTURE1D is reported as
// Texture3D, so callers should come here with one of those two.
void D3D12GraphicsCommandListJRL::ReportUntileableCopy(D3D12_RESOURCE_DIMENSION dimension) {
    if (dimension == D3D12_RESOURCE_DIMENSION_TEXTURE1D)
        VLM_UNSUPPORTED("ID3D12GraphicsCommandListJRL::CopyTiles - Texture1D");
    else
        VLM_UNSUPPORTED("ID3D12GraphicsCommandListJRL::CopyTiles - Texture3D");
}
