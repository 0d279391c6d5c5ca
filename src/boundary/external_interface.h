#pragma once

#include "boundary/ref.h"

// A table of functions in the Windows convention, as the first word behind an interface pointer leads to.
using CallTable = void* const*;

// What an interface pointer points into: it is the address of m_table, 16 bytes into the object.
class ExternalInterfaceBase : public virtual VLMUnknown {
public:
    static VLMUnknown* UnknownFromInterface(const IUnknown* pointer) {
        return FromInterfacePointer(pointer)->m_unknown;
    }

protected:
    explicit ExternalInterfaceBase(CallTable table) : m_unknown(this), m_table(table) {}

    static ExternalInterfaceBase* FromInterfacePointer(const void* pointer) {
        return reinterpret_cast<ExternalInterfaceBase*>(reinterpret_cast<uintptr_t>(pointer) - kInterfaceOffset);
    }
    void* InterfacePointer() const { return const_cast<CallTable*>(&m_table); }

    // For a class whose objects carry another table than its ExternalVTable.
    void SetExternalTable(CallTable table) { m_table = table; }

private:
    static constexpr size_t kInterfaceOffset = 2 * sizeof(void*);

    VLMUnknown* m_unknown;
    CallTable m_table;
};

// The first base of a class `Impl` that presents the interface `Iface`, and with it the older ones of its chain.
//
// Impl does not inherit Iface. It has a method of the same name for every slot, in the native convention and returning
// structures by value, and VLM_CALL_TABLES(Impl) makes the tables that lead there.
template <class Impl, class Iface>
class VLMExternalInterface : public ExternalInterfaceBase {
public:
    using Interface = Iface;

    // The table that new objects carry. Defined with the class's call tables; the host may replace it.
    static CallTable ExternalVTable;

    Iface* GetInterface() const { return static_cast<Iface*>(InterfacePointer()); }

    // The object behind a pointer that is known to be one of Impl's. Null gives null.
    static Impl* FromInterface(const IUnknown* pointer) { return pointer ? &ObjectBehind(pointer) : nullptr; }
    static Impl& ObjectBehind(const void* pointer) {
        return static_cast<Impl&>(static_cast<VLMExternalInterface&>(*FromInterfacePointer(pointer)));
    }

protected:
    VLMExternalInterface() : ExternalInterfaceBase(ExternalVTable) {}
};

// The part of one of our objects that answers Class's identifier, or null. Adds no reference.
// A pointer that may be a wrapper or a stranger's needs QueryAs instead.
template <class Class>
Class* As(const IUnknown* pointer) {
    return pointer ? ExternalInterfaceBase::UnknownFromInterface(pointer)->As<Class>() : nullptr;
}

// The end of a creating entry point: gives the interface that was asked for, or else null, where the caller gave a
// place for it, and the construction's failure.
template <class Impl>
HRESULT HandOut(const AppRef<Impl>& object, REFIID id, void** result) {
    const HRESULT constructed = object->ConstructionResult();
    if (constructed == S_OK)
        return object->QueryInterface(id, result);
    if (result)
        *result = nullptr;
    return constructed;
}

// A base for an object whose interface belongs to another: its IUnknown operations are the owner's, and so is its
// IUnknown, by which a program tells whether two interfaces lead to one object.
class TearOff : public virtual VLMUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        return m_owner.QueryInterface(id, object);
    }
    void* AsInterface(REFGUID id) override { return m_owner.AsInterface(id); }
    ULONG STDMETHODCALLTYPE AddRef() override { return m_owner.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_owner.Release(); }

protected:
    explicit TearOff(VLMUnknown& owner) : m_owner(owner) {}

    // For a tear-off that answers fewer identifiers than its owner: the owner's answer for IUnknown, else null.
    void* OwnersIdentity(REFGUID id) const { return IsOneOf<IUnknown>(id) ? m_owner.AsInterface(id) : nullptr; }

private:
    VLMUnknown& m_owner;
};
