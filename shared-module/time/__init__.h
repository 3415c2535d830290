// The time module's clock and delay, over the supervisor's tick counter.
#pragma once

#include <cstdint>

uint64_t common_hal_time_monotonic_ms(void);
// Nanoseconds from the raw 1/1024 s ticks and their 1/32768 s sub-ticks.
uint64_t common_hal_time_monotonic_ns(void);
// Waits, running background work; returns early when a keyboard interrupt is pending.
void common_hal_time_delay_ms(uint32_t ms);
