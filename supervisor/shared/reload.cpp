// Auto-reload and the run reason.
#include "supervisor/shared/reload.h"

#include "py/oxstate.h"
#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

namespace {

// Keeps the run reason and the timing of auto-reloads. autoreload_trigger stamps the current tick,
// and the first trigger of a burst also calls reload_initiate, which sets the pending exception
// and wakes the main task. Later triggers only move the stamp, so autoreload_ready waits until
// changes have settled. The stamp marks a pending reload until autoreload_reset or
// autoreload_enable clears it.
volatile supervisor_run_reason_t run_reason = RUN_REASON_STARTUP;
volatile bool autoreload_enabled;
volatile uint32_t autoreload_suspended;
volatile uint32_t last_autoreload_trigger;

}  // namespace

supervisor_run_reason_t supervisor_get_run_reason(void) {
    return run_reason;
}

void supervisor_set_run_reason(supervisor_run_reason_t reason) {
    run_reason = reason;
}

void autoreload_enable(void) {
    autoreload_enabled = true;
    last_autoreload_trigger = 0;
}

void autoreload_disable(void) {
    autoreload_enabled = false;
}

bool autoreload_is_enabled(void) {
    return autoreload_enabled;
}

void autoreload_suspend(uint32_t mask) {
    autoreload_suspended = autoreload_suspended | mask;
}

void autoreload_resume(uint32_t mask) {
    // Clears only the given bits; triggers stay blocked while another bit remains set.
    autoreload_suspended = autoreload_suspended & ~mask;
}

void autoreload_trigger(void) {
    if (!autoreload_enabled || autoreload_suspended != 0) {
        return;
    }
    bool already = last_autoreload_trigger != 0;
    uint32_t now = supervisor_ticks_ms32();
    // Tick 0 is stored as 1, because 0 means no trigger.
    last_autoreload_trigger = now == 0 ? 1 : now;
    if (!already) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    }
}

bool autoreload_pending(void) {
    return last_autoreload_trigger != 0;
}

bool autoreload_ready(void) {
    uint32_t trigger = last_autoreload_trigger;
    if (trigger == 0 || autoreload_suspended != 0) {
        return false;
    }
    // Unsigned subtraction survives tick wraparound: trigger 0xFFFFFFF0 and now 0x10 give 32 ms.
    return static_cast<uint32_t>(supervisor_ticks_ms32() - trigger) > AUTORELOAD_SETTLE_MS;
}

void autoreload_reset(void) {
    last_autoreload_trigger = 0;
}

void reload_initiate(supervisor_run_reason_t reason) {
    supervisor_set_run_reason(reason);
    OX_STATE_THREAD(ox_pending_exception) = OX_OBJ_FROM_PTR(&OX_STATE_VM(ox_reload_exception));
    port_wake_main_task();
}
