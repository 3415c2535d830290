// The tilepalettemapper module: per-tile colouring of one tile grid.
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "shared-module/tilepalettemapper/TilePaletteMapper.h"

namespace {

// Publishes the TilePaletteMapper class as the only member of its module besides the name; the
// table is constant, and the class itself is defined with its own bindings.
const ox_map_elem_t tilepalettemapper_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_tilepalettemapper)},
    {OX_ROM_QSTR(OX_QSTR_TilePaletteMapper), OX_ROM_PTR(&tilepalettemapper_tilepalettemapper_type)},
};
OX_DEFINE_CONST_DICT(tilepalettemapper_module_globals, tilepalettemapper_module_globals_table);

}  // namespace

const ox_obj_module_t ox_module_tilepalettemapper = {
    {&ox_type_module}, const_cast<ox_obj_dict_t *>(&tilepalettemapper_module_globals)};
