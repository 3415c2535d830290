// Print sinks and the console sink.
#include "py/oxprint.h"

#include <cstring>

#include "supervisor/shared/serial.h"

static void plat_print_strn(void *, const char *str, size_t len) {
    serial_write_substring(str, len);
}

const ox_print_t ox_plat_print = {nullptr, plat_print_strn};

void ox_print_strn(const ox_print_t *print, const char *str, size_t len) {
    if (len != 0) {
        print->print_strn(print->data, str, len);
    }
}

void ox_print_str(const ox_print_t *print, const char *str) {
    ox_print_strn(print, str, std::strlen(str));
}

void ox_print_int(const ox_print_t *print, long value) {
    char buf[12];
    char *p = buf + sizeof buf;
    unsigned long u = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (value < 0) {
        *--p = '-';
    }
    ox_print_strn(print, p, buf + sizeof buf - p);
}
