// The digitalio module: one pin as a digital input or output.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

namespace {

// Builds the digitalio module object from a constant table that binds the module's name and its
// four classes.
const ox_map_elem_t digitalio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_digitalio)},
    {OX_ROM_QSTR(OX_QSTR_DigitalInOut), OX_ROM_PTR(&digitalio_digitalinout_type)},
    {OX_ROM_QSTR(OX_QSTR_Direction), OX_ROM_PTR(&digitalio_direction_type)},
    {OX_ROM_QSTR(OX_QSTR_DriveMode), OX_ROM_PTR(&digitalio_drive_mode_type)},
    {OX_ROM_QSTR(OX_QSTR_Pull), OX_ROM_PTR(&digitalio_pull_type)},
};
OX_DEFINE_CONST_DICT(digitalio_module_globals, digitalio_module_globals_table);

}  // namespace

// The cast only fits the const dict to a non-const pointer field; the dict must not be written
// through it.
const ox_obj_module_t ox_module_digitalio = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&digitalio_module_globals)};
