// The kernel lock and wait queues: every blocking call of the kernel waits here.
#include "sim/kernel/internal.h"

namespace {

// Each thread waits on at most one queue at a time, so one record per thread serves all its
// waits. Its condition variable runs on the monotonic clock, the clock of every deadline.
struct waiter {
    pthread_cond_t cond;
    waiter *next = nullptr;
    k_wait_q *queue = nullptr;  // non-null while linked into queue

    waiter() {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&cond, &attr);
        pthread_condattr_destroy(&attr);
    }
    ~waiter() { pthread_cond_destroy(&cond); }
};

thread_local waiter self;

// arch_cpu_idle waits here until idle_generation moves; every wake-up moves it.
k_wait_q idle_q;
// Every k_poll waits here, whatever it polls.
k_wait_q poll_q;
uint64_t idle_generation;

void unlink(k_wait_q *q, waiter *w) {
    for (waiter **link = reinterpret_cast<waiter **>(&q->head); *link; link = &(*link)->next) {
        if (*link == w) {
            *link = w->next;
            break;
        }
    }
    w->queue = nullptr;
}

void wake_list(k_wait_q *q) {
    waiter *w = static_cast<waiter *>(q->head);
    q->head = nullptr;
    while (w) {
        waiter *next = w->next;
        w->queue = nullptr;
        pthread_cond_signal(&w->cond);
        w = next;
    }
}

}  // namespace

pthread_mutex_t simk::kernel_lock = PTHREAD_MUTEX_INITIALIZER;

void simk::wait(k_wait_q *q, int64_t deadline) {
    waiter *w = &self;
    w->next = static_cast<waiter *>(q->head);
    q->head = w;
    w->queue = q;
    if (deadline == NEVER) {
        pthread_cond_wait(&w->cond, &kernel_lock);
    } else {
        timespec ts = timespec_of_tick(deadline);
        pthread_cond_timedwait(&w->cond, &kernel_lock, &ts);
    }
    if (w->queue) {
        unlink(q, w);
    }
}

void simk::wake_all(k_wait_q *q) {
    wake_list(q);
    wake_list(&poll_q);
    wake_idle();
}

k_wait_q *simk::poll_queue() {
    return &poll_q;
}

void simk::wake_idle() {
    idle_generation++;
    wake_list(&idle_q);
}

void arch_cpu_idle(void) {
    simk::lock_guard guard;
    uint64_t seen = idle_generation;
    while (idle_generation == seen) {
        simk::wait(&idle_q, simk::NEVER);
    }
}
