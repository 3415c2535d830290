// The type of types, and object, the root of every class.
#include "py/obj.h"
#include "py/oxprint.h"

static void type_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    ox_print_str(print, "<class '");
    ox_print_str(print, qstr_str(OX_OBJ_TO_PTR<ox_obj_type_t>(o)->name));
    ox_print_str(print, "'>");
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_type, OX_QSTR_type, OX_TYPE_FLAG_NONE, (print, type_print));
OX_DEFINE_CONST_OBJ_TYPE(ox_type_object, OX_QSTR_object, OX_TYPE_FLAG_NONE);
