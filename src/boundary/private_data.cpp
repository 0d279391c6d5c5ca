#include "boundary/private_data.h"

#include "boundary/hash_map.h"
#include "boundary/host_services.h"
#include "os/intrusive_ptr.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <utility>
#include <variant>

namespace {

// The store's reference on an interface of the application, which may be null.
using UnknownWrapper = IntrusivePtr<IUnknown, ApplicationObjectCount>;
using Bytes = std::vector<std::byte>;

struct GUIDHash {
    size_t operator()(REFGUID guid) const {
        const auto halves = std::bit_cast<std::array<uint64_t, 2>>(guid);
        return halves[0] ^ halves[1];
    }
};

// Direct3D's contract for every kind of entry: null data asks for the entry's size, and a buffer shorter than the entry
// gets nothing but the size that it needs. Nothing is handed out by either answer, so no reference is taken. Empty when
// the buffer takes the whole entry.
std::optional<HRESULT> SizeOnly(UINT entrySize, UINT& size, const void* data) {
    const UINT capacity = std::exchange(size, entrySize);
    if (!data)
        return S_OK;
    if (capacity < entrySize)
        return DXGI_ERROR_MORE_DATA;
    return std::nullopt;
}

HRESULT CopyOut(const Bytes& bytes, UINT& size, void* data) {
    if (const auto answer = SizeOnly(static_cast<UINT>(bytes.size()), size, data))
        return *answer;
    std::copy(bytes.begin(), bytes.end(), static_cast<std::byte*>(data));
    return S_OK;
}

HRESULT CopyOut(const UnknownWrapper& object, UINT& size, void* data) {
    if (const auto answer = SizeOnly(sizeof(IUnknown*), size, data))
        return *answer;
    IUnknown* const referenced = UnknownWrapper(object).Detach();
    std::memcpy(data, &referenced, sizeof referenced);
    return S_OK;
}

} // namespace

struct PrivateData::Entry {
    std::variant<Bytes, UnknownWrapper> value;
};

struct PrivateData::Entries : HashMap<GUID, Entry, GUIDHash> {};

PrivateData::PrivateData() = default;
PrivateData::~PrivateData() = default;

HRESULT PrivateData::setData(REFGUID guid, UINT size, const void* data) {
    if (!data && size != 0)
        return E_INVALIDARG;
    const auto* bytes = static_cast<const std::byte*>(data);
    try {
        Replace(guid, {Bytes(bytes, bytes + size)});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT PrivateData::setInterface(REFGUID guid, const IUnknown* object) {
    Replace(guid, {UnknownWrapper(const_cast<IUnknown*>(object))});
    return S_OK;
}

// The old entry leaves in the parameter, after the lock is dropped: releasing an interface may lead back to this store.
void PrivateData::Replace(REFGUID guid, Entry entry) {
    std::scoped_lock lock(m_lock);
    if (!m_entries)
        m_entries = std::make_unique<Entries>();
    std::swap((*m_entries)[guid], entry);
}

HRESULT PrivateData::getData(REFGUID guid, UINT* size, void* data) {
    if (!size)
        return E_INVALIDARG;
    std::scoped_lock lock(m_lock);
    if (!m_entries || !m_entries->contains(guid))
        return E_INVALIDARG;
    return std::visit([&](const auto& value) { return CopyOut(value, *size, data); }, m_entries->at(guid).value);
}
