// The array module: the array type.
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objmodule.h"

// Defines the array module as constant data: a small globals table, wrapped in a dict, whose one
// name besides __name__ is the array type.
static const ox_map_elem_t array_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_array)},
    {OX_ROM_QSTR(OX_QSTR_array), OX_ROM_PTR(&ox_type_array)},
};
static OX_DEFINE_CONST_DICT(array_module_globals, array_module_globals_table);

const ox_obj_module_t ox_module_array = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&array_module_globals)};
