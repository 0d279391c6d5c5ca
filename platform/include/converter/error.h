#pragma once

#include <cstdint>
#include <string>

enum class IRErrorCode : uint32_t {
    InvalidContainer = 1,
    UnknownShader,
    UnsupportedShader,
    InvalidRootSignature,
    UnboundResource,
};

// Why the converter refused something. Calls hand one out through an optional std::unique_ptr<IRError>*.
struct IRError {
    IRErrorCode code;
    std::string message;
};

inline uint32_t IRErrorGetCode(const IRError& error) {
    return static_cast<uint32_t>(error.code);
}
inline const char* IRErrorGetPayload(const IRError& error) {
    return error.message.c_str();
}
