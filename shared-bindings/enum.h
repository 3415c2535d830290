// Enum classes of the hardware modules: each member is a constant record holding its value
// and its name, listed in the class's locals dict; the classes have no constructor.
#pragma once

#include "py/obj.h"
#include "py/oxprint.h"

struct lm_enum_obj_t {
    ox_obj_base_t base;  // the enum class
    int16_t value;
    int16_t name;  // qstr
};

// A member of the enum class `type`.
#define LM_ENUM_MEMBER(sym, type, value, name_qstr) \
    const lm_enum_obj_t sym = {{&(type)}, static_cast<int16_t>(value), static_cast<int16_t>(name_qstr)}

// The first member of the class (in its locals' order) whose value is value, or None.
ox_obj_t lm_enum_find(const ox_obj_type_t *type, int value);
// The member's value; a TypeError naming arg_name when obj is not a member of exactly type.
int lm_enum_value(const ox_obj_type_t *type, ox_obj_t obj, qstr arg_name);
// Prints module.Class.MEMBER, for the print slot of every enum class.
void lm_enum_obj_print_helper(uint16_t module_name, const ox_print_t *print, ox_obj_t member, ox_print_kind_t kind);
