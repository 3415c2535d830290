// The Pull class and its two singletons.
#include "shared-bindings/digitalio/Pull.h"

#include "py/objfun.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Defines the two Pull objects with their class, and converts between script objects and
// digitalio_pull_t. validate_pull goes from object to enum and digitalio_pull_to_obj goes back;
// the two must stay in step when a member is added.
const digitalio_pull_obj_t digitalio_pull_up_obj = {{&digitalio_pull_type}};
const digitalio_pull_obj_t digitalio_pull_down_obj = {{&digitalio_pull_type}};

namespace {

void pull_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    qstr member = self == OX_OBJ_FROM_PTR(&digitalio_pull_up_obj) ? OX_QSTR_UP : OX_QSTR_DOWN;
    ox_printf(print, "%q.%q.%q", static_cast<qstr>(OX_QSTR_digitalio), static_cast<qstr>(OX_QSTR_Pull), member);
}

const ox_map_elem_t pull_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_UP), OX_ROM_PTR(&digitalio_pull_up_obj)},
    {OX_ROM_QSTR(OX_QSTR_DOWN), OX_ROM_PTR(&digitalio_pull_down_obj)},
};
OX_DEFINE_CONST_DICT(pull_locals_dict, pull_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(digitalio_pull_type, OX_QSTR_Pull, OX_TYPE_FLAG_NONE, (print, pull_print),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&pull_locals_dict)));

digitalio_pull_t validate_pull(ox_obj_t obj, qstr arg_name) {
    // Matching is by address, so integers such as 1 are refused even though PULL_UP has that
    // value.
    if (obj == OX_OBJ_FROM_PTR(&digitalio_pull_up_obj)) {
        return PULL_UP;
    }
    if (obj == OX_OBJ_FROM_PTR(&digitalio_pull_down_obj)) {
        return PULL_DOWN;
    }
    // None is a valid argument and means no pull; it has no Pull object of its own.
    if (obj == ox_const_none) {
        return PULL_NONE;
    }
    ox_raise_TypeError_varg(OX_ERROR_TEXT("%q must be of type %q or %q, not %q"), arg_name,
                            static_cast<qstr>(OX_QSTR_Pull), static_cast<qstr>(OX_QSTR_None), ox_obj_get_type_qstr(obj));
}

ox_obj_t digitalio_pull_to_obj(digitalio_pull_t pull) {
    switch (pull) {
        case PULL_UP:
            return OX_OBJ_FROM_PTR(&digitalio_pull_up_obj);
        case PULL_DOWN:
            return OX_OBJ_FROM_PTR(&digitalio_pull_down_obj);
        // Covers PULL_NONE, and would also turn an unknown enum value into None.
        default:
            return ox_const_none;
    }
}
