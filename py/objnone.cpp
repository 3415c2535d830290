// None.
#include "py/obj.h"
#include "py/oxprint.h"

// Prints the None object: null under PRINT_JSON, so JSON output stays valid, None otherwise.
static void none_print(const ox_print_t *print, ox_obj_t, ox_print_kind_t kind) {
    ox_print_str(print, kind == PRINT_JSON ? "null" : "None");
}

OX_DEFINE_CONST_OBJ_TYPE(ox_type_NoneType, OX_QSTR_NoneType, OX_TYPE_FLAG_JSON, (print, none_print));
