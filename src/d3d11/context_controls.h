#pragma once

// What the vendor extensions ask of either kind of context, reached through AsInterface. On the immediate context the
// operations take the context lock while multithread protection is on.

#include "boundary/unknown.h"

class VLMUAVOverlapControl : public virtual VLMUnknown {
public:
    // In between, work that writes through unordered-access views is not ordered against other such work.
    virtual void BeginUAVOverlap() = 0;
    virtual void EndUAVOverlap() = 0;
};

class VLMDepthBoundsTestControl : public virtual VLMUnknown {
public:
    virtual void SetDepthBoundsTest(bool enable, float minDepth, float maxDepth) = 0;
};
