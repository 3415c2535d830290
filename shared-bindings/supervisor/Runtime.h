// supervisor.runtime: the single Runtime object, whose properties are the run-time facts of
// the board (connections, the run reason, auto-reload, the primary display).
#pragma once

#include "py/obj.h"

struct supervisor_runtime_obj_t {
    ox_obj_base_t base;
};

extern const ox_obj_type_t supervisor_runtime_type;
extern const supervisor_runtime_obj_t common_hal_supervisor_runtime_obj;
