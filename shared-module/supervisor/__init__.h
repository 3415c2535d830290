// supervisor below its Python face: run control (reload, the next-code record), the program's
// millisecond clock and the display terminal. Main thread.
#pragma once

#include <cstdint>

// Stops the running program at its next check with the run reason SUPERVISOR_RELOAD; the
// supervisor then runs the program again at once.
void common_hal_supervisor_reload(void);

// Replaces the next-code record (supervisor/shared/next_code.h) by one for filename (empty:
// the usual program files) and working_directory (null: none) with the option bits, plus
// NEWLY_SET. With no option bits and an empty name, the old record is only dropped. The
// record is one port-heap block, so it outlives the interpreter; false when the port heap
// cannot give it (the old record is gone either way).
bool common_hal_supervisor_set_next_code_file(const char *filename, const char *working_directory, uint8_t options);

// Milliseconds since start, less 65536, in 29 bits: it wraps at 2^29 and first about 65.5 s
// after start, so programs meet the wrap early instead of after days.
uint32_t common_hal_supervisor_ticks_ms(void);
constexpr uint32_t SUPERVISOR_TICKS_MS_PERIOD = 1u << 29;
constexpr uint32_t supervisor_ticks_ms_from_uptime(uint64_t ms_since_start) {
    return static_cast<uint32_t>((ms_since_start - 65536) & (SUPERVISOR_TICKS_MS_PERIOD - 1));
}

// Restarts the supervisor's terminal at the given size. This build has no display terminal,
// so there is nothing to restart.
void common_hal_supervisor_reset_terminal(uint16_t x_pixels, uint16_t y_pixels);
