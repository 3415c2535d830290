// Decimal text to float and complex values, built for a 32-bit machine without floating-point
// hardware: at most nine or ten significant digits are collected in a 32-bit integer and the
// result is scaled by a power of ten once.
#pragma once

#include <cstddef>

#include "py/obj.h"

struct ox_lexer_t;

// x × 10^n in single precision. The power of two is applied exactly first, so the one rounded
// step (the power of five) sees a value inside the float range; 5^1 … 5^10 are exact divisors.
ox_float_t ox_decimal_exp(ox_float_t x, int n);

// Parses [digits][.digits][(e|E)[+|-]digits] with `_` skipped anywhere, without sign or white
// space. Stores the value and returns the position just after the last character used (the
// start when nothing was used), or null when an exponent marker has no digits after it.
const char *ox_parse_float_internal(const char *str, size_t len, ox_float_t *result);

// A number as Python source, float() and complex() see it: white space around, a sign, `inf`,
// `infinity` and `nan` in any case; with allow_imag a trailing `j`/`J` makes it imaginary; with
// force_complex the text may be `real±imag j` and the result is always complex. Raises
// ValueError "invalid syntax for number"; when lex is given the error becomes a SyntaxError
// (through ox_parse_num_raise).
ox_obj_t ox_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex, ox_lexer_t *lex);

// The float of a literal, for callers that have no complex forms (settings values, compiled
// modules): ox_parse_num_decimal without imaginary part.
ox_obj_t ox_parse_num_float(const char *str, size_t len, ox_lexer_t *lex);

// Raises exc, a ValueError of number conversion; with a lexer it is raised as a SyntaxError
// with the same arguments instead.
OX_NORETURN void ox_parse_num_raise(ox_obj_t exc, ox_lexer_t *lex);
