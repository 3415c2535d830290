// Whole transfers on a host file descriptor (sockets, pseudo-terminals): retried after
// interruptions and short counts.
#pragma once

#include <cstddef>

// False at the end of the input or on an error (errno tells which).
bool sim_read_all(int fd, void *buf, size_t len);
// Never raises SIGPIPE on a socket whose peer has gone; false on an error.
bool sim_write_all(int fd, const void *buf, size_t len);
