// The board's console device: bytes out to whatever the simulator connected it to, and bytes
// in from it.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes all len bytes (blocking); returns len, or a negative error number.
int console_write(const char *buf, size_t len);

// The receive interrupt: called in interrupt context with each run of received bytes; returns
// how many of them it took. The line holds the rest back and offers them again later (flow
// control: a sender waits while the receiver is full). One receiver; null stops delivery
// (bytes arriving meanwhile are dropped).
//
// A line that can end (`lumora run`'s standard input) reports its end as a run with data null
// and len CONSOLE_RX_END_ONCE (a terminal's Ctrl-D: input may follow) or CONSOLE_RX_END_FOR_GOOD
// (a pipe or a file); the receiver takes it (returns 1) only when it has no end pending, and
// takes no bytes while it has one.
typedef size_t (*console_rx_cb_t)(const uint8_t *data, size_t len);
void console_set_rx_callback(console_rx_cb_t cb);
constexpr size_t CONSOLE_RX_END_ONCE = 0;
constexpr size_t CONSOLE_RX_END_FOR_GOOD = 1;

// Whether a person types at a terminal that shows only what the board echoes (a serial
// terminal program, or the simulator's terminal in raw mode); false for a pipe or a file.
bool console_is_interactive(void);
// A terminal that edits lines itself (`lumora run`'s terminal) hands single keys over while on.
void console_line_editing(bool on);
