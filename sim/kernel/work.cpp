// The system work queue: one thread that runs delayable work items when they fall due.
//
// An item is on delayed_list exactly while K_WORK_DELAYED is set; K_WORK_RUNNING is set while
// its handler runs. An item may be scheduled again while it runs (it then runs once more).
#include <cstddef>

#include "sim/kernel/internal.h"

using simk::lock_guard;

namespace {

// Unordered: enqueue pushes at the head, and the work thread scans for the smallest deadline.
// kernel_lock guards the list and the items' flags and deadlines.
k_work_delayable *delayed_list;  // linked by next_delayed
k_wait_q work_thread_q;          // the work thread sleeps here until the earliest deadline
k_wait_q work_done_q;            // cancel_sync waits here for a running handler
pthread_t work_thread;
pthread_once_t work_thread_once = PTHREAD_ONCE_INIT;
// Tells k_work_cancel_delayable_sync that it was called from a handler, where waiting for that
// handler would never end.
thread_local bool on_work_thread;

void unlink_delayed(k_work_delayable *dwork) {
    for (k_work_delayable **link = &delayed_list; *link; link = &(*link)->next_delayed) {
        if (*link == dwork) {
            *link = dwork->next_delayed;
            break;
        }
    }
    dwork->next_delayed = nullptr;
    dwork->work.flags &= ~K_WORK_DELAYED;
}

// Holds kernel_lock except while a handler runs or simk::wait sleeps, and rescans the list after
// either, since items may have come or gone meanwhile.
void *work_thread_main(void *) {
    on_work_thread = true;
#ifndef __EMSCRIPTEN__
    pthread_setname_np(pthread_self(), "k_sys_work_q");
#endif
    pthread_mutex_lock(&simk::kernel_lock);
    for (;;) {
        k_work_delayable *next = nullptr;
        for (k_work_delayable *d = delayed_list; d; d = d->next_delayed) {
            // On a tie the item nearer the head stays chosen: if A and then B are queued for tick
            // 100, the list is B, A and B runs first.
            if (next == nullptr || d->deadline < next->deadline) {
                next = d;
            }
        }
        if (next == nullptr) {
            simk::wait(&work_thread_q, simk::NEVER);
            continue;
        }
        if (next->deadline > k_uptime_ticks()) {
            simk::wait(&work_thread_q, next->deadline);
            continue;
        }
        // The item leaves the list and is marked running under one hold of the lock, so no caller
        // finds it idle in between. With K_WORK_DELAYED clear, the handler can schedule its own
        // item again.
        unlink_delayed(next);
        next->work.flags |= K_WORK_RUNNING;
        k_work_handler_t handler = next->work.handler;
        // A handler may call the k_work functions, which take kernel_lock themselves.
        pthread_mutex_unlock(&simk::kernel_lock);
        if (handler) {
            handler(&next->work);
        }
        pthread_mutex_lock(&simk::kernel_lock);
        // The item is written after its handler returns, so a handler must not free its own item.
        next->work.flags &= ~K_WORK_RUNNING;
        simk::wake_all(&work_done_q);
    }
}

void start_work_thread() {
    pthread_create(&work_thread, nullptr, work_thread_main, nullptr);
}

// kernel_lock held.
void enqueue(k_work_delayable *dwork, k_timeout_t delay) {
    dwork->deadline = simk::deadline_of(delay);
    dwork->work.flags |= K_WORK_DELAYED;
    dwork->next_delayed = delayed_list;
    delayed_list = dwork;
    simk::wake_all(&work_thread_q);
}

}  // namespace

// Reads the flags before setting them, so the item's memory must already be zeroed or hold an item
// initialised earlier.
void k_work_init_delayable(k_work_delayable *dwork, k_work_handler_t handler) {
    lock_guard guard;
    if (dwork->work.flags & K_WORK_DELAYED) {
        unlink_delayed(dwork);
    }
    dwork->work.handler = handler;
    dwork->work.flags = 0;
    dwork->next_delayed = nullptr;
}

k_work_delayable *k_work_delayable_from_work(k_work *work) {
    return reinterpret_cast<k_work_delayable *>(reinterpret_cast<char *>(work) -
                                                offsetof(k_work_delayable, work));
}

// An item already waiting keeps its old deadline and the result is 0. One that is merely running
// is queued again and gives 1.
int k_work_schedule(k_work_delayable *dwork, k_timeout_t delay) {
    if (K_TIMEOUT_EQ(delay, K_FOREVER)) {
        return 0;
    }
    pthread_once(&work_thread_once, start_work_thread);
    lock_guard guard;
    if (dwork->work.flags & K_WORK_DELAYED) {
        return 0;
    }
    enqueue(dwork, delay);
    return 1;
}

// Unlike k_work_schedule, replaces the deadline of a waiting item; K_FOREVER just takes it off the
// list.
int k_work_reschedule(k_work_delayable *dwork, k_timeout_t delay) {
    pthread_once(&work_thread_once, start_work_thread);
    lock_guard guard;
    if (dwork->work.flags & K_WORK_DELAYED) {
        unlink_delayed(dwork);
    }
    if (K_TIMEOUT_EQ(delay, K_FOREVER)) {
        return 0;
    }
    enqueue(dwork, delay);
    return 1;
}

// Doesn't wait: a non-zero result means that the handler is still running.
int k_work_cancel_delayable(k_work_delayable *dwork) {
    lock_guard guard;
    if (dwork->work.flags & K_WORK_DELAYED) {
        unlink_delayed(dwork);
    }
    return static_cast<int>(dwork->work.flags & K_WORK_RUNNING);
}

bool k_work_cancel_delayable_sync(k_work_delayable *dwork, k_work_sync *sync) {
    (void)sync;
    lock_guard guard;
    // Taken before the unlink below, so the result tells whether there was anything to cancel.
    bool pending = (dwork->work.flags & (K_WORK_DELAYED | K_WORK_RUNNING)) != 0;
    if (dwork->work.flags & K_WORK_DELAYED) {
        unlink_delayed(dwork);
    }
    // work_done_q is shared by all items, so a wake-up may be for another handler and the flag is
    // tested again.
    while ((dwork->work.flags & K_WORK_RUNNING) && !on_work_thread) {
        simk::wait(&work_done_q, simk::NEVER);
    }
    return pending;
}

uint32_t k_work_delayable_busy_get(const k_work_delayable *dwork) {
    lock_guard guard;
    return dwork->work.flags & (K_WORK_DELAYED | K_WORK_RUNNING);
}

bool k_work_delayable_is_pending(const k_work_delayable *dwork) {
    return k_work_delayable_busy_get(dwork) != 0;
}

k_ticks_t k_work_delayable_remaining_get(const k_work_delayable *dwork) {
    lock_guard guard;
    if (!(dwork->work.flags & K_WORK_DELAYED)) {
        return 0;
    }
    int64_t remaining = dwork->deadline - k_uptime_ticks();
    return remaining > 0 ? remaining : 0;
}
