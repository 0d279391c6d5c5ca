#pragma once

#include <functional>
#include <memory>
#include <vector>

namespace reference::gpu {

// Runs the threads of a threadgroup on one host thread, each on a stack of its own so that it can wait for the rest.
class FiberGroup {
public:
    FiberGroup();
    ~FiberGroup();

    // Runs body(0) to body(count - 1) in rounds. A round ends when each has returned or yielded.
    void Run(size_t count, const std::function<void(size_t)>& body);
    void Yield();

private:
    struct Context;
    struct Fiber;

    static void Start(Fiber*);
    static void Switch(Context& from, Context& to);

    // False when the fiber's body has returned.
    bool Resume(Fiber&);

    const std::unique_ptr<Context> m_scheduler;
    std::vector<std::unique_ptr<Fiber>> m_idle;
    Fiber* m_running = nullptr;
    const std::function<void(size_t)>* m_body = nullptr;
};

} // namespace reference::gpu
