#pragma once

// Who an adapter says it is.

#include <dxgi1_6.h>

class ZRLDevice;

// What a program is told about the driver of a vendor.
struct VendorDriver {
    uint32_t vendorId;
    const char* providerName;
    const char* driverVersion;
    uint32_t deviceId;
    const char* description;
};

// A vendor without a row of its own gets the first.
const VendorDriver& FindVendorDriver(uint32_t vendorId);

// From the prefix's gpuinfo file where there is one, and otherwise from the application, the environment and the host.
DXGI_ADAPTER_DESC3 DescribeAdapter(const ZRLDevice& gpuDevice);
