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

// How a creating method fails: the output, if there is one, becomes null.
template <class Interface>
HRESULT RefuseChild(Interface** object, HRESULT code = E_INVALIDARG) {
    if (object)
        *object = nullptr;
    return code;
}

// How it ends otherwise. Without an output nothing is made. `Interface` is one that Impl's pointer serves.
template <class Impl, class Interface, class... Args>
HRESULT CreateChild(Interface** object, Args&&... args) {
    if (!object)
        return S_FALSE;
    AppRef<Impl> child = MakeAppRef<Impl>(std::forward<Args>(args)...);
    if (FAILED(child->ConstructionResult()))
        return RefuseChild(object, child->ConstructionResult());
    *object = reinterpret_cast<Interface*>(child.Detach()->GetInterface());
    return S_OK;
}

// A getter of a description. An older form of it gets the fields that it has, which come first.
template <class Out, class Stored>
void WriteDescription(Out* out, const Stored& stored) {
    static_assert(sizeof(Out) <= sizeof(Stored));
    if (out)
        __builtin_memcpy(out, &stored, sizeof(Out));
}

// The other way: the newer form of a description, with zero in the fields that it adds.
template <class Newer, class Older>
Newer Widen(const Older& older) {
    static_assert(sizeof(Older) <= sizeof(Newer));
    Newer newer{};
    __builtin_memcpy(&newer, &older, sizeof older);
    return newer;
}
