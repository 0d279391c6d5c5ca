#pragma once

#include "core/test_device.h"
#include "reference/os/control.h"
#include "support/gpu_fixture.h"

#include <gmock/gmock.h>

inline constexpr PKOperatingSystemVersion kWithoutResidencySets{14, 4}, kWithInternalHeaps{15, 0}, kNewest{27, 0};

// The device is made on first use, so that a test can choose its profile and environment before.
class CoreFixture : public GpuFixture {
protected:
    TestDevice& Device() {
        if (!m_device)
            m_device = MakeAppRef<TestDevice>();
        return *m_device;
    }

    ZRLDevice& Gpu() { return *Device().GetZirelDevice(); }

private:
    AppRef<TestDevice> m_device;
};
