// What the simulator's kernel files share: the kernel lock, wait queues, deadlines.
//
// One mutex, kernel_lock, guards the state of every kernel object (the fields of mutexes,
// semaphores, events, queues, timers and work items, and the timer and work lists). It is
// a leaf below the interrupt lock: code may take kernel_lock while holding irq_lock, never
// the other way round, and nothing calls out of the kernel (expiry functions, handlers)
// while holding kernel_lock.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "os/kernel.h"

namespace simk {

extern pthread_mutex_t kernel_lock;

struct lock_guard {
    lock_guard() { pthread_mutex_lock(&kernel_lock); }
    ~lock_guard() { pthread_mutex_unlock(&kernel_lock); }
    lock_guard(const lock_guard &) = delete;
    lock_guard &operator=(const lock_guard &) = delete;
};

// Absolute uptime tick at which a time-out taken now ends; NEVER for K_FOREVER.
constexpr int64_t NEVER = INT64_MAX;
int64_t deadline_of(k_timeout_t timeout);

// With kernel_lock held: sleeps until woken through q or until the deadline (NEVER: no
// limit), releasing the lock meanwhile. Wake-ups can be spurious: callers re-check their
// condition and the clock in a loop.
void wait(k_wait_q *q, int64_t deadline);
// With kernel_lock held: wakes every thread waiting on q and every k_poll, and ends every
// arch_cpu_idle.
void wake_all(k_wait_q *q);
// The queue k_poll waits on.
k_wait_q *poll_queue();

// The CLOCK_MONOTONIC instant at which the uptime reaches tick.
timespec timespec_of_tick(int64_t tick);

// With kernel_lock held: ends every arch_cpu_idle.
void wake_idle();

}  // namespace simk
