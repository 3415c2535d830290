// Polling several kernel objects: pollers wait on one queue that every give, put and raise
// wakes (simk::wake_all), and look again.
#include "sim/kernel/internal.h"

using simk::lock_guard;

namespace {

// No thread sleeps on this queue: simk::wake_all needs one to be named, and its waking of every
// k_poll is what reaches the pollers.
k_wait_q signal_q;

// Call with kernel_lock held. It only looks and takes nothing, so after k_poll returns another
// thread may still get the semaphore or message first.
uint32_t state_of(const k_poll_event *e) {
    switch (e->type) {
        case K_POLL_TYPE_SIGNAL:
            return static_cast<k_poll_signal *>(e->obj)->signaled ? uint32_t{K_POLL_STATE_SIGNALED} : 0u;
        case K_POLL_TYPE_SEM_AVAILABLE:
            return static_cast<k_sem *>(e->obj)->count > 0 ? uint32_t{K_POLL_STATE_SEM_AVAILABLE} : 0u;
        case K_POLL_TYPE_MSGQ_DATA_AVAILABLE:
            return static_cast<k_msgq *>(e->obj)->used > 0 ? uint32_t{K_POLL_STATE_MSGQ_DATA_AVAILABLE} : 0u;
        default:
            return 0;
    }
}

}  // namespace

void k_poll_signal_init(k_poll_signal *sig) {
    lock_guard guard;
    sig->signaled = 0;
    sig->result = 0;
}

// k_poll leaves a raised signal raised, so until this runs each further k_poll on it returns at
// once.
void k_poll_signal_reset(k_poll_signal *sig) {
    lock_guard guard;
    sig->signaled = 0;
}

void k_poll_signal_check(k_poll_signal *sig, unsigned int *signaled, int *result) {
    lock_guard guard;
    *signaled = sig->signaled;
    *result = sig->result;
}

int k_poll_signal_raise(k_poll_signal *sig, int result) {
    lock_guard guard;
    sig->result = result;
    sig->signaled = 1;
    simk::wake_all(&signal_q);
    return 0;
}

void k_poll_event_init(k_poll_event *event, uint32_t type, int mode, void *obj) {
    event->type = type;
    event->state = K_POLL_STATE_NOT_READY;
    event->mode = mode;
    event->obj = obj;
}

int k_poll(k_poll_event *events, int num_events, k_timeout_t timeout) {
    lock_guard guard;
    // Fixed once, before the loop, so that spurious wake-ups do not lengthen the wait.
    int64_t deadline = simk::deadline_of(timeout);
    for (;;) {
        bool any = false;
        // No early exit: with events 0 and 2 ready, both states are set and event 1's is
        // refreshed.
        for (int i = 0; i < num_events; i++) {
            events[i].state = state_of(&events[i]);
            any = any || events[i].state != K_POLL_STATE_NOT_READY;
        }
        if (any) {
            return 0;
        }
        // Tested after the events, so K_NO_WAIT still gets one look and an event ready right at
        // the deadline gives 0.
        if (K_TIMEOUT_EQ(timeout, K_NO_WAIT) || (deadline != simk::NEVER && k_uptime_ticks() >= deadline)) {
            return -EAGAIN;
        }
        simk::wait(simk::poll_queue(), deadline);
    }
}
