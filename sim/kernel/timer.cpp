// Kernel timers: one timer thread keeps the list of active timers and runs every expiry in
// interrupt context.
//
// An expiry is taken in three steps so that lock order holds (interrupt lock, then
// kernel_lock): the thread finds a due timer under kernel_lock, lets go, takes the interrupt
// lock, and re-checks under kernel_lock that the same start of the same timer is still due
// (generation) before it runs the expiry. A stop in between therefore always wins.
#include "os/sim.h"
#include "sim/kernel/internal.h"

using simk::lock_guard;

namespace {

k_timer *active_list;          // linked by next_active
k_wait_q timer_thread_q;       // the timer thread sleeps here until the earliest deadline
k_timer *running;              // whose expiry function is running now
k_wait_q expiry_done_q;        // k_timer_stop waits here for a running expiry
pthread_t timer_thread;
pthread_once_t timer_thread_once = PTHREAD_ONCE_INIT;
thread_local bool on_timer_thread;

void unlink_active(k_timer *timer) {
    for (k_timer **link = &active_list; *link; link = &(*link)->next_active) {
        if (*link == timer) {
            *link = timer->next_active;
            break;
        }
    }
    timer->next_active = nullptr;
    timer->active = false;
}

k_timer *earliest() {
    k_timer *best = nullptr;
    for (k_timer *t = active_list; t; t = t->next_active) {
        if (best == nullptr || t->deadline < best->deadline) {
            best = t;
        }
    }
    return best;
}

struct due_timer {
    k_timer *timer;
    uint32_t generation;
};

// Interrupt context, the interrupt lock held.
void fire(void *arg) {
    due_timer *due = static_cast<due_timer *>(arg);
    k_timer *timer = due->timer;
    k_timer_expiry_t expiry;
    {
        lock_guard guard;
        int64_t now = k_uptime_ticks();
        if (!timer->active || timer->generation != due->generation || timer->deadline > now) {
            return;
        }
        timer->status++;
        if (timer->period > 0) {
            timer->deadline += timer->period;
            if (timer->deadline <= now) {
                timer->deadline += (now - timer->deadline) / timer->period * timer->period + timer->period;
            }
        } else {
            unlink_active(timer);
        }
        expiry = timer->expiry_fn;
        running = timer;
    }
    if (expiry) {
        expiry(timer);
    }
    lock_guard guard;
    running = nullptr;
    simk::wake_all(&expiry_done_q);
    simk::wake_all(&timer->wait_q);
}

void *timer_thread_main(void *) {
    on_timer_thread = true;
#ifndef __EMSCRIPTEN__
    pthread_setname_np(pthread_self(), "k_timer");
#endif
    pthread_mutex_lock(&simk::kernel_lock);
    for (;;) {
        k_timer *next = earliest();
        if (next == nullptr) {
            simk::wait(&timer_thread_q, simk::NEVER);
            continue;
        }
        if (next->deadline > k_uptime_ticks()) {
            simk::wait(&timer_thread_q, next->deadline);
            continue;
        }
        due_timer due{next, next->generation};
        pthread_mutex_unlock(&simk::kernel_lock);
        sim_isr_run(fire, &due);
        pthread_mutex_lock(&simk::kernel_lock);
    }
}

void start_timer_thread() {
    pthread_create(&timer_thread, nullptr, timer_thread_main, nullptr);
}

}  // namespace

void k_timer_init(k_timer *timer, k_timer_expiry_t expiry_fn, k_timer_stop_t stop_fn) {
    lock_guard guard;
    if (timer->active) {
        unlink_active(timer);
    }
    timer->expiry_fn = expiry_fn;
    timer->stop_fn = stop_fn;
    timer->status = 0;
    timer->generation++;
    timer->active = false;
    timer->next_active = nullptr;
    timer->user_data = nullptr;
    timer->wait_q.head = nullptr;
}

void k_timer_start(k_timer *timer, k_timeout_t duration, k_timeout_t period) {
    pthread_once(&timer_thread_once, start_timer_thread);
    lock_guard guard;
    if (timer->active) {
        unlink_active(timer);
    }
    timer->generation++;
    timer->status = 0;
    if (K_TIMEOUT_EQ(duration, K_FOREVER)) {
        return;
    }
    timer->deadline = simk::deadline_of(duration);
    timer->period = period.ticks > 0 ? period.ticks : 0;
    timer->active = true;
    timer->next_active = active_list;
    active_list = timer;
    simk::wake_all(&timer_thread_q);
}

void k_timer_stop(k_timer *timer) {
    bool was_active;
    {
        lock_guard guard;
        was_active = timer->active;
        if (was_active) {
            unlink_active(timer);
        }
        timer->generation++;
        while (running == timer && !on_timer_thread) {
            simk::wait(&expiry_done_q, simk::NEVER);
        }
        simk::wake_all(&timer->wait_q);
    }
    if (was_active && timer->stop_fn) {
        timer->stop_fn(timer);
    }
}

uint32_t k_timer_status_get(k_timer *timer) {
    lock_guard guard;
    uint32_t status = timer->status;
    timer->status = 0;
    return status;
}

uint32_t k_timer_status_sync(k_timer *timer) {
    lock_guard guard;
    // An expiry counts once its function has run.
    while ((timer->status == 0 && timer->active) || running == timer) {
        simk::wait(&timer->wait_q, simk::NEVER);
    }
    uint32_t status = timer->status;
    timer->status = 0;
    return status;
}

k_ticks_t k_timer_remaining_ticks(k_timer *timer) {
    lock_guard guard;
    if (!timer->active) {
        return 0;
    }
    int64_t remaining = timer->deadline - k_uptime_ticks();
    return remaining > 0 ? remaining : 0;
}

void k_timer_user_data_set(k_timer *timer, void *user_data) {
    timer->user_data = user_data;
}

void *k_timer_user_data_get(const k_timer *timer) {
    return timer->user_data;
}
