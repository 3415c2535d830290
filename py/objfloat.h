// The float type: single-precision values carried in the value word (ox_obj_new_float and
// ox_obj_float_get in py/obj.h box and unbox them).
#pragma once

#include "py/obj.h"

// lhs op rhs for a float left operand (also the integer types' path when their other operand
// is a float). A complex rhs goes to the complex arithmetic with (lhs, 0); an rhs that is not
// float-convertible answers OX_OBJ_NULL. In-place operators act as the plain ones.
ox_obj_t ox_obj_float_binary_op(ox_binary_op_t op, ox_float_t lhs, ox_obj_t rhs);

// Floor division and modulo of x by y (y ≠ 0): *x becomes the quotient, *y the remainder,
// which takes the divisor's sign.
void ox_obj_float_divmod(ox_float_t *x, ox_float_t *y);

// The hash of f: f truncated toward zero, modulo 2^32 for large values, so that a float and an
// integer of equal value hash alike.
ox_int_t ox_float_hash(ox_float_t f);
