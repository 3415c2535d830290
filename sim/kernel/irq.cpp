// The interrupt lock, the scheduler lock and interrupt context.
//
// Masking interrupts is modelled by one process-wide recursive mutex: every interrupt
// handler runs holding it (sim_isr_run), so a thread that holds it keeps them all out.
// The scheduler lock takes the same mutex; each lock keeps its own per-thread depth so
// that keys and unlocks can be checked.
#include "os/fatal.h"
#include "os/sim.h"
#include "sim/kernel/internal.h"

namespace {

#ifdef PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP
pthread_mutex_t irq_mutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
#else
// C libraries without the static recursive initialiser (the browser's) set it up at start.
pthread_mutex_t irq_mutex;
const bool irq_mutex_ready = [] {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&irq_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return true;
}();
#endif
thread_local unsigned irq_depth;
thread_local unsigned sched_depth;
thread_local unsigned isr_depth;

}  // namespace

unsigned irq_lock(void) {
    pthread_mutex_lock(&irq_mutex);
    return irq_depth++;
}

void irq_unlock(unsigned key) {
    if (irq_depth == 0) {
        k_fatal_halt("irq_unlock without irq_lock");
    }
    if (key != irq_depth - 1) {
        k_fatal_halt("irq_unlock with a key out of order");
    }
    irq_depth--;
    pthread_mutex_unlock(&irq_mutex);
}

void k_sched_lock(void) {
    pthread_mutex_lock(&irq_mutex);
    sched_depth++;
}

void k_sched_unlock(void) {
    if (sched_depth == 0) {
        k_fatal_halt("k_sched_unlock without k_sched_lock");
    }
    sched_depth--;
    pthread_mutex_unlock(&irq_mutex);
}

bool k_is_in_isr(void) {
    return isr_depth > 0;
}

void sim_isr_run(void (*fn)(void *arg), void *arg) {
    unsigned key = irq_lock();
    isr_depth++;
    fn(arg);
    isr_depth--;
    irq_unlock(key);
    simk::lock_guard guard;
    simk::wake_idle();
}
