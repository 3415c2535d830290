// bool: False and True are immediates, and behave as the integers 0 and 1 in arithmetic.
#include "py/obj.h"
#include "py/objint.h"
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

// &, | and ^ of two bools (in either operator form) give a bool, as the logical operators
// would; everything else is integer arithmetic on 0 and 1.
static ox_obj_t bool_binary_op(ox_binary_op_t op, ox_obj_t lhs, ox_obj_t rhs) {
    if ((lhs == ox_const_true || lhs == ox_const_false) && (rhs == ox_const_true || rhs == ox_const_false)) {
        bool a = lhs == ox_const_true;
        bool b = rhs == ox_const_true;
        switch (op) {
            case OX_BINARY_OP_AND:
            case OX_BINARY_OP_INPLACE_AND:
                return ox_obj_new_bool(a && b);
            case OX_BINARY_OP_OR:
            case OX_BINARY_OP_INPLACE_OR:
                return ox_obj_new_bool(a || b);
            case OX_BINARY_OP_XOR:
            case OX_BINARY_OP_INPLACE_XOR:
                return ox_obj_new_bool(a != b);
            default:
                break;
        }
    }
    return ox_binary_op(op, bool_as_int(lhs), rhs);
}

// bool derives from int: isinstance(True, int) holds, and int's methods apply to it.
OX_DEFINE_CONST_OBJ_TYPE(ox_type_bool, OX_QSTR_bool, OX_TYPE_FLAG_EQ_ANY_TYPE | OX_TYPE_FLAG_JSON,
                         (make_new, bool_make_new), (print, bool_print), (unary_op, bool_unary_op),
                         (binary_op, bool_binary_op), (parent, &ox_type_int),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&ox_int_locals_dict)));
