// The console's pseudo-terminal, for terminal programs (picocom, screen, tio) that attach late,
// leave and come back.
//
// While nobody has the line open, output is kept rather than written: its first
// PTY_KEEP_HEAD bytes (the boot) and its last PTY_KEEP_TAIL bytes, each cut at line ends, so
// a late attacher sees whole lines. A terminal program switches the line's mode as it
// attaches, which throws away what waits on the line; the master runs in packet mode, which
// reports that, and the kept output goes again, with what was written since the attach,
// until the person first types. Output and the attach state are guarded by one mutex.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

constexpr size_t PTY_KEEP_HEAD = 8192;
constexpr size_t PTY_KEEP_TAIL = 8192;

// Takes the master side (non-blocking); once, before the reader and writers start.
void pty_line_start(int master);
// Writes or keeps the bytes; 0, or a negative error number.
int pty_line_write(const char *buf, size_t len);
// Waits a moment for input and reads it: the count of typed bytes put into buf (0 when there
// were none: nobody attached, a status report, nothing within the wait), or -1 with errno.
ssize_t pty_line_read(uint8_t *buf, size_t len);
