// The collections module: OrderedDict, deque and namedtuple, each defined with its type.
#include "py/objdeque.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objnamedtuple.h"

// Binds the module's public names to objects defined elsewhere, through a constant table that
// becomes the module's globals.
static const ox_map_elem_t collections_module_globals_table[] = {
    {OX_ROM_QSTR(OX_QSTR___name__), OX_ROM_QSTR(OX_QSTR_collections)},
    {OX_ROM_QSTR(OX_QSTR_deque), OX_ROM_PTR(&ox_type_deque)},
    {OX_ROM_QSTR(OX_QSTR_namedtuple), OX_ROM_PTR(&ox_collections_namedtuple_obj)},
    {OX_ROM_QSTR(OX_QSTR_OrderedDict), OX_ROM_PTR(&ox_type_ordereddict)},
};
static OX_DEFINE_CONST_DICT(collections_module_globals, collections_module_globals_table);

// The cast only satisfies the field's non-const pointer type; the table is constant data and must
// not be written through it.
const ox_obj_module_t ox_module_collections = {{&ox_type_module},
                                               const_cast<ox_obj_dict_t *>(&collections_module_globals)};
