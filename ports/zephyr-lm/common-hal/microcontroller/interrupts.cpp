// The interrupt-disable section over the kernel's interrupt and scheduler locks.
//
// The nesting count and the saved key belong to whoever holds the interrupt lock, so every
// call takes the lock before it looks at the count: where threads truly run in parallel
// (the simulated board), a thread must not see another's non-zero count and walk in.
// An inner call gives its own nested lock straight back, which leaves the lock as the
// outermost call took it.
#include "shared-bindings/microcontroller/interrupts.h"

#include "os/kernel.h"
#include "supervisor/shared/safe_mode.h"

static uint32_t nesting_count;
static unsigned saved_key;  // from the outermost irq_lock

void common_hal_mcu_disable_interrupts(void) {
    unsigned key = irq_lock();
    if (nesting_count == 0) {
        if (!k_is_in_isr()) {
            k_sched_lock();
        }
        saved_key = key;
    } else {
        irq_unlock(key);
    }
    nesting_count++;
}

void common_hal_mcu_enable_interrupts(void) {
    unsigned key = irq_lock();
    if (nesting_count == 0) {
        irq_unlock(key);
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    nesting_count--;
    irq_unlock(key);
    if (nesting_count == 0) {
        irq_unlock(saved_key);
        if (!k_is_in_isr()) {
            k_sched_unlock();
        }
    }
}
