// The Direction class and its two singletons.
#include "shared-bindings/digitalio/Direction.h"

#include "py/objfun.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Defines the two Direction objects and the class that holds them as attributes. An object carries
// nothing but its type pointer, so its address is its identity and code tells INPUT from OUTPUT by
// comparing pointers.
const digitalio_direction_obj_t digitalio_direction_input_obj = {{&digitalio_direction_type}};
const digitalio_direction_obj_t digitalio_direction_output_obj = {{&digitalio_direction_type}};

namespace {

void direction_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    // One comparison is enough because the class has no make_new: whatever is not INPUT is taken
    // as OUTPUT, so a third member would need its own case here.
    qstr member = self == OX_OBJ_FROM_PTR(&digitalio_direction_input_obj) ? OX_QSTR_INPUT : OX_QSTR_OUTPUT;
    ox_printf(print, "%q.%q.%q", static_cast<qstr>(OX_QSTR_digitalio), static_cast<qstr>(OX_QSTR_Direction), member);
}

const ox_map_elem_t direction_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_INPUT), OX_ROM_PTR(&digitalio_direction_input_obj)},
    {OX_ROM_QSTR(OX_QSTR_OUTPUT), OX_ROM_PTR(&digitalio_direction_output_obj)},
};
OX_DEFINE_CONST_DICT(direction_locals_dict, direction_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(digitalio_direction_type, OX_QSTR_Direction, OX_TYPE_FLAG_NONE, (print, direction_print),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&direction_locals_dict)));
