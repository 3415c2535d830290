// The board module: the board's pins by their board names (aliases share one object) and its
// identifier. The table itself belongs to the board definition.
#pragma once

#include "py/obj.h"

extern const ox_obj_dict_t board_module_globals;
