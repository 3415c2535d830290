// The int type. Values that fit 31 bits are small integers in the value word; larger values
// need int objects, which arrive with arbitrary-precision arithmetic.
#include "py/objint.h"

#include "py/oxprint.h"
#include "py/runtime.h"

static void int_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    ox_print_int(print, OX_OBJ_SMALL_INT_VALUE(o));
}

static ox_obj_t int_unary_op(ox_unary_op_t op, ox_obj_t o) {
    ox_int_t v = OX_OBJ_SMALL_INT_VALUE(o);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(v != 0);
        case OX_UNARY_OP_HASH:
        case OX_UNARY_OP_POSITIVE:
        case OX_UNARY_OP_INT_MAYBE:
            return o;
        case OX_UNARY_OP_NEGATIVE:
            return ox_obj_new_int(-v);
        case OX_UNARY_OP_INVERT:
            return OX_OBJ_NEW_SMALL_INT(~v);
        case OX_UNARY_OP_ABS:
            return ox_obj_new_int(v < 0 ? -v : v);
        case OX_UNARY_OP_FLOAT_MAYBE:
            return ox_obj_new_float(static_cast<ox_float_t>(v));
        default:
            return OX_OBJ_NULL;
    }
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_int, OX_QSTR_int, OX_TYPE_FLAG_JSON, (print, int_print), (unary_op, int_unary_op));

ox_obj_t ox_obj_new_int(ox_int_t value) {
    if (OX_SMALL_INT_FITS(value)) {
        return OX_OBJ_NEW_SMALL_INT(value);
    }
    ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("small int overflow"));
}

ox_obj_t ox_obj_new_int_from_uint(ox_uint_t value) {
    if (value <= static_cast<ox_uint_t>(OX_SMALL_INT_MAX)) {
        return OX_OBJ_NEW_SMALL_INT(static_cast<ox_int_t>(value));
    }
    ox_raise_msg(&ox_type_OverflowError, OX_ERROR_TEXT("small int overflow"));
}

ox_int_t ox_obj_int_get_checked(ox_obj_t o) {
    return OX_OBJ_SMALL_INT_VALUE(o);
}

ox_int_t ox_obj_int_get_truncated(ox_obj_t o) {
    return OX_OBJ_SMALL_INT_VALUE(o);
}

ox_float_t ox_obj_int_as_float(ox_obj_t o) {
    return static_cast<ox_float_t>(OX_OBJ_SMALL_INT_VALUE(o));
}
