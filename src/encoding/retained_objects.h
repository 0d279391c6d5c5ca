#pragma once

#include "boundary/ref.h"
#include "os/object.h"

#include <vector>

// What is kept until a command buffer has completed.
struct VLMRetainedObjects {
    std::vector<InternalRef<VLMUnknown>> objects;
    std::vector<Ref<PKObject>> platformObjects;
};
