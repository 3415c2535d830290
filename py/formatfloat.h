// Float to decimal text for a machine without floating-point hardware: the digits come from
// one scaled float as an integer, and the text is checked by reading it back and corrected
// until it names the same 30-bit value (or the closest that the digit count allows).
#pragma once

#include <cstddef>

#include "py/obj.h"

// Precision that asks for the round-trip form: the fewest significant digits, from 6 to 9,
// whose text reads back as the same value; trailing zeros removed.
constexpr int OX_FLOAT_PREC_ROUND_TRIP = 99;

// Writes f into buf (NUL-terminated) and returns the number of characters, without the NUL.
// fmt is one of e E f F g G (any other letter is e style; the letter's case gives the case of
// `e`, `inf` and `nan`); prec < 0 means 6; sign is 0, '+' or ' ', written for non-negative
// values. buf_size must be larger than 18. At most 9 significant digits come from f; further
// requested positions are zeros.
size_t ox_format_float(ox_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);

// The decimal exponent e of a positive finite f, with 10^e ≤ f < 10^(e+1) (0 for 0).
int ox_float_decimal_exponent(ox_float_t f);
