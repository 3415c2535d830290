// Console output: every byte of program output, prompts and tracebacks leaves through here.
#include "supervisor/shared/serial.h"

#include <cstring>

#include "supervisor/port.h"

void serial_write_substring(const char *text, size_t length) {
    if (length != 0) {
        port_serial_write_substring(text, length);
    }
}

void serial_write(const char *text) {
    serial_write_substring(text, std::strlen(text));
}
