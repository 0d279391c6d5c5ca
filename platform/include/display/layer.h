#pragma once

// What a window shows. Every method may be called from any thread unless it says otherwise.

#include "display/screen.h"

class LYZirelDrawable;
class ZRLResidencySet;

// The surface that hands out a window's drawables.
class LYZirelLayer : public PKObject {
public:
    // May block until one is free. Null when the layer cannot supply any.
    virtual Ref<LYZirelDrawable> nextDrawable() = 0;

    // Holds the textures of the layer's drawables.
    virtual ZRLResidencySet* residencySet() const = 0;

    virtual void setDisplaySyncEnabled(bool) = 0;
    virtual Ref<LGColorSpace> colorspace() const = 0;

    // On the main queue only.
    virtual void setColorspace(LGColorSpace*) = 0;
    virtual void setWantsExtendedDynamicRangeContent(bool) = 0;
};

// The area of a window that a layer fills.
class PKView : public PKObject {
public:
    virtual PKRect frame() const = 0;
    virtual LYZirelLayer* layer() const = 0;
};
