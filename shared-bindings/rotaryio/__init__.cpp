// The rotaryio module: rotary encoders.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "shared-bindings/rotaryio/IncrementalEncoder.h"

namespace {

// Publishes the IncrementalEncoder type under the rotaryio module's name, through a constant table
// wrapped in a dictionary; the class itself does all the work.
const ox_map_elem_t rotaryio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_rotaryio)},
    {OX_ROM_QSTR(OX_QSTR_IncrementalEncoder), OX_ROM_PTR(&rotaryio_incrementalencoder_type)},
};
OX_DEFINE_CONST_DICT(rotaryio_module_globals, rotaryio_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_rotaryio = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&rotaryio_module_globals)};
