// Print sinks: where formatted text goes (the console, a vstr, a stream).
#pragma once

#include <cstddef>

typedef void (*ox_print_strn_t)(void *data, const char *str, size_t len);

struct ox_print_t {
    void *data;
    ox_print_strn_t print_strn;
};

// The console.
extern const ox_print_t ox_plat_print;

void ox_print_strn(const ox_print_t *print, const char *str, size_t len);
void ox_print_str(const ox_print_t *print, const char *str);
// Decimal and hexadecimal integers, for the few places that print before formatting exists.
void ox_print_int(const ox_print_t *print, long value);
