/*
 * Hands an error to the caller, who may pass null to decline it.
 */
#pragma once

#include "converter/error.h"

#include <memory>

namespace converter {

inline void ReportError(std::unique_ptr<IRError>* out, IRError error) {
    if (out)
        *out = std::make_unique<IRError>(std::move(error));
}

} // namespace converter
