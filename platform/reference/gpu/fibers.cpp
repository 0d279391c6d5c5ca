/*
 * Switches one host thread between a scheduler and a set of separate stacks, so that a body can
 * pause halfway and go on later. Run gives each index a Fiber and resumes it; control comes back
 * through Yield, called either by the body or by Start after the body has returned, and the busy
 * flag tells the two apart. Finished fibers keep their stacks in m_idle for the next index. The
 * running fiber and the body are fields of the group, so a group serves one Run at a time, and
 * Yield belongs inside a body.
 */
#include "reference/gpu/fibers.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <utility>

// The sanitizers must be told of a change of stack. These resolve only in a program that has one of them.
extern "C" {
// A weak function that is not linked in has a null address, hence the test before each call.
[[gnu::weak]] void __sanitizer_start_switch_fiber(void** fakeStack, const void* bottom, size_t size);
[[gnu::weak]] void __sanitizer_finish_switch_fiber(void* fakeStack, const void** oldBottom, size_t* oldSize);
[[gnu::weak]] void __asan_unpoison_memory_region(const volatile void*, size_t);
[[gnu::weak]] void* __tsan_get_current_fiber();
[[gnu::weak]] void* __tsan_create_fiber(unsigned flags);
[[gnu::weak]] void __tsan_destroy_fiber(void*);
[[gnu::weak]] void __tsan_switch_to_fiber(void*, unsigned flags);

// Pushes the six registers that a callee must preserve on x86-64, stores the stack pointer in
// *from, and pops the same six from the other stack. The final ret then continues wherever that
// stack was left.
[[gnu::visibility("hidden")]] void ReferenceSwitchStack(void** from, void* to);
// Reached by ret on a new stack, not by a call. It moves the argument from r12 to rdi and calls
// the function in rbx. No code follows that call, so the function must not return.
[[gnu::visibility("hidden")]] void ReferenceEnterFiber();
}

// swapcontext would make two system calls for every thread at every barrier.
asm(R"(
    .pushsection .text
    .globl ReferenceSwitchStack, ReferenceEnterFiber
    .hidden ReferenceSwitchStack, ReferenceEnterFiber
ReferenceSwitchStack:
    .irp register, rbp, rbx, r12, r13, r14, r15
    push %\register
    .endr
    mov %rsp, (%rdi)
    mov %rsi, %rsp
    .irp register, r15, r14, r13, r12, rbx, rbp
    pop %\register
    .endr
    ret
ReferenceEnterFiber:
    mov %r12, %rdi
    call *%rbx
    .popsection
)");

namespace reference::gpu {
namespace {

// The guard is part of the stack's size, which leaves a fiber 524288 - 4096 = 520192 bytes.
constexpr size_t kStackSize = 512 * 1024, kGuardSize = 4096;

// What ReferenceSwitchStack finds on a stack that has never run.
struct FirstFrame {
    // The order is that of the pops, lowest address first: the argument lands in r12, the function
    // in rbx, and ret takes the return address.
    void *r15, *r14, *r13, *argument, *function, *rbp, *returnAddress;
};

} // namespace

// One side of a switch. The bounds of the scheduler's stack are unknown at first; Arrive fills
// them in when the first fiber starts.
struct FiberGroup::Context {
    void* stackPointer = nullptr;
    const void* bottom = nullptr;
    size_t size = 0;
    void* threadSanitizerFiber = nullptr;
    Context* resumedBy = nullptr;

    void Arrive(void* fakeStack) const {
        // Runs on the stack just entered. The sanitizer answers with the bounds of the stack just
        // left, which belong to the context that resumed this one.
        if (__sanitizer_finish_switch_fiber)
            __sanitizer_finish_switch_fiber(fakeStack, &resumedBy->bottom, &resumedBy->size);
    }
};

struct FiberGroup::Fiber {
    explicit Fiber(FiberGroup& group) : group(group) {
        stack = mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (stack == MAP_FAILED)
            throw std::bad_alloc();
        // Stacks grow downwards, so an overflow runs into these lowest bytes and faults instead of
        // overwriting other memory.
        mprotect(stack, kGuardSize, PROT_NONE);
        // The frame takes the top 56 bytes. Six pops and the ret use them up, so
        // ReferenceEnterFiber starts at the page-aligned top, with the 16-byte alignment that a
        // call needs.
        auto* frame = reinterpret_cast<FirstFrame*>(static_cast<std::byte*>(stack) + kStackSize) - 1;
        *frame = {.argument = this,
                  .function = reinterpret_cast<void*>(&Start),
                  .returnAddress = reinterpret_cast<void*>(&ReferenceEnterFiber)};
        context = {frame, stack, kStackSize, __tsan_create_fiber ? __tsan_create_fiber(0) : nullptr};
    }

    ~Fiber() {
        if (__tsan_destroy_fiber)
            __tsan_destroy_fiber(context.threadSanitizerFiber);
        // Start never unwinds its frames, so poison they left would otherwise apply to whatever is
        // mapped here next.
        if (__asan_unpoison_memory_region)
            __asan_unpoison_memory_region(stack, kStackSize);
        munmap(stack, kStackSize);
    }

    FiberGroup& group;
    void* stack;
    Context context;
    size_t index = 0;
    bool busy = false;
};

FiberGroup::FiberGroup() : m_scheduler(std::make_unique<Context>()) {}
FiberGroup::~FiberGroup() = default;

void FiberGroup::Switch(Context& from, Context& to) {
    void* fakeStack = nullptr;
    to.resumedBy = &from;
    if (__sanitizer_start_switch_fiber)
        __sanitizer_start_switch_fiber(&fakeStack, to.bottom, to.size);
    void* const target = to.stackPointer;
    if (__tsan_switch_to_fiber)
        __tsan_switch_to_fiber(to.threadSanitizerFiber, 0);
    // Returns only when something switches back to from. Until then fakeStack waits on the stack
    // that is being left.
    ReferenceSwitchStack(&from.stackPointer, target);
    from.Arrive(fakeStack);
}

void FiberGroup::Start(Fiber* fiber) {
    fiber->context.Arrive(nullptr);
    // After a body has returned, the next Resume continues behind this Yield and calls the current
    // body with the new index.
    for (;;) {
        (*fiber->group.m_body)(fiber->index);
        fiber->busy = false;
        fiber->group.Yield();
    }
}

bool FiberGroup::Resume(Fiber& fiber) {
    m_running = &fiber;
    Switch(*m_scheduler, fiber.context);
    return fiber.busy;
}

void FiberGroup::Yield() {
    Switch(m_running->context, *m_scheduler);
}

void FiberGroup::Run(size_t count, const std::function<void(size_t)>& body) {
    m_body = &body;
    // Asked on each Run, since another host thread may be calling this time.
    if (__tsan_get_current_fiber)
        m_scheduler->threadSanitizerFiber = __tsan_get_current_fiber();

    std::vector<std::unique_ptr<Fiber>> waiting;
    const auto advance = [&](std::unique_ptr<Fiber> fiber) {
        // A body that returns at once frees its fiber for the next index, so without any Yield one
        // fiber serves the whole group.
        const bool waits = Resume(*fiber);
        (waits ? waiting : m_idle).push_back(std::move(fiber));
    };
    for (size_t index = 0; index < count; ++index) {
        if (m_idle.empty())
            m_idle.push_back(std::make_unique<Fiber>(*this));
        std::unique_ptr<Fiber> fiber = std::move(m_idle.back());
        m_idle.pop_back();
        fiber->index = index;
        fiber->busy = true;
        advance(std::move(fiber));
    }
    while (!waiting.empty()) {
        // Takes the round's list away first, because advance adds fibers that yield again to
        // waiting, which must not change while it is walked.
        for (std::unique_ptr<Fiber>& fiber : std::exchange(waiting, {}))
            advance(std::move(fiber));
    }
}

} // namespace reference::gpu
