// Recording the safe-mode reason and resetting into safe mode.
#include "supervisor/shared/safe_mode.h"

#include "os/kernel.h"
#include "os/printk.h"
#include "supervisor/port.h"

static safe_mode_t current_safe_mode = SAFE_MODE_NONE;

safe_mode_t get_safe_mode() {
    return current_safe_mode;
}

void set_safe_mode(safe_mode_t reason) {
    current_safe_mode = reason;
}

void safe_mode_on_next_reset(safe_mode_t reason) {
    port_set_saved_word(SAFE_MODE_DATA_GUARD | (static_cast<uint32_t>(reason) << 8));
}

void reset_into_safe_mode(safe_mode_t reason) {
    if (current_safe_mode > SAFE_MODE_BROWNOUT && reason > SAFE_MODE_BROWNOUT) {
        printk("Already in safe mode\n");
        printk("Reason: %d\n", reason);
        printk("Current safe mode: %d\n", current_safe_mode);
        for (;;) {
            arch_cpu_idle();
        }
    }
    // A board without a kept word loses the request with the reset: the log still says why.
    printk("Resetting into safe mode, reason %d\n", reason);
    safe_mode_on_next_reset(reason);
    reset_cpu();
}
