// Arbitrary-precision integers: sign and magnitude over 16-bit digits, least significant first.
//
// Invariants of every mpz_t after each operation: the top digit in use is non-zero (len == 0
// is the value 0), and zero is never negative. A fixed-digit number lives in a buffer its
// owner provides (usually two digits on the machine stack for a small integer); it is never
// grown or freed. Heap digit arrays hold no pointers and are allocated without scanning.
//
// Every operation writes its result to `dest`, which may be the same record as an operand.
// Digit growth goes through raising allocations (MemoryError when the heap is exhausted).
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/misc.h"

typedef uint16_t mpz_dig_t;
typedef uint32_t mpz_dbl_dig_t;

constexpr unsigned MPZ_DIG_SIZE = 16;
constexpr mpz_dbl_dig_t MPZ_DIG_MASK = 0xFFFFu;
// Digits that hold any machine word, and any long long.
constexpr size_t MPZ_NUM_DIG_FOR_INT = 2;
constexpr size_t MPZ_NUM_DIG_FOR_LL = 4;

struct mpz_t {
    size_t neg : 1;
    size_t fixed_dig : 1;
    size_t alloc : 30;
    size_t len;
    mpz_dig_t *dig;
};
static_assert(sizeof(mpz_t) == 12);

void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, ox_int_t val);
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t dig_alloc, ox_int_t val);
void mpz_deinit(mpz_t *z);

void mpz_set(mpz_t *dest, const mpz_t *src);
void mpz_set_from_int(mpz_t *z, ox_int_t val);
void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed);
// Truncates toward zero; NaN and infinities give 0 (callers reject them first).
void mpz_set_from_float(mpz_t *z, ox_float_t src);
// Reads digits of `base` (2..36) with "_" between them skipped, stopping at the first other
// character; returns the number of characters consumed.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned base);
// Unsigned value of len bytes.
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf);

// A heap record holding a copy of src (its digits on the heap too), and its release.
mpz_t *mpz_clone(const mpz_t *src);
void mpz_free(mpz_t *z);

inline bool mpz_is_zero(const mpz_t *z) {
    return z->len == 0;
}
inline bool mpz_is_neg(const mpz_t *z) {
    return z->neg != 0;
}
bool mpz_is_odd(const mpz_t *z);
// Sign of lhs - rhs: -1, 0 or 1.
int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs);
// Number of bits of the magnitude (0 for 0).
size_t mpz_bit_length(const mpz_t *z);

void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z);
void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);
// Rounds toward minus infinity: a negative value that loses 1-bits moves one further down.
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);
void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// Bitwise operators on the two's-complement form of the infinite-precision values.
void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// Runs the background callbacks after each row of digits, so long products do not starve them.
void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// rhs must not be negative. x ** 0 is 1 for every x.
void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// lhs ** rhs modulo mod, with the sign of mod (floor modulo); rhs >= 0 and mod != 0.
void mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *mod);
// Floor division and modulo: the remainder takes the divisor's sign. rhs must not be zero.
// Either destination may be null when that result is not wanted.
void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs);

// The low 32 bits of the magnitude, negated for a negative value.
ox_int_t mpz_hash(const mpz_t *z);
// Also the two's-complement low 32 bits of the value.
inline ox_int_t mpz_as_int_truncated(const mpz_t *z) {
    return mpz_hash(z);
}
// True when |z| <= 2147483647 (so -2147483648 does not fit), storing the value.
bool mpz_as_int_checked(const mpz_t *z, ox_int_t *value);
bool mpz_as_uint_checked(const mpz_t *z, ox_uint_t *value);
bool mpz_as_ll_checked(const mpz_t *z, long long *value);
// Rounded to nearest, ties to even; too large a magnitude gives an infinity.
ox_float_t mpz_as_float(const mpz_t *z);
// Nearest float to lhs / rhs, rounded once from the exact quotient (rhs != 0).
ox_float_t mpz_true_divide(const mpz_t *lhs, const mpz_t *rhs);
// Sign of z - f for a finite float f, computed exactly.
int mpz_cmp_float(const mpz_t *z, ox_float_t f);
// The low len bytes of the two's-complement form; bytes past the value are 0xFF for a
// negative value and 0x00 otherwise. `as_signed` is accepted for symmetry: the bytes are the same.
void mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf);

// Room mpz_as_str_inpl needs for z in base (prefix, sign, separators and NUL included).
size_t mpz_as_str_size(const mpz_t *z, unsigned base, const char *prefix, char comma);
// Writes z in base 2..36 into str: sign, prefix, digits (values above 9 from base_char, 'a' or
// 'A'), a separator `comma` (when non-zero) every 3 digits in base 10 and every 4 otherwise,
// then a NUL. Returns the length without the NUL.
size_t mpz_as_str_inpl(const mpz_t *z, unsigned base, const char *prefix, char base_char, char comma, char *str);
