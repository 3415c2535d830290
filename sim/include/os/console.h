// The board's console device: bytes out to whatever the simulator connected it to.
#pragma once

#include <cstddef>

// Writes all len bytes (blocking); returns len, or a negative error number.
int console_write(const char *buf, size_t len);
