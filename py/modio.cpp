// The io module: open() of the file system and the in-memory streams.
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstringio.h"

static const ox_map_elem_t io_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_io)},
    {OX_ROM_QSTR(OX_QSTR_open), OX_ROM_PTR(&ox_builtin_open_obj)},
    {OX_ROM_QSTR(OX_QSTR_StringIO), OX_ROM_PTR(&ox_type_stringio)},
    {OX_ROM_QSTR(OX_QSTR_BytesIO), OX_ROM_PTR(&ox_type_bytesio)},
};
static OX_DEFINE_CONST_DICT(io_module_globals, io_module_globals_table);

const ox_obj_module_t ox_module_io = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&io_module_globals)};
