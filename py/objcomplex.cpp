// complex: construction, arithmetic, attributes and printing of complex numbers.
#include "py/objcomplex.h"

#include <cmath>

#include "py/formatfloat.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/oxprint.h"
#include "py/parsenum.h"
#include "py/runtime.h"

// Builds complex objects and implements their conversions, operators, printing and attributes.
// Operands reach the arithmetic as pairs of floats: the left one is unpacked by the caller, the
// right one goes through ox_obj_get_complex_maybe, which also accepts floats and objects that can
// turn themselves into a complex. Results are fresh heap objects, and existing ones are not
// modified here, so an operation that changes nothing may return its operand. A null result tells
// the operator dispatch that the operation is not supported.
ox_obj_t ox_obj_new_complex(ox_float_t real, ox_float_t imag) {
    auto *c = ox_obj_malloc<ox_obj_complex_t>(&ox_type_complex);
    c->real = real;
    c->imag = imag;
    return OX_OBJ_FROM_PTR(c);
}

void ox_obj_complex_get(ox_obj_t o, ox_float_t *real, ox_float_t *imag) {
    const auto *c = OX_OBJ_TO_PTR<ox_obj_complex_t>(o);
    *real = c->real;
    *imag = c->imag;
}

// Tries the cheapest source first: a complex as it is, then anything convertible to float with
// imaginary part 0, then the object's own conversion operator. On false the outputs must not be
// used.
bool ox_obj_get_complex_maybe(ox_obj_t o, ox_float_t *real, ox_float_t *imag) {
    if (ox_obj_is_type(o, &ox_type_complex)) {
        ox_obj_complex_get(o, real, imag);
        return true;
    }
    if (ox_obj_get_float_maybe(o, real)) {
        *imag = 0;
        return true;
    }
    ox_obj_t r = ox_unary_op(OX_UNARY_OP_COMPLEX_MAYBE, o);
    // The operator's answer is checked too, since ox_obj_complex_get reads the fields without
    // looking at the type.
    if (r == OX_OBJ_NULL || !ox_obj_is_type(r, &ox_type_complex)) {
        return false;
    }
    ox_obj_complex_get(r, real, imag);
    return true;
}

void ox_obj_get_complex(ox_obj_t o, ox_float_t *real, ox_float_t *imag) {
    if (!ox_obj_get_complex_maybe(o, real, imag)) {
        ox_raise_msg_varg(&ox_type_TypeError, OX_ERROR_TEXT("can't convert %s to complex"), ox_obj_get_type_str(o));
    }
}

static void complex_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    ox_float_t re, im;
    ox_obj_complex_get(o, &re, &im);
    // A zero real part is left out, with no parentheses: 0+2j prints as 2j. Negative zero compares
    // equal to 0 and is dropped as well.
    if (re == 0) {
        ox_print_float(print, im, 'g', 0, ' ', -1, OX_FLOAT_PREC_ROUND_TRIP);
        ox_print_str(print, "j");
        return;
    }
    ox_print_str(print, "(");
    ox_print_float(print, re, 'g', 0, ' ', -1, OX_FLOAT_PREC_ROUND_TRIP);
    // The forced sign doubles as the separator between the parts: 1 and 2 give (1+2j), 1 and -2
    // give (1-2j).
    ox_print_float(print, im, 'g', OX_PRINT_FLAG_SHOW_SIGN, ' ', -1, OX_FLOAT_PREC_ROUND_TRIP);
    ox_print_str(print, "j)");
}

static ox_obj_t complex_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    ox_arg_check_num_sig(n_args, n_kw, OX_OBJ_FUN_MAKE_SIG(0, 2, false));
    if (n_args == 0) {
        return ox_obj_new_complex(0, 0);
    }
    if (n_args == 1) {
        ox_obj_t arg = args[0];
        if (ox_obj_is_qstr(arg) || ox_obj_is_type(arg, &ox_type_str)) {
            size_t len;
            const char *s = ox_obj_str_get_data_no_check(arg, &len);
            return ox_parse_num_decimal(s, len, true, true, nullptr);
        }
        // Nothing here changes a complex after creation, so the argument itself can serve as the
        // result.
        if (ox_obj_is_type(arg, &ox_type_complex)) {
            return arg;
        }
        ox_float_t re, im;
        ox_obj_get_complex(arg, &re, &im);
        return ox_obj_new_complex(re, im);
    }
    // (a) + (b) j, each part a complex or a float-convertible value.
    ox_float_t parts[2][2];
    for (int i = 0; i < 2; i++) {
        if (ox_obj_is_type(args[i], &ox_type_complex)) {
            ox_obj_complex_get(args[i], &parts[i][0], &parts[i][1]);
        } else {
            parts[i][0] = ox_obj_get_float(args[i]);
            parts[i][1] = 0;
        }
    }
    // With a = a0 + a1 j and b = b0 + b1 j, b times j is -b1 + b0 j. So complex(1+2j, 3+4j) gives
    // 1 - 4 and 2 + 3, that is -3+5j.
    return ox_obj_new_complex(parts[0][0] - parts[1][1], parts[0][1] + parts[1][0]);
}

static ox_obj_t complex_unary_op(ox_unary_op_t op, ox_obj_t o) {
    ox_float_t re, im;
    ox_obj_complex_get(o, &re, &im);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(re != 0 || im != 0);
        case OX_UNARY_OP_POSITIVE:
        // A complex already is its own conversion, so the operator used by
        // ox_obj_get_complex_maybe just returns it.
        case OX_UNARY_OP_COMPLEX_MAYBE:
            return o;
        case OX_UNARY_OP_NEGATIVE:
            return ox_obj_new_complex(-re, -im);
        case OX_UNARY_OP_HASH:
            return OX_OBJ_NEW_SMALL_INT(ox_float_hash(re) ^ ox_float_hash(im));
        case OX_UNARY_OP_ABS:
            return ox_obj_new_float(std::sqrt(re * re + im * im));
        default:
            return OX_OBJ_NULL;
    }
}

ox_obj_t ox_obj_complex_binary_op(ox_binary_op_t op, ox_float_t a, ox_float_t b, ox_obj_t rhs) {
    ox_float_t c, d;
    if (!ox_obj_get_complex_maybe(rhs, &c, &d)) {
        return OX_OBJ_NULL;
    }
    // Maps an in-place operator to its plain counterpart by a fixed offset, so the switch handles
    // only one form. This needs both groups in the enum to list their operators in the same order.
    if (op >= OX_BINARY_OP_INPLACE_OR && op <= OX_BINARY_OP_INPLACE_POWER) {
        op = static_cast<ox_binary_op_t>(op + (OX_BINARY_OP_OR - OX_BINARY_OP_INPLACE_OR));
    }
    switch (op) {
        case OX_BINARY_OP_EQUAL:
            return ox_obj_new_bool(a == c && b == d);
        case OX_BINARY_OP_ADD:
            return ox_obj_new_complex(a + c, b + d);
        case OX_BINARY_OP_SUBTRACT:
            return ox_obj_new_complex(a - c, b - d);
        case OX_BINARY_OP_MULTIPLY:
            return ox_obj_new_complex(a * c - b * d, a * d + b * c);
        case OX_BINARY_OP_TRUE_DIVIDE:
            // Must come before the special cases below, which would otherwise divide by a zero
            // part.
            if (c == 0 && d == 0) {
                ox_raise_msg(&ox_type_ZeroDivisionError, OX_ERROR_TEXT("complex division by zero"));
            }
            // A real divisor scales both parts directly, with no need for the squared denominator.
            if (d == 0) {
                return ox_obj_new_complex(a / c, b / c);
            }
            // Dividing by d j turns a + b j into b/d - (a/d) j: (2+4j) / 2j gives 2-1j.
            if (c == 0) {
                return ox_obj_new_complex(b / d, -a / d);
            }
            {
                // Multiplies by the reciprocal of c + d j. For (1+2j) / (3+4j), den is 25, ic 0.12
                // and id -0.16, which gives 0.44+0.08j.
                ox_float_t den = c * c + d * d;
                ox_float_t ic = c / den;
                ox_float_t id = -d / den;
                return ox_obj_new_complex(a * ic - b * id, a * id + b * ic);
            }
        case OX_BINARY_OP_FLOOR_DIVIDE:
            ox_raise_TypeError(OX_ERROR_TEXT("can't truncate-divide a complex number"));
        case OX_BINARY_OP_POWER: {
            // Zero has no logarithm, so it is handled before the polar form. A real exponent of 0
            // gives 1 and a positive one gives 0; a negative or non-real exponent raises.
            if (a == 0 && b == 0) {
                if (d == 0 && c >= 0) {
                    return ox_obj_new_complex(c == 0 ? 1 : 0, b);
                }
                ox_raise_msg(&ox_type_ZeroDivisionError, OX_ERROR_TEXT("0.0 to a complex power"));
            }
            // Writes the base as exp(r + theta j) and multiplies that exponent by c + d j; the
            // real part gives the magnitude, the imaginary part the angle. For 1j ** 2, r is 0 and
            // theta pi/2, so mag is 1 and angle pi, which is -1 up to rounding.
            ox_float_t r = std::log(std::sqrt(a * a + b * b));
            ox_float_t theta = std::atan2(b, a);
            ox_float_t mag = std::exp(c * r - d * theta);
            ox_float_t angle = d * r + c * theta;
            return ox_obj_new_complex(mag * std::cos(angle), mag * std::sin(angle));
        }
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t complex_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_float_t re, im;
    ox_obj_complex_get(lhs, &re, &im);
    return ox_obj_complex_binary_op(op, re, im, rhs);
}

static void complex_attr(ox_obj_t self, qstr attr, ox_obj_t *dest) {
    if (dest[0] != OX_OBJ_NULL) {
        return;  // read only
    }
    ox_float_t re, im;
    ox_obj_complex_get(self, &re, &im);
    if (attr == OX_QSTR_real) {
        dest[0] = ox_obj_new_float(re);
    } else if (attr == OX_QSTR_imag) {
        dest[0] = ox_obj_new_float(im);
    }
}

// A NaN part makes a complex unequal even to itself, which is what the irreflexive flag stands
// for.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_complex, OX_QSTR_complex, OX_TYPE_FLAG_EQ_IRREFLEXIVE | OX_TYPE_FLAG_EQ_ANY_TYPE,
                         (make_new, complex_make_new), (print, complex_print), (unary_op, complex_unary_op),
                         (binary_op, complex_binary_op), (attr, complex_attr));
