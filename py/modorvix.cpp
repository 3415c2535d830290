// The orvix module: const(), which the compiler also folds in global assignments.
#include "py/objfun.h"
#include "py/objmodule.h"

static OX_DEFINE_CONST_FUN_OBJ_1(orvix_const_obj, ox_identity);

static const ox_map_elem_t orvix_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_orvix)},
    {OX_ROM_QSTR(OX_QSTR_const), OX_ROM_PTR(&orvix_const_obj)},
};
static OX_DEFINE_CONST_DICT(orvix_module_globals, orvix_module_globals_table);

const ox_obj_module_t ox_module_orvix = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&orvix_module_globals)};
