// The DriveMode class and its two singletons.
#include "shared-bindings/digitalio/DriveMode.h"

#include "py/objfun.h"
#include "py/oxprint.h"
#include "py/runtime.h"

// Defines the two DriveMode objects and the class through which scripts reach them. Both have the
// same contents, a bare type pointer, so only their addresses tell them apart and a copy would
// match neither.
const digitalio_drive_mode_obj_t digitalio_drive_mode_push_pull_obj = {{&digitalio_drive_mode_type}};
const digitalio_drive_mode_obj_t digitalio_drive_mode_open_drain_obj = {{&digitalio_drive_mode_type}};

namespace {

void drive_mode_print(const ox_print_t *print, ox_obj_t self, ox_print_kind_t) {
    // Anything that is not the push-pull object prints as OPEN_DRAIN, for example
    // "digitalio.DriveMode.OPEN_DRAIN". That holds while the class has just two members.
    qstr member = self == OX_OBJ_FROM_PTR(&digitalio_drive_mode_push_pull_obj) ? OX_QSTR_PUSH_PULL : OX_QSTR_OPEN_DRAIN;
    ox_printf(print, "%q.%q.%q", static_cast<qstr>(OX_QSTR_digitalio), static_cast<qstr>(OX_QSTR_DriveMode), member);
}

const ox_map_elem_t drive_mode_locals_table[] = {
    {OX_ROM_QSTR(OX_QSTR_PUSH_PULL), OX_ROM_PTR(&digitalio_drive_mode_push_pull_obj)},
    {OX_ROM_QSTR(OX_QSTR_OPEN_DRAIN), OX_ROM_PTR(&digitalio_drive_mode_open_drain_obj)},
};
OX_DEFINE_CONST_DICT(drive_mode_locals_dict, drive_mode_locals_table);

}  // namespace

OX_DEFINE_CONST_OBJ_TYPE(digitalio_drive_mode_type, OX_QSTR_DriveMode, OX_TYPE_FLAG_NONE, (print, drive_mode_print),
                         (locals_dict, const_cast<ox_obj_dict_t *>(&drive_mode_locals_dict)));
