// Enum members: looking them up by value, reading their value, printing them.
#include "shared-bindings/enum.h"

#include "py/objdict.h"
#include "py/runtime.h"

// Turns numbers into enum members by searching the class's locals, and members back into numbers
// after a type check.
ox_obj_t lm_enum_find(const ox_obj_type_t *type, int value) {
    const ox_map_t *locals = &OX_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    for (size_t i = 0; i < locals->used; i++) {
        ox_obj_t member = locals->table[i].value;
        // The type test must come first: locals may hold entries that are not members, and the
        // cast would read a value from the wrong record.
        if (ox_obj_is_type(member, type) && OX_OBJ_TO_PTR<lm_enum_obj_t>(member)->value == value) {
            return member;
        }
    }
    return ox_const_none;
}

int lm_enum_value(const ox_obj_type_t *type, ox_obj_t obj, qstr arg_name) {
    // Raises on a mismatch, so the cast below sees only members.
    ox_arg_validate_type(obj, type, arg_name);
    return OX_OBJ_TO_PTR<lm_enum_obj_t>(obj)->value;
}

void lm_enum_obj_print_helper(uint16_t module_name, const ox_print_t *print, ox_obj_t member, ox_print_kind_t) {
    const auto *m = OX_OBJ_TO_PTR<lm_enum_obj_t>(member);
    ox_printf(print, "%q.%q.%q", static_cast<qstr>(module_name), static_cast<qstr>(m->base.type->name),
              static_cast<qstr>(m->name));
}
