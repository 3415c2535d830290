// The int type: construction, conversions, operators, printing and parsing of integers.
#include "py/objint.h"

#include <cmath>
#include <cstring>

#include "py/gc.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/parsenum.h"
#include "py/runtime.h"

// ---------------------------------------------------------------------------------------------
// Records and operands.

ox_obj_int_t *ox_obj_int_new_mpz() {
    // The new object holds zero, and callers fill its mpz before handing it out. A heap object may
    // hold a value of any size, even zero, so code must not take it as proof of a large number.
    auto *o = ox_obj_malloc<ox_obj_int_t>(&ox_type_int);
    mpz_init_zero(&o->mpz);
    return o;
}

// A new int object taking over z's digits (z must not be used afterwards).
static ox_obj_t int_from_mpz(mpz_t *z) {
    // The struct assignment copies only the mpz header, so the digit storage now belongs to the
    // object. A caller that also called mpz_deinit on z would leave the object with freed digits.
    ox_obj_int_t *o = ox_obj_malloc<ox_obj_int_t>(&ox_type_int);
    o->mpz = *z;
    return OX_OBJ_FROM_PTR(o);
}

// The value of z as a small integer when it fits, else int_from_mpz.
static ox_obj_t int_from_mpz_demoted(mpz_t *z) {
    ox_int_t v;
    // Both tests are needed: a value may fit a machine word and still be outside the narrower
    // small-integer range. Once the value is in v the digits are released; on the other path they
    // must survive, because the object takes them over.
    if (mpz_as_int_checked(z, &v) && OX_SMALL_INT_FITS(v)) {
        mpz_deinit(z);
        return OX_OBJ_NEW_SMALL_INT(v);
    }
    return int_from_mpz(z);
}

// Stack room for a small integer seen as an mpz.
struct int_operand_t {
    mpz_t tmp;
    mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
};

// Lets the mpz routines read either form of int without a heap allocation. For a small integer the
// result points into room, so room must outlive every use of the pointer, and two operands need
// two rooms. For a heap int it points into the object itself. Callers only borrow the result and
// must not deinit it.
static const mpz_t *int_operand(ox_obj_t o, int_operand_t *room) {
    if (ox_obj_is_small_int(o)) {
        mpz_init_fixed_from_int(&room->tmp, room->dig, MPZ_NUM_DIG_FOR_INT, OX_OBJ_SMALL_INT_VALUE(o));
        return &room->tmp;
    }
    return &OX_OBJ_TO_PTR<ox_obj_int_t>(o)->mpz;
}

// ---------------------------------------------------------------------------------------------
// Construction.

ox_obj_t ox_obj_new_int(ox_int_t value) {
    if (OX_SMALL_INT_FITS(value)) {
        return OX_OBJ_NEW_SMALL_INT(value);
    }
    ox_obj_int_t *o = ox_obj_int_new_mpz();
    mpz_set_from_int(&o->mpz, value);
    return OX_OBJ_FROM_PTR(o);
}

// The limit is cast to unsigned so that the comparison is made without sign; no lower bound is
// needed because the value can't be negative.
ox_obj_t ox_obj_new_int_from_uint(ox_uint_t value) {
    if (value <= static_cast<ox_uint_t>(OX_SMALL_INT_MAX)) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(value));
    }
    ox_obj_int_t *o = ox_obj_int_new_mpz();
    // The false argument makes the bits count as an unsigned magnitude, so a value with its top
    // bit set does not turn negative.
    mpz_set_from_ll(&o->mpz, static_cast<long long>(value), false);
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_new_int_from_ll(long long value) {
    // The range test runs on the full long long, before the cast to ox_int_t could drop high bits.
    if (value >= OX_SMALL_INT_MIN && value <= OX_SMALL_INT_MAX) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(value));
    }
    ox_obj_int_t *o = ox_obj_int_new_mpz();
    mpz_set_from_ll(&o->mpz, value, true);
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_new_int_from_ull(unsigned long long value) {
    if (value <= static_cast<unsigned long long>(OX_SMALL_INT_MAX)) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(value));
    }
    ox_obj_int_t *o = ox_obj_int_new_mpz();
    // The largest unsigned long long becomes -1 in this cast, but the false argument makes the mpz
    // read the same bits as 2^64-1 again.
    mpz_set_from_ll(&o->mpz, static_cast<long long>(value), false);
    return OX_OBJ_FROM_PTR(o);
}

ox_obj_t ox_obj_new_int_from_float(ox_float_t value) {
    // NaN and infinity have no integer value and must be stopped before the cast below, which is
    // undefined for them. NaN is a ValueError, infinity of either sign an OverflowError.
    if (std::isnan(value)) {
        ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("can't convert %s to int"), "NaN");
    }
    if (std::isinf(value)) {
        ox_raise_msg_varg(&ox_type_OverflowError, OX_ERROR_TEXT("can't convert %s to int"), "inf");
    }
    // The bounds are 2^29 and -2^30, both exact in single precision, so the comparison itself
    // involves no rounding. The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives
    // -2.
    if (value < 536870912.0f && value >= -1073741824.0f) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(value));
    }
    ox_obj_int_t *o = ox_obj_int_new_mpz();
    mpz_set_from_float(&o->mpz, value);
    return OX_OBJ_FROM_PTR(o);
}

// Reads digits in the given base and moves *str past those consumed. ox_parse_num_integer relies
// on that new position to find trailing text, so the caller must pass the address of its own
// cursor. The sign comes in through neg, not from the text.
ox_obj_t ox_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned base) {
    mpz_t z;
    mpz_init_zero(&z);
    *str += mpz_set_from_str(&z, *str, len, neg, base);
    return int_from_mpz_demoted(&z);
}

ox_obj_t ox_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf) {
    mpz_t z;
    mpz_init_zero(&z);
    mpz_set_from_bytes(&z, big_endian, len, buf);
    // Demotion matters here because a long buffer can still hold a small number, such as eight
    // bytes of which only the last is nonzero.
    return int_from_mpz_demoted(&z);
}

// ---------------------------------------------------------------------------------------------
// Conversions.

ox_int_t ox_obj_int_get_checked(ox_obj_t o) {
    // Returns the exact value or raises OverflowError, never a cut-down number. Use
    // ox_obj_int_get_truncated where the caller wants no exception for a large int.
    if (ox_obj_is_small_int(o)) {
        return OX_OBJ_SMALL_INT_VALUE(o);
    }
    ox_int_t v;
    if (!mpz_as_int_checked(&OX_OBJ_TO_PTR<ox_obj_int_t>(o)->mpz, &v)) {
        ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("overflow converting long int to machine word"));
    }
    return v;
}

ox_int_t ox_obj_int_get_truncated(ox_obj_t o) {
    if (ox_obj_is_small_int(o)) {
        return OX_OBJ_SMALL_INT_VALUE(o);
    }
    return mpz_as_int_truncated(&OX_OBJ_TO_PTR<ox_obj_int_t>(o)->mpz);
}

ox_float_t ox_obj_int_as_float_impl(ox_obj_t o) {
    if (ox_obj_is_small_int(o)) {
        return static_cast<ox_float_t>(OX_OBJ_SMALL_INT_VALUE(o));
    }
    return mpz_as_float(&OX_OBJ_TO_PTR<ox_obj_int_t>(o)->mpz);
}

ox_float_t ox_obj_int_as_float(ox_obj_t o) {
    return ox_obj_int_as_float_impl(o);
}

// Answers -1, 0 or 1. The heap branch has to test for zero digits first, since a heap int can be
// zero and its neg flag alone would then report it as positive or negative.
int ox_obj_int_sign(ox_obj_t o) {
    if (ox_obj_is_small_int(o)) {
        ox_int_t v = OX_OBJ_SMALL_INT_VALUE(o);
        return v < 0 ? -1 : v > 0;
    }
    const mpz_t *z = &OX_OBJ_TO_PTR<ox_obj_int_t>(o)->mpz;
    return z->len == 0 ? 0 : z->neg ? -1 : 1;
}

// The sign of the result orders the int against f, while 2 is set apart for NaN, which has no
// order. Callers must test for 2 before they look at the sign, or NaN would count as "int is
// greater".
int ox_obj_int_cmp_float(ox_obj_t o, ox_float_t f) {
    if (std::isnan(f)) {
        return 2;
    }
    // Every int lies below +inf and above -inf, so the answer needs no digits, however large the
    // int is.
    if (std::isinf(f)) {
        return f > 0 ? -1 : 1;
    }
    int_operand_t room;
    return mpz_cmp_float(int_operand(o, &room), f);
}

// Has no way to report a value too large for len bytes. Callers that need an error must run
// ox_obj_int_buffer_overflow_check first, as int_to_bytes does.
void ox_obj_int_to_bytes_impl(ox_obj_t o, bool big_endian, size_t len, uint8_t *buf) {
    int_operand_t room;
    mpz_as_bytes(int_operand(o, &room), big_endian, true, len, buf);
}

size_t ox_obj_int_bit_length_impl(ox_obj_t o) {
    int_operand_t room;
    return mpz_bit_length(int_operand(o, &room));
}

// ---------------------------------------------------------------------------------------------
// Range checks.

OX_NORETURN static void raise_does_not_fit(size_t nbytes) {
    // The cast makes the variadic argument match %d; a size_t may have a different width.
    ox_raise_msg_varg(&ox_type_OverflowError, OX_ERROR_TEXT("value must fit in %d byte(s)"), static_cast<int>(nbytes));
}

void ox_small_int_buffer_overflow_check(ox_int_t value, size_t nbytes, bool is_signed) {
    // Zero passes for every size, including zero bytes, which is why this test comes before the
    // nbytes == 0 one.
    if (value == 0) {
        return;
    }
    if (!is_signed && value < 0) {
        raise_does_not_fit(nbytes);
    }
    // Small integers are accepted for four bytes or more once the sign test has passed. This also
    // keeps the shift below at 24 bits or fewer.
    if (nbytes >= 4) {
        return;
    }
    // A nonzero value can't be stored in no bytes. Without this test the signed case would shift
    // by -1, which is undefined.
    if (nbytes == 0) {
        raise_does_not_fit(nbytes);
    }
    int64_t v = value;
    // One byte gives a bound of 128 when signed, accepting -128 to 127, and 256 when unsigned,
    // accepting up to 255. Negative unsigned values were rejected above, so only the upper limit
    // remains to be tested.
    int64_t bound = static_cast<int64_t>(1) << (8 * nbytes - (is_signed ? 1 : 0));
    bool fits = is_signed ? (v >= -bound && v < bound) : v < bound;
    if (!fits) {
        raise_does_not_fit(nbytes);
    }
}

void ox_obj_int_buffer_overflow_check(ox_obj_t o, size_t nbytes, bool is_signed) {
    if (ox_obj_is_small_int(o)) {
        ox_small_int_buffer_overflow_check(OX_OBJ_SMALL_INT_VALUE(o), nbytes, is_signed);
        return;
    }
    const mpz_t *z = &OX_OBJ_TO_PTR<ox_obj_int_t>(o)->mpz;
    // A heap zero fits any size. Returning here also protects the read of the top digit at len - 1
    // further down.
    if (z->len == 0) {
        return;
    }
    // The bit length measures the magnitude only, so each case below must account for the sign.
    // With one byte, room is 8: 255 has 8 bits and fits unsigned, but signed 128 also has 8 bits
    // and fails because one bit must stay free for the sign.
    size_t bits = mpz_bit_length(z);
    size_t room = 8 * nbytes;
    bool fits;
    if (!is_signed) {
        fits = !z->neg && bits <= room;
    } else if (!z->neg) {
        fits = bits < room;
    } else {
        // -2^(room-1) itself fits: a magnitude of exactly one 1-bit.
        mpz_dig_t top = z->dig[z->len - 1];
        // Clearing the lowest set bit leaves zero only if the top digit has a single 1-bit; the
        // loop then requires all lower digits to be zero.
        bool power_of_two = (top & (top - 1)) == 0;
        for (size_t i = 0; i + 1 < z->len; i++) {
            power_of_two = power_of_two && z->dig[i] == 0;
        }
        // For one byte, -128 has 8 bits and is a power of two, so it fits; -129 also has 8 bits
        // but is not one, so it fails.
        fits = bits < room || (bits == room && power_of_two);
    }
    if (!fits) {
        raise_does_not_fit(nbytes);
    }
}

// ---------------------------------------------------------------------------------------------
// Small-integer helpers.

ox_int_t ox_small_int_floor_divide(ox_int_t num, ox_int_t denom) {
    // C++ division truncates toward zero, so when the signs differ the numerator is first pushed
    // away from zero by |denom| - 1. For 7 and -2 it becomes 8, and 8 / -2 is -4; for -7 and 2 it
    // becomes -8, again giving -4. Exact quotients stay unchanged. The caller must rule out a zero
    // denom.
    if (num >= 0) {
        if (denom < 0) {
            num += -denom - 1;
        }
    } else {
        if (denom >= 0) {
            num += -denom + 1;
        }
    }
    return num / denom;
}

ox_int_t ox_small_int_modulo(ox_int_t dividend, ox_int_t divisor) {
    // The C++ remainder takes the sign of the dividend, while the result here must take that of
    // the divisor. -7 and 2 give -1, corrected to 1; 7 and -2 give 1, corrected to -1. A zero
    // remainder needs no correction. The divisor must not be zero.
    dividend %= divisor;
    if ((dividend < 0 && divisor > 0) || (dividend > 0 && divisor < 0)) {
        dividend += divisor;
    }
    return dividend;
}

bool ox_mul_ox_int_t_overflow(ox_int_t x, ox_int_t y, ox_int_t *res) {
    constexpr ox_int_t max = INTPTR_MAX;
    constexpr ox_int_t min = INTPTR_MIN;
    bool overflow;
    // Each sign combination compares against a limit divided by one factor, so the test itself
    // can't overflow. With x = -1 and y = min, max / x is -max, and y lies below it: overflow is
    // reported without ever computing the product.
    if (x > 0) {
        overflow = y > 0 ? x > max / y : y < min / x;
    } else {
        overflow = y > 0 ? x < min / y : (x != 0 && y < max / x);
    }
    // On overflow *res keeps its old value. As x and y are passed by value, res may point at the
    // variable given as x, as ox_parse_num_integer does.
    if (!overflow) {
        *res = static_cast<ox_int_t>(static_cast<ox_uint_t>(x) * static_cast<ox_uint_t>(y));
    }
    return overflow;
}

// ---------------------------------------------------------------------------------------------
// Operators.

OX_NORETURN static void raise_zero_division() {
    ox_raise_msg(&ox_type_ZeroDivisionError, OX_ERROR_TEXT("division by zero"));
}

static bool is_sequence_for_repeat(ox_obj_t o) {
    return ox_obj_is_str_or_bytes(o) || ox_obj_is_type(o, &ox_type_tuple) || ox_obj_is_type(o, &ox_type_list);
}

static ox_obj_t compare_with_float(ox_binary_op_t op, ox_obj_t lhs, ox_float_t f) {
    int c = ox_obj_int_cmp_float(lhs, f);
    if (c == 2) {
        return ox_const_false;  // NaN is unordered
    }
    switch (op) {
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(c < 0);
        case OX_BINARY_OP_MORE:
            return ox_obj_new_bool(c > 0);
        case OX_BINARY_OP_EQUAL:
            return ox_obj_new_bool(c == 0);
        case OX_BINARY_OP_LESS_EQUAL:
            return ox_obj_new_bool(c <= 0);
        // Only the five ordering operators get here, so the default is OX_BINARY_OP_MORE_EQUAL.
        default:
            return ox_obj_new_bool(c >= 0);
    }
}

ox_obj_t ox_obj_int_binary_op(ox_binary_op_t op, ox_obj_t lhs_in, ox_obj_t rhs_in) {
    // OX_OBJ_NULL means that this type does not support the operation; it is not an error raised
    // here. The same answer is given below for an unsuitable right operand or operator.
    if (!ox_obj_is_int(lhs_in)) {
        return OX_OBJ_NULL;
    }
    int_operand_t lroom, rroom;
    const mpz_t *lhs = int_operand(lhs_in, &lroom);
    const mpz_t *rhs;
    if (ox_obj_is_int(rhs_in)) {
        rhs = int_operand(rhs_in, &rroom);
    } else if (rhs_in == ox_const_false || rhs_in == ox_const_true) {
        // rhs_in itself is replaced, not just the mpz view, because the shift and negative-power
        // cases read the object again later.
        rhs_in = OX_OBJ_NEW_SMALL_INT(rhs_in == ox_const_true);
        rhs = int_operand(rhs_in, &rroom);
    } else if (ox_obj_is_float(rhs_in)) {
        if (op <= OX_BINARY_OP_MORE_EQUAL) {
            // Exactly: an int beyond the float range is not infinity, and one near 2^24 is
            // not its rounded neighbour.
            return compare_with_float(op, lhs_in, ox_obj_float_get(rhs_in));
        }
        // Arithmetic with a float or complex converts the int to a float and leaves the rest to
        // the float type, including its own errors.
        return ox_obj_float_binary_op(op, mpz_as_float(lhs), rhs_in);
    } else if (ox_obj_is_type(rhs_in, &ox_type_complex)) {
        return ox_obj_float_binary_op(op, mpz_as_float(lhs), rhs_in);
    } else if ((op == OX_BINARY_OP_MULTIPLY || op == OX_BINARY_OP_INPLACE_MULTIPLY) && is_sequence_for_repeat(rhs_in)) {
        // Repetition is defined by the sequence, so the operands change places: 3 * "ab" is
        // evaluated as "ab" * 3. The in-place form is also passed on as a plain multiply.
        return ox_binary_op(OX_BINARY_OP_MULTIPLY, rhs_in, lhs_in);
    } else {
        return OX_OBJ_NULL;
    }

    switch (op) {
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(mpz_cmp(lhs, rhs) < 0);
        case OX_BINARY_OP_MORE:
            return ox_obj_new_bool(mpz_cmp(lhs, rhs) > 0);
        case OX_BINARY_OP_EQUAL:
            return ox_obj_new_bool(mpz_cmp(lhs, rhs) == 0);
        case OX_BINARY_OP_LESS_EQUAL:
            return ox_obj_new_bool(mpz_cmp(lhs, rhs) <= 0);
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(mpz_cmp(lhs, rhs) >= 0);
        case OX_BINARY_OP_TRUE_DIVIDE:
        case OX_BINARY_OP_INPLACE_TRUE_DIVIDE:
            // Rounded once from the exact quotient: converting both operands to single
            // precision first would lose digits and overflow to infinity.
            if (mpz_is_zero(rhs)) {
                raise_zero_division();
            }
            return ox_obj_new_float(mpz_true_divide(lhs, rhs));
        default:
            break;
    }
    // This range test and the mapping below depend on the order of ox_binary_op_t: the in-place
    // operators must come first and run in the same order as the plain ones.
    if (op < OX_BINARY_OP_INPLACE_OR || op > OX_BINARY_OP_DIVMOD) {
        return OX_OBJ_NULL;
    }
    if (op <= OX_BINARY_OP_INPLACE_POWER) {
        // Ints are immutable, so an in-place operator computes the same new value as its plain
        // form. One constant offset maps the whole group, and the switch needs only the plain
        // names.
        op = static_cast<ox_binary_op_t>(op + (OX_BINARY_OP_OR - OX_BINARY_OP_INPLACE_OR));
    }

    mpz_t res;
    mpz_init_zero(&res);
    switch (op) {
        case OX_BINARY_OP_OR:
            mpz_or_inpl(&res, lhs, rhs);
            break;
        case OX_BINARY_OP_XOR:
            mpz_xor_inpl(&res, lhs, rhs);
            break;
        case OX_BINARY_OP_AND:
            mpz_and_inpl(&res, lhs, rhs);
            break;
        case OX_BINARY_OP_ADD:
            mpz_add_inpl(&res, lhs, rhs);
            break;
        case OX_BINARY_OP_SUBTRACT:
            mpz_sub_inpl(&res, lhs, rhs);
            break;
        case OX_BINARY_OP_MULTIPLY:
            mpz_mul_inpl(&res, lhs, rhs);
            break;
        case OX_BINARY_OP_LSHIFT:
        case OX_BINARY_OP_RSHIFT: {
            // The count is read from the object, not the mpz, and must fit a machine word; a
            // larger one raises OverflowError even for a right shift. The sign must be tested
            // before the cast to size_t, where -1 would become a huge count.
            ox_int_t n = ox_obj_int_get_checked(rhs_in);
            if (n < 0) {
                ox_raise_ValueError(OX_ERROR_TEXT("negative shift count"));
            }
            if (op == OX_BINARY_OP_LSHIFT) {
                mpz_shl_inpl(&res, lhs, static_cast<size_t>(n));
            } else {
                mpz_shr_inpl(&res, lhs, static_cast<size_t>(n));
            }
            break;
        }
        case OX_BINARY_OP_FLOOR_DIVIDE:
        case OX_BINARY_OP_MODULO:
            if (mpz_is_zero(rhs)) {
                raise_zero_division();
            }
            if (op == OX_BINARY_OP_FLOOR_DIVIDE) {
                // The division yields quotient and remainder together; a null pointer marks the
                // half that isn't wanted.
                mpz_divmod_inpl(&res, nullptr, lhs, rhs);
            } else {
                mpz_divmod_inpl(nullptr, &res, lhs, rhs);
            }
            break;
        case OX_BINARY_OP_POWER:
            if (mpz_is_neg(rhs)) {
                // A negative exponent generally has a fractional result, so 2 ** -1 is handed to
                // the float type instead of the integer power routine.
                return ox_obj_float_binary_op(OX_BINARY_OP_POWER, mpz_as_float(lhs), rhs_in);
            }
            mpz_pow_inpl(&res, lhs, rhs);
            break;
        case OX_BINARY_OP_DIVMOD: {
            if (mpz_is_zero(rhs)) {
                raise_zero_division();
            }
            // The two results are written straight into heap objects and skip demotion, so even
            // small quotients and remainders stay in mpz form inside the tuple.
            ox_obj_int_t *quo = ox_obj_int_new_mpz();
            ox_obj_int_t *rem = ox_obj_int_new_mpz();
            mpz_divmod_inpl(&quo->mpz, &rem->mpz, lhs, rhs);
            ox_obj_t items[2] = {OX_OBJ_FROM_PTR(quo), OX_OBJ_FROM_PTR(rem)};
            return ox_obj_new_tuple(2, items);
        }
        default:
            return OX_OBJ_NULL;  // MAT_MULTIPLY
    }
    return int_from_mpz_demoted(&res);
}

ox_obj_t ox_obj_int_unary_op(ox_unary_op_t op, ox_obj_t o) {
    if (ox_obj_is_small_int(o)) {
        ox_int_t v = OX_OBJ_SMALL_INT_VALUE(o);
        switch (op) {
            case OX_UNARY_OP_BOOL:
                return ox_obj_new_bool(v != 0);
            case OX_UNARY_OP_HASH:
            case OX_UNARY_OP_POSITIVE:
            case OX_UNARY_OP_INT_MAYBE:
                return o;
            case OX_UNARY_OP_NEGATIVE:
                // Negating the lowest small integer can leave the small range, so the result goes
                // through ox_obj_new_int, which falls back to an mpz. Inversion gives -v - 1, as 5
                // becomes -6, and is packed directly.
                return ox_obj_new_int(-v);
            case OX_UNARY_OP_INVERT:
                return OX_OBJ_NEW_SMALL_INT(~v);
            case OX_UNARY_OP_ABS:
                return v < 0 ? ox_obj_new_int(-v) : o;
            default:
                return OX_OBJ_NULL;
        }
    }
    const mpz_t *z = &OX_OBJ_TO_PTR<ox_obj_int_t>(o)->mpz;
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(!mpz_is_zero(z));
        case OX_UNARY_OP_HASH:
            return OX_OBJ_NEW_SMALL_INT(mpz_hash(z));
        case OX_UNARY_OP_POSITIVE:
        case OX_UNARY_OP_INT_MAYBE:
            return o;
        case OX_UNARY_OP_ABS:
            // A non-negative int is its own absolute value and is returned as the same object. A
            // negative one continues into the negation below, where op is not OX_UNARY_OP_INVERT.
            if (!mpz_is_neg(z)) {
                return o;
            }
            [[fallthrough]];
        case OX_UNARY_OP_NEGATIVE:
        case OX_UNARY_OP_INVERT: {
            mpz_t res;
            mpz_init_zero(&res);
            if (op == OX_UNARY_OP_INVERT) {
                mpz_not_inpl(&res, z);
            } else {
                mpz_neg_inpl(&res, z);
            }
            // The result stays a heap object whatever its size, unlike the results of most binary
            // operators.
            return int_from_mpz(&res);
        }
        default:
            return OX_OBJ_NULL;
    }
}

ox_obj_t ox_obj_int_pow3(ox_obj_t base, ox_obj_t exp, ox_obj_t mod) {
    if (!ox_obj_is_int(base) || !ox_obj_is_int(exp) || !ox_obj_is_int(mod)) {
        ox_raise_TypeError(OX_ERROR_TEXT("pow() with 3 arguments requires integers"));
    }
    int_operand_t broom, eroom, mroom;
    const mpz_t *b = int_operand(base, &broom);
    const mpz_t *e = int_operand(exp, &eroom);
    const mpz_t *m = int_operand(mod, &mroom);
    // Modulus and exponent are checked before any work starts: there is no residue modulo zero,
    // and negative exponents are not supported in this form.
    if (mpz_is_zero(m)) {
        ox_raise_ValueError(OX_ERROR_TEXT("pow() 3rd argument cannot be 0"));
    }
    if (mpz_is_neg(e)) {
        ox_raise_ValueError(OX_ERROR_TEXT("pow() 2nd argument cannot be negative when 3rd argument specified"));
    }
    mpz_t res;
    mpz_init_zero(&res);
    mpz_pow3_inpl(&res, b, e, m);
    return int_from_mpz_demoted(&res);
}

// ---------------------------------------------------------------------------------------------
// Formatting and printing.

static unsigned log2_floor(unsigned base) {
    // Counts how often base can be halved before reaching 1: 10 gives 3 and 16 gives 4. For a base
    // below 2 it returns 0.
    unsigned n = 0;
    while (base > 1) {
        base >>= 1;
        ++n;
    }
    return n;
}

size_t ox_int_format_size(size_t num_bits, unsigned base, const char *prefix, char comma) {
    // Every digit carries at least log2_floor(base) bits, so dividing by that rounded-down figure
    // estimates high for bases such as 10. With 32 bits, base 10, a comma and no prefix, this
    // gives 10 digits, 3 separators and 3 extra: 16 bytes. The base must be at least 2, or the
    // division is by zero.
    size_t digits = num_bits / log2_floor(base);
    size_t seps = comma ? digits / (base == 10 ? 3 : 4) : 0;
    return digits + seps + (prefix != nullptr ? std::strlen(prefix) : 0) + 3;
}

char *ox_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, ox_obj_t o, unsigned base,
                           const char *prefix, char base_char, char comma) {
    int_operand_t room;
    const mpz_t *z = int_operand(o, &room);
    size_t needed = mpz_as_str_size(z, base, prefix, comma);
    // The caller's buffer is used if it is large enough; otherwise *buf is pointed at a new heap
    // block and *buf_size is updated. The old buffer is not freed, and the caller owns the new
    // one. Comparing *buf with the original pointer shows which case occurred.
    if (needed > *buf_size) {
        *buf = static_cast<char *>(m_malloc_helper(needed, M_MALLOC_RAISE));
        *buf_size = needed;
    }
    *fmt_size = mpz_as_str_inpl(z, base, prefix, base_char, comma, *buf);
    return *buf;
}

static void int_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    char stack_buf[16];
    char *buf = stack_buf;
    size_t size = sizeof stack_buf;
    size_t len;
    ox_obj_int_formatted(&buf, &size, &len, o, 10, nullptr, 'a', 0);
    ox_print_strn(print, buf, len);
    // The pointer changes only if the formatter had to allocate, so this frees a heap block and
    // never the stack array.
    if (buf != stack_buf) {
        m_free(buf);
    }
}

// ---------------------------------------------------------------------------------------------
// Parsing.

static bool is_space(char c) {
    // The range from '\t' to '\r' covers tab, newline, vertical tab, form feed and carriage
    // return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

static unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    // Setting this bit turns an ASCII capital into its lower-case letter, so 'F' and 'f' both give
    // 15.
    c = static_cast<char>(c | 0x20);
    if (c >= 'a' && c <= 'z') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    // Larger than the highest base, 36, so the caller's d >= base test also stops at characters
    // that are no digits.
    return 99;
}

// Returns how many prefix characters to skip and settles *base when it is 0. A prefix counts only
// if it agrees with the requested base: "0x1F" is skipped for base 0 or 16, but "0b1" in base 16
// is left alone, since b is a digit there and the value is 177.
size_t ox_parse_num_base(const char *str, size_t len, unsigned *base) {
    if (len >= 2 && str[0] == '0') {
        char c = static_cast<char>(str[1] | 0x20);
        unsigned b = c == 'x' ? 16 : c == 'o' ? 8 : c == 'b' ? 2 : 0;
        if (b != 0 && (*base == 0 || *base == b)) {
            *base = b;
            return 2;
        }
        if (b == 0 && *base == 0) {
            *base = 1;  // a leading zero: only further zeros may follow
            return 0;
        }
    }
    if (*base == 0) {
        *base = 10;
    }
    return 0;
}

ox_obj_t ox_parse_num_integer(const char *str, size_t len, unsigned base, ox_lexer_t *lex) {
    const char *top = str + len;
    // Base 0 is allowed through and means that the prefix decides. The check must come before
    // ox_parse_num_base, which can set the base to 1 internally.
    if (base != 0 && (base < 2 || base > 36)) {
        ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("%q must be %d-%d"), static_cast<qstr>(OX_QSTR_base), 2, 36);
    }
    while (str < top && is_space(*str)) {
        ++str;
    }
    bool neg = false;
    if (str < top && (*str == '+' || *str == '-')) {
        neg = *str == '-';
        ++str;
    }
    str += ox_parse_num_base(str, top - str, &base);

    // Remembers where the digits start, after sign and prefix, so that the mpz path can begin
    // again from there.
    const char *digits = str;
    bool have_digit = false;
    ox_int_t value = 0;
    ox_obj_t result = OX_OBJ_NULL;
    for (; str < top; ++str) {
        // Underscores are skipped without setting have_digit, so text made only of them is still
        // rejected.
        if (*str == '_') {
            continue;
        }
        unsigned d = digit_value(*str);
        if (d >= base) {
            break;
        }
        have_digit = true;
        // After each completed round value is a small integer, so the next multiplication starts
        // from a known range. The addition is done unsigned to avoid signed overflow, and the
        // assignment inside the test keeps the new value for the next round.
        if (ox_mul_ox_int_t_overflow(value, static_cast<ox_int_t>(base), &value) ||
            !OX_SMALL_INT_FITS(value = static_cast<ox_int_t>(static_cast<ox_uint_t>(value) + d))) {
            // Too big for a machine word: read all the digits again into an mpz.
            str = digits;
            result = ox_obj_new_int_from_str_len(&str, top - digits, neg, base);
            break;
        }
    }
    while (str < top && is_space(*str)) {
        ++str;
    }
    // Rejects text with no digit, such as "" or "-", and text with leftovers, such as "12x". It
    // also covers the mpz path, because str was moved past the digits read there.
    if (!have_digit || str != top) {
        // A base of 1 exists only inside the parser, for text like "012" given with base 0, so the
        // message reports 0 as the caller asked.
        ox_obj_t exc = ox_obj_new_exception_msg_varg(&ox_type_ValueError,
                                                     OX_ERROR_TEXT("invalid syntax for integer with base %d"),
                                                     static_cast<int>(base == 1 ? 0 : base));
        // Without a lexer the exception is raised as it is; with one, ox_parse_num_raise gets both
        // the exception and the lexer.
        if (lex == nullptr) {
            ox_raise_obj(exc);
        }
        ox_parse_num_raise(exc, lex);
    }
    if (result != OX_OBJ_NULL) {
        return result;
    }
    // value is non-negative and within the small range here, so negating it can't overflow. Larger
    // magnitudes have already returned through result.
    return OX_OBJ_NEW_SMALL_INT(neg ? -value : value);
}

// ---------------------------------------------------------------------------------------------
// The type.

static ox_obj_t int_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 2, false));
    if (n_args == 0) {
        return OX_OBJ_NEW_SMALL_INT(0);
    }
    ox_obj_t x = args[0];
    unsigned base = 10;
    if (n_args == 2) {
        ox_int_t b = ox_obj_get_int(args[1]);
        // A cast of -1 would also be out of range, but other negative values are all mapped to 37
        // in the same way, just past the upper limit of 36.
        base = b < 0 ? 37 : static_cast<unsigned>(b);  // the parser reports a base out of range
    } else {
        // The object is asked first whether it converts itself, and an existing int comes back as
        // the same object. This is skipped when a base is given, since a base applies only to
        // text.
        ox_obj_t r = ox_unary_op(OX_UNARY_OP_INT_MAYBE, x);
        if (r != OX_OBJ_NULL) {
            return r;
        }
    }
    x = ox_obj_native_value(x);  // a float, str or bytes subclass's instance converts as its value
    if (n_args == 1) {
        ox_obj_t r = ox_unary_op(OX_UNARY_OP_INT_MAYBE, x);
        if (r != OX_OBJ_NULL) {
            return r;
        }
    }
    if (ox_obj_is_str_or_bytes(x)) {
        size_t len;
        const char *s = ox_obj_str_get_data_no_check(x, &len);
        return ox_parse_num_integer(s, len, base, nullptr);
    }
    ox_buffer_info_t info;
    // Other objects that expose a readable buffer are parsed as text, not as binary;
    // int_from_bytes handles raw bytes.
    if (ox_get_buffer(x, &info, OX_BUFFER_READ)) {
        return ox_parse_num_integer(static_cast<const char *>(info.buf), info.len, base, nullptr);
    }
    // Only reached without a base: int(2.5, 10) goes on to the TypeError.
    if (n_args == 1 && ox_obj_is_float(x)) {
        return ox_obj_new_int_from_float(ox_obj_float_get(x));
    }
    ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("can't convert %s to int"), ox_obj_get_type_str(x));
}

// ---------------------------------------------------------------------------------------------
// Methods.

// The methods are bool's too: False and True are the small integers 0 and 1 to them.
static ox_obj_t int_self(ox_obj_t self) {
    // Methods must call this before reading self, because the int helpers treat anything that
    // isn't a small integer as a pointer to an mpz object.
    return self == ox_const_true || self == ox_const_false ? OX_OBJ_NEW_SMALL_INT(self == ox_const_true) : self;
}

static ox_obj_t int_bit_length(ox_obj_t self) {
    return ox_obj_new_int_from_uint(ox_obj_int_bit_length_impl(int_self(self)));
}
static OX_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, int_bit_length);

// "big" → true, "little" → false, anything else ValueError("Invalid byteorder").
static bool byteorder_is_big(ox_obj_t order) {
    // The exact type test excludes bytes, which the first test lets through, so b"big" is refused.
    if (ox_obj_is_str_or_bytes(order) && ox_obj_get_type(order) == &ox_type_str) {
        size_t len;
        const char *s = ox_obj_str_get_data_no_check(order, &len);
        if (len == 3 && std::memcmp(s, "big", 3) == 0) {
            return true;
        }
        if (len == 6 && std::memcmp(s, "little", 6) == 0) {
            return false;
        }
    }
    ox_raise_msg_varg(&ox_type_ValueError, OX_ERROR_TEXT("Invalid %q"), static_cast<qstr>(OX_QSTR_byteorder));
}

// to_bytes(length=1, byteorder="big", *, signed=False)
static ox_obj_t int_to_bytes(size_t n_args, const ox_obj_t *pos, ox_map_t *kw_args) {
    enum { ARG_length, ARG_byteorder, ARG_signed };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_length, OX_ARG_INT, {.u_int = 1}},
        {OX_QSTR_byteorder, OX_ARG_OBJ, {.u_obj = OX_OBJ_NEW_QSTR(OX_QSTR_big)}},
        {OX_QSTR_signed, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
    };
    ox_arg_val_t args[OX_ARRAY_SIZE(allowed)];
    // pos[0] is the int itself, so parsing starts one position later with one argument fewer.
    ox_arg_parse_all(n_args - 1, pos + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, args);
    ox_int_t len = args[ARG_length].u_int;
    // Must come before the casts to size_t, where a negative length would turn into an enormous
    // one.
    if (len < 0) {
        ox_raise_obj(ox_obj_new_exception(&ox_type_ValueError));
    }
    bool big_endian = byteorder_is_big(args[ARG_byteorder].u_obj);
    ox_obj_t self = int_self(pos[0]);
    // The range check comes before the buffer is allocated, so a value that doesn't fit raises
    // while there is nothing to free.
    ox_obj_int_buffer_overflow_check(self, static_cast<size_t>(len), args[ARG_signed].u_bool);
    uint8_t stack_buf[16];
    uint8_t *buf = stack_buf;
    if (static_cast<size_t>(len) > sizeof stack_buf) {
        buf = static_cast<uint8_t *>(m_malloc_helper(static_cast<size_t>(len), M_MALLOC_RAISE));
    }
    ox_obj_int_to_bytes_impl(self, big_endian, static_cast<size_t>(len), buf);
    ox_obj_t result = ox_obj_new_bytes(buf, static_cast<size_t>(len));
    if (buf != stack_buf) {
        m_free(buf);
    }
    return result;
}
static OX_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

// int.from_bytes(bytes, byteorder="big", *, signed=False); pos[0] is the class.
static ox_obj_t int_from_bytes(size_t n_args, const ox_obj_t *pos, ox_map_t *kw_args) {
    enum { ARG_bytes, ARG_byteorder, ARG_signed };
    static const ox_arg_t allowed[] = {
        {OX_QSTR_bytes, OX_ARG_OBJ | OX_ARG_REQUIRED, {.u_obj = OX_OBJ_NULL}},
        {OX_QSTR_byteorder, OX_ARG_OBJ, {.u_obj = OX_OBJ_NEW_QSTR(OX_QSTR_big)}},
        {OX_QSTR_signed, OX_ARG_BOOL | OX_ARG_KW_ONLY, {.u_bool = false}},
    };
    ox_arg_val_t args[OX_ARRAY_SIZE(allowed)];
    ox_arg_parse_all(n_args - 1, pos + 1, kw_args, OX_ARRAY_SIZE(allowed), allowed, args);
    if (args[ARG_signed].u_bool) {
        ox_raise_msg_varg(&ox_type_NotImplementedError, OX_ERROR_TEXT("%q=%q"), static_cast<qstr>(OX_QSTR_signed),
                          static_cast<qstr>(OX_QSTR_True));
    }
    bool big_endian = byteorder_is_big(args[ARG_byteorder].u_obj);
    ox_buffer_info_t info;
    ox_get_buffer_raise(args[ARG_bytes].u_obj, &info, OX_BUFFER_READ);
    const auto *buf = static_cast<const uint8_t *>(info.buf);
    // A machine word takes another byte while the value is at most 0x3FFFFF: it stays small.
    ox_uint_t value = 0;
    ox_obj_t result = OX_OBJ_NULL;
    for (size_t i = 0; i < info.len && result == OX_OBJ_NULL; i++) {
        // At this limit one more byte gives at most 0x3FFFFF * 256 + 255 = 0x3FFFFFFF. Beyond it
        // the whole buffer is read again as an mpz, and setting result ends the loop; the partial
        // value is then ignored.
        if (value > 0x3FFFFF) {
            result = ox_obj_int_from_bytes_impl(big_endian, info.len, buf);
        }
        // The most significant byte is taken first in either order. The bytes 1, 2 give 1 * 256 +
        // 2 = 258 as big-endian, while little-endian reads from the end and gives 513.
        value = (value << 8) | buf[big_endian ? i : info.len - 1 - i];
    }
    // An empty buffer never enters the loop and arrives here with 0.
    if (result == OX_OBJ_NULL) {
        result = ox_obj_new_int_from_uint(value);
    }
    // bool.from_bytes answers a bool, as constructing that class from the number would.
    return pos[0] == OX_OBJ_FROM_PTR(&ox_type_bool) ? ox_obj_new_bool(ox_obj_is_true(result)) : result;
}
static OX_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 1, int_from_bytes);
// The classmethod wrapper makes the class the first argument, which int_from_bytes needs in pos[0]
// to tell bool from int.
static const ox_obj_static_class_method_t int_from_bytes_obj = {{&ox_type_classmethod},
                                                                 OX_ROM_PTR(&int_from_bytes_fun_obj)};

static const ox_map_elem_t int_locals_dict_table[] = {
    {OX_ROM_QSTR(OX_QSTR_bit_length), OX_ROM_PTR(&int_bit_length_obj)},
    {OX_ROM_QSTR(OX_QSTR_from_bytes), OX_ROM_PTR(&int_from_bytes_obj)},
    {OX_ROM_QSTR(OX_QSTR_to_bytes), OX_ROM_PTR(&int_to_bytes_obj)},
};
OX_DEFINE_CONST_DICT(ox_int_locals_dict, int_locals_dict_table);

OX_DEFINE_CONST_OBJ_TYPE(ox_type_int, OX_QSTR_int, OX_TYPE_FLAG_JSON, (make_new, int_make_new), (print, int_print),
                         (unary_op, ox_obj_int_unary_op), (binary_op, ox_obj_int_binary_op),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&ox_int_locals_dict)));
