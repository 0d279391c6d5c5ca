#pragma once

// From a program's description of a view, or the lack of one, to what the view stands for. The device's four creating
// methods complete a description here before they make anything.

#include "core/views.h"
#include "d3d11/subresources.h"

#include <d3d11_4.h>

#include <optional>

class D3D11Resource;

// A view in the terms of the resource. Only the half for its kind of resource is filled.
struct D3D11ViewDesc {
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    D3D11SubresourceDesc subresources;

    VLMTextureViewDesc texture;
    uint32_t plane = 0;
    uint16_t firstDepthSlice = 0, layerCount = 1; // as an attachment

    VLMBufferViewDesc buffer;
    bool hasCounter = false;
};

// Each fills in what `desc` leaves open and cuts its ranges to the resource. Nothing when the view cannot be made.
std::optional<D3D11ViewDesc> ToD3D11ViewDesc(D3D11Resource&, D3D11_SHADER_RESOURCE_VIEW_DESC& desc);
std::optional<D3D11ViewDesc> ToD3D11ViewDesc(D3D11Resource&, D3D11_UNORDERED_ACCESS_VIEW_DESC& desc);
std::optional<D3D11ViewDesc> ToD3D11ViewDesc(D3D11Resource&, D3D11_RENDER_TARGET_VIEW_DESC& desc);
std::optional<D3D11ViewDesc> ToD3D11ViewDesc(D3D11Resource&, D3D11_DEPTH_STENCIL_VIEW_DESC& desc);

// Each describes the view that a program gets when it gives no description, and fails where there is none.
bool DescribeDefaultView(D3D11Resource&, D3D11_SHADER_RESOURCE_VIEW_DESC&);
bool DescribeDefaultView(D3D11Resource&, D3D11_UNORDERED_ACCESS_VIEW_DESC&);
bool DescribeDefaultView(D3D11Resource&, D3D11_RENDER_TARGET_VIEW_DESC&);
bool DescribeDefaultView(D3D11Resource&, D3D11_DEPTH_STENCIL_VIEW_DESC&);
