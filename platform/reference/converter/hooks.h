/*
 * Gathers three hooks and an atomic counter in one object reached through Instance(); threads can
 * bump the counter without a lock.
 */
#pragma once

// The converter's side of control.h.

#include "reference/converter/control.h"

#include <atomic>

namespace converter {

struct Hooks {
    static Hooks& Instance();

    void ConversionBegins(std::string_view shaderID);

    std::atomic<uint64_t> conversionCount = 0;
    reference::ConversionObserver conversionObserver;
    reference::ReflectionEditor reflectionEditor;
    reference::HLSLObserver hlslObserver;
};

} // namespace converter
