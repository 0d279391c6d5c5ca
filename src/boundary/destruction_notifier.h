#pragma once

#include "boundary/external_interface.h"
#include "os/lock.h"

#include <d3dcommon.h>

#include <vector>

class TAVIInstanceInterface;

// Runs the application's callbacks when it lets go of the owner, which owns the notifier. Usable from any thread.
class VLMDestructionNotifier final : public VLMExternalInterface<VLMDestructionNotifier, ID3DDestructionNotifier>,
                                     public TearOff {
public:
    explicit VLMDestructionNotifier(VLMUnknown& owner) : TearOff(owner) {}

    HRESULT RegisterDestructionCallback(PFN_DESTRUCTION_CALLBACK callback, void* context, UINT* id);
    HRESULT UnregisterDestructionCallback(UINT id);

    // Runs and removes every callback, also those that are registered meanwhile.
    void Fire();

    // The host, if it is one that makes the calls itself.
    static TAVIInstanceInterface* CallbackHost();

private:
    static constexpr UINT kNoID = 0;

    struct Callback {
        PFN_DESTRUCTION_CALLBACK function;
        void* context;
        UINT id;
    };

    std::vector<Callback> TakeCallbacks();

    UnfairLock m_lock;
    UINT m_nextID = 1;
    std::vector<Callback> m_callbacks;
};
