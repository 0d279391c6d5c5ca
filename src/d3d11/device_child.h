#pragma once

#include "boundary/external_interface.h"
#include "boundary/private_data.h"

#include <d3d11_4.h>

class D3D11Device;

// The part that every object made by the device has. Its hold on the device does not show in the device's reference
// count. Usable from any thread.
class D3D11DeviceChild : public virtual VLMUnknown, public PrivateDataOwner {
public:
    void* AsInterface(REFGUID id) override;

    void GetDevice(ID3D11Device** device);

    // Resources label their GPU object.
    virtual HRESULT SetName(const char*) { return S_OK; }

    D3D11Device& OwningDevice() const { return *m_owningDevice; }

protected:
    explicit D3D11DeviceChild(D3D11Device&);
    ~D3D11DeviceChild() override;

private:
    const InternalRef<D3D11Device> m_owningDevice;
};

// The first base of a class `Impl` that presents `Iface` over `Base`, which is or derives from D3D11DeviceChild.
// `Others` are the further interfaces that the same pointer serves, apart from IUnknown and ID3D11DeviceChild.
template <class Impl, class Base, class Iface, class... Others>
class D3D11Object : public VLMExternalInterface<Impl, Iface>, public Base {
public:
    // The library's own questions come first: a context asks one for each object that it is handed.
    void* AsInterface(REFGUID id) override {
        if (IsOneOf<Impl>(id))
            return static_cast<Impl*>(this);
        if (void* part = Base::AsInterface(id))
            return part;
        return IsOneOf<IUnknown, ID3D11DeviceChild, Others..., Iface>(id) ? this->GetInterface() : nullptr;
    }

protected:
    template <class... Args>
    explicit D3D11Object(D3D11Device& device, Args&&... args) : Base(device, std::forward<Args>(args)...) {}
};
