// Poll signals and k_poll over them.
#include "sim/kernel/internal.h"

using simk::lock_guard;

void k_poll_signal_init(k_poll_signal *sig) {
    lock_guard guard;
    sig->wait_q.head = nullptr;
    sig->signaled = 0;
    sig->result = 0;
}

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
    simk::wake_all(&sig->wait_q);
    return 0;
}

void k_poll_event_init(k_poll_event *event, uint32_t type, int mode, void *obj) {
    (void)mode;
    event->type = type;
    event->state = K_POLL_STATE_NOT_READY;
    event->signal = static_cast<k_poll_signal *>(obj);
}

int k_poll(k_poll_event *events, int num_events, k_timeout_t timeout) {
    lock_guard guard;
    int64_t deadline = simk::deadline_of(timeout);
    for (;;) {
        bool ready = false;
        for (int i = 0; i < num_events; i++) {
            if (events[i].type == K_POLL_TYPE_SIGNAL && events[i].signal->signaled) {
                events[i].state = K_POLL_STATE_SIGNALED;
                ready = true;
            }
        }
        if (ready) {
            return 0;
        }
        if (deadline != simk::NEVER && k_uptime_ticks() >= deadline) {
            return -EAGAIN;
        }
        // A thread waits on one queue at a time: with several events it re-checks the others
        // at least every tick.
        int64_t until = deadline;
        if (num_events > 1) {
            int64_t next_tick = k_uptime_ticks() + 1;
            until = until < next_tick ? until : next_tick;
        }
        simk::wait(&events[0].signal->wait_q, until);
    }
}
