// The time module's clock and delay.
#include "shared-module/time/__init__.h"

#include "supervisor/port.h"
#include "supervisor/shared/tick.h"

uint64_t common_hal_time_monotonic_ms(void) {
    return supervisor_ticks_ms64();
}

// A tick is 976562.5 ns; a sub-tick is taken as 30518 ns.
uint64_t common_hal_time_monotonic_ns(void) {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    return ticks * 976562 + ticks / 2 + static_cast<uint64_t>(subticks) * 30518;
}

void common_hal_time_delay_ms(uint32_t ms) {
    ox_hal_delay_ms(ms);
}
