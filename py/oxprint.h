// Print sinks (where text goes: the console, a vstr, a stream), padding, number printing and
// the formatted printer with its fixed set of directives. The printing primitives raise
// nothing themselves; a sink may (a stream sink raises OSError).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "py/messages.h"

typedef void (*ox_print_strn_t)(void *data, const char *str, size_t len);

struct ox_print_t {
    void *data;
    ox_print_strn_t print_strn;
};

// A sink for printing in JSON form: containers take their separators from it.
struct ox_print_ext_t {
    ox_print_t base;
    const char *item_separator;
    const char *key_separator;
};

// The console.
extern const ox_print_t ox_plat_print;

// Padding and format flags; bits 9..16 hold the digit-group separator (',' or '_', 0 = none).
constexpr unsigned OX_PRINT_FLAG_LEFT_ADJUST = 0x001;
constexpr unsigned OX_PRINT_FLAG_SHOW_SIGN = 0x002;
constexpr unsigned OX_PRINT_FLAG_SPACE_SIGN = 0x004;
constexpr unsigned OX_PRINT_FLAG_SHOW_PREFIX = 0x008;
constexpr unsigned OX_PRINT_FLAG_PAD_AFTER_SIGN = 0x010;
constexpr unsigned OX_PRINT_FLAG_CENTER_ADJUST = 0x020;
constexpr unsigned OX_PRINT_FLAG_ADD_PERCENT = 0x040;
constexpr unsigned OX_PRINT_FLAG_SHOW_OCTAL_LETTER = 0x080;
constexpr unsigned OX_PRINT_FLAG_ALWAYS_POINT = 0x100;
constexpr unsigned OX_PRINT_FLAG_SEP_SHIFT = 9;
constexpr unsigned OX_PRINT_FLAG_SEP(char sep) {
    return static_cast<unsigned>(static_cast<uint8_t>(sep)) << OX_PRINT_FLAG_SEP_SHIFT;
}

// Writes len bytes (nothing when len is 0).
void ox_print_strn(const ox_print_t *print, const char *str, size_t len);
// Writes the NUL-terminated text; returns its length.
int ox_print_str(const ox_print_t *print, const char *str);
// Pads str to width with fill (0 means space) by the flags; returns the characters written.
int ox_print_strn(const ox_print_t *print, const char *str, size_t len, unsigned flags, char fill, int width);
// Decimal integers, for the few places that print before formatting exists.
void ox_print_int(const ox_print_t *print, long value);

// An integer value (small or big; others through ox_obj_get_int) in base 2, 8, 10 or 16;
// base_char 'a' or 'A' selects the case of digits and prefix letter. prec < 0: none.
int ox_print_ox_int(const ox_print_t *print, uintptr_t x, int base, int base_char, unsigned flags, char fill,
                    int width, int prec);
// fmt is one of e E f F g G; prec 99 is the shortest round-trip form.
int ox_print_float(const ox_print_t *print, float f, char fmt, unsigned flags, char fill, int width, int prec);

// Formatted printing: %% %d %u %x %X %p %P %c %s %q %S %b and %e %E %f %F %g %G, with the flags
// - + space 0, a decimal width, a precision (.N or .*) and an ignored l. The result is the
// number of bytes written. %S takes an ox_rom_error_text_t.
int ox_printf(const ox_print_t *print, const char *fmt, ...);
int ox_vprintf(const ox_print_t *print, const char *fmt, va_list args);
// As ox_printf with a message as the format, expanded on the machine stack.
int ox_cprintf(const ox_print_t *print, ox_rom_error_text_t message, ...);
int ox_vcprintf(const ox_print_t *print, ox_rom_error_text_t message, va_list args);
