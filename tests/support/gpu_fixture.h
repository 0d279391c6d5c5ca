#pragma once

// The base of every test that reaches the GPU: it fails when validation has reported anything.

#include "reference/gpu/control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

// The whole values that bytes read back from the GPU hold; what is left of a partial one at the end is not.
template <class T>
std::vector<T> ValuesOf(std::span<const std::byte> bytes) {
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// The check is made by the destructor, so that it covers whatever a derived fixture's members do as they die.
class GpuFixture : public testing::Test {
public:
    // Takes what has been reported so far, for a test that provokes a report.
    static std::vector<reference::ReportKind> TakeReportKinds() {
        reference::WaitUntilGpuSettles();
        std::vector<reference::ReportKind> kinds;
        for (const reference::Report& report : reference::TakeReports())
            kinds.push_back(report.kind);
        return kinds;
    }

    // How often the event occurs in a log from reference::TakeGpuLog().
    static size_t Count(std::span<const reference::GpuLogEntry> log, reference::GpuEvent event) {
        return std::ranges::count(log, event, &reference::GpuLogEntry::event);
    }

protected:
    GpuFixture() {
        reference::ResetGpuControls();
        reference::SetGpuLogEnabled(true);
    }

    ~GpuFixture() override {
        reference::WaitUntilGpuSettles();
        for (const reference::Report& report : reference::TakeReports())
            ADD_FAILURE() << "GPU validation: " << report;
        reference::ResetGpuControls();
    }
};
