// The numeric built-in functions: abs, hash, divmod, pow, round, sum, and the conversions
// between numbers and text (bin, hex, oct, chr, ord).
#include <cmath>

#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/unicode.h"

static ox_obj_t builtin_abs(ox_obj_t x) {
    return ox_unary_op(OX_UNARY_OP_ABS, x);
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_abs_obj, builtin_abs);

static ox_obj_t builtin_hash(ox_obj_t x) {
    return ox_unary_op(OX_UNARY_OP_HASH, x);
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_hash_obj, builtin_hash);

static ox_obj_t builtin_divmod(ox_obj_t x, ox_obj_t y) {
    return ox_binary_op(OX_BINARY_OP_DIVMOD, x, y);
}
OX_DEFINE_CONST_FUN_OBJ_2(ox_builtin_divmod_obj, builtin_divmod);

static ox_obj_t builtin_pow(size_t n_args, const ox_obj_t *args) {
    if (n_args == 3) {
        ox_raise_NotImplementedError(OX_ERROR_TEXT("3-arg pow() not supported"));
    }
    return ox_binary_op(OX_BINARY_OP_POWER, args[0], args[1]);
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_pow_obj, 2, 3, builtin_pow);

static ox_obj_t builtin_sum(size_t n_args, const ox_obj_t *args) {
    ox_obj_t total = n_args > 1 ? args[1] : OX_OBJ_NEW_SMALL_INT(0);
    ox_obj_iter_buf_t iter_buf;
    ox_obj_t iterable = ox_getiter(args[0], &iter_buf);
    ox_obj_t item;
    while ((item = ox_iternext(iterable)) != OX_OBJ_STOP_ITERATION) {
        total = ox_binary_op(OX_BINARY_OP_ADD, total, item);
    }
    return total;
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_sum_obj, 1, 2, builtin_sum);

// ---------------------------------------------------------------------------------------------
// round

static bool is_integer_value(ox_obj_t x) {
    return ox_obj_is_int(x) || x == ox_const_false || x == ox_const_true;
}

// An integer rounded to a multiple of 10**digits (digits > 0), ties to the even multiple.
static ox_obj_t round_int_to_tens(ox_obj_t x, ox_int_t digits) {
    ox_obj_t m = ox_binary_op(OX_BINARY_OP_POWER, OX_OBJ_NEW_SMALL_INT(10), ox_obj_new_int(digits));
    ox_obj_t r = ox_binary_op(OX_BINARY_OP_MODULO, x, m);  // 0 <= r < m, since m > 0
    ox_obj_t down = ox_binary_op(OX_BINARY_OP_SUBTRACT, x, r);
    ox_obj_t half = ox_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, m, OX_OBJ_NEW_SMALL_INT(2));
    bool up;
    if (ox_obj_is_true(ox_binary_op(OX_BINARY_OP_LESS, r, half))) {
        up = false;
    } else if (ox_obj_is_true(ox_binary_op(OX_BINARY_OP_MORE, r, half))) {
        up = true;
    } else {
        ox_obj_t q = ox_binary_op(OX_BINARY_OP_FLOOR_DIVIDE, down, m);
        up = ox_obj_is_true(ox_binary_op(OX_BINARY_OP_AND, q, OX_OBJ_NEW_SMALL_INT(1)));
    }
    return up ? ox_binary_op(OX_BINARY_OP_ADD, down, m) : down;
}

// Nearest integer, halves to even, independent of the processor's rounding mode.
static double round_half_even(double v) {
    double f = std::floor(v);
    double diff = v - f;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(f, 2.0) != 0.0)) {
        f += 1.0;
    }
    return f;
}

// x rounded to `digits` decimal places. The scaling runs in double precision, so a digit
// count at which 10**digits or x * 10**digits leaves the float range gives the exact answer
// (x itself, or a signed zero) instead of inf or nan.
static ox_float_t round_float_digits(ox_float_t x, ox_int_t digits) {
    if (!std::isfinite(x) || x == 0.0f) {
        return x;
    }
    // Past 60 digits, or once x * 10**digits fills the 52 bits of a double, rounding moves x
    // by far less than half a unit in its last place: the answer is x itself.
    if (digits >= 0) {
        if (digits > 60) {
            return x;
        }
        double scale = std::pow(10.0, static_cast<double>(digits));
        double y = static_cast<double>(x) * scale;
        if (std::fabs(y) >= 4503599627370496.0) {  // 2**52
            return x;
        }
        return static_cast<ox_float_t>(round_half_even(y) / scale);
    }
    if (digits < -60) {
        return std::copysign(0.0f, x);  // |x| < 3.5e38 is below half of 10**60
    }
    double scale = std::pow(10.0, static_cast<double>(-digits));
    double r = round_half_even(static_cast<double>(x) / scale) * scale;
    return static_cast<ox_float_t>(std::copysign(r, static_cast<double>(x)));
}

static ox_obj_t builtin_round(size_t n_args, const ox_obj_t *args) {
    ox_obj_t x = args[0];
    bool have_digits = n_args > 1 && args[1] != ox_const_none;
    if (is_integer_value(x)) {
        if (!ox_obj_is_int(x)) {
            x = OX_OBJ_NEW_SMALL_INT(x == ox_const_true);
        }
        if (!have_digits) {
            return x;
        }
        ox_obj_t digits_obj = args[1];
        if (!ox_obj_is_int(digits_obj)) {
            digits_obj = OX_OBJ_NEW_SMALL_INT(ox_obj_get_int(digits_obj));
        }
        if (ox_obj_int_sign(digits_obj) >= 0) {
            return x;
        }
        // |x| < 10**k / 2 once k passes the decimal length of x: the answer is 0, found
        // without building 10**k.
        size_t max_tens = ox_obj_int_bit_length_impl(x) * 31 / 100 + 2;
        if (!ox_obj_is_small_int(digits_obj) || static_cast<size_t>(-OX_OBJ_SMALL_INT_VALUE(digits_obj)) > max_tens) {
            return OX_OBJ_NEW_SMALL_INT(0);
        }
        return round_int_to_tens(x, -OX_OBJ_SMALL_INT_VALUE(digits_obj));
    }
    ox_float_t f = ox_obj_get_float(x);
    if (!have_digits) {
        if (!std::isfinite(f)) {
            return ox_obj_new_int_from_float(f);  // raises the conversion error
        }
        return ox_obj_new_int_from_float(static_cast<ox_float_t>(round_half_even(static_cast<double>(f))));
    }
    ox_obj_t digits_obj = args[1];
    ox_int_t digits;
    if (ox_obj_is_int(digits_obj) && !ox_obj_is_small_int(digits_obj)) {
        // Beyond the machine word every digit count is "very large" or "very negative".
        digits = ox_obj_int_sign(digits_obj) > 0 ? 1000 : -1000;
    } else {
        digits = ox_obj_get_int(digits_obj);
    }
    return ox_obj_new_float(round_float_digits(f, digits));
}
OX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(ox_builtin_round_obj, 1, 2, builtin_round);

// ---------------------------------------------------------------------------------------------
// Numbers and text.

static const ox_obj_str_t bin_format_obj = {{&ox_type_str}, 0, 5, reinterpret_cast<const uint8_t *>("{:#b}")};

static ox_obj_t builtin_bin(ox_obj_t x) {
    ox_obj_t args[2] = {OX_OBJ_FROM_PTR(&bin_format_obj), x};
    return ox_obj_str_format(2, args, nullptr);
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_bin_obj, builtin_bin);

static ox_obj_t builtin_hex(ox_obj_t x) {
    return ox_obj_str_modulo_format(OX_OBJ_NEW_QSTR(OX_QSTR__percent__hash_x), x);
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_hex_obj, builtin_hex);

static ox_obj_t builtin_oct(ox_obj_t x) {
    return ox_obj_str_modulo_format(OX_OBJ_NEW_QSTR(OX_QSTR__percent__hash_o), x);
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_oct_obj, builtin_oct);

static ox_obj_t builtin_chr(ox_obj_t i_in) {
    ox_int_t c = ox_obj_get_int(i_in);
    if (c < 0 || c > 0x10FFFF) {
        ox_raise_ValueError(OX_ERROR_TEXT("chr() arg not in range(0x110000)"));
    }
    uint8_t buf[4];
    size_t len;
    if (c < 0x80) {
        buf[0] = static_cast<uint8_t>(c);
        len = 1;
    } else if (c < 0x800) {
        buf[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        buf[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        len = 2;
    } else if (c < 0x10000) {
        buf[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
        buf[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        buf[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        len = 3;
    } else {
        buf[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
        buf[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
        buf[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        buf[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        len = 4;
    }
    return ox_obj_new_str_via_qstr(reinterpret_cast<const char *>(buf), len);
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_chr_obj, builtin_chr);

static ox_obj_t builtin_ord(ox_obj_t c) {
    size_t len;
    if (ox_obj_is_qstr(c) || ox_obj_is_type(c, &ox_type_str)) {
        const uint8_t *data = reinterpret_cast<const uint8_t *>(ox_obj_str_get_data(c, &len));
        size_t n_chars = utf8_charlen(data, len);
        if (n_chars == 1) {
            return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(utf8_get_char(data)));
        }
        len = n_chars;
    } else {
        ox_buffer_info_t info;
        ox_get_buffer_raise(c, &info, OX_BUFFER_READ);
        if (info.len == 1) {
            return OX_OBJ_NEW_SMALL_INT(static_cast<const uint8_t *>(info.buf)[0]);
        }
        len = info.len;
    }
    ox_raise_TypeError_varg(OX_ERROR_TEXT("ord() expected a character, but string of length %d found"),
                            static_cast<int>(len));
}
OX_DEFINE_CONST_FUN_OBJ_1(ox_builtin_ord_obj, builtin_ord);
