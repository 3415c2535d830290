// The console over a WebSocket: the connection the web server upgraded at /lm/serial/ is
// handed here; text frames from the browser become console input (the interrupt character
// interrupts at once) and console output goes back as text frames. One browser at a time: a
// new hand-off replaces the previous one. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ports/zephyr-lm/common-hal/socketpool/Socket.h"

void websocket_init(void);
// Takes over socket's connection (socket is left closed without closing it).
void websocket_handoff(socketpool_socket_obj_t *socket);
bool websocket_connected(void);
// Reads and answers what has arrived (frames, pings, a close).
void websocket_background(void);
size_t websocket_available(void);
// The next input byte, or 0xFF when there is none.
char websocket_read_char(void);
void websocket_write(const char *text, size_t length);
