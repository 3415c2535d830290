// Cells: the shared home of a variable that an inner function closes over.
#include "py/objfun_bc.h"
#include "py/oxprint.h"

// Wraps one object reference in a heap record, so that all holders of the same cell see one value;
// a null reference is allowed and prints as (nil) instead of going to the generic printer.
static void cell_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    const auto *self = OX_OBJ_TO_PTR<ox_obj_cell_t>(o);
    ox_printf(print, "<cell %p: ", OX_OBJ_TO_PTR(o));
    if (self->obj == OX_OBJ_NULL) {
        ox_print_str(print, "(nil)");
    } else {
        ox_obj_print_helper(print, self->obj, PRINT_REPR);
    }
    ox_print_str(print, ">");
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_cell, OX_QSTR_cell, OX_TYPE_FLAG_NONE, (print, cell_print));

ox_obj_t ox_obj_new_cell(ox_obj_t obj) {
    auto *o = ox_obj_malloc<ox_obj_cell_t>(&ox_type_cell);
    o->obj = obj;
    return OX_OBJ_FROM_PTR(o);
}
