#pragma once

#include "os/lock.h"

#include <windows.h>

#include <memory>

// What the application has attached to one object, by GUID: bytes, or an interface on which a reference is held.
// Entries are replaced but never removed. Usable from any thread.
class PrivateData {
public:
    PrivateData();
    ~PrivateData();

    HRESULT setData(REFGUID guid, UINT size, const void* data);
    HRESULT setInterface(REFGUID guid, const IUnknown* object);

    // Null data answers the entry's size; a short buffer gets DXGI_ERROR_MORE_DATA and the size, never part of an
    // entry. An interface is handed out whole, with a reference.
    HRESULT getData(REFGUID guid, UINT* size, void* data);

private:
    struct Entry;
    struct Entries;

    void Replace(REFGUID guid, Entry entry);

    UnfairLock m_lock;
    std::unique_ptr<Entries> m_entries; // made for the first entry: most objects never get one
};

// A base that gives a class a store and the three interface methods over it.
class PrivateDataOwner {
public:
    HRESULT GetPrivateData(REFGUID guid, UINT* size, void* data) { return m_privateData.getData(guid, size, data); }
    HRESULT SetPrivateData(REFGUID guid, UINT size, const void* data) {
        return m_privateData.setData(guid, size, data);
    }
    HRESULT SetPrivateDataInterface(REFGUID guid, const IUnknown* object) {
        return m_privateData.setInterface(guid, object);
    }

protected:
    PrivateData m_privateData;
};
