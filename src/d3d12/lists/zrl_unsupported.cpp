/*
 * Answers the list calls that have no implementation here by reporting them through
 * VLM_UNSUPPORTED. Nothing is recorded and no list state changes, so a program that makes such a
 * call goes on without its effect. The shading-rate calls stay quiet when they ask for what
 * happens anyway, and ReportUntileableCopy is a helper that words the message for tile copies.
 */
#include "d3d12/lists/zrl_list.h"

#include "boundary/log.h"

void D3D12GraphicsCommandListZRL::SetMarker(UINT, const void*, UINT) {
    VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL::SetMarker");
}

void D3D12GraphicsCommandListZRL::BeginEvent(UINT, const void*, UINT) {
    VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL::BeginEvent");
}

void D3D12GraphicsCommandListZRL::EndEvent() {
    VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL::EndEvent");
}

void D3D12GraphicsCommandListZRL::AtomicCopyBufferUINT(ID3D12Resource*, UINT64, ID3D12Resource*, UINT64, UINT,
                                                       ID3D12Resource* const*, const D3D12_SUBRESOURCE_RANGE_UINT64*) {
    VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL1::AtomicCopyBufferUINT");
}

void D3D12GraphicsCommandListZRL::AtomicCopyBufferUINT64(ID3D12Resource*, UINT64, ID3D12Resource*, UINT64, UINT,
                                                         ID3D12Resource* const*,
                                                         const D3D12_SUBRESOURCE_RANGE_UINT64*) {
    VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL1::AtomicCopyBufferUINT64");
}

void D3D12GraphicsCommandListZRL::SetViewInstanceMask(UINT) {
    VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL1::SetViewInstanceMask");
}

void D3D12GraphicsCommandListZRL::SetProtectedResourceSession(ID3D12ProtectedResourceSession*) {
    VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL3::SetProtectedResourceSession");
}

void D3D12GraphicsCommandListZRL::InitializeMetaCommand(ID3D12MetaCommand*, const void*, SIZE_T) {
    VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL4::InitializeMetaCommand");
}

void D3D12GraphicsCommandListZRL::ExecuteMetaCommand(ID3D12MetaCommand*, const void*, SIZE_T) {
    VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL4::ExecuteMetaCommand");
}

void D3D12GraphicsCommandListZRL::OMSetFrontAndBackStencilRef(UINT, UINT) {
    VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL8::OMSetFrontAndBackStencilRef");
}

void D3D12GraphicsCommandListZRL::IASetIndexBufferStripCutValue(D3D12_INDEX_BUFFER_STRIP_CUT_VALUE) {
    VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL9::IASetIndexBufferStripCutValue");
}

void D3D12GraphicsCommandListZRL::RSSetDepthBias(FLOAT, FLOAT, FLOAT) {
    VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL9::RSSetDepthBias");
}

void D3D12GraphicsCommandListZRL::RSSetShadingRate(D3D12_SHADING_RATE rate, const D3D12_SHADING_RATE_COMBINER*) {
    // A rate of 1x1 is plain shading, so it needs neither work nor a message. The combiners are
    // not looked at.
    if (rate != D3D12_SHADING_RATE_1X1)
        VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL5::RSSetShadingRate");
}

void D3D12GraphicsCommandListZRL::RSSetShadingRateImage(ID3D12Resource* image) {
    // A null image takes the shading-rate image away, and since none is ever set here, that is
    // already the case.
    if (image)
        VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL5::RSSetShadingRateImage");
}

void D3D12GraphicsCommandListZRL::ReportUntileableCopy(D3D12_RESOURCE_DIMENSION dimension) {
    // Whatever is not a 1D texture is reported as a 3D one, so callers should pass just these two
    // dimensions.
    if (dimension == D3D12_RESOURCE_DIMENSION_TEXTURE1D)
        VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL::CopyTiles - Texture1D");
    else
        VLM_UNSUPPORTED("ID3D12GraphicsCommandListZRL::CopyTiles - Texture3D");
}
