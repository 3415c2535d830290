// The supervisor's time base and its 1 ms housekeeping tick.
//
// Raw ticks are 1/1024 s since boot (port_get_raw_ticks); milliseconds are derived from them.
// The tick runs only while someone holds it enabled: the flash drive while it has unwritten
// data, displays that refresh by themselves.
#pragma once

#include <cstdint>

uint64_t supervisor_ticks_ms64(void);
uint32_t supervisor_ticks_ms32(void);  // the low 32 bits of supervisor_ticks_ms64

// Reference-counted; the timer runs while the count is above 0. Disabling at 0 leaves the
// count at 0 and stops the timer. Any thread.
void supervisor_enable_tick(void);
void supervisor_disable_tick(void);

// Called by the port's timer every 1 ms, in interrupt context: only queues the background tick.
void supervisor_tick(void);
// The housekeeping itself, run as a background callback on the main thread.
void supervisor_background_tick(void *unused);

// Waits ms milliseconds, running background callbacks and sleeping in whole raw ticks;
// returns early when an exception is pending (Ctrl-C, a reload). Main thread.
void ox_hal_delay_ms(uint32_t ms);

// Raw tick at which the last background tick finished.
extern volatile uint64_t last_finished_tick;
