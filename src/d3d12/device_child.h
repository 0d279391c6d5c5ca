#pragma once

#include "boundary/external_interface.h"
#include "boundary/private_data.h"

#include <d3d12.h>

class D3D12Device;

// The methods of ID3D12Object. Usable from any thread.
class D3D12Object : public PrivateDataOwner {
public:
    HRESULT SetName(LPCWSTR name);
};

// Whose object a device child is. The program's objects show in the device's reference count; the library's do not.
enum class DeviceHold : uint8_t { Application, Internal };

// The part that every object made by the device has.
class D3D12DeviceChild : public virtual VLMUnknown, public D3D12Object {
public:
    void* AsInterface(REFGUID id) override;

    HRESULT GetDevice(REFIID id, void** device);

    D3D12Device& OwningDevice() const { return *m_owningDevice; }

protected:
    explicit D3D12DeviceChild(D3D12Device&, DeviceHold = DeviceHold::Application);
    ~D3D12DeviceChild() override;

private:
    InternalRef<D3D12Device> m_owningDevice;
    AppRef<D3D12Device> m_applicationHold;
};

// The first base of a device child `Impl` that presents `Iface`. `Older` are the interfaces between that one and
// ID3D12DeviceChild.
template <class Impl, class Iface, class... Older>
class D3D12ChildObject : public VLMExternalInterface<Impl, Iface>, public D3D12DeviceChild {
public:
    void* AsInterface(REFGUID id) override {
        if (IsOneOf<Impl>(id))
            return static_cast<Impl*>(this);
        if (IsOneOf<IUnknown, ID3D12Object, ID3D12DeviceChild, Older..., Iface>(id))
            return this->GetInterface();
        return D3D12DeviceChild::AsInterface(id);
    }

protected:
    explicit D3D12ChildObject(D3D12Device& device, DeviceHold hold = DeviceHold::Application)
        : D3D12DeviceChild(device, hold) {}
};

// How a creating method fails: the output, if there is one, becomes null.
inline HRESULT Refuse(void** object, HRESULT code = E_INVALIDARG) {
    if (object)
        *object = nullptr;
    return code;
}

// How it ends otherwise. The program gets the interface it asked for, or null and the reason.
template <class Impl, class... Args>
HRESULT CreateObject(REFIID id, void** object, Args&&... args) {
    *object = nullptr;
    return HandOut(MakeAppRef<Impl>(std::forward<Args>(args)...), id, object);
}
