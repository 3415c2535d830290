// Ellipsis and NotImplemented: constant objects that print their name.
#include "py/obj.h"
#include "py/oxprint.h"

// Supplies two statically allocated objects that share one type; its print slot looks up the qstr
// stored in the object, so a further singleton needs no new type.
static void singleton_print(const ox_print_t *print, ox_obj_t o, ox_print_kind_t) {
    ox_print_str(print, qstr_str(OX_OBJ_TO_PTR<ox_obj_singleton_t>(o)->name));
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_singleton, OX_QSTR_, OX_TYPE_FLAG_NONE, (print, singleton_print));

const ox_obj_singleton_t ox_const_ellipsis_obj = {{&ox_type_singleton}, OX_QSTR_Ellipsis};
const ox_obj_singleton_t ox_const_notimplemented_obj = {{&ox_type_singleton}, OX_QSTR_NotImplemented};
