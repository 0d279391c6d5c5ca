#include "boundary/destruction_notifier.h"

#include "boundary/host_services.h"

#include <algorithm>

namespace {

// Without a host to make it, the call is a native one. The context goes in the first argument register of both
// conventions (rdi and rcx), so that a callback declared as the interface declares it receives it too.
void CallDirectly(PFN_DESTRUCTION_CALLBACK function, void* context) {
    // The stack arguments are the 32 bytes that a Windows-convention callee may overwrite.
    using EitherConvention = void (*)(void*, void*, void*, void*, void*, void*, void*, void*, void*, void*);
    reinterpret_cast<EitherConvention>(reinterpret_cast<void*>(function))(context, nullptr, nullptr, context, nullptr,
                                                                          nullptr, nullptr, nullptr, nullptr, nullptr);
}

} // namespace

TAVIInstanceInterface* VLMDestructionNotifier::CallbackHost() {
    return HostOffers(TAVIOSInterface::Instance, 7) ? TAVIOSInterface::Instance : nullptr;
}

HRESULT VLMDestructionNotifier::RegisterDestructionCallback(PFN_DESTRUCTION_CALLBACK callback, void* context,
                                                            UINT* id) {
    if (!callback)
        return DXGI_ERROR_INVALID_CALL;
    std::scoped_lock lock(m_lock);
    if (id)
        *id = m_nextID++;
    m_callbacks.push_back({callback, context, id ? *id : kNoID});
    return S_OK;
}

HRESULT VLMDestructionNotifier::UnregisterDestructionCallback(UINT id) {
    if (id == kNoID)
        return DXGI_ERROR_NOT_FOUND;
    std::scoped_lock lock(m_lock);
    const auto found = std::ranges::find(m_callbacks, id, &Callback::id);
    if (found == m_callbacks.end())
        return DXGI_ERROR_NOT_FOUND;
    m_callbacks.erase(found);
    return S_OK;
}

std::vector<VLMDestructionNotifier::Callback> VLMDestructionNotifier::TakeCallbacks() {
    std::scoped_lock lock(m_lock);
    return std::exchange(m_callbacks, {});
}

void VLMDestructionNotifier::Fire() {
    TAVIInstanceInterface* host = CallbackHost();
    for (auto callbacks = TakeCallbacks(); !callbacks.empty(); callbacks = TakeCallbacks()) {
        for (const Callback& callback : callbacks) {
            if (host)
                host->InvokeCallback(reinterpret_cast<void*>(callback.function), callback.context);
            else
                CallDirectly(callback.function, callback.context);
        }
    }
}
