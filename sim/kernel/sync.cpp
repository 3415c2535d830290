// Mutexes, semaphores and events.
#include "sim/kernel/internal.h"

using simk::lock_guard;

namespace {

// Waits until ready() holds or the deadline passes; false on time-out. kernel_lock held.
template <typename Ready>
bool wait_until(k_wait_q *q, int64_t deadline, Ready ready) {
    while (!ready()) {
        // ready() is tested before the clock, so a condition met right at the deadline still
        // succeeds, and a deadline already past gives one check without sleeping.
        if (deadline != simk::NEVER && k_uptime_ticks() >= deadline) {
            return false;
        }
        simk::wait(q, deadline);
    }
    return true;
}

}  // namespace

int k_mutex_init(k_mutex *mutex) {
    lock_guard guard;
    mutex->owner = nullptr;
    mutex->lock_count = 0;
    mutex->wait_q.head = nullptr;
    return 0;
}

int k_mutex_lock(k_mutex *mutex, k_timeout_t timeout) {
    k_tid_t self = k_current_get();
    lock_guard guard;
    if (mutex->lock_count > 0 && mutex->owner == self) {
        // The owner may lock again; each lock needs its own k_mutex_unlock before other threads
        // get in.
        mutex->lock_count++;
        return 0;
    }
    if (mutex->lock_count > 0 && K_TIMEOUT_EQ(timeout, K_NO_WAIT)) {
        return -EBUSY;
    }
    if (!wait_until(&mutex->wait_q, simk::deadline_of(timeout),
                    [&] { return mutex->lock_count == 0; })) {
        return -EAGAIN;
    }
    mutex->owner = self;
    mutex->lock_count = 1;
    return 0;
}

int k_mutex_unlock(k_mutex *mutex) {
    lock_guard guard;
    if (mutex->lock_count == 0) {
        return -EINVAL;
    }
    if (mutex->owner != k_current_get()) {
        return -EPERM;
    }
    if (--mutex->lock_count == 0) {
        mutex->owner = nullptr;
        // Ownership is not handed over: all waiters wake, and whichever thread gets kernel_lock
        // first takes the mutex, even a newcomer.
        simk::wake_all(&mutex->wait_q);
    }
    return 0;
}

int k_sem_init(k_sem *sem, uint32_t initial_count, uint32_t limit) {
    if (limit == 0 || initial_count > limit) {
        return -EINVAL;
    }
    lock_guard guard;
    sem->count = initial_count;
    sem->limit = limit;
    sem->wait_q.head = nullptr;
    return 0;
}

void k_sem_give(k_sem *sem) {
    lock_guard guard;
    // Gives at the limit are lost: with limit 1, two gives in a row allow one take.
    if (sem->count < sem->limit) {
        sem->count++;
    }
    simk::wake_all(&sem->wait_q);
}

int k_sem_take(k_sem *sem, k_timeout_t timeout) {
    lock_guard guard;
    if (sem->count == 0 && K_TIMEOUT_EQ(timeout, K_NO_WAIT)) {
        return -EBUSY;
    }
    if (!wait_until(&sem->wait_q, simk::deadline_of(timeout), [&] { return sem->count > 0; })) {
        return -EAGAIN;
    }
    sem->count--;
    return 0;
}

uint32_t k_sem_count_get(k_sem *sem) {
    lock_guard guard;
    return sem->count;
}

void k_sem_reset(k_sem *sem) {
    lock_guard guard;
    // Threads blocked in k_sem_take are not released; they wait on for a later give or their
    // deadline.
    sem->count = 0;
}

void k_event_init(k_event *event) {
    lock_guard guard;
    event->events = 0;
    event->wait_q.head = nullptr;
}

uint32_t k_event_post(k_event *event, uint32_t events) {
    lock_guard guard;
    uint32_t before = event->events;
    // Adds to the bits already set, where k_event_set replaces them: with 0b0101 set, 0b0010 gives
    // 0b0111 here and 0b0010 there.
    event->events |= events;
    simk::wake_all(&event->wait_q);
    return before;
}

uint32_t k_event_set(k_event *event, uint32_t events) {
    lock_guard guard;
    uint32_t before = event->events;
    event->events = events;
    simk::wake_all(&event->wait_q);
    return before;
}

uint32_t k_event_clear(k_event *event, uint32_t events) {
    lock_guard guard;
    uint32_t before = event->events;
    // Removing bits cannot satisfy a waiter, so nobody is woken. A waiter already woken but not
    // yet running can miss bits cleared here.
    event->events &= ~events;
    return before;
}

uint32_t k_event_test(k_event *event, uint32_t events_mask) {
    lock_guard guard;
    return event->events & events_mask;
}

// Any one requested bit ends the wait. A result of 0 means time-out; an events mask of 0 can never
// match, so with K_FOREVER it blocks for good.
static uint32_t event_wait(k_event *event, uint32_t events, bool reset_first,
                           k_timeout_t timeout, bool clear_matched) {
    lock_guard guard;
    if (reset_first) {
        // Drops all bits, not just the requested ones, in the same lock hold as the first check,
        // so a post after the reset is not lost.
        event->events = 0;
    }
    if (!wait_until(&event->wait_q, simk::deadline_of(timeout),
                    [&] { return (event->events & events) != 0; })) {
        return 0;
    }
    uint32_t matched = event->events & events;
    if (clear_matched) {
        // Cleared before kernel_lock is released, so two clearing waiters cannot take the same
        // bit: 0b0110 with mask 0b0011 returns 0b0010 and leaves 0b0100.
        event->events &= ~matched;
    }
    return matched;
}

uint32_t k_event_wait(k_event *event, uint32_t events, bool reset_first, k_timeout_t timeout) {
    return event_wait(event, events, reset_first, timeout, false);
}

uint32_t k_event_wait_safe(k_event *event, uint32_t events, bool reset_first,
                           k_timeout_t timeout) {
    return event_wait(event, events, reset_first, timeout, true);
}
