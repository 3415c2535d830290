// Auto-reload and the run reason: when the host or a workflow changes a file, the running
// program is stopped and run again once the writes have settled (750 ms without another).
//
// The trigger time and the suspend mask are single aligned words written by the USB and
// network threads and read by the main thread without locking. 0 in the trigger time means
// no reload is pending (a trigger falling on time 0 is stored as 1).
#pragma once

#include <cstdint>

enum supervisor_run_reason_t : uint8_t {
    RUN_REASON_STARTUP = 0,
    RUN_REASON_AUTO_RELOAD = 1,
    RUN_REASON_SUPERVISOR_RELOAD = 2,
    RUN_REASON_REPL_RELOAD = 3,
};

supervisor_run_reason_t supervisor_get_run_reason(void);
void supervisor_set_run_reason(supervisor_run_reason_t reason);

enum : uint32_t {
    AUTORELOAD_SUSPEND_REPL = 0x1,
    AUTORELOAD_SUSPEND_BLE = 0x2,
    AUTORELOAD_SUSPEND_USB = 0x4,
    AUTORELOAD_SUSPEND_WEB = 0x8,
};

constexpr uint32_t AUTORELOAD_SETTLE_MS = 750;

void autoreload_enable(void);  // also forgets a recorded trigger
void autoreload_disable(void);
bool autoreload_is_enabled(void);
void autoreload_suspend(uint32_t mask);
void autoreload_resume(uint32_t mask);
// A file was changed: the first trigger stops the program, later ones move the time stamp.
void autoreload_trigger(void);
bool autoreload_pending(void);
// A trigger is recorded, nothing suspends reloading, and it is more than 750 ms old.
bool autoreload_ready(void);
void autoreload_reset(void);

// Stops the running program now: the reload exception becomes the pending exception.
void reload_initiate(supervisor_run_reason_t run_reason);
