// The __future__ module: the one feature name programs import from it.
#include "py/objfun.h"
#include "py/objmodule.h"

static const ox_map_elem_t future_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR___future__)},
    {OX_ROM_QSTR(OX_QSTR_annotations), ox_const_true},
};
static OX_DEFINE_CONST_DICT(future_module_globals, future_module_globals_table);

const ox_obj_module_t ox_module___future__ = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&future_module_globals)};
