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
typedef size_t (*console_rx_cb_t)(const uint8_t *data, size_t len);
void console_set_rx_callback(console_rx_cb_t cb);
