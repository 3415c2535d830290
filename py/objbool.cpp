// bool: False and True are immediates, and behave as the integers 0 and 1 in arithmetic.
#include "py/obj.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Gives the two bool immediates their type: construction, printing and operators. Operators turn
// the value into the small integer 0 or 1 and send it back through the generic dispatch, so
// integer code does the arithmetic; only length and truth are settled here.
static void bool_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind) {
    bool v = o == ox_const_true;
    if (kind == PRINT_JSON) {
        ox_print_str(print, v ? "true" : "false");
    } else {
        ox_print_str(print, v ? "True" : "False");
    }
}

static ox_obj_t bool_make_new(const ox_obj_type_t *, size_t n_args, size_t n_kw, const ox_obj_t *args) {
    (void)n_kw;
    if (n_args == 0) {
        return ox_const_false;
    }
    return ox_obj_new_bool(ox_obj_is_true(args[0]));
}

static ox_obj_t bool_as_int(ox_obj_t o) {
    return OX_OBJ_NEW_SMALL_INT(o == ox_const_true);
}

static ox_obj_t bool_unary_op(ox_unary_op_t op, ox_obj_t o) {
    // Refused here, because passing it on would ask for the length of an integer instead of a
    // bool.
    if (op == OX_UNARY_OP_LEN) {
        return OX_OBJ_NULL;
    }
    if (op == OX_UNARY_OP_BOOL) {
        return o;
    }
    return ox_unary_op(op, bool_as_int(o));
}

static ox_obj_t bool_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    // True + 2 is dispatched again as 1 + 2; the right operand goes on as it came.
    return ox_binary_op(op, bool_as_int(lhs), rhs);
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_bool, OX_QSTR_bool, OX_TYPE_FLAG_EQ_ANY_TYPE | OX_TYPE_FLAG_JSON,
                         (make_new, bool_make_new), (print, bool_print), (unary_op, bool_unary_op),
                         (binary_op, bool_binary_op));
