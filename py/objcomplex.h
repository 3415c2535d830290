// The complex type: a pair of single-precision floats on the heap.
#pragma once

#include "py/obj.h"

struct ox_obj_complex_t {
    ox_obj_base_t base;
    ox_float_t real;
    ox_float_t imag;
};

ox_obj_t ox_obj_new_complex(ox_float_t real, ox_float_t imag);
// o must be a complex object.
void ox_obj_complex_get(ox_obj_t o, ox_float_t *real, ox_float_t *imag);

// (lhs_real + lhs_imag j) op rhs, the right operand taken through ox_obj_get_complex_maybe;
// OX_OBJ_NULL when it is not convertible or the operator is not defined on complex numbers.
ox_obj_t ox_obj_complex_binary_op(ox_binary_op_t op, ox_float_t lhs_real, ox_float_t lhs_imag, ox_obj_t rhs);
