// The terminalio module: the text terminal class and the firmware's built-in font.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "supervisor/shared/terminal_font.h"

namespace {

const ox_map_elem_t terminalio_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_terminalio)},
    {OX_ROM_QSTR(OX_QSTR_FONT), OX_ROM_PTR(&supervisor_terminal_font)},
};
OX_DEFINE_CONST_DICT(terminalio_module_globals, terminalio_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_terminalio = {{&ox_type_module},
                                              const_cast<ox_obj_dict_t *>(&terminalio_module_globals)};
