#pragma once

#include "os/block.h"
#include "os/dispatch.h"
#include "zirel/resources.h"

// Orders the passes of one queue. A wait on a fence that nothing has updated does not block.
class ZRLFence : public ZRLObject {};

// A rising value that command buffers and queues signal and wait for. The CPU cannot see it.
class ZRLEvent : public ZRLObject {};

// Where a shared event's notifications run.
class ZRLSharedEventListener : public PKObject {
public:
    explicit ZRLSharedEventListener(Ref<DispatchQueue> queue = DispatchQueue::serial("")) : m_queue(std::move(queue)) {}
    DispatchQueue& dispatchQueue() const { return *m_queue; }

private:
    Ref<DispatchQueue> m_queue;
};

enum class ZRLSharedEventOption : uint32_t { SupportRollback = 1 };

// An event that the CPU can also read, set and wait for. Its value goes down only with SupportRollback.
class ZRLSharedEvent : public ZRLEvent {
public:
    virtual uint64_t signaledValue() const = 0;
    virtual void setSignaledValue(uint64_t value) = 0;
    virtual bool waitUntilSignaledValue(uint64_t value, uint64_t timeoutMS) = 0;
    virtual void notifyListener(ZRLSharedEventListener*, uint64_t value, Block<void(ZRLSharedEvent&, uint64_t)>) = 0;
};

class LYZirelLayer;

// One image of a window, to be drawn into and shown.
class LYZirelDrawable : public PKObject {
public:
    virtual ZRLTexture* texture() const = 0;
    virtual LYZirelLayer* layer() const = 0;
    virtual void present() = 0;
    virtual void presentAfterMinimumDuration(double seconds) = 0;
};
