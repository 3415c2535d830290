// float: single-precision values boxed in the value word.
#include "py/objfloat.h"

#include <cmath>

#include "py/formatfloat.h"
#include "py/objcomplex.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/oxprint.h"
#include "py/parsenum.h"
#include "py/runtime.h"

// Text is parsed as a decimal number and other objects go through numeric conversion. The order of
// the tests matters: a float is returned unchanged, and text is recognised before the buffer test,
// so a bytearray is also read as text, not as raw binary.
static ox_obj_t float_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 1, false));
    if (n_args == 0) {
        return ox_obj_new_float(0);
    }
    ox_obj_t arg = args[0];
    if (ox_obj_is_float(arg)) {
        return arg;
    }
    if (ox_obj_is_str_or_bytes(arg)) {
        size_t len;
        const char *s = ox_obj_str_get_data_no_check(arg, &len);
        return ox_parse_num_decimal(s, len, false, false, nullptr);
    }
    ox_buffer_info_t info;
    if (ox_get_buffer(arg, &info, OX_BUFFER_READ)) {
        return ox_parse_num_decimal(static_cast<const char *>(info.buf), info.len, false, false, nullptr);
    }
    return ox_obj_new_float(ox_obj_get_float(arg));
}

static void float_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    // A float always shows that it is one (".0" unless there is a point or an exponent).
    ox_print_float(print, ox_obj_float_get(o), 'g', OX_PRINT_FLAG_ALWAYS_POINT, ' ', -1, OX_FLOAT_PREC_ROUND_TRIP);
}

// NaN has no integer value and gets 0, while the infinities get fixed constants. A fractional
// value shares the hash of its truncation: -3.7 gives low = 3 and then -3, which is also the hash
// of the integer -3.
ox_int_t ox_float_hash(ox_float_t f) {
    if (std::isnan(f)) {
        return 0;
    }
    if (std::isinf(f)) {
        return f > 0 ? 314159 : -314159;
    }
    ox_float_t mag = std::trunc(std::fabs(f));
    // fmod is exact, so this is the integer's magnitude modulo 2^32, as an integer hashes.
    uint32_t low = static_cast<uint32_t>(std::fmod(mag, 4294967296.0f));
    // The negation is done in unsigned arithmetic so that it wraps instead of overflowing.
    return static_cast<ox_int_t>(f < 0 ? 0u - low : low);
}

static ox_obj_t float_unary_op(ox_unary_op_t op, ox_obj_t o) {
    ox_float_t v = ox_obj_float_get(o);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            // -0.0 compares equal to 0 and is false; NaN compares unequal to everything and is
            // true.
            return ox_obj_new_bool(v != 0);
        case OX_UNARY_OP_POSITIVE:
        case OX_UNARY_OP_FLOAT_MAYBE:
            return o;
        case OX_UNARY_OP_NEGATIVE:
            return ox_obj_new_float(-v);
        case OX_UNARY_OP_ABS:
            // signbit is used rather than v < 0, because -0.0 is not less than zero yet must lose
            // its sign.
            return std::signbit(v) ? ox_obj_new_float(-v) : o;
        case OX_UNARY_OP_HASH:
            return OX_OBJ_NEW_SMALL_INT(ox_float_hash(v));
        default:
            return OX_OBJ_NULL;
    }
}

// Built on fmod, whose result takes the sign of x, and then corrected to floor semantics. For x =
// -7 and y = 2, fmod gives -1 and div is -3; the signs differ, so mod becomes 1 and div -4, and -4
// * 2 + 1 is -7 again.
void ox_obj_float_divmod(ox_float_t *x, ox_float_t *y) {
    ox_float_t a = *x;
    ox_float_t b = *y;
    ox_float_t mod = std::fmod(a, b);
    ox_float_t div = (a - mod) / b;
    if (mod == 0) {
        // A zero remainder still carries the divisor's sign, so 6 modulo -3 is -0.0.
        mod = std::copysign(0.0f, b);
    } else if ((mod < 0) != (b < 0)) {
        mod += b;
        div -= 1;
    }
    ox_float_t floordiv;
    if (div == 0) {
        // A zero quotient takes its sign from the true quotient, since div may have lost it.
        floordiv = std::copysign(0.0f, a / b);
    } else {
        floordiv = std::floor(div);
        // div should be a whole number, but the rounded division can land just below it. A gap of
        // more than half means floor went one too low, so 2.9999 is brought back to 3.
        if (div - floordiv > 0.5f) {
            floordiv += 1;
        }
    }
    *x = floordiv;
    *y = mod;
}

OX_NORETURN static void raise_zero_division() {
    ox_raise_msg(&ox_type_ZeroDivisionError, OX_ERROR_TEXT("division by zero"));
}

// lhs op rhs for an ordering or equality operator and an integer rhs, compared exactly: an
// integer past 2^24 is not equal to its rounded neighbour, nor one beyond the range to infinity.
static ox_obj_t compare_with_int(ox_binary_op_t op, ox_float_t lhs, ox_obj_t rhs) {
    // The integer is the first operand of this comparison, so the tests below are mirrored: lhs <
    // rhs holds when c is positive. A result of 2 means lhs is NaN, for which every ordering and
    // equality is false.
    int c = ox_obj_int_cmp_float(rhs, lhs);  // rhs against lhs
    if (c == 2) {
        return ox_const_false;
    }
    switch (op) {
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(c > 0);
        case OX_BINARY_OP_MORE:
            return ox_obj_new_bool(c < 0);
        case OX_BINARY_OP_EQUAL:
            return ox_obj_new_bool(c == 0);
        case OX_BINARY_OP_LESS_EQUAL:
            return ox_obj_new_bool(c >= 0);
        default:
            return ox_obj_new_bool(c <= 0);
    }
}

ox_obj_t ox_obj_float_binary_op(ox_binary_op_t op, ox_float_t lhs, ox_obj_t rhs) {
    if (ox_obj_is_type(rhs, &ox_type_complex)) {
        return ox_obj_complex_binary_op(op, lhs, 0, rhs);
    }
    // This relies on the comparison operators coming first in the enumeration. It must run before
    // the conversion below, which would round a large integer.
    if (op <= OX_BINARY_OP_MORE_EQUAL && ox_obj_is_int(rhs)) {
        return compare_with_int(op, lhs, rhs);
    }
    ox_float_t rv;
    if (!ox_obj_get_float_maybe(rhs, &rv)) {
        return OX_OBJ_NULL;
    }
    // The in-place operators lie in the same order as the plain ones, so one constant offset maps
    // between them. Reordering either group in the enumeration breaks this.
    if (op >= OX_BINARY_OP_INPLACE_OR && op <= OX_BINARY_OP_INPLACE_POWER) {
        op = static_cast<ox_binary_op_t>(op + (OX_BINARY_OP_OR - OX_BINARY_OP_INPLACE_OR));
    }
    switch (op) {
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(lhs < rv);
        case OX_BINARY_OP_MORE:
            return ox_obj_new_bool(lhs > rv);
        case OX_BINARY_OP_EQUAL:
            return ox_obj_new_bool(lhs == rv);
        case OX_BINARY_OP_LESS_EQUAL:
            return ox_obj_new_bool(lhs <= rv);
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(lhs >= rv);
        case OX_BINARY_OP_ADD:
            return ox_obj_new_float(lhs + rv);
        case OX_BINARY_OP_SUBTRACT:
            return ox_obj_new_float(lhs - rv);
        case OX_BINARY_OP_MULTIPLY:
            return ox_obj_new_float(lhs * rv);
        case OX_BINARY_OP_TRUE_DIVIDE:
            if (rv == 0) {
                raise_zero_division();
            }
            return ox_obj_new_float(lhs / rv);
        case OX_BINARY_OP_MODULO: {
            if (rv == 0) {
                raise_zero_division();
            }
            // fmod follows the sign of lhs, whereas the result must follow rv: -7 modulo 3 gives
            // -1 here and becomes 2 after adding rv.
            ox_float_t r = std::fmod(lhs, rv);
            if (r == 0) {
                r = std::copysign(0.0f, rv);
            } else if ((r < 0) != (rv < 0)) {
                r += rv;
            }
            return ox_obj_new_float(r);
        }
        case OX_BINARY_OP_FLOOR_DIVIDE:
        case OX_BINARY_OP_DIVMOD: {
            if (rv == 0) {
                raise_zero_division();
            }
            ox_float_t q = lhs;
            ox_float_t r = rv;
            ox_obj_float_divmod(&q, &r);
            if (op == OX_BINARY_OP_FLOOR_DIVIDE) {
                return ox_obj_new_float(q);
            }
            ox_obj_t items[2] = {ox_obj_new_float(q), ox_obj_new_float(r)};
            return ox_obj_new_tuple(2, items);
        }
        case OX_BINARY_OP_POWER:
            // Zero to a negative power is a division by zero. An infinite exponent is left to pow,
            // which has a defined result for it.
            if (lhs == 0 && rv < 0 && std::isfinite(rv)) {
                raise_zero_division();
            }
            // A negative base with a fractional exponent has no real result and pow would answer
            // NaN, so (-8.0) ** 0.5 is computed as a complex number instead. Whole exponents stay
            // real.
            if (lhs < 0 && std::isfinite(rv) && rv != std::floor(rv)) {
                return ox_obj_complex_binary_op(OX_BINARY_OP_POWER, lhs, 0, rhs);
            }
            return ox_obj_new_float(std::pow(lhs, rv));
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t float_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    return ox_obj_float_binary_op(op, ox_obj_float_get(lhs), rhs);
}

// Equality is marked irreflexive because NaN is not equal even to itself.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_float, OX_QSTR_float,
                         OX_TYPE_FLAG_EQ_IRREFLEXIVE | OX_TYPE_FLAG_EQ_ANY_TYPE | OX_TYPE_FLAG_JSON,
                         (make_new, float_make_new), (print, float_print), (unary_op, float_unary_op),
                         (binary_op, float_binary_op));
