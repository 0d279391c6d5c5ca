#pragma once

// The GPU views made of one resource. Any thread may use it; the device's ID map is locked inside its lock.

#include "boundary/hash_map.h"
#include "os/lock.h"
#include "zirel/resources.h"

#include <dxgiformat.h>
#include <memory>

class VLMDevice;

// Owns a view and lists it in the device's map of resource IDs for as long as it lives.
class VLMRefCountedTextureView {
public:
    VLMRefCountedTextureView(VLMDevice&, Ref<ZRLTexture>, DXGI_FORMAT);
    VLMRefCountedTextureView(const VLMRefCountedTextureView&) = delete;
    ~VLMRefCountedTextureView();

    // Counted under the lock of the cache. Release tells whether that was the last use.
    void AddUse() { ++m_uses; }
    bool Release() { return --m_uses == 0; }

    ZRLTexture* Get() const { return m_view.Get(); }

private:
    VLMDevice& m_device;
    Ref<ZRLTexture> m_view;
    uint32_t m_uses = 1;
};

template <class Key, class Hash>
class VLMViewCache {
public:
    // With `counted`, each view that is returned is to be given back by Release. `make` runs outside the lock, so
    // two threads may both run it; a view that the GPU refuses is asked for again next time.
    template <class Make>
    ZRLTexture* FindOrMake(VLMDevice& device, const Key& key, DXGI_FORMAT format, bool counted, Make make) {
        std::unique_lock lock(m_lock);
        if (ZRLTexture* cached = Use(key, counted))
            return cached;

        lock.unlock();
        const Ref<ZRLTexture> view = make();
        lock.lock();
        if (ZRLTexture* cached = Use(key, counted))
            return cached;
        if (view)
            m_views.emplace(key, std::make_unique<VLMRefCountedTextureView>(device, view, format));
        return view.Get();
    }

    void Release(const Key& key) {
        std::scoped_lock lock(m_lock);
        if (const auto found = m_views.find(key); found != m_views.end() && found->second->Release())
            m_views.erase(found);
    }

private:
    ZRLTexture* Use(const Key& key, bool counted) {
        const auto found = m_views.find(key);
        if (found == m_views.end())
            return nullptr;
        if (counted)
            found->second->AddUse();
        return found->second->Get();
    }

    UnfairLock m_lock;
    HashMap<Key, std::unique_ptr<VLMRefCountedTextureView>, Hash> m_views;
};
