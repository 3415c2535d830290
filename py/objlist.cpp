// Lists.
#include "py/objlist.h"

#include "py/oxprint.h"

static void list_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t kind) {
    auto *l = OX_OBJ_TO_PTR<ox_obj_list_t>(o);
    ox_print_str(print, "[");
    for (size_t i = 0; i < l->len; i++) {
        if (i > 0) {
            ox_print_str(print, ", ");
        }
        ox_obj_print_helper(print, l->items[i], kind == PRINT_JSON ? PRINT_JSON : PRINT_REPR);
    }
    ox_print_str(print, "]");
}

static ox_obj_t list_unary_op(ox_unary_op_t op, ox_obj_t o) {
    auto *l = OX_OBJ_TO_PTR<ox_obj_list_t>(o);
    switch (op) {
        case OX_UNARY_OP_BOOL:
            return ox_obj_new_bool(l->len != 0);
        case OX_UNARY_OP_LEN:
            return OX_OBJ_NEW_SMALL_INT(l->len);
        default:
            return OX_OBJ_NULL;
    }
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_list, OX_QSTR_list, OX_TYPE_FLAG_JSON, (print, list_print),
                         (unary_op, list_unary_op));
