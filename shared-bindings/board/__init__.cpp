// The board module's object; its globals are the board definition's pin table.
#include "shared-bindings/board/__init__.h"

#include "py/objmodule.h"

const ox_obj_module_t ox_module_board = {{&ox_type_module}, const_cast<ox_obj_dict_t *>(&board_module_globals)};
