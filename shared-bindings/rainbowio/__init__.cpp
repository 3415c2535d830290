// The rainbowio module: colorwheel(n) → 0xRRGGBB.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "shared-module/rainbowio/__init__.h"

namespace {

// Makes colorwheel callable from Python: the argument is converted to a float, so integers and
// fractions both work, the shared module computes the colour, and the result returns as an
// unsigned integer. The tables below publish it under the module's name.
ox_obj_t rainbowio_colorwheel(ox_obj_t n) {
    return ox_obj_new_int_from_uint(shared_module_rainbowio_colorwheel(ox_obj_get_float(n)));
}
OX_DEFINE_CONST_FUN_OBJ_1(rainbowio_colorwheel_obj, rainbowio_colorwheel);

const ox_map_elem_t rainbowio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_rainbowio)},
    {OX_ROM_QSTR(OX_QSTR_colorwheel), OX_ROM_PTR(&rainbowio_colorwheel_obj)},
};
OX_DEFINE_CONST_DICT(rainbowio_module_globals, rainbowio_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_rainbowio = {{&ox_type_module},
                                             const_cast<ox_obj_dict_t *>(&rainbowio_module_globals)};
