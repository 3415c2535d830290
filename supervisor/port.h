// Port services: what the supervisor asks of the board and its operating system.
//
// Contexts: port_wake_main_task may be called from any thread and from interrupt context;
// port_malloc and friends from any thread (they serialise themselves); everything else
// from the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "supervisor/port_heap.h"
#include "supervisor/shared/safe_mode.h"

// Start-up: sets the main thread's priority and prepares the tick timer. On this board it
// always returns SAFE_MODE_NONE.
safe_mode_t port_init(void);

// The raw time base: 1/1024-second ticks since boot; *subticks (may be null) gets the
// 1/32768-second remainder, 0..31.
uint64_t port_get_raw_ticks(uint8_t *subticks);

// The 1 ms tick timer, which calls supervisor_tick in interrupt context.
void port_enable_tick(void);
void port_disable_tick(void);

// Asks to be woken after `ticks` raw ticks; the earliest request since the last idle wins.
// Requests beyond about 419 seconds wake early (callers wait again).
void port_interrupt_after_ticks(uint32_t ticks);
// Sleeps the main thread until port_wake_main_task or the requested wake-up; with no request,
// until woken.
void port_idle_until_interrupt(void);
void port_wake_main_task(void);
// Sleeps the calling thread; a negative time counts as 0.
void port_task_sleep_ms(int32_t ms);

// The calling thread's stack: its lowest address, and the top the interpreter may use.
void *port_stack_get_limit(void);
void *port_stack_get_top(void);

// Warm reboot.
[[noreturn]] void reset_cpu(void);

// The word that would carry a safe-mode request across a reset: this board keeps none.
void port_set_saved_word(uint32_t value);
uint32_t port_get_saved_word(void);

bool port_boot_button_pressed(void);
uint8_t get_status_brightness(void);

// The console channel (the serial layer implements these).
void port_serial_early_init(void);
void port_serial_init(void);
bool port_serial_connected(void);
uint32_t port_serial_bytes_available(void);
char port_serial_read(void);
void port_serial_write_substring(const char *text, size_t length);
// True when the channel's input has ended and every byte before the end was read (only a
// channel that can end has one: `lumora run`'s standard input). `take` uses the end up: an
// end that input may follow (Ctrl-D at a terminal) is then gone.
bool port_serial_input_end(bool take);
// Whether a person at a terminal types the input and sees only what the board echoes.
bool port_serial_input_is_interactive(void);
// The line editor reads keys one at a time from here to `false` (a terminal that edits lines
// itself stops doing so meanwhile).
void port_serial_line_editing(bool on);

// Hooks for boards that need them; empty on this one.
void port_boot_info(void);
void reset_port(void);
void port_start_background_tick(void);
void port_background_tick(void);
void port_finish_background_tick(void);
void port_background_task(void);
void board_init(void);
void reset_board(void);
void reset_port_early(void);
void stack_init(void);
void assert_heap_ok(void);
void init_rxtx_leds(void);
