#pragma once

// The parts of VLMDevice that only its own source files see.

#include "Submodules/JRL/loader/jro_context.h"
#include "boundary/hash_map.h"
#include "core/device.h"
#include "core/lru_cache.h"

// What must be declared to each pass where there are no residency sets. The sets take no references.
template <class Object>
struct VLMRegistry {
    using Set = HashSet<const Object*>;
    using Visitor = std::function<void(const Object*)>;

    void Add(const Object* object) {
        global.insert(object);
        for (auto encoder = byEncoder.begin(); encoder != byEncoder.end(); ++encoder)
            encoder.value().insert(object);
    }

    void Remove(const Object* object) {
        global.erase(object);
        for (auto encoder = byEncoder.begin(); encoder != byEncoder.end(); ++encoder)
            encoder.value().erase(object);
    }

    void ListGlobal(const Visitor& visit) const { List(global, visit); }

    void ListFor(const VLMCommandEncoder* encoder, const Visitor& visit) const {
        if (const auto found = byEncoder.find(encoder); found != byEncoder.end())
            List(found->second, visit);
    }

    static void List(const Set& set, const Visitor& visit) {
        for (const Object* object : set)
            visit(object);
    }

    Set global;
    HashMap<const VLMCommandEncoder*, Set> byEncoder;
};

struct VLMDevice::Registries {
    UnfairLock lock;
    VLMRegistry<VLMResource> resources;
    VLMRegistry<VLMHeap> heaps;
};

// GPU objects that are built on first use and then kept.
template <class Key, class Object, class Hash = std::hash<Key>>
class VLMObjectCache {
public:
    // `build` runs outside the lock. Of two threads that build the same object, the first to store it wins.
    template <class Build>
    Object* FindOrBuild(const Key& key, Build build) {
        std::unique_lock lock(m_lock);
        if (const auto found = m_objects.find(key); found != m_objects.end())
            return found->second.Get();

        lock.unlock();
        const Ref<Object> object = build();
        if (!object)
            return nullptr;
        lock.lock();
        return m_objects.try_emplace(key, object).first->second.Get();
    }

private:
    UnfairLock m_lock;
    HashMap<Key, Ref<Object>, Hash> m_objects;
};

// Idle command allocators with their buffers. The last one returned is taken first, so that spare ones grow old.
class VLMCmdPairPool {
public:
    VLMDevice::ZRL4CmdPair Acquire(ZRLDevice&);
    void Return(VLMDevice::ZRL4CmdPair);

private:
    struct Slot {
        VLMDevice::ZRL4CmdPair pair;
        uint64_t returnStamp;
    };

    void DropIdlePairs();

    UnfairLock m_lock;
    std::vector<Slot> m_slots;
    uint64_t m_returns = 0;
};

struct VLMDevice::Caches {
    struct DepthStencilKeyHash {
        size_t operator()(const DepthStencilStateKey&) const;
    };

    VLMObjectCache<DepthStencilStateKey, ZRLDepthStencilState, DepthStencilKeyHash> depthStencilStates;

    // By a mask with a bit for each option.
    VLMObjectCache<uint32_t, ZRLRenderPipelineState> executeIndirectRender;
    VLMObjectCache<uint32_t, ZRLComputePipelineState> executeIndirectCompute;

    std::array<VLMObjectCache<ZRLPixelFormat, ZRLRenderPipelineState>, size_t(ResolveVariant::Stencil) + 1> resolves;
    std::array<VLMCmdPairPool, size_t(CmdPairPool::FlushEvent) + 1> commandPairs;

    UnfairLock textureViewLock;
    HashMap<ZRLResourceID, TextureViewRecord> textureViews;

    UnfairLock visibilityPoolLock;
    std::shared_ptr<VLMVisibilityPool> visibilityPool;
};

struct VLMDevice::JRLPath {
    explicit JRLPath(Ref<JROContext> jroContext) : context(std::move(jroContext)) {}

    const Ref<JROContext> context;
    UnfairLock visibilitySlotLock;
    VLMLRUCache<uint64_t, uint32_t> visibilitySlots{kVisibilitySlotCount};
};
