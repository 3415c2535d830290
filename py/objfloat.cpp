// float: single-precision values boxed in the value word.
#include "py/obj.h"
#include "py/objint.h"
#include "py/runtime.h"

static bool float_operand(ox_obj_t o, ox_float_t *v) {
    if (ox_obj_is_float(o)) {
        *v = ox_obj_float_get(o);
        return true;
    }
    if (ox_obj_is_small_int(o) || ox_obj_is_type(o, &ox_type_int) || o == ox_const_true || o == ox_const_false) {
        return ox_obj_get_float_maybe(o, v);
    }
    return false;
}

static ox_obj_t float_unary_op(ox_unary_op_t op, ox_obj_t o) {
    ox_float_t v = ox_obj_float_get(o);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(v != 0);
        case OX_UNARY_OP_POSITIVE:
        case OX_UNARY_OP_FLOAT_MAYBE:
            return o;
        case OX_UNARY_OP_NEGATIVE:
            return ox_obj_new_float(-v);
        case OX_UNARY_OP_ABS:
            return ox_obj_new_float(v < 0 ? -v : v);
        default:
            return OX_OBJ_NULL;
    }
}

static ox_obj_t float_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    ox_float_t a, b;
    if (!float_operand(lhs, &a) || !float_operand(rhs, &b)) {
        return OX_OBJ_NULL;
    }
    switch (op) {
        case OX_BINARY_OP_EQUAL:
            return ox_obj_new_bool(a == b);
        case OX_BINARY_OP_LESS:
            return ox_obj_new_bool(a < b);
        case OX_BINARY_OP_MORE:
            return ox_obj_new_bool(a > b);
        case OX_BINARY_OP_LESS_EQUAL:
            return ox_obj_new_bool(a <= b);
        case OX_BINARY_OP_MORE_EQUAL:
            return ox_obj_new_bool(a >= b);
        case OX_BINARY_OP_ADD:
        case OX_BINARY_OP_INPLACE_ADD:
            return ox_obj_new_float(a + b);
        case OX_BINARY_OP_SUBTRACT:
        case OX_BINARY_OP_INPLACE_SUBTRACT:
            return ox_obj_new_float(a - b);
        case OX_BINARY_OP_MULTIPLY:
        case OX_BINARY_OP_INPLACE_MULTIPLY:
            return ox_obj_new_float(a * b);
        default:
            return OX_OBJ_NULL;
    }
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_float, OX_QSTR_float,
                         OX_TYPE_FLAG_EQ_IRREFLEXIVE | OX_TYPE_FLAG_EQ_ANY_TYPE | OX_TYPE_FLAG_JSON,
                         (unary_op, float_unary_op), (binary_op, float_binary_op));
