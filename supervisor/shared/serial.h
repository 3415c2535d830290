// The console as the rest of the firmware sees it: one logical console over the board's
// channels (here the USB serial console; the web workflow's and the display's channels join
// it when they exist). Input comes from the first channel with a byte waiting.
//
// Main thread only. Two switches keep output off the display or off the serial channels for
// a moment (the status line uses them).
#pragma once

#include <cstddef>
#include <cstdint>

void serial_early_init(void);
void serial_init(void);
bool serial_connected(void);
uint32_t serial_bytes_available(void);
// One byte from the first channel that has one; 0xFF when none has.
char serial_read(void);
// Returns the count the channels took (length, with no display).
size_t serial_write_substring(const char *text, size_t length);
void serial_write(const char *text);
// Both return the previous value.
bool serial_console_write_disable(bool disabled);
bool serial_display_write_disable(bool disabled);

// The interpreter's console primitives.
void ox_hal_stdout_tx_strn(const char *str, size_t len);
void ox_hal_stdout_tx_str(const char *str);
// Every "\n" not directly preceded by "\r" in the same call leaves as "\r\n".
void ox_hal_stdout_tx_strn_cooked(const char *str, size_t len);
// Waits for a byte of console input, running background callbacks and raising a pending
// exception meanwhile; never sleeps. Where the input can end (`lumora run`'s standard input:
// a pipe, a file, Ctrl-D at a terminal) it returns OX_HAL_STDIN_END once for each end, after
// every byte before it; the board's own console never ends.
constexpr int OX_HAL_STDIN_END = -1;
int ox_hal_stdin_rx_chr(void);
// ox_hal_stdin_rx_chr that leaves the end in place unless use_up_end (a read that already has
// bytes ends at an end without using it up, so that the next read finds it too).
int serial_read_byte_or_end(bool use_up_end);

// True when a person types the input at a terminal that shows only what the board echoes (the
// board's console); false for input from a pipe or a file, which the line editor reads as
// plain lines, neither echoing nor editing them.
bool serial_input_is_interactive(void);
// Brackets a line editor's reading of single keys (see port_serial_line_editing).
void serial_line_editing(bool on);

// While boot.py runs, output is also captured (at most 512 bytes with the truncation marker)
// into this buffer; null when not capturing.
struct vstr_t;
extern struct vstr_t *boot_output;
