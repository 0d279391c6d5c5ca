#include "zirelfx/capabilities.h"

#include "reference/os/control.h"

// Only the newest profile has them, so that the others exercise the fallbacks.
bool ZRLFXSupports(ZRLDevice&, ZRLFXCapability) {
    return reference::CurrentProfile().os >= PKOperatingSystemVersion{27};
}
