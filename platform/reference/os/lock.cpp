#include "os/lock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

void UnfairLock::LockContended() {
    while (m_state.exchange(kContended, std::memory_order_acquire) != kFree)
        syscall(SYS_futex, &m_state, FUTEX_WAIT_PRIVATE, kContended, nullptr, nullptr, 0);
}

// The lock may be gone by now. The kernel only uses its address as a key, and waiters put up with a stray wake.
void UnfairLock::WakeWaiter() {
    syscall(SYS_futex, &m_state, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
