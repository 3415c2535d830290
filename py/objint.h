// The int type. Values of 31 bits are small integers in the value word; all others are int
// objects holding an mpz. An int object may also hold a small-range value (results of unary
// operators, divmod and constructors): every operation accepts both forms, and equal values
// compare and hash equal.
#pragma once

#include "py/mpz.h"
#include "py/obj.h"

struct ox_lexer_t;

struct ox_obj_int_t {
    ox_obj_base_t base;
    mpz_t mpz;
};
static_assert(sizeof(ox_obj_int_t) == 16);

// int's methods, which bool shares as int's subclass.
extern const ox_obj_dict_t ox_int_locals_dict;

// True for small integers and int objects (not bools).
inline bool ox_obj_is_int(ox_obj_t o) {
    return ox_obj_is_small_int(o) || ox_obj_is_type(o, &ox_type_int);
}

// Construction: small integers whenever the value fits, else int objects.
ox_obj_t ox_obj_new_int(ox_int_t value);
ox_obj_t ox_obj_new_int_from_uint(ox_uint_t value);
ox_obj_t ox_obj_new_int_from_ll(long long value);
ox_obj_t ox_obj_new_int_from_ull(unsigned long long value);
// Truncates toward zero; ValueError for NaN, OverflowError for infinities.
ox_obj_t ox_obj_new_int_from_float(ox_float_t value);
// Reads the digits at *str (base 2..36, "_" skipped) up to the first other character, moves
// *str past them, and returns the value (negated when neg).
ox_obj_t ox_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned base);
// Unsigned value of len bytes in the given order.
ox_obj_t ox_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf);
// A fresh int object holding 0, for callers that compute into its mpz.
ox_obj_int_t *ox_obj_int_new_mpz();

// Conversions of small integers and int objects.
// OverflowError("overflow converting long int to machine word") when it does not fit.
ox_int_t ox_obj_int_get_checked(ox_obj_t o);
// The low 32 bits of the two's-complement value.
ox_int_t ox_obj_int_get_truncated(ox_obj_t o);
ox_float_t ox_obj_int_as_float(ox_obj_t o);
ox_float_t ox_obj_int_as_float_impl(ox_obj_t o);
int ox_obj_int_sign(ox_obj_t o);
// Exact comparison of an integer with a float: -1, 0 or 1 for o <, ==, > f; 2 when f is NaN.
int ox_obj_int_cmp_float(ox_obj_t o, ox_float_t f);
// The low len bytes of the two's-complement form in the given order (sign-filled past the value).
void ox_obj_int_to_bytes_impl(ox_obj_t o, bool big_endian, size_t len, uint8_t *buf);
size_t ox_obj_int_bit_length_impl(ox_obj_t o);

// Formatting. Writes o in base into *buf (replaced by a heap buffer, and *buf_size updated,
// when it is too small), with prefix (may be null), letters from base_char ('a' or 'A') and
// a separator comma (0 for none) every 3 digits in base 10 and every 4 otherwise. Returns the
// text, NUL-terminated, *fmt_size bytes long.
char *ox_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ox_obj_t o, unsigned base,
                           const char *prefix, char base_char, char comma);
// An upper bound of the room ox_obj_int_formatted needs for a value of num_bits bits.
size_t ox_int_format_size(size_t num_bits, unsigned base, const char *prefix, char comma);

// Range checks for packing into nbytes: OverflowError("value must fit in %d byte(s)").
void ox_small_int_buffer_overflow_check(ox_int_t value, size_t nbytes, bool is_signed);
void ox_obj_int_buffer_overflow_check(ox_obj_t o, size_t nbytes, bool is_signed);

// Small-integer helpers of the runtime: floor division and modulo follow the divisor's sign.
ox_int_t ox_small_int_floor_divide(ox_int_t num, ox_int_t denom);
ox_int_t ox_small_int_modulo(ox_int_t dividend, ox_int_t divisor);
// True when the 32-bit product overflows; otherwise stores it.
bool ox_mul_ox_int_t_overflow(ox_int_t x, ox_int_t y, ox_int_t *res);

// The int operators. Operands may be small integers or int objects in any combination (the
// runtime continues here when a small-integer result overflows); a float, bool or sequence on
// the right is handled as the int type does; anything else answers null.
ox_obj_t ox_obj_int_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs);
ox_obj_t ox_obj_int_unary_op(ox_unary_op_t op, ox_obj_t o);
// base ** exp % mod with the sign of mod. ValueError for a zero modulus or a negative exponent.
ox_obj_t ox_obj_int_pow3(ox_obj_t base, ox_obj_t exp, ox_obj_t mod);

// Integer text: optional white space and sign, a base prefix (0x, 0o, 0b) when base is 0 or
// matches, digits with "_" skipped, optional white space. Base 0 means the prefix decides,
// else 10; in base 0 a leading zero admits only further zeros. ValueError("invalid syntax for
// integer with base %d") on bad text, raised as SyntaxError when lex is given.
ox_obj_t ox_parse_num_integer(const char *str, size_t len, unsigned base, ox_lexer_t *lex);
// Consumes a base prefix at str (returns 2) when allowed; updates *base as described above.
size_t ox_parse_num_base(const char *str, size_t len, unsigned *base);
