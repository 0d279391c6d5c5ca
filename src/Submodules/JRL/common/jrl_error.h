#pragma once

#include <string>

namespace jrl {

// Why an operation of the runtime failed. Operations take an optional pointer to one and fill it only on failure.
template <class Code>
struct JRLError {
    Code code{};
    std::string message;
};

} // namespace jrl
