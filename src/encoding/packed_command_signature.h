#pragma once

// What the encoder needs of a command signature: how one command lies in the application's argument buffer.

#include "zirel/helper_arguments.h"

#include <vector>

struct PackedCommandSignature {
    // What each command ends with: a draw, a dispatch or a mesh dispatch.
    IndirectCommandType Action() const { return packed.back().type; }

    uint32_t byteStride = 0;
    uint32_t stateBytes = 0;       // of the arguments before the action's
    uint32_t rootArgumentSize = 0; // of the root signature's block; 0 without a root signature
    bool isGraphics = true;
    std::vector<CommandArgumentDesc> packed; // one for each argument, in order
};
