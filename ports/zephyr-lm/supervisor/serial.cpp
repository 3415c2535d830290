// The console channel of the board.
#include "os/console.h"
#include "supervisor/port.h"

void port_serial_write_substring(const char *text, size_t length) {
    console_write(text, length);
}
