#pragma once

// The base of every upscaling feature. A program holds a feature by the address of its NVSDK_NGX_Handle part, which
// lies just after the virtual-table pointer. Each class serves some kinds of target: the stream-recording Direct3D 12
// list and the Direct3D 11 context, or the JRL-backed list; the others reach this base's Evaluate, which fails.
//
// A feature is not locked: it is used from one thread at a time, like the list that it records into.

#include "vendor/ngx/parameter.h"

class D3D11DeviceContext;
class D3D12GraphicsCommandListJRL;
class D3D12GraphicsCommandListZRL;

namespace ngx {

class Feature : public NVSDK_NGX_Handle {
public:
    Feature() : NVSDK_NGX_Handle{0} {}
    virtual ~Feature() = default;

    virtual NVSDK_NGX_Result Evaluate(D3D12GraphicsCommandListZRL&, const NVSDK_NGX_Parameter&, void* callback) const;
    virtual NVSDK_NGX_Result Evaluate(D3D12GraphicsCommandListJRL&, const NVSDK_NGX_Parameter&, void* callback) const;
    virtual NVSDK_NGX_Result Evaluate(D3D11DeviceContext&, const NVSDK_NGX_Parameter&, void* callback) const;

    NVSDK_NGX_Handle* Handle() { return this; }
    static Feature* FromHandle(NVSDK_NGX_Handle* handle) { return static_cast<Feature*>(handle); }
};

} // namespace ngx
