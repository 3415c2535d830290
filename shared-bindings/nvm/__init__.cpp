// The nvm module: the class of the board's non-volatile bytes (microcontroller.nvm).
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "shared-bindings/nvm/ByteArray.h"

namespace {

const ox_map_elem_t nvm_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_nvm)},
    {OX_ROM_QSTR(OX_QSTR_ByteArray), OX_ROM_PTR(&nvm_bytearray_type)},
};
OX_DEFINE_CONST_DICT(nvm_module_globals, nvm_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_nvm = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&nvm_module_globals)};
